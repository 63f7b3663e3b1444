#include "core/EventStoreSingleton.h"

#include "core/CalendarUtil.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <algorithm>
#include <mutex>

namespace {

constexpr const char* kSelectedCalendars = "selected_calendars";
constexpr const char* kSelectedCalendarsNames = "selected_calendars_names";

foundation::UserDefaults& groupDefaults() {
    static foundation::UserDefaults suite(QM_APP_GROUP_SUITE);
    return suite;
}

// The instance is read from background work (search, month loading) while
// renew may replace it on another thread, so the pointer itself is guarded.
std::mutex g_instanceMutex;
std::shared_ptr<EventStoreSingleton> g_instance;

} // namespace

std::shared_ptr<EventStoreSingleton> EventStoreSingleton::sharedInstance() {
    std::lock_guard lock(g_instanceMutex);
    if (!g_instance)
        g_instance = std::shared_ptr<EventStoreSingleton>(new EventStoreSingleton(store::EventStore::create()));
    return g_instance;
}

void EventStoreSingleton::renew() {
    auto fresh = std::shared_ptr<EventStoreSingleton>(new EventStoreSingleton(store::EventStore::create()));
    std::shared_ptr<EventStoreSingleton> old;
    std::lock_guard lock(g_instanceMutex);
    old = std::move(g_instance); // released by its last user, outside the lock
    g_instance = std::move(fresh);
}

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

void EventStoreSingleton::saveCalendars(const std::vector<CalendarPtr>& calendars) {
    std::vector<std::string> identifiers;
    std::vector<std::string> names;
    for (const auto& calendar : calendars) {
        if (!calendar)
            continue;
        identifiers.push_back(calendar->calendarIdentifier());
        names.push_back(calendar->title());
    }
    auto& suite = groupDefaults();
    suite.setStringArray(identifiers, kSelectedCalendars);
    suite.setStringArray(names, kSelectedCalendarsNames);
    suite.synchronize();
    foundation::NotificationCenter::defaultCenter().post(CALENDAR_CHANGE_EVENT);
}

std::vector<EventStoreSingleton::CalendarPtr> EventStoreSingleton::getCalendarArray() {
    auto& suite = groupDefaults();
    if (!suite.objectForKey(kSelectedCalendars))
        return m_store->calendarsForEntityType(ENTITY_TYPE_QMK);

    auto identifiers = suite.stringArrayForKey(kSelectedCalendars).value_or(std::vector<std::string>{});
    auto names = suite.stringArrayForKey(kSelectedCalendarsNames);
    std::vector<CalendarPtr> result;
    bool lookedUpByName = false;
    for (size_t i = 0; i < identifiers.size(); ++i) {
        if (auto calendar = m_store->calendarWithIdentifier(identifiers[i])) {
            result.push_back(calendar);
        } else if (names && i < names->size()) {
            lookedUpByName = true;
            if (auto byName = lookupCalendarWithName((*names)[i]))
                result.push_back(byName);
        }
    }
    if (lookedUpByName && !result.empty())
        saveCalendars(result);
    return result;
}

EventStoreSingleton::CalendarPtr EventStoreSingleton::getSingleCalendar() {
    auto calendars = getCalendarArray();
    return calendars.empty() ? nullptr : calendars.front();
}

EventStoreSingleton::CalendarPtr EventStoreSingleton::getDefaultCalendarFromStore() {
    if (!isAuthorized())
        return nullptr;
    return m_store->defaultCalendarForNewEvents();
}

EventStoreSingleton::CalendarPtr EventStoreSingleton::lookupCalendarWithName(const std::optional<std::string>& name) {
    if (!name || name->empty())
        return nullptr;
    for (const auto& calendar : m_store->calendarsForEntityType(ENTITY_TYPE_QMK))
        if (calendar->title() == *name)
            return calendar;
    return nullptr;
}

std::vector<EventStoreSingleton::EventPtr> EventStoreSingleton::getEventsForDate(foundation::Date date) {
    auto start = CalendarUtil::normalizeToMidnight(date);
    auto end = CalendarUtil::getNextDayForDate(start);
    auto calendars = getCalendarArray();
    if (calendars.empty())
        return {};
    auto events = m_store->eventsMatchingPredicate(m_store->predicateForEventsWithStartDate(start, end, calendars));
    std::stable_sort(events.begin(), events.end(),
                     [](const EventPtr& a, const EventPtr& b) { return a->compareStartDateWithEvent(*b) < 0; });
    return events;
}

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
        keyed.emplace_back(date.value_or(foundation::Date::distantFuture()), std::move(reminder));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < keyed.size(); ++i)
        (*reminders)[i] = std::move(keyed[i].second);
    return reminders;
}

std::optional<size_t> EventStoreSingleton::countDueAndNotCompletedReminders() {
    // Read before the fetch: a change during it makes the next call count again.
    const uint64_t changes = m_store->changeCount();
    const auto today = CalendarUtil::getTodayMidnight();
    std::vector<std::string> calendars;
    for (const auto& calendar : getCalendarArray())
        calendars.push_back(calendar->calendarIdentifier());
    {
        std::lock_guard lock(m_overdueMutex);
        if (m_overdueCount && m_overdueCount->changes == changes && m_overdueCount->today == today &&
            m_overdueCount->calendars == calendars)
            return m_overdueCount->count;
    }
    auto reminders = getDueAndNotCompletedReminders();
    if (!reminders)
        return std::nullopt;
    std::lock_guard lock(m_overdueMutex);
    m_overdueCount = OverdueCount{changes, today, std::move(calendars), reminders->size()};
    return reminders->size();
}

std::optional<std::vector<EventStoreSingleton::ReminderPtr>>
EventStoreSingleton::getRemindersMatchingPredicate(const store::PredicatePtr& predicate) {
    struct Holder {
        std::optional<std::vector<ReminderPtr>> result;
        foundation::dispatch::Semaphore done{0};
    };
    auto holder = std::make_shared<Holder>();
    m_store->fetchRemindersMatchingPredicate(predicate, [holder](std::optional<std::vector<ReminderPtr>> reminders) {
        holder->result = std::move(reminders);
        holder->done.signal();
    });
    holder->done.wait();
    return std::move(holder->result);
}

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

void EventStoreSingleton::checkCalendarsSavedOrSaveAll() {
    auto selection = getCalendarArray();
    if (!selection.empty())
        return;
    auto all = m_store->calendarsForEntityType(ENTITY_TYPE_QMK);
    if (!all.empty())
        saveCalendars(all);
}
