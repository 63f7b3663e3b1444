#pragma once

// Private to the store: the state behind an EventStore handle.

#include "platform/store/Calendar.h"
#include "platform/store/ItemRecord.h"
#include "platform/store/Recurrence.h"
#include "platform/store/StoreTypes.h"
#include "platform/store/ZoneResolver.h"
#include "platform/foundation/Dispatch.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <array>
#include <vector>

namespace store::detail {

class Watcher;

// Occurrences laid out for one local zone (dates and floating times depend on it).
struct QueryIndex {
    std::string zoneId;
    std::shared_ptr<const Zone> local;
    // Single events, overrides and every occurrence of short series that end
    // (COUNT, UNTIL), computed once: up to kShortLength by start, longer ones
    // by start in classes of length (up to 4, 8, 16 ... days, the last without
    // bound), so that a range looks back only as far as a class's longest.
    // Holidays and trips of a few days are thousands in a store of ten years.
    std::vector<Occurrence> fixed;
    struct LengthClass {
        double maxLength = 0;
        std::vector<Occurrence> byStart;
    };
    static constexpr size_t kLengthClasses = 8;
    std::array<LengthClass, kLengthClasses> longFixed;
    static size_t lengthClassOf(double length) {
        size_t k = 0;
        for (double limit = 2 * kShortLength; length > limit && k + 1 < kLengthClasses; limit *= 2) {
            ++k;
        }
        return k;
    }
    // Series without an end (or with long occurrences): every occurrence in
    // [windowFrom, windowTo) is in `window`, by start; outside it they are
    // expanded per year on demand and kept.
    std::vector<uint32_t> endless;
    double maxRecurringLength = 0;
    double windowFrom = 0;
    double windowTo = 0;
    std::vector<Occurrence> window;
    // Items whose expansion hit a limit: expanded per week everywhere.
    std::vector<uint32_t> unbounded;

    using Bucket = std::shared_ptr<const std::vector<Occurrence>>;
    // Everything below is under bucketMutex.
    std::mutex bucketMutex;
    // Rules followed from their start that gave up at this instant: nothing
    // after it can be reached, so later buckets skip them.
    std::unordered_map<uint32_t, double> givenUpAt;
    // Endless series too dense for a year bucket (hourly and finer): outside
    // the window they are expanded per week, like the unbounded ones.
    std::vector<uint32_t> dense;
    std::unordered_map<int64_t, Bucket> yearBuckets;  // endless but not dense, by year bucket
    std::unordered_map<int64_t, Bucket> weekBuckets;  // unbounded (and outside the window dense), by week
    size_t bucketOccurrences = 0;

    static constexpr double kShortLength = 2 * 86400.0;
    // 52 weeks: a search over ten years each way expands each series about twenty times.
    static constexpr double kYearBucket = 364 * 86400.0;
    static constexpr double kWeekBucket = 7 * 86400.0;
};

// An immutable view of the store; a change builds a new one. Items keep their
// index from one snapshot to the next (a removed item leaves a null), so the
// query index of the next snapshot is derived from this one's cheaply.
struct Snapshot {
    std::string root; // the store's folder, for messages
    std::vector<CalendarPtr> calendars; // in display order
    std::map<std::string, CalendarPtr> calendarsById;
    std::vector<std::shared_ptr<const ItemRecord>> items; // null: removed
    std::vector<uint32_t> itemCalendar; // index into calendars

    struct Lookups {
        std::unordered_map<std::string, uint32_t> byIdentifier;
        std::map<std::pair<std::string, std::string>, uint32_t> byFile; // (calendar, file name)
    };
    // Made on first use: the first pages after opening do without them.
    const Lookups& lookups() const;
    void setLookups(Lookups lookups) const;

    // Lays the index out on `threads` threads when it is not there yet (waits
    // while another thread does it).
    // With `cancel` set meanwhile it gives up and returns null, leaving nothing laid out.
    std::shared_ptr<QueryIndex> indexFor(const std::shared_ptr<const Zone>& local, unsigned threads = 2,
                                         const std::atomic<bool>* cancel = nullptr) const;
    // The index when it is laid out or cheaply derived from the last one; null
    // while a whole layout would be needed, so that a caller with a narrow
    // range can go to the records instead of waiting.
    std::shared_ptr<QueryIndex> indexIfReady(const std::shared_ptr<const Zone>& local) const;
    // Every occurrence overlapping [from, to), straight from the records: for
    // a week or a month before the index is there.
    std::vector<Occurrence> occurrencesFromRecords(const Zone& local, double from, double to) const;
    // The same from the index (laid out first if needed).
    std::vector<Occurrence> occurrencesFromIndex(const std::shared_ptr<const Zone>& local, double from, double to) const;
    // Builds the index now (on a background thread after opening).
    void warmUp(unsigned threads = 2, const std::atomic<bool>* cancel = nullptr) const {
        indexFor(ZoneResolver::local(), threads, cancel);
    }
    // Ranges up to this long may be answered from the records, a few times;
    // a caller that walks many waits for the index.
    static constexpr double kNarrowRange = 43 * 86400.0;
    static constexpr int kMaxFromRecords = 8;

    // Set when this snapshot was derived from `base` by changing `changed` items.
    mutable std::shared_ptr<const Snapshot> base;
    mutable std::vector<uint32_t> changed;
    // A layout of the index was sent to the background.
    mutable std::atomic<bool> warming{false};
    mutable std::atomic<int> fromRecords{0}; // queries answered from the records
    // A part of the store read for one range: the records answer that range
    // alone, with no window of pages around it.
    bool forOneRange = false;

private:
    // The occurrences of every event around the first range answered from
    // the records, so that the next ranges there need not look at every record again.
    struct NearWindow {
        double from = 0, to = 0;
        std::vector<Occurrence> singles;     // events that do not repeat
        std::vector<Occurrence> occurrences; // of series (and their overrides)
        std::vector<uint32_t> perQuery;      // series cut short by a limit: expanded per range
    };
    std::shared_ptr<const NearWindow> nearWindow(const Zone& local, double from, double to) const;
    mutable std::mutex m_nearMutex;
    mutable std::shared_ptr<const NearWindow> m_near;
    mutable std::string m_nearZone;

    mutable std::once_flag m_lookupsOnce;
    mutable Lookups m_lookups;
    mutable std::mutex m_indexMutex;
    mutable std::shared_ptr<QueryIndex> m_index;
};

// A change the watcher saw: (calendar folder, file name); an empty folder is the root.
using ChangeSet = std::set<std::pair<std::string, std::string>>;

struct StoreState {
    std::string root;
    bool watch = true;
    const void* owner = nullptr; // the EventStore, as the notification's sender

    mutable std::mutex snapshotMutex;
    std::shared_ptr<const Snapshot> snapshot; // null until first needed
    std::atomic<uint64_t> publications{0};    // snapshots published so far

    mutable std::mutex loadMutex;
    std::recursive_mutex writeMutex; // saves and refreshes, one at a time

    mutable std::mutex problemsMutex;
    struct Problem {
        SkippedFile::Reason kind;
        std::string reason;
    };
    std::map<std::string, Problem> problems; // path -> why it is left out
    std::atomic<uint64_t> problemsVersion{0}; // goes up when a file joins or leaves `problems`

    std::atomic<bool> loadedFromCache{false}; // the first load trusted folder stamps
    std::atomic<bool> started{false};         // the work after the first load was sent off
    // That work runs on a thread of its own, which the store stops and joins
    // when it closes (it is not work anyone waits for).
    std::thread background;
    std::atomic<bool> stopping{false};
    std::map<std::string, int64_t> folderStamps; // as seen by the last full read
    std::vector<std::function<bool()>> pending; // uncommitted reminder changes (under writeMutex)
    std::shared_ptr<foundation::dispatch::Queue> queue;
    std::unique_ptr<Watcher> watcher;

    std::mutex viewMutex;
    bool viewTried = false;
    std::shared_ptr<const class IndexView> view;  // the index on disk, when fresh
    std::shared_ptr<const Snapshot> viewCalendars; // its calendars, without items
    std::atomic<int> viewAnswers{0};               // questions answered so; after a few, it reads all

    std::shared_ptr<const Snapshot> current() const {
        std::lock_guard lock(snapshotMutex);
        return snapshot;
    }
    void publish(std::shared_ptr<const Snapshot> next) {
        std::lock_guard lock(snapshotMutex);
        snapshot = std::move(next);
        ++publications;
    }

    void load();

    // Before the first load, a store that does not watch (a program that asks
    // once and ends) answers narrow questions from the index on disk, when
    // every calendar folder is as the index saw it, reading only the records
    // a question touches. Null when that cannot be done.
    std::shared_ptr<const Snapshot> calendarsFromIndex();
    std::shared_ptr<const Snapshot> eventsFromIndex(double from, double to);
    // For the alarms of [from, to): the records the range touches from the index
    // on disk, and every record of calendars changed since it was written,
    // checked file by file (so that a change by another program costs a folder,
    // not the store). Null when the calendars are not the index's.
    std::shared_ptr<const Snapshot> alarmsFromIndex(double from, double to);
    // Re-reads what `changes` name (everything when `full`); true when the store changed.
    bool refresh(const ChangeSet& changes, bool full);
    // Every file's stamp against the current snapshot, without holding up
    // saves or the watcher; what differs is then re-read alone. True when the
    // store changed.
    bool checkEveryFile();
    void reportProblem(const std::string& path, SkippedFile::Reason kind, const std::string& reason);
    void clearProblem(const std::string& path);
    // Forgets the problems of files that are gone (a folder removed, a full re-read).
    void dropVanishedProblems();
    void postChanged() const;
    // Keeps the parsed items for the next start (background).
    void writeCache(const std::shared_ptr<const Snapshot>& snap, std::map<std::string, int64_t> stamps) const;
};

// Says once per version of the file (on stderr) that a series was cut short
// by an expansion limit, so that some of its occurrences are not shown.
void reportShownInPart(const Snapshot& snap, const ItemRecord& item);

// Reads one item file; null with a problem reported when it is broken.
std::shared_ptr<const ItemRecord> loadItemFile(StoreState& state, const std::string& calendarId,
                                               const std::string& fileName);
std::shared_ptr<const ItemRecord> recordFromText(const std::string& calendarId, const std::string& fileName,
                                                 const std::string& text, const FileStamp& stamp, std::string& error);
CalendarPtr loadCalendar(const std::string& root, const std::string& id);
// Builds lookups, identifiers and order from calendars and items.
std::shared_ptr<Snapshot> makeSnapshot(std::vector<CalendarPtr> calendars,
                                       std::vector<std::shared_ptr<const ItemRecord>> items);
// `old` with some items replaced, added or (null record) removed; calendars unchanged.
using ItemChange = std::pair<std::pair<std::string, std::string>, std::shared_ptr<const ItemRecord>>;
std::shared_ptr<Snapshot> deriveSnapshot(const std::shared_ptr<const Snapshot>& old, const std::vector<ItemChange>& changes);

} // namespace store::detail
