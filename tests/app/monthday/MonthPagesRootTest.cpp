/*
 * Runs the month pages root inside a navigation controller and a window and checks what it shows
 * after key presses, drags, long presses, taps, app activation and rotation. Each test gets its
 * screen from open(), acts on it, lets settle() finish background work and animations, and reads
 * the visible month through shown(). The clock stands at 15 May 2024, 10:30 in Berlin, and the
 * main run loop runs on manual time, so "the current month" and every duration are exact. The
 * fixture swaps shared state (event store, access answer, status bar frame, loop mode) that
 * TearDown() has to put back for later tests.
 */
#include "app/monthday/MonthPagesRootViewController.h"
#include "app/monthday/MonthScreens.h"
#include "app/monthday/MonthViewController.h"

#include "../../platform/foundation/TestSupport.h"
#include "core/CalendarUtil.h"
#include "core/EventStoreSingleton.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ScopedEnvironment.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/Authorization.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/AppWindow.h"
#include "platform/ui/controllers/Application.h"
#include "platform/ui/controllers/BarButtonItem.h"
#include "platform/ui/controllers/NavigationBar.h"
#include "platform/ui/controllers/NavigationController.h"
#include "platform/ui/controllers/NavigationItem.h"

#include <gtest/gtest.h>

namespace {

// Gives year, month and day, not just the month: the first of May 2024 becomes "2024-05-01". The
// day is kept so that a test also notices a page whose date is not the first of its month.
std::string ym(foundation::Date date) {
    auto c = foundation::Calendar::current().components(date);
    char text[16];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", (long long)*c.year, (long long)*c.month,
                  (long long)*c.day);
    return text;
}

// Collects the answers of the month root. Both lists grow in the same call, so equal indexes
// describe the same answer; a missing date is stored as "none", which tells Done from a chosen
// day.
class Presenter : public MonthViewDelegate {
public:
    void monthViewDidFinish(ui::ViewController& monthRoot, std::optional<foundation::Date> date) override {
        // The bare pointer is kept for comparison and does not keep the controller alive.
        roots.push_back(&monthRoot);
        dates.push_back(date ? ym(*date) : "none");
    }
    std::vector<ui::ViewController*> roots;
    std::vector<std::string> dates;
};

// The month pages in a navigation controller in a window, as the menu bar shows them.
class MonthPagesRootTest : public ::testing::Test {
protected:
    // The access answer, the store and the screen registrations are in place before a test calls
    // open(), which needs all three.
    void SetUp() override {
        store::Authorization::reload();
        store::Authorization::record(true);
        std::filesystem::create_directories(root / "home");
        EventStoreSingleton::setSharedInstanceForTesting(store::EventStore::create(root.string(), false));
        registerMonthScreens(*storyboard);
        // Read before the next line changes it, so that TearDown() can restore what an earlier
        // test left.
        manualTime = foundation::RunLoop::main().manualTime();
        foundation::RunLoop::main().setManualTime(true); // turns and long presses run on loop time
    }
    // The window goes first, then settle() lets queued work end while the test store is still
    // installed. Taking the store away earlier would let late jobs run against another one.
    void TearDown() override {
        window.reset();
        settle();
        EventStoreSingleton::setSharedInstanceForTesting(nullptr);
        store::Authorization::reload();
        ui::Application::setStatusBarFrame({});
        foundation::RunLoop::main().setManualTime(manualTime);
    }
    // Background jobs are drained before the main loop turns, because their results are delivered
    // there; the other order could leave such a result waiting.
    static void settle() {
        foundation::dispatch::drainGlobal();
        foundation::RunLoop::main().runUntilIdle(2.0);
    }
    // Start date and delegate are set before the window shows the controller, so its first page is
    // already the wanted one. Without `start` the controller keeps its own default. A second call
    // replaces the fixture's window and navigation controller.
    std::shared_ptr<MonthPagesRootViewController> open(ui::Size size = {1024, 768},
                                                       std::optional<foundation::Date> start = std::nullopt) {
        auto month = std::dynamic_pointer_cast<MonthPagesRootViewController>(
            storyboard->instantiateViewControllerWithIdentifier("MonthPagesRootViewController"));
        // EXPECT and not ASSERT: a fatal gtest assertion returns nothing, which does not compile
        // in a function with a result.
        EXPECT_TRUE(month);
        if (start)
            month->setStartDate(*start);
        month->setDelegate(presenter);
        nav = ui::NavigationController::initWithRootViewController(month);
        window = std::make_shared<ui::AppWindow>(size, 1.0);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        settle();
        // Work finished in settle() can change the views again; a last layout makes the frames
        // that tests read current.
        window->layoutIfNeeded();
        return month;
    }
    // A missing page gives "-", so a comparison fails with a readable text instead of
    // dereferencing null.
    static std::string shown(const MonthPagesRootViewController& month) {
        auto page = month.currentPage();
        return page ? ym(page->dateOfMonth()) : "-";
    }

    qmtest::ScopedConfigHome config;
    // Language, region and time zone are fixed because date titles, the first day of the week and
    // the borders of a day depend on them.
    foundation::ScopedEnvironment env{"en_GB", "Europe/Berlin"};
    // Optional so that a test can move the time with emplace(), which ends the old fixed clock
    // before it starts the new one.
    std::optional<foundation::ScopedFixedClock> clock{qmtest::berlin(2024, 5, 15, 10, 30)};
    foundation::ScopedPlatform platform{foundation::DeviceIdiom::Tablet};
    qmtest::TempDir dir;
    // Derived from `dir`, so it must stay declared after it.
    std::filesystem::path root = dir.path() / "calendars";
    std::shared_ptr<ui::Storyboard> storyboard = std::make_shared<ui::Storyboard>("Test");
    std::shared_ptr<Presenter> presenter = std::make_shared<Presenter>();
    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<ui::AppWindow> window;
    bool manualTime = false;
};

TEST_F(MonthPagesRootTest, OpensOnTheStartMonthWithTodayAndDoneInABlackBar) {
    auto month = open({1024, 768}, CalendarUtil::getDateWithDay(1, 3, 2023));
    EXPECT_EQ(shown(*month), "2023-03-01");
    auto page = month->currentPage();
    ASSERT_TRUE(page);
    // The cast gives the address of the delegate part of the root, which can differ from the
    // address of the root itself.
    EXPECT_EQ(page->delegate().get(), static_cast<MonthViewControllerDelegate*>(month.get()));
    EXPECT_TRUE(page->isAppeared());
    EXPECT_EQ(month->pageViewController()->navigationOrientation(), ui::PageViewControllerNavigationOrientation::Vertical);
    EXPECT_EQ(month->pageViewController()->spineLocation(), ui::PageViewControllerSpineLocation::Min);
    EXPECT_EQ(month->pageViewController()->transitionStyle(), ui::PageViewControllerTransitionStyle::PageCurl);
    // A recognizer attached to no view receives no touches.
    EXPECT_FALSE(month->pageViewController()->tapGestureRecognizer()->view()) << "pages turn only by dragging";
    EXPECT_FALSE(month->menuBar());

    auto item = month->navigationItem();
    ASSERT_TRUE(item->rightBarButtonItem());
    EXPECT_EQ(item->rightBarButtonItem()->systemItem(), ui::BarButtonSystemItem::Done);
    ASSERT_TRUE(item->leftBarButtonItem());
    // The Today button carries today's date, not the start month, which is March 2023 here.
    EXPECT_EQ(item->leftBarButtonItem()->title(), CalendarUtil::getCurrentDateShortStyle());
    EXPECT_EQ(nav->navigationBar()->barStyle(), ui::BarStyle::Black);
    EXPECT_FALSE(nav->navigationBar()->isTranslucent());

    // Unset, the start is the current month; Today comes back to it from anywhere.
    auto current = open();
    EXPECT_EQ(shown(*current), "2024-05-01");
    // A day in the middle of a month leads to the page of that month: 9 November 2030 shows as
    // "2030-11-01".
    current->setDate(CalendarUtil::getDateWithDay(9, 11, 2030));
    EXPECT_EQ(shown(*current), "2030-11-01");
    current->navigationItem()->leftBarButtonItem()->perform();
    EXPECT_EQ(shown(*current), "2024-05-01");
}

// Starting in January makes the step back cross a year, to December 2023.
TEST_F(MonthPagesRootTest, NeighboursAreThePreviousAndNextMonthWhileNoTurnRuns) {
    auto month = open({1024, 768}, CalendarUtil::getDateWithDay(1, 1, 2024));
    auto& source = *month->modelController();
    auto& pvc = *month->pageViewController();
    auto page = month->currentPage();
    auto before = std::dynamic_pointer_cast<MonthViewController>(source.viewControllerBeforeViewController(pvc, *page));
    auto after = std::dynamic_pointer_cast<MonthViewController>(source.viewControllerAfterViewController(pvc, *page));
    ASSERT_TRUE(before && after);
    EXPECT_EQ(ym(before->dateOfMonth()), "2023-12-01");
    EXPECT_EQ(ym(after->dateOfMonth()), "2024-02-01");
    EXPECT_EQ(after->storyboard(), storyboard);
    EXPECT_EQ(after->delegate().get(), static_cast<MonthViewControllerDelegate*>(month.get()));
    EXPECT_NE(source.viewControllerAfterViewController(pvc, *page), after) << "a new page each time";

    // While the flag is set the source offers no neighbour, so a second turn cannot begin during a
    // running one.
    month->pagesState()->setPageIsAnimating(true);
    EXPECT_FALSE(source.viewControllerAfterViewController(pvc, *page));
    // No turn really runs here, so no end of a turn could clear the flag; the activation alone
    // does it.
    foundation::NotificationCenter::defaultCenter().post(ui::Application::DidBecomeActiveNotification,
                                                                       nullptr);
    EXPECT_FALSE(month->pagesState()->pageIsAnimating()) << "cleared on activation";

    // A source whose state is gone offers nothing.
    MonthModelController orphan(std::make_shared<PagesState>());
    // The PagesState was a temporary without another owner, so it ended with the statement that
    // built the model controller.
    EXPECT_FALSE(orphan.viewControllerBeforeViewController(pvc, *page));
}

TEST_F(MonthPagesRootTest, DraggingUpTurnsToTheNextMonthAndDownBack) {
    auto month = open({1024, 768}, CalendarUtil::getDateWithDay(1, 12, 2024));
    // Ten moves 20 ms apart, on loop time, give the drag a steady speed: from 700 to 100 each move
    // covers 60 points. settle() lets the turn finish before the next drag, which would otherwise
    // find no neighbour.
    auto drag = [&](double fromY, double toY) {
        auto& loop = foundation::RunLoop::main();
        auto touches = window->beginTouches({{500, fromY}});
        for (int i = 1; i <= 10; ++i) {
            loop.advance(0.02);
            window->moveTouches(touches, {{500, fromY + (toY - fromY) * i / 10}});
        }
        loop.advance(0.02);
        window->endTouches(touches);
        settle();
    };
    drag(700, 100);
    EXPECT_EQ(shown(*month), "2025-01-01");
    EXPECT_FALSE(month->pagesState()->pageIsAnimating());
    drag(150, 740);
    // Two drags down lead from January 2025 over December to November 2024.
    drag(150, 740);
    EXPECT_EQ(shown(*month), "2024-11-01");
}

TEST_F(MonthPagesRootTest, KeysTurnMonthsAndYearsReturnToTodayAndClose) {
    auto month = open({1024, 768}, CalendarUtil::getDateWithDay(1, 12, 2024));
    // Hands the key straight to the controller and returns whether it was used. The turn is
    // finished before returning, so keys pressed one after another do not meet a running
    // animation.
    auto press = [&](const char* name, bool shift = false) {
        ui::KeyEvent key;
        key.key = name;
        key.shift = shift;
        bool used = month->handleKey(key);
        settle();
        return used;
    };
    EXPECT_TRUE(press("Down"));
    EXPECT_EQ(shown(*month), "2025-01-01");
    EXPECT_TRUE(press("PageUp"));
    // PageUp and Up each go back one month: January 2025, December, November.
    EXPECT_TRUE(press("Up"));
    EXPECT_EQ(shown(*month), "2024-11-01");
    // With Shift the same key moves twelve months, from November 2024 to November 2023.
    EXPECT_TRUE(press("Up", true));
    EXPECT_EQ(shown(*month), "2023-11-01");
    EXPECT_TRUE(press("Home"));
    EXPECT_EQ(shown(*month), "2024-05-01");
    EXPECT_FALSE(press("Left"));
    EXPECT_TRUE(press("Escape"));
    // Escape answers like Done, without a date; the keys before it have sent nothing to the
    // delegate.
    EXPECT_EQ(presenter->dates, (std::vector<std::string>{"none"}));
}

TEST_F(MonthPagesRootTest, ChosenDayOrDoneGoToTheDelegateAndArrowsStepByYear) {
    auto month = open({1024, 768}, CalendarUtil::getDateWithDay(1, 2, 2024));
    auto page = month->currentPage();
    ui::GestureRecognizer none;
    page->previousYearTap(none);
    EXPECT_EQ(shown(*month), "2023-02-01");
    // The page is asked for again before each step, since a step can put another page in its
    // place. One year back and two forward lead from 2024 to 2025.
    month->currentPage()->nextYearTap(none);
    month->currentPage()->nextYearTap(none);
    EXPECT_EQ(shown(*month), "2025-02-01");

    // A grey day of the next month is chosen like any other.
    month->currentPage()->loadViewIfNeeded();
    // February 2025 starts on a Saturday, so weeks from Monday need five rows, and the last one
    // runs from 24 February to 2 March.
    ASSERT_EQ(month->currentPage()->numberOfRowsShown(), 5);
    const auto rows = month->currentPage()->getWeekArray();
    for (const auto& cell : rows[4]) {
        ASSERT_TRUE(cell->date());
        if (ym(*cell->date()) == "2025-03-01")
            cell->tapAction();
    }
    month->navigationItem()->rightBarButtonItem()->perform();
    // The chosen day comes first and Done second. The presenter only records, so the month stays
    // open in between.
    EXPECT_EQ(presenter->dates, (std::vector<std::string>{"2025-03-01", "none"}));
    EXPECT_EQ(presenter->roots, (std::vector<ui::ViewController*>{month.get(), month.get()}));
}

TEST_F(MonthPagesRootTest, ALongPressAndANewDayReturnToTheCurrentMonth) {
    auto month = open();
    month->setDate(CalendarUtil::getDateWithDay(1, 8, 2021));
    auto touches = window->beginTouches({{500, 400}});
    // The finger is held in two parts: 0.6 s must not be enough, 1.1 s in total must be.
    foundation::RunLoop::main().advance(0.6);
    EXPECT_EQ(shown(*month), "2021-08-01") << "half a second is not enough";
    foundation::RunLoop::main().advance(0.5);
    window->endTouches(touches);
    settle();
    EXPECT_EQ(shown(*month), "2024-05-01");

    month->setDate(CalendarUtil::getDateWithDay(1, 8, 2021));
    auto& center = foundation::NotificationCenter::defaultCenter();
    // Later on the same day: activation compares days, not times, and leaves the page alone.
    clock.emplace(qmtest::berlin(2024, 5, 15, 23, 50));
    center.post(ui::Application::DidBecomeActiveNotification, nullptr);
    EXPECT_EQ(shown(*month), "2021-08-01") << "same day: stays";
    // Five minutes into 1 June is a new day, so activation leaves August 2021 for the new current
    // month, June.
    clock.emplace(qmtest::berlin(2024, 6, 1, 0, 5));
    center.post(ui::Application::DidBecomeActiveNotification, nullptr);
    EXPECT_EQ(shown(*month), "2024-06-01");
}

TEST_F(MonthPagesRootTest, WithoutAccessTheGridHasNoDotsAndTheAlertShows) {
    // Overrides the answer from SetUp() and has to come before open(), where the page loads its
    // events.
    store::Authorization::record(false);
    auto month = open();
    settle();
    auto alert = std::dynamic_pointer_cast<ui::AlertController>(month->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), foundation::localizedString("NO_ACCESS_TITLE"));
    // Loading counts as finished without access too, so nothing waits for events that cannot come.
    EXPECT_TRUE(month->currentPage()->eventsLoaded());
    // Today closes what the root presents.
    month->menuTodayAction();
    settle();
    EXPECT_FALSE(month->presentedViewController());
    // The first alert is gone by now, so the alert found below was brought up by Add.
    month->menuAddAction();
    settle();
    EXPECT_TRUE(std::dynamic_pointer_cast<ui::AlertController>(month->presentedViewController()));
}

TEST_F(MonthPagesRootTest, PhonePagesSitBelowTheBarsAndClearOfLandscapeInsets) {
    // Covers the fixture's tablet setting until the end of this test.
    foundation::ScopedPlatform phone(foundation::DeviceIdiom::Phone);
    ui::Application::setStatusBarFrame({0, 0, 390, 47});
    auto month = open({390, 844});
    EXPECT_EQ(month->navigationItem()->leftBarButtonItem()->title(), CalendarUtil::getCurrentDateVeryShortStyle());
    // The page gets what the status bar (47) and the navigation bar (44) leave: 844 - 47 - 44 =
    // 753 points.
    EXPECT_EQ(month->pageViewController()->view()->frame(), (ui::Rect{0, 0, 390, 844 - 47 - 44}));

    ui::Application::setStatusBarFrame({0, 0, 844, 0});
    // Landscape has insets of 47 on the left and right, so the width is 844 - 94 = 750. The height
    // loses just the bar, 390 - 44 = 346; the bottom inset of 21 is not taken off.
    window->setSafeAreaInsets({0, 47, 21, 47});
    window->setFrame({0, 0, 844, 390});
    settle();
    window->layoutIfNeeded();
    EXPECT_EQ(month->maxHorizontalInset(), 47);
    EXPECT_EQ(month->pageViewController()->view()->frame(), (ui::Rect{47, 0, 844 - 94, 390 - 44}));
    // The inset only grows: back in portrait it stays.
    window->setSafeAreaInsets({47, 0, 34, 0});
    window->setFrame({0, 0, 390, 844});
    settle();
    EXPECT_EQ(month->maxHorizontalInset(), 47);
    // May 2024 runs from Wednesday to Friday and fills five weeks from Monday, also after two
    // rotations.
    EXPECT_EQ(month->currentPage()->numberOfRowsShown(), 5);
}

} // namespace
