/*
 * Compares static calendar helpers with fixed moments, mainly in Berlin time: labels, week starts
 * and numbers, date steps, day counts and components. Tests set locale and time zone through a
 * scope, some fix the clock as well, and the fixture gives each test its own settings folder. The
 * helpers have to consult locale, zone, setting and clock at the time of the call, so a test may
 * change one of them between two calls and expect another answer. Many cases sit on or near the
 * days when Berlin changes its clocks, where a day has 23 or 25 hours.
 */
#include "core/CalendarUtil.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/ScopedEnvironment.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/platform/foundation/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using foundation::Date;
using foundation::ScopedEnvironment;
using foundation::UserDefaults;
using qmtest::berlin;

namespace {

// Berlin, an empty user-defaults folder, and the locale of the test.
class CalendarUtilTest : public testing::Test {
protected:
    qmtest::ScopedConfigHome m_home;
    // No value removes the key instead of storing some default text, so the helpers meet a setting
    // that is really absent.
    void setFirstDay(const std::optional<std::string>& value) {
        if (value)
            UserDefaults::standardUserDefaults().setString(*value, "pref_firstDayOfWeek");
        else
            UserDefaults::standardUserDefaults().removeObjectForKey("pref_firstDayOfWeek");
    }
};

} // namespace

TEST_F(CalendarUtilTest, LabelsInFourLocales) {
    struct Case {
        const char* locale;
        const char* monthShort;
        const char* month;
        const char* day;
        const char* dayShort;
        const char* dayChar;
        // The American time has a narrow no-break space (U+202F) before AM; an ordinary space in
        // the expectation would not match.
        const char* time;
        // Dutch names have a capital when they stand alone (Maart, Donderdag) but not inside a
        // date, as in "5 maart".
        const char* withoutYear;
        const char* full;
        const char* veryShort;
    } cases[] = {
        {"en_US", "Mar", "March", "Thursday", "Thu", "T", "9:05\u202fAM", "March 5", "Thursday, March 5, 2026", "3/5"},
        {"en_GB", "Mar", "March", "Thursday", "Thu", "T", "09:05", "5 March", "Thursday, 5 March 2026", "05/03"},
        {"de_DE", "März", "März", "Donnerstag", "Do.", "D", "09:05", "5. März", "Donnerstag, 5. März 2026", "05.03"},
        {"nl_NL", "Mrt", "Maart", "Donderdag", "Do", "D", "09:05", "5 maart", "donderdag 5 maart 2026", "05-03"},
    };
    // Day, month and hour have one digit each, which shows where a format pads with zeros: 9:05
    // against 09:05, and 3/5 against 05/03.
    Date date = berlin(2026, 3, 5, 9, 5, 7);
    for (const auto& c : cases) {
        ScopedEnvironment env(c.locale, "Europe/Berlin");
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(CalendarUtil::getNameOfMonthShortFor(date), c.monthShort);
        EXPECT_EQ(CalendarUtil::getNameOfMonthFor(date), c.month);
        EXPECT_EQ(CalendarUtil::getNameOfDayFor(date), c.day);
        EXPECT_EQ(CalendarUtil::getNameOfDayFor(date, false), c.day);
        EXPECT_EQ(CalendarUtil::getNameOfDayFor(date, true), c.dayShort);
        EXPECT_EQ(CalendarUtil::getNameOfDaySingleCharFor(date), c.dayChar);
        EXPECT_EQ(CalendarUtil::getDayOfMonth(date), "05");
        EXPECT_EQ(CalendarUtil::getDayOfMonthNoZeros(date), "5");
        EXPECT_EQ(CalendarUtil::getTimeFor(date), c.time);
        EXPECT_EQ(CalendarUtil::getNormalStyleWithoutYearForDate(date), c.withoutYear);
        EXPECT_EQ(CalendarUtil::getDateFullStyle(date), c.full);
        EXPECT_EQ(CalendarUtil::getDateVeryShortStyle(date), c.veryShort);

        // With the clock fixed at the same moment, the variants without a date argument must give
        // the same labels as those above.
        foundation::ScopedFixedClock clock(date);
        EXPECT_EQ(CalendarUtil::getCurrentDateNormalStyleWithoutYear(), c.withoutYear);
        EXPECT_EQ(CalendarUtil::getCurrentDateVeryShortStyle(), c.veryShort);
    }
}

TEST_F(CalendarUtilTest, TodayLabelsFollowTheClock) {
    ScopedEnvironment env("de_DE", "Europe/Berlin");
    foundation::ScopedFixedClock clock(berlin(2026, 3, 5, 23, 59));
    EXPECT_EQ(CalendarUtil::getCurrentDateNormalStyleWithoutYearWithNameOfDay(), "Donnerstag, 5. März");
    EXPECT_EQ(CalendarUtil::getCurrentDateShortStyle(), "05.03.26");
    // Moves the clock by one minute, across midnight, while the scope stays in place. The label
    // must change from 5 to 6 March, so a label kept from the earlier call would fail.
    foundation::Clock::fix(berlin(2026, 3, 6, 0, 0));
    EXPECT_EQ(CalendarUtil::getCurrentDateNormalStyleWithoutYear(), "6. März");
    // The inner scope takes over from the German one until the test ends; the two are then undone
    // in reverse order.
    ScopedEnvironment us("en_US", "Europe/Berlin");
    EXPECT_EQ(CalendarUtil::getCurrentDateNormalStyleWithoutYearWithNameOfDay(), "Friday, March 6");
}

TEST_F(CalendarUtilTest, YearRemovalFromShortPatterns) {
    // A year at either end goes together with its separator: "dd.MM.yy" becomes "dd.MM" and
    // "y/MM/dd" becomes "MM/dd". A year in the middle stays, so "M/y/d" is unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"M/d/yy", "M/d"}, {"dd.MM.yy", "dd.MM"}, {"y/MM/dd", "MM/dd"}, {"dd-MM-y", "dd-MM"},
        {"d MMM", "d MMM"}, {"M/y/d", "M/y/d"},   {"yy", ""},           {"", ""},
    };
    for (const auto& [pattern, expected] : cases)
        EXPECT_EQ(CalendarUtil::patternWithoutYear(pattern), expected) << pattern;
}

TEST_F(CalendarUtilTest, WeekStartFollowsTheSettingExactly) {
    // Only the exact text "sunday" starts the week on Sunday; "Sunday", "monday" and "sunday "
    // with a trailing space all behave like an absent setting. For Sunday 8 March 2026 that means
    // 8 March with the setting and 2 March without it, despite the helper's name.
    struct Case {
        std::optional<std::string> setting;
        Date date;
        // The result is midnight in local time, reached by calendar days. Going back 6 times 24
        // hours from midnight on 31 October would give 01:00 on 25 October, because that Sunday
        // has 25 hours.
        Date expected;
    } cases[] = {
        {std::nullopt, berlin(2026, 3, 8, 15), berlin(2026, 3, 2)}, // Sunday belongs to the week before
        {"sunday", berlin(2026, 3, 8, 15), berlin(2026, 3, 8)},
        {std::nullopt, berlin(2026, 3, 2), berlin(2026, 3, 2)},
        {"sunday", berlin(2026, 3, 5, 9), berlin(2026, 3, 1)},
        {"Sunday", berlin(2026, 3, 8), berlin(2026, 3, 2)},
        {"monday", berlin(2026, 3, 8), berlin(2026, 3, 2)},
        {"sunday ", berlin(2026, 3, 8), berlin(2026, 3, 2)},
        {std::nullopt, berlin(2026, 3, 29, 23, 30), berlin(2026, 3, 23)}, // spring change day
        {"sunday", berlin(2026, 11, 1, 1), berlin(2026, 11, 1)},
        {"sunday", berlin(2026, 10, 31, 22), berlin(2026, 10, 25)},     // autumn change day
    };
    // The same expectations hold in each locale, so en_US, whose own weeks begin on Sunday, must
    // not influence the week start.
    for (const char* locale : {"en_US", "en_GB", "de_DE", "nl_NL"}) {
        ScopedEnvironment env(locale, "Europe/Berlin");
        for (const auto& c : cases) {
            setFirstDay(c.setting);
            EXPECT_EQ(CalendarUtil::getMondayOfWeekForDate(c.date), c.expected)
                << locale << " " << c.setting.value_or("(absent)") << " " << c.date.timeIntervalSince1970();
        }
    }
}

TEST_F(CalendarUtilTest, WeekNumbersAndWeekYearFollowTheRegionNotTheSetting) {
    // In the European locales a week belongs to the year that holds at least four of its days. 1
    // January 2021 is a Friday, which leaves three days in 2021, hence week 53 of 2020. In en_US
    // weeks begin on Sunday and the one containing 1 January is week 1, so Sunday 4 January 2026
    // opens week 2, while de_DE still counts it in week 1.
    struct Case {
        const char* locale;
        Date date;
        int64_t week;
        // This is the year the week belongs to, not the calendar year of the date: 29 December
        // 2025 gives "2026".
        const char* year;
    } cases[] = {
        {"de_DE", berlin(2025, 12, 29), 1, "2026"}, {"de_DE", berlin(2021, 1, 1), 53, "2020"},
        {"de_DE", berlin(2026, 3, 5), 10, "2026"},  {"de_DE", berlin(2026, 1, 4), 1, "2026"},
        {"nl_NL", berlin(2021, 1, 1), 53, "2020"},  {"en_GB", berlin(2025, 12, 29), 1, "2026"},
        {"en_US", berlin(2021, 1, 1), 1, "2021"},   {"en_US", berlin(2026, 1, 3), 1, "2026"},
        {"en_US", berlin(2026, 1, 4), 2, "2026"},   {"en_US", berlin(2025, 12, 29), 1, "2026"},
    };
    for (const auto& c : cases) {
        ScopedEnvironment env(c.locale, "Europe/Berlin");
        // The expected values are the same with and without the setting, which moves the start of
        // a week but must not renumber it.
        for (std::optional<std::string> setting : {std::optional<std::string>(), std::optional<std::string>("sunday")}) {
            setFirstDay(setting);
            EXPECT_EQ(CalendarUtil::getCalendarWeekFor(c.date), c.week) << c.locale << " " << c.date.timeIntervalSince1970();
            EXPECT_EQ(CalendarUtil::getYearFor(c.date), c.year) << c.locale << " " << c.date.timeIntervalSince1970();
        }
    }
}

TEST_F(CalendarUtilTest, DayMonthAndYearSteps) {
    ScopedEnvironment env("nl_NL", "Europe/Berlin");
    using Step = Date (*)(Date);
    struct Case {
        const char* name;
        // Plain function pointers let one table drive every step; a helper needs exactly this
        // signature to join it.
        Step step;
        Date from;
        // Results are at midnight, and a day missing from the target month is cut to its last one:
        // 31 January leads to 28 February in 2026 and to 29 February in 2024. Day steps are
        // calendar steps. Adding 24 hours to 23:30 on 28 March would reach 00:30 on 30 March and
        // skip the 29th, which has only 23 hours.
        Date expected;
    } cases[] = {
        {"next month", CalendarUtil::getNextMonthForDate, berlin(2026, 1, 31, 10), berlin(2026, 2, 28)},
        {"next month", CalendarUtil::getNextMonthForDate, berlin(2024, 1, 31, 10), berlin(2024, 2, 29)},
        {"previous month", CalendarUtil::getPreviousMonthForDate, berlin(2026, 3, 31, 10), berlin(2026, 2, 28)},
        {"next year", CalendarUtil::getNextYearForDate, berlin(2024, 2, 29, 10), berlin(2025, 2, 28)},
        {"previous year", CalendarUtil::getPreviousYearForDate, berlin(2024, 2, 29), berlin(2023, 2, 28)},
        {"next day", CalendarUtil::getNextDayForDate, berlin(2026, 3, 28, 23, 30), berlin(2026, 3, 29)},
        {"next day", CalendarUtil::getNextDayForDate, berlin(2026, 3, 29, 12), berlin(2026, 3, 30)},
        {"previous day", CalendarUtil::getPreviousDayForDate, berlin(2026, 10, 26, 0, 30), berlin(2026, 10, 25)},
        {"previous day", CalendarUtil::getPreviousDayForDate, berlin(2026, 1, 1), berlin(2025, 12, 31)},
        {"midnight", CalendarUtil::normalizeToMidnight, berlin(2026, 10, 25, 23, 59, 59), berlin(2026, 10, 25)},
        {"first of month", CalendarUtil::getFirstDayOfMonth, berlin(2026, 3, 29, 23, 30), berlin(2026, 3, 1)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.step(c.from), c.expected) << c.name << " from " << c.from.timeIntervalSince1970();
}

TEST_F(CalendarUtilTest, DaysBetweenCountsCalendarDays) {
    ScopedEnvironment env("de_DE", "Europe/Berlin");
    // Changes of date count, not elapsed time. From 23:00 to 01:00 is one day although two hours
    // pass, and from 00:00 to 23:59 is none. An end before the start gives a negative number. From
    // noon on 28 March to midnight on 30 March only 35 hours pass, yet the answer is 2.
    struct Case {
        Date start;
        Date end;
        int64_t days;
    } cases[] = {
        {berlin(2026, 3, 5, 23), berlin(2026, 3, 6, 1), 1},
        {berlin(2026, 3, 6, 1), berlin(2026, 3, 5, 23), -1},
        {berlin(2026, 3, 5, 0), berlin(2026, 3, 5, 23, 59), 0},
        {berlin(2026, 3, 28, 12), berlin(2026, 3, 30, 0), 2}, // across a 23-hour day
        {berlin(2026, 10, 24, 23), berlin(2026, 10, 26, 0, 30), 2}, // across a 25-hour day
        {berlin(2025, 12, 31), berlin(2026, 12, 31), 365},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CalendarUtil::getDaysBetweenStart(c.start, c.end), c.days) << c.start.timeIntervalSince1970();
}

TEST_F(CalendarUtilTest, SameDayAndSameMonth) {
    ScopedEnvironment env("en_GB", "Europe/Berlin");
    // Both comparisons include the year, so 5 March 2025 and 5 March 2026 share neither day nor
    // month.
    struct Case {
        Date a;
        Date b;
        bool sameDay;
        bool sameMonth;
    } cases[] = {
        {berlin(2025, 3, 5), berlin(2026, 3, 5), false, false},
        {berlin(2026, 3, 5, 0, 0), berlin(2026, 3, 5, 23, 59), true, true},
        {berlin(2026, 3, 5, 23, 59), berlin(2026, 3, 6, 0, 0), false, true},
        {berlin(2026, 3, 31), berlin(2026, 4, 1), false, false},
        // 23:30 UTC on 5 March is already 6 March in Berlin.
        {qmtest::at("UTC", 2026, 3, 5, 23, 30), berlin(2026, 3, 6, 8), true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CalendarUtil::isSameDay(c.a, c.b), c.sameDay) << c.a.timeIntervalSince1970();
        EXPECT_EQ(CalendarUtil::isSameMonth(c.a, c.b), c.sameMonth) << c.a.timeIntervalSince1970();
    }
}

TEST_F(CalendarUtilTest, ComponentsFromDateEndAtTheLastMinute) {
    ScopedEnvironment env("en_US", "Europe/Berlin");
    foundation::DateComponents c = CalendarUtil::componentsFromDate(berlin(2026, 3, 5, 10, 15, 42));
    foundation::DateComponents expected;
    expected.year = 2026;
    expected.month = 3;
    expected.day = 5;
    expected.hour = 23;
    expected.minute = 59;
    // Hour and minute are replaced but the second is kept, so 10:15:42 becomes 23:59:42. The
    // comparison covers the whole structure, so fields not set here must also match their
    // defaults.
    expected.second = 42;
    EXPECT_EQ(c, expected);
    EXPECT_EQ(CalendarUtil::dateFromComponents(c), berlin(2026, 3, 5, 23, 59, 42));
}

TEST_F(CalendarUtilTest, HoursAndTheCurrentHour) {
    ScopedEnvironment env("de_DE", "Europe/Berlin");
    foundation::ScopedFixedClock clock(berlin(2026, 3, 5, 14, 20, 11));
    EXPECT_EQ(CalendarUtil::currentHour(), 14);
    EXPECT_EQ(CalendarUtil::getTodayMidnight(), berlin(2026, 3, 5));
    // The day comes from the argument and the hour from the clock; minutes and seconds are
    // dropped. With the clock at 14:20:11, 08:45 on 29 March becomes 14:00 that day. This is the
    // hour on the clock face, only 13 real hours after midnight on that day.
    EXPECT_EQ(CalendarUtil::getDateWithCurrentHour(berlin(2026, 3, 29, 8, 45)), berlin(2026, 3, 29, 14));
    // Hours are real hours: three after midnight on the spring change day is 04:00.
    EXPECT_EQ(CalendarUtil::addHours(3, berlin(2026, 3, 29)), berlin(2026, 3, 29, 4));
    // 25 October has 25 hours, so going back 25 from the next midnight ends exactly at its own
    // midnight.
    EXPECT_EQ(CalendarUtil::addHours(-25, berlin(2026, 10, 26)), berlin(2026, 10, 25));
}

TEST_F(CalendarUtilTest, FixedGregorianDatesWhateverTheCalendarSystem) {
    // Thai and Persian locales use other calendar systems by default, where the number 2026 would
    // name a different year. The arguments are day, month and year, in that order, and are read as
    // Gregorian in every locale.
    struct Case {
        const char* locale;
        const char* zone;
    } cases[] = {{"de_DE", "Europe/Berlin"}, {"th_TH", "Europe/Berlin"}, {"fa_IR", "Europe/Berlin"}};
    for (const auto& c : cases) {
        ScopedEnvironment env(c.locale, c.zone);
        EXPECT_EQ(CalendarUtil::getDateWithDay(5, 3, 2026), berlin(2026, 3, 5)) << c.locale;
        EXPECT_EQ(CalendarUtil::getDateWithDay(29, 3, 2026), berlin(2026, 3, 29)) << c.locale;
    }
}

TEST_F(CalendarUtilTest, ChangesTakeEffectAtTheNextCall) {
    Date sunday = berlin(2026, 3, 8, 12);
    {
        ScopedEnvironment env("en_US", "Europe/Berlin");
        EXPECT_EQ(CalendarUtil::getNameOfDayFor(sunday), "Sunday");
        EXPECT_EQ(CalendarUtil::getMondayOfWeekForDate(sunday), berlin(2026, 3, 2));
        // The setting stays stored for the blocks below, and the last week start in this test
        // depends on it.
        setFirstDay("sunday");
        EXPECT_EQ(CalendarUtil::getMondayOfWeekForDate(sunday), berlin(2026, 3, 8));
    }
    {
        ScopedEnvironment env("nl_NL", "Europe/Berlin");
        EXPECT_EQ(CalendarUtil::getNameOfDayFor(sunday), "Zondag");
    }
    {
        // 12:00 in Berlin is already the next day in Kiribati.
        ScopedEnvironment env("nl_NL", "Pacific/Kiritimati");
        EXPECT_EQ(CalendarUtil::getNameOfDayFor(sunday), "Maandag");
        // Noon in Berlin is 11:00 UTC, and Kiritimati is 14 hours ahead of UTC, so it is 01:00 on
        // Monday 9 March there. With the week starting on Sunday, the result is midnight on the
        // 8th in that zone, not in Berlin.
        EXPECT_EQ(CalendarUtil::getMondayOfWeekForDate(sunday), qmtest::at("Pacific/Kiritimati", 2026, 3, 8));
    }
}

TEST_F(CalendarUtilTest, SameResultsFromSeveralThreads) {
    ScopedEnvironment env("de_DE", "Europe/Berlin");
    // Locale and setting are in place before any thread starts; the threads themselves only read
    // them.
    setFirstDay("sunday");
    auto work = [] {
        std::string out;
        for (int day = 0; day < 60; ++day) {
            // The remainders keep the values in range: day 59 gives 4 March, 11:07. Dates stop at
            // 28 March, so the clock change plays no part here.
            Date date = berlin(2026, 3, 1 + day % 28, day % 24, 7);
            out += CalendarUtil::getNameOfDayFor(date, day % 2 == 0) + CalendarUtil::getTimeFor(date) +
                   CalendarUtil::getNormalStyleWithoutYearForDate(date) + CalendarUtil::getYearFor(date) +
                   std::to_string(CalendarUtil::getMondayOfWeekForDate(date).timeIntervalSince1970()) +
                   std::to_string(CalendarUtil::getCalendarWeekFor(date)) + "\n";
        }
        return out;
    };
    std::string expected = work();
    // All four slots exist before the threads start, so the captured references stay valid. Each
    // thread writes to its own slot and needs no lock.
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&result, &work] { result = work(); });
    // Every thread has to be joined before the results are read.
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : results)
        EXPECT_EQ(result, expected);
}
