/*
 * Runs a WidgetHost around a fake widget and checks when it asks for updates, which sizes it
 * grants, how its window follows, and how it passes on URLs and settings changes. The fixture puts
 * the main run loop on manual time, so timers come due when a test advances it. Calls from the
 * host land in the fake's counters and mode list, while opened URLs and window sizes are collected
 * in the fixture. Tests that need real layout or taps put the host's root controller into an
 * AppWindow and replace the size handler with one that resizes that window.
 */
#include "platform/widgethost/WidgetHost.h"

#include "../foundation/TestSupport.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ScopedEnvironment.h"
#include "platform/host/HeadlessHost.h"
#include "platform/store/Authorization.h"
#include "platform/ui/controllers/AppWindow.h"
#include "platform/widgethost/WidgetHostViewController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

using widgethost::WidgetDisplayMode;
using widgethost::WidgetHost;
namespace fs = std::filesystem;

namespace {

// A widget that records what its host asks and answers with fixed sizes.
class FakeWidget : public ui::ViewController, public widgethost::WidgetProviding {
public:
    // Offers the expanded mode only to a host that supports display modes. Without the offer the
    // largest mode stays Compact, which two tests below rely on.
    void viewDidLoad() override {
        if (auto context = extensionContext(); context && context->supportsDisplayModes() && wantsExpanded)
            context->setWidgetLargestAvailableDisplayMode(WidgetDisplayMode::Expanded);
    }
    void widgetPerformUpdateWithCompletionHandler(
        std::function<void(widgethost::WidgetUpdateResult)> completionHandler) override {
        ++updates;
        // Answers inside the call, so an update is over when the host's request returns and tests
        // can check the outcome without advancing time.
        completionHandler(widgethost::WidgetUpdateResult::NewData);
    }
    void widgetActiveDisplayModeDidChange(WidgetDisplayMode mode, ui::Size maxSize) override {
        modes.push_back(mode);
        // Compact accepts the whole size offered; expanded asks for its own height and leaves the
        // width at 0, which the host reads as its own width.
        setPreferredContentSize(mode == WidgetDisplayMode::Compact ? maxSize : ui::Size{0, expandedHeight});
    }
    std::vector<std::string> widgetTextLines() const override { return {"date", "row"}; }

    // Read once, in viewDidLoad(), so a test has to change it before the host starts.
    bool wantsExpanded = true;
    // Takes effect when the host next reports a display mode, not at the moment it is assigned.
    double expandedHeight = 250;
    int updates = 0;
    std::vector<WidgetDisplayMode> modes;
};

class WidgetHostTest : public ::testing::Test {
protected:
    // The main run loop is shared by the whole process, so TearDown() must switch manual time off
    // again for other tests.
    void SetUp() override { foundation::RunLoop::main().setManualTime(true); }
    void TearDown() override {
        // Some tests do not create a host, hence the check; the host stops while manual time is
        // still on.
        if (host)
            host->stop();
        foundation::RunLoop::main().setManualTime(false);
    }
    void start(WidgetHost::Options options = {}) {
        widget = std::make_shared<FakeWidget>();
        start(options, widget);
    }
    void start(WidgetHost::Options options, std::shared_ptr<FakeWidget> w) {
        widget = std::move(w);
        // The same object serves as both the controller to show and the provider to ask. The
        // opener reads openResult at the time of the call, so a test can change the answer between
        // two URLs.
        host = WidgetHost::create({widget, widget}, options, [this](const std::string& url) {
            opened.push_back(url);
            return openResult;
        });
        // Installed before start(), so that sizes reported while starting are collected as well.
        host->setWindowSizeHandler([this](ui::Size s) { sizes.push_back(s); });
        host->start();
    }
    // Moves the run loop's time; a test that has fixed foundation::Clock must move that
    // separately.
    static void advance(double seconds) { foundation::RunLoop::main().advance(seconds); }

    // Set before the host exists and, being declared first, undone after it is gone; the midnight
    // tests need the Berlin zone.
    foundation::ScopedEnvironment env{"en_GB", "Europe/Berlin"};
    std::shared_ptr<FakeWidget> widget;
    std::shared_ptr<WidgetHost> host;
    std::vector<std::string> opened;
    std::vector<ui::Size> sizes;
    bool openResult = true;
};

TEST_F(WidgetHostTest, UpdatesAtStartEveryFewMinutesAndJustAfterMidnight) {
    // Fixed before the host starts, because the wait until midnight is worked out from this clock:
    // 23:58:00 to 00:00:01 is 121 s.
    foundation::ScopedFixedClock clock(qmtest::berlin(2025, 10, 14, 23, 58));
    WidgetHost::Options options;
    options.updateIntervalSeconds = 300;
    start(options);
    EXPECT_EQ(widget->updates, 1);
    advance(120);
    EXPECT_EQ(widget->updates, 1);
    // The wall clock has to be past midnight before the timer fires, or the next midnight would be
    // worked out from 23:58 again.
    foundation::Clock::fix(qmtest::berlin(2025, 10, 15, 0, 0, 1));
    advance(1.5); // 23:58 + 121 s: a second after midnight
    EXPECT_EQ(widget->updates, 2);
    // Brings the total to 120 + 1.5 + 178.5 = 300 s, so the extra update at midnight has not
    // shifted the regular interval.
    advance(300 - 121.5);
    EXPECT_EQ(widget->updates, 3); // the regular one
    advance(300);
    EXPECT_EQ(widget->updates, 4);
    host->stop();
    // Twelve intervals pass without an update, so stop() ended the timers.
    advance(3600);
    EXPECT_EQ(widget->updates, 4);
}

TEST_F(WidgetHostTest, MidnightIsFoundInTheLocalZoneAcrossClockChanges) {
    struct Case {
        foundation::Date now;
        double seconds;
    };
    // The target is one second past the next midnight: from 23:58 that is 120 + 1 s. Starting
    // exactly at midnight counts a full day ahead, not one second.
    const std::vector<Case> cases = {
        {qmtest::berlin(2025, 10, 14, 23, 58), 121},
        {qmtest::berlin(2025, 10, 14, 0, 0), 24 * 3600 + 1},
        {qmtest::berlin(2025, 10, 26, 0, 0), 25 * 3600 + 1}, // clocks go back: a 25-hour day
        {qmtest::berlin(2025, 3, 30, 0, 0), 23 * 3600 + 1},  // clocks go forward
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(WidgetHost::secondsUntilAfterMidnight(c.now), c.seconds) << c.now.timeIntervalSince1970();
}

TEST_F(WidgetHostTest, DisplayModesGiveTheSizesTheWidgetAsksWithinTheHostsLimits) {
    WidgetHost::Options options;
    options.width = 360;
    options.compactHeight = 110;
    options.expandedMaxHeight = 400;
    start(options);
    EXPECT_EQ(host->widgetLargestAvailableDisplayMode(), WidgetDisplayMode::Expanded);
    EXPECT_EQ(host->widgetSize(), (ui::Size{360, 110}));
    // Guards back() below, which is undefined on an empty vector.
    ASSERT_FALSE(widget->modes.empty());
    EXPECT_EQ(widget->modes.back(), WidgetDisplayMode::Compact);

    host->setActiveDisplayMode(WidgetDisplayMode::Expanded);
    EXPECT_EQ(widget->modes.back(), WidgetDisplayMode::Expanded);
    EXPECT_EQ(host->widgetSize(), (ui::Size{360, 250})); // width 0 = the host's width
    EXPECT_EQ(host->windowSize(), (ui::Size{360, 250 + widgethost::WidgetHostViewController::HeaderHeight}));
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes.back(), host->windowSize());

    // Content grown past the limit: the host's maximum, after the next update.
    widget->expandedHeight = 5000;
    host->requestUpdate();
    // The widget asks for 5000 and gets the limit of 400, straight after the request.
    EXPECT_EQ(host->widgetSize(), (ui::Size{360, 400}));

    host->toggleDisplayMode();
    EXPECT_EQ(host->widgetActiveDisplayMode(), WidgetDisplayMode::Compact);
    EXPECT_EQ(host->widgetSize(), (ui::Size{360, 110}));
}

TEST_F(WidgetHostTest, AWidgetThatOffersNoMoreStaysCompact) {
    auto w = std::make_shared<FakeWidget>();
    w->wantsExpanded = false;
    start({}, w);
    host->setActiveDisplayMode(WidgetDisplayMode::Expanded);
    EXPECT_EQ(host->widgetActiveDisplayMode(), WidgetDisplayMode::Compact);
    auto root = std::dynamic_pointer_cast<widgethost::WidgetHostViewController>(host->rootViewController());
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->modeButton()->isHidden());
}

TEST_F(WidgetHostTest, OlderHostsHaveNoDisplayModes) {
    WidgetHost::Options options;
    options.displayModes = false;
    start(options);
    EXPECT_EQ(host->widgetLargestAvailableDisplayMode(), WidgetDisplayMode::Compact);
    // The request has no effect: the widget hears of no mode and keeps the default compact size,
    // which the host sets without asking it.
    host->setActiveDisplayMode(WidgetDisplayMode::Expanded);
    EXPECT_TRUE(widget->modes.empty());
    EXPECT_EQ(host->widgetSize(), (ui::Size{360, 110}));
}

TEST_F(WidgetHostTest, TheShowMoreButtonSwitchesModes) {
    start();
    auto window = std::make_shared<ui::AppWindow>(host->windowSize(), 1.0);
    window->setRootViewController(host->rootViewController());
    window->makeKeyAndVisible();
    host::HeadlessHost headless(window);
    // Replaces the fixture's handler, so sizes now go to the window and no longer into the sizes
    // vector.
    host->setWindowSizeHandler([&window](ui::Size s) { window->setSize(s); });
    headless.runUntilIdle();
    auto root = std::dynamic_pointer_cast<widgethost::WidgetHostViewController>(host->rootViewController());
    auto button = root->modeButton();
    ASSERT_FALSE(button->isHidden());
    EXPECT_EQ(button->currentTitle(), "Show More");
    // A null target converts to window coordinates, which is what the tap at the button's centre
    // needs.
    ui::Rect r = button->convertRect(button->bounds(), nullptr);
    headless.tap({r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2});
    EXPECT_EQ(host->widgetActiveDisplayMode(), WidgetDisplayMode::Expanded);
    EXPECT_EQ(button->currentTitle(), "Show Less");
    EXPECT_EQ(window->bounds().size, host->windowSize());
}

// Show More and Show Less in a window, over and over, with content shorter and
// taller than the compact widget: the widget always fills the window below the header.
TEST_F(WidgetHostTest, SwitchingModesInAWindowKeepsTheWidgetInsideIt) {
    // One height below the compact 110 and one above it.
    for (double expanded : {60.0, 450.0}) {
        auto w = std::make_shared<FakeWidget>();
        w->expandedHeight = expanded;
        start({}, w);
        auto window = std::make_shared<ui::AppWindow>(host->windowSize(), 1.0);
        window->setRootViewController(host->rootViewController());
        window->makeKeyAndVisible();
        host::HeadlessHost headless(window);
        host->setWindowSizeHandler([&window](ui::Size s) { window->setSize(s); });
        headless.runUntilIdle();
        // Repeated so that an error that adds up from one switch to the next would show.
        for (int i = 0; i < 3; ++i) {
            for (auto mode : {WidgetDisplayMode::Expanded, WidgetDisplayMode::Compact}) {
                host->setActiveDisplayMode(mode);
                headless.runUntilIdle();
                // Expanded is never smaller than compact: 60 gives 110, while 450 is granted as it
                // is.
                const double height = mode == WidgetDisplayMode::Compact ? 110 : std::max(110.0, expanded);
                EXPECT_EQ(host->widgetSize(), (ui::Size{360, height})) << expanded << " " << i;
                EXPECT_EQ(window->bounds().size, host->windowSize());
                EXPECT_EQ(host->rootViewController()->view()->frame(), window->bounds());
                EXPECT_EQ(widget->view()->frame(),
                          (ui::Rect{0, widgethost::WidgetHostViewController::HeaderHeight, 360, height}));
            }
        }
        // start() replaces the host in the next round and TearDown() stops just the last one, so
        // this one has to be stopped here.
        host->stop();
    }
}

// The widget's rows changed while it is expanded: it asks for another size and the window follows.
TEST_F(WidgetHostTest, AnExpandedWidgetThatAsksForMoreRoomGetsIt) {
    start();
    auto window = std::make_shared<ui::AppWindow>(host->windowSize(), 1.0);
    window->setRootViewController(host->rootViewController());
    window->makeKeyAndVisible();
    host::HeadlessHost headless(window);
    host->setWindowSizeHandler([&window](ui::Size s) { window->setSize(s); });
    host->setActiveDisplayMode(WidgetDisplayMode::Expanded);
    headless.runUntilIdle();
    EXPECT_EQ(host->widgetSize().height, 250);
    // Asks without a change of mode; the width of 0 again means the host's width.
    widget->setPreferredContentSize({0, 330});
    headless.runUntilIdle();
    EXPECT_EQ(host->widgetSize().height, 330);
    EXPECT_EQ(window->bounds().size, host->windowSize());
    EXPECT_EQ(widget->view()->frame().height(), 330);
}

// The widget's text follows the appearance, so the sheet under it must too.
TEST_F(WidgetHostTest, TheSheetIsLightOrDarkWithTheAppearance) {
    start();
    // The weights add up to 1, so the result stays on the scale of the colour components.
    auto luma = [](foundation::RGBA c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; };
    const auto sheet = host->rootViewController()->view()->backgroundColor();
    for (auto look : {foundation::Appearance::Light, foundation::Appearance::Dark}) {
        // The absolute difference serves both looks, dark text on a light sheet and the reverse.
        // The one sheet colour is resolved for each look, so it must adapt by itself.
        const double contrast = std::abs(luma(sheet.resolved(look)) - luma(foundation::Color::label().resolved(look)));
        EXPECT_GT(contrast, 0.6) << (look == foundation::Appearance::Dark ? "dark" : "light");
    }
}

TEST_F(WidgetHostTest, URLsGoToTheOpenerAndTheAnswerComesLater) {
    start();
    std::vector<bool> answers;
    host->openURL("QuillmarkNew://", [&answers](bool ok) { answers.push_back(ok); });
    // The opener is called at once; only the answer waits for the run loop.
    EXPECT_EQ(opened, (std::vector<std::string>{"QuillmarkNew://"}));
    EXPECT_TRUE(answers.empty()); // never on the caller's stack
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(answers, (std::vector<bool>{true}));
    openResult = false;
    host->openURL("QuillmarkToday://", [&answers](bool ok) { answers.push_back(ok); });
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
    EXPECT_EQ(host->textLines(), (std::vector<std::string>{"date", "row"}));
}

TEST_F(WidgetHostTest, ChangesOfTheSharedSuiteOrTheAccessDecisionBringAnUpdate) {
    qmtest::ScopedConfigHome config;
    // Drops a decision cached by earlier tests, now that the settings folder is the temporary one.
    store::Authorization::reload();
    WidgetHost::Options options;
    options.followSharedSettings = true;
    start(options);
    ASSERT_EQ(widget->updates, 1);
    // File changes arrive in real time but timers run on manual time, so each turn serves both.
    // The loop ends early once the expected count is reached.
    auto settle = [this](int expected, int turns = 300) {
        for (int i = 0; i < turns && widget->updates < expected; ++i) {
            foundation::RunLoop::main().runOnce(0.01);
            advance(0.05);
        }
        foundation::RunLoop::main().runOnce(0);
        // One more second lets a surplus update show up, so that a burst answered twice would fail
        // the check that follows.
        advance(1);
    };
    fs::path folder = config.path() / "quillmark";
    // A burst of writes by the planner: one update.
    for (int i = 0; i < 3; ++i)
        std::ofstream(folder / "group" / "group.quillmark.json") << "{\"selected_calendars\": [\"home\"]}";
    settle(2);
    EXPECT_EQ(widget->updates, 2);
    // The planner's own settings are not the widget's business.
    std::ofstream(folder / "defaults.json") << "{}";
    // The count of 3 is not expected to come, so all 40 turns run: 40 x 0.05 s and the final
    // second make 3 s without an update.
    settle(3, 40);
    EXPECT_EQ(widget->updates, 2);
    // Access granted in the planner: the cached decision is read again.
    EXPECT_NE(store::Authorization::status(), store::AuthorizationStatus::Authorized);
    std::ofstream(folder / "privacy.json") << "{\"calendars\": \"granted\"}";
    settle(3);
    EXPECT_EQ(widget->updates, 3);
    // The test itself does not reload after writing the file, so the new status shows that the
    // host did.
    EXPECT_EQ(store::Authorization::status(), store::AuthorizationStatus::Authorized);
    host->stop();
    store::Authorization::reload();
}

} // namespace
