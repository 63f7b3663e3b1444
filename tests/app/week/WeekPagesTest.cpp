/*
 * Checks the two halves of a week page: page 0 holds days 0 to 2 and page 1 holds days 3 to 6,
 * with the last two sharing one row. The fixture fixes the clock, locale and device, then builds
 * pages through the same model controller and storyboard registration as the app code. Tests write
 * preferences first and build pages afterwards, or change a preference under an existing page and
 * post the settings notification so that it updates. Expectations are read from labels, frames and
 * colours after a forced layout, so no window is needed.
 */
#include "app/dayrender/CurrentDayCircle.h"
#include "app/navigation/WeekModelController.h"
#include "app/shell/MainStoryboard.h"
#include "app/week/WeekLeftViewController.h"
#include "app/week/WeekRightViewController.h"

#include "../AppTestSupport.h"
#include "core/CalendarUtil.h"
#include "core/ThemeManagerSingleton.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/settings/SettingsViewController.h"

#include <gtest/gtest.h>

#include <cmath>

using foundation::Date;
using qmtest::berlin;

namespace {

// Looks at the page view's direct subviews only, in subview order. An empty result means that no
// day on this half is today.
std::vector<std::shared_ptr<CurrentDayCircle>> circlesOf(WeekViewController& page) {
    std::vector<std::shared_ptr<CurrentDayCircle>> circles;
    for (const auto& child : page.view()->subviews())
        if (auto circle = std::dynamic_pointer_cast<CurrentDayCircle>(child))
            circles.push_back(circle);
    return circles;
}

class WeekPages : public ::testing::Test {
protected:
    // By default now is Thursday 17 December 2026, 10:00 in Berlin, which puts today on the right
    // half as day 3. A test that needs another moment or device overrides it with a scoped object
    // of its own.
    explicit WeekPages(Date now = berlin(2026, 12, 17, 10), foundation::DeviceIdiom idiom = foundation::DeviceIdiom::Tablet,
                       const char* locale = "en_US")
        : world(now, idiom), env(locale, "Europe/Berlin", {"en"}) {
        registerMainStoryboard(*storyboard);
    }

    // The frame has to be set before the layout pass, because the headings are chosen by the
    // available width. The model controller is local and gone on return, while the page lives on
    // through the returned pointer.
    std::shared_ptr<WeekViewController> page(int32_t number, ui::Size size = {512, 768}) {
        WeekModelController source(state);
        auto made = source.viewControllerAtIndex(number, storyboard);
        made->view()->setFrame({0, 0, size.width, size.height});
        made->view()->layoutIfNeeded();
        return made;
    }

    // Members are built in this order and destroyed in reverse, so the locale scope ends before
    // the world it was opened in.
    qmtest::PlannerWorld world;
    foundation::ScopedEnvironment env;
    std::shared_ptr<ui::Storyboard> storyboard = std::make_shared<ui::Storyboard>("Test");
    // One state serves every page() call of a test, although each call makes its own model
    // controller.
    std::shared_ptr<PagesState> state = std::make_shared<PagesState>();
};

} // namespace

TEST_F(WeekPages, HalvesCarryTheirDaysWithTheWeekendRowSplit) {
    auto left = page(0);
    auto right = page(1);
    // Thursday 17 December 2026 is today; the week runs Monday 14 to Sunday 20.
    EXPECT_EQ(left->day(0).dayOfMonthLabel->text(), "14");
    EXPECT_EQ(left->day(0).dayOfWeekLabel->text(), "Monday");
    EXPECT_EQ(left->day(2).dayOfMonthLabel->text(), "16");
    EXPECT_EQ(right->day(3).dayOfMonthLabel->text(), "17");
    EXPECT_EQ(right->day(6).dayOfWeekLabel->text(), "Sunday");
    EXPECT_FALSE(left->day(0).dayView->isWeekend());
    EXPECT_TRUE(right->day(5).dayView->isWeekend());
    EXPECT_FALSE(right->day(5).dayView->isSunday());
    EXPECT_TRUE(right->day(6).dayView->isSunday());
    // The two halves share one row, each half the page wide.
    EXPECT_DOUBLE_EQ(right->day(5).dayView->frame().y(), right->day(6).dayView->frame().y());
    EXPECT_DOUBLE_EQ(right->day(5).dayView->frame().width(), 256);
    EXPECT_DOUBLE_EQ(right->day(6).dayView->frame().x(), 256);
    // The two halves must disagree about being the left page, whichever value each one has.
    EXPECT_FALSE(left->backgroundView()->leftPage() == right->backgroundView()->leftPage());
    for (auto index : right->dayIndexes())
        EXPECT_TRUE(right->day(index).addButton->isHidden());
    // Today is the right page's first day: its number over a 36-point circle, no other circle.
    auto circles = circlesOf(*right);
    ASSERT_EQ(circles.size(), 1u);
    EXPECT_TRUE(circlesOf(*left).empty());
    EXPECT_DOUBLE_EQ(circles[0]->frame().width(), 36);
    // Comparing midpoints rather than origins keeps the check valid whatever size the number label
    // has.
    EXPECT_DOUBLE_EQ(circles[0]->frame().midX(), right->day(3).dayOfMonthLabel->frame().midX());
    EXPECT_DOUBLE_EQ(circles[0]->frame().midY(), right->day(3).dayOfMonthLabel->frame().midY());
    const auto& theme = *ThemeManagerSingleton::sharedInstance().getCurrentTheme();
    EXPECT_EQ(right->day(3).dayOfMonthLabel->textColor(), theme.fontColorCurrentDay);
    EXPECT_EQ(right->day(4).dayOfMonthLabel->textColor(), theme.fontColorDefault);
}

TEST_F(WeekPages, SundayStartPutsFridayAndSaturdayInTheWeekendRow) {
    // The value comes first and the key second in these setters. It is written before page(1) so
    // that the page is built with the new week start.
    world.defaults().setString("sunday", "pref_firstDayOfWeek");
    auto right = page(1);
    EXPECT_EQ(right->day(5).dayOfWeekLabel->text(), "Friday");
    EXPECT_EQ(right->day(6).dayOfWeekLabel->text(), "Saturday");
    // isSunday() marks the last slot of the weekend row, not the weekday: with a Sunday start, day
    // 6 is a Saturday and still answers true.
    EXPECT_TRUE(right->day(6).dayView->isSunday());
    EXPECT_EQ(page(0)->day(0).dayOfWeekLabel->text(), "Sunday");
}

TEST_F(WeekPages, NarrowTabletPagesAndPortraitPhoneWeekendsAbbreviate) {
    auto narrow = page(1, {360, 768});
    EXPECT_EQ(narrow->day(3).dayOfWeekLabel->text(), "Thu");
    EXPECT_EQ(narrow->day(5).dayOfWeekLabel->text(), "Saturday"); // weekend halves keep full names on a tablet
    EXPECT_EQ(narrow->monthLabel()->text(), "Dec");
    auto wide = page(1, {512, 768});
    EXPECT_EQ(wide->monthLabel()->text(), "December");
    // Resizing rewrites the headings.
    wide->view()->setFrame({0, 0, 360, 768});
    wide->view()->layoutIfNeeded();
    EXPECT_EQ(wide->day(4).dayOfWeekLabel->text(), "Fri");

    // From here to the end of the test the device is a phone, and the rule turns round: weekdays
    // keep full names on a page 195 wide, while the weekend boxes, which share a row, are
    // shortened.
    foundation::ScopedPlatform phone(foundation::DeviceIdiom::Phone);
    auto portrait = page(1, {195, 844});
    EXPECT_EQ(portrait->day(3).dayOfWeekLabel->text(), "Thursday");
    EXPECT_EQ(portrait->day(6).dayOfWeekLabel->text(), "Sun");
}

TEST_F(WeekPages, HeadingsOfAWeekAcrossTheYearEnd) {
    foundation::ScopedEnvironment german("de_DE", "Europe/Berlin", {"en"});
    // 31 December 2025 is a Wednesday, so the week runs from Monday 29 December to Sunday 4
    // January. It contains the first Thursday of 2026 and is therefore ISO week 1 of 2026.
    foundation::ScopedFixedClock now(berlin(2025, 12, 31, 12));
    auto left = page(0);
    auto right = page(1);
    EXPECT_EQ(left->day(0).dayOfMonthLabel->text(), "29");
    EXPECT_EQ(left->monthLabel()->text(), CalendarUtil::getNameOfMonthFor(berlin(2025, 12, 29)));
    // The left half shows December beside 2026: the month follows the day, but the year goes with
    // the week number.
    EXPECT_EQ(left->yearLabel()->text(), "2026");
    EXPECT_EQ(left->weekNumberLabel()->text(), "1");
    EXPECT_EQ(right->monthLabel()->text(), CalendarUtil::getNameOfMonthFor(berlin(2026, 1, 4)));
    EXPECT_EQ(right->yearLabel()->text(), "2026");
    EXPECT_EQ(right->weekNumberLabel()->text(), "1");
}

TEST_F(WeekPages, ACorruptFontSettingKeepsThePlainSizes) {
    // Too large, negative, out of range and not a number: each must give the same sizes as no
    // scaling, 15 and 8. The value is streamed so that a failure tells which one broke.
    for (double corrupt : {1e30, -5.0, 300.0, std::nan("")}) {
        world.defaults().setDouble(corrupt, "pref_fontSize");
        auto tablet = page(0);
        EXPECT_EQ(tablet->day(0).dayView->labelFontSize(), 15) << corrupt;
        EXPECT_EQ(tablet->day(0).dayView->colorMarkerHeight(), 8) << corrupt;
    }
}

TEST_F(WeekPages, DimensionsOfTheBoxesFollowTheDeviceAndTheFontSetting) {
    world.defaults().setDouble(1.5, "pref_fontSize");
    auto tablet = page(0);
    // The factor 1.5 turns 15 into 22.5, which ends up as 22, and the marker height 8 into 12.
    EXPECT_EQ(tablet->day(0).dayView->labelFontSize(), 22);
    EXPECT_EQ(tablet->day(0).dayView->colorMarkerHeight(), 12);
    EXPECT_EQ(tablet->day(0).dayView->maxNumberLines(), 4);
    // A box in the shared weekend row has room for one line less than a weekday box on the same
    // device.
    EXPECT_EQ(page(1)->day(5).dayView->maxNumberLines(), 3);

    foundation::ScopedPlatform phone(foundation::DeviceIdiom::Phone);
    auto small = page(0, {195, 844});
    EXPECT_EQ(small->day(1).dayView->labelFontSize(), 15);
    EXPECT_EQ(small->day(1).dayView->colorMarkerHeight(), 9);
    EXPECT_EQ(small->day(1).dayView->dayViewSpace(), 20);
    EXPECT_EQ(small->day(1).dayView->maxNumberLines(), 2);
    // End times on: three lines per entry at once.
    world.defaults().setBool(true, "pref_endTime");
    // The page already exists, so the post is what makes it take up the new preference.
    foundation::NotificationCenter::defaultCenter().post(settings::SettingsViewController::ValueChangedNotification);
    EXPECT_EQ(small->day(1).dayView->maxNumberLines(), 3);
}

TEST_F(WeekPages, ThemeChangesRecolourTheCircleAndSwapTheBackgrounds) {
    auto right = page(1);
    // at() throws when there is no circle, which fails the test instead of reading past the end.
    auto circle = circlesOf(*right).at(0);
    EXPECT_TRUE(right->backgroundView()->isHidden());
    EXPECT_TRUE(right->backgroundImage()->isHidden());

    world.defaults().setInteger(1, "pref_theme"); // drawn circles
    foundation::NotificationCenter::defaultCenter().post(settings::SettingsViewController::ValueChangedNotification);
    auto theme = ThemeManagerSingleton::sharedInstance().getCurrentTheme();
    // The same object must survive the theme change: it is recoloured, not replaced by a second
    // circle.
    EXPECT_EQ(circlesOf(*right).at(0), circle);
    EXPECT_EQ(circle->colorCurrentDayMarker(), theme->colorCurrentDayMarker);
    EXPECT_FALSE(right->backgroundView()->isHidden());
    EXPECT_TRUE(right->backgroundImage()->isHidden());
    EXPECT_TRUE(right->pageImage()->image());

    world.defaults().setInteger(6, "pref_theme"); // a tiled decoration
    foundation::NotificationCenter::defaultCenter().post(settings::SettingsViewController::ValueChangedNotification);
    EXPECT_TRUE(right->backgroundView()->isHidden());
    EXPECT_FALSE(right->backgroundImage()->isHidden());
    // The tiles arrive as a background colour, so the image view is visible although it has no
    // image.
    EXPECT_FALSE(right->backgroundImage()->image());
    EXPECT_FALSE(right->backgroundImage()->backgroundColor().isClear());
}

TEST_F(WeekPages, OverdueCountAppearsAtLoadAndFollowsTheStore) {
    // Access and reminders are set up before the store opens, and the store before the page, so
    // the count is there at load. Three due dates lie before 17 December and one after it, hence
    // 3.
    world.grantAccess();
    world.addReminder("r1", "Pay rent", berlin(2026, 12, 1));
    world.addReminder("r2", "Renew passport", berlin(2026, 12, 10));
    world.addReminder("r3", "Call the plumber", berlin(2026, 12, 16));
    world.addReminder("later", "Plan the holidays", berlin(2026, 12, 30));
    auto eventStore = world.openStore();
    auto left = std::dynamic_pointer_cast<WeekLeftViewController>(page(0));
    ASSERT_TRUE(left);
    EXPECT_FALSE(left->overdueLabel()->isHidden());
    EXPECT_EQ(left->overdueLabel()->text(), "3 OVERDUE");

    // The files are deleted behind the store's back, so it must refresh before the notification is
    // posted. The reminder for 30 December stays but is not overdue, and with nothing to count the
    // label hides.
    for (const char* uid : {"r1", "r2", "r3"})
        std::filesystem::remove(world.root() / "home" / (std::string(uid) + ".ics"));
    eventStore->refresh();
    foundation::NotificationCenter::defaultCenter().post(store::EventStore::kChangedNotification);
    EXPECT_TRUE(left->overdueLabel()->isHidden());
}
