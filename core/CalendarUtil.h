#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/DateComponents.h"

#include <cstdint>
#include <optional>
#include <string>

// Days, weeks, months and their labels. Stateless: every operation works in
// the current locale, calendar and system time zone as they are at the call,
// and reads "pref_firstDayOfWeek" at each call. Safe from any thread.
class CalendarUtil {
public:
    using Date = foundation::Date;
    using DateComponents = foundation::DateComponents;

    // Labels.
    static std::string getNameOfMonthShortFor(Date date);
    static std::string getNameOfMonthFor(Date date);
    static std::string getNameOfDayFor(Date date);
    static std::string getNameOfDayFor(Date date, bool withShortName);
    static std::string getNameOfDaySingleCharFor(Date date);
    static std::string getDayOfMonth(Date date);
    static std::string getDayOfMonthNoZeros(Date date);
    static std::string getYearFor(Date date);
    static std::string getTimeFor(Date date);
    static std::string getCurrentDateNormalStyleWithoutYear();
    static std::string getNormalStyleWithoutYearForDate(Date date);
    static std::string getCurrentDateNormalStyleWithoutYearWithNameOfDay();
    static std::string getCurrentDateShortStyle();
    static std::string getDateFullStyle(Date date);
    static std::string getDateVeryShortStyle(Date date);
    static std::string getCurrentDateVeryShortStyle();

    // Numbers and tests.
    static int64_t getCalendarWeekFor(Date date);
    static int64_t currentHour();
    static bool isSameDay(Date day, Date otherDay);
    static bool isSameMonth(Date day, Date otherDay);
    static int64_t getDaysBetweenStart(Date start, Date andEnd);

    // Arithmetic. Every result that names a day is its midnight.
    static Date getTodayMidnight();
    static Date normalizeToMidnight(Date date);
    static Date getNextDayForDate(Date date);
    static Date getPreviousDayForDate(Date date);
    static Date getNextMonthForDate(Date date);
    static Date getPreviousMonthForDate(Date date);
    static Date getNextYearForDate(Date date);
    static Date getPreviousYearForDate(Date date);
    static Date addHours(int32_t hours, Date toDate);
    static Date getDateWithCurrentHour(Date date);
    // The first day of the displayed week (Monday, or Sunday by the user's setting).
    static Date getMondayOfWeekForDate(Date date);
    static Date getFirstDayOfMonth(Date date);
    // Midnight of a Gregorian date, whatever the user's calendar system.
    static Date getDateWithDay(int32_t day, int32_t andMonth, int32_t andYear);
    // Empty when the components name no instant.
    static std::optional<Date> dateFromComponents(const DateComponents& components);
    // Year, month, day, hour, minute, second of the date, then hour 23 and minute 59.
    static DateComponents componentsFromDate(Date date);

    // True when weeks start on Sunday: "pref_firstDayOfWeek" is exactly "sunday".
    static bool weekStartsOnSunday();
    // The short date pattern with its year removed: "M/d/yy" -> "M/d",
    // "y/MM/dd" -> "MM/dd"; a pattern without a year at either end is kept.
    static std::string patternWithoutYear(const std::string& pattern);
};
