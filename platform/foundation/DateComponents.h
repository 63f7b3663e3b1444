#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace foundation {

// Optional calendar fields plus an optional time zone, as a Calendar produces
// and consumes them. Weekday runs 1 = Sunday ... 7 = Saturday. A value with
// year, month and day but no hour is a date (an all-day value); with an hour
// it is a date-time. `timeZone` is an IANA zone id ("Europe/Berlin"); absent
// means the calendar's own zone.
struct DateComponents {
    std::optional<int64_t> era;
    std::optional<int64_t> year;
    std::optional<int64_t> month;
    std::optional<int64_t> day;
    std::optional<int64_t> hour;
    std::optional<int64_t> minute;
    std::optional<int64_t> second;
    std::optional<int64_t> weekday;
    std::optional<int64_t> weekOfYear;
    std::optional<std::string> timeZone;

    bool hasTime() const { return hour.has_value(); }
    bool operator==(const DateComponents&) const = default;
};

} // namespace foundation
