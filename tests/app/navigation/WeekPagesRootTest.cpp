/*
 * Runs the planner's week root in a headless window and checks which pair of pages it shows and
 * what it presents on top. A fixture holds a test world with a fixed clock, storage and settings.
 * Tests first prepare access, flags and store, then call start(), which launches the application;
 * after that they send keys, touches, wheel notches, menu actions or activations. Turns and
 * presentations take time, so the host usually runs until idle before a result is read. Page
 * numbers count from today's week: 0 and 1 are its two pages, and each week adds 2.
 */
#include "app/navigation/MenuBar.h"
#include "app/navigation/WeekPagesRootViewController.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/MainStoryboard.h"
#include "app/shell/OpenProgramWithOptions.h"
#include "app/week/WeekViewController.h"
#include "app/welcome/InfoViewController.h"

#include "../AppTestSupport.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/AppWindow.h"
#include "platform/ui/controllers/Application.h"
#include "platform/ui/controllers/NavigationController.h"

#include <gtest/gtest.h>

using foundation::Date;
using qmtest::berlin;

namespace {

// The settings must be in place before start(), because the launch itself already decides on the
// welcome screen, the release notes, the alert and a waiting new item request.
class WeekRoot : public ::testing::Test {
protected:
    // The default moment is a Wednesday morning, so today lies on the left page and has days of
    // its week on both sides.
    explicit WeekRoot(Date now = berlin(2024, 5, 15, 10), foundation::DeviceIdiom idiom = foundation::DeviceIdiom::Tablet)
        : world(now, idiom) {}
    // Host and window go first, then the shared application, all while the world still exists,
    // since members are destroyed only after this body. The application and the add-event flag are
    // shared by the whole process, so leaving them set would carry state into the next test.
    ~WeekRoot() override {
        host.reset();
        window.reset();
        ui::Application::sharedApplication().reset();
        OpenProgramWithOptions::sharedInstance().setAddEventWindow(false);
    }

    // The planner's window on the week root, launched and idle.
    void start(ui::Size size = {1024, 768}) {
        // Registration comes before instantiation, as the storyboard object starts out knowing
        // nothing but its own name.
        registerMainStoryboard(*storyboard);
        root = std::dynamic_pointer_cast<WeekPagesRootViewController>(
            storyboard->instantiateViewControllerWithIdentifier("WeekPagesRootViewController"));
        window = std::make_shared<ui::AppWindow>(size, 1.0);
        nav = ui::NavigationController::initWithRootViewController(root);
        window->setRootViewController(nav);
        host = std::make_unique<host::HeadlessHost>(window);
        // Keyboard and wheel input are connected to this window before the launch, so tests can
        // send them as soon as start() returns.
        root->attachDesktopInput(*window);
        ui::Application::sharedApplication().launch(std::make_shared<AppDelegate>(), window);
        // Whatever the launch presents has settled by here, so tests can look at
        // presentedViewController straight away.
        host->runUntilIdle();
    }

    // Where a screenshot goes when QM_SCREENSHOT_DIR is set (for looking at).
    void screenshot(const std::string& name) {
        if (const char* dir = std::getenv("QM_SCREENSHOT_DIR"))
            host->writePNG((std::filesystem::path(dir) / (name + ".png")).string());
    }
    // Call this before start(). Both flags are needed: without the first the welcome screen covers
    // the spread, and with the first alone the release notes do.
    void skipWelcome() {
        world.defaults().setBool(true, "welcome_seen");
        world.defaults().setBool(true, "welcome_seen_1_34");
    }
    // The window loses and regains focus.
    void reactivate() {
        ui::Application::sharedApplication().resignActive();
        ui::Application::sharedApplication().becomeActive();
        host->runUntilIdle();
    }

    // Gives the left page's number first, then the right one's, so {2, 3} means next week and {-2,
    // -1} last week.
    std::vector<int32_t> shownPages() const {
        std::vector<int32_t> numbers;
        for (const auto& page : root->shownWeekPages())
            numbers.push_back(page->pageNumber());
        return numbers;
    }
    // Page numbers are relative to today, so after a change of day they can't tell which week is
    // really shown; this reads the date from the left page.
    Date firstDay() const { return root->shownWeekPages().at(0)->weekData()->getBeginningOfWeek(); }

    // Declared first and therefore destroyed last, after the controllers and window that work on
    // it.
    qmtest::PlannerWorld world;
    std::shared_ptr<ui::Storyboard> storyboard = std::make_shared<ui::Storyboard>("Test");
    std::shared_ptr<WeekPagesRootViewController> root;
    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<ui::AppWindow> window;
    std::unique_ptr<host::HeadlessHost> host;
};

} // namespace

TEST(WeekRootIndex, DatesMapToTheLeftPageOfTheirWeek) {
    qmtest::PlannerWorld world(berlin(2024, 5, 15, 10)); // a Wednesday
    // An index is twice the number of weeks from today's week, which begins on Monday 13 May.
    // Sunday 19 May at 23:00 still gives 0, Monday 20 May gives 2, and 13 May 2025 lies 52 weeks
    // on, so 2 × 52 = 104.
    struct Case {
        Date date;
        int32_t index;
    } cases[] = {
        {berlin(2024, 5, 19, 23), 0},  {berlin(2024, 5, 13), 0},   {berlin(2024, 5, 20), 2},
        {berlin(2024, 5, 12, 8), -2},  {berlin(2025, 5, 13), 104}, {berlin(2023, 5, 15), -104},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WeekPagesRootViewController::pageIndexForDate(c.date), c.index);
}

TEST_F(WeekRoot, StartsOnTodayAndTurnsByMenuKeysAndFingers) {
    world.grantAccess();
    skipWelcome();
    world.openStore();
    start();
    EXPECT_EQ(shownPages(), (std::vector<int32_t>{0, 1}));
    EXPECT_TRUE(nav->isNavigationBarHidden());
    // The tap that turns pages is gone; the pan takes up to five fingers and lets touches through.
    EXPECT_FALSE(root->pageViewController()->tapGestureRecognizer()->view());
    auto pan = WeekPagesRootViewController::panRecognizerOfPageViewController(*root->pageViewController());
    ASSERT_TRUE(pan);
    EXPECT_EQ(pan->maximumNumberOfTouches(), 5u);

    root->menuBackButtonAction();
    host->runUntilIdle();
    EXPECT_EQ(shownPages(), (std::vector<int32_t>{-2, -1}));
    root->menuForwardButtonAction();
    host->runUntilIdle();
    EXPECT_EQ(shownPages(), (std::vector<int32_t>{0, 1}));

    // Keys take the drag's modifiers: Ctrl four weeks (two fingers), Shift a year (three).
    ui::KeyEvent right;
    // Four weeks are eight pages, so the spread goes from 0 to 8.
    right.key = "Right";
    right.control = true;
    EXPECT_TRUE(host->key(right));
    host->runUntilIdle();
    EXPECT_EQ(shownPages(), (std::vector<int32_t>{8, 9}));
    ui::KeyEvent back;
    // A year is 52 weeks or 104 pages, not a calendar year: 8 - 104 = -96.
    back.key = "Left";
    back.shift = true;
    EXPECT_TRUE(host->key(back));
    host->runUntilIdle();
    EXPECT_EQ(shownPages(), (std::vector<int32_t>{-96, -95}));
    // One wheel notch turns one week, sideways or down; up turns back.
    EXPECT_TRUE(window->sendScroll(20, 0));
    host->runUntilIdle();
    EXPECT_EQ(shownPages(), (std::vector<int32_t>{-94, -93}));
    EXPECT_TRUE(window->sendScroll(0, 20));
    host->runUntilIdle();
    EXPECT_EQ(shownPages(), (std::vector<int32_t>{-92, -91}));
    EXPECT_TRUE(window->sendScroll(0, -20));
    host->runUntilIdle();
    EXPECT_EQ(shownPages(), (std::vector<int32_t>{-94, -93}));

    // Presses during a turn wait for it, up to three: five quick presses turn four weeks.
    ui::KeyEvent plain;
    // The first press starts a turn, three wait and the fifth is dropped, though the key still
    // counts as handled. From -94, four weeks of two pages lead to -86.
    plain.key = "Right";
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(host->key(plain));
        host->advance(0.05);
    }
    host->runUntilIdle();
    EXPECT_EQ(shownPages(), (std::vector<int32_t>{-86, -85}));
    EXPECT_FALSE(root->pagesState()->pageIsAnimating());
    ui::KeyEvent today;
    today.key = "T";
    EXPECT_TRUE(host->key(today));
    host->runUntilIdle();
    EXPECT_EQ(shownPages(), (std::vector<int32_t>{0, 1}));

    // Three fingers dragged from the right edge to the spine turn a year.
    host->drag({1000, 400}, {80, 400}, 3, 12, 0.3);
    host->runUntilIdle();
    EXPECT_EQ(shownPages(), (std::vector<int32_t>{104, 105}));
    EXPECT_FALSE(root->pagesState()->pageIsAnimating());
    // The same path with one finger turns a single week, so the number of fingers alone sets the
    // distance: 104 becomes 106.
    host->drag({1000, 400}, {80, 400}, 1, 12, 0.3);
    host->runUntilIdle();
    EXPECT_EQ(shownPages(), (std::vector<int32_t>{106, 107}));

    // Neither this jump nor todayEvent() is followed by a run of the host: the new pages must be
    // there as soon as the call returns.
    root->menuGoToDate(berlin(2024, 5, 20, 9));
    EXPECT_EQ(shownPages(), (std::vector<int32_t>{2, 3}));
    root->todayEvent();
    EXPECT_EQ(shownPages(), (std::vector<int32_t>{0, 1}));
}

TEST_F(WeekRoot, SwipeDownShowsTheMenuBarAndATouchHidesIt) {
    world.grantAccess();
    skipWelcome();
    world.openStore();
    start();
    ASSERT_TRUE(nav->isNavigationBarHidden());
    // A one-finger swipe down on the headings (which no page control takes).
    auto touches = host->touchDown({ui::Point{300, 20}});
    // Eight points down are too few to count as a swipe; the next move makes it twenty from the
    // start, and the bar appears.
    host->touchMove(touches, {{301, 28}});
    EXPECT_TRUE(nav->isNavigationBarHidden());
    host->touchMove(touches, {{302, 40}});
    host->touchUp(touches);
    host->runUntilIdle();
    EXPECT_FALSE(nav->isNavigationBarHidden());
    ASSERT_TRUE(root->menuBar());
    EXPECT_TRUE(root->menuBar()->hideButton());
    screenshot("week-root-menu-bar");

    // M opens the month pages over the spread.
    ui::KeyEvent month;
    month.key = "M";
    EXPECT_TRUE(host->key(month));
    host->runUntilIdle();
    EXPECT_TRUE(root->presentedViewController());
    screenshot("week-root-month-pages");
    // Keys now go to the month pages: Escape is their Done.
    ui::KeyEvent escape;
    escape.key = "Escape";
    EXPECT_TRUE(host->key(escape));
    host->runUntilIdle();
    EXPECT_FALSE(root->presentedViewController());
    // Sets the bar visible whatever the month pages left behind, so that the tap below has
    // something to hide.
    nav->setNavigationBarHidden(false, false);

    // A touch lifted where it landed is a tap, not a swipe, and hides the bar.
    auto again = host->touchDown({ui::Point{300, 600}});
    host->touchUp(again);
    host->runUntilIdle();
    EXPECT_TRUE(nav->isNavigationBarHidden());
}

// With neither flag set, the welcome screen wins and sets both flags at once. A new user therefore
// doesn't get the release notes afterwards, and a second call to displayWelcomeScreen() presents
// nothing.
TEST_F(WeekRoot, WelcomeOnceThenNeverTheReleaseNotes) {
    world.grantAccess();
    world.openStore();
    start();
    auto shown = std::dynamic_pointer_cast<ui::NavigationController>(root->presentedViewController());
    ASSERT_TRUE(shown);
    auto info = std::dynamic_pointer_cast<InfoViewController>(shown->topViewController());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->headingToDisplay(), foundation::localizedString("WELCOME_HEADING"));
    EXPECT_TRUE(world.defaults().boolForKey("welcome_seen"));
    EXPECT_TRUE(world.defaults().boolForKey("welcome_seen_1_34"));
    root->dismissViewControllerAnimated(false);
    host->runUntilIdle();
    root->displayWelcomeScreen();
    host->runUntilIdle();
    EXPECT_FALSE(root->presentedViewController());
}

// The older flag alone marks someone who has used the planner before, which selects the other
// heading on the same kind of screen.
TEST_F(WeekRoot, ReleaseNotesOnceForAnEarlierUser) {
    world.grantAccess();
    world.defaults().setBool(true, "welcome_seen");
    world.openStore();
    start();
    auto shown = std::dynamic_pointer_cast<ui::NavigationController>(root->presentedViewController());
    ASSERT_TRUE(shown);
    auto info = std::dynamic_pointer_cast<InfoViewController>(shown->topViewController());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->headingToDisplay(), foundation::localizedString("RELEASE_NOTES_HEADING"));
    EXPECT_TRUE(world.defaults().boolForKey("welcome_seen_1_34"));
}

// The count must pass 30, not just reach it: the launch brings 29 to 30 and shows nothing, the
// next activation makes 31 and presents the promotion.
TEST_F(WeekRoot, PromotionAfterThirtyActivationsAtMostOnceAYear) {
    world.grantAccess();
    world.defaults().setBool(true, "welcome_seen");
    world.defaults().setBool(true, "welcome_seen_1_34");
    world.defaults().setInteger(29, "launch_count"); // the launch makes it 30
    world.openStore();
    start();
    EXPECT_FALSE(root->adCondition());
    EXPECT_FALSE(root->presentedViewController());
    reactivate(); // 31
    ASSERT_TRUE(root->presentedViewController());
    EXPECT_EQ(root->presentedViewController()->modalPresentationStyle(), ui::ModalPresentationStyle::FullScreen);
    root->infoViewDidFinish(*root->presentedViewController());
    host->runUntilIdle();
    EXPECT_FALSE(root->presentedViewController());
    // Once seen, the promotion is held back by date although the count stays above 30: 364 days
    // later is too early, 365 days later is enough.
    EXPECT_TRUE(world.defaults().boolForKey("ad1_seen"));
    EXPECT_FALSE(root->adCondition());
    {
        foundation::ScopedFixedClock later(berlin(2025, 5, 14, 10)); // 364 days on
        EXPECT_FALSE(root->adCondition());
    }
    foundation::ScopedFixedClock yearLater(berlin(2025, 5, 15, 10));
    EXPECT_TRUE(root->adCondition());
    // Date and count still qualify here, so the change of platform alone turns the condition off.
    foundation::ScopedPlatform old(foundation::DeviceIdiom::Tablet, 13);
    EXPECT_FALSE(root->adCondition());
}

TEST_F(WeekRoot, NewItemRequestOpensTheEditorOnToday) {
    world.grantAccess();
    world.defaults().setBool(true, "welcome_seen");
    world.defaults().setBool(true, "welcome_seen_1_34");
    world.openStore();
    start();
    // Moves to next week first; otherwise the spread would already be on today and the return
    // couldn't be seen.
    root->menuForwardButtonAction();
    host->runUntilIdle();
    ASSERT_TRUE(ui::Application::sharedApplication().handleOpenURL("QuillmarkNew://"));
    host->runUntilIdle();
    EXPECT_EQ(shownPages(), (std::vector<int32_t>{0, 1}));
    // The request is used up once the editor is presented, so a later activation doesn't open
    // another one.
    EXPECT_FALSE(OpenProgramWithOptions::sharedInstance().addEventWindow());
    // Wednesday is on the left page; its box presents the editor.
    auto left = root->shownWeekPages().at(0);
    auto editor = qmtest::presentedEventEditor(left);
    ASSERT_TRUE(editor);
    // The clock stands at 10:00 and the proposed start is 11:00 on the same day.
    EXPECT_EQ(editor->event()->startDate(), berlin(2024, 5, 15, 11));
}

TEST_F(WeekRoot, WithoutAccessTheSpreadIsEmptyAndActionsBringTheAlert) {
    world.grantAccess(false);
    world.addEvent("a", "Standup", berlin(2024, 5, 15, 9), berlin(2024, 5, 15, 10));
    world.openStore();
    // Set before the launch, so the launch meets a waiting request that it can't fulfil: the alert
    // takes the editor's place, and the flag is cleared all the same.
    OpenProgramWithOptions::sharedInstance().setAddEventWindow(true);
    start();
    for (const auto& page : root->shownWeekPages())
        for (auto index : page->dayIndexes())
            EXPECT_TRUE(page->day(index).dayView->subviews().empty());
    auto alert = std::dynamic_pointer_cast<ui::AlertController>(root->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), foundation::localizedString("NO_ACCESS_TITLE"));
    EXPECT_FALSE(OpenProgramWithOptions::sharedInstance().addEventWindow());
}

TEST_F(WeekRoot, ActivationOnANewDayReturnsToToday) {
    world.grantAccess();
    world.defaults().setBool(true, "welcome_seen");
    world.defaults().setBool(true, "welcome_seen_1_34");
    world.openStore();
    start();
    root->menuForwardButtonAction();
    host->runUntilIdle();
    // Regaining focus on the same day must leave the user on the week they had turned to.
    reactivate();
    EXPECT_EQ(shownPages(), (std::vector<int32_t>{2, 3}));
    // Five minutes into Monday 20 May the week shown as {2, 3} has become {0, 1}. The numbers
    // alone would also fit the old week, hence the check of the first day.
    foundation::ScopedFixedClock nextWeek(berlin(2024, 5, 20, 0, 5));
    reactivate();
    EXPECT_EQ(shownPages(), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(firstDay(), berlin(2024, 5, 20));
}

// Ctrl+P while a page turns says in the window that there is nothing to print yet;
// at rest it prints the spread and says what was done.
TEST_F(WeekRoot, PrintTellsInTheWindowWhatWasDone) {
    world.grantAccess();
    skipWelcome();
    world.addEvent("a", "Printed standup", berlin(2024, 5, 15, 9), berlin(2024, 5, 15, 10));
    world.openStore();
    qmtest::TempDir folders;
    std::filesystem::create_directories(folders.path() / "bin");
    std::ofstream(folders.path() / "bin" / "xdg-open") << "#!/bin/sh\nexit 0\n";
    std::filesystem::permissions(folders.path() / "bin" / "xdg-open", std::filesystem::perms::owner_all);
    // PATH holds only this folder, so no real viewer can start, and the runtime folder leads the
    // PDF into the temporary directory. Both guards end before that directory does, as locals are
    // destroyed in reverse order.
    qmtest::ScopedEnv path("PATH", (folders.path() / "bin").string());
    qmtest::ScopedEnv runtime("XDG_RUNTIME_DIR", folders.path().string());
    start();
    ui::KeyEvent print;
    print.key = "P";
    print.control = true;
    // Returns an empty string while no alert is up, which the waiting loop below relies on.
    const auto alertMessage = [&] {
        auto alert = std::dynamic_pointer_cast<ui::AlertController>(root->presentedViewController());
        return alert ? alert->message() : std::string();
    };

    auto touches = host->touchDown({ui::Point{1000, 400}});
    // The finger stays down after 300 points, which holds the turn open while the print key is
    // pressed.
    host->touchMove(touches, {{700, 400}});
    ASSERT_TRUE(root->pageViewController()->isTurning());
    EXPECT_TRUE(host->key(print));
    EXPECT_EQ(alertMessage(), foundation::localizedString("PRINT_NOTHING"));
    host->touchUp(touches);
    host->runUntilIdle();
    root->dismissViewControllerAnimated(false);
    // Puts today's week back whichever way the released turn ended, since the file name checked
    // below depends on it.
    root->loadFirstPages();
    host->runUntilIdle();

    EXPECT_TRUE(host->key(print));
    // Waits in steps of 0.025 seconds, at most 400 of them or about ten seconds, and stops at the
    // first message.
    for (int turn = 0; turn < 400 && alertMessage().empty(); ++turn)
        foundation::RunLoop::main().runOnce(0.025);
    const std::string prefix = "Opened in your PDF viewer: ";
    ASSERT_EQ(alertMessage().substr(0, prefix.size()), prefix);
    // The assertion above has to stop the test on a shorter message, because substr throws when it
    // starts past the end.
    const std::filesystem::path pdf = alertMessage().substr(prefix.size());
    EXPECT_EQ(pdf.parent_path(), folders.path() / "quillmark" / "print");
    // Named after the week's first day, Sunday or Monday by the settings.
    EXPECT_EQ(pdf.filename().string().substr(0, 24), "quillmark-week-2024-05-1");
    EXPECT_TRUE(std::filesystem::exists(pdf));
    // The alert's animations end before the window goes, so nothing of them keeps the root.
    host->runUntilIdle();
    root->dismissViewControllerAnimated(false);
    host->runUntilIdle();
}
