/*
 * Holds one to-do item's own values: due and start as date components, priority, completion, notes
 * and recurrence rules. The setters change this object in memory and nothing else; there is no
 * saving here. A second set of values sits in m_original, which the setters leave alone and which
 * EventStore, as a friend, can reach.
 */
#pragma once

#include "platform/store/CalendarItem.h"
#include "platform/store/RecurrenceRule.h"
#include "platform/foundation/DateComponents.h"

#include <optional>

namespace store {

class Reminder : public CalendarItem {
public:
    // A new, unsaved reminder of `store`.
    static std::shared_ptr<Reminder> reminderWithEventStore(const std::shared_ptr<EventStore>& store);

    // Dates carry year, month, day; date-times also hour, minute, second. The
    // zone is the one written in the file, absent for floating values.
    const std::optional<foundation::DateComponents>& dueDateComponents() const { return m_due; }
    void setDueDateComponents(std::optional<foundation::DateComponents> due) { m_due = std::move(due); }
    const std::optional<foundation::DateComponents>& startDateComponents() const { return m_startComponents; }
    void setStartDateComponents(std::optional<foundation::DateComponents> start) { m_startComponents = std::move(start); }
    // 0 none, 1 highest ... 9 lowest.
    int32_t priority() const { return m_priority; }
    // A value outside 0 to 9 becomes 0 and is not clamped to the nearest end: 10 and -1 both give
    // 0, while 9 stays 9.
    void setPriority(int32_t priority) { m_priority = priority < 0 || priority > 9 ? 0 : priority; }
    bool isCompleted() const { return m_completed; }
    void setCompleted(bool completed) { m_completed = completed; }
    const std::string& notes() const { return m_notes; }
    void setNotes(std::string notes) { m_notes = std::move(notes); }
    const std::vector<RecurrenceRule>& recurrenceRules() const { return m_rules; }
    void setRecurrenceRules(std::vector<RecurrenceRule> rules) { m_rules = std::move(rules); }
    // Appends without looking for an equal rule, whereas setRecurrenceRules replaces the whole
    // list.
    void addRecurrenceRule(const RecurrenceRule& rule) { m_rules.push_back(rule); }

    Reminder() = default;

private:
    friend class EventStore;
    std::optional<foundation::DateComponents> m_due;
    std::optional<foundation::DateComponents> m_startComponents;
    int32_t m_priority = 0;
    bool m_completed = false;
    std::string m_notes;
    std::vector<RecurrenceRule> m_rules;

    // Also has room for a title and alarms, for which this class declares no fields of its own.
    struct Original {
        std::string title;
        std::optional<foundation::DateComponents> due, start;
        int32_t priority = 0;
        bool completed = false;
        std::string notes;
        std::vector<Alarm> alarms;
        std::vector<RecurrenceRule> rules;
    };
    Original m_original;
};

} // namespace store
