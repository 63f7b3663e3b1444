#pragma once

#include <compare>
#include <cstdint>

namespace foundation {

// An instant on the time line, in seconds since 1970-01-01T00:00:00Z.
// A plain value: copy it freely. Calendar meaning (days, weeks, labels)
// comes from a Calendar, never from the number itself.
class Date {
public:
    constexpr Date() = default;

    static constexpr Date fromSecondsSince1970(double seconds) { return Date(seconds); }
    // The current instant of the process clock (see Clock.h), so tests can fix it.
    static Date now();

    constexpr double timeIntervalSince1970() const { return m_seconds; }
    // Milliseconds since 1970, the unit ICU calls UDate.
    constexpr double millisecondsSince1970() const { return m_seconds * 1000.0; }
    constexpr double timeIntervalSinceDate(Date other) const { return m_seconds - other.m_seconds; }
    constexpr Date addingTimeInterval(double seconds) const { return Date(m_seconds + seconds); }

    static constexpr Date distantPast() { return Date(-62135596800.0); }  // 0001-01-01
    static constexpr Date distantFuture() { return Date(32503680000.0); } // 3000-01-01

    constexpr auto operator<=>(const Date&) const = default;

private:
    constexpr explicit Date(double seconds) : m_seconds(seconds) {}
    double m_seconds = 0;
};

} // namespace foundation
