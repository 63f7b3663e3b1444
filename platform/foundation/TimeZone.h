#pragma once

#include "platform/foundation/Date.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class TimeZone;
U_NAMESPACE_END

namespace foundation {

// An IANA time zone ("Europe/Berlin"). A plain value; copies share the ICU zone.
class TimeZone {
public:
    // The system zone: TZ (":Area/City" and zoneinfo paths accepted), else
    // /etc/localtime. A TZ that names no known zone gives UTC and one message
    // on stderr. Read at every call: a changed TZ is seen at once.
    static TimeZone system();
    static TimeZone utc();
    // Empty when ICU does not know the zone.
    static std::optional<TimeZone> withIdentifier(std::string_view identifier);

    // "Europe/Berlin" from ":Europe/Berlin" or "/usr/share/zoneinfo/Europe/Berlin".
    static std::string identifierFromTZ(std::string_view tzValue);

    const std::string& identifier() const { return m_identifier; }
    const icu::TimeZone& icuTimeZone() const { return *m_zone; }
    // Offset from UTC at `date`, daylight saving included.
    int32_t secondsFromGMT(Date date) const;

    bool operator==(const TimeZone& other) const { return m_identifier == other.m_identifier; }

private:
    TimeZone(std::string identifier, std::shared_ptr<const icu::TimeZone> zone)
        : m_identifier(std::move(identifier)), m_zone(std::move(zone)) {}
    std::string m_identifier;
    std::shared_ptr<const icu::TimeZone> m_zone;
};

} // namespace foundation
