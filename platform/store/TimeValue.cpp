/*
 * Converts between wall-clock readings, day counts and seconds in integer arithmetic, and turns
 * stored time values into instants. The seconds functions build on the day-number pair and read a
 * wall time as if it were UTC. A zone's offset enters only in the last two methods, through toUtc
 * and offsetAt. The conversions do not check their input; isValidWallTime is a separate test.
 */
#include "platform/store/TimeValue.h"

#include <cmath>

namespace store::detail {

// Howard Hinnant's civil calendar algorithms.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // January and February count as the end of the previous year, so a leap day comes last and
    // shifts no later month.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int32_t& y, int32_t& m, int32_t& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The corrections take out leap days: day 1460 gives 1459 / 365 = 3, still the fourth year,
    // not a fifth.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int32_t>(yy + (m <= 2));
}

int64_t wallSeconds(const WallTime& w) {
    int64_t days = daysFromCivil(w.year, static_cast<unsigned>(w.month), static_cast<unsigned>(w.day));
    if (w.isDate) {
        return days * 86400;
    }
    return days * 86400 + w.hour * 3600 + w.minute * 60 + w.second;
}

WallTime wallFromSeconds(int64_t seconds, bool isDate) {
    // Rounds down before 1970 too: -1 gives day -1 and rest 86399, which is 23:59:59.
    int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    int64_t rest = seconds - days * 86400;
    WallTime w;
    civilFromDays(days, w.year, w.month, w.day);
    w.isDate = isDate;
    if (!isDate) {
        w.hour = static_cast<int32_t>(rest / 3600);
        w.minute = static_cast<int32_t>(rest % 3600 / 60);
        w.second = static_cast<int32_t>(rest % 60);
    }
    return w;
}

bool isValidWallTime(const WallTime& w) {
    if (w.year < 1 || w.year > 9999 || w.month < 1 || w.month > 12 || w.day < 1) {
        return false;
    }
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (w.day > kDays[w.month - 1]) {
        return false;
    }
    if (w.month == 2 && w.day == 29) {
        bool leap = (w.year % 4 == 0 && w.year % 100 != 0) || w.year % 400 == 0;
        if (!leap) {
            return false;
        }
    }
    // Second 60 admits a leap second; wallSeconds carries it into the next minute.
    return w.hour >= 0 && w.hour <= 23 && w.minute >= 0 && w.minute <= 59 && w.second >= 0 && w.second <= 60;
}

double TimeValue::instant(const Zone& local) const {
    switch (kind) {
    case Kind::Utc:
        return static_cast<double>(wallSeconds(wall));
    case Kind::Zoned:
        // A zoned value whose zone is null is read in the local zone.
        return zone ? zone->toUtc(wallSeconds(wall)) : local.toUtc(wallSeconds(wall));
    case Kind::Date:
    case Kind::Floating:
        break;
    }
    return local.toUtc(wallSeconds(wall));
}

WallTime Zone::wallAt(double utcSecs, bool isDate) const {
    // A bare cast would round -0.5 up to 0; floor gives -1.
    int64_t secs = static_cast<int64_t>(std::floor(utcSecs)) + offsetAt(utcSecs);
    return wallFromSeconds(secs, isDate);
}

} // namespace store::detail
