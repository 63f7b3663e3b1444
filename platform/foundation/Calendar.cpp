/*
 * Converts between instants and calendar fields by driving ICU calendars that each thread caches
 * and reuses. An operation on a date fetches the calendar for its locale, zone and kind, loads it
 * with setTime or clears it, then reads, sets or adds fields and takes any resulting instant back
 * through timeOf. Calls with the same key share one mutable ICU object, so loading or clearing
 * must come before any field is used. Failures come back as values, such as an empty optional, 0
 * or the date passed in.
 */
#include "platform/foundation/Calendar.h"

#include <cstdio>

#include <limits>
#include <memory>
#include <unordered_map>

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

namespace foundation {

namespace {

constexpr double kMaxMilliseconds = 8.64e18; // far beyond any date a diary shows

struct PerThreadCalendars {
    std::unordered_map<std::string, std::unique_ptr<icu::Calendar>> byKey;
};

// The ICU calendar for (kind, locale, zone) on this thread, reset to a clean state.
icu::Calendar& icuCalendar(const Locale& locale, const TimeZone& zone, bool gregorian) {
    // The returned reference points into this thread's cache and is shared by all calls with the
    // same key. Only leniency is set below, so the fields keep what the last user left.
    thread_local PerThreadCalendars cache;
    std::string key;
    key.reserve(64);
    key += gregorian ? 'g' : 'c';
    key += locale.identifier();
    key += '|';
    key += zone.identifier();
    auto it = cache.byKey.find(key);
    if (it == cache.byKey.end()) {
        // Checked before the insert, so the cache holds at most 33 calendars. Emptying it destroys
        // the calendars that earlier references point to.
        if (cache.byKey.size() > 32)
            cache.byKey.clear();
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Calendar> cal;
        if (gregorian)
            cal = std::make_unique<icu::GregorianCalendar>(zone.icuTimeZone(), locale.icuLocale(), status);
        else
            cal.reset(icu::Calendar::createInstance(zone.icuTimeZone(), locale.icuLocale(), status));
        if (U_FAILURE(status) || !cal) {
            status = U_ZERO_ERROR;
            cal = std::make_unique<icu::GregorianCalendar>(zone.icuTimeZone(), icu::Locale("en", "US"), status);
        }
        it = cache.byKey.emplace(std::move(key), std::move(cal)).first;
    }
    icu::Calendar& cal = *it->second;
    // A lenient calendar rolls out-of-range fields over instead of failing, which month 13 and a
    // day of the year past the end rely on.
    cal.setLenient(true);
    return cal;
}

UCalendarDateFields icuField(CalendarUnit unit) {
    switch (unit) {
    case CalendarUnit::Era: return UCAL_ERA;
    case CalendarUnit::Year: return UCAL_YEAR;
    case CalendarUnit::Month: return UCAL_MONTH;
    case CalendarUnit::Day: return UCAL_DATE;
    case CalendarUnit::Hour: return UCAL_HOUR_OF_DAY;
    case CalendarUnit::Minute: return UCAL_MINUTE;
    case CalendarUnit::Second: return UCAL_SECOND;
    case CalendarUnit::Weekday: return UCAL_DAY_OF_WEEK;
    case CalendarUnit::WeekOfYear: return UCAL_WEEK_OF_YEAR;
    case CalendarUnit::YearForWeekOfYear: return UCAL_YEAR_WOY;
    }
    return UCAL_DATE;
}

// Half the int32_t range leaves room for the small sums made after the check: 366 + 1073741823
// days still fits in 32 bits.
bool fitsField(int64_t value) {
    return value >= std::numeric_limits<int32_t>::min() / 2 && value <= std::numeric_limits<int32_t>::max() / 2;
}

bool setTime(icu::Calendar& cal, Date date) {
    double ms = date.millisecondsSince1970();
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    if (!(ms > -kMaxMilliseconds && ms < kMaxMilliseconds))
        return false;
    UErrorCode status = U_ZERO_ERROR;
    cal.setTime(ms, status);
    return U_SUCCESS(status);
}

std::optional<Date> timeOf(icu::Calendar& cal) {
    UErrorCode status = U_ZERO_ERROR;
    double ms = cal.getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return Date::fromSecondsSince1970(ms / 1000.0);
}

int32_t get(icu::Calendar& cal, UCalendarDateFields field) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t value = cal.get(field, status);
    return U_SUCCESS(status) ? value : 0;
}

} // namespace

Calendar Calendar::current() { return Calendar(Locale::current(), TimeZone::system(), false); }

Calendar Calendar::gregorian() { return Calendar(Locale::current(), TimeZone::system(), true); }

Calendar Calendar::withLocale(const Locale& locale, const TimeZone& zone, bool forceGregorian) {
    return Calendar(locale, zone, forceGregorian);
}

std::string Calendar::calendarIdentifier() const {
    return icuCalendar(m_locale, m_zone, m_gregorian).getType();
}

int32_t Calendar::firstWeekday() const {
    UErrorCode status = U_ZERO_ERROR;
    int32_t day = icuCalendar(m_locale, m_zone, m_gregorian).getFirstDayOfWeek(status);
    return U_SUCCESS(status) ? day : 1;
}

int32_t Calendar::minimumDaysInFirstWeek() const {
    return icuCalendar(m_locale, m_zone, m_gregorian).getMinimalDaysInFirstWeek();
}

int64_t Calendar::component(CalendarUnit unit, Date date) const {
    icu::Calendar& cal = icuCalendar(m_locale, m_zone, m_gregorian);
    if (!setTime(cal, date))
        return 0;
    int32_t value = get(cal, icuField(unit));
    // ICU counts months from 0: March is 2 there and 3 here.
    return unit == CalendarUnit::Month ? value + 1 : value;
}

DateComponents Calendar::components(Date date) const {
    icu::Calendar& cal = icuCalendar(m_locale, m_zone, m_gregorian);
    DateComponents c;
    if (!setTime(cal, date))
        return c;
    c.era = get(cal, UCAL_ERA);
    c.year = get(cal, UCAL_YEAR);
    c.month = get(cal, UCAL_MONTH) + 1;
    c.day = get(cal, UCAL_DATE);
    c.hour = get(cal, UCAL_HOUR_OF_DAY);
    c.minute = get(cal, UCAL_MINUTE);
    c.second = get(cal, UCAL_SECOND);
    c.weekday = get(cal, UCAL_DAY_OF_WEEK);
    // Since month and day are set as well, dateFromComponents composes from those and leaves the
    // weekday and the week unused.
    c.weekOfYear = get(cal, UCAL_WEEK_OF_YEAR);
    c.timeZone = m_zone.identifier();
    return c;
}

std::optional<Date> Calendar::dateFromComponents(const DateComponents& components) const {
    TimeZone zone = m_zone;
    if (components.timeZone && *components.timeZone != m_zone.identifier()) {
        auto other = TimeZone::withIdentifier(*components.timeZone);
        if (!other)
            return std::nullopt;
        zone = *other;
    }
    for (const auto& field : {components.era, components.year, components.month, components.day, components.hour,
                              components.minute, components.second, components.weekday, components.weekOfYear}) {
        if (field && !fitsField(*field))
            return std::nullopt;
    }
    icu::Calendar& cal = icuCalendar(m_locale, zone, m_gregorian);
    // Drops the fields of the previous use; without it a field absent from the components would
    // keep an old value instead of ICU's default.
    cal.clear();
    // The week counts only when month and day are both absent. The year is then the year the week
    // belongs to: with Monday first and four minimal days, week 1 of 2026 with no weekday gives 29
    // December 2025.
    bool byWeek = components.weekOfYear && !components.month && !components.day;
    if (components.era)
        cal.set(UCAL_ERA, static_cast<int32_t>(*components.era));
    if (byWeek) {
        if (components.year)
            cal.set(UCAL_YEAR_WOY, static_cast<int32_t>(*components.year));
        cal.set(UCAL_WEEK_OF_YEAR, static_cast<int32_t>(*components.weekOfYear));
        cal.set(UCAL_DAY_OF_WEEK,
                static_cast<int32_t>(components.weekday.value_or(firstWeekday())));
    } else {
        if (components.year)
            cal.set(UCAL_YEAR, static_cast<int32_t>(*components.year));
        // Back to ICU's count from 0: month 0 becomes -1, which is December of the year before.
        if (components.month)
            cal.set(UCAL_MONTH, static_cast<int32_t>(*components.month - 1));
        if (components.day)
            cal.set(UCAL_DATE, static_cast<int32_t>(*components.day));
    }
    cal.set(UCAL_HOUR_OF_DAY, static_cast<int32_t>(components.hour.value_or(0)));
    cal.set(UCAL_MINUTE, static_cast<int32_t>(components.minute.value_or(0)));
    cal.set(UCAL_SECOND, static_cast<int32_t>(components.second.value_or(0)));
    cal.set(UCAL_MILLISECOND, 0);
    return timeOf(cal);
}

std::optional<Date> Calendar::dateByAdding(const DateComponents& delta, Date date) const {
    icu::Calendar& cal = icuCalendar(m_locale, m_zone, m_gregorian);
    if (!setTime(cal, date))
        return std::nullopt;
    // The order matters, since each add starts from the last result and months clamp the day: 30
    // January 2026 plus 1 month and 1 day gives 28 February, then 1 March. Days first would end on
    // 28 February. A weekday or zone in the delta is not read.
    const std::pair<const std::optional<int64_t>*, UCalendarDateFields> steps[] = {
        {&delta.era, UCAL_ERA},       {&delta.year, UCAL_YEAR},     {&delta.month, UCAL_MONTH},
        {&delta.weekOfYear, UCAL_WEEK_OF_YEAR}, {&delta.day, UCAL_DATE}, {&delta.hour, UCAL_HOUR_OF_DAY},
        {&delta.minute, UCAL_MINUTE}, {&delta.second, UCAL_SECOND},
    };
    for (const auto& [amount, field] : steps) {
        if (!*amount || **amount == 0)
            continue;
        if (!fitsField(**amount))
            return std::nullopt;
        UErrorCode status = U_ZERO_ERROR;
        cal.add(field, static_cast<int32_t>(**amount), status);
        if (U_FAILURE(status))
            return std::nullopt;
    }
    return timeOf(cal);
}

// A week-based year counts as a calendar year and a weekday as a day. When the sum cannot be made,
// the date comes back unchanged.
Date Calendar::dateByAddingUnit(CalendarUnit unit, int64_t amount, Date date) const {
    DateComponents delta;
    switch (unit) {
    case CalendarUnit::Era: delta.era = amount; break;
    case CalendarUnit::Year:
    case CalendarUnit::YearForWeekOfYear: delta.year = amount; break;
    case CalendarUnit::Month: delta.month = amount; break;
    case CalendarUnit::WeekOfYear: delta.weekOfYear = amount; break;
    case CalendarUnit::Day:
    case CalendarUnit::Weekday: delta.day = amount; break;
    case CalendarUnit::Hour: delta.hour = amount; break;
    case CalendarUnit::Minute: delta.minute = amount; break;
    case CalendarUnit::Second: delta.second = amount; break;
    }
    return dateByAdding(delta, date).value_or(date);
}

Date Calendar::startOfDay(Date date) const { return startOfDayAddingDays(0, date); }

Date Calendar::startOfDayAddingDays(int64_t days, Date date) const {
    icu::Calendar& cal = icuCalendar(m_locale, m_zone, m_gregorian);
    if (!fitsField(days) || !setTime(cal, date))
        return date;
    // Compose the day again from its fields, so a day of 23 or 25 hours (or
    // one whose midnight does not exist) is the calendar's business. A day of
    // the year past either end rolls into the next or previous year.
    int32_t year = get(cal, UCAL_EXTENDED_YEAR);
    // Both fields are read before clear() wipes them. The extended year is one running count
    // without an era, so no era has to be restored.
    int32_t dayOfYear = get(cal, UCAL_DAY_OF_YEAR);
    cal.clear();
    cal.set(UCAL_EXTENDED_YEAR, year);
    // 31 December 2026 is day 365, so one day later is day 366, which becomes 1 January 2027; 3
    // January minus 5 is day -2, which becomes 29 December.
    cal.set(UCAL_DAY_OF_YEAR, dayOfYear + static_cast<int32_t>(days));
    cal.set(UCAL_HOUR_OF_DAY, 0);
    cal.set(UCAL_MINUTE, 0);
    cal.set(UCAL_SECOND, 0);
    cal.set(UCAL_MILLISECOND, 0);
    return timeOf(cal).value_or(date);
}

int64_t Calendar::daysBetween(Date start, Date end) const {
    // Reducing both ends to midnight makes 5 March 23:00 to 6 March 01:00 count as 1 day. Both
    // calls move the shared calendar, so they must come before it is set to the start.
    Date from = startOfDay(start);
    Date to = startOfDay(end);
    icu::Calendar& cal = icuCalendar(m_locale, m_zone, m_gregorian);
    if (!setTime(cal, from) || !(to.millisecondsSince1970() > -kMaxMilliseconds && to.millisecondsSince1970() < kMaxMilliseconds))
        return 0;
    UErrorCode status = U_ZERO_ERROR;
    // Counts in calendar days, so a 23-hour day between two midnights is still one; the result is
    // negative when the end comes before the start.
    int32_t days = cal.fieldDifference(to.millisecondsSince1970(), UCAL_DATE, status);
    return U_SUCCESS(status) ? days : 0;
}

} // namespace foundation

namespace foundation {

std::optional<Date> Calendar::dateFromLocalMinuteText(std::string_view text) {
    const std::string copy(text);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    char tail = 0;
    // The extra %c catches trailing text: 2026-03-05T09:30Z converts six items instead of five and
    // is refused.
    if (std::sscanf(copy.c_str(), "%4d-%2d-%2dT%2d:%2d%c", &year, &month, &day, &hour, &minute, &tail) != 5)
        return std::nullopt;
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59)
        return std::nullopt;
    DateComponents c;
    c.year = year;
    c.month = month;
    c.day = day;
    c.hour = hour;
    c.minute = minute;
    c.second = 0;
    auto calendar = gregorian();
    auto date = calendar.dateFromComponents(c);
    // 31 February would roll over into March: refuse it instead.
    if (!date || calendar.component(CalendarUnit::Day, *date) != day)
        return std::nullopt;
    return date;
}

} // namespace foundation
