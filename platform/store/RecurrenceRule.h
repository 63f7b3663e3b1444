#pragma once

#include <cstdint>

namespace store {

enum class RecurrenceFrequency : int32_t { Daily = 0, Weekly = 1, Monthly = 2, Yearly = 3 };

// The part of a recurrence rule the system reads and writes: a frequency and
// an interval, repeating forever.
class RecurrenceRule {
public:
    // `end` is accepted for the familiar signature; only "no end" (nullptr) is supported.
    static RecurrenceRule initRecurrenceWithFrequency(RecurrenceFrequency frequency, int64_t interval,
                                                      const void* end = nullptr) {
        (void)end;
        return RecurrenceRule(frequency, interval < 1 ? 1 : interval);
    }

    RecurrenceFrequency frequency() const { return m_frequency; }
    int64_t interval() const { return m_interval; }

    bool operator==(const RecurrenceRule&) const = default;

private:
    RecurrenceRule(RecurrenceFrequency frequency, int64_t interval) : m_frequency(frequency), m_interval(interval) {}
    RecurrenceFrequency m_frequency = RecurrenceFrequency::Daily;
    int64_t m_interval = 1;
};

} // namespace store
