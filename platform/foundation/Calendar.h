#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/DateComponents.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <string>

namespace foundation {

enum class CalendarUnit { Era, Year, Month, Day, Hour, Minute, Second, Weekday, WeekOfYear, YearForWeekOfYear };

// A calendar system with a locale's week rules and a time zone. A light value:
// the ICU calendar behind it is kept per thread and keyed by (kind, locale,
// zone), so building one per call is cheap and a changed locale or zone is
// seen at the next call. Safe to use from any thread.
class Calendar {
public:
    // The user's calendar: the current locale's calendar system, its region's
    // first weekday and minimal days in the first week, the system zone.
    static Calendar current();
    // A Gregorian calendar with the current locale's week rules and the system zone.
    static Calendar gregorian();
    // "2026-03-05T09:30" as local time in the current zone (the command lines' --now);
    // nothing for other text or a day the month does not have.
    static std::optional<Date> dateFromLocalMinuteText(std::string_view text);
    static Calendar withLocale(const Locale& locale, const TimeZone& zone, bool forceGregorian = false);

    const Locale& locale() const { return m_locale; }
    const TimeZone& timeZone() const { return m_zone; }
    // ICU's name of the calendar system: "gregorian", "persian", "buddhist"...
    std::string calendarIdentifier() const;
    // 1 = Sunday ... 7 = Saturday.
    int32_t firstWeekday() const;
    int32_t minimumDaysInFirstWeek() const;

    int64_t component(CalendarUnit unit, Date date) const;
    // Every field (era, year, month 1-12, day, hour, minute, second, weekday,
    // week of year) plus the calendar's zone id.
    DateComponents components(Date date) const;
    // Composes the fields that are present; missing ones take their lowest
    // value. A zone in the components is honoured. Out-of-range values roll
    // over (month 13 is January of the next year); values that do not fit a
    // calendar field give nothing.
    std::optional<Date> dateFromComponents(const DateComponents& components) const;
    // Adds each present field (years first). Days keep clamped to the month's
    // length: 31 January + 1 month is the last day of February.
    std::optional<Date> dateByAdding(const DateComponents& delta, Date date) const;
    Date dateByAddingUnit(CalendarUnit unit, int64_t amount, Date date) const;
    // Midnight of the date's day, found by composing its year, month and day
    // again (a day may start at 01:00 where the clocks jump at midnight).
    Date startOfDay(Date date) const;
    // Midnight of the day `days` after the date's day (before, when negative),
    // composed the same way in one pass.
    Date startOfDayAddingDays(int64_t days, Date date) const;
    // Whole calendar days from the day of `start` to the day of `end`.
    int64_t daysBetween(Date start, Date end) const;

private:
    Calendar(Locale locale, TimeZone zone, bool gregorian)
        : m_locale(std::move(locale)), m_zone(std::move(zone)), m_gregorian(gregorian) {}
    Locale m_locale;
    TimeZone m_zone;
    bool m_gregorian;
};

} // namespace foundation
