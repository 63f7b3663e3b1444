/*
 * Exercises the base page root through a small recording subclass, placed in a navigation
 * controller and a window on a fixed clock with simulated taps. The tests cover what a new day
 * does on activation, which taps near the top edge toggle the menu bar, the alert for missing
 * access, and the removal of a page controller's tap recogniser. The usual path is to set the
 * clock, device and status bar, call show(), act, call settle() and then read the counters of the
 * recording root. The clock, status bar frame and settings handler are shared by the whole
 * program, so the fixture resets them after each test.
 */
#include "app/navigation/RootViewController.h"
#include "app/navigation/MenuBar.h"

#include "../../platform/foundation/TestSupport.h"
#include "../../platform/ui/controllers/ControllerTestSupport.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/ScopedEnvironment.h"
#include "platform/ui/controllers/NavigationController.h"
#include "platform/ui/controls/Button.h"

#include <gtest/gtest.h>

#include <algorithm>

using foundation::DeviceIdiom;

namespace {

// A page root that records what the base calls on it.
class RecordingRoot : public RootViewController {
public:
    explicit RecordingRoot(bool withMenu) : m_withMenu(withMenu) {}
    // The base offers two ways of loading, and the flag picks one. The menu gesture is added in
    // both cases, so the tap band does not depend on the menu bar.
    void viewDidLoad() override {
        if (m_withMenu)
            loadSuper();
        else
            loadSuperWithoudMenu();
        addMenuGesture();
    }
    // Stays at 0 after show(), so a count of 1 stands for a reload caused by an activation.
    void loadFirstPages() override { ++firstPagesLoads; }
    void menuChange(bool hidden) override { menuChanges.push_back(hidden); }

    int firstPagesLoads = 0;
    // Holds one entry per toggle, in order: false when the bar was shown, true when it was hidden.
    // Calling setNavigationBarHidden() directly adds no entry, so the tests can hide the bar first
    // without disturbing the record.
    std::vector<bool> menuChanges;

private:
    bool m_withMenu;
};

class RootViewControllerTest : public qmtest::ControllerTest {
protected:
    void SetUp() override {
        // Read before the base SetUp runs, so that TearDown puts back the mode that held before
        // this fixture.
        wasManualTime = foundation::RunLoop::main().manualTime();
        qmtest::ControllerTest::SetUp();
        foundation::Clock::fix(qmtest::berlin(2024, 5, 15, 10, 30));
    }
    void TearDown() override {
        qmtest::ControllerTest::TearDown();
        // Later tests of this program may run on real time.
        foundation::RunLoop::main().setManualTime(wasManualTime);
        ui::Application::setStatusBarFrame({});
        // The handler set in the alert test captures a local vector by reference. It has to go
        // before another test could call it.
        ui::Application::sharedApplication().setSettingsPageHandler({});
        foundation::Clock::reset();
    }
    // The root inside a navigation controller, shown in a window of the device's size.
    void show(bool withMenu = true, ui::Size size = {1024, 768}) {
        // A new root each time, so the counters start from zero. The root notes the clock's time
        // as it loads, so a test that needs another starting time must fix the clock before
        // calling show().
        root = std::make_shared<RecordingRoot>(withMenu);
        nav = ui::NavigationController::initWithRootViewController(root);
        window = shownWindow(nav, size);
        settle();
    }
    static void becomeActive() {
        // Posts only the notification; the application object itself does not change state here.
        foundation::NotificationCenter::defaultCenter().post(ui::Application::DidBecomeActiveNotification);
    }

    bool wasManualTime = false;
    qmtest::ScopedConfigHome config;
    // Members are destroyed in reverse order, so the window, the navigation controller and the
    // root go before the platform and environment they were built under.
    foundation::ScopedPlatform platform{DeviceIdiom::Tablet};
    foundation::ScopedEnvironment env{"en_US", "Europe/Berlin", {"en"}};
    std::shared_ptr<RecordingRoot> root;
    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<ui::AppWindow> window;
};

// What counts is that the day differs from the stored one. 23:59:59 on 15 May is more than
// thirteen hours on but the same day, so nothing reloads; 14 May is earlier and reloads all the
// same.
TEST_F(RootViewControllerTest, ActivationReloadsTodayOnlyOnALaterDay) {
    struct Case {
        const char* what;
        foundation::Date activeAt;
        bool reloads;
    } cases[] = {
        {"later the same day", qmtest::berlin(2024, 5, 15, 23, 59, 59), false},
        {"just after midnight", qmtest::berlin(2024, 5, 16, 0, 0, 1), true},
        {"days later", qmtest::berlin(2024, 5, 19, 8, 0), true},
        {"a day back (clock set back)", qmtest::berlin(2024, 5, 14, 12, 0), true},
    };
    for (bool withMenu : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (withMenu ? ", with menu" : ", without menu"));
            // The case before has moved the clock, so it goes back to 10:30 before the next root
            // loads and stores its time.
            foundation::Clock::fix(qmtest::berlin(2024, 5, 15, 10, 30));
            show(withMenu);
            EXPECT_EQ(root->menuBar() != nullptr, withMenu);
            auto loadedAt = root->lastToday();
            EXPECT_EQ(loadedAt, qmtest::berlin(2024, 5, 15, 10, 30));

            foundation::Clock::fix(c.activeAt);
            becomeActive();
            EXPECT_EQ(root->firstPagesLoads, c.reloads ? 1 : 0);
            // A reload stores the time of the activation, which is why the second activation finds
            // the same day and does nothing. Without a reload the time of loading stays: 10:30,
            // not 23:59:59.
            EXPECT_EQ(root->lastToday(), c.reloads ? c.activeAt : loadedAt);
            // A second activation on the same new day leaves the pages alone.
            becomeActive();
            EXPECT_EQ(root->firstPagesLoads, c.reloads ? 1 : 0);
            window.reset();
        }
    }
}

TEST_F(RootViewControllerTest, TheTodayButtonShowsTheNewDateAfterMidnight) {
    show();
    // The short form with the month first follows from the en_US locale of the fixture.
    EXPECT_EQ(root->menuBar()->todayButton()->title(), "5/15/24");
    foundation::Clock::fix(qmtest::berlin(2024, 5, 16, 0, 5));
    becomeActive();
    EXPECT_EQ(root->menuBar()->todayButton()->title(), "5/16/24");
}

TEST_F(RootViewControllerTest, ADestroyedRootNoLongerHearsActivations) {
    show();
    // A weak pointer does not keep the root alive, so it can tell whether the last owner has let
    // go. The window, the navigation controller and the fixture's own pointer all have to be
    // released first.
    std::weak_ptr<RecordingRoot> weakRoot = root;
    window.reset();
    nav.reset();
    root.reset();
    settle();
    ASSERT_TRUE(weakRoot.expired());
    // The date is a new day, so a root that still listened would go on to reload its pages instead
    // of returning early.
    foundation::Clock::fix(qmtest::berlin(2024, 5, 20));
    becomeActive(); // must not reach the dead root
}

// The distance is the tap's y less the thickness of the status bar, and the band ends before 35
// points on a phone and 63 on a tablet. With a 20-point bar, 54.9 gives 34.9 and counts on a
// phone, while 55 gives 35 and does not. For the sideways bar, y = 90 gives 70 and misses; taking
// its height of 1024 would give a negative distance and a toggle.
TEST_F(RootViewControllerTest, TopEdgeTapBandsDependOnTheDevice) {
    struct Case {
        DeviceIdiom idiom;
        ui::Rect statusBar;
        double y; // window point of the tap
        bool toggles;
    } cases[] = {
        // 20 points below a 20-point status bar: both devices.
        {DeviceIdiom::Phone, {0, 0, 390, 20}, 40, true},
        {DeviceIdiom::Tablet, {0, 0, 1024, 20}, 40, true},
        // On the status bar itself (a negative distance).
        {DeviceIdiom::Phone, {0, 0, 390, 20}, 5, true},
        // The edges of the bands, truncated to whole points.
        {DeviceIdiom::Phone, {0, 0, 390, 20}, 54.9, true},
        {DeviceIdiom::Phone, {0, 0, 390, 20}, 55, false},
        {DeviceIdiom::Tablet, {0, 0, 1024, 20}, 55, true},
        {DeviceIdiom::Tablet, {0, 0, 1024, 20}, 82.5, true},
        {DeviceIdiom::Tablet, {0, 0, 1024, 20}, 83, false},
        // 50 points below: tablets only; 70 points below: neither.
        {DeviceIdiom::Phone, {0, 0, 390, 20}, 70, false},
        {DeviceIdiom::Tablet, {0, 0, 1024, 20}, 70, true},
        {DeviceIdiom::Phone, {0, 0, 390, 20}, 90, false},
        {DeviceIdiom::Tablet, {0, 0, 1024, 20}, 90, false},
        // A status bar reported sideways counts by its thickness.
        {DeviceIdiom::Tablet, {0, 0, 20, 1024}, 70, true},
        {DeviceIdiom::Tablet, {0, 0, 20, 1024}, 90, false},
        // No status bar.
        {DeviceIdiom::Phone, {}, 34, true},
        {DeviceIdiom::Phone, {}, 35, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.idiom == DeviceIdiom::Phone ? "phone" : "tablet") +
                     " y=" + std::to_string(c.y) + " bar " + std::to_string(c.statusBar.width()) + "x" +
                     std::to_string(c.statusBar.height()));
        // Hides the fixture's member of the same name for one round. It must stand before show(),
        // so that the root is built and tapped as on that device.
        foundation::ScopedPlatform platform(c.idiom);
        ui::Application::setStatusBarFrame(c.statusBar);
        show(true, c.idiom == DeviceIdiom::Phone ? ui::Size{390, 844} : ui::Size{1024, 768});
        // Each round starts with a hidden bar, so a tap that counts can be seen as the bar
        // appearing.
        nav->setNavigationBarHidden(true, false);
        settle();
        tap(*window, {200, c.y});
        settle();
        EXPECT_EQ(!nav->isNavigationBarHidden(), c.toggles);
        EXPECT_EQ(root->menuChanges, c.toggles ? std::vector<bool>{false} : std::vector<bool>{});
        window.reset();
    }
}

TEST_F(RootViewControllerTest, TwoCountingTapsShowAndHideTheMenuBarAgain) {
    ui::Application::setStatusBarFrame({0, 0, 1024, 20});
    show();
    nav->setNavigationBarHidden(true, false);
    settle();
    // Below the bar once it shows, so the second tap reaches the root too.
    tap(*window, {500, 70});
    // The first tap has to be worked off before the second, or the bar's state in between could
    // not be checked.
    settle();
    EXPECT_FALSE(nav->isNavigationBarHidden());
    tap(*window, {500, 70});
    settle();
    EXPECT_TRUE(nav->isNavigationBarHidden());
    EXPECT_EQ(root->menuChanges, (std::vector<bool>{false, true}));
}

TEST_F(RootViewControllerTest, TheTapBandLeavesTapsToControlsInsideTheRoot) {
    ui::Application::setStatusBarFrame({0, 0, 1024, 20});
    show();
    nav->setNavigationBarHidden(true, false);
    auto button = std::make_shared<ui::Button>();
    int taps = 0;
    button->addTarget([&](ui::Control&) { ++taps; }, ui::ControlEventTouchUpInside);
    // The button covers y from 40 to 240. The tap at 50 lies 30 points below the status bar, so it
    // is in the band and on the button; the tap at 200 is 180 points below and only on the button.
    // That makes two button taps but one menu change.
    button->setFrame({100, 40, 200, 200}); // reaches into the band
    root->view()->addSubview(button);
    settle();
    tap(*window, {150, 50});
    tap(*window, {150, 200});
    settle();
    EXPECT_EQ(taps, 2);
    EXPECT_EQ(root->menuChanges, std::vector<bool>{false}) << "the band still counts";
}

TEST_F(RootViewControllerTest, TheNoAccessAlertOpensTheSettingsPage) {
    struct Case {
        std::vector<std::string> languages;
        const char* locale;
    } cases[] = {{{"en"}, "en_US"}, {{"de"}, "de_DE"}, {{"nl"}, "nl_NL"}};
    std::string lastTitle;
    for (const auto& c : cases) {
        // Lies over the fixture's environment for one round, so the alert and the expected texts
        // are looked up in the same language.
        foundation::ScopedEnvironment language(c.locale, "Europe/Berlin", c.languages);
        show();
        std::vector<std::string> opened;
        ui::Application::sharedApplication().setSettingsPageHandler([&](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        auto alert = root->createAlertControllerNoPermission();
        EXPECT_EQ(alert->title(), foundation::localizedString("NO_ACCESS_TITLE"));
        EXPECT_EQ(alert->message(), foundation::localizedString("NO_ACCESS_MESSAGE"));
        EXPECT_NE(alert->title(), "NO_ACCESS_TITLE") << "every language has the text";
        // Compares with the title of the round before, so a text kept from an earlier language
        // would fail here.
        EXPECT_NE(alert->title(), lastTitle) << "looked up when the alert is built";
        lastTitle = alert->title();
        EXPECT_EQ(alert->preferredStyle(), ui::AlertControllerStyle::Alert);
        ASSERT_EQ(alert->actions().size(), 1u);
        EXPECT_EQ(alert->actions()[0]->title(), "OK");
        EXPECT_EQ(alert->actions()[0]->style(), ui::AlertActionStyle::Default);

        ASSERT_TRUE(root->presentViewController(alert, true));
        settle();
        alert->chooseAction(alert->actions()[0]);
        // The settings page is asked for at once, while the alert is still closing.
        EXPECT_EQ(opened, std::vector<std::string>{ui::Application::OpenSettingsURLString});
        EXPECT_TRUE(alert->isBeingDismissed());
        settle();
        EXPECT_EQ(root->presentedViewController(), nullptr);
        // Still one entry after the alert has closed: the end of the dismissal does not open the
        // page a second time.
        EXPECT_EQ(opened.size(), 1u);
        window.reset();
    }
}

TEST_F(RootViewControllerTest, OnlyThePageControllersTapRecogniserIsRemoved) {
    show();
    auto pages = ui::PageViewController::initWithTransitionStyle(
        ui::PageViewControllerTransitionStyle::PageCurl,
        ui::PageViewControllerNavigationOrientation::Horizontal);
    // Not loaded yet: it has no recognisers, and nothing changes.
    auto rootRecognizers = root->view()->gestureRecognizers();
    // Asking for the recognisers must not load the view as a side effect, which the check of
    // isViewLoaded() below confirms.
    root->removeTapToCurlGesture(*pages);
    EXPECT_EQ(root->view()->gestureRecognizers(), rootRecognizers);
    EXPECT_FALSE(pages->isViewLoaded());

    root->addChildViewController(pages);
    // Calling view() loads the page controller's view, and its recognisers exist from then on. The
    // calls follow the usual order for a child controller: add the child, add its view, then
    // report the move.
    root->view()->addSubview(pages->view());
    pages->didMoveToParentViewController(root);
    // Kept from before the removal, so the count below looks for this very object.
    auto tapOfPages = pages->tapGestureRecognizer();
    ASSERT_TRUE(tapOfPages);
    root->removeTapToCurlGesture(*pages);
    const auto& left = pages->view()->gestureRecognizers();
    EXPECT_EQ(std::count(left.begin(), left.end(), tapOfPages), 0);
    EXPECT_EQ(std::count(left.begin(), left.end(), pages->panGestureRecognizer()), 1);
    // The root keeps its own tap band.
    EXPECT_EQ(root->view()->gestureRecognizers(), rootRecognizers);
    // The single recogniser is the one from addMenuGesture().
    ASSERT_EQ(rootRecognizers.size(), 1u);

    // Again: nothing left to take.
    root->removeTapToCurlGesture(*pages);
    EXPECT_EQ(pages->view()->gestureRecognizers().size(), 1u);
}

TEST_F(RootViewControllerTest, AppearingHidesTheToolbar) {
    // Does not use show(), because the toolbar must already be visible when the root appears.
    // Another controller therefore sits at the bottom of the stack and the root is pushed on top
    // of it.
    root = std::make_shared<RecordingRoot>(true);
    auto first = std::make_shared<ui::ViewController>();
    nav = ui::NavigationController::initWithRootViewController(first);
    window = shownWindow(nav);
    nav->setToolbarHidden(false);
    settle();
    nav->pushViewController(root, false);
    settle();
    EXPECT_TRUE(nav->isToolbarHidden());
    EXPECT_TRUE(root->isAppeared());
}

} // namespace
