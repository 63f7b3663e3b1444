#pragma once

#include "platform/store/Alarm.h"
#include "platform/store/Calendar.h"

#include <memory>
#include <string>
#include <vector>

namespace store {

class EventStore;

// What events and reminders share. Items are plain editable records: a
// change takes effect when it is saved through the store.
class CalendarItem {
public:
    virtual ~CalendarItem() = default;
    CalendarItem(const CalendarItem&) = delete;
    CalendarItem& operator=(const CalendarItem&) = delete;

    const std::string& title() const { return m_titleRef ? *m_titleRef : m_title; }
    void setTitle(std::string title) {
        m_title = std::move(title);
        m_titleRef = nullptr;
    }
    const CalendarPtr& calendar() const { return m_calendarRef ? *m_calendarRef : m_calendar; }
    void setCalendar(CalendarPtr calendar) {
        m_calendar = std::move(calendar);
        m_calendarRef = nullptr;
    }
    const std::vector<Alarm>& alarms() const { return m_alarmsRef ? *m_alarmsRef : m_alarms; }
    void setAlarms(std::vector<Alarm> alarms) {
        m_alarms = std::move(alarms);
        m_alarmsRef = nullptr;
    }
    void addAlarm(const Alarm& alarm) {
        if (m_alarmsRef) {
            m_alarms = *m_alarmsRef;
            m_alarmsRef = nullptr;
        }
        m_alarms.push_back(alarm);
    }
    bool hasAlarms() const { return !alarms().empty(); }
    // Stable across reloads and restarts; never a file path. Empty until first saved.
    const std::string& calendarItemIdentifier() const { return m_identifierRef ? *m_identifierRef : m_identifier; }
    bool isNew() const { return calendarItemIdentifier().empty(); }

protected:
    CalendarItem() = default;

private:
    friend class EventStore;
    // Items read from the store share the record's title and alarms until changed.
    void borrow(std::shared_ptr<const void> source, const std::string* title, const std::vector<Alarm>* alarms) {
        m_source = std::move(source);
        m_titleRef = title;
        m_alarmsRef = alarms;
    }
    // ... and its identifier, which a query copies for hundreds of events.
    void borrowIdentifier(const std::string* identifier) { m_identifierRef = identifier; }
    // ... and a calendar held by whoever holds the item (a query's events hold their calendars once).
    void borrowCalendar(const CalendarPtr* calendar) { m_calendarRef = calendar; }
    void setIdentifier(std::string identifier) {
        m_identifier = std::move(identifier);
        m_identifierRef = nullptr;
    }
    std::shared_ptr<const void> m_source;
    const std::string* m_titleRef = nullptr;
    const std::vector<Alarm>* m_alarmsRef = nullptr;
    const std::string* m_identifierRef = nullptr; // kept alive by m_source
    const CalendarPtr* m_calendarRef = nullptr;
    std::string m_title;
    CalendarPtr m_calendar;
    std::vector<Alarm> m_alarms;
    std::string m_identifier;
};

} // namespace store
