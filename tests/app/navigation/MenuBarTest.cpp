/*
 * Tests the menu bar of the page roots and, at the end, the swipe-down gesture. show() builds a
 * window with one or two roots that record commands, each with its own bar; a test then calls a
 * command or performs a button, lets the run loop settle and looks at what the top root presents.
 * Clock, access, event store and platform are shared by the whole program, so they are replaced
 * for each test and put back in TearDown or by scoped members. Changes to storyboard or access
 * that a test needs come before show(). The gesture tests send touches straight to the recognizer
 * and need no run loop.
 */
#include "app/navigation/MenuBar.h"
#include "app/monthday/MonthPagesRootViewController.h"
#include "app/monthday/MonthScreens.h"
#include "app/navigation/RootViewController.h"
#include "app/navigation/SwipeDownGesture.h"
#include "app/welcome/InfoViewController.h"

#include "../../platform/foundation/TestSupport.h"
#include "../../platform/ui/controllers/ControllerTestSupport.h"
#include "core/EventStoreSingleton.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/ScopedEnvironment.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/settings/SettingsViewController.h"
#include "platform/store/Authorization.h"
#include "platform/ui/controllers/NavigationController.h"
#include "platform/ui/controllers/PresentationController.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

using foundation::DeviceIdiom;
using Buttons = std::vector<std::shared_ptr<ui::BarButtonItem>>;

namespace {

// A page root that records the menu commands it receives.
class HandlerRoot : public RootViewController {
public:
    // Chosen at construction, so the setting is there before the view loads and the bar gets its
    // buttons.
    explicit HandlerRoot(bool withAdd) { setHasAddButton(withAdd); }
    void viewDidLoad() override { loadSuper(); }
    void menuTodayAction() override { log.push_back("today"); }
    void menuBackButtonAction() override { log.push_back("back"); }
    void menuForwardButtonAction() override { log.push_back("forward"); }
    void menuAddAction() override { log.push_back("add"); }
    void menuHideAction() override { log.push_back("hide"); }
    void menuPrintAction() override { log.push_back("print"); }
    void menuGoToDate(foundation::Date date) override { dates.push_back(date); }

    // One word per command in the order of arrival, so a test can compare the whole sequence at
    // once. Dates go to a list of their own.
    std::vector<std::string> log;
    std::vector<foundation::Date> dates;
};

// Stands in for the screens other parts of the planner provide.
class StandIn : public ui::ViewController {
public:
    explicit StandIn(std::string identifier) : identifier(std::move(identifier)) {}
    std::string identifier;
};

class MenuBarTest : public qmtest::ControllerTest {
protected:
    void SetUp() override {
        // Noted before the base class sets up, because that may change the mode; TearDown gives
        // this value back.
        wasManualTime = foundation::RunLoop::main().manualTime();
        qmtest::ControllerTest::SetUp();
        foundation::Clock::fix(qmtest::berlin(2024, 5, 15, 10, 30));
        for (auto [id, title] : {std::pair{"home", "Home"}, std::pair{"work", "Work"}}) {
            // A calendar is a directory in the store whose name is the identifier, with the title
            // in its "displayname" file: "home" is looked up by identifier and listed as "Home".
            std::filesystem::create_directories(storeDir.path() / id);
            std::ofstream(storeDir.path() / id / "displayname") << title;
        }
        store::Authorization::reload();
        // Access is granted by default; a test about refused access records the opposite before it
        // calls show().
        store::Authorization::record(true);
        // Created only now that both calendar directories are on disk, and put in place of the
        // shared store, so the menu bar works on the temporary one.
        EventStoreSingleton::setSharedInstanceForTesting(
            store::EventStore::create(storeDir.path().string(), false));
        // The identifier is captured by value because the function outlives the loop variable. A
        // test that needs the real month pages registers them again under the same identifier.
        for (const char* id : {"MonthPagesRootViewController", "SearchView"})
            storyboard->registerViewController(id, [id] { return std::make_shared<StandIn>(id); });
        storyboard->registerViewController("InfoView", [] { return std::make_shared<InfoViewController>(); });
    }
    void TearDown() override {
        qmtest::ControllerTest::TearDown();
        // Later tests of this program may run on real time.
        foundation::RunLoop::main().setManualTime(wasManualTime);
        // Takes the test store out of the singleton while its temporary directory still exists;
        // the directory member is destroyed after TearDown.
        EventStoreSingleton::setSharedInstanceForTesting(nullptr);
        store::Authorization::reload();
        ui::Application::setStatusBarFrame({});
        foundation::Clock::reset();
    }
    // A week-style root (no Add button) at the bottom of the stack; with `pushDayRoot`
    // a day-style root (Add button) on top of it. `root` is the top one.
    void show(DeviceIdiom idiom = DeviceIdiom::Tablet, bool pushDayRoot = false) {
        // Assignment alone would create the new platform before destroying the old one, which
        // would then restore its saved state over the new one.
        platform.reset(); // restore before the next one saves
        platform = std::make_unique<foundation::ScopedPlatform>(idiom);
        ui::Application::setStatusBarFrame({0, 0, idiom == DeviceIdiom::Phone ? 390.0 : 1024.0, 20});
        weekRoot = std::make_shared<HandlerRoot>(false);
        // The roots get their storyboard before they are shown, since the menu commands look up
        // their screens in it.
        weekRoot->setStoryboard(storyboard);
        nav = ui::NavigationController::initWithRootViewController(weekRoot);
        window = shownWindow(nav, idiom == DeviceIdiom::Phone ? ui::Size{390, 844} : ui::Size{1024, 768});
        settle();
        // Without a pushed root both pointers name the same object, so a test that wants the root
        // gone has to release both.
        root = weekRoot;
        if (pushDayRoot) {
            root = std::make_shared<HandlerRoot>(true);
            root->setStoryboard(storyboard);
            nav->pushViewController(root, false);
            // The push has no animation, but layout and appearance still have to finish before a
            // test looks at the bar.
            settle();
        }
    }
    // Valid only after show(), and it follows `root`: with a pushed day root this is the day
    // root's bar, while the week root keeps its own.
    MenuBar& bar() { return *root->menuBar(); }
    std::shared_ptr<ui::ViewController> presented() { return root->presentedViewController(); }
    // The first screen inside the presented navigation controller.
    std::shared_ptr<ui::ViewController> presentedScreen() {
        // Gives null when nothing is presented and also when the presented controller is no
        // navigation controller, as with an alert. Tests that expect an alert therefore look at
        // presented() itself.
        auto presentedNav = std::dynamic_pointer_cast<ui::NavigationController>(presented());
        return presentedNav && !presentedNav->viewControllers().empty()
                   ? presentedNav->viewControllers().front()
                   : nullptr;
    }
    static ui::Rect windowFrameOf(const std::shared_ptr<ui::BarButtonItem>& button) {
        // A frame is given in the coordinates of the superview, so the superview does the
        // conversion; the null target stands for the window. The button must already be in a bar,
        // or it has no superview to ask.
        auto v = button->view();
        return v->superview()->convertRect(v->frame(), static_cast<const ui::View*>(nullptr));
    }
    // Reads the selection back from the shared store and not from the chooser, so it shows what
    // was really saved.
    std::vector<std::string> selectedTitles() {
        std::vector<std::string> titles;
        for (const auto& c : EventStoreSingleton::sharedInstance()->getCalendarArray())
            titles.push_back(c->title());
        return titles;
    }

    bool wasManualTime = false;
    qmtest::ScopedConfigHome config;
    qmtest::TempDir storeDir;
    foundation::ScopedEnvironment env{"en_US", "Europe/Berlin", {"en"}};
    std::unique_ptr<foundation::ScopedPlatform> platform;
    std::shared_ptr<ui::Storyboard> storyboard = std::make_shared<ui::Storyboard>("Test");
    std::shared_ptr<HandlerRoot> weekRoot, root;
    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<ui::AppWindow> window;
};

// Index 0 is the button at the right edge. The week root has eight buttons there; the day root
// puts Add in front of the same eight, which makes nine.
TEST_F(MenuBarTest, ButtonsRunFromTheRightEdgeInwards) {
    show(DeviceIdiom::Tablet, true);
    const MenuBar& week = *weekRoot->menuBar();
    const MenuBar& day = bar();
    Buttons common{week.todayButton(),     week.printButton(),     week.monthViewButton(), week.searchButton(),
                   week.remindersButton(), week.calendarsButton(), week.helpButton(),      week.settingsButton()};
    EXPECT_EQ(weekRoot->navigationItem()->rightBarButtonItems(), common);
    EXPECT_EQ(weekRoot->navigationItem()->leftBarButtonItems(), Buttons{week.hideButton()});
    EXPECT_EQ(week.addButton(), nullptr);
    // Today and Print are excepted because they may show a title instead; a missing image resource
    // would leave another button without its picture.
    for (const auto& b : common)
        EXPECT_TRUE(b == week.todayButton() || b == week.printButton() || b->image()) << "every image resource exists";
    EXPECT_EQ(week.printButton()->title(), foundation::localizedString("PRINT_BUTTON"));
    EXPECT_TRUE(week.hideButton()->image());

    const auto& right = root->navigationItem()->rightBarButtonItems();
    ASSERT_EQ(right.size(), 9u);
    EXPECT_EQ(right[0], day.addButton());
    EXPECT_EQ(right[0]->systemItem(), ui::BarButtonSystemItem::Add);
    EXPECT_EQ(Buttons(right.begin() + 1, right.end()),
              (Buttons{day.todayButton(), day.printButton(), day.monthViewButton(), day.searchButton(),
                       day.remindersButton(), day.calendarsButton(), day.helpButton(), day.settingsButton()}));
    // The left side stays empty on the day root, because a button of its own there would compete
    // with the back button.
    EXPECT_TRUE(root->navigationItem()->leftBarButtonItems().empty());
    EXPECT_EQ(day.hideButton(), nullptr);
    EXPECT_TRUE(nav->navigationBar()->backButtonItem()) << "the day root keeps its way back";

    // Page moves go to the root the bar belongs to.
    day.addButton()->perform();
    day.todayButton()->perform();
    day.printButton()->perform();
    // The week root is covered by the day root at this point, yet its bar must still report to it
    // and not to the root on top.
    week.hideButton()->perform();
    week.todayButton()->perform();
    week.printButton()->perform();
    EXPECT_EQ(root->log, (std::vector<std::string>{"add", "today", "print"}));
    EXPECT_EQ(weekRoot->log, (std::vector<std::string>{"hide", "today", "print"}));
    // Back and forward have no button in the bar, so the commands are called directly; they are
    // passed on to the root like the others.
    bar().menuBackButtonAction();
    bar().menuForwardButtonAction();
    EXPECT_EQ(root->log, (std::vector<std::string>{"add", "today", "print", "back", "forward"}));
}

TEST_F(MenuBarTest, TodayTitleHasTheYearOnlyOnATablet) {
    struct Case {
        DeviceIdiom idiom;
        const char* title;
        const char* nextDay;
    } cases[] = {{DeviceIdiom::Phone, "5/15", "5/16"}, {DeviceIdiom::Tablet, "5/15/24", "5/16/24"}};
    for (const auto& c : cases) {
        // Set again in each round, because the previous one left the clock on the next day.
        foundation::Clock::fix(qmtest::berlin(2024, 5, 15, 10, 30));
        show(c.idiom);
        EXPECT_EQ(bar().todayButton()->title(), c.title);
        // One minute past midnight is enough for a new date. The title is not expected to change
        // by itself, only through the call that follows.
        foundation::Clock::fix(qmtest::berlin(2024, 5, 16, 0, 1));
        bar().updateButtonTitles();
        EXPECT_EQ(bar().todayButton()->title(), c.nextDay);
        // Drops the old window before the next show() changes the platform under it.
        window.reset();
    }
}

TEST_F(MenuBarTest, SideScreensArePopoversAtTheirButtonsOnATablet) {
    struct Case {
        const char* what;
        // Commands and buttons are stored as functions of a bar, since each call of show() builds
        // a new bar and a stored button would belong to the old one.
        void (MenuBar::*command)();
        std::shared_ptr<ui::BarButtonItem> (*button)(MenuBar&);
        // Where the preferred size is set: the screen, or the navigation controller around it.
        bool sizeOnNav;
        ui::Size size;
    } cases[] = {
        {"help", &MenuBar::menuHelpAction, [](MenuBar& b) { return b.helpButton(); }, false, {400, 1000}},
        {"search",
         &MenuBar::menuSearchAction,
         [](MenuBar& b) { return b.searchButton(); },
         false,
         {400, 1000}},
        {"calendars",
         &MenuBar::menuCalendarsAction,
         [](MenuBar& b) { return b.calendarsButton(); },
         true,
         {400, 600}},
        {"settings",
         &MenuBar::menuSettingsAction,
         [](MenuBar& b) { return b.settingsButton(); },
         false,
         {400, 620}},
    };
    // Both roots are tried because their views begin at different heights, which matters for an
    // anchor converted from the bar into the root's view.
    for (bool pushed : {false, true}) {
        show(DeviceIdiom::Tablet, pushed);
        // The day root lies below an opaque bar; the week root under a translucent one.
        nav->navigationBar()->setTranslucent(!pushed);
        // The changed bar moves the root's view, and that layout must be finished before an anchor
        // is computed from it.
        settle();
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (pushed ? " on the day root" : " on the week root"));
            (bar().*c.command)();
            settle();
            auto screenNav = std::dynamic_pointer_cast<ui::NavigationController>(presented());
            ASSERT_TRUE(screenNav);
            // The calendars are the one case here whose size is read from the surrounding
            // navigation controller; the others carry it on the screen inside.
            EXPECT_EQ((c.sizeOnNav ? screenNav : presentedScreen())->preferredContentSize(), c.size);
            EXPECT_EQ(screenNav->modalPresentationStyle(), ui::ModalPresentationStyle::Popover);
            auto popover = screenNav->popoverPresentationController();
            ASSERT_TRUE(popover);
            // Only the upward arrow is allowed, so the popover has to hang below its button and
            // cannot move to another side.
            EXPECT_EQ(popover->permittedArrowDirections(), uint32_t(ui::PopoverArrowDirectionUp));
            EXPECT_EQ(popover->arrowDirection(), ui::PopoverArrowDirectionUp);
            EXPECT_EQ(popover->sourceView(), root->view());
            // The arrow points at the button, whether the root starts under the bar or below it.
            EXPECT_EQ(popover->anchorInContainer(), windowFrameOf(c.button(bar())));
            // Closed before the next command, or the next round would find this screen still
            // presented.
            bar().dismissPopover();
            settle();
            EXPECT_EQ(presented(), nullptr);
        }
        window.reset();
    }
}

TEST_F(MenuBarTest, APhonePresentsSideScreensModally) {
    show(DeviceIdiom::Phone);
    const auto& right = root->navigationItem()->rightBarButtonItems();
    EXPECT_EQ(std::find(right.begin(), right.end(), bar().printButton()), right.end())
        << "a phone's bar has no room for Print";
    EXPECT_NE(std::find(right.begin(), right.end(), bar().remindersButton()), right.end());
    // The same commands as on a tablet, with the month pages added; none of them may open a
    // popover here.
    for (auto command : {&MenuBar::menuHelpAction, &MenuBar::menuSearchAction, &MenuBar::menuCalendarsAction,
                         &MenuBar::menuSettingsAction, &MenuBar::menuMonthViewAction}) {
        (bar().*command)();
        settle();
        ASSERT_TRUE(presented());
        EXPECT_NE(presented()->modalPresentationStyle(), ui::ModalPresentationStyle::Popover);
        // The requested style above only must not be a popover; this is the style really used in
        // the end, and it has to fill the screen.
        EXPECT_EQ(presented()->presentationController()->presentationStyle(),
                  ui::ModalPresentationStyle::FullScreen);
        bar().dismissPopover();
        settle();
        EXPECT_EQ(presented(), nullptr);
    }
}

TEST_F(MenuBarTest, APhonesDayPagesLeaveTheRemindersToTheirKey) {
    show(DeviceIdiom::Phone, true);
    const auto& right = root->navigationItem()->rightBarButtonItems();
    EXPECT_EQ(std::find(right.begin(), right.end(), bar().remindersButton()), right.end())
        << "Add and Back leave no room on a phone";
    // The nine buttons of a tablet's day pages less Print and Reminders.
    EXPECT_EQ(right.size(), 7u); // Add, Today, Month, Search, Calendars, Help, Settings
}

TEST_F(MenuBarTest, MonthPagesAreAlwaysModalAndStartAtThisMonth) {
    registerMonthScreens(*storyboard);
    for (auto idiom : {DeviceIdiom::Phone, DeviceIdiom::Tablet}) {
        show(idiom);
        bar().menuMonthViewAction();
        settle();
        auto month = std::dynamic_pointer_cast<MonthPagesRootViewController>(presentedScreen());
        ASSERT_TRUE(month);
        // The clock stands at 15 May, and the start date is the first of that month at midnight.
        EXPECT_EQ(month->startDate(), qmtest::berlin(2024, 5, 1));
        // The bar is the delegate, so a chosen day comes back to it and from there to the root.
        EXPECT_EQ(month->delegate(), root->menuBar());
        EXPECT_EQ(month->preferredContentSize(), (ui::Size{800, 800}));
        // The month pages are no popover even on a tablet, and leave the style to the system
        // there. The preferred size is the same on both devices.
        EXPECT_EQ(presented()->modalPresentationStyle(), idiom == DeviceIdiom::Phone
                                                             ? ui::ModalPresentationStyle::FullScreen
                                                             : ui::ModalPresentationStyle::Automatic);
        window.reset();
    }
}

TEST_F(MenuBarTest, AButtonWithoutAViewAnchorsAtATopLeftSquare) {
    show();
    auto loose = std::make_shared<ui::BarButtonItem>();
    // Two ways of having no view: a button that was never put in a bar, and no button at all. Both
    // must fall back to the fixed square instead of failing.
    for (const auto& button : {loose, std::shared_ptr<ui::BarButtonItem>()}) {
        auto screen =
            ui::NavigationController::initWithRootViewController(std::make_shared<ui::ViewController>());
        bar().displayNavController(screen, button);
        EXPECT_EQ(screen->popoverPresentationController()->sourceRect(), (ui::Rect{0, 0, 100, 100}));
        settle();
        bar().dismissPopover();
        settle();
    }
}

TEST_F(MenuBarTest, WithoutAccessSearchAndCalendarsShowTheAlert) {
    // Overrides the access granted in SetUp, and comes before show(), so the roots are built
    // without it.
    store::Authorization::record(false);
    show();
    struct Case {
        void (MenuBar::*command)();
        bool alert;
    } cases[] = {{&MenuBar::menuSearchAction, true},
                 {&MenuBar::menuCalendarsAction, true},
                 {&MenuBar::menuMonthViewAction, false},
                 {&MenuBar::menuHelpAction, false},
                 {&MenuBar::menuSettingsAction, false}};
    // Only the commands that need calendar data are held back; the month pages, help and settings
    // open as usual.
    for (const auto& c : cases) {
        (bar().*c.command)();
        settle();
        // The alert is presented directly, without a navigation controller around it, so the cast
        // is made on the presented controller.
        auto alert = std::dynamic_pointer_cast<ui::AlertController>(presented());
        EXPECT_EQ(alert != nullptr, c.alert);
        if (alert) {
            EXPECT_EQ(alert->title(), foundation::localizedString("NO_ACCESS_TITLE"));
        } else {
            EXPECT_TRUE(presentedScreen());
        }
        // Dismissing through the root works for the alert as well as for the screens, so one line
        // serves both kinds of case.
        root->dismissViewControllerAnimated(false);
        settle();
    }
}

TEST_F(MenuBarTest, TheChooserSavesTheSelectionOnEveryToggle) {
    show();
    // The stored selection starts with Home alone, so a chooser that ignored it and ticked both
    // calendars would be noticed.
    EventStoreSingleton::saveCalendars(
        {EventStoreSingleton::sharedInstance()->sharedEventStore()->calendarWithIdentifier("home")});
    int changes = 0;
    // Registered after the first save, so that save is not counted and the numbers below are those
    // of the chooser alone.
    auto token = foundation::NotificationCenter::defaultCenter().addObserver(CALENDAR_CHANGE_EVENT, nullptr,
                                                                             [&](const auto&) { ++changes; });
    bar().menuCalendarsAction();
    settle();
    auto chooser = std::dynamic_pointer_cast<eventui::CalendarChooser>(presentedScreen());
    ASSERT_TRUE(chooser);
    EXPECT_TRUE(chooser->showsDoneButton());
    EXPECT_FALSE(chooser->showsCancelButton());
    ASSERT_EQ(chooser->calendars().size(), 2u);
    std::vector<std::string> selected;
    for (const auto& c : chooser->selectedCalendars())
        selected.push_back(c->title());
    EXPECT_EQ(selected, std::vector<std::string>{"Home"}) << "starts from the stored selection";

    // Looks the calendar up by title, so the test does not depend on the order of the list. The
    // chooser is captured by reference, which lets the same function serve the second chooser
    // opened further down.
    auto indexOf = [&](const std::string& title) {
        for (size_t i = 0; i < chooser->calendars().size(); ++i)
            if (chooser->calendars()[i]->title() == title)
                return i;
        // Stands for a title that is not found; it lies outside the two calendars of this test.
        return size_t(99);
    };
    // The toggle takes effect at once, without Done: one notification is sent, and Home and Work
    // are both stored.
    chooser->toggleCalendarAtIndex(indexOf("Work"));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(selectedTitles().size(), 2u);
    // Switches Home off again, which must save a second time and leave Work alone.
    chooser->toggleCalendarAtIndex(indexOf("Home"));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(selectedTitles(), std::vector<std::string>{"Work"});

    // Closed by a tap outside the popover: what was toggled stays saved.
    presented()->presentationController()->tappedOutside();
    settle();
    EXPECT_EQ(presented(), nullptr);
    EXPECT_EQ(selectedTitles(), std::vector<std::string>{"Work"});

    // Done saves once more and closes.
    bar().menuCalendarsAction();
    settle();
    chooser = std::dynamic_pointer_cast<eventui::CalendarChooser>(presentedScreen());
    ASSERT_TRUE(chooser);
    // The new chooser starts from the stored selection, Work, so this switches Home on and both
    // are selected at the end.
    chooser->toggleCalendarAtIndex(indexOf("Home"));
    chooser->finish();
    // Two changes from the first chooser, one from this toggle and one from finish() make four.
    EXPECT_EQ(changes, 4);
    settle();
    EXPECT_EQ(presented(), nullptr);
    EXPECT_EQ(selectedTitles().size(), 2u);
}

TEST_F(MenuBarTest, CloseAllDismissesAndPopsWithoutAnimation) {
    show(DeviceIdiom::Tablet, true);
    // A popover lies over the pushed root, so the notification has two things to undo: closing the
    // one and popping the other.
    bar().menuSearchAction();
    settle();
    ASSERT_TRUE(presented());
    foundation::NotificationCenter::defaultCenter().post("QMK_CLOSE_ALL_EVENT");
    // No animation: done before the run loop turns.
    EXPECT_EQ(weekRoot->presentedViewController(), nullptr);
    // Compared before settle() on purpose; an animated pop would still be under way here.
    EXPECT_EQ(nav->viewControllers(), (std::vector<std::shared_ptr<ui::ViewController>>{weekRoot}));
    EXPECT_FALSE(nav->isTransitioning());
    settle();
    // Although nothing was animated, the uncovered root must still have gone through its
    // appearance calls.
    EXPECT_TRUE(weekRoot->isAppeared());

    // Nothing presented, nothing pushed: nothing happens.
    foundation::NotificationCenter::defaultCenter().post("QMK_CLOSE_ALL_EVENT");
    // The root at the bottom of the stack is not popped, however often the notification arrives.
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(MenuBarTest, TheMonthAnswerClosesAndMovesOnlyWithADate) {
    // The real month pages are needed, because the test answers through their own actions.
    registerMonthScreens(*storyboard);
    show();
    // Done (no date), then a chosen day.
    for (bool choose : {false, true}) {
        bar().menuMonthViewAction();
        settle();
        auto month = std::dynamic_pointer_cast<MonthPagesRootViewController>(presentedScreen());
        ASSERT_TRUE(month);
        if (choose)
            month->dateSelected(qmtest::berlin(2024, 8, 3));
        else
            month->doneAction();
        settle();
        EXPECT_EQ(presented(), nullptr);
    }
    // Two rounds but a single date: Done closes the pages without sending the root anywhere.
    EXPECT_EQ(root->dates, std::vector<foundation::Date>{qmtest::berlin(2024, 8, 3)});
}

TEST_F(MenuBarTest, TheInfoScreenShowsItsTextsAndClosesWhenDone) {
    struct Case {
        // A function object instead of a plain member pointer, because the second case passes
        // arguments.
        std::function<void(MenuBar&)> open;
        std::string title, heading, text;
    } cases[] = {
        {[](MenuBar& b) { b.menuHelpAction(); }, foundation::localizedString("WELCOME_TITLE"),
         foundation::localizedString("WELCOME_HEADING"), foundation::localizedString("WELCOME_MESSAGE")},
        {[](MenuBar& b) { b.displayInfoViewWithTitle("Title", "Heading", "Message"); }, "Title", "Heading",
         "Message"},
    };
    show();
    for (const auto& c : cases) {
        c.open(bar());
        settle();
        auto info = std::dynamic_pointer_cast<InfoViewController>(presentedScreen());
        ASSERT_TRUE(info);
        EXPECT_EQ(info->titleToDisplay(), c.title);
        EXPECT_EQ(info->headingToDisplay(), c.heading);
        EXPECT_EQ(info->textToDisplay(), c.text);
        EXPECT_EQ(presented()->popoverPresentationController()->sourceView(), root->view());
        // Both ways of opening the screen point at the Help button, even the one with free texts.
        EXPECT_EQ(presented()->popoverPresentationController()->anchorInContainer(),
                  windowFrameOf(bar().helpButton()));
        info->doneAction();
        settle();
        EXPECT_EQ(presented(), nullptr);
    }
}

// On a tablet the menu bar closes the popover when the settings are done. It must do so only for
// the settings it opened itself, which the second half of the test checks.
TEST_F(MenuBarTest, DoneInTheSettingsClosesTheirPopover) {
    show();
    bar().menuSettingsAction();
    settle();
    auto settingsScreen = std::dynamic_pointer_cast<settings::SettingsViewController>(presentedScreen());
    ASSERT_TRUE(settingsScreen);
    EXPECT_TRUE(settingsScreen->showDoneButton());
    settingsScreen->done();
    settle();
    EXPECT_EQ(presented(), nullptr);

    // Settings pushed inside another screen close without taking that screen along.
    bar().menuSearchAction();
    settle();
    auto searchNav = std::dynamic_pointer_cast<ui::NavigationController>(presented());
    ASSERT_TRUE(searchNav);
    // Made by the test and pushed inside the search screen, so these settings are not the ones
    // opened by the menu command.
    auto pushed = std::make_shared<settings::SettingsViewController>();
    searchNav->pushViewController(pushed, false);
    settle();
    // Posted by hand with the pushed screen as sender; a bar that reacted to any such notification
    // would close the search as well.
    foundation::NotificationCenter::defaultCenter().post(
        settings::SettingsViewController::WillDismissNotification, pushed.get());
    settle();
    EXPECT_EQ(presented(), searchNav);
}

TEST_F(MenuBarTest, OnAPhoneTheSettingsCloseThemselves) {
    show(DeviceIdiom::Phone);
    bar().menuSettingsAction();
    settle();
    auto settingsScreen = std::dynamic_pointer_cast<settings::SettingsViewController>(presentedScreen());
    ASSERT_TRUE(settingsScreen);
    // Posts the notification alone, without closing anything, so a dismissal seen right after it
    // could come only from the menu bar.
    foundation::NotificationCenter::defaultCenter().post(
        settings::SettingsViewController::WillDismissNotification, settingsScreen.get());
    EXPECT_FALSE(presented()->isBeingDismissed()) << "the menu bar leaves it alone";
    // Now the real way out: the screen closes itself, so the bar has nothing to do on a phone.
    settingsScreen->done();
    settle();
    EXPECT_EQ(presented(), nullptr);
}

TEST_F(MenuBarTest, UnknownScreensOpenNothing) {
    // Replaced before show(), which hands the storyboard to the roots; afterwards it would be too
    // late.
    storyboard = std::make_shared<ui::Storyboard>("Empty");
    show();
    // The storyboard has no screen for these commands, so each lookup fails and the command must
    // end without presenting an empty controller.
    for (auto command :
         {&MenuBar::menuHelpAction, &MenuBar::menuSearchAction, &MenuBar::menuMonthViewAction}) {
        (bar().*command)();
        settle();
        EXPECT_EQ(presented(), nullptr);
    }
    bar().displayInfoViewWithTitle("T", "H", "M");
    EXPECT_EQ(presented(), nullptr);
}

TEST_F(MenuBarTest, AMenuBarOutlivingItsRootDoesNothing) {
    show();
    // The shared pointer keeps the bar alive while the window, the navigation controller and both
    // pointers to the root are released.
    auto kept = root->menuBar();
    window.reset();
    nav.reset();
    weekRoot.reset();
    root.reset();
    settle();
    // There is nothing left to compare. The test passes when these calls and the notification run
    // without touching the root that is gone.
    kept->menuTodayAction();
    kept->menuHelpAction();
    kept->dismissPopover();
    foundation::NotificationCenter::defaultCenter().post("QMK_CLOSE_ALL_EVENT");
}

// ---------------------------------------------------------------- swipe down

class SwipeDownGestureTest : public ::testing::Test {
protected:
    // One finger (or several side by side) going through `points`; the result after the last move.
    struct Outcome {
        // Both false means still undecided; a swipe may end in that state when the finger has not
        // moved far enough.
        bool succeeded, failed;
        bool operator==(const Outcome&) const = default;
    };
    Outcome swipe(const std::vector<ui::Point>& points, int fingers = 1) {
        // A new recognizer for each call, so no case inherits the result of the one before.
        SwipeDownGesture gesture;
        ui::TouchSet touches;
        // The fingers start 20 points apart on the same height and later move by the same amount,
        // so only their number differs from a single touch.
        for (int f = 0; f < fingers; ++f)
            touches.push_back(std::make_shared<ui::Touch>(window, points[0] + ui::Point{20.0 * f, 0}, 0));
        gesture.touchesBegan(touches, ui::Event(touches, 0), view);
        for (size_t i = 1; i < points.size(); ++i) {
            // First every finger is moved, then the recognizer is told once, as with one event
            // that carries them together.
            for (int f = 0; f < fingers; ++f)
                touches[size_t(f)]->update(ui::TouchPhase::Moved, points[i] + ui::Point{20.0 * f, 0},
                                           double(i));
            gesture.touchesMoved(touches, ui::Event(touches, double(i)), view);
        }
        return {gesture.succeeded(), gesture.failed()};
    }

    // Must stay declared before the view, whose initializer already adds itself to this window.
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(ui::Size{400, 400}, 1.0);
    std::shared_ptr<ui::View> view = [this] {
        // The offset of 50 and 30 makes window and view coordinates differ, so a mix-up of the two
        // shows in the starting point.
        auto v = std::make_shared<ui::View>(ui::Rect{50, 30, 300, 300});
        window->addSubview(v);
        return v;
    }();
};

TEST_F(SwipeDownGestureTest, SucceedsOnlyForOneFingerMovingDownSteeply) {
    const Outcome undecided{false, false}, succeeded{true, false}, failed{false, true};
    // More than 10 points down are needed: 10 leave the gesture open, 11 decide it. The slope
    // counts as well: 15 sideways on 30 down is too flat, 4 on 11 is steep enough. One step
    // upwards fails it for good, even if the finger then goes far down, while a gesture that has
    // succeeded keeps its result.
    struct Case {
        const char* what;
        std::vector<ui::Point> points;
        int fingers;
        Outcome outcome;
    } cases[] = {
        {"10 points straight down", {{100, 100}, {100, 105}, {100, 110}}, 1, undecided},
        {"11 points straight down", {{100, 100}, {100, 105}, {100, 111}}, 1, succeeded},
        {"not moving", {{100, 100}, {100, 100}}, 1, undecided},
        {"30 down, 15 sideways (26.6 degrees)", {{100, 100}, {115, 130}}, 1, failed},
        {"11 down, 4 sideways (under 20 degrees)", {{100, 100}, {96, 111}}, 1, succeeded},
        {"two fingers", {{100, 100}, {100, 130}}, 2, failed},
        {"up for a moment", {{100, 100}, {100, 105}, {100, 104}, {100, 130}}, 1, failed},
        {"upwards", {{100, 100}, {100, 80}}, 1, failed},
        {"decided, then up: stays succeeded", {{100, 100}, {100, 120}, {100, 90}}, 1, succeeded},
    };
    for (const auto& c : cases)
        EXPECT_EQ(swipe(c.points, c.fingers), c.outcome) << c.what;
}

TEST_F(SwipeDownGestureTest, ANewSequenceStartsUndecided) {
    SwipeDownGesture gesture;
    // Both flags are raised by hand, as if left over from earlier touches, so the test shows that
    // each of them is cleared.
    gesture.setFailed(true);
    gesture.setSucceeded(true);
    // In the window at 150 and 130; less the view's origin of 50 and 30 this gives the 100 and 100
    // expected below.
    auto touch = std::make_shared<ui::Touch>(window, ui::Point{150, 130}, 0);
    ui::TouchSet touches{touch};
    gesture.touchesBegan(touches, ui::Event(touches, 0), view);
    EXPECT_FALSE(gesture.failed());
    EXPECT_FALSE(gesture.succeeded());
    EXPECT_EQ(gesture.firstTap(), (ui::Point{100, 100})) << "in the view's coordinates";
}

} // namespace
