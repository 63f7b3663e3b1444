/*
 * Drives buttons, a switch, a spinner and scroll views through a headless window and checks the
 * events they send, their state and, in places, the pixels they draw. The root view fills the
 * window from its origin at scale 1, so frames, touch points and pixel positions of controls
 * placed directly on it share the same numbers. Input goes in through the host or the window, and
 * the counts are read straight after it. Events are counted from the start of a test and not reset
 * between steps, so later expectations include the earlier presses.
 */
#include "ControlsTestSupport.h"

#include "platform/ui/controls/ActivityIndicatorView.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/ScrollView.h"
#include "platform/ui/controls/Switch.h"
#include "platform/ui/controls/TextField.h"

#include <map>

using namespace ui;

namespace {

class ControlTest : public qmtest::ControlsTest {};

// Counts control events by bit.
struct EventLog {
    std::map<uint32_t, int> counts;
    // Adds one target per event bit, because a callback receives only the control and could not
    // tell which bit fired. The callbacks hold this log by address, so it must stay alive and in
    // place while the control can send events.
    void watch(Control& c) {
        for (uint32_t bit : {ControlEventTouchDown, ControlEventTouchUpInside, ControlEventTouchUpOutside,
                             ControlEventValueChanged})
            c.addTarget([this, bit](Control&) { ++counts[bit]; }, bit);
    }
    // Asking for a bit that was never sent inserts and returns 0, which is why this cannot be
    // const.
    int operator[](uint32_t bit) { return counts[bit]; }
};

TEST_F(ControlTest, ButtonTapSendsTouchUpInsideAndDragAwaySendsOutside) {
    auto button = Button::buttonWithType(ButtonType::System);
    button->setFrame({50, 50, 120, 44});
    button->setTitle("Press");
    root->addSubview(button);
    EventLog log;
    log.watch(*button);

    // The button covers x 50 to 170 and y 50 to 94, so this point lies inside it.
    host->tap({100, 70});
    EXPECT_EQ(log[ControlEventTouchDown], 1);
    EXPECT_EQ(log[ControlEventTouchUpInside], 1);
    EXPECT_EQ(log[ControlEventTouchUpOutside], 0);
    EXPECT_FALSE(button->isHighlighted());

    auto touches = host->touchDown({{100, 70}});
    EXPECT_TRUE(button->isHighlighted());
    // Far outside the button while the touch is still held: the highlight must go now, but the
    // outside event comes only with the release.
    host->touchMove(touches, {{380, 500}});
    EXPECT_FALSE(button->isHighlighted());
    host->touchUp(touches);
    EXPECT_EQ(log[ControlEventTouchUpInside], 1);
    EXPECT_EQ(log[ControlEventTouchUpOutside], 1);

    // A disabled button adds nothing: the two touch-downs counted below are the tap and the drag
    // from before.
    button->setEnabled(false);
    host->tap({100, 70});
    EXPECT_EQ(log[ControlEventTouchDown], 2);
    EXPECT_EQ(log[ControlEventTouchUpInside], 1);
}

TEST_F(ControlTest, RemovedTargetIsNotCalledAndActionsMayRemoveThemselves) {
    auto button = std::make_shared<Button>();
    int first = 0, second = 0;
    uint64_t id = 0;
    // The callback reads id by reference, since its value is known only once addTarget has
    // returned. It removes itself while the events are still being sent, and the target after it
    // must still get its turn.
    id = button->addTarget([&](Control& c) { ++first, c.removeTarget(id); }, ControlEventValueChanged);
    // Two bits in one mask make one target, so the final count is 1 once the first has gone.
    button->addTarget([&](Control&) { ++second; }, ControlEventValueChanged | ControlEventTouchUpInside);
    // The first round calls both targets and the second only the remaining one, which gives 1 and
    // 2.
    button->sendActionsForControlEvents(ControlEventValueChanged);
    button->sendActionsForControlEvents(ControlEventValueChanged);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(button->targetCount(), 1u);
}

TEST_F(ControlTest, ButtonTitlesFallBackToNormal) {
    Button button(ButtonType::Custom);
    button.setTitle("Normal");
    button.setTitle("Off", ControlStateDisabled);
    struct Case {
        uint32_t state;
        const char* title;
    } cases[] = {
        {ControlStateNormal, "Normal"},
        {ControlStateHighlighted, "Normal"},
        {ControlStateDisabled, "Off"},
        {ControlStateDisabled | ControlStateSelected, "Off"},
        {ControlStateSelected, "Normal"},
    };
    // Disabled and selected together has no title of its own, yet it takes the disabled title
    // before falling back to the normal one.
    for (auto& c : cases)
        EXPECT_EQ(button.titleForState(c.state), c.title) << "state " << c.state;
    button.setEnabled(false);
    EXPECT_EQ(button.currentTitle(), "Off");
}

TEST_F(ControlTest, SwitchTogglesOnTapOnlyAndDrawsItsOnColour) {
    // The width and height of zero are replaced by the default size; only the origin is kept.
    auto sw = std::make_shared<Switch>(Rect{100, 100, 0, 0});
    sw->setOnTintColor(foundation::Color(1, 0, 0));
    root->addSubview(sw);
    EventLog log;
    log.watch(*sw);
    EXPECT_EQ(sw->frame().size, Switch::DefaultSize);

    // Setting the value from code sends no event. The switch is now on, so the two taps turn it
    // off and on again and account for both counted events.
    sw->setOn(true);
    EXPECT_EQ(log[ControlEventValueChanged], 0);
    host->tap({110, 115});
    EXPECT_FALSE(sw->isOn());
    host->tap({110, 115});
    EXPECT_TRUE(sw->isOn());
    EXPECT_EQ(log[ControlEventValueChanged], 2);

    host->renderFrame();
    // Left end of the track (the knob sits at the right when on) shows the on colour.
    EXPECT_EQ(host->pixelAt(106, 115), 0xFFFF0000u);
    sw->setOn(false);
    host->renderFrame();
    EXPECT_NE(host->pixelAt(106, 115), 0xFFFF0000u);
}

TEST_F(ControlTest, ActivityIndicatorHidesWhenStopped) {
    auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::Gray);
    root->addSubview(spinner);
    EXPECT_TRUE(spinner->isHidden());
    spinner->startAnimating();
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_FALSE(spinner->isHidden());
    spinner->stopAnimating();
    EXPECT_TRUE(spinner->isHidden());
    // Takes effect at once on a spinner that is already stopped: it is shown again without
    // starting to turn.
    spinner->setHidesWhenStopped(false);
    EXPECT_FALSE(spinner->isHidden());
    EXPECT_FALSE(spinner->isAnimating());
}

TEST_F(ControlTest, ActivityIndicatorTurnsOnlyWhileStartedShownAndInAWindow) {
    auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::Gray);
    spinner->setFrame({100, 100, 40, 40});
    root->addSubview(spinner);
    const double step = ActivityIndicatorView::StepInterval;
    // The brightest spoke's device pixel, found in a fresh frame.
    auto brightest = [&] {
        // The centre is (120, 120) and the samples lie 14 points from it. Index 0 points straight
        // up and, as y grows downwards, higher indexes run clockwise: index 3 has angle 0 and
        // samples (134, 120). The index with the lowest blue byte wins, and -1 means every sample
        // was at full value.
        host->renderFrame();
        int best = -1;
        uint32_t darkest = 0xFF;
        for (int i = 0; i < 12; ++i) {
            double a = i * M_PI / 6 - M_PI / 2;
            uint32_t px = host->pixelAt(int(120 + std::cos(a) * 14), int(120 + std::sin(a) * 14)) & 0xFF;
            if (px < darkest)
                darkest = px, best = i;
        }
        return best;
    };
    EXPECT_FALSE(spinner->isSpinning()) << "stopped: no timer";
    spinner->startAnimating();
    EXPECT_TRUE(spinner->isSpinning());
    EXPECT_EQ(brightest(), 0);
    // The extra half step keeps the time clear of a tick boundary: 3.5 intervals hold exactly
    // three ticks.
    host->advance(step * 3 + step / 2);
    EXPECT_EQ(spinner->phase(), 3);
    EXPECT_EQ(brightest(), 3) << "the drawing follows the phase, clockwise";
    // Hidden from above: the next step notices and the timer stops; shown again, it resumes.
    root->setHidden(true);
    host->advance(step);
    EXPECT_FALSE(spinner->isSpinning());
    // Read only after the timer has stopped, so it does not matter whether the last tick still
    // moved the phase.
    int phase = spinner->phase();
    host->advance(step * 5);
    EXPECT_EQ(spinner->phase(), phase);
    root->setHidden(false);
    // The change was made on the parent, so the spinner is asked explicitly to look at its
    // visibility again.
    spinner->updateSpinning();
    EXPECT_TRUE(spinner->isSpinning());
    // Out of the window, then stopped: nothing runs.
    spinner->removeFromSuperview();
    EXPECT_FALSE(spinner->isSpinning());
    // Leaving the window stopped the timer but not the animating state, so adding the spinner back
    // is enough to resume.
    root->addSubview(spinner);
    EXPECT_TRUE(spinner->isSpinning());
    spinner->stopAnimating();
    EXPECT_FALSE(spinner->isSpinning());
    host->advance(step * 3);
    // No time passed between resuming and stopping, so the phase is still the saved one.
    EXPECT_EQ(spinner->phase(), phase);
}

// A scroll view with a column of 20 rows of 50 points in a 300-point frame.
std::shared_ptr<ScrollView> makeColumn(View& parent) {
    // Sets no content size: the tests expect 1000 from the rows alone, and so a largest offset of
    // 1000 - 300 = 700.
    auto sv = std::make_shared<ScrollView>(Rect{0, 0, 400, 300});
    for (int i = 0; i < 20; ++i)
        sv->addSubview(std::make_shared<View>(Rect{0, i * 50.0, 400, 50}));
    parent.addSubview(sv);
    return sv;
}

TEST_F(ControlTest, ScrollViewDragsAndWheelsWithinItsContent) {
    auto sv = makeColumn(*root);
    EXPECT_EQ(sv->contentSize().height, 1000);
    EXPECT_EQ(sv->maximumContentOffsetY(), 700);

    host->drag({200, 250}, {200, 50});
    EXPECT_DOUBLE_EQ(sv->contentOffset().y, 200);
    // A subview moves with the content: the row at content y 250 is now at window y 50.
    auto hit = window().hitTest({200, 60});
    ASSERT_TRUE(hit);
    // Window y 60 plus the offset of 200 is content y 260, inside the row from 250 to 300. Frames
    // are in content coordinates and do not change with scrolling.
    EXPECT_EQ(hit->frame().y(), 250);

    // Pulling down by 240 from an offset of 200 would give -40.
    host->drag({200, 50}, {200, 290});
    EXPECT_DOUBLE_EQ(sv->contentOffset().y, 0) << "clamped at the top";

    EXPECT_TRUE(window().sendScroll(0, 5000));
    EXPECT_DOUBLE_EQ(sv->contentOffset().y, 700) << "clamped at the bottom";
    EXPECT_FALSE(window().sendScroll(0, 10)) << "nothing left to scroll";
    // Sideways turns (page turns) and what no scroll view takes go to the fallback.
    std::vector<std::pair<double, double>> passed;
    ScrollView::setFallbackScrollHandler(window(), [&](double dx, double dy) {
        passed.push_back({dx, dy});
        return true;
    });
    EXPECT_TRUE(window().sendScroll(-30, 0));
    // The offset is already 700, so the downward turn goes to the fallback. The upward one after
    // it is taken by the scroll view and must not show up in the list.
    EXPECT_TRUE(window().sendScroll(0, 10));
    EXPECT_TRUE(window().sendScroll(0, -10));
    EXPECT_DOUBLE_EQ(sv->contentOffset().y, 690);
    EXPECT_EQ(passed, (std::vector<std::pair<double, double>>{{-30, 0}, {0, 10}}));
    // The handler refers to a local list, so it is taken out before that list goes away.
    ScrollView::setFallbackScrollHandler(window(), {});
    // Content shorter than the 300-point frame leaves no room to scroll, so the offset of 690 must
    // drop to 0 by itself.
    sv->setContentSize(Size{400, 200});
    EXPECT_DOUBLE_EQ(sv->contentOffset().y, 0);
}

TEST_F(ControlTest, DraggingDismissesTheKeyboardOnlyWhenAsked) {
    auto sv = makeColumn(*root);
    // Placed below the scroll view, which ends at y 300, so the drags never touch the field
    // itself.
    auto field = std::make_shared<TextField>(Rect{0, 400, 300, 34});
    root->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());

    host->drag({200, 250}, {200, 150});
    EXPECT_TRUE(field->isFirstResponder());

    sv->setKeyboardDismissMode(ScrollViewKeyboardDismissMode::OnDrag);
    host->drag({200, 250}, {200, 150});
    EXPECT_FALSE(field->isFirstResponder());
}

} // namespace
