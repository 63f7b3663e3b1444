#pragma once

#include "platform/foundation/Date.h"

#include <cstdint>
#include <optional>
#include <string>

namespace store {

namespace detail {
class Zone;
}
class RecurrenceRule;
namespace detail {
// The rule of an RRULE value; absent when it names no daily, weekly, monthly
// or yearly frequency. A DATE or floating UNTIL is read in `local`: a DATE
// ends after that day.
std::optional<RecurrenceRule> ruleFromText(const std::string& text, const Zone& local);
}

enum class RecurrenceFrequency : int32_t { Daily = 0, Weekly = 1, Monthly = 2, Yearly = 3 };

// Where a repetition stops: after a last moment (inclusive) or a number of occurrences.
class RecurrenceEnd {
public:
    static RecurrenceEnd recurrenceEndWithEndDate(foundation::Date endDate) { return RecurrenceEnd(endDate, 0); }
    static RecurrenceEnd recurrenceEndWithOccurrenceCount(int64_t count) {
        return RecurrenceEnd(std::nullopt, count < 1 ? 1 : count);
    }

    const std::optional<foundation::Date>& endDate() const { return m_endDate; }
    // 0 when the end is a date.
    int64_t occurrenceCount() const { return m_count; }

    bool operator==(const RecurrenceEnd&) const = default;

private:
    RecurrenceEnd(std::optional<foundation::Date> endDate, int64_t count) : m_endDate(endDate), m_count(count) {}
    std::optional<foundation::Date> m_endDate;
    int64_t m_count = 0;
};

// A recurrence rule: a frequency, an interval and an optional end. A rule read
// from a file may say more (BYDAY, BYSETPOS, ...); such a rule is "custom": it
// keeps its text and is written back only as it was.
class RecurrenceRule {
public:
    static RecurrenceRule initRecurrenceWithFrequency(RecurrenceFrequency frequency, int64_t interval,
                                                      const RecurrenceEnd* end = nullptr) {
        RecurrenceRule rule(frequency, interval < 1 ? 1 : interval);
        if (end) {
            rule.m_end = *end;
        }
        return rule;
    }
    RecurrenceFrequency frequency() const { return m_frequency; }
    int64_t interval() const { return m_interval; }
    const std::optional<RecurrenceEnd>& recurrenceEnd() const { return m_end; }
    void setRecurrenceEnd(std::optional<RecurrenceEnd> end) {
        m_end = end;
        m_text.clear();
    }
    // True for a read rule with parts beyond frequency, interval and end.
    bool isCustom() const { return m_custom; }
    // The RRULE value this rule was read from; empty for rules made here.
    const std::string& text() const { return m_text; }

    bool operator==(const RecurrenceRule&) const = default;

private:
    friend std::optional<RecurrenceRule> detail::ruleFromText(const std::string& text, const detail::Zone& local);
    RecurrenceRule(RecurrenceFrequency frequency, int64_t interval) : m_frequency(frequency), m_interval(interval) {}
    RecurrenceFrequency m_frequency = RecurrenceFrequency::Daily;
    int64_t m_interval = 1;
    std::optional<RecurrenceEnd> m_end;
    bool m_custom = false;
    std::string m_text;
};

} // namespace store
