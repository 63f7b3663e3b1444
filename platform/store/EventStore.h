#pragma once

#include "platform/store/Calendar.h"
#include "platform/store/CalendarFile.h"
#include "platform/store/Event.h"
#include "platform/store/Predicate.h"
#include "platform/store/Reminder.h"
#include "platform/store/RingingAlarm.h"
#include "platform/store/StoreTypes.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace store {

namespace detail {
struct StoreState;
struct Snapshot;
class Zone;
struct ItemRecord;
struct EventChanges;
}

// The user's calendars: a vdir folder (one sub-folder per calendar, one .ics
// file per item) read and written through libical. Safe to call from several
// threads: readers see an immutable snapshot, a save builds the next one.
//
// Files are hostile input: a broken file is skipped with one message naming
// it and never rewritten; a save changes only what was edited, writes
// atomically and never overwrites a version another program wrote since.
class EventStore : public std::enable_shared_from_this<EventStore> {
public:
    // Posted on the main thread after any change, by this process or another.
    static constexpr const char* kChangedNotification = "EKEventStoreChangedNotification";
    // Posted on the main thread after a save, removal or commit of this process wrote the store.
    static constexpr const char* kSavedNotification = "QMEventStoreSavedNotification";

    // The store on `--store DIR` or the default folder (see setDefaultRoot).
    static std::shared_ptr<EventStore> create();
    // `watch`: follow changes by other programs (inotify).
    static std::shared_ptr<EventStore> create(const std::string& root, bool watch = true);
    // $XDG_DATA_HOME/quillmark/calendars, or what setDefaultRoot set.
    static std::string defaultRoot();
    static void setDefaultRoot(const std::string& root);
    // Whether `root` can be a store: an existing folder we may read. False with
    // a short reason ("does not exist", "is not a folder", ...) otherwise.
    static bool checkRoot(const std::string& root, std::string& reason);
    // What opening a store where no folder is does: make it with one calendar
    // folder, so that new events have a home (the default); make it empty (a
    // sync fills it from the server); or leave it alone (a program that only reads).
    enum class MissingRoot { CreateWithCalendar, CreateEmpty, LeaveAlone };
    static void setMissingRoot(MissingRoot what);
    // Folders declared to hold no events (a server's task lists), asked for
    // whenever new events need a calendar; by default none.
    static void setFoldersWithoutEvents(std::function<std::set<std::string>()> source);
    // Whether create() makes stores that follow changes (true); a program that
    // asks once and ends turns it off, and such a store answers its first
    // narrow questions from the index on disk without reading it all.
    static void setDefaultWatch(bool watch);

    ~EventStore();
    EventStore(const EventStore&) = delete;
    EventStore& operator=(const EventStore&) = delete;

    const std::string& root() const;
    // Goes up whenever what the store holds may have changed (a save, a commit, an edit by
    // another program, the first read): whatever was read at one count holds while it stays.
    uint64_t changeCount() const;

    // Access.
    static AuthorizationStatus authorizationStatusForEntityType(EntityType type);
    // The completion gets the decision on a thread of its own.
    void requestAccessToEntityType(EntityType type, std::function<void(bool granted)> completion);
    void requestFullAccessToEventsWithCompletion(std::function<void(bool granted)> completion);

    // Calendars, in a stable order (by title, then identifier). Empty without access.
    std::vector<CalendarPtr> calendarsForEntityType(EntityType type) const;
    CalendarPtr calendarWithIdentifier(const std::string& identifier) const;
    // An Event (its first occurrence) or a Reminder; null when unknown.
    std::shared_ptr<CalendarItem> calendarItemWithIdentifier(const std::string& identifier) const;
    // The start of the last occurrence of the event's series when the series ends on a date
    // (UNTIL); absent for a series without such an end.
    std::optional<foundation::Date> lastOccurrenceDate(const std::shared_ptr<Event>& event) const;
    // The calendars offered for new events: all but those declared to hold
    // no events and those holding tasks only (unless that would leave none).
    std::vector<CalendarPtr> calendarsForNewEvents() const;
    // The first of calendarsForNewEvents.
    CalendarPtr defaultCalendarForNewEvents() const;
    CalendarPtr defaultCalendarForNewReminders() const { return defaultCalendarForNewEvents(); }

    // Events: every occurrence overlapping [start, endDate), recurring events
    // expanded, all-day and multi-day events included. Absent calendars: all.
    PredicatePtr predicateForEventsWithStartDate(foundation::Date start, foundation::Date endDate,
                                                 const std::optional<std::vector<CalendarPtr>>& calendars) const;
    std::vector<std::shared_ptr<Event>> eventsMatchingPredicate(const PredicatePtr& predicate) const;

    // Reminders not completed whose due date lies in [starting, ending) (either may be absent).
    PredicatePtr predicateForIncompleteRemindersWithDueDateStarting(
        std::optional<foundation::Date> starting, std::optional<foundation::Date> ending,
        const std::optional<std::vector<CalendarPtr>>& calendars) const;
    using RemindersCompletion = std::function<void(std::optional<std::vector<std::shared_ptr<Reminder>>>)>;
    // The completion runs on a queue of the store, never on the caller's stack.
    void fetchRemindersMatchingPredicate(const PredicatePtr& predicate, RemindersCompletion completion);

    // Saves and removals. ThisEvent on an occurrence of a series writes an
    // override or an EXDATE and leaves the rest of the series alone.
    // An event whose file another program deleted since it was read is not
    // brought back silently: the save fails with DeletedElsewhere.
    bool saveEvent(const std::shared_ptr<Event>& event, Span span, StoreError* error = nullptr);
    // Keeps the text of the event's file with the event (an editor calls it
    // when it opens), so that restoreEvent can bring the file back whole.
    void keepFileForRestoring(const std::shared_ptr<Event>& event) const;
    // Saves an event that was deleted elsewhere again: its kept file is written
    // back (same UID, every property it had) and the event's changes saved
    // onto it. Without a kept file it is saved as a new event.
    bool restoreEvent(const std::shared_ptr<Event>& event, Span span, StoreError* error = nullptr);
    bool removeEvent(const std::shared_ptr<Event>& event, Span span, StoreError* error = nullptr);
    // Without commit the change waits for commit().
    bool saveReminder(const std::shared_ptr<Reminder>& reminder, bool commit, StoreError* error = nullptr);
    bool removeReminder(const std::shared_ptr<Reminder>& reminder, bool commit, StoreError* error = nullptr);
    bool commit(StoreError* error = nullptr);

    // After a Conflict: the item as the file holds it now (their version), made
    // afresh; for an occurrence of a series, that occurrence. Null when gone.
    std::shared_ptr<Event> storedVersionOfEvent(const std::shared_ptr<Event>& event) const;
    std::shared_ptr<Reminder> storedVersionOfReminder(const std::shared_ptr<Reminder>& reminder) const;
    // Keep Mine: `item` takes `stored` as the version it was read from, keeping
    // only what the caller changed, so that saving it again writes those
    // changes over theirs and leaves the rest of theirs as it is. With
    // Ours::Drop it becomes `stored` whole (a change let go: whoever shows the
    // same object shows the disk's values again).
    enum class Ours { Keep, Drop };
    static void rebaseEvent(const std::shared_ptr<Event>& event, const std::shared_ptr<Event>& stored,
                            Ours ours = Ours::Keep);
    static void rebaseReminder(const std::shared_ptr<Reminder>& reminder, const std::shared_ptr<Reminder>& stored);
    // The reason behind a failed write another program of ours reported in
    // `message` (the system's words), with the folders it wrote to.
    static StoreError::Reason reasonOfFailure(const std::string& message, const std::vector<std::string>& folders);
    // Imports items of a calendar file: a UID the store holds is replaced where
    // it is (its file keeps its name), unless another program changed that
    // file meanwhile; a new one becomes a new file in `eventCalendar` or
    // `taskList`, named by its UID when that is a safe name. New files are
    // written as one batch (flushed once, each renamed into place whole);
    // one outcome per item, in order. `progress` (any thread) gets the items done.
    struct ImportResult {
        enum class Outcome { Added, Updated, Unchanged, Failed };
        Outcome outcome = Outcome::Failed;
        std::string calendarIdentifier;
        StoreError error; // Failed: why
    };
    std::vector<ImportResult> importItems(const std::vector<const CalendarFile::Item*>& items,
                                          const std::string& eventCalendar, const std::string& taskList,
                                          const std::function<void(size_t done)>& progress = nullptr);
    // The calendar holding an item of each UID; null where none does.
    std::vector<CalendarPtr> calendarsHoldingUids(const std::vector<std::string>& uids) const;
    // Task lists: all calendars but those declared to hold no tasks and those
    // holding events only (unless that would leave none).
    std::vector<CalendarPtr> calendarsForNewReminders() const;
    static void setFoldersWithoutTasks(std::function<std::set<std::string>()> source);
    // Alarms that ring in [from, to) on items of `calendars` (absent: all),
    // by their time: DISPLAY and AUDIO ones, relative to start or end or
    // absolute, with their repetitions; on every occurrence of a series (its
    // overrides' own alarms on theirs), not on cancelled events or on
    // completed or cancelled reminders. A store that does not watch answers
    // from its index before its first load, reading the records the range
    // touches (`reach` seconds either side) and the folders changed since the
    // index was written. Empty without access.
    std::vector<RingingAlarm> alarmsRingingBetween(foundation::Date from, foundation::Date to,
                                                   const std::optional<std::vector<std::string>>& calendars,
                                                   double reach = 7 * 86400.0) const;

    // Reads again what changed on disk now (the watcher does it by itself);
    // returns true when something changed.
    bool refresh();
    // Files skipped as broken, each "path: reason".
    std::vector<std::string> loadProblems() const;
    // The same files one by one, sorted by path; a file fixed or removed
    // leaves the list and kChangedNotification is posted.
    std::vector<SkippedFile> skippedFiles() const;

private:
    friend class Event;
    friend class Reminder;
    explicit EventStore(std::string root, bool watch);
    bool authorized() const;
    void ensureLoaded() const;
    // The calendars: from the index on disk before the first load of a store that does not watch.
    std::shared_ptr<const detail::Snapshot> calendarsSnapshot() const;
    void postChanged();
    bool runSaveEvent(const std::shared_ptr<Event>& event, Span span, StoreError* error);
    bool runRemoveEvent(const std::shared_ptr<Event>& event, Span span, StoreError* error);
    // This and later occurrences become a series of their own (with `changed` written into it).
    bool splitSeries(const std::shared_ptr<Event>& event, const detail::ItemRecord& item, double occurrence,
                     const std::string& calendarId, bool rulesChanged, const detail::EventChanges& changed,
                     StoreError* error);
    bool runSaveReminder(const std::shared_ptr<Reminder>& reminder, StoreError* error);
    bool runRemoveReminder(const std::shared_ptr<Reminder>& reminder, StoreError* error);
    static std::shared_ptr<Reminder> reminderFrom(const std::shared_ptr<const detail::Snapshot>& snap, uint32_t index,
                                                  const detail::Zone& local);

    std::unique_ptr<detail::StoreState> m_state;
};

} // namespace store
