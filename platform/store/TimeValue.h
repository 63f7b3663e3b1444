#pragma once

// Private to the store: iCalendar time values without libical types.

#include <cstdint>
#include <memory>
#include <string>

namespace store::detail {

class Zone;

// A wall-clock reading (or a date when isDate).
struct WallTime {
    int32_t year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    bool isDate = false;
    bool operator==(const WallTime&) const = default;
};

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d);
void civilFromDays(int64_t days, int32_t& y, int32_t& m, int32_t& d);
// Seconds of a wall time read as if it were UTC.
int64_t wallSeconds(const WallTime& w);
WallTime wallFromSeconds(int64_t seconds, bool isDate);
bool isValidWallTime(const WallTime& w);

// A DTSTART-like value: a date, a floating time, a UTC time, or a time in a zone.
struct TimeValue {
    enum class Kind { Date, Floating, Utc, Zoned };
    Kind kind = Kind::Floating;
    WallTime wall;
    std::shared_ptr<const Zone> zone; // Zoned only
    std::string tzid;                 // as written in the file (Zoned only)

    bool isDate() const { return kind == Kind::Date; }
    // Dates and floating times follow the local zone given at query time.
    bool followsLocalZone() const { return kind == Kind::Date || kind == Kind::Floating; }
    // Seconds since 1970 of this value; `local` interprets dates and floating times.
    double instant(const Zone& local) const;
};

// A time zone resolved once per process.
class Zone {
public:
    virtual ~Zone() = default;
    // UTC seconds of a wall reading; a reading in a gap uses the offset before it,
    // a repeated reading its first instance.
    virtual double toUtc(int64_t wallSecs) const = 0;
    // Offset in seconds east of UTC at an instant.
    virtual int32_t offsetAt(double utcSecs) const = 0;
    virtual const std::string& identifier() const = 0;

    WallTime wallAt(double utcSecs, bool isDate) const;
};

} // namespace store::detail
