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

    const std::string& title() const { return m_title; }
    void setTitle(std::string title) { m_title = std::move(title); }
    const CalendarPtr& calendar() const { return m_calendar; }
    void setCalendar(CalendarPtr calendar) { m_calendar = std::move(calendar); }
    const std::vector<Alarm>& alarms() const { return m_alarms; }
    void setAlarms(std::vector<Alarm> alarms) { m_alarms = std::move(alarms); }
    void addAlarm(const Alarm& alarm) { m_alarms.push_back(alarm); }
    bool hasAlarms() const { return !m_alarms.empty(); }
    // Stable across reloads and restarts; never a file path. Empty until first saved.
    const std::string& calendarItemIdentifier() const { return m_identifier; }
    bool isNew() const { return m_identifier.empty(); }

protected:
    CalendarItem() = default;

private:
    friend class EventStore;
    std::string m_title;
    CalendarPtr m_calendar;
    std::vector<Alarm> m_alarms;
    std::string m_identifier;
};

} // namespace store
