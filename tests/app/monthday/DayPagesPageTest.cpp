/*
 * Builds day pages through the page source, lays them out at a given size without a window, and
 * checks headings, today's circle, entry box, paper and buttons. The fixture fixes the clock and
 * the device idiom and registers the day screens on a storyboard of its own. A test that needs
 * events or settings puts them in place before making the page, because the page reads them as it
 * is built. Later changes to the settings reach a page through a posted notification.
 */
#include "app/dayrender/CurrentDayCircle.h"
#include "app/monthday/DayModelController.h"
#include "app/monthday/DayScreens.h"
#include "app/monthday/DayViewController.h"

#include "../AppTestSupport.h"
#include "core/CalendarUtil.h"
#include "core/ThemeManagerSingleton.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/settings/SettingsViewController.h"
#include "platform/ui/Image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using foundation::Date;
using foundation::DeviceIdiom;
using qmtest::berlin;

namespace {

// Looks only at direct children of the page's view. An empty result means that the day is not
// marked as today.
std::vector<std::shared_ptr<CurrentDayCircle>> circlesOf(DayViewController& page) {
    std::vector<std::shared_ptr<CurrentDayCircle>> circles;
    for (const auto& child : page.view()->subviews())
        if (auto circle = std::dynamic_pointer_cast<CurrentDayCircle>(child))
            circles.push_back(circle);
    return circles;
}

// The box also holds views that are not labels, such as colour markers; the cast leaves them out,
// so the count is the number of entries.
std::vector<std::shared_ptr<ui::Label>> entriesOf(const DayView& box) {
    std::vector<std::shared_ptr<ui::Label>> labels;
    for (const auto& sub : box.subviews())
        if (auto label = std::dynamic_pointer_cast<ui::Label>(sub))
            labels.push_back(label);
    return labels;
}

void postSettingsChange() {
    foundation::NotificationCenter::defaultCenter().post(settings::SettingsViewController::ValueChangedNotification);
}

// Day pages made by the page source and laid out at a size, without a window.
// Today is Wednesday 15 May 2024.
class DayPage : public ::testing::Test {
protected:
    // The world is built first, with clock and idiom, so both are in force when the screens are
    // registered. The storyboard is a member initialiser and exists by the time this body runs.
    explicit DayPage(DeviceIdiom idiom = DeviceIdiom::Tablet) : world(berlin(2024, 5, 15, 10), idiom) {
        registerDayScreens(*storyboard);
    }

    // Setting the frame only marks the new size; layoutIfNeeded makes the layout happen now, so
    // that frames can be read at once.
    std::shared_ptr<DayViewController> page(Date date, bool left, ui::Size size) {
        auto made = DayModelController::viewControllerWithDate(date, left, storyboard);
        made->view()->setFrame({0, 0, size.width, size.height});
        made->view()->layoutIfNeeded();
        return made;
    }
    // Starts run from 7:00 to 20:00 and then wrap: entry 13 is at 20:00, entry 14 at 7:00 again.
    // With one hour each, the last ends at 21:00, so none reaches into the next day.
    void addEvents(int count, Date day) {
        for (int i = 0; i < count; ++i)
            world.addEvent("e" + std::to_string(i), "Entry number " + std::to_string(i),
                           CalendarUtil::addHours(7 + i % 14, day), CalendarUtil::addHours(8 + i % 14, day));
    }

    qmtest::PlannerWorld world;
    std::shared_ptr<ui::Storyboard> storyboard = std::make_shared<ui::Storyboard>("Test");
};

class DayPageOnPhone : public DayPage {
protected:
    DayPageOnPhone() : DayPage(DeviceIdiom::Phone) {}
};

} // namespace

TEST_F(DayPage, HeadingsNameTheDayAndNarrowPagesKeepOnlyTheMonth) {
    auto wide = page(berlin(2021, 1, 1), true, {512, 700});
    EXPECT_EQ(wide->monthLabel()->text(), "January");
    EXPECT_EQ(wide->yearLabel()->text(), "2021"); // the calendar year, not the week's (2020)
    EXPECT_EQ(wide->dayOfWeekLabel()->text(), "Friday");
    EXPECT_EQ(wide->dayOfMonthLabel()->text(), "01");

    // Just below the width at which the year and weekday are shown. The labels are emptied, not
    // hidden.
    auto narrow = page(berlin(2021, 1, 1), true, {379.9, 700});
    EXPECT_EQ(narrow->monthLabel()->text(), "January");
    EXPECT_EQ(narrow->yearLabel()->text(), "");
    EXPECT_EQ(narrow->dayOfWeekLabel()->text(), "");
    EXPECT_EQ(narrow->dayOfMonthLabel()->text(), "01");

    // A split view that widens writes them again.
    narrow->view()->setFrame({0, 0, 400, 700});
    narrow->view()->layoutIfNeeded();
    EXPECT_EQ(narrow->yearLabel()->text(), "2021");
    EXPECT_EQ(narrow->dayOfWeekLabel()->text(), "Friday");
    EXPECT_TRUE(narrow->addNewItemButton()->isHidden());
}

TEST_F(DayPage, TodayIsCircledInItsColourAndOtherDaysAreNot) {
    const auto theme = ThemeManagerSingleton::sharedInstance().getCurrentTheme();
    auto today = page(berlin(2024, 5, 15), false, {512, 700});
    EXPECT_EQ(today->dayOfMonthLabel()->textColor(), theme->fontColorCurrentDay);
    auto circles = circlesOf(*today);
    ASSERT_EQ(circles.size(), 1u);
    EXPECT_DOUBLE_EQ(circles[0]->frame().width(), 52);
    EXPECT_DOUBLE_EQ(circles[0]->frame().height(), 52);
    const auto number = today->dayOfMonthLabel()->frame();
    // The circle is centred on the number's label, so the two must be compared after layout.
    EXPECT_DOUBLE_EQ(circles[0]->center().x, number.midX());
    EXPECT_DOUBLE_EQ(circles[0]->center().y, number.midY());
    // Drawn below the number.
    const auto& children = today->view()->subviews();
    // Later subviews are drawn over earlier ones, so a circle with the higher index would cover
    // the number.
    EXPECT_LT(std::find(children.begin(), children.end(), circles[0]) - children.begin(),
              std::find(children.begin(), children.end(), today->dayOfMonthLabel()) - children.begin());

    auto tomorrow = page(berlin(2024, 5, 16), true, {512, 700});
    EXPECT_TRUE(circlesOf(*tomorrow).empty());
    EXPECT_EQ(tomorrow->dayOfMonthLabel()->textColor(), theme->fontColorDefault);
}

TEST_F(DayPageOnPhone, TodayOnAPhoneHasTheSmallerCircle) {
    // The clock stands at 10:00, but 23:59 of the same day still counts as today: days are
    // compared, not times.
    auto today = page(berlin(2024, 5, 15, 23, 59), true, {390, 760});
    // Asked for as a left page, yet on a phone the page does not become one.
    EXPECT_FALSE(today->isLeftPage());
    auto circles = circlesOf(*today);
    ASSERT_EQ(circles.size(), 1u);
    EXPECT_DOUBLE_EQ(circles[0]->frame().width(), 35);
    EXPECT_EQ(today->dayOfMonthLabel()->textColor(),
              ThemeManagerSingleton::sharedInstance().getCurrentTheme()->fontColorCurrentDay);
}

// Does not use the fixture, since each case needs a world with its own idiom. The scaled text size
// is cut to a whole number: 17 * 0.8 = 13.6 becomes 13, while 15 * 1.2 gives 18. Negative, NaN and
// huge factors are ignored, the last because the result would not fit an int32_t.
TEST(DayPageSizes, BoxNumbersPerIdiomAndTheFontSizeSetting) {
    struct Case {
        DeviceIdiom idiom;
        std::optional<double> fontSize;
        int32_t text, marker, markerSpace, space, lines;
    } cases[] = {
        {DeviceIdiom::Tablet, std::nullopt, 17, 10, 8, 40, 5},
        {DeviceIdiom::Phone, std::nullopt, 15, 10, 7, 30, 4},
        {DeviceIdiom::Phone, 1.2, 18, 10, 7, 30, 4}, // markers keep their size
        {DeviceIdiom::Tablet, 0.8, 13, 10, 8, 40, 5},
        // A broken setting keeps the plain size.
        {DeviceIdiom::Tablet, -3.0, 17, 10, 8, 40, 5},
        {DeviceIdiom::Tablet, std::numeric_limits<double>::quiet_NaN(), 17, 10, 8, 40, 5},
        {DeviceIdiom::Tablet, 1e30, 17, 10, 8, 40, 5},
    };
    for (const auto& c : cases) {
        // Made inside the loop, so that the settings of one case do not carry over to the next.
        qmtest::PlannerWorld world(berlin(2024, 5, 15, 10), c.idiom);
        if (c.fontSize)
            world.defaults().setDouble(*c.fontSize, "pref_fontSize");
        world.defaults().setBool(true, "pref_endTime"); // no effect on the day page
        DayViewController page;
        DayView box;
        page.setDimensionsOfDayView(box);
        EXPECT_EQ(box.labelFontSize(), c.text);
        EXPECT_EQ(box.colorMarkerHeight(), c.marker);
        EXPECT_EQ(box.colorMarkerSpace(), c.markerSpace);
        EXPECT_EQ(box.dayViewSpace(), c.space);
        EXPECT_EQ(box.maxNumberLines(), c.lines);
    }
}

TEST_F(DayPage, TheBoxGrowsInItsScrollViewAndFillsItWhenShort) {
    world.grantAccess();
    // Thirty entries are more than 700 points can show, which forces the box to outgrow its scroll
    // view.
    addEvents(30, berlin(2024, 5, 20));
    world.addEvent("one", "Lunch", berlin(2024, 5, 21, 12), berlin(2024, 5, 21, 13));
    world.openStore();

    auto full = page(berlin(2024, 5, 20), true, {512, 700});
    auto box = full->dayView();
    EXPECT_TRUE(box->isScrollable());
    auto entries = entriesOf(*box);
    ASSERT_EQ(entries.size(), 30u);
    auto scroll = full->scrollView();
    ASSERT_EQ(box->superview(), scroll);
    EXPECT_GT(box->frame().height(), scroll->frame().height());
    // The box ends 5 below its last entry, and the content height follows the box. If the two
    // differed, the end could not be scrolled into sight.
    EXPECT_DOUBLE_EQ(box->frame().height(), entries.back()->frame().maxY() + 5);
    EXPECT_DOUBLE_EQ(box->frame().width(), 512);
    EXPECT_DOUBLE_EQ(scroll->contentSize().height, box->frame().height());
    // Scrolled to its end, the last entry is in sight.
    scroll->setContentOffset({0, scroll->maximumContentOffsetY()});
    // Converted to the page's coordinates, which take the scroll offset into account, so that it
    // can be compared with the scroll view's frame.
    const auto last = entries.back()->convertRect(entries.back()->bounds(), full->view().get());
    EXPECT_LE(last.maxY(), scroll->frame().maxY());
    EXPECT_GT(last.y(), scroll->frame().y());

    auto shortDay = page(berlin(2024, 5, 21), false, {512, 700});
    ASSERT_EQ(entriesOf(*shortDay->dayView()).size(), 1u);
    // With one entry the box is stretched to the height of the scroll view, which leaves nothing
    // to scroll.
    EXPECT_DOUBLE_EQ(shortDay->dayView()->frame().height(), shortDay->scrollView()->frame().height());
    EXPECT_DOUBLE_EQ(shortDay->scrollView()->maximumContentOffsetY(), 0);
}

TEST_F(DayPage, LeftAndRightPagesUseTheirPaper) {
    // Set before the pages are made, and before the theme is asked for, so that both sides of the
    // comparisons use the same theme.
    world.defaults().setInteger(1, "pref_theme"); // drawn circles on the paper
    const auto theme = ThemeManagerSingleton::sharedInstance().getCurrentTheme();
    auto left = page(berlin(2024, 5, 20), true, {512, 700});
    auto right = page(berlin(2024, 5, 21), false, {512, 700});
    ASSERT_TRUE(left->pageImage()->image());
    ASSERT_TRUE(right->pageImage()->image());
    EXPECT_EQ(left->pageImage()->image()->name(), ui::Image::imageNamed(theme->leftPageImageName)->name());
    EXPECT_EQ(right->pageImage()->image()->name(), ui::Image::imageNamed(theme->rightPageImageName)->name());
    EXPECT_TRUE(left->backgroundView()->leftPage());
    EXPECT_FALSE(right->backgroundView()->leftPage());
    EXPECT_FALSE(left->backgroundView()->isHidden());
    EXPECT_TRUE(left->addNewItemButton()->isHidden());
}

TEST_F(DayPage, SettingsChangesResizeTheBoxAndRecolourThePage) {
    world.grantAccess();
    addEvents(3, berlin(2024, 5, 15));
    world.openStore();
    auto today = page(berlin(2024, 5, 15), true, {512, 700});
    // Kept to show further down that the change recolours this very circle and does not put a new
    // one in its place.
    auto circle = circlesOf(*today).at(0);
    ASSERT_EQ(entriesOf(*today->dayView()).size(), 3u);
    EXPECT_TRUE(today->backgroundImage()->isHidden());

    world.defaults().setDouble(1.5, "pref_fontSize");
    world.defaults().setInteger(6, "pref_theme"); // a tiled decoration
    // Both values are stored first, so one notification covers them. The theme is fetched again
    // afterwards, since the expected colours are those of the new one.
    postSettingsChange();
    const auto theme = ThemeManagerSingleton::sharedInstance().getCurrentTheme();
    // 17 * 1.5 = 25.5, cut to 25.
    EXPECT_EQ(today->dayView()->labelFontSize(), 25);
    EXPECT_EQ(entriesOf(*today->dayView()).size(), 3u);
    EXPECT_EQ(entriesOf(*today->dayView()).at(0)->font().pointSize(), 25);
    EXPECT_EQ(circlesOf(*today).at(0), circle);
    EXPECT_EQ(circle->colorCurrentDayMarker(), theme->colorCurrentDayMarker);
    // The heading colour is optional in a theme; without one the default font colour is used.
    EXPECT_EQ(today->monthLabel()->textColor(), theme->fontColorHeading.value_or(theme->fontColorDefault));
    EXPECT_EQ(today->dayOfMonthLabel()->textColor(), theme->fontColorCurrentDay);
    EXPECT_FALSE(today->backgroundImage()->isHidden());
    EXPECT_TRUE(today->backgroundView()->isHidden());

    // A page that is gone no longer listens.
    std::weak_ptr<DayViewController> gone = today;
    today.reset();
    // Shows that listening does not keep the page alive: today was its last owner. The post that
    // follows must not reach the destroyed page.
    EXPECT_TRUE(gone.expired());
    postSettingsChange();
}

TEST_F(DayPage, TheReminderControlAppearsOnlyWithTheReminderEditor) {
    auto without = page(berlin(2024, 5, 15), true, {512, 700});
    EXPECT_TRUE(without->addReminderButton()->isHidden());
    without->addReminderView(); // nothing to open: no crash, nothing presented
    EXPECT_FALSE(without->presentedViewController());

    // The control depends on this name being registered on the storyboard, so the first page has
    // to be made before this line and the second after it.
    storyboard->registerViewController("ReminderEditView", [] { return std::make_shared<ui::ViewController>(); });
    auto with = page(berlin(2024, 5, 15), true, {512, 700});
    EXPECT_FALSE(with->addReminderButton()->isHidden());
    EXPECT_EQ(with->addReminderButton()->currentTitle(), foundation::localizedString("DAY_ADD_REMINDER"));
    // It sits on the day's heading row, inside the page.
    const auto button = with->addReminderButton()->frame();
    // 512 - 40 = 472 is the right margin of the page; the half point allows for rounding.
    EXPECT_LE(button.maxX(), 512 - 40 + 0.5);
    EXPECT_LT(button.maxY(), with->scrollView()->frame().y());
}

TEST_F(DayPage, SearchingTheViewTreeFindsTheFirstMatchOrNothing) {
    auto made = page(berlin(2024, 5, 16), true, {512, 700});
    EXPECT_EQ(DayViewController::searchView<DayView>(made->view()), made->dayView());
    EXPECT_EQ(DayViewController::searchView<BackgroundView>(made->view()), made->backgroundView());
    // 16 May is not today, so the tree holds no circle and the search gives null. A null root
    // gives null as well.
    EXPECT_FALSE(DayViewController::searchView<CurrentDayCircle>(made->view()));
    EXPECT_FALSE(DayViewController::searchView<DayView>(nullptr));
}
