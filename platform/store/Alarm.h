#pragma once

#include "platform/foundation/Date.h"

#include <optional>

namespace store {

// A reminder alert: an offset in seconds from the item's start (negative is
// before), or a fixed instant.
class Alarm {
public:
    static Alarm alarmWithRelativeOffset(double offset) { return Alarm(offset, std::nullopt); }
    static Alarm alarmWithAbsoluteDate(foundation::Date date) { return Alarm(0, date); }

    double relativeOffset() const { return m_offset; }
    const std::optional<foundation::Date>& absoluteDate() const { return m_absolute; }

    bool operator==(const Alarm&) const = default;

private:
    Alarm(double offset, std::optional<foundation::Date> absolute) : m_offset(offset), m_absolute(absolute) {}
    double m_offset = 0;
    std::optional<foundation::Date> m_absolute;
};

} // namespace store
