#pragma once

#include "platform/foundation/Date.h"
#include "platform/store/EventStore.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The entity type used to check access and to list the calendars the user can choose.
inline constexpr store::EntityType ENTITY_TYPE_QMK = store::EntityType::Event;
// Posted after the calendar selection was stored (on the storing thread, no sender).
inline constexpr const char* CALENDAR_CHANGE_EVENT = "calendar_change_event_qm";

// The one door to the calendar store: owns the store handle, answers whether
// access is granted, and keeps the user's choice of calendars in the
// app-group suite that the planner and the widget share.
class EventStoreSingleton {
public:
    using CalendarPtr = store::CalendarPtr;
    using EventPtr = std::shared_ptr<store::Event>;
    using ReminderPtr = std::shared_ptr<store::Reminder>;

    // Created on first use with a new store handle.
    static std::shared_ptr<EventStoreSingleton> sharedInstance();
    // Replaces the shared instance with one on a new handle (after access was granted).
    static void renew();
    static bool isAuthorized();
    // Lets the shared handle go (a program about to end): the store stops its
    // background work before the program's own statics go.
    static void release();
    // Stores the selection (identifiers and titles, in this order), flushes the
    // suite and posts CALENDAR_CHANGE_EVENT.
    static void saveCalendars(const std::vector<CalendarPtr>& calendars);

    EventStoreSingleton(const EventStoreSingleton&) = delete;
    EventStoreSingleton& operator=(const EventStoreSingleton&) = delete;

    const std::shared_ptr<store::EventStore>& sharedEventStore() const { return m_store; }

    std::vector<CalendarPtr> getCalendarArray();
    CalendarPtr getSingleCalendar();
    CalendarPtr getDefaultCalendarFromStore();
    CalendarPtr lookupCalendarWithName(const std::optional<std::string>& name);
    std::vector<EventPtr> getEventsForDate(foundation::Date date);
    // Absent when the store's fetch failed.
    std::optional<std::vector<ReminderPtr>> getDueAndNotCompletedReminders();
    // How many there are; counted again only when the store, the day or the selection changed.
    std::optional<size_t> countDueAndNotCompletedReminders();
    // Waits for the store's asynchronous fetch; never call it on the store's own queue.
    std::optional<std::vector<ReminderPtr>> getRemindersMatchingPredicate(const store::PredicatePtr& predicate);
    void addCalendarToSavedListWithId(const std::string& identifier);
    // Stores the current titles of the stored selection's calendars when one
    // changed; the selection itself is left as it is.
    void refreshSelectionTitles();
    void checkCalendarsSavedOrSaveAll();

    // Tests: a handle on a given store instead of the default one.
    static void setSharedInstanceForTesting(std::shared_ptr<store::EventStore> store);

private:
    explicit EventStoreSingleton(std::shared_ptr<store::EventStore> store) : m_store(std::move(store)) {}

    std::shared_ptr<store::EventStore> m_store;
    struct OverdueCount {
        uint64_t changes = 0;
        foundation::Date today;
        std::vector<std::string> calendars;
        size_t count = 0;
    };
    std::mutex m_overdueMutex;
    std::optional<OverdueCount> m_overdueCount;
};
