/*
 * Tests the day pages root inside a window with a navigation stack, driven by a headless host, and
 * the model that supplies its pages. A fixture test sets up access and events, opens the store and
 * then calls open(), which puts the root over the week pages or shows it alone. The test then
 * drags, presses keys, posts notifications or calls menu actions, runs the host until idle where
 * an animation is involved, and compares the shown days as short texts. Dates are chosen around a
 * clock that stands at 15 May 2024, ten o'clock. The model tests need no window and ask for
 * neighbouring pages directly.
 */
#include "app/monthday/DayModelController.h"
#include "app/monthday/DayPagesRootViewController.h"
#include "app/monthday/DayScreens.h"
#include "app/monthday/DayViewController.h"
#include "app/dayrender/DayView.h"
#include "app/navigation/MenuBar.h"
#include "app/navigation/WeekPagesRootViewController.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/MainStoryboard.h"
#include "app/week/WeekViewController.h"

#include "../AppTestSupport.h"
#include "core/CalendarUtil.h"
#include "platform/eventui/EventEditViewController.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/EventStore.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/AppWindow.h"
#include "platform/ui/controllers/Application.h"
#include "platform/ui/controllers/NavigationBar.h"
#include "platform/ui/controllers/NavigationController.h"

#include <gtest/gtest.h>

#include <cstdio>

using foundation::Date;
using foundation::DeviceIdiom;
using qmtest::berlin;

namespace {

// "2024-05-15" with "L" for a left page.
std::string dayText(const DayViewController& page) {
    // The parts come from the current calendar and leave out the time, so a page for 22 May at
    // 17:30 gives "2024-05-22". The longest text here has eleven characters and fits the buffer.
    auto c = foundation::Calendar::current().components(page.dateOfDay());
    char text[24];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld%s", (long long)*c.year, (long long)*c.month,
                  (long long)*c.day, page.isLeftPage() ? "L" : "");
    return text;
}

using Days = std::vector<std::string>;

// The planner's window with the week spread, and the day pages pushed over it
// as a tap on a day heading does.
class DayPagesRoot : public ::testing::Test {
protected:
    explicit DayPagesRoot(DeviceIdiom idiom = DeviceIdiom::Tablet) : world(berlin(2024, 5, 15, 10), idiom) {
        // Wednesday 15 May 2024, ten in the morning.
        world.defaults().setBool(true, "welcome_seen");
        // Both flags are stored before open() launches the application delegate, so they are
        // already in place when it starts.
        world.defaults().setBool(true, "welcome_seen_1_34");
        // open() makes the roots by identifier from this storyboard, so the screens have to be
        // registered before it is called.
        registerMainStoryboard(*storyboard);
        registerDayScreens(*storyboard);
    }
    // The host was built on the window and goes first, then the window, then the shared
    // application, so the next test launches from a clean start. The remaining members are
    // destroyed after this body.
    ~DayPagesRoot() override {
        host.reset();
        window.reset();
        ui::Application::sharedApplication().reset();
    }

    // With `overWeek` the week root is underneath; else the day pages are the only screen.
    void open(Date start, ui::Size size, bool overWeek = true) {
        dayRoot = std::dynamic_pointer_cast<DayPagesRootViewController>(
            storyboard->instantiateViewControllerWithIdentifier("DayPagesRootViewController"));
        ASSERT_TRUE(dayRoot);
        // The date is given before the root enters a window, so the first pages it shows are
        // already those of this day.
        dayRoot->setStartDate(start);
        window = std::make_shared<ui::AppWindow>(size, 1.0);
        if (overWeek) {
            weekRoot = std::dynamic_pointer_cast<WeekPagesRootViewController>(
                storyboard->instantiateViewControllerWithIdentifier("WeekPagesRootViewController"));
            nav = ui::NavigationController::initWithRootViewController(weekRoot);
        } else {
            nav = ui::NavigationController::initWithRootViewController(dayRoot);
        }
        window->setRootViewController(nav);
        host = std::make_unique<host::HeadlessHost>(window);
        ui::Application::sharedApplication().launch(std::make_shared<AppDelegate>(), window);
        // The week spread settles before the day root is pushed. The push is animated, so the host
        // runs once more afterwards; otherwise a test would begin in the middle of the transition.
        host->runUntilIdle();
        if (overWeek) {
            nav->pushViewController(dayRoot, true);
            host->runUntilIdle();
        }
    }

    // Keeps the order in which the root lists its pages: on a tablet the left page comes first, on
    // a phone there is a single text.
    Days shownDays() const {
        Days days;
        for (const auto& page : dayRoot->shownDayPages())
            days.push_back(dayText(*page));
        return days;
    }

    // Declared first and therefore destroyed last, after the controllers and the storyboard that
    // were used within this world.
    qmtest::PlannerWorld world;
    std::shared_ptr<ui::Storyboard> storyboard = std::make_shared<ui::Storyboard>("Test");
    std::shared_ptr<WeekPagesRootViewController> weekRoot;
    std::shared_ptr<DayPagesRootViewController> dayRoot;
    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<ui::AppWindow> window;
    std::unique_ptr<host::HeadlessHost> host;
};

class DayPagesRootOnPhone : public DayPagesRoot {
protected:
    // Changes the idiom alone; the window size does not follow from it, so each test passes a
    // phone size to open().
    DayPagesRootOnPhone() : DayPagesRoot(DeviceIdiom::Phone) {}
};

} // namespace

// A spread holds two days in a row with the chosen one on the left, whatever its weekday, so a
// turn moves by two days: from 22 and 23 to 24 and 25 May.
TEST_F(DayPagesRoot, TabletShowsTheChosenDayOnTheLeftAndTurnsByPairs) {
    world.grantAccess();
    world.openStore();
    open(berlin(2024, 5, 22, 17, 30), {1024, 768}); // a Wednesday, late in the day
    ASSERT_EQ(nav->topViewController(), dayRoot);
    EXPECT_EQ(shownDays(), (Days{"2024-05-22L", "2024-05-23"}));
    EXPECT_EQ(dayRoot->pageViewController()->spineLocation(), ui::PageViewControllerSpineLocation::Mid);
    EXPECT_TRUE(dayRoot->pageViewController()->isDoubleSided());
    // Only dragging turns; the menu bar is shown with an Add button and the back button.
    EXPECT_FALSE(dayRoot->pageViewController()->tapGestureRecognizer()->view());
    EXPECT_FALSE(nav->isNavigationBarHidden());
    ASSERT_TRUE(dayRoot->menuBar());
    EXPECT_TRUE(dayRoot->hasAddButton());

    // A drag from the right edge to the spine turns to the next pair.
    host->drag({1000, 400}, {80, 400}, 1, 12, 0.3);
    host->runUntilIdle();
    EXPECT_EQ(shownDays(), (Days{"2024-05-24L", "2024-05-25"}));
    // The flag has to be down again after the turn, because the model hands out no pages while it
    // is set.
    EXPECT_FALSE(dayRoot->pagesState()->pageIsAnimating());
    host->drag({24, 400}, {950, 400}, 1, 12, 0.3);
    host->runUntilIdle();
    EXPECT_EQ(shownDays(), (Days{"2024-05-22L", "2024-05-23"}));

    // The menu actions are checked without running the host, so the new pages must be in place
    // when the call returns. Two steps back from 24 May lead to 20 May.
    dayRoot->menuForwardButtonAction();
    EXPECT_EQ(shownDays(), (Days{"2024-05-24L", "2024-05-25"}));
    dayRoot->menuBackButtonAction();
    dayRoot->menuBackButtonAction();
    EXPECT_EQ(shownDays(), (Days{"2024-05-20L", "2024-05-21"}));

    // A long press of a second (on the headings, which take no touches) returns to today, on the left.
    host->longPress({600, 90}, 1.2);
    host->runUntilIdle();
    EXPECT_EQ(shownDays(), (Days{"2024-05-15L", "2024-05-16"}));
    // Picked so that the spread crosses a year: the right page must show 1 January 2025.
    dayRoot->menuGoToDate(berlin(2024, 12, 31));
    EXPECT_EQ(shownDays(), (Days{"2024-12-31L", "2025-01-01"}));
    dayRoot->menuTodayAction();
    EXPECT_EQ(shownDays(), (Days{"2024-05-15L", "2024-05-16"}));
}

TEST_F(DayPagesRoot, ADateFromTheMonthPagesMovesOnlyTheDayPages) {
    world.grantAccess();
    world.openStore();
    open(berlin(2024, 5, 15), {1024, 768});
    // The page numbers of the covered week spread are noted first, so that a move of the day pages
    // reaching the week root would show up in the comparison.
    std::vector<int32_t> weekPages;
    for (const auto& page : weekRoot->shownWeekPages())
        weekPages.push_back(page->pageNumber());
    ASSERT_EQ(weekPages, (std::vector<int32_t>{0, 1}));
    // The time of noon has no effect; the left page is simply the one for 3 August.
    dayRoot->menuGoToDate(berlin(2024, 8, 3, 12));
    host->runUntilIdle();
    EXPECT_EQ(shownDays(), (Days{"2024-08-03L", "2024-08-04"}));
    std::vector<int32_t> after;
    for (const auto& page : weekRoot->shownWeekPages())
        after.push_back(page->pageNumber());
    EXPECT_EQ(after, weekPages);
    // Back returns to the same spread.
    nav->popViewControllerAnimated(false);
    host->runUntilIdle();
    EXPECT_EQ(nav->topViewController(), weekRoot);
}

// With one page on screen a drag moves by a single day, and no page is marked as left.
TEST_F(DayPagesRootOnPhone, PhoneShowsOneDayAndTurnsDayByDay) {
    world.grantAccess();
    world.openStore();
    open(berlin(2024, 5, 15), {390, 844});
    EXPECT_EQ(shownDays(), (Days{"2024-05-15"}));
    EXPECT_EQ(dayRoot->pageViewController()->spineLocation(), ui::PageViewControllerSpineLocation::Min);
    EXPECT_FALSE(dayRoot->pageViewController()->isDoubleSided());
    host->drag({370, 500}, {20, 500}, 1, 12, 0.3);
    host->runUntilIdle();
    EXPECT_EQ(shownDays(), (Days{"2024-05-16"}));
    // Two drags back lead from 16 over 15 to 14 May.
    for (int turn = 0; turn < 2; ++turn) {
        host->drag({20, 500}, {370, 500}, 1, 12, 0.3);
        host->runUntilIdle();
    }
    EXPECT_EQ(shownDays(), (Days{"2024-05-14"}));
    // The menu actions step two days on a phone too, unlike a drag: forward from 14 to 16 May,
    // then twice back to 12 May.
    dayRoot->menuForwardButtonAction();
    EXPECT_EQ(shownDays(), (Days{"2024-05-16"}));
    dayRoot->menuBackButtonAction();
    dayRoot->menuBackButtonAction();
    EXPECT_EQ(shownDays(), (Days{"2024-05-12"}));
    // The page fills the window under the bar.
    const auto pageFrame = dayRoot->pageViewController()->view()->frame();
    EXPECT_DOUBLE_EQ(pageFrame.width(), 390);
    // What is left for the page is the window's height without the navigation bar, so nothing of
    // it lies under the bar.
    EXPECT_DOUBLE_EQ(pageFrame.height(), 844 - nav->navigationBar()->frame().height());
}

TEST_F(DayPagesRoot, AddOpensTheNewEventEditorOnTheFirstShownDay) {
    world.grantAccess();
    world.openStore();
    open(berlin(2024, 5, 20), {1024, 768});
    dayRoot->menuAddAction();
    host->runUntilIdle();
    // The editor is presented by the left page and not by the root, so it is looked up there.
    auto left = dayRoot->shownDayPages().at(0);
    auto editor = qmtest::presentedEventEditor(left);
    ASSERT_TRUE(editor);
    // The next full hour of that day.
    EXPECT_EQ(editor->event()->startDate(), berlin(2024, 5, 20, 11));
}

TEST_F(DayPagesRoot, WithoutAccessTheAlertOnOpeningAndOnAdd) {
    world.grantAccess(false);
    // An entry exists on the shown day, so the empty pages checked below are due to the refused
    // access and not to an empty store.
    world.addEvent("a", "Standup", berlin(2024, 5, 15, 9), berlin(2024, 5, 15, 10));
    world.openStore();
    open(berlin(2024, 5, 15), {1024, 768}, false);
    // The day root is the only screen in this test and presents the alert itself, without any
    // action by the user.
    auto alert = std::dynamic_pointer_cast<ui::AlertController>(dayRoot->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), foundation::localizedString("NO_ACCESS_TITLE"));
    for (const auto& page : dayRoot->shownDayPages())
        EXPECT_TRUE(page->dayView()->subviews().empty());
    // The first alert has to be gone before Add is called; otherwise the next check would find the
    // old one and prove nothing.
    dayRoot->dismissViewControllerAnimated(false);
    host->runUntilIdle();
    ASSERT_FALSE(dayRoot->presentedViewController());
    dayRoot->menuAddAction();
    host->runUntilIdle();
    EXPECT_TRUE(std::dynamic_pointer_cast<ui::AlertController>(dayRoot->presentedViewController()));
    // Today's pages close what the root presents.
    dayRoot->loadFirstPages();
    EXPECT_FALSE(dayRoot->presentedViewController());
}

TEST_F(DayPagesRoot, ActivationOnANewDayReturnsToTodayAndEndsAStuckTurn) {
    world.grantAccess();
    world.openStore();
    open(berlin(2024, 5, 1), {1024, 768});
    // Imitates a turn that was broken off: the flag is up although no animation is running that
    // could take it down.
    dayRoot->pagesState()->setPageIsAnimating(true);
    {
        // The clock stands on the next morning only inside this block, so the check of the shown
        // days must stay in it as well.
        foundation::ScopedFixedClock nextDay(berlin(2024, 5, 16, 7));
        // Leaving and returning to the application is what makes the root compare its pages with
        // the day, and from 1 May it must jump to 16 May.
        ui::Application::sharedApplication().resignActive();
        ui::Application::sharedApplication().becomeActive();
        host->runUntilIdle();
        EXPECT_EQ(shownDays(), (Days{"2024-05-16L", "2024-05-17"}));
    }
    EXPECT_FALSE(dayRoot->pagesState()->pageIsAnimating());
}

// On a tablet a neighbour lies on the other side from the page it is asked for: after a left 15
// May comes a right 16 May, after a right one a left 16 May. A phone has no left pages, so the
// side asked for is ignored there.
TEST(DayModel, NeighboursAlternateSidesOnATabletAndAreAlwaysRightOnAPhone) {
    struct Case {
        DeviceIdiom idiom;
        bool leftAsked;
        bool after;
        std::string expect; // the neighbour of a page for 15 May asked with `leftAsked`
    } cases[] = {
        {DeviceIdiom::Tablet, true, true, "2024-05-16"},   {DeviceIdiom::Tablet, false, true, "2024-05-16L"},
        {DeviceIdiom::Tablet, true, false, "2024-05-14"},  {DeviceIdiom::Tablet, false, false, "2024-05-14L"},
        {DeviceIdiom::Phone, true, true, "2024-05-16"},    {DeviceIdiom::Phone, false, false, "2024-05-14"},
    };
    for (const auto& c : cases) {
        qmtest::PlannerWorld world(berlin(2024, 5, 15, 10), c.idiom);
        auto board = std::make_shared<ui::Storyboard>("Days");
        registerDayScreens(*board);
        auto state = std::make_shared<PagesState>();
        auto model = DayModelController::initWithPagesState(state);
        auto page = DayModelController::viewControllerWithDate(berlin(2024, 5, 15), c.leftAsked, board);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->isLeftPage(), c.leftAsked && c.idiom == DeviceIdiom::Tablet);
        // Serves merely as the argument the two neighbour methods require; it is not put in a
        // window.
        auto pvc = ui::PageViewController::initWithTransitionStyle(ui::PageViewControllerTransitionStyle::PageCurl,
                                                                    ui::PageViewControllerNavigationOrientation::Horizontal);
        auto next = c.after ? model->viewControllerAfterViewController(*pvc, *page)
                            : model->viewControllerBeforeViewController(*pvc, *page);
        auto day = std::dynamic_pointer_cast<DayViewController>(next);
        ASSERT_TRUE(day);
        EXPECT_EQ(dayText(*day), c.expect);
        EXPECT_NE(day, page); // a new page every time

        // No pages while a turn runs, or once the root's state is gone.
        state->setPageIsAnimating(true);
        EXPECT_FALSE(model->viewControllerAfterViewController(*pvc, *page));
        state.reset();
        EXPECT_FALSE(model->viewControllerBeforeViewController(*pvc, *page));
    }
}

TEST(DayModel, AStoryboardWithoutDayPagesGivesNoPage) {
    qmtest::PlannerWorld world(berlin(2024, 5, 15, 10));
    auto empty = std::make_shared<ui::Storyboard>("Empty");
    // A storyboard lacking the screen and a null storyboard both yield an empty pointer, so
    // callers have to check the result.
    EXPECT_FALSE(DayModelController::viewControllerWithDate(berlin(2024, 5, 15), true, empty));
    EXPECT_FALSE(DayModelController::viewControllerWithDate(berlin(2024, 5, 15), true, nullptr));
}

TEST_F(DayPagesRoot, DesktopKeysTurnReturnToTodayAndGoBack) {
    world.grantAccess();
    world.openStore();
    open(berlin(2024, 5, 22), {1024, 768});
    // Returns whether the root used the key, and lets the turn it started finish, so the next
    // press begins from a resting spread.
    auto press = [&](const char* name) {
        ui::KeyEvent key;
        key.key = name;
        const bool used = dayRoot->handleKey(key);
        host->runUntilIdle();
        return used;
    };
    EXPECT_TRUE(press("Right"));
    EXPECT_EQ(shownDays(), (Days{"2024-05-24L", "2024-05-25"}));
    EXPECT_TRUE(press("PageUp"));
    // PageUp and Left both go back one pair, so the two presses lead from 24 over 22 to 20 May.
    EXPECT_TRUE(press("Left"));
    EXPECT_EQ(shownDays(), (Days{"2024-05-20L", "2024-05-21"}));
    EXPECT_FALSE(dayRoot->pagesState()->pageIsAnimating());
    EXPECT_TRUE(press("T"));
    EXPECT_EQ(shownDays(), (Days{"2024-05-15L", "2024-05-16"}));
    // A key without a meaning must be reported as unused.
    EXPECT_FALSE(press("Q"));

    // Three quick presses turn three pairs: those during a turn wait for it.
    for (int i = 0; i < 3; ++i) {
        ui::KeyEvent key;
        key.key = "Right";
        EXPECT_TRUE(dayRoot->handleKey(key));
        // Only 0.05 seconds pass between the presses, so the later ones arrive while a turn is
        // running. None may be lost: three pairs are six days, from 15 to 21 May.
        host->advance(0.05);
    }
    host->runUntilIdle();
    EXPECT_EQ(shownDays(), (Days{"2024-05-21L", "2024-05-22"}));
    // The wheel turns a pair per notch.
    EXPECT_TRUE(dayRoot->handleScroll(0, 20));
    host->runUntilIdle();
    EXPECT_EQ(shownDays(), (Days{"2024-05-23L", "2024-05-24"}));
    // The month pages and the search, as on the spread.
    EXPECT_TRUE(press("M"));
    EXPECT_TRUE(dayRoot->presentedViewController());
    // The month pages are closed before the next key, so that the check after F sees a newly
    // presented screen.
    dayRoot->dismissViewControllerAnimated(false, nullptr);
    host->runUntilIdle();
    EXPECT_TRUE(press("F"));
    EXPECT_TRUE(dayRoot->presentedViewController());
    dayRoot->dismissViewControllerAnimated(false, nullptr);
    host->runUntilIdle();

    EXPECT_TRUE(press("Escape"));
    EXPECT_EQ(nav->topViewController(), weekRoot);
    // Once the week is on top again the day pages take no keys.
    EXPECT_FALSE(press("Right"));
}

TEST_F(DayPagesRoot, AStoreChangeKeepsTheLayoutOfTheDay) {
    world.grantAccess();
    // Entries start every quarter of an hour from seven and last ten minutes; number 5, for
    // example, runs from 8:15 to 8:25. None of them overlap.
    for (int i = 0; i < 12; ++i)
        world.addEvent("e" + std::to_string(i), "Item " + std::to_string(i + 1), berlin(2024, 5, 22, 7 + i / 4, 15 * (i % 4)),
                       berlin(2024, 5, 22, 7 + i / 4, 15 * (i % 4) + 10));
    world.openStore();
    open(berlin(2024, 5, 22, 6), {1024, 768});
    // Fetches the page and its views anew on each call, since a rebuild may replace the views.
    // Their order is part of the comparison.
    auto frames = [&] {
        std::vector<ui::Rect> out;
        for (const auto& view : dayRoot->shownDayPages().front()->dayView()->subviews())
            out.push_back(view->frame());
        return out;
    };
    const auto before = frames();
    // Also makes sure that the comparison at the end is not between two empty lists.
    ASSERT_EQ(before.size(), 24u); // a label and a marker per entry
    // A rebuild, as after any store change (here without one: the same entries come back).
    foundation::NotificationCenter::defaultCenter().post(store::EventStore::kChangedNotification);
    host->runUntilIdle();
    // The frames must match exactly, including their order, so a rebuild from the same entries may
    // not shift anything.
    EXPECT_EQ(frames(), before);
}
