/*
 * Turns dates into localized labels and does the calendar arithmetic behind day, week and month
 * navigation. The label methods build a new formatter on each call and go through one of a few
 * helpers: a fixed pattern, a locale-ordered template or a system style. The arithmetic methods
 * ask the calendar to step or split a date, and those that name a day finish at its midnight, so
 * their results can be compared and used as range bounds. Nothing is cached here, so a change of
 * locale, calendar or setting shows at the next call.
 */
#include "core/CalendarUtil.h"

#include "platform/foundation/Calendar.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/UserDefaults.h"

#include <algorithm>

using foundation::Calendar;
using foundation::CalendarUnit;
using foundation::Clock;
using foundation::DateFormatter;
using foundation::DateFormatterStyle;

namespace {

// The pattern fixes the order and width of the fields; the locale only supplies names and digits.
// Use formatWithSkeleton when the order itself should follow the locale.
std::string formatWithPattern(const char* pattern, foundation::Date date) {
    DateFormatter formatter;
    formatter.setDateFormat(pattern);
    return formatter.stringFromDate(date);
}

// Some locales write month and day names in lower case, so names that stand alone as headings get
// their capital here, by the rules of the current locale.
std::string capitalized(const std::string& text) {
    return DateFormatter::capitalized(text, foundation::Locale::current());
}

// The skeleton only says which fields to show; the locale picks their order and separators.
// "dMMMM" can give "March 5" in one locale and "5 March" in another.
std::string formatWithSkeleton(const char* skeleton, foundation::Date date) {
    DateFormatter formatter;
    formatter.setLocalizedDateFormatFromTemplate(skeleton);
    return formatter.stringFromDate(date);
}

// The time style is set to None so that the result holds the date alone.
std::string formatWithDateStyle(DateFormatterStyle style, foundation::Date date) {
    DateFormatter formatter;
    formatter.setDateStyle(style);
    formatter.setTimeStyle(DateFormatterStyle::None);
    return formatter.stringFromDate(date);
}

} // namespace

std::string CalendarUtil::getNameOfMonthShortFor(Date date) { return capitalized(formatWithPattern("MMM", date)); }

std::string CalendarUtil::getNameOfMonthFor(Date date) { return capitalized(formatWithPattern("MMMM", date)); }

std::string CalendarUtil::getNameOfDayFor(Date date) { return getNameOfDayFor(date, false); }

std::string CalendarUtil::getNameOfDayFor(Date date, bool withShortName) {
    return capitalized(formatWithPattern(withShortName ? "EEE" : "EEEE", date));
}

// "EEEEE" is the narrow day name, normally one letter. Different days can share it (Tuesday and
// Thursday are both "T" in English), so it can't serve as a key.
std::string CalendarUtil::getNameOfDaySingleCharFor(Date date) {
    return DateFormatter::uppercase(formatWithPattern("EEEEE", date), foundation::Locale::current());
}

// Pads to two digits: the 5th gives "05", where getDayOfMonthNoZeros gives "5".
std::string CalendarUtil::getDayOfMonth(Date date) { return formatWithPattern("dd", date); }

// Takes the number from the calendar instead of a formatter, so there is neither padding nor
// locale-specific digits.
std::string CalendarUtil::getDayOfMonthNoZeros(Date date) {
    return std::to_string(Calendar::current().component(CalendarUnit::Day, date));
}

std::string CalendarUtil::getYearFor(Date date) { return formatWithPattern("YYYY", date); }

// The mirror of formatWithDateStyle: no date, short time. The locale's short style thus decides
// between a 12-hour and a 24-hour clock.
std::string CalendarUtil::getTimeFor(Date date) {
    DateFormatter formatter;
    formatter.setDateStyle(DateFormatterStyle::None);
    formatter.setTimeStyle(DateFormatterStyle::Short);
    return formatter.stringFromDate(date);
}

std::string CalendarUtil::getCurrentDateNormalStyleWithoutYear() { return getNormalStyleWithoutYearForDate(Clock::now()); }

std::string CalendarUtil::getNormalStyleWithoutYearForDate(Date date) { return formatWithSkeleton("dMMMM", date); }

std::string CalendarUtil::getCurrentDateNormalStyleWithoutYearWithNameOfDay() {
    return formatWithSkeleton("EEEEdMMMM", Clock::now());
}

std::string CalendarUtil::getCurrentDateShortStyle() { return formatWithDateStyle(DateFormatterStyle::Short, Clock::now()); }

std::string CalendarUtil::getDateFullStyle(Date date) { return formatWithDateStyle(DateFormatterStyle::Full, date); }

// Works on the text of the pattern. The year must be the first or last field, and exactly one
// separator character goes with it.
std::string CalendarUtil::patternWithoutYear(const std::string& pattern) {
    auto withoutY = [](std::string text) {
        text.erase(std::remove(text.begin(), text.end(), 'y'), text.end());
        return text;
    };
    // "dd.MM.yyyy" loses its four y's and becomes "dd.MM.", then the last character goes, leaving
    // "dd.MM".
    if (!pattern.empty() && pattern.back() == 'y') {
        std::string rest = withoutY(pattern);
        // A pattern made of nothing but y's is empty by now, and pop_back on an empty string is
        // undefined.
        if (!rest.empty())
            rest.pop_back(); // the separator before the year
        return rest;
    }
    // "yyyy-MM-dd" becomes "-MM-dd", then drops its first character, leaving "MM-dd".
    if (!pattern.empty() && pattern.front() == 'y') {
        std::string rest = withoutY(pattern);
        if (!rest.empty())
            rest.erase(0, 1); // the separator after the year
        return rest;
    }
    return pattern;
}

std::string CalendarUtil::getDateVeryShortStyle(Date date) {
    DateFormatter formatter;
    formatter.setDateStyle(DateFormatterStyle::Short);
    formatter.setTimeStyle(DateFormatterStyle::None);
    // The order matters: the styles must be set first, because dateFormat() is read back here to
    // get the locale's own short pattern, which is then replaced by the one without its year.
    formatter.setDateFormat(patternWithoutYear(formatter.dateFormat()));
    return formatter.stringFromDate(date);
}

std::string CalendarUtil::getCurrentDateVeryShortStyle() { return getDateVeryShortStyle(Clock::now()); }

int64_t CalendarUtil::getCalendarWeekFor(Date date) {
    return Calendar::current().component(CalendarUnit::WeekOfYear, date);
}

int64_t CalendarUtil::currentHour() { return Calendar::current().component(CalendarUnit::Hour, Clock::now()); }

// Compares calendar fields, not elapsed time: 23:59 and 00:01 two minutes later are different
// days. One calendar splits both dates, so a settings change between the two can't skew the
// result.
bool CalendarUtil::isSameDay(Date day, Date otherDay) {
    Calendar calendar = Calendar::current();
    auto a = calendar.components(day);
    auto b = calendar.components(otherDay);
    return a.day == b.day && a.month == b.month && a.year == b.year;
}

// The year is compared too, so March of two different years doesn't match.
bool CalendarUtil::isSameMonth(Date day, Date otherDay) {
    Calendar calendar = Calendar::current();
    auto a = calendar.components(day);
    auto b = calendar.components(otherDay);
    return a.month == b.month && a.year == b.year;
}

int64_t CalendarUtil::getDaysBetweenStart(Date start, Date andEnd) {
    return Calendar::current().daysBetween(start, andEnd);
}

CalendarUtil::Date CalendarUtil::getTodayMidnight() { return normalizeToMidnight(Clock::now()); }

CalendarUtil::Date CalendarUtil::normalizeToMidnight(Date date) { return Calendar::current().startOfDay(date); }

namespace {

// Steps by calendar unit instead of a fixed number of seconds, so a day that lasts 23 or 25 hours
// at a clock change still counts as one day. The time of day of the input is dropped after the
// step.
foundation::Date stepThenMidnight(CalendarUnit unit, int64_t amount, foundation::Date date) {
    Calendar calendar = Calendar::current();
    return calendar.startOfDay(calendar.dateByAddingUnit(unit, amount, date));
}

} // namespace

CalendarUtil::Date CalendarUtil::getNextDayForDate(Date date) { return stepThenMidnight(CalendarUnit::Day, 1, date); }
CalendarUtil::Date CalendarUtil::getPreviousDayForDate(Date date) { return stepThenMidnight(CalendarUnit::Day, -1, date); }
CalendarUtil::Date CalendarUtil::getNextMonthForDate(Date date) { return stepThenMidnight(CalendarUnit::Month, 1, date); }
CalendarUtil::Date CalendarUtil::getPreviousMonthForDate(Date date) {
    return stepThenMidnight(CalendarUnit::Month, -1, date);
}
CalendarUtil::Date CalendarUtil::getNextYearForDate(Date date) { return stepThenMidnight(CalendarUnit::Year, 1, date); }
CalendarUtil::Date CalendarUtil::getPreviousYearForDate(Date date) {
    return stepThenMidnight(CalendarUnit::Year, -1, date);
}

// Unlike the steps above, the result keeps its time of day and isn't moved to midnight. Negative
// hours go back.
CalendarUtil::Date CalendarUtil::addHours(int32_t hours, Date toDate) {
    return Calendar::current().dateByAddingUnit(CalendarUnit::Hour, hours, toDate);
}

// Puts the current hour on the given day, with minutes and seconds at zero: at 14:37 now, any time
// on 5 March gives 5 March 14:00.
CalendarUtil::Date CalendarUtil::getDateWithCurrentHour(Date date) {
    Calendar calendar = Calendar::current();
    DateComponents c = calendar.components(date);
    DateComponents composed;
    // The era goes along because in some calendars year numbers start again with each era.
    composed.era = c.era;
    composed.year = c.year;
    composed.month = c.month;
    composed.day = c.day;
    composed.hour = currentHour();
    composed.minute = 0;
    composed.second = 0;
    // If the composed fields name no instant, the input comes back unchanged.
    return calendar.dateFromComponents(composed).value_or(date);
}

bool CalendarUtil::weekStartsOnSunday() {
    // An unset preference, or any other text, gives false, so weeks start on Monday by default.
    auto value = foundation::UserDefaults::standardUserDefaults().stringForKey("pref_firstDayOfWeek");
    return value && *value == "sunday";
}

CalendarUtil::Date CalendarUtil::getMondayOfWeekForDate(Date date) {
    Calendar calendar = Calendar::current();
    int64_t weekday = calendar.component(CalendarUnit::Weekday, date);
    // Weekdays count from 1 for Sunday. For a Wednesday (4) the offset is 2 - 4 = -2 with Monday
    // first and 1 - 4 = -3 with Sunday first. With Monday first, a Sunday closes its week and
    // needs -6; 2 - 1 would jump ahead to the next Monday.
    int64_t offset = weekStartsOnSunday() ? 1 - weekday : (weekday == 1 ? -6 : 2 - weekday);
    return calendar.startOfDayAddingDays(offset, date);
}

CalendarUtil::Date CalendarUtil::getFirstDayOfMonth(Date date) {
    Calendar calendar = Calendar::current();
    int64_t day = calendar.component(CalendarUnit::Day, date);
    // Goes back by the days already passed: from the 17th, 1 - 17 = -16 days leads to the 1st.
    return calendar.startOfDay(calendar.dateByAddingUnit(CalendarUnit::Day, 1 - day, date));
}

CalendarUtil::Date CalendarUtil::getDateWithDay(int32_t day, int32_t andMonth, int32_t andYear) {
    DateComponents c;
    c.year = andYear;
    c.month = andMonth;
    c.day = day;
    Calendar gregorian = Calendar::gregorian();
    auto date = gregorian.dateFromComponents(c);
    // Fields that give no date yield a default-constructed Date, not an error, so a caller can't
    // tell this case from the return type.
    return date ? gregorian.startOfDay(*date) : Date();
}

std::optional<CalendarUtil::Date> CalendarUtil::dateFromComponents(const DateComponents& components) {
    return Calendar::current().dateFromComponents(components);
}

CalendarUtil::DateComponents CalendarUtil::componentsFromDate(Date date) {
    DateComponents all = Calendar::current().components(date);
    // Starts from empty components so that only the six fields set below are filled; anything else
    // the calendar reported, such as the era, isn't passed on.
    DateComponents c;
    c.year = all.year;
    c.month = all.month;
    c.day = all.day;
    c.hour = 23;
    c.minute = 59;
    c.second = all.second;
    return c;
}
