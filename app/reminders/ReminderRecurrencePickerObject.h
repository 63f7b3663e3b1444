#pragma once

#include <cstdint>
#include <memory>
#include <string>

// One choice of the reminder editor's repeat picker: a localised title and,
// for a repeating choice, the store's frequency (0 daily, 1 weekly, 2 monthly,
// 3 yearly) and interval.
class ReminderRecurrencePickerObject {
public:
    // A repeating choice; the title is looked up once from the key.
    static std::shared_ptr<ReminderRecurrencePickerObject>
    initWithTitleTag(const std::string& titleTag, int64_t frequency, int64_t interval);
    // The no-repeat choice: frequency and interval stay 0.
    static std::shared_ptr<ReminderRecurrencePickerObject>
    initNoRecurrenceWithTitleTag(const std::string& titleTag);

    const std::string& title() const { return m_title; }
    int64_t frequency() const { return m_frequency; }
    int64_t interval() const { return m_interval; }
    bool hasRecurrence() const { return m_recurrence; }

private:
    std::string m_title;
    int64_t m_frequency = 0;
    int64_t m_interval = 0;
    bool m_recurrence = false;
};
