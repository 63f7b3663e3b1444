/*
 * Checks how the week pager turns a page number into a week, into dates and into the neighbouring
 * page. Two consecutive pages form one week, even on the left and odd on the right, so the tests
 * start with the page-to-week rounding and build on it. Dates depend on today's date and on a
 * stored first-day preference, so the date tests fix the clock before they ask WeekData for
 * anything. The last two tests cover page turning: the step arithmetic by number of fingers, then
 * the data source that creates the left or right controller.
 */
#include "app/navigation/WeekData.h"
#include "app/navigation/WeekModelController.h"
#include "app/week/WeekLeftViewController.h"
#include "app/week/WeekRightViewController.h"

#include "../../platform/foundation/TestSupport.h"
#include "core/CalendarUtil.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/ScopedEnvironment.h"
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

class WeekPagingTest : public ::testing::Test {
protected:
    // An empty optional removes the key rather than storing a blank, so a table row without a
    // setting is not affected by the row before it.
    void setWeekStart(const std::optional<std::string>& value) {
        auto& defaults = foundation::UserDefaults::standardUserDefaults();
        if (value)
            defaults.setString(*value, "pref_firstDayOfWeek");
        else
            defaults.removeObjectForKey("pref_firstDayOfWeek");
    }
    // Formats in the current calendar, so the text is Berlin local time. The hour and minute are
    // kept in so that a result off midnight shows up as a mismatch.
    static std::string day(foundation::Date date) {
        auto c = foundation::Calendar::current().components(date);
        char text[32];
        std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld", (long long)*c.year, (long long)*c.month,
                      (long long)*c.day, (long long)*c.hour, (long long)*c.minute);
        return text;
    }

    qmtest::ScopedConfigHome config;
    // The expected dates are Berlin midnights, and the summer time cases rely on this zone.
    foundation::ScopedEnvironment env{"en_GB", "Europe/Berlin"};
};

// The week is the page divided by two, rounded towards minus infinity. C++ division truncates
// towards zero, so -3 / 2 would give -1, while page -3 has to be in week -2 together with page -4.
// The two limits show that the rounding does not overflow.
TEST_F(WeekPagingTest, PageNumbersMapToWeeksRoundingDown) {
    const std::pair<int32_t, int32_t> cases[] = {{-4, -2}, {-3, -2}, {-2, -1}, {-1, -1}, {0, 0}, {1, 0}, {2, 1},
                                                 {3, 1},   {5, 2},   {std::numeric_limits<int32_t>::min(), -1073741824},
                                                 {std::numeric_limits<int32_t>::max(), 1073741823}};
    for (auto [page, week] : cases)
        EXPECT_EQ(WeekData(page).weekOffset(), week) << page;
}

TEST_F(WeekPagingTest, DatesOfAPageFollowTheWeekStartSetting) {
    struct Case {
        const char* today;
        std::optional<std::string> start;
        int32_t page;
        int32_t dayIndex;
        const char* expected;
    };
    // Page 5 is week 2, so from Monday 13 May it begins 14 days later, on the 27th. The preference
    // matches "sunday" exactly; "Sunday" and "saturday" give a Monday start, as does no value. Day
    // index 7 runs on into the next week. 19 May is a Sunday, so it is either the last day of a
    // week or the first, depending on the setting.
    const Case cases[] = {
        {"2024-05-15", std::nullopt, 0, 0, "2024-05-13 00:00"},
        {"2024-05-15", std::nullopt, 1, 6, "2024-05-19 00:00"},
        {"2024-05-15", "sunday", 0, 0, "2024-05-12 00:00"},
        {"2024-05-15", "Sunday", 0, 0, "2024-05-13 00:00"},
        {"2024-05-15", "saturday", 0, 0, "2024-05-13 00:00"},
        {"2024-05-15", std::nullopt, -1, 0, "2024-05-06 00:00"},
        {"2024-05-15", std::nullopt, 5, 0, "2024-05-27 00:00"},
        {"2024-05-15", std::nullopt, 0, 7, "2024-05-20 00:00"},
        {"2024-05-19", std::nullopt, 0, 6, "2024-05-19 00:00"},
        {"2024-05-19", "sunday", 0, 0, "2024-05-19 00:00"},
        // Across the change to summer time: still midnights, one calendar day apart.
        {"2024-03-27", std::nullopt, 0, 6, "2024-03-31 00:00"},
        {"2024-03-27", std::nullopt, 2, 0, "2024-04-01 00:00"},
    };
    for (const auto& c : cases) {
        int y, m, d;
        std::sscanf(c.today, "%d-%d-%d", &y, &m, &d);
        // The afternoon time shows that the time of day is dropped from the result. The clock is
        // scoped to one pass of the loop, so each row sees its own date.
        foundation::ScopedFixedClock clock(qmtest::berlin(y, m, d, 15, 30));
        setWeekStart(c.start);
        EXPECT_EQ(day(WeekData(c.page).getDateInThisWeek(c.dayIndex)), c.expected)
            << c.today << " start " << c.start.value_or("-") << " page " << c.page << " day " << c.dayIndex;
    }
}

// Page numbers are relative to the current week, so the same page 0 means another week once Sunday
// 23:59 has become Monday 00:00.
TEST_F(WeekPagingTest, PageZeroMovesToTheNewWeekAfterMidnight) {
    {
        // The inner block ends this clock before the second one is installed.
        foundation::ScopedFixedClock clock(qmtest::berlin(2024, 5, 19, 23, 59));
        EXPECT_EQ(day(WeekData(0).getBeginningOfWeek()), "2024-05-13 00:00");
    }
    foundation::ScopedFixedClock clock(qmtest::berlin(2024, 5, 20, 0, 0));
    EXPECT_EQ(day(WeekData(0).getBeginningOfWeek()), "2024-05-20 00:00");
}

// Inside an open week the turn goes to its other half whatever the finger count: 0 forward gives
// 1, and 1 back gives 0. Across a week boundary two fingers move 7 pages and three move 103,
// landing on the near half of the week 4 or 52 away: from page 1, 8 is the left page of week 4 and
// 104 that of week 52. Other counts, zero included, move one page.
TEST_F(WeekPagingTest, TurnStepsByNumberOfFingers) {
    struct Case {
        int32_t page, touches;
        bool after;
        int32_t expected;
    };
    const Case cases[] = {
        {0, 2, true, 1},    {0, 3, true, 1},     {1, 1, false, 0},    {1, 3, false, 0},   {1, 1, true, 2},
        {1, 2, true, 8},    {1, 3, true, 104},   {1, 4, true, 2},     {1, 0, true, 2},    {0, 1, false, -1},
        {0, 2, false, -7},  {0, 3, false, -103}, {-2, 5, false, -3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WeekModelController::pageNumberBeside(c.page, c.touches, c.after), c.expected)
            << c.page << " " << c.touches << " " << c.after;
    // The maximum is odd and the minimum even, so both turns leave the week and would add or
    // subtract 103 past the range. The result is then empty instead of wrapping.
    EXPECT_EQ(WeekModelController::pageNumberBeside(std::numeric_limits<int32_t>::max(), 3, true), std::nullopt);
    EXPECT_EQ(WeekModelController::pageNumberBeside(std::numeric_limits<int32_t>::min(), 3, false), std::nullopt);
}

TEST_F(WeekPagingTest, SourceBuildsPagesFromTheStoryboardAndStopsWhileTurningOrOrphaned) {
    auto storyboard = std::make_shared<ui::Storyboard>("Test");
    std::vector<std::string> made;
    storyboard->registerViewController("PageLeftDataViewController", [&] {
        made.push_back("left");
        return std::make_shared<WeekLeftViewController>();
    });
    storyboard->registerViewController("PageRightDataViewController", [&] {
        made.push_back("right");
        return std::make_shared<WeekRightViewController>();
    });
    auto state = std::make_shared<PagesState>();
    WeekModelController source(state);
    auto pvc = ui::PageViewController::initWithTransitionStyle(ui::PageViewControllerTransitionStyle::PageCurl,
                                                               ui::PageViewControllerNavigationOrientation::Horizontal);
    auto page = source.viewControllerAtIndex(1, storyboard);
    ASSERT_TRUE(page);
    // The neighbour calls below take no storyboard argument, so the page they start from carries
    // one.
    page->setStoryboard(storyboard);
    EXPECT_EQ(page->pageNumber(), 1);
    EXPECT_EQ(page->weekData()->weekOffset(), 0);

    auto next = std::dynamic_pointer_cast<WeekViewController>(source.viewControllerAfterViewController(*pvc, *page));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->pageNumber(), 2);
    auto before = std::dynamic_pointer_cast<WeekViewController>(source.viewControllerBeforeViewController(*pvc, *page));
    ASSERT_TRUE(before);
    EXPECT_EQ(before->pageNumber(), 0);
    // Pages 1, 2 and 0 in order of creation. This has to be checked before the later turns, which
    // add to the list.
    EXPECT_EQ(made, (std::vector<std::string>{"right", "left", "left"}));

    state->setPageIsAnimating(true);
    EXPECT_FALSE(source.viewControllerAfterViewController(*pvc, *page));
    state->setPageIsAnimating(false);
    EXPECT_TRUE(source.viewControllerAfterViewController(*pvc, *page));
    // Dropping the test's pointer ends the state, which shows that the source does not keep it
    // alive and gives no page without it.
    state.reset();
    EXPECT_FALSE(source.viewControllerBeforeViewController(*pvc, *page));
}

} // namespace
