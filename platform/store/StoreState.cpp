/*
 * Turns folders of calendar item files into snapshots and works out which occurrences fall in a
 * range of time. Records come from the index on disk or from the files; refresh publishes a new
 * snapshot when they change, derived from the last one for a few named files or rebuilt from all
 * folders. Occurrences come from an index laid out per time zone, or straight from the records
 * near the wanted range. A derived snapshot keeps item positions, so its index can be merged from
 * its base's index and the changed items. Where both index locks are needed, a snapshot's own is
 * taken before its base's.
 */
#include "platform/store/StoreState.h"

#include "platform/store/EventStore.h"
#include "platform/store/IndexCache.h"
#include "platform/store/VdirFiles.h"
#include "platform/store/Watcher.h"
#include "platform/store/ZoneResolver.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <atomic>
#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>
#include <set>
#include <thread>
#include <unordered_map>
#include <unicode/coll.h>

namespace store::detail {

namespace {

// Mixes the bytes in one at a time by xor and multiply, with the 64-bit product wrapping. The
// digits become item identifiers, so other constants or another shift would give every item a new
// identity.
std::string hashHex(const std::string& text) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h = (h ^ c) * 1099511628211ull;
    }
    // 15 digits and the closing NUL fit with a byte to spare; the zero padding in the format keeps
    // the length at 15 even for a small value.
    char b[17];
    // 15 digits (60 bits): short enough to live inside a std::string without an allocation.
    std::snprintf(b, sizeof b, "%015llx", static_cast<unsigned long long>(h >> 4));
    return b;
}

// Names of the subfolders (`dirs` true) or of the item files in a folder, without those starting
// with a dot. A folder that cannot be opened gives an empty list, the same as an empty one.
std::vector<std::string> listDir(const std::string& path, bool dirs) {
    std::vector<std::string> out;
    DIR* d = ::opendir(path.c_str());
    if (!d) {
        return out;
    }
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name.empty() || name[0] == '.') {
            continue;
        }
        bool isDir = e->d_type == DT_DIR;
        bool isReg = e->d_type == DT_REG;
        // Some file systems give no type, and a symbolic link has to be judged by its target. When
        // stat fails, as for a dangling link, both flags stay false and the entry is left out.
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st {};
            if (::stat((path + "/" + name).c_str(), &st) == 0) {
                isDir = S_ISDIR(st.st_mode);
                isReg = S_ISREG(st.st_mode);
            }
        }
        if (dirs ? isDir : (isReg && vdir::isItemName(name))) {
            out.push_back(name);
        }
    }
    ::closedir(d);
    // readdir has no fixed order. checkEveryFile walks this list beside a map ordered by name, so
    // the byte order of std::string is needed here.
    std::sort(out.begin(), out.end());
    return out;
}

// Longest occurrence length, 400 days, that counts when deciding how far before a range a series
// must be expanded. Without a cap, one occurrence of many years would drag the expansion back as
// far.
const double kMaxLookback = 400 * 86400.0;

} // namespace

namespace {

// What place() gathers before it goes into a QueryIndex: `fixed` and `longFixed` hold occurrences
// laid out for good, `window` those of series expanded over the index's window only. `endless`
// names the items behind `window`, `unbounded` those whose expansion hit a limit. Each worker
// thread fills one of its own, so no lock is needed.
struct Placed {
    std::vector<Occurrence> fixed, longFixed, window;
    std::vector<uint32_t> endless, unbounded;
    std::unordered_map<uint32_t, double> givenUpAt;
    double maxRecurringLength = 0;
};

// Far enough for any series that ends; its own end stops the expansion.
const double kFar = 1e11;

// Where one item's occurrences go in the index.
void place(const ItemRecord& item, uint32_t i, const QueryIndex& index, Placed& out) {
    // Reminders and events without a start have no place in time here; the code below reads the
    // master's start without asking again.
    if (item.type != EntityType::Event || !item.master.start) {
        return;
    }
    const Zone& local = *index.local;
    double start = 0, end = 0;
    // Long occurrences are kept apart, because one of them among the short ones would force a
    // search by start to look far back for everything.
    auto addFixed = [&](const Occurrence& o) {
        (o.end - o.start > QueryIndex::kShortLength ? out.longFixed : out.fixed).push_back(o);
    };
    if (!item.master.recurs()) {
        spanOf(item.master, local, start, end);
        addFixed(Occurrence{start, end, i, -1, start, false});
        return;
    }
    spanOf(item.master, local, start, end);
    const double length = std::min(end - start, kMaxLookback);
    // Overrides are placed by their own start, whatever becomes of the series' expansion below.
    // The override's recurrenceId is read without a check, so a record must not hold an override
    // without one.
    for (size_t o = 0; o < item.overrides.size(); ++o) {
        const ComponentRecord& c = item.overrides[o];
        if (!c.start) {
            continue;
        }
        double oStart = 0, oEnd = 0;
        spanOf(c, local, oStart, oEnd);
        addFixed(Occurrence{oStart, oEnd, i, static_cast<int32_t>(o), c.recurrenceId->instant(local), true});
    }
    ExpansionLimits limits;
    // Ten times the default cap, since this layout is done once per index rather than once per
    // query.
    limits.maxOccurrences = 20000;
    std::vector<Occurrence> found;
    // HUGE_VAL stands for "not set": expandSeries writes here only when a limit stopped a rule
    // that had to be followed from its first occurrence.
    double reached = HUGE_VAL;
    // Series with long occurrences go to the window branch even when they end. A finite series
    // that hits a limit does not try the window: it falls through to `unbounded`, and what was
    // found so far is thrown away.
    if (length <= QueryIndex::kShortLength && seriesIsFinite(item.master)) {
        // A series that ends is expanded once, whole: no window or bucket asks for it again.
        if (expandSeries(item, i, local, -kFar, kFar, found, limits, &reached)) {
            out.fixed.insert(out.fixed.end(), found.begin(), found.end());
            return;
        }
    } else if (expandSeries(item, i, local, index.windowFrom, index.windowTo, found, limits, &reached)) {
        out.endless.push_back(i);
        out.window.insert(out.window.end(), found.begin(), found.end());
        out.maxRecurringLength = std::max(out.maxRecurringLength, length);
        return;
    }
    // Reached when a limit cut the expansion short. The item is only named here, with none of its
    // series occurrences, so that nobody takes a partial list for a whole one; its overrides are
    // already in `fixed`.
    out.unbounded.push_back(i);
    out.maxRecurringLength = std::max(out.maxRecurringLength, length);
    if (reached != HUGE_VAL) {
        out.givenUpAt[i] = reached;
    }
}

// Orders by start alone. Occurrences with equal starts may come out of std::sort in any order,
// while std::merge puts those of its first range first.
bool byStart(const Occurrence& a, const Occurrence& b) { return a.start < b.start; }

// Sorted `base` without the occurrences of `drop` items, merged with `added`.
std::vector<Occurrence> mergeOccurrences(const std::vector<Occurrence>& base, const std::set<uint32_t>& drop,
                                         std::vector<Occurrence> added) {
    // `base` must already be sorted by start: filtering keeps its order, so only the few added
    // occurrences need a sort and the rest is a linear merge.
    std::sort(added.begin(), added.end(), byStart);
    std::vector<Occurrence> kept;
    kept.reserve(base.size() + added.size());
    for (const auto& o : base) {
        if (!drop.count(o.item)) {
            kept.push_back(o);
        }
    }
    std::vector<Occurrence> out;
    out.reserve(kept.size() + added.size());
    std::merge(kept.begin(), kept.end(), added.begin(), added.end(), std::back_inserter(out), byStart);
    return out;
}

// The longest length bounds how long before a range an occurrence of the list can start and still
// reach into it. An empty list gives 0.
double longestOf(const std::vector<Occurrence>& occurrences) {
    double longest = 0;
    for (const auto& o : occurrences) {
        longest = std::max(longest, o.end - o.start);
    }
    return longest;
}

} // namespace

// Gives the index without waiting for a layout in progress: at once when it exists for this zone,
// after a short merge when the base has one, and nullptr otherwise.
std::shared_ptr<QueryIndex> Snapshot::indexIfReady(const std::shared_ptr<const Zone>& local) const {
    {
        // Both locks are only tried, because a thread that lays out an index holds its snapshot's
        // lock for the whole time. The block ends before indexFor is called, since indexFor takes
        // the same lock itself.
        std::unique_lock lock(m_indexMutex, std::try_to_lock);
        if (!lock.owns_lock()) {
            return nullptr; // being laid out
        }
        if (m_index && m_index->zoneId == local->identifier()) {
            return m_index;
        }
        if (!base) {
            return nullptr;
        }
        std::unique_lock baseLock(base->m_indexMutex, std::try_to_lock);
        // Without a base index in the same zone, indexFor would have to lay out every item, which
        // is what the caller wants to avoid.
        if (!baseLock.owns_lock() || !base->m_index || base->m_index->zoneId != local->identifier()) {
            return nullptr;
        }
    }
    return indexFor(local); // only the changed items are laid out
}

namespace {

// The lowest wall reading of an item's starts (master and overrides), read as UTC.
double lowestWallStart(const ItemRecord& item) {
    // An override can be moved to before the first occurrence of its series, so the master's start
    // alone is not a lower bound.
    double lo = static_cast<double>(wallSeconds(item.master.start->wall));
    for (const auto& o : item.overrides) {
        if (o.start) {
            lo = std::min(lo, static_cast<double>(wallSeconds(o.start->wall)));
        }
    }
    return lo;
}

// Wall readings are within a day of their instants; two days of slack also
// cover a DST shift in the length of an occurrence.
const double kWallSlack = 2 * 86400.0;

// Ranges are half open. An event from 10:00 to 11:00 is not in a range starting at 11:00, but one
// with no length at 11:00 is, because it is judged by its start; the same goes for an end before
// the start.
bool overlapsRange(const Occurrence& o, double from, double to) {
    return o.end <= o.start ? o.start >= from && o.start < to : o.start < to && o.end > from;
}

// A series' own occurrences starting in [from - its length, to), and its overrides.
bool expandNear(const ItemRecord& item, uint32_t i, const Zone& local, double from, double to,
                std::vector<Occurrence>& out) {
    const ComponentRecord& m = item.master;
    // Overrides are added whatever their time, so the caller has to drop those outside its range
    // with overlapsRange.
    for (size_t k = 0; k < item.overrides.size(); ++k) {
        const ComponentRecord& c = item.overrides[k];
        if (c.start) {
            double start = 0, end = 0;
            spanOf(c, local, start, end);
            out.push_back(Occurrence{start, end, i, static_cast<int32_t>(k), c.recurrenceId->instant(local), true});
        }
    }
    double start = 0, end = 0;
    spanOf(m, local, start, end);
    // Expansion goes by start, so the range is widened backwards by one length: with occurrences
    // of two hours and a range from 10:00, starts from 8:00 on are asked for, and one from 9:00 to
    // 11:00 is found.
    const double length = std::min(end - start, kMaxLookback);
    // Timed occurrences all have the series' length; whole days differ by
    // a DST shift at most. A wider start would spend a dense rule's budget
    // before the range. The budget is the one of a week of the index.
    return expandSeries(item, i, local, from - length - (m.start->isDate() ? 3 * 3600.0 : 0.0), to, out);
}

// A single (not recurring) event's span when it overlaps [from, to).
std::optional<Occurrence> singleOccurrence(const ItemRecord& item, uint32_t i, const Zone& local, double from, double to) {
    const ComponentRecord& m = item.master;
    // A rough span in wall seconds, at least one day long and stretched to the later of the
    // written end and the duration. It may be too wide but should not be too narrow, as it decides
    // what is skipped without a closer look.
    double lo = static_cast<double>(wallSeconds(m.start->wall));
    double hi = lo + 86400.0;
    if (m.end) {
        hi = std::max(hi, static_cast<double>(wallSeconds(m.end->wall)));
    }
    if (m.durationSeconds) {
        hi = std::max(hi, lo + static_cast<double>(*m.durationSeconds));
    }
    // Wall readings are within a day or two of the instants: most events are left out without a zone lookup.
    if (lo - kWallSlack >= to || hi + kWallSlack <= from) {
        return std::nullopt;
    }
    double start = 0, end = 0;
    spanOf(m, local, start, end);
    Occurrence o{start, end, i, -1, start, false};
    if (!overlapsRange(o, from, to)) {
        return std::nullopt;
    }
    return o;
}

} // namespace

// Returns a laid out stretch of time that covers [from, to) and may be wider, so callers filter it
// again. The lock is held while the records are expanded: a second caller waits and then finds the
// window ready.
std::shared_ptr<const Snapshot::NearWindow> Snapshot::nearWindow(const Zone& local, double from, double to) const {
    std::lock_guard lock(m_nearMutex);
    // The kept window serves only when it holds the whole range in the same zone. Otherwise it is
    // replaced, and callers still reading the old one keep it alive through their pointer.
    if (m_near && m_nearZone == local.identifier() && m_near->from <= from && to <= m_near->to) {
        return m_near;
    }
    // Eight weeks back and twelve ahead: the pages around the first one.
    auto near = std::make_shared<NearWindow>();
    // From day 100.5 the start is rounded down to 100 and moved back to day 44, and the end
    // becomes day 184. A snapshot read for one range holds just the items of that range, so a
    // wider window would be missing others.
    near->from = forOneRange ? from : std::floor(from / 86400.0) * 86400.0 - 56 * 86400.0;
    // The larger of the two ends, so that a range of more than twelve weeks is still covered
    // whole.
    near->to = forOneRange ? to : std::max(to, near->from + 140 * 86400.0);
    std::vector<Occurrence> found;
    for (uint32_t i = 0; i < items.size(); ++i) {
        if (!items[i] || items[i]->type != EntityType::Event || !items[i]->master.start) {
            continue;
        }
        if (!items[i]->master.recurs()) {
            if (auto o = singleOccurrence(*items[i], i, local, near->from, near->to)) {
                near->singles.push_back(*o);
            }
            continue;
        }
        // A series that begins after the window has nothing in it. There is no such shortcut for
        // early series, which may go on into the window.
        if (lowestWallStart(*items[i]) - kWallSlack >= near->to) {
            continue;
        }
        found.clear();
        if (expandNear(*items[i], i, local, near->from, near->to, found)) {
            near->occurrences.insert(near->occurrences.end(), found.begin(), found.end());
        } else {
            // Too dense for the limits over the whole window. A shorter range may still fit, so
            // these are expanded anew for each query, and the partial result is dropped.
            near->perQuery.push_back(i);
        }
    }
    m_near = near;
    m_nearZone = local.identifier();
    return near;
}

// Answers a query without a QueryIndex. The result is grouped as singles, series and then the
// dense series, and is not sorted by start.
std::vector<Occurrence> Snapshot::occurrencesFromRecords(const Zone& local, double from, double to) const {
    std::vector<Occurrence> out;
    auto add = [&](const Occurrence& o) {
        if (overlapsRange(o, from, to)) {
            out.push_back(o);
        }
    };
    // Single events and series: from the window around the first range, found once.
    auto near = nearWindow(local, from, to);
    for (const auto& o : near->singles) {
        add(o);
    }
    for (const auto& o : near->occurrences) {
        add(o);
    }
    std::vector<Occurrence> found;
    for (uint32_t i : near->perQuery) {
        found.clear();
        // When even the asked range is over the limits, the occurrences found up to there are
        // still shown, and the user is told once on stderr.
        if (!expandNear(*items[i], i, local, from, to, found)) {
            reportShownInPart(*this, *items[i]);
        }
        for (const auto& o : found) {
            add(o);
        }
    }
    return out;
}

// Returns the index for the zone, laying it out when needed: merged from the base's index if that
// has one in this zone, otherwise from all items on up to `threadCount` threads. Holds the
// snapshot's lock throughout, so two callers do not do the work twice. Gives nullptr when `cancel`
// stopped a full layout; a merge does not look at it.
std::shared_ptr<QueryIndex> Snapshot::indexFor(const std::shared_ptr<const Zone>& local, unsigned threadCount,
                                               const std::atomic<bool>* cancel) const {
    std::lock_guard lock(m_indexMutex);
    if (m_index && m_index->zoneId == local->identifier()) {
        return m_index;
    }
    std::shared_ptr<QueryIndex> previous;
    if (base) {
        // Held just long enough to copy the pointer. It must be released before base.reset()
        // below, which may destroy the base and its mutex.
        std::lock_guard baseLock(base->m_indexMutex);
        if (base->m_index && base->m_index->zoneId == local->identifier()) {
            previous = base->m_index;
        }
    }
    auto index = std::make_shared<QueryIndex>();
    index->zoneId = local->identifier();
    index->local = local;
    if (previous) {
        // Only the changed items are laid out again.
        index->windowFrom = previous->windowFrom;
        // The window is inherited and not moved to the present: the occurrences of unchanged
        // series were expanded for exactly this window and are taken over as they are.
        index->windowTo = previous->windowTo;
        // Works because deriveSnapshot keeps each surviving item at its old position, so an item
        // number means the same in both indexes.
        std::set<uint32_t> drop(changed.begin(), changed.end());
        Placed placed;
        for (uint32_t i : changed) {
            // A removed item has an empty slot. It is in `drop`, so its old occurrences go, and
            // nothing is placed for it.
            if (i < items.size() && items[i]) {
                place(*items[i], i, *index, placed);
            }
        }
        index->fixed = mergeOccurrences(previous->fixed, drop, std::move(placed.fixed));
        index->window = mergeOccurrences(previous->window, drop, std::move(placed.window));
        std::array<std::vector<Occurrence>, QueryIndex::kLengthClasses> addedLong;
        for (const auto& o : placed.longFixed) {
            addedLong[QueryIndex::lengthClassOf(o.end - o.start)].push_back(o);
        }
        // Every class is rebuilt, also those without additions, because a changed item may have
        // left any of them; the longest length is then measured again from what remains.
        for (size_t k = 0; k < QueryIndex::kLengthClasses; ++k) {
            index->longFixed[k].byStart = mergeOccurrences(previous->longFixed[k].byStart, drop, std::move(addedLong[k]));
            index->longFixed[k].maxLength = longestOf(index->longFixed[k].byStart);
        }
        auto keep = [&](const std::vector<uint32_t>& from, const std::vector<uint32_t>& added, std::vector<uint32_t>& to) {
            for (uint32_t i : from) {
                if (!drop.count(i)) {
                    to.push_back(i);
                }
            }
            to.insert(to.end(), added.begin(), added.end());
        };
        keep(previous->endless, placed.endless, index->endless);
        keep(previous->unbounded, placed.unbounded, index->unbounded);
        // An upper bound that may be too large after the longest series was removed. That costs
        // some extra looking back but loses no occurrence.
        index->maxRecurringLength = std::max(previous->maxRecurringLength, placed.maxRecurringLength);
        {
            // The previous index may still be answering queries on other threads, and givenUpAt is
            // guarded by its bucketMutex, so it is copied under that lock.
            std::lock_guard bucketLock(previous->bucketMutex);
            for (const auto& [i, at] : previous->givenUpAt) {
                if (!drop.count(i)) {
                    index->givenUpAt[i] = at;
                }
            }
        }
        index->givenUpAt.insert(placed.givenUpAt.begin(), placed.givenUpAt.end());
    } else {
        // The window covers two years either side of now: the week pages, the
        // month pages and the search all stay inside it.
        double now = foundation::Clock::now().timeIntervalSince1970();
        // Both ends are rounded down to whole UTC days.
        index->windowFrom = std::floor((now - 2 * 366 * 86400.0) / 86400.0) * 86400.0;
        index->windowTo = std::floor((now + 2 * 366 * 86400.0) / 86400.0) * 86400.0;
        // hardware_concurrency may return 0 when the number of cores is not known; the outer max
        // still leaves one thread.
        unsigned threads = std::max(1u, std::min(threadCount, std::thread::hardware_concurrency()));
        if (items.size() < 256) {
            threads = 1;
        }
        std::vector<Placed> parts(threads);
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t) {
            // Thread t takes items t, t + threads, t + 2 * threads and so on, and writes only to
            // parts[t]. With four threads, thread 1 places items 1, 5, 9. The index itself is only
            // read while they run.
            auto work = [&, t] {
                for (size_t i = t; i < items.size(); i += threads) {
                    // The flag is looked at on the thread's first item and then now and again, not
                    // at each one. Leaving early is harmless, since the unfinished parts are
                    // thrown away after the join.
                    if (cancel && i % 1024 == t && *cancel) {
                        break;
                    }
                    if (items[i]) {
                        place(*items[i], static_cast<uint32_t>(i), *index, parts[t]);
                    }
                }
            };
            // The last share runs on the calling thread, so one thread means that none is started.
            if (t + 1 == threads) {
                work();
            } else {
                pool.emplace_back(work);
            }
        }
        for (auto& th : pool) {
            th.join();
        }
        // Tested again after the join, because any worker may have left early. m_index and base
        // are untouched at this point, so a later call starts afresh.
        if (cancel && *cancel) {
            return nullptr;
        }
        // The parts are simply strung together; sorting comes once at the end, as queries and
        // later merges rely on the order by start.
        for (auto& part : parts) {
            index->fixed.insert(index->fixed.end(), part.fixed.begin(), part.fixed.end());
            for (const auto& o : part.longFixed) {
                index->longFixed[QueryIndex::lengthClassOf(o.end - o.start)].byStart.push_back(o);
            }
            index->window.insert(index->window.end(), part.window.begin(), part.window.end());
            index->endless.insert(index->endless.end(), part.endless.begin(), part.endless.end());
            index->unbounded.insert(index->unbounded.end(), part.unbounded.begin(), part.unbounded.end());
            index->maxRecurringLength = std::max(index->maxRecurringLength, part.maxRecurringLength);
            index->givenUpAt.insert(part.givenUpAt.begin(), part.givenUpAt.end());
        }
        std::sort(index->fixed.begin(), index->fixed.end(), byStart);
        std::sort(index->window.begin(), index->window.end(), byStart);
        for (auto& lengthClass : index->longFixed) {
            std::sort(lengthClass.byStart.begin(), lengthClass.byStart.end(), byStart);
            lengthClass.maxLength = longestOf(lengthClass.byStart);
        }
    }
    // The base has served its purpose once an index exists. Letting go of it keeps a long row of
    // edits from holding all earlier snapshots in memory, and `changed` means nothing without it.
    m_index = index;
    base.reset();
    changed.clear();
    return index;
}

// Makes the record of one file from its text, or returns nullptr with `error` set by the parser.
// The stamp is the caller's, so that it can be taken before the text was read.
std::shared_ptr<const ItemRecord> recordFromText(const std::string& calendarId, const std::string& fileName,
                                                 const std::string& text, const FileStamp& stamp, std::string& error) {
    auto parsed = parseItem(text, error);
    if (!parsed) {
        return nullptr;
    }
    auto record = std::make_shared<ItemRecord>(std::move(*parsed));
    record->calendarId = calendarId;
    record->fileName = fileName;
    record->stamp = stamp;
    // With a UID the identity does not depend on the file name and survives a renaming within the
    // calendar. The doubled NUL keeps a file name from hashing like a UID with the same text.
    record->identifier = record->uid.empty() ? hashHex(calendarId + '\0' + '\0' + fileName)
                                             : hashHex(calendarId + '\0' + record->uid);
    return record;
}

// Reads one item file, and keeps the table of problems in step: a failure is entered under its
// path and a success removes the entry. A file that has no stamp gives nullptr without a report.
std::shared_ptr<const ItemRecord> loadItemFile(StoreState& state, const std::string& calendarId,
                                               const std::string& fileName) {
    const std::string path = state.root + "/" + calendarId + "/" + fileName;
    // Taken before the reading. If the file is written meanwhile, the record carries the older
    // stamp, and the next comparison sees a difference and reads it again.
    auto before = vdir::stampOf(path);
    if (!before) {
        return nullptr;
    }
    std::string text;
    std::string error;
    std::shared_ptr<const ItemRecord> record;
    SkippedFile::Reason kind = SkippedFile::Reason::NotCalendar;
    // The size is tested first so that a huge file is not read into memory at all.
    if (before->size > vdir::kMaxItemBytes) {
        error = "too big (" + std::to_string(before->size) + " bytes)";
        kind = SkippedFile::Reason::TooBig;
    } else if (!vdir::readFile(path, text)) {
        error = "cannot be read";
        kind = SkippedFile::Reason::Unreadable;
    } else {
        record = recordFromText(calendarId, fileName, text, *before, error);
        // The parser reports its failures as text; this one is told apart by comparing with the
        // constant it uses, and the others stay NotCalendar.
        if (error == kSeveralItemsError) {
            kind = SkippedFile::Reason::SeveralItems;
        }
    }
    if (!record) {
        state.reportProblem(path, kind, error);
        return nullptr;
    }
    state.clearProblem(path);
    return record;
}

// A calendar is a folder: its title comes from the displayname file or else is the folder's name,
// and its colour from the color file. A missing or unreadable colour falls back to a palette
// colour chosen from the id.
CalendarPtr loadCalendar(const std::string& root, const std::string& id) {
    std::string dir = root + "/" + id;
    std::string title;
    if (vdir::readMetadataFile(dir + "/displayname", title)) {
        while (!title.empty() && (title.back() == '\n' || title.back() == '\r' || title.back() == ' ')) {
            title.pop_back();
        }
        // Keep only valid UTF-8; a broken byte becomes U+FFFD.
        icu::UnicodeString u = icu::UnicodeString::fromUTF8(title);
        title.clear();
        u.toUTF8String(title);
    } else {
        title = id;
    }
    std::string colorText;
    std::optional<foundation::Color> color;
    if (vdir::readMetadataFile(dir + "/color", colorText)) {
        color = Calendar::parseColor(colorText);
    }
    return std::make_shared<const Calendar>(id, title, color ? *color : Calendar::paletteColorFor(id));
}

// Builds a snapshot from loose parts: sorts calendars by title and items by folder and file, drops
// items without a calendar, and makes sure that identifiers are unique. The caller still has to
// set `root`.
std::shared_ptr<Snapshot> makeSnapshot(std::vector<CalendarPtr> calendars,
                                       std::vector<std::shared_ptr<const ItemRecord>> items) {
    auto snap = std::make_shared<Snapshot>();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(status));
    std::sort(calendars.begin(), calendars.end(), [&](const CalendarPtr& a, const CalendarPtr& b) {
        // Titles are ordered by the rules of the user's default locale, or by bytes if ICU has no
        // collator. Equal titles are settled by identifier, which keeps the order the same from
        // one run to the next.
        if (collator && U_SUCCESS(status)) {
            UErrorCode s = U_ZERO_ERROR;
            auto r = collator->compareUTF8(a->title(), b->title(), s);
            if (r != UCOL_EQUAL) {
                return r == UCOL_LESS;
            }
        } else if (a->title() != b->title()) {
            return a->title() < b->title();
        }
        return a->calendarIdentifier() < b->calendarIdentifier();
    });
    std::map<std::string, uint32_t> calendarIndex;
    // Numbered after the sort, since itemCalendar refers to positions in the sorted list.
    for (uint32_t i = 0; i < calendars.size(); ++i) {
        snap->calendarsById[calendars[i]->calendarIdentifier()] = calendars[i];
        calendarIndex[calendars[i]->calendarIdentifier()] = i;
    }
    snap->calendars = std::move(calendars);
    auto byFile = [](const auto& a, const auto& b) {
        return std::tie(a->calendarId, a->fileName) < std::tie(b->calendarId, b->fileName);
    };
    if (!std::is_sorted(items.begin(), items.end(), byFile)) { // the index on disk keeps them sorted
        std::sort(items.begin(), items.end(), byFile);
    }
    snap->items.reserve(items.size());
    snap->itemCalendar.reserve(items.size());
    for (auto& item : items) {
        auto cal = calendarIndex.find(item->calendarId);
        // Items and itemCalendar are filled together, so that position i in one belongs to
        // position i in the other.
        if (cal == calendarIndex.end()) {
            continue;
        }
        snap->itemCalendar.push_back(cal->second);
        snap->items.push_back(item);
    }
    // Two files with one UID: the later one gets an identity of its own.
    // Found by hash, so that no table of strings is made before it is needed.
    std::vector<std::pair<size_t, uint32_t>> hashes;
    hashes.reserve(snap->items.size());
    for (uint32_t i = 0; i < snap->items.size(); ++i) {
        hashes.emplace_back(std::hash<std::string>{}(snap->items[i]->identifier), i);
    }
    // Equal hashes now stand side by side, with item numbers rising within a run. As items are
    // sorted by file, the first file name keeps the plain identity.
    std::sort(hashes.begin(), hashes.end());
    for (size_t run = 0; run < hashes.size();) {
        size_t end = run + 1;
        while (end < hashes.size() && hashes[end].first == hashes[run].first) {
            ++end;
        }
        for (size_t j = run + 1; j < end; ++j) {
            auto& item = snap->items[hashes[j].second];
            bool taken = false;
            for (size_t k = run; k < j && !taken; ++k) {
                // Equal hashes do not prove equal identifiers, so the strings are compared with
                // those of the earlier items in the run.
                taken = snap->items[hashes[k].second]->identifier == item->identifier;
            }
            if (taken) {
                // Records are shared with other snapshots and the cache, so a copy is changed.
                // With a.ics and b.ics both holding UID X, a.ics keeps the hash of calendar and X,
                // and b.ics gets one that also takes in its file name.
                auto copy = std::make_shared<ItemRecord>(*item);
                copy->identifier = hashHex(item->calendarId + '\0' + item->uid + '\0' + item->fileName);
                item = copy;
            }
        }
        run = end;
    }
    return snap;
}

const Snapshot::Lookups& Snapshot::lookups() const {
    // Built on first use, by one thread while others wait, as many snapshots are shown without a
    // look-up. Empty slots of removed items are passed over.
    std::call_once(m_lookupsOnce, [this] {
        m_lookups.byIdentifier.reserve(items.size());
        for (uint32_t i = 0; i < items.size(); ++i) {
            if (items[i]) {
                m_lookups.byIdentifier[items[i]->identifier] = i;
                m_lookups.byFile[{items[i]->calendarId, items[i]->fileName}] = i;
            }
        }
    });
    return m_lookups;
}

void Snapshot::setLookups(Lookups lookups) const {
    // Shares the once flag with lookups(), so it has an effect only before the first look-up;
    // after that the given tables are ignored.
    std::call_once(m_lookupsOnce, [&] { m_lookups = std::move(lookups); });
}

// Makes the next snapshot from a few changed files, sharing the untouched records. A change with a
// null record is a removal. Positions do not shift: a removed item leaves an empty slot and a new
// one goes at the end, which is what lets indexFor reuse the old index. Give each file at most
// once, or its number lands in `changed` twice and its occurrences are placed twice.
std::shared_ptr<Snapshot> deriveSnapshot(const std::shared_ptr<const Snapshot>& old,
                                         const std::vector<ItemChange>& changes) {
    auto snap = std::make_shared<Snapshot>();
    snap->root = old->root;
    snap->calendars = old->calendars;
    snap->calendarsById = old->calendarsById;
    snap->items = old->items;
    snap->itemCalendar = old->itemCalendar;
    Snapshot::Lookups lookups = old->lookups();
    std::map<std::string, uint32_t> calendarIndex;
    for (uint32_t i = 0; i < snap->calendars.size(); ++i) {
        calendarIndex[snap->calendars[i]->calendarIdentifier()] = i;
    }
    for (const auto& [key, record] : changes) {
        uint32_t index;
        auto it = lookups.byFile.find(key);
        if (it != lookups.byFile.end()) {
            index = it->second;
            if (const auto& previous = snap->items[index]) {
                auto id = lookups.byIdentifier.find(previous->identifier);
                // The old identifier is freed before the new record is tested below; otherwise a
                // file saved again with the same UID would clash with itself. It is erased only if
                // it points to this slot.
                if (id != lookups.byIdentifier.end() && id->second == index) {
                    lookups.byIdentifier.erase(id);
                }
            }
        } else {
            if (!record) {
                // Removing a file that the snapshot does not know changes nothing, so no slot is
                // made.
                continue;
            }
            index = static_cast<uint32_t>(snap->items.size());
            snap->items.push_back(nullptr);
            snap->itemCalendar.push_back(0);
        }
        auto cal = calendarIndex.find(key.first);
        // A record whose folder is not a known calendar is treated like a removal, as itemCalendar
        // would have nothing to point to.
        if (!record || cal == calendarIndex.end()) {
            snap->items[index] = nullptr;
            lookups.byFile.erase(key);
        } else {
            std::shared_ptr<const ItemRecord> item = record;
            // Another file already holds this identity, so this one gets its own, formed just as
            // in makeSnapshot.
            if (lookups.byIdentifier.count(item->identifier)) {
                auto copy = std::make_shared<ItemRecord>(*item);
                copy->identifier = hashHex(item->calendarId + '\0' + item->uid + '\0' + item->fileName);
                item = copy;
            }
            snap->items[index] = item;
            snap->itemCalendar[index] = cal->second;
            lookups.byFile[key] = index;
            lookups.byIdentifier[item->identifier] = index;
        }
        snap->changed.push_back(index);
    }
    // Handed over before anyone else can see the snapshot, which saves building the tables again
    // from all items.
    snap->setLookups(std::move(lookups));
    snap->base = old;
    return snap;
}

// Enters a file that had to be left out and says so on stderr. The same path with the same reason
// is silent and leaves problemsVersion alone; a new reason counts as a change. Called from several
// reader threads at once.
void StoreState::reportProblem(const std::string& path, SkippedFile::Reason kind, const std::string& reason) {
    std::lock_guard lock(problemsMutex);
    auto it = problems.find(path);
    if (it != problems.end() && it->second.reason == reason) {
        return; // said once already
    }
    problems[path] = {kind, reason};
    ++problemsVersion;
    std::fprintf(stderr, "quillmark: skipped %s: %s (the file is left as it is)\n", path.c_str(), reason.c_str());
}

void reportShownInPart(const Snapshot& snap, const ItemRecord& item) {
    // Never destroyed: the store's workers may still report while the program exits.
    static auto* mutex = new std::mutex;
    static auto* said = new std::set<std::string>;
    const std::string path = (snap.root.empty() ? std::string() : snap.root + "/") + item.calendarId + "/" + item.fileName;
    // The time and inode are part of the key, so a file is named again once it was edited or
    // replaced, but not at each query.
    const std::string key = path + '\0' + std::to_string(item.stamp.mtimeNs) + '\0' + std::to_string(item.stamp.inode);
    {
        std::lock_guard lock(*mutex);
        if (!said->insert(key).second) {
            return;
        }
    }
    std::fprintf(stderr, "quillmark: shown in part %s: its repetition is too dense or too long to lay out in full "
                         "(the file is left as it is)\n", path.c_str());
}

void StoreState::clearProblem(const std::string& path) {
    std::lock_guard lock(problemsMutex);
    // The version moves only if there was an entry, so reading sound files does not look like a
    // change.
    if (problems.erase(path) > 0) {
        ++problemsVersion;
    }
}

void StoreState::dropVanishedProblems() {
    std::lock_guard lock(problemsMutex);
    // A deleted file is not listed any more, so in a full read nothing would come by to clear its
    // entry.
    if (std::erase_if(problems, [](const auto& p) { return !vdir::stampOf(p.first); }) > 0) {
        ++problemsVersion;
    }
}

// Gives the calendars alone, without items, if the index on disk still matches the folders. The
// first attempt decides: later calls return its result, nullptr included, even if the disk has
// changed since.
std::shared_ptr<const Snapshot> StoreState::calendarsFromIndex() {
    std::lock_guard lock(viewMutex);
    if (viewTried) {
        return viewCalendars;
    }
    viewTried = true;
    auto index = IndexView::open(root);
    if (!index) {
        return nullptr;
    }
    // Fresh only when the same folders are there, none changed since (files
    // added, removed or replaced) and none had records left out.
    auto ids = listDir(root, true);
    std::sort(ids.begin(), ids.end());
    std::vector<std::string> known;
    for (const auto& c : index->calendars()) {
        // A negative stamp is written by writeCache for folders whose records are incomplete or
        // whose state was not known; such a folder does not count as fresh.
        if (c.folderMtimeNs < 0 || IndexCache::folderStamp(root + "/" + c.id) != c.folderMtimeNs) {
            return nullptr;
        }
        known.push_back(c.id);
    }
    std::sort(known.begin(), known.end());
    // Catches calendars that were added since the index was written as well as those that are
    // gone.
    if (ids != known) {
        return nullptr;
    }
    std::vector<CalendarPtr> calendars;
    for (const auto& id : ids) {
        calendars.push_back(loadCalendar(root, id));
    }
    auto snap = makeSnapshot(std::move(calendars), {});
    snap->root = root;
    view = std::move(index);
    viewCalendars = std::move(snap);
    return viewCalendars;
}

// A first view of one range, made before the whole store is read. Needs calendarsFromIndex to have
// succeeded, as that sets `view`; returns nullptr when the index cannot be used.
std::shared_ptr<const Snapshot> StoreState::eventsFromIndex(double from, double to) {
    auto calendars = calendarsFromIndex();
    if (!calendars) {
        return nullptr;
    }
    std::vector<std::shared_ptr<const ItemRecord>> items;
    if (!view->eventsTouching(from, to, items)) {
        return nullptr; // damaged: the full read rewrites it
    }
    // A file edited in place leaves its folder's stamp alone: each record shown
    // is checked against its file, and read again when the file changed.
    for (auto& item : items) {
        auto stamp = vdir::stampOf(root + "/" + item->calendarId + "/" + item->fileName);
        if (!stamp || !(*stamp == item->stamp)) {
            // A file that is gone or no longer readable gives nullptr here and is erased after the
            // loop.
            item = loadItemFile(*this, item->calendarId, item->fileName);
        }
    }
    std::erase(items, nullptr);
    auto snap = makeSnapshot(calendars->calendars, std::move(items));
    snap->root = root;
    snap->warming = true; // a part of the store: never laid out as a whole
    snap->forOneRange = true;
    return snap;
}

// Like eventsFromIndex, but opens the index anew on each call and puts up with changed folders:
// their files are listed and compared one by one, and the unchanged ones are still taken from the
// index. Only a different set of folders makes it give up.
std::shared_ptr<const Snapshot> StoreState::alarmsFromIndex(double from, double to) {
    auto index = IndexView::open(root);
    if (!index) {
        return nullptr;
    }
    auto ids = listDir(root, true);
    std::sort(ids.begin(), ids.end());
    std::vector<std::string> known;
    std::set<std::string> changedFolders;
    for (const auto& c : index->calendars()) {
        if (c.folderMtimeNs < 0 || IndexCache::folderStamp(root + "/" + c.id) != c.folderMtimeNs) {
            changedFolders.insert(c.id);
        }
        known.push_back(c.id);
    }
    std::sort(known.begin(), known.end());
    if (ids != known) {
        return nullptr;
    }
    std::vector<std::shared_ptr<const ItemRecord>> items;
    if (!index->eventsTouching(from, to, items, true)) {
        return nullptr;
    }
    // Changed folders are handled whole further down, so their items are taken out here; otherwise
    // they would be in the list twice.
    std::erase_if(items, [&](const auto& item) { return changedFolders.count(item->calendarId) > 0; });
    for (auto& item : items) {
        auto stamp = vdir::stampOf(root + "/" + item->calendarId + "/" + item->fileName);
        if (!stamp || !(*stamp == item->stamp)) {
            item = loadItemFile(*this, item->calendarId, item->fileName);
        }
    }
    std::erase(items, nullptr);
    for (const auto& id : changedFolders) {
        std::vector<std::shared_ptr<const ItemRecord>> records;
        if (!index->recordsOfCalendar(id, records)) {
            return nullptr;
        }
        std::unordered_map<std::string, std::shared_ptr<const ItemRecord>> byName;
        for (auto& r : records) {
            byName[r->fileName] = std::move(r);
        }
        // Kept while its file is as the index saw it; read again otherwise; gone with its file.
        for (const auto& name : listDir(root + "/" + id, false)) {
            auto it = byName.find(name);
            auto stamp = vdir::stampOf(root + "/" + id + "/" + name);
            if (it != byName.end() && stamp && *stamp == it->second->stamp) {
                items.push_back(it->second);
            } else if (auto record = loadItemFile(*this, id, name)) {
                items.push_back(std::move(record));
            }
        }
    }
    std::vector<CalendarPtr> calendars;
    for (const auto& id : ids) {
        calendars.push_back(loadCalendar(root, id));
    }
    auto snap = makeSnapshot(std::move(calendars), std::move(items));
    snap->root = root;
    snap->warming = true; // a part of the store: never laid out as a whole
    snap->forOneRange = true;
    return snap;
}

// Reads the store once. Callers that come while another is loading wait on loadMutex and then find
// the snapshot there.
void StoreState::load() {
    std::lock_guard lock(loadMutex);
    if (current()) {
        return;
    }
    // refresh() locks writeMutex again on the same thread, so this must be a mutex that allows it.
    std::lock_guard writeLock(writeMutex);
    refresh({}, true);
    if (!current()) {
        publish(makeSnapshot({}, {}));
    }
}

// Brings the snapshot in line with the disk and returns whether a new one was published. `changes`
// are pairs of folder and file name; `full`, or the lack of a snapshot, leads to reading all
// folders. writeMutex is held to the end, so two refreshes cannot both start from the same old
// snapshot and lose one's changes.
bool StoreState::refresh(const ChangeSet& changes, bool full) {
    std::lock_guard writeLock(writeMutex);
    auto old = current();
    std::vector<CalendarPtr> calendars;
    std::vector<std::shared_ptr<const ItemRecord>> items;
    bool changed = false;
    bool cacheExact = false; // every folder taken from the index on disk as it is

    bool needsFull = full || !old;
    for (const auto& change : changes) {
        // A folder appeared or went, or a calendar's name or colour changed.
        if (change.first.empty() || change.second == "displayname" || change.second == "color" ||
            (old && !old->calendarsById.count(change.first))) {
            needsFull = true;
        }
    }
    if (!needsFull) {
        // Only the files the watcher named, each read alone.
        std::vector<ItemChange> itemChanges;
        for (const auto& [folder, name] : changes) {
            if (!vdir::isItemName(name)) {
                continue;
            }
            const std::string path = root + "/" + folder + "/" + name;
            auto key = std::make_pair(folder, name);
            auto it = old->lookups().byFile.find(key);
            std::shared_ptr<const ItemRecord> previous = it == old->lookups().byFile.end() ? nullptr : old->items[it->second];
            auto stamp = vdir::stampOf(path);
            // The file is gone. Its problem entry goes too, as nothing will read this path again
            // to clear it.
            if (!stamp) {
                clearProblem(path);
                if (previous) {
                    itemChanges.push_back({key, nullptr});
                }
                continue;
            }
            // An unchanged stamp means nothing to do, for instance when the watcher names a file
            // that was already taken in.
            if (previous && previous->stamp == *stamp) {
                continue;
            }
            auto record = loadItemFile(*this, folder, name);
            // A file that was known and cannot be read any more is passed on with a null record
            // and leaves the snapshot. One that was unknown and is unusable changes nothing.
            if (record || previous) {
                itemChanges.push_back({key, record});
            }
        }
        if (itemChanges.empty()) {
            return false;
        }
        publish(deriveSnapshot(old, itemChanges));
        return true;
    }
    {
        // Everything: list every folder, reuse what has not changed, read the rest on all cores.
        struct Task {
            // One file to look at. Each task is handled by one thread, which writes only its
            // `result`, so the vector must not grow once the threads run.
            std::string calendar, file;
            std::shared_ptr<const ItemRecord> previous;
            std::shared_ptr<const ItemRecord> result;
        };
        std::vector<Task> tasks;
        std::map<std::string, CachedCalendar> cached;
        // The index on disk helps at the start only; later the old snapshot is the better source
        // of records.
        bool haveCache = !old && IndexCache::read(root, cached);
        bool trustedFolders = false;
        size_t trustedCount = 0;
        std::map<std::string, int64_t> stamps;
        for (const auto& id : listDir(root, true)) {
            calendars.push_back(loadCalendar(root, id));
            const std::string dir = root + "/" + id;
            // Read before the folder is listed, so a file added in between leaves an outdated
            // stamp behind and the folder is looked at again next time.
            int64_t folderStamp = IndexCache::folderStamp(dir);
            stamps[id] = folderStamp;
            auto fromCache = cached.find(id);
            if (haveCache && fromCache != cached.end() && folderStamp >= 0 &&
                fromCache->second.folderMtimeNs == folderStamp) {
                // Nothing was added, removed or replaced in this folder since: take the
                // records as they are; the check in the background finds edits in place.
                for (auto& item : fromCache->second.items) {
                    items.push_back(item);
                }
                trustedFolders = true;
                ++trustedCount;
                continue;
            }
            // Our own saves cut short, in a folder listed anyway.
            if (vdir::removeStaleTemporaries(dir, 3600) > 0) {
                // Deleting files changed the folder's own stamp, so the one taken above would not
                // match at the next start.
                stamps[id] = IndexCache::folderStamp(dir);
            }
            std::map<std::string, std::shared_ptr<const ItemRecord>> cachedByName;
            // The folder changed, but most of its files may not have: each cached record is
            // offered as the previous one and kept if the file's stamp still matches.
            if (fromCache != cached.end()) {
                for (const auto& item : fromCache->second.items) {
                    cachedByName[item->fileName] = item;
                }
            }
            for (const auto& name : listDir(dir, false)) {
                Task t{id, name, nullptr, nullptr};
                if (old) {
                    auto it = old->lookups().byFile.find({id, name});
                    if (it != old->lookups().byFile.end()) {
                        t.previous = old->items[it->second];
                    }
                } else if (auto c = cachedByName.find(name); c != cachedByName.end()) {
                    t.previous = c->second;
                }
                tasks.push_back(std::move(t));
            }
        }
        loadedFromCache = loadedFromCache || trustedFolders;
        // Holds when each folder was taken over untouched and the index names no folder beyond
        // those. Then the index on disk already says what would be written.
        cacheExact = haveCache && trustedCount == calendars.size() && cached.size() == calendars.size();
        folderStamps = stamps;
        dropVanishedProblems();
        std::atomic<size_t> next{0};
        auto work = [&] {
            // The threads draw the next number from a shared counter, so a slow file holds up one
            // thread and not a fixed share of the list.
            for (size_t i = next++; i < tasks.size(); i = next++) {
                Task& t = tasks[i];
                if (t.previous) {
                    auto stamp = vdir::stampOf(root + "/" + t.calendar + "/" + t.file);
                    if (stamp && *stamp == t.previous->stamp) {
                        t.result = t.previous;
                        continue;
                    }
                }
                t.result = loadItemFile(*this, t.calendar, t.file);
            }
        };
        // More readers than cores: with the files not in the page cache, reading
        // them waits on the disk, and eight readers keep it busy (a cold read of a
        // large store took 4.5 s with two and 3.2 s with eight; warm, the same).
        unsigned threads = std::max(8u, std::min(16u, std::thread::hardware_concurrency()));
        if (tasks.size() < 64) {
            threads = 1;
        }
        std::vector<std::thread> pool;
        for (unsigned i = 1; i < threads; ++i) {
            pool.emplace_back(work);
        }
        work();
        for (auto& th : pool) {
            th.join();
        }
        for (auto& t : tasks) {
            if (t.result) {
                items.push_back(t.result);
            }
            // Compares pointers: a reused record is the same object, a file read again is a new
            // one. A new file that is unusable is null on both sides and counts as no change.
            if (t.result != t.previous) {
                changed = true;
            }
        }
        if (old) {
            // Deleted files have no task, so they show only in the count. Empty slots left by
            // deriveSnapshot are not items and must not be counted.
            size_t oldCount = std::count_if(old->items.begin(), old->items.end(), [](const auto& i) { return i != nullptr; });
            if (oldCount != items.size() || old->calendars.size() != calendars.size()) {
                changed = true;
            }
            for (auto& cal : calendars) {
                auto it = old->calendarsById.find(cal->calendarIdentifier());
                if (it == old->calendarsById.end() || it->second->title() != cal->title() ||
                    !(it->second->color() == cal->color())) {
                    changed = true;
                } else {
                    cal = it->second; // keep the object callers hold
                }
            }
        }
    }
    // The first load always publishes, even for an empty store.
    if (old && !changed) {
        return false;
    }
    auto snap = makeSnapshot(std::move(calendars), std::move(items));
    snap->root = root;
    publish(snap);
    if (!cacheExact) {
        writeCache(snap, folderStamps); // else the background check writes it if it finds a change
    }
    // The set of calendars may have changed with a full read, so the watcher is given the new list
    // of folders.
    if (watcher) {
        std::vector<std::string> ids;
        for (const auto& cal : snap->calendars) {
            ids.push_back(cal->calendarIdentifier());
        }
        watcher->watchCalendars(ids);
    }
    return true;
}

// Compares the folders with the snapshot and refreshes what differs. This finds files edited in
// place, which the folder's stamp does not show, and so backs up records taken unread from the
// index. Returns false if nothing changed or the store is stopping.
bool StoreState::checkEveryFile() {
    auto snap = current();
    if (!snap) {
        return false;
    }
    ChangeSet changes;
    std::map<std::string, int64_t> stamps;
    const auto ids = listDir(root, true);
    // A different number of folders, or a changed title or colour, cannot be told as single file
    // changes, so it ends the comparison and leads to a full refresh.
    bool full = ids.size() != snap->calendars.size();
    for (size_t c = 0; !full && c < ids.size(); ++c) {
        if (stopping) {
            return false;
        }
        const std::string& id = ids[c];
        auto known = snap->calendarsById.find(id);
        if (known == snap->calendarsById.end()) {
            full = true;
            break;
        }
        auto cal = loadCalendar(root, id);
        if (cal->title() != known->second->title() || !(cal->color() == known->second->color())) {
            full = true;
            break;
        }
        const std::string dir = root + "/" + id;
        vdir::removeStaleTemporaries(dir, 3600); // our own saves cut short
        // Taken before the listing: a later change makes it differ next time.
        stamps[id] = IndexCache::folderStamp(dir);
        const auto names = listDir(dir, false);
        if (stopping) {
            return false; // the first look-up table alone is tens of milliseconds of a quitting store
        }
        // Both sorted by name: walk them side by side.
        const auto& byFile = snap->lookups().byFile;
        // The empty name sorts before any other, so this is the folder's first entry in a map
        // ordered by folder and then file.
        auto have = byFile.lower_bound({id, std::string()});
        auto name = names.begin();
        // The smaller name moves on alone. With a and c on disk and a and b known, a is compared
        // by stamp, b comes before c and is reported gone, and c is reported new.
        while (name != names.end() || (have != byFile.end() && have->first.first == id)) {
            const bool haveMore = have != byFile.end() && have->first.first == id;
            if (!haveMore || (name != names.end() && *name < have->first.second)) {
                changes.insert({id, *name++}); // new (or broken and left out)
            } else if (name == names.end() || have->first.second < *name) {
                changes.insert(have->first); // gone
                ++have;
            } else {
                if (stopping) {
                    return false;
                }
                const auto& record = snap->items[have->second];
                auto stamp = vdir::stampOf(dir + "/" + *name);
                if (!record || !stamp || !(*stamp == record->stamp)) {
                    changes.insert(have->first);
                }
                ++name;
                ++have;
            }
        }
    }
    if (full) {
        return refresh({}, true);
    }
    bool changed = !changes.empty() && refresh(changes, false);
    if (changed) {
        // Taken again because refresh has let go of it; folderStamps is written under this lock.
        // The index is written here since the refresh of single files does not do it.
        std::lock_guard writeLock(writeMutex);
        folderStamps = stamps;
        writeCache(current(), stamps);
    }
    return changed;
}

namespace {

// Said once per path: the store works on without keeping its index there.
void reportUnusableIndex(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        return; // reading it already said what stands there
    }
    // Never destroyed: a worker may write the index while the program exits.
    static auto* mutex = new std::mutex;
    static auto* reported = new std::set<std::string>;
    std::lock_guard lock(*mutex);
    if (!reported->insert(path).second) {
        return;
    }
    std::fprintf(stderr, "quillmark: the index %s cannot be written; the calendars are read without it\n", path.c_str());
}

} // namespace

// Writes the index on disk in the background. The task captures copies of what it needs and not
// `this`, so it does not depend on the StoreState still being there.
void StoreState::writeCache(const std::shared_ptr<const Snapshot>& snap, std::map<std::string, int64_t> stamps) const {
    std::string where = root;
    std::string path = IndexCache::pathFor(root);
    foundation::dispatch::global().async([snap, stamps = std::move(stamps), where, path] {
        std::map<std::string, CachedCalendar> calendars;
        for (const auto& cal : snap->calendars) {
            auto it = stamps.find(cal->calendarIdentifier());
            // A folder without a stamp is marked -1, which the readers above take as changed, so
            // its files are compared again.
            calendars[cal->calendarIdentifier()].folderMtimeNs = it == stamps.end() ? -1 : it->second;
        }
        for (const auto& item : snap->items) {
            if (item && item->orphanOverrides) {
                // Not kept (the cache has no place for it): its folder is read again next time.
                calendars[item->calendarId].folderMtimeNs = -1;
            } else if (item) {
                calendars[item->calendarId].items.push_back(item);
            }
        }
        if (!IndexCache::write(where, calendars, path)) {
            reportUnusableIndex(path);
        }
    });
}

void StoreState::postChanged() const {
    // The task carries the pointer by value, not `this`. It is passed along as the sender and not
    // followed here.
    const void* sender = owner;
    // Posted from the main queue, as refreshes may run on worker threads; observers are therefore
    // called after this function has returned, not from within it.
    foundation::dispatch::main().async([sender] {
        foundation::NotificationCenter::defaultCenter().post(EventStore::kChangedNotification, sender);
    });
}

} // namespace store::detail
