/*
 * Checks calendar arithmetic against known dates: week numbering by region, conversion between
 * instants and components, adding units, and day boundaries around clock changes. The tests set up
 * a scoped locale and zone before asking for the current calendar, because the calendar takes its
 * rules from them. Expected instants come from helpers that name the zone, so a wrong zone in the
 * calendar shows up as a different instant.
 */
#include "platform/foundation/Calendar.h"
#include "platform/foundation/ScopedEnvironment.h"
#include "tests/platform/foundation/TestSupport.h"

#include <gtest/gtest.h>

using namespace foundation;
using qmtest::berlin;

// Weekdays count from 1 for Sunday, so 2 is Monday. A minimum of 4 days means the first week must
// hold at least four days of the new year; with 1, the week containing 1 January is enough.
TEST(Calendar, RegionWeekRules) {
    struct Case {
        const char* locale;
        int firstWeekday;
        int minimumDays;
    } cases[] = {{"en_US", 1, 1}, {"en_GB", 2, 4}, {"de_DE", 2, 4}, {"nl_NL", 2, 4}};
    for (const auto& c : cases) {
        // Lives for one pass of the loop, so the next locale starts from the restored environment.
        ScopedEnvironment env(c.locale, "Europe/Berlin");
        Calendar calendar = Calendar::current();
        EXPECT_EQ(calendar.firstWeekday(), c.firstWeekday) << c.locale;
        EXPECT_EQ(calendar.minimumDaysInFirstWeek(), c.minimumDays) << c.locale;
        EXPECT_EQ(calendar.calendarIdentifier(), "gregorian") << c.locale;
    }
}

// Friday 1 January 2021 shows both rules. In Germany its week, Monday 28 December to Sunday 3
// January, has only three days in 2021, so it is week 53 of 2020. In the US one day is enough, so
// it is week 1 of 2021.
TEST(Calendar, WeekOfYearAndWeekBasedYearFollowTheRegion) {
    struct Case {
        const char* locale;
        Date date;
        int64_t week;
        int64_t weekYear;
    } cases[] = {
        {"de_DE", berlin(2025, 12, 29), 1, 2026}, // ISO: Monday 29 December belongs to 2026
        {"de_DE", berlin(2021, 1, 1), 53, 2020},
        {"en_GB", berlin(2026, 3, 5), 10, 2026},
        {"en_US", berlin(2025, 12, 28), 1, 2026}, // Sunday start, one day is enough
        {"en_US", berlin(2021, 1, 1), 1, 2021},
        {"nl_NL", berlin(2024, 12, 31), 1, 2025},
    };
    for (const auto& c : cases) {
        ScopedEnvironment env(c.locale, "Europe/Berlin");
        Calendar calendar = Calendar::current();
        EXPECT_EQ(calendar.component(CalendarUnit::WeekOfYear, c.date), c.week) << c.locale;
        EXPECT_EQ(calendar.component(CalendarUnit::YearForWeekOfYear, c.date), c.weekYear) << c.locale;
    }
}

TEST(Calendar, ComponentsRoundTripInTheSystemZone) {
    ScopedEnvironment env("de_DE", "Europe/Berlin");
    Calendar calendar = Calendar::current();
    DateComponents c = calendar.components(berlin(2026, 3, 5, 10, 15, 42));
    EXPECT_EQ(c.year, 2026);
    EXPECT_EQ(c.month, 3);
    EXPECT_EQ(c.day, 5);
    EXPECT_EQ(c.hour, 10);
    EXPECT_EQ(c.minute, 15);
    EXPECT_EQ(c.second, 42);
    EXPECT_EQ(c.weekday, 5); // Thursday
    EXPECT_EQ(c.timeZone, "Europe/Berlin");
    // The components carry their zone and weekday along, and converting them back must give the
    // same instant to the second.
    EXPECT_EQ(calendar.dateFromComponents(c), berlin(2026, 3, 5, 10, 15, 42));
}

// A zone inside the components wins over the system zone. Minute and second are left unset and
// count as zero.
TEST(Calendar, ComponentsOwnZoneIsHonoured) {
    ScopedEnvironment env("en_US", "Europe/Berlin");
    DateComponents c;
    c.year = 2026;
    c.month = 3;
    c.day = 5;
    c.hour = 10;
    c.timeZone = "America/New_York";
    auto date = Calendar::current().dateFromComponents(c);
    ASSERT_TRUE(date);
    EXPECT_EQ(*date, berlin(2026, 3, 5, 16)); // 10:00 EST is 16:00 CET
    // An unknown zone gives no date; it does not fall back to the system zone, which would
    // silently shift the time.
    c.timeZone = "Not/AZone";
    EXPECT_FALSE(Calendar::current().dateFromComponents(c).has_value());
}

TEST(Calendar, OutOfRangeComponentsRollOverOrFail) {
    ScopedEnvironment env("en_US", "Europe/Berlin");
    Calendar calendar = Calendar::current();
    DateComponents c;
    c.year = 2025;
    c.month = 13;
    c.day = 1;
    // Month 13 of 2025 is January 2026. Below, 30 February 2025 runs two days past the 28th and
    // becomes 2 March.
    EXPECT_EQ(calendar.dateFromComponents(c), berlin(2026, 1, 1));
    c.month = 2;
    c.day = 30;
    EXPECT_EQ(calendar.dateFromComponents(c), berlin(2025, 3, 2));
    // A year of about 1.1 trillion must give an empty result, not a wrapped one.
    c.year = int64_t(1) << 40;
    EXPECT_FALSE(calendar.dateFromComponents(c).has_value());
}

// Unlike building a date from components, adding months or years does not roll over: 31 January
// plus one month is 28 February, or the 29th in 2024, and the time of day stays.
TEST(Calendar, AddingClampsTheDayOfMonth) {
    ScopedEnvironment env("nl_NL", "Europe/Berlin");
    Calendar calendar = Calendar::current();
    struct Case {
        Date from;
        CalendarUnit unit;
        int64_t amount;
        Date expected;
    } cases[] = {
        {berlin(2026, 1, 31, 9), CalendarUnit::Month, 1, berlin(2026, 2, 28, 9)},
        {berlin(2024, 1, 31, 9), CalendarUnit::Month, 1, berlin(2024, 2, 29, 9)},
        {berlin(2024, 2, 29), CalendarUnit::Year, 1, berlin(2025, 2, 28)},
        {berlin(2024, 3, 31), CalendarUnit::Month, -1, berlin(2024, 2, 29)},
        // A day across the spring change is 23 hours, but still the same wall time.
        {berlin(2026, 3, 28, 12), CalendarUnit::Day, 1, berlin(2026, 3, 29, 12)},
        {berlin(2026, 3, 29, 0), CalendarUnit::Hour, 3, berlin(2026, 3, 29, 4)},
    };
    // In the last case hours count as elapsed time: 00:00 plus three hours is 04:00, because the
    // clock jumps from 02:00 to 03:00 that night.
    for (const auto& c : cases)
        EXPECT_EQ(calendar.dateByAddingUnit(c.unit, c.amount, c.from), c.expected);
}

// These days last 23 and 25 hours. Subtracting 23.5 hours from 23:30 would land at 23:00 the day
// before in March and at 01:00 in October, so midnight has to be found through the calendar.
TEST(Calendar, StartOfDayOnDaylightSavingDays) {
    ScopedEnvironment env("de_DE", "Europe/Berlin");
    Calendar calendar = Calendar::current();
    EXPECT_EQ(calendar.startOfDay(berlin(2026, 3, 29, 23, 30)), berlin(2026, 3, 29));
    EXPECT_EQ(calendar.startOfDay(berlin(2026, 10, 25, 23, 30)), berlin(2026, 10, 25));
    // Counts calendar days, not blocks of 24 hours: only 25 hours pass here, yet two midnights are
    // crossed. The reversed October pair gives a negative count.
    EXPECT_EQ(calendar.daysBetween(berlin(2026, 3, 28, 23), berlin(2026, 3, 30, 1)), 2);
    EXPECT_EQ(calendar.daysBetween(berlin(2026, 10, 26, 1), berlin(2026, 10, 24, 23)), -2);
}

TEST(Calendar, StartOfDayWhereMidnightDoesNotExist) {
    // São Paulo skipped from 00:00 to 01:00 on 4 November 2018.
    ScopedEnvironment env("pt_BR", "America/Sao_Paulo");
    // With no midnight on that date, the day starts at its first existing time, 01:00. The
    // component check below makes sure the result has not slipped back to the 3rd.
    Date start = Calendar::current().startOfDay(qmtest::at("America/Sao_Paulo", 2018, 11, 4, 15));
    EXPECT_EQ(start, qmtest::at("America/Sao_Paulo", 2018, 11, 4, 1));
    EXPECT_EQ(Calendar::current().component(CalendarUnit::Day, start), 4);
}

// The Thai locale selects the Buddhist calendar, whose year is 543 ahead: 2026 becomes 2569. The
// Gregorian calendar must stay available whatever the locale says.
TEST(Calendar, LocaleCalendarSystemAndGregorianOnDemand) {
    ScopedEnvironment env("th_TH", "Asia/Bangkok");
    EXPECT_EQ(Calendar::current().calendarIdentifier(), "buddhist");
    EXPECT_EQ(Calendar::gregorian().calendarIdentifier(), "gregorian");
    Date date = qmtest::at("Asia/Bangkok", 2026, 3, 5, 12);
    EXPECT_EQ(Calendar::current().component(CalendarUnit::Year, date), 2569);
    EXPECT_EQ(Calendar::gregorian().component(CalendarUnit::Year, date), 2026);
}
