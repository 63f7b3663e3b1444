/*
 * Runs the settings screens, the calendar access prompt and the application's settings page inside
 * a real window tree and checks them through what a user would see and what gets stored. A shared
 * fixture points configuration at a temporary directory, puts the main run loop on manual time and
 * records the settings notifications. Tests show a controller, send touches by window coordinates,
 * call settle() so that pending work and layout happen, and then read the defaults, the cells or
 * the authorization status. Answers to access requests arrive on another thread, so those tests
 * also drain the global queue before they look.
 */
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ScopedEnvironment.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/settings/AppSettingsPage.h"
#include "platform/settings/CalendarAccessPrompt.h"
#include "platform/settings/SettingsSource.h"
#include "platform/settings/SettingsViewController.h"
#include "platform/store/Authorization.h"
#include "platform/ui/CairoGraphicsContext.h"
#include "platform/ui/controllers/AppWindow.h"
#include "platform/ui/controllers/Application.h"
#include "platform/ui/controllers/NavigationController.h"
#include "platform/ui/controllers/NavigationItem.h"

#include <gtest/gtest.h>
#include <cairo.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace settings;
namespace fs = std::filesystem;

namespace {

// Owns the state one test needs: a directory, an environment, a window and the notifications heard
// so far. The application, the notification center, the defaults and the authorization status are
// reached through static functions, so SetUp and TearDown both reset or reload what a neighbouring
// test could have left there.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qm-settings-test-XXXXXX";
        // mkdtemp fills in the X characters of the array itself and returns it, so the pattern has
        // to be a writable local and not a string literal.
        dir = ::mkdtemp(pattern);
        env = std::make_unique<foundation::ScopedEnvironment>("en_GB", "Europe/Berlin", std::vector<std::string>{"en"});
        // The variable must be set before the reload below, because the privacy file is looked for
        // under the configuration directory.
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        store::Authorization::reload();
        // With manual time the loop's clock moves when settle() advances it, so delays in the code
        // under test cost no real waiting.
        foundation::RunLoop::main().setManualTime(true);
        ui::Application::sharedApplication().reset();
        // Both names go to one handler, so heard keeps their relative order. The tokens are kept
        // in the fixture and cleared in TearDown, since the handler holds this.
        for (const char* name : {SettingsViewController::ValueChangedNotification, SettingsViewController::WillDismissNotification})
            tokens.push_back(foundation::NotificationCenter::defaultCenter().addObserver(
                name, nullptr, [this](const foundation::Notification& n) {
                    std::string entry = n.name;
                    // any_cast on a pointer gives null for another type instead of throwing. A
                    // notification that carries a string is recorded as "name key", one without it
                    // as the name alone.
                    if (auto key = std::any_cast<std::string>(&n.userInfo))
                        entry += " " + *key;
                    heard.push_back(entry);
                }));
    }
    // The order matters: pending work runs while the window and the observers still exist, and
    // then they go. The global queue is drained before the environment is reset and the directory
    // removed, so that background work does not meet a directory that is already gone.
    void TearDown() override {
        settle();
        tokens.clear();
        window.reset();
        ui::Application::sharedApplication().reset();
        CalendarAccessPrompt::uninstall();
        foundation::dispatch::drainGlobal();
        store::Authorization::reload();
        env.reset();
        // The overload with an error code does not throw when removal fails, so a leftover file
        // cannot fail the test from here.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Moves the clock by 4 times 0.5, two seconds in all, and runs the loop after each step,
    // because work done in one round can queue more for the next. Layout comes last so that
    // rectangles read afterwards match the final state.
    void settle() {
        for (int i = 0; i < 4; ++i) {
            foundation::RunLoop::main().advance(0.5);
            foundation::RunLoop::main().runUntilIdle();
        }
        if (window)
            window->layoutIfNeeded();
    }
    // Replaces the fixture's window, so a test may call it more than once. The root must be set
    // and the window made key before settle(), which lays out whatever window is current.
    void show(std::shared_ptr<ui::ViewController> root, ui::Size size = {1024, 768}) {
        window = std::make_shared<ui::AppWindow>(size, 1.0);
        window->setRootViewController(std::move(root));
        window->makeKeyAndVisible();
        ui::Application::sharedApplication().setKeyWindow(window);
        settle();
    }
    // Begins and ends a touch at one point, given in window coordinates, and settles, so the
    // effects can be checked as soon as it returns.
    void tap(ui::Point p) {
        auto t = window->beginTouches({p});
        window->endTouches(t);
        settle();
    }
    // Takes only the height from the row; x is used as a window coordinate as it stands. Nothing
    // is scrolled first, so the row has to be in view already.
    void tapRow(ui::TableView& table, ui::IndexPath ip, double x = 40) {
        ui::Rect r = table.convertRect(table.rectForRowAtIndexPath(ip), nullptr);
        tap({x, r.midY()});
    }
    // Does nothing unless QM_SCREENSHOT_DIR is set, so ordinary runs write no images. The
    // directory is not created here.
    void screenshot(const std::string& name) {
        const char* out = std::getenv("QM_SCREENSHOT_DIR");
        if (!out)
            return;
        cairo_surface_t* s = ui::CairoGraphicsContext::createImageSurface(window->bounds().size, 1.0);
        cairo_t* cr = cairo_create(s);
        {
            // The inner block ends the drawing context before the cairo_t it draws with is
            // destroyed below.
            ui::CairoGraphicsContext ctx(cr, 1.0);
            window->render(ctx);
        }
        cairo_destroy(cr);
        // The surface is still needed here: cairo_destroy gave up the drawing handle's reference,
        // and the one held by s is released after the write.
        ui::CairoGraphicsContext::writePNG(s, (fs::path(out) / (name + ".png")).string());
        cairo_surface_destroy(s);
    }
    foundation::UserDefaults& defaults() { return foundation::UserDefaults::standardUserDefaults(); }

    fs::path dir;
    std::unique_ptr<foundation::ScopedEnvironment> env;
    std::shared_ptr<ui::AppWindow> window;
    std::vector<foundation::ObserverToken> tokens;
    std::vector<std::string> heard;
};

// Pins the shipped description to the keys, types, numbers of choices and defaults listed here. A
// key renamed on one side only would fail this test.
TEST_F(SettingsTest, TheDescriptionOffersEveryKeyTheSystemReads) {
    auto d = SettingsDescription::fromFile(SettingsDescription::defaultPath());
    ASSERT_TRUE(d.error.empty()) << d.error;
    EXPECT_EQ(d.title, "Settings");
    using T = SettingItem::Type;
    struct Case {
        const char* key;
        T type;
        size_t choices;
        // Held as JSON so that one table can carry text, numbers and booleans, compared directly
        // with the parsed default.
        nlohmann::json defaultValue;
    } cases[] = {
        {"pref_firstDayOfWeek", T::MultiValue, 2, "monday"}, {"pref_theme", T::MultiValue, 8, 0},
        {"pref_fontSize", T::MultiValue, 5, 1.0},            {"pref_endTime", T::Switch, 0, false},
        {"pref_defaultAlertTime", T::MultiValue, 7, -1},     {"pref_search_back", T::Number, 0, 1},
        {"pref_search_ahead", T::Number, 0, 1},              {"pref_alertsEnabled", T::Switch, 0, true},
        {"pref_snoozeMinutes", T::MultiValue, 3, 10},
    };
    for (auto& c : cases) {
        auto item = d.itemForKey(c.key);
        // A missing item ends the test, since the checks below dereference it; the other
        // mismatches are reported and the loop goes on.
        ASSERT_TRUE(item) << c.key;
        EXPECT_EQ(item->type, c.type) << c.key;
        EXPECT_EQ(item->values.size(), c.choices) << c.key;
        EXPECT_EQ(item->defaultValue, c.defaultValue) << c.key;
    }
    // Titles and values run in parallel, so index 7 is the eighth and last theme, and the indexes
    // below fix the order of the choices as well as their wording.
    auto theme = d.itemForKey("pref_theme");
    EXPECT_EQ(theme->titles[7], "Cherry Blossom");
    EXPECT_EQ(d.itemForKey("pref_defaultAlertTime")->titles[4], "15 minutes before");
    EXPECT_EQ(d.itemForKey("pref_firstDayOfWeek")->values[1], "sunday");
    EXPECT_EQ(d.itemForKey("pref_snoozeMinutes")->titles[0], "5 minutes");
}

// Separates two outcomes: text that cannot be used as a whole sets error, while a bad group or
// item is dropped and the rest still loads.
TEST_F(SettingsTest, BrokenDescriptionsGiveAMessageOrLoseOnlyTheBrokenItem) {
    EXPECT_FALSE(SettingsDescription::fromJSON("{not json").error.empty());
    EXPECT_FALSE(SettingsDescription::fromJSON("[1,2]").error.empty());
    EXPECT_FALSE(SettingsDescription::fromFile((dir / "missing.json").string()).error.empty());
    // Of five items one survives. "a" has two values but one title, "b" has an unknown type, "c"
    // has no type and "d" has a minimum of 5 above its maximum of 1. "e" is kept although "yes" is
    // no boolean; its default becomes false. The string in place of a second group is dropped too.
    auto d = SettingsDescription::fromJSON(R"({"groups":[{"title":"G","items":[
        {"type":"multiValue","key":"a","values":[1,2],"titles":["one"]},
        {"type":"slider","key":"b"},
        {"key":"c"},
        {"type":"number","key":"d","minimum":5,"maximum":1},
        {"type":"switch","key":"e","default":"yes"}]}, "nonsense"]})");
    EXPECT_TRUE(d.error.empty());
    ASSERT_EQ(d.groups.size(), 1u);
    ASSERT_EQ(d.groups[0].items.size(), 1u);
    EXPECT_EQ(d.groups[0].items[0].key, "e");
    EXPECT_EQ(d.groups[0].items[0].defaultValue, false);

    // A screen made from nothing usable says why instead of crashing.
    auto screen = std::make_shared<SettingsViewController>(SettingsDescription::fromJSON("{"));
    show(ui::NavigationController::initWithRootViewController(screen));
    // Asking for section 0 must work even though the description has no groups.
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 0);
}

TEST_F(SettingsTest, EditsAreStoredWithTheirTypesAndAnnouncedWithTheirKey) {
    auto screen = std::make_shared<SettingsViewController>();
    auto nav = ui::NavigationController::initWithRootViewController(screen);
    show(nav, {390, 844});
    screenshot("settings_phone");
    auto table = screen->tableView();
    const auto& d = screen->description();
    // Uses group and item positions as section and row, which holds as long as the screen shows
    // all groups and items up to the one wanted. Where a source hides rows, the screen's own
    // indexPathForKey gives the right place instead.
    auto pathOf = [&](const std::string& key) {
        for (size_t s = 0; s < d.groups.size(); ++s)
            for (size_t r = 0; r < d.groups[s].items.size(); ++r)
                if (d.groups[s].items[r].key == key)
                    return ui::IndexPath{int64_t(s), int64_t(r)};
        return ui::IndexPath{-1, -1};
    };

    // Theme: the row opens the list of themes; a tap on "Dark" stores 6.
    tapRow(*table, pathOf("pref_theme"));
    settle();
    auto list = std::dynamic_pointer_cast<ui::TableViewController>(nav->topViewController());
    ASSERT_TRUE(list);
    // The settings screen is checked against too, because a tap that opened nothing would leave it
    // on top and the cast could still succeed.
    ASSERT_NE(list.get(), screen.get());
    ASSERT_EQ(list->tableView()->numberOfRowsInSection(0), 8);
    tapRow(*list->tableView(), {0, 6});
    // The cast makes the expected value an integer, so this checks the stored type along with the
    // number.
    EXPECT_EQ(defaults().objectForKey("pref_theme"), foundation::UserDefaults::Value(int64_t(6)));
    EXPECT_EQ(list->tableView()->cellForRowAtIndexPath({0, 6})->accessoryType(), ui::TableViewCellAccessoryType::Checkmark);
    screenshot("settings_themes_phone");
    nav->popViewControllerAnimated(false);
    settle();

    // The switch in its row.
    auto endTime = table->cellForRowAtIndexPath(pathOf("pref_endTime"));
    ASSERT_TRUE(endTime && endTime->accessoryView());
    // A null target gives window coordinates, which is what tap() expects; the same conversion
    // serves the plus button below.
    ui::Rect sw = endTime->accessoryView()->convertRect(endTime->accessoryView()->bounds(), nullptr);
    tap({sw.midX(), sw.midY()});
    EXPECT_EQ(defaults().objectForKey("pref_endTime"), foundation::UserDefaults::Value(true));

    // The year counts step by their buttons and stop at their limits.
    for (int i = 0; i < 12; ++i) {
        auto cell = table->cellForRowAtIndexPath(pathOf("pref_search_ahead"));
        // The plus button is taken to be the last subview of the stepper.
        auto plus = cell->accessoryView()->subviews().back();
        ui::Rect p = plus->convertRect(plus->bounds(), nullptr);
        tap({p.midX(), p.midY()});
    }
    EXPECT_EQ(defaults().integerForKey("pref_search_ahead"), 10);

    // These calls go past the touch handling but through the same storing and announcing, so they
    // count in the list of announcements below.
    screen->setValue("pref_firstDayOfWeek", "sunday");
    screen->setValue("pref_fontSize", 1.5);
    screen->setValue("pref_defaultAlertTime", 15);
    screen->setValue("pref_defaultAlertTime", 16); // not offered: ignored
    EXPECT_EQ(defaults().stringForKey("pref_firstDayOfWeek"), "sunday");
    EXPECT_DOUBLE_EQ(defaults().doubleForKey("pref_fontSize"), 1.5);
    EXPECT_EQ(defaults().integerForKey("pref_defaultAlertTime"), 15);

    std::vector<std::string> expected{"SettingsValueChangedNotification pref_theme",
                                      "SettingsValueChangedNotification pref_endTime"};
    // Nine entries for the steps from 1 to 10; the three taps at the limit add none.
    for (int i = 0; i < 9; ++i)
        expected.push_back("SettingsValueChangedNotification pref_search_ahead");
    for (const char* k : {"pref_firstDayOfWeek", "pref_fontSize", "pref_defaultAlertTime"})
        expected.push_back(std::string("SettingsValueChangedNotification ") + k);
    // Comparing the whole list also shows that opening and leaving the theme list announced
    // nothing, and that the refused 16 left no entry.
    EXPECT_EQ(heard, expected) << "one announcement per change, none for refused ones";
}

namespace {

// A source with one status line and one button, whose rows come and go.
class CountingSource : public SettingsSource {
public:
    // "hidden" is refused outright, "press" follows buttonShown and other keys are shown.
    bool showsItem(const std::string& key) const override { return key != "hidden" && (key != "press" || buttonShown); }
    std::string statusText(const std::string& key) const override { return key == "line" ? "pressed " + std::to_string(presses) : ""; }
    bool isEnabled(const std::string&) const override { return enabled; }
    // Does not look at enabled, so a press that gets through to a disabled source would be counted
    // and noticed.
    void perform(const std::string& key) override {
        if (key == "press")
            ++presses;
    }
    std::string footer() const override { return "footer " + std::to_string(presses); }
    // Changing these fields tells nobody. The test has to post ChangedNotification itself before
    // the screen can be expected to follow.
    int presses = 0;
    bool enabled = true, buttonShown = true;
};

} // namespace

// Follows one description through three stages: no source registered, a source with a live button,
// and the button disabled and then withdrawn.
TEST_F(SettingsTest, GroupsWithASourceShowItsLinesButtonsAndChanges) {
    // "orphan" sits in a group without a source and is lost in parsing. "hidden" stays in the
    // description, and only the source keeps it off the screen.
    const char* text = R"({"groups":[
        {"title":"Plain","items":[{"type":"switch","key":"s"},{"type":"status","key":"orphan"}]},
        {"title":"Live","source":"counting","items":[{"type":"status","key":"line","title":"Line"},
            {"type":"switch","key":"hidden"},{"type":"button","key":"press","title":"Press"}]}]})";
    auto d = SettingsDescription::fromJSON(text);
    ASSERT_EQ(d.groups.size(), 2u);
    EXPECT_EQ(d.groups[0].items.size(), 1u) << "a status line needs a source to fill it";

    // Without its source the group is not shown at all.
    auto bare = std::make_shared<SettingsViewController>(d);
    show(ui::NavigationController::initWithRootViewController(bare));
    EXPECT_EQ(bare->tableView()->numberOfSections(), 1);
    EXPECT_FALSE(bare->indexPathForKey("line"));

    auto source = std::make_shared<CountingSource>();
    // Registered before the second screen is made from the same description, which then has both
    // sections.
    SettingsSource::registerSource("counting", source);
    auto screen = std::make_shared<SettingsViewController>(d);
    show(ui::NavigationController::initWithRootViewController(screen));
    auto table = screen->tableView();
    ASSERT_EQ(table->numberOfSections(), 2);
    // Three items less "hidden" leaves "line" and "press".
    EXPECT_EQ(table->numberOfRowsInSection(1), 2) << "the source hides one row";
    auto line = screen->indexPathForKey("line");
    auto press = screen->indexPathForKey("press");
    ASSERT_TRUE(line && press);
    EXPECT_EQ(table->cellForRowAtIndexPath(*line)->detailTextLabel()->text(), "pressed 0");

    // A tap on the button acts; the screen follows the source's announcement.
    tapRow(*table, *press);
    EXPECT_EQ(source->presses, 1);
    // Until this is posted the count has changed only inside the source; the line and the footer
    // are read again after it.
    foundation::NotificationCenter::defaultCenter().post(SettingsSource::ChangedNotification, source.get());
    settle();
    EXPECT_EQ(table->cellForRowAtIndexPath(*line)->detailTextLabel()->text(), "pressed 1");
    EXPECT_EQ(screen->titleForFooterInSection(*table, 1), "footer 1");

    source->enabled = false;
    // The screen has to stop this press, because the source's perform() would count it.
    screen->pressButton("press");
    EXPECT_EQ(source->presses, 1) << "a disabled button does nothing";
    source->buttonShown = false;
    foundation::NotificationCenter::defaultCenter().post(SettingsSource::ChangedNotification, source.get());
    settle();
    EXPECT_EQ(table->numberOfRowsInSection(1), 1);
    EXPECT_FALSE(screen->indexPathForKey("press"));
    // The registry is not part of the fixture, so the entry is taken out here to keep it from
    // later tests.
    SettingsSource::registerSource("counting", nullptr);
}

// Covers stored values whose type differs from the description's. Text "3" is read as the number
// 3, and "lots" falls back to the default theme 0. "Sunday" is proper text but differs in case
// from "sunday", so it gives -1 instead of the default. The integer 1 matches the font size 1.0 at
// index 1.
TEST_F(SettingsTest, ValuesWrittenByHandAreReadAsTheirType) {
    auto d = SettingsDescription::fromFile(SettingsDescription::defaultPath());
    defaults().setString("3", "pref_theme");
    EXPECT_EQ(indexOfCurrentValue(*d.itemForKey("pref_theme"), defaults()), 3);
    defaults().setString("lots", "pref_theme");
    EXPECT_EQ(indexOfCurrentValue(*d.itemForKey("pref_theme"), defaults()), 0) << "unreadable: the default";
    defaults().setString("Sunday", "pref_firstDayOfWeek");
    EXPECT_EQ(indexOfCurrentValue(*d.itemForKey("pref_firstDayOfWeek"), defaults()), -1) << "no choice is checked";
    defaults().setInteger(1, "pref_fontSize");
    EXPECT_EQ(indexOfCurrentValue(*d.itemForKey("pref_fontSize"), defaults()), 1);
}

// Presents the screen as a tablet would, with a Done button, and checks that one press closes it
// and is announced once.
TEST_F(SettingsTest, DoneAnnouncesTheDismissalOnceAndCloses) {
    auto root = std::make_shared<ui::ViewController>();
    show(root);
    auto screen = std::make_shared<SettingsViewController>();
    screen->setShowDoneButton(true);
    auto nav = ui::NavigationController::initWithRootViewController(screen);
    ASSERT_TRUE(root->presentViewController(nav, false));
    settle();
    screen->setPreferredContentSize({400, 620});
    screenshot("settings_tablet");
    auto done = screen->navigationItem()->rightBarButtonItem();
    ASSERT_TRUE(done);
    done->perform();
    settle();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // Equality with a one-entry list rules out a second announcement and any change of value along
    // the way.
    EXPECT_EQ(heard, (std::vector<std::string>{"SettingsWillDismissNotification"}));
}

TEST_F(SettingsTest, AccessPromptAnswersOnAnotherThreadAndIsStored) {
    show(std::make_shared<ui::ViewController>());
    AppSettingsPage::install();
    ui::Application::sharedApplication().openURL(ui::Application::OpenSettingsURLString);
    settle();
    screenshot("app_settings_page_tablet");
    ASSERT_TRUE(window->rootViewController()->presentedViewController());
    // The settings page is taken down first, so that the alert is not asked for while something
    // else is presented on the root.
    window->rootViewController()->dismissViewControllerAnimated(false);
    settle();
    CalendarAccessPrompt::install();
    // The new directory holds no privacy file yet, and without this state the request would not
    // lead to a prompt.
    ASSERT_EQ(store::Authorization::status(), store::AuthorizationStatus::NotDetermined);
    // Atomic because the completion writes them on another thread. They live on this stack and are
    // captured by reference, so the queue is drained before the test ends.
    std::atomic<int> answered{0};
    std::atomic<bool> granted{false}, otherThread{false};
    const auto mainId = std::this_thread::get_id();
    store::Authorization::request([&](bool g) {
        granted = g;
        otherThread = std::this_thread::get_id() != mainId;
        ++answered;
    });
    settle();
    auto alert = CalendarAccessPrompt::current();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "“Quillmark” Would Like to Access Your Calendar");
    screenshot("access_prompt_tablet");
    ASSERT_EQ(alert->actions().size(), 2u);
    alert->chooseAction(alert->actions()[1]); // Allow
    // The choice only starts the answer; draining waits for the work on the other thread before
    // the results are read.
    foundation::dispatch::drainGlobal();
    settle();
    EXPECT_EQ(answered, 1);
    EXPECT_TRUE(granted);
    EXPECT_TRUE(otherThread);
    // Drops the status held in memory, so the next check must come from the file.
    store::Authorization::reload();
    EXPECT_EQ(store::Authorization::status(), store::AuthorizationStatus::Authorized) << "kept in the privacy file";
    EXPECT_TRUE(fs::exists(store::Authorization::privacyFilePath()));
}

TEST_F(SettingsTest, DontAllowDeniesAndTheSettingsPageCanGrantLater) {
    show(std::make_shared<ui::ViewController>(), {390, 844});
    CalendarAccessPrompt::install();
    std::atomic<int> answered{0};
    // Starts as true, so that a denial has to change it.
    std::atomic<bool> granted{true};
    store::Authorization::request([&](bool g) { granted = g, ++answered; });
    settle();
    auto alert = CalendarAccessPrompt::current();
    ASSERT_TRUE(alert);
    screenshot("access_prompt_phone");
    alert->chooseAction(alert->actions()[0]); // Don't Allow
    foundation::dispatch::drainGlobal();
    settle();
    EXPECT_EQ(answered, 1);
    EXPECT_FALSE(granted);
    EXPECT_EQ(store::Authorization::status(), store::AuthorizationStatus::Denied);

    // The no-access alert's button opens the settings URL: the application's page.
    AppSettingsPage::install();
    // Counted from here on, so activity from showing the window and the prompt is not included.
    int activations = 0;
    auto token = foundation::NotificationCenter::defaultCenter().addObserver(
        ui::Application::DidBecomeActiveNotification, nullptr, [&](const foundation::Notification&) { ++activations; });
    ui::Application::sharedApplication().openURL(ui::Application::OpenSettingsURLString);
    settle();
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(window->rootViewController()->presentedViewController());
    ASSERT_TRUE(nav);
    auto page = std::dynamic_pointer_cast<AppSettingsPage>(nav->topViewController());
    ASSERT_TRUE(page);
    // The switch must start from the recorded denial.
    EXPECT_FALSE(page->accessSwitch()->isOn());
    screenshot("app_settings_page_phone");
    ui::Rect sw = page->accessSwitch()->convertRect(page->accessSwitch()->bounds(), nullptr);
    tap({sw.midX(), sw.midY()});
    EXPECT_TRUE(page->accessSwitch()->isOn());
    EXPECT_EQ(store::Authorization::status(), store::AuthorizationStatus::Authorized);
    EXPECT_EQ(activations, 0) << "the application is not active while its settings page shows";
    // Closing the page is what makes the application active again, exactly once.
    page->close();
    settle();
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(window->rootViewController()->presentedViewController(), nullptr);

    // A later request is answered from the stored decision without asking.
    answered = 0;
    store::Authorization::request([&](bool g) { granted = g, ++answered; });
    foundation::dispatch::drainGlobal();
    settle();
    EXPECT_EQ(answered, 1);
    EXPECT_TRUE(granted);
    // An alert object may still be held from the first request, so what counts is that nothing
    // presents it.
    EXPECT_FALSE(CalendarAccessPrompt::current() && CalendarAccessPrompt::current()->presentingViewController());
}

} // namespace
