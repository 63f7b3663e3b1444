#pragma once

#include "platform/store/CalendarItem.h"
#include "platform/foundation/Date.h"

#include <optional>

namespace store {

// One occurrence of an event (a single event is its own only occurrence).
class Event : public CalendarItem {
public:
    // A new, unsaved event of `store` in its default calendar.
    static std::shared_ptr<Event> eventWithEventStore(const std::shared_ptr<EventStore>& store);

    foundation::Date startDate() const { return m_start; }
    void setStartDate(foundation::Date date) { m_start = date; }
    foundation::Date endDate() const { return m_end; }
    void setEndDate(foundation::Date date) { m_end = date; }
    bool isAllDay() const { return m_allDay; }
    void setAllDay(bool allDay) { m_allDay = allDay; }

    const std::string& eventIdentifier() const { return calendarItemIdentifier(); }
    bool hasRecurrenceRules() const { return m_recurring; }
    // Which occurrence of its series this is (its original start); absent for single events.
    const std::optional<foundation::Date>& occurrenceDate() const { return m_occurrence; }
    // True when this occurrence was changed on its own (an override).
    bool isDetached() const { return m_detached; }

    // -1, 0 or 1 as this event starts before, with or after `other`.
    int compareStartDateWithEvent(const Event& other) const {
        return m_start < other.m_start ? -1 : other.m_start < m_start ? 1 : 0;
    }

    Event() = default;

private:
    friend class EventStore;
    foundation::Date m_start;
    foundation::Date m_end;
    bool m_allDay = false;
    bool m_recurring = false;
    bool m_detached = false;
    std::optional<foundation::Date> m_occurrence;

    // As read, to find what the caller changed. Title and alarms point into the
    // store's record (kept alive by `source`) or into the own copies.
    struct Original {
        std::shared_ptr<const void> source;
        const std::string* title = nullptr;
        const std::vector<Alarm>* alarms = nullptr;
        std::string ownTitle;
        std::vector<Alarm> ownAlarms;
        foundation::Date start, end;
        bool allDay = false;
    };
    void rememberOriginal(std::shared_ptr<const void> source, const std::string* title, const std::vector<Alarm>* alarms) {
        m_original.source = std::move(source);
        m_original.title = title;
        m_original.alarms = alarms;
        m_original.start = m_start;
        m_original.end = m_end;
        m_original.allDay = m_allDay;
    }
    void rememberOriginal() {
        m_original.ownTitle = this->title();
        m_original.ownAlarms = this->alarms();
        rememberOriginal(nullptr, &m_original.ownTitle, &m_original.ownAlarms);
    }
    Original m_original;
};

} // namespace store
