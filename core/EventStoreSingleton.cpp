/*
 * Gives the program one shared event store and decides which calendars it shows. The user's
 * selection lives in the app group's defaults as a list of identifiers, a parallel list of titles
 * and a list of calendars already known; readSelection loads it and getCalendarArray matches it to
 * the store, repairing identifiers that changed. Event and reminder queries run over that result.
 * Changes to identifiers or titles are written and synchronized first and then announced with
 * CALENDAR_CHANGE_EVENT, so that observers read the new state.
 */
#include "core/EventStoreSingleton.h"

#include "core/CalendarUtil.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>

namespace {

// These two lists are parallel: entry i of the names is the title of entry i of the identifiers.
// Titles are kept so that a calendar can be found again when its identifier changes.
constexpr const char* kSelectedCalendars = "selected_calendars";
constexpr const char* kSelectedCalendarsNames = "selected_calendars_names";

// One suite object serves the whole process. It is built at the first call, and the language makes
// that initialization thread-safe.
foundation::UserDefaults& groupDefaults() {
    static foundation::UserDefaults suite(QM_APP_GROUP_SUITE);
    return suite;
}

// The instance is read from background work (search, month loading) while
// renew may replace it on another thread, so the pointer itself is guarded.
std::mutex g_instanceMutex;
// Null before the first use and after release(); sharedInstance() fills it on demand.
std::shared_ptr<EventStoreSingleton> g_instance;

} // namespace

// Hands out a counted pointer, so a caller that keeps it can finish its work on the old store even
// if renew() or release() replaces the instance meanwhile.
std::shared_ptr<EventStoreSingleton> EventStoreSingleton::sharedInstance() {
    std::lock_guard lock(g_instanceMutex);
    if (!g_instance)
        g_instance = std::shared_ptr<EventStoreSingleton>(new EventStoreSingleton(store::EventStore::create()));
    return g_instance;
}

void EventStoreSingleton::renew() {
    // The new store is created before the lock is taken, so other threads aren't held up while it
    // opens.
    auto fresh = std::shared_ptr<EventStoreSingleton>(new EventStoreSingleton(store::EventStore::create()));
    // Declared before the lock on purpose: locals are destroyed in reverse order, so the mutex is
    // free again before the old instance can be destroyed.
    std::shared_ptr<EventStoreSingleton> old;
    std::lock_guard lock(g_instanceMutex);
    old = std::move(g_instance); // released by its last user, outside the lock
    g_instance = std::move(fresh);
}

// Drops only the shared reference. The next sharedInstance() call creates a new instance with a
// new store.
void EventStoreSingleton::release() {
    std::shared_ptr<EventStoreSingleton> old;
    std::lock_guard lock(g_instanceMutex);
    old = std::move(g_instance); // released by its last user, outside the lock
}

// A null store just clears the instance, so the next sharedInstance() call goes back to a real
// store.
void EventStoreSingleton::setSharedInstanceForTesting(std::shared_ptr<store::EventStore> store) {
    std::shared_ptr<EventStoreSingleton> old;
    std::lock_guard lock(g_instanceMutex);
    old = std::move(g_instance);
    if (store)
        g_instance = std::shared_ptr<EventStoreSingleton>(new EventStoreSingleton(std::move(store)));
}

bool EventStoreSingleton::isAuthorized() {
    return store::EventStore::authorizationStatusForEntityType(ENTITY_TYPE_QMK) ==
           store::AuthorizationStatus::Authorized;
}

namespace {

// Identifiers of calendars already seen. It tells a calendar the user left out (known, not
// selected) from one that is new (not known), which is shown.
constexpr const char* kKnownCalendars = "selected_calendars_known";

// The stored selection as read. A "selected_calendars" that is not a list of
// texts is broken: every calendar shows and nothing writes over it.
struct StoredSelection {
    // False means nothing was ever stored, which shows every calendar. That differs from a stored
    // empty list, which selects none.
    bool stored = false;
    bool broken = false;
    std::vector<std::string> identifiers;
    // Empty when the list is missing or unreadable. It can also be shorter than the identifiers,
    // so check the index before using it.
    std::optional<std::vector<std::string>> names;
    // Every calendar there was when the selection was stored; absent in files from before it was kept.
    std::optional<std::vector<std::string>> known;
};

StoredSelection readSelection() {
    auto& suite = groupDefaults();
    StoredSelection s;
    // Tests for the bare value before its type, because an absent selection and one of the wrong
    // type must be told apart: the first may be written later, the second is left alone.
    s.stored = suite.objectForKey(kSelectedCalendars).has_value();
    if (!s.stored)
        return s;
    auto identifiers = suite.stringArrayForKey(kSelectedCalendars);
    if (!identifiers) {
        s.broken = true;
        // The selection is read again and again and from several threads, so the paths already
        // reported are remembered under a lock and each file is reported once per process.
        static std::mutex reportedMutex;
        static std::set<std::string> reported;
        const std::string path = suite.filePath().string();
        std::lock_guard lock(reportedMutex);
        if (reported.insert(path).second)
            std::fprintf(stderr, "quillmark: %s: \"%s\" is not a list of calendar identifiers; showing every calendar "
                                 "and leaving the file as it is\n",
                         path.c_str(), kSelectedCalendars);
        return s;
    }
    s.identifiers = std::move(*identifiers);
    s.names = suite.stringArrayForKey(kSelectedCalendarsNames);
    s.known = suite.stringArrayForKey(kKnownCalendars);
    return s;
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Writes the selection as given (identifiers and names of equal length) and the calendars known now.
void storeSelection(const std::vector<std::string>& identifiers, const std::vector<std::string>& names,
                    const std::vector<std::string>& known) {
    auto& suite = groupDefaults();
    // Callers pass complete lists, since all three keys are replaced. They must be written
    // together to keep the names aligned with the identifiers.
    suite.setStringArray(identifiers, kSelectedCalendars);
    suite.setStringArray(names, kSelectedCalendarsNames);
    suite.setStringArray(known, kKnownCalendars);
    suite.synchronize();
    // Posted last, so an observer that reads the selection at once gets the lists just written.
    foundation::NotificationCenter::defaultCenter().post(CALENDAR_CHANGE_EVENT);
}

} // namespace

// Stores the given calendars as the selection, but merges with what was stored before: known
// calendars accumulate, and selected ones that the store can't show at the moment are kept.
void EventStoreSingleton::saveCalendars(const std::vector<CalendarPtr>& calendars) {
    std::vector<std::string> identifiers;
    std::vector<std::string> names;
    for (const auto& calendar : calendars) {
        if (!calendar)
            continue;
        identifiers.push_back(calendar->calendarIdentifier());
        names.push_back(calendar->title());
    }
    // Every calendar there is now, and those known before: a calendar that
    // appears later is new, not one the user hid.
    auto store = sharedInstance()->m_store;
    const auto present = store->calendarsForEntityType(ENTITY_TYPE_QMK);
    // Must be read before storeSelection below overwrites it.
    auto previous = readSelection();
    // This list only grows. With A and B known and B and C present, it becomes A, B, C; A stays
    // known although it is away, so it isn't taken for new when it returns.
    std::vector<std::string> known = previous.known.value_or(std::vector<std::string>{});
    for (const auto& calendar : present)
        if (!contains(known, calendar->calendarIdentifier()))
            known.push_back(calendar->calendarIdentifier());
    // A given calendar may no longer be in the store's list. It still has to count as known.
    for (const auto& id : identifiers)
        if (!contains(known, id))
            known.push_back(id);
    // A selected calendar missing for a moment (a sync under way, a disk not
    // mounted) was not offered, so not deselected: it stays selected.
    for (size_t i = 0; i < previous.identifiers.size(); ++i) {
        // Say A, B and C were selected, the caller passes only A, and the store holds A and B. B
        // was on offer and left out, so it goes; C was not there to be chosen, so it is added
        // back, and A and C are stored.
        const auto& id = previous.identifiers[i];
        if (contains(identifiers, id) || std::any_of(present.begin(), present.end(), [&](const CalendarPtr& c) {
                return c->calendarIdentifier() == id;
            }))
            continue;
        identifiers.push_back(id);
        // An empty title fills the gap when none was stored, which keeps both lists the same
        // length. lookupCalendarWithName ignores empty names, so the filler matches nothing.
        names.push_back(previous.names && i < previous.names->size() ? (*previous.names)[i] : std::string());
    }
    storeSelection(identifiers, names, known);
}

// Resolves the stored selection to calendars in stored order, first by identifier and then by
// title, and appends calendars that are new since it was stored. Reading can also write: a
// repaired identifier or a first list of known calendars is saved on the way.
std::vector<EventStoreSingleton::CalendarPtr> EventStoreSingleton::getCalendarArray() {
    auto selection = readSelection();
    if (!selection.stored || selection.broken)
        return m_store->calendarsForEntityType(ENTITY_TYPE_QMK);

    std::vector<CalendarPtr> result;
    // A working copy: the loop walks the stored list while replaced identifiers go in here.
    auto identifiers = selection.identifiers;
    auto names = selection.names.value_or(std::vector<std::string>{});
    bool repaired = false;
    for (size_t i = 0; i < selection.identifiers.size(); ++i) {
        if (auto calendar = m_store->calendarWithIdentifier(selection.identifiers[i])) {
            result.push_back(calendar);
        } else if (selection.names && i < selection.names->size()) {
            // Recreated under a new identifier with the same title; one not found stays stored as it is.
            if (auto byName = lookupCalendarWithName((*selection.names)[i])) {
                // Two stored entries with the same title lead to the same calendar, which should
                // be listed once. The comparison is by pointer.
                if (std::none_of(result.begin(), result.end(), [&](const CalendarPtr& c) { return c == byName; }))
                    result.push_back(byName);
                // The stored title needs no change, since the match was made on it.
                identifiers[i] = byName->calendarIdentifier();
                repaired = true;
            }
        }
    }
    const auto all = m_store->calendarsForEntityType(ENTITY_TYPE_QMK);
    if (selection.known) {
        // Calendars that appeared after the selection was stored show until the user hides them.
        for (const auto& calendar : all) {
            const auto& id = calendar->calendarIdentifier();
            // Looks in the repaired identifiers, not the stored ones. Otherwise a calendar just
            // found by its title would also pass for a new one and appear twice.
            if (!contains(*selection.known, id) && !contains(identifiers, id))
                result.push_back(calendar);
        }
    }
    if (repaired) {
        // Missing titles are filled with empty strings, because storeSelection needs lists of
        // equal length.
        names.resize(identifiers.size());
        auto known = selection.known.value_or(std::vector<std::string>{});
        for (const auto& id : identifiers)
            if (!contains(known, id))
                known.push_back(id);
        // Saves the new identifiers, so the next read can find these calendars directly instead of
        // by title.
        storeSelection(identifiers, names, known);
    } else if (!selection.known && !all.empty()) {
        // A selection stored before the known calendars were kept: what is there now counts as
        // known (the selection itself is left as it is), so that calendars from now on show.
        std::vector<std::string> known = selection.identifiers;
        // The list starts from the selection, so a selected calendar that is absent right now
        // counts as known too. This step waits until the store lists at least one calendar;
        // recording an empty store would make everything that loads later look new.
        for (const auto& calendar : all)
            if (!contains(known, calendar->calendarIdentifier()))
                known.push_back(calendar->calendarIdentifier());
        auto& suite = groupDefaults();
        // Only this key is written and no event is posted, since the calendars shown stay the
        // same.
        suite.setStringArray(known, kKnownCalendars);
        suite.synchronize();
    }
    return result;
}

// Copies current titles from the store into the stored selection. The search by title in
// getCalendarArray depends on this: after a rename, the old title would no longer find a recreated
// calendar.
void EventStoreSingleton::refreshSelectionTitles() {
    auto selection = readSelection();
    if (!selection.stored || selection.broken)
        return;
    auto names = selection.names.value_or(std::vector<std::string>{});
    names.resize(selection.identifiers.size());
    // A missing or wrongly sized list is rewritten even if no title differs, which brings it back
    // to one name per identifier.
    bool changed = !selection.names || selection.names->size() != names.size();
    for (size_t i = 0; i < selection.identifiers.size(); ++i) {
        // A calendar that can't be found keeps its stored title, which is the only clue for
        // finding it again later.
        if (auto calendar = m_store->calendarWithIdentifier(selection.identifiers[i]); calendar && calendar->title() != names[i]) {
            names[i] = calendar->title();
            changed = true;
        }
    }
    // Without a difference nothing is written or posted, so an observer that calls this again on
    // the event doesn't set off an endless round.
    if (changed) {
        auto& suite = groupDefaults();
        suite.setStringArray(names, kSelectedCalendarsNames);
        suite.synchronize();
        foundation::NotificationCenter::defaultCenter().post(CALENDAR_CHANGE_EVENT);
    }
}

// The first calendar in the order of getCalendarArray, or null when that is empty.
EventStoreSingleton::CalendarPtr EventStoreSingleton::getSingleCalendar() {
    auto calendars = getCalendarArray();
    return calendars.empty() ? nullptr : calendars.front();
}

// Null without calendar access, and the store isn't asked in that case.
EventStoreSingleton::CalendarPtr EventStoreSingleton::getDefaultCalendarFromStore() {
    if (!isAuthorized())
        return nullptr;
    return m_store->defaultCalendarForNewEvents();
}

EventStoreSingleton::CalendarPtr EventStoreSingleton::lookupCalendarWithName(const std::optional<std::string>& name) {
    // Empty names must not match: the stored lists use an empty string where a title is unknown,
    // and that would otherwise pick an untitled calendar.
    if (!name || name->empty())
        return nullptr;
    // The title must be exactly equal, including case. If several calendars share it, the first in
    // the store's order wins.
    for (const auto& calendar : m_store->calendarsForEntityType(ENTITY_TYPE_QMK))
        if (calendar->title() == *name)
            return calendar;
    return nullptr;
}

std::vector<EventStoreSingleton::EventPtr> EventStoreSingleton::getEventsForDate(foundation::Date date) {
    auto start = CalendarUtil::normalizeToMidnight(date);
    // The end is the next midnight by the calendar, not 24 hours later, so days with a clock
    // change are covered in full.
    auto end = CalendarUtil::getNextDayForDate(start);
    auto calendars = getCalendarArray();
    if (calendars.empty())
        return {};
    auto events = m_store->eventsMatchingPredicate(m_store->predicateForEventsWithStartDate(start, end, calendars));
    // A stable sort leaves events with equal start in the order the store returned them.
    std::stable_sort(events.begin(), events.end(),
                     [](const EventPtr& a, const EventPtr& b) { return a->compareStartDateWithEvent(*b) < 0; });
    return events;
}

// Asks for incomplete reminders with no earliest due date and today's midnight as the end, sorted
// by due date. An empty list means there are none; no value means the fetch failed.
std::optional<std::vector<EventStoreSingleton::ReminderPtr>> EventStoreSingleton::getDueAndNotCompletedReminders() {
    auto today = CalendarUtil::getTodayMidnight();
    auto calendars = getCalendarArray();
    if (calendars.empty())
        return std::vector<ReminderPtr>{};
    auto predicate = m_store->predicateForIncompleteRemindersWithDueDateStarting(std::nullopt, today, calendars);
    auto reminders = getRemindersMatchingPredicate(predicate);
    if (!reminders)
        return std::nullopt;
    // Each due date is worked out once, not once per comparison.
    std::vector<std::pair<foundation::Date, ReminderPtr>> keyed;
    keyed.reserve(reminders->size());
    for (auto& reminder : *reminders) {
        const auto& due = reminder->dueDateComponents();
        auto date = due ? CalendarUtil::dateFromComponents(*due) : std::nullopt;
        // Reminders without a due date, or with one that names no instant, sort last. Moving the
        // pointer leaves an empty slot in the original list, which the loop after the sort fills
        // again.
        keyed.emplace_back(date.value_or(foundation::Date::distantFuture()), std::move(reminder));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < keyed.size(); ++i)
        (*reminders)[i] = std::move(keyed[i].second);
    return reminders;
}

// Counts through getDueAndNotCompletedReminders and remembers the result. The stored count is
// valid only while the store's change count, the day and the selected calendars are all the same.
std::optional<size_t> EventStoreSingleton::countDueAndNotCompletedReminders() {
    // Read before the fetch: a change during it makes the next call count again.
    const uint64_t changes = m_store->changeCount();
    // Part of the key because a new day can make more reminders overdue without any change in the
    // store.
    const auto today = CalendarUtil::getTodayMidnight();
    std::vector<std::string> calendars;
    // The selection lives in the defaults, not in the store, so its changes are detected by
    // comparing the identifiers, order included.
    for (const auto& calendar : getCalendarArray())
        calendars.push_back(calendar->calendarIdentifier());
    {
        // Held only for the lookup and released before the fetch, so a slow fetch doesn't block
        // others. Two threads may therefore count at the same time, and the later one's result
        // stays.
        std::lock_guard lock(m_overdueMutex);
        if (m_overdueCount && m_overdueCount->changes == changes && m_overdueCount->today == today &&
            m_overdueCount->calendars == calendars)
            return m_overdueCount->count;
    }
    auto reminders = getDueAndNotCompletedReminders();
    // A failed fetch isn't remembered, so the next call tries again.
    if (!reminders)
        return std::nullopt;
    std::lock_guard lock(m_overdueMutex);
    m_overdueCount = OverdueCount{changes, today, std::move(calendars), reminders->size()};
    return reminders->size();
}

std::optional<std::vector<EventStoreSingleton::ReminderPtr>>
EventStoreSingleton::getRemindersMatchingPredicate(const store::PredicatePtr& predicate) {
    // Shared between this call and the completion handler. The handler's own reference keeps the
    // semaphore alive until signal() has returned, even if the waiting thread has already left
    // this function.
    struct Holder {
        std::optional<std::vector<ReminderPtr>> result;
        foundation::dispatch::Semaphore done{0};
    };
    auto holder = std::make_shared<Holder>();
    m_store->fetchRemindersMatchingPredicate(predicate, [holder](std::optional<std::vector<ReminderPtr>> reminders) {
        // The result must be in place before the signal, since the waiting thread reads it as soon
        // as it wakes.
        holder->result = std::move(reminders);
        holder->done.signal();
    });
    // Turns the asynchronous fetch into a blocking call with no timeout: the thread sleeps here
    // until the handler has run.
    holder->done.wait();
    // The explicit move is needed because a member of another object isn't moved on return by
    // itself; without it the whole list would be copied.
    return std::move(holder->result);
}

// Adds one calendar to the selection; an identifier the store doesn't know is ignored. With
// nothing stored yet, every calendar already counts as selected, so one in the store's list
// returns early and no selection is written.
void EventStoreSingleton::addCalendarToSavedListWithId(const std::string& identifier) {
    auto calendar = m_store->calendarWithIdentifier(identifier);
    if (!calendar)
        return;
    auto selection = getCalendarArray();
    bool present = std::any_of(selection.begin(), selection.end(), [&](const CalendarPtr& c) {
        return c->calendarIdentifier() == calendar->calendarIdentifier();
    });
    if (present)
        return;
    selection.push_back(calendar);
    saveCalendars(selection);
}

// Falls back to selecting every calendar when the stored selection leads to none, for example
// because it is empty. saveCalendars keeps the stored identifiers that the store can't find, so
// those calendars are still selected when they come back.
void EventStoreSingleton::checkCalendarsSavedOrSaveAll() {
    if (readSelection().broken)
        return; // every calendar shows already; the file is the user's to fix
    auto selection = getCalendarArray();
    if (!selection.empty())
        return;
    auto all = m_store->calendarsForEntityType(ENTITY_TYPE_QMK);
    if (!all.empty())
        saveCalendars(all);
}
