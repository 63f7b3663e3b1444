// The planner as a desktop program: what counts as an activation, the day
// changing while it runs, and light or dark pages.
#include "app/monthday/MonthPagesRootViewController.h"
#include "app/monthday/MonthViewController.h"
#include "app/navigation/MenuBar.h"
#include "app/navigation/WeekPagesRootViewController.h"
#include "app/shell/PlannerProgram.h"
#include "app/shell/ProgramOptions.h"
#include "app/week/WeekViewController.h"
#include "app/welcome/AdViewController.h"

#include "../AppTestSupport.h"
#include "platform/eventui/EventEditViewController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/settings/SettingsDescription.h"
#include "platform/ui/controllers/Application.h"
#include "platform/ui/controllers/NavigationController.h"

#include <gtest/gtest.h>

#include <algorithm>

using foundation::Date;
using qmtest::berlin;

namespace {

// Date arithmetic here takes seconds, so this turns minutes into them.
constexpr double Minute = 60;

// A prepared headless planner past the welcome; what its launch changed is put back afterwards.
class Planner {
public:
    // The run loop's manual-time flag is saved in the initializer list, before the headless start
    // can change it. Both welcome flags are set before launch so that no welcome screen covers the
    // pages. Extra arguments go after the standard ones.
    Planner(qmtest::PlannerWorld& world, std::vector<std::string> extra = {})
        : m_wasManual(foundation::RunLoop::main().manualTime()) {
        world.defaults().setBool(true, "welcome_seen");
        world.defaults().setBool(true, "welcome_seen_1_34");
        std::vector<std::string> arguments{"--store", world.root().string(), "--calendar-access", "granted",
                                           "--headless"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        std::string error;
        auto options = ProgramOptions::parse(arguments, error);
        EXPECT_TRUE(options) << error;
        program.emplace(*options);
        // Preparation has to come before the headless start, which returns the host the tests use
        // to advance time and draw frames.
        EXPECT_TRUE(program->prepare(error)) << error;
        host = program->startHeadless();
    }
    // The host goes first, as it was started by the program, and the shared application is reset
    // only once both are gone. The explicit resets are needed because members would otherwise be
    // destroyed after this body, too late for that order.
    ~Planner() {
        host.reset();
        program.reset();
        ui::Application::sharedApplication().reset();
        foundation::RunLoop::main().setManualTime(m_wasManual);
        store::EventStore::setDefaultRoot({});
    }
    // Numbers count from the spread of the current week: it shows 0 and 1, and one spread forward
    // shows 2 and 3.
    std::vector<int32_t> shownPages() const {
        std::vector<int32_t> numbers;
        for (const auto& page : program->weekRoot()->shownWeekPages())
            numbers.push_back(page->pageNumber());
        return numbers;
    }
    int64_t launches() const { return foundation::UserDefaults::standardUserDefaults().integerForKey("launch_count"); }

    // Optional because the program can be built only after the arguments are parsed, and so that
    // the destructor can end it at a chosen point.
    std::optional<PlannerProgram> program;
    std::unique_ptr<host::HeadlessHost> host;

private:
    bool m_wasManual;
};

} // namespace

TEST(DesktopActivation, QuickSwitchesDoNotCountTheThirtyFirstRealActivationShowsThePromotion) {
    qmtest::PlannerWorld world(berlin(2026, 12, 16, 10));
    world.defaults().setInteger(29, "launch_count"); // the launch makes it 30; the promotion was never seen
    Planner planner(world);
    auto& app = ui::Application::sharedApplication();
    auto root = planner.program->weekRoot();
    EXPECT_EQ(planner.launches(), 30);
    EXPECT_FALSE(root->presentedViewController());

    // An afternoon of switching to other windows and back, each time for less than half an hour.
    Date now = Date::now();
    // The absences add up to 64 minutes, well over the limit, so this also shows that they are
    // judged one by one and not summed.
    for (double away : {0.1, 5.0, 29.0, 29.9}) {
        app.focusLost();
        EXPECT_EQ(app.applicationState(), ui::ApplicationState::Inactive);
        // The clock moves on from the previous return, so it never runs backwards between rounds.
        now = now.addingTimeInterval(away * Minute);
        foundation::Clock::fix(now);
        app.focusGained();
        planner.host->runUntilIdle();
        EXPECT_EQ(app.applicationState(), ui::ApplicationState::Active);
    }
    EXPECT_EQ(planner.launches(), 30);
    EXPECT_FALSE(root->presentedViewController());

    // Half an hour away is coming back: the 31st activation, and a year since the promotion.
    app.focusLost();
    // The absence is exactly the limit, which must already count as a long one.
    foundation::Clock::fix(now.addingTimeInterval(ui::Application::LongAbsenceSeconds));
    app.focusGained();
    planner.host->runUntilIdle();
    EXPECT_EQ(planner.launches(), 31);
    // The cast gives null both when nothing is presented and when it is some other screen, so one
    // check covers both.
    EXPECT_TRUE(std::dynamic_pointer_cast<AdViewController>(root->presentedViewController()));
}

// The clock is not moved during this test, so the length of the absence cannot be what makes these
// count.
TEST(DesktopActivation, MinimisedOrHiddenAndBackIsAnActivationHoweverShort) {
    qmtest::PlannerWorld world(berlin(2026, 12, 16, 10));
    Planner planner(world);
    auto& app = ui::Application::sharedApplication();
    // The launch itself is the first activation.
    EXPECT_EQ(planner.launches(), 1);
    // Restored first, or focused first: the desktop sends either order.
    app.focusLost();
    app.enterBackground();
    app.enterForeground();
    app.focusGained();
    // Coming to the foreground and gaining focus together add one activation, from 1 to 2, not one
    // each.
    EXPECT_EQ(planner.launches(), 2);
    app.focusLost();
    app.enterBackground();
    // Here focus returns with no foreground call before it; that alone must end the background
    // state and count once.
    app.focusGained();
    EXPECT_EQ(planner.launches(), 3);
    EXPECT_EQ(app.applicationState(), ui::ApplicationState::Active);
}

TEST(DesktopActivation, AQuickSwitchStillBringsTheSpreadToANewDay) {
    qmtest::PlannerWorld world(berlin(2026, 12, 16, 23, 55));
    Planner planner(world);
    auto& app = ui::Application::sharedApplication();
    planner.program->weekRoot()->menuForwardButtonAction();
    planner.host->runUntilIdle();
    // Stops here if the page turn failed, since the checks below mean something only when the
    // spread has left today.
    ASSERT_EQ(planner.shownPages(), (std::vector<int32_t>{2, 3}));
    // A switch within the same day leaves the pages where the user put them.
    app.focusLost();
    app.focusGained();
    planner.host->runUntilIdle();
    EXPECT_EQ(planner.shownPages(), (std::vector<int32_t>{2, 3}));
    app.focusLost();
    // Ten minutes away, from 23:55 to 00:05, is too short for an activation, but the date has
    // changed.
    foundation::Clock::fix(berlin(2026, 12, 17, 0, 5));
    app.focusGained();
    planner.host->runUntilIdle();
    // The 17th lies in the same week as the 16th, so the return to pages 0 and 1 comes from the
    // new day, not from a new week.
    EXPECT_EQ(planner.shownPages(), (std::vector<int32_t>{0, 1}));
    // Neither switch was counted: the jump to today does not depend on an activation.
    EXPECT_EQ(planner.launches(), 1);
}

TEST(DesktopDayChange, AtMidnightTheSpreadMovesToTheNewWeek) {
    // Sunday night; with weeks from Monday the next minute is a new week.
    qmtest::PlannerWorld world(berlin(2026, 12, 20, 23, 59));
    Planner planner(world);
    auto root = planner.program->weekRoot();
    // Turning one spread forward first makes the return to the current week visible in the page
    // numbers.
    root->menuForwardButtonAction();
    planner.host->runUntilIdle();
    ASSERT_EQ(planner.shownPages(), (std::vector<int32_t>{2, 3}));
    // Keeps the page object itself, so a rebuilt page would be noticed even if it had the same
    // number.
    const auto before = root->shownWeekPages().front();

    // Nothing happens before midnight...
    foundation::Clock::fix(berlin(2026, 12, 20, 23, 59).addingTimeInterval(50));
    // The fixed clock and the host's time are moved separately: the first decides what date the
    // code reads, the second lets waiting timers fire. Both now stand at 23:59:50.
    planner.host->advance(50);
    EXPECT_EQ(root->shownWeekPages().front(), before);
    // ...and just after it the spread shows the new today's week, without any input.
    foundation::Clock::fix(berlin(2026, 12, 21, 0, 0).addingTimeInterval(11));
    // With the earlier 50 seconds this makes 61 since 23:59, so a timer due at midnight has come
    // up. The clock is set first so that such a timer already reads the new date.
    planner.host->advance(11);
    planner.host->runUntilIdle();
    EXPECT_EQ(planner.shownPages(), (std::vector<int32_t>{0, 1}));
    // Page numbers are relative to today's week, so 0 and 1 alone would not prove the move; the
    // Monday date does.
    EXPECT_EQ(root->shownWeekPages().front()->weekData()->getBeginningOfWeek(), berlin(2026, 12, 21));
    EXPECT_TRUE(foundation::Calendar::current().startOfDay(root->lastToday()) == berlin(2026, 12, 21));
    EXPECT_EQ(planner.launches(), 1); // a new day is no activation
}

TEST(DesktopDayChange, MidnightLeavesAnOpenEditorAndTheMonthPagesOpenAndTurnsThem) {
    qmtest::PlannerWorld world(berlin(2026, 12, 20, 23, 59));
    Planner planner(world);
    auto root = planner.program->weekRoot();
    auto nav = root->navigationController();
    // An event typed into the editor of Sunday's box at 23:59.
    for (const auto& page : root->shownWeekPages())
        page->addNewEventInTodaysView();
    planner.host->runUntilIdle();
    // The editor is presented inside its own navigation controller, so it takes two casts to reach
    // it. Each is asserted because the next step dereferences it.
    auto editorNav = std::dynamic_pointer_cast<ui::NavigationController>(nav->presentedViewController());
    ASSERT_TRUE(editorNav);
    auto editor = std::dynamic_pointer_cast<eventui::EventEditViewController>(editorNav->topViewController());
    ASSERT_TRUE(editor);
    editor->titleField()->setText("Typed before midnight");

    foundation::Clock::fix(berlin(2026, 12, 21, 0, 0).addingTimeInterval(11));
    // 61 seconds from 23:59 pass midnight by one second, with the editor still open.
    planner.host->advance(61);
    planner.host->runUntilIdle();
    // Compares the same controller object, so an editor closed and opened again would fail here.
    EXPECT_EQ(nav->presentedViewController(), editorNav) << "the editor stays";
    EXPECT_EQ(editor->titleField()->text(), "Typed before midnight");
    EXPECT_EQ(root->shownWeekPages().front()->weekData()->getBeginningOfWeek(), berlin(2026, 12, 21))
        << "the spread turned underneath";
    // The editor still reports to its day box: Add saves.
    ASSERT_TRUE(editor->done());
    planner.host->runUntilIdle();
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    // Looks for the event through a store opened from the test world, not through the planner's
    // own objects.
    auto store = world.openStore();
    auto saved = store->eventsMatchingPredicate(
        store->predicateForEventsWithStartDate(berlin(2026, 12, 20), berlin(2026, 12, 22), std::nullopt));
    EXPECT_TRUE(std::any_of(saved.begin(), saved.end(), [](auto& e) { return e->title() == "Typed before midnight"; }));

    // The month pages at the turn of the year show the new month and stay open.
    foundation::Clock::fix(berlin(2026, 12, 31, 23, 59));
    // The jump from 21 to 31 December is worked off here, before the month pages open, so they
    // start in December.
    planner.host->advance(3600);
    planner.host->runUntilIdle();
    root->menuBar()->menuMonthViewAction();
    planner.host->runUntilIdle();
    auto monthNav = std::dynamic_pointer_cast<ui::NavigationController>(nav->presentedViewController());
    ASSERT_TRUE(monthNav);
    auto month = std::dynamic_pointer_cast<MonthPagesRootViewController>(monthNav->topViewController());
    ASSERT_TRUE(month);
    // Must hold before the year turns, or the January check below would prove no change.
    ASSERT_EQ(month->currentPage()->dateOfMonth(), berlin(2026, 12, 1));
    foundation::Clock::fix(berlin(2027, 1, 1, 0, 0).addingTimeInterval(5));
    // An hour of host time gives the day-change timer ample room to fire after the clock has
    // passed into January.
    planner.host->advance(3600);
    planner.host->runUntilIdle();
    EXPECT_EQ(nav->presentedViewController(), monthNav) << "the month pages stay open";
    EXPECT_EQ(month->currentPage()->dateOfMonth(), berlin(2027, 1, 1));
}

TEST(DesktopAppearance, HeadlessDarkDrawsDarkPaperAndTheSettingCanForceIt) {
    qmtest::PlannerWorld world(berlin(2026, 12, 16, 10));
    // The mean brightness of the left page's paper, away from the spine and the heading.
    auto paperBrightness = [](host::HeadlessHost& host) {
        // The frame is drawn before any pixel is read, and its size sets the sampled area: the
        // middle third of the height and from one to three eighths of the width, in steps of four
        // pixels.
        cairo_surface_t* frame = host.renderFrame(true);
        const int width = cairo_image_surface_get_width(frame), height = cairo_image_surface_get_height(frame);
        double sum = 0;
        int count = 0;
        for (int y = height / 3; y < height * 2 / 3; y += 4)
            for (int x = width / 8; x < width * 3 / 8; x += 4) {
                const uint32_t p = host.pixelAt(x, y);
                // Adds the three colour bytes of the packed pixel. Dividing by the count and by 3
                // afterwards gives a mean from 0 to 255; a white pixel adds 765, which comes out
                // as 255.
                sum += ((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255);
                ++count;
            }
        return sum / count / 3;
    };
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        // Null means the preference is absent, not empty.
        const char* setting;
        foundation::Appearance expected;
    };
    // Both appearances are reached in two ways, and the last row sets option and setting against
    // each other: the command line wins.
    const Case cases[] = {
        {"default", {}, nullptr, foundation::Appearance::Light},
        {"--appearance dark", {"--appearance", "dark"}, nullptr, foundation::Appearance::Dark},
        {"setting dark", {}, "dark", foundation::Appearance::Dark},
        {"--appearance light over the setting", {"--appearance", "light"}, "dark", foundation::Appearance::Light},
    };
    std::map<foundation::Appearance, double> brightness;
    for (const auto& c : cases) {
        // The defaults last from one case to the next, so the key is written or removed each time,
        // before the planner launches and reads it.
        if (c.setting)
            world.defaults().setString(c.setting, "pref_appearance");
        else
            world.defaults().removeObjectForKey("pref_appearance");
        // Lives for one round only; its destructor resets the shared application before the next
        // case starts.
        Planner planner(world, c.arguments);
        EXPECT_EQ(foundation::Platform::appearance(), c.expected) << c.what;
        const double b = paperBrightness(*planner.host);
        // The second case with the same appearance must match the first within 2 levels, so the
        // drawn page depends on the resulting appearance and not on how it was chosen.
        if (brightness.count(c.expected)) {
            EXPECT_NEAR(b, brightness[c.expected], 2) << c.what;
        }
        brightness[c.expected] = b;
    }
    EXPECT_GT(brightness[foundation::Appearance::Light], 170);
    // Dark paper must be at least 80 levels below light paper. Both keys exist by now, as the
    // table contains both appearances; otherwise the map would supply 0.
    EXPECT_LT(brightness[foundation::Appearance::Dark], brightness[foundation::Appearance::Light] - 80);

    // The settings screen offers the choice with the values the planner reads.
    auto description = settings::SettingsDescription::fromFile(settings::SettingsDescription::defaultPath());
    auto item = description.itemForKey(host::DesktopAppearance::SettingKey);
    ASSERT_TRUE(item);
    // Values and titles are parallel lists, so their order matters: "system" belongs to "As the
    // desktop".
    EXPECT_EQ(item->values, (std::vector<nlohmann::json>{"system", host::DesktopAppearance::SettingLight,
                                                          host::DesktopAppearance::SettingDark}));
    EXPECT_EQ(item->titles, (std::vector<std::string>{"As the desktop", "Light", "Dark"}));
}
