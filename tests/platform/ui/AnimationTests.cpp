/*
 * Drives view animations step by step through the main run loop and compares the values set on a
 * view with those it presents on the way. Each test first creates a ManualTime, then changes
 * properties inside an animation block, advances RunLoop::main() by part of the duration and reads
 * the presentation values. The Animator and the main run loop are shared, so each test runs its
 * animations out before it ends.
 */
#include "platform/ui/Animator.h"
#include "platform/ui/View.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

using namespace ui;
using foundation::RunLoop;

TEST(Animation, PresentationMovesAlongTheCurveWhileTheModelIsAtTheTarget) {
    uitest::ManualTime time;
    struct Case {
        uint32_t options;
        double quarter; // the value a quarter of the way through, of 0 -> 100
    };
    // At t = 0.25 the eased value is 100 * (3t^2 - 2t^3) = 18.75 - 3.125 = 15.625.
    const Case cases[] = {{AnimationOptionCurveLinear, 25}, {AnimationOptionCurveEaseInOut, 15.625}};
    for (const auto& c : cases) {
        auto v = std::make_shared<View>(Rect{0, 0, 10, 10});
        bool finished = false;
        int completions = 0;
        View::animateWithDuration(1.0, 0, c.options, [&] { v->setFrame({100, 0, 10, 10}); },
                                  [&](bool f) {
                                      finished = f;
                                      ++completions;
                                  });
        EXPECT_EQ(v->frame().x(), 100); // the model changes at once
        EXPECT_EQ(v->presentationFrame().x(), 0);
        RunLoop::main().advance(0.25);
        EXPECT_NEAR(v->presentationFrame().x(), c.quarter, 1.0); // within one 60 Hz tick
        RunLoop::main().advance(0.25);
        // Both curves pass 50 at the midpoint; at linear speed one 60 Hz tick covers 100 / 60 =
        // 1.67.
        EXPECT_NEAR(v->presentationFrame().x(), 50, 1.7);
        EXPECT_TRUE(Animator::shared().isAnimating());
        RunLoop::main().runUntilIdle(2);
        EXPECT_EQ(v->presentationFrame().x(), 100);
        EXPECT_EQ(completions, 1);
        EXPECT_TRUE(finished);
        EXPECT_FALSE(Animator::shared().isAnimating()); // the timer is gone when nothing moves
    }
}

TEST(Animation, DelayAlphaTransformAndColour) {
    uitest::ManualTime time;
    auto v = std::make_shared<View>(Rect{0, 0, 10, 10});
    v->setBackgroundColor(foundation::Color(0, 0, 0));
    View::animateWithDuration(1.0, 0.5, AnimationOptionCurveLinear, [&] {
        v->setAlpha(0);
        v->setTransform(AffineTransform::translation(40, 0));
        v->setBackgroundColor(foundation::Color(1, 1, 1));
    });
    RunLoop::main().advance(0.4); // still waiting for the delay
    EXPECT_EQ(v->presentationAlpha(), 1);
    // 0.4 + 0.6 less the delay of 0.5 leaves half of the duration. One 60 Hz tick moves tx by 40 /
    // 60 = 0.67, within the 0.7 allowed below.
    RunLoop::main().advance(0.6); // halfway
    EXPECT_NEAR(v->presentationAlpha(), 0.5, 0.02);
    EXPECT_NEAR(v->presentationTransform().tx, 20, 0.7);
    EXPECT_NEAR(v->presentationBackgroundColor().resolved().r, 0.5, 0.02);
    RunLoop::main().runUntilIdle(2);
    EXPECT_EQ(v->presentationAlpha(), 0);
    EXPECT_EQ(v->presentationTransform(), AffineTransform::translation(40, 0));
}

TEST(Animation, ZeroDurationAppliesAtOnceAndANewAnimationTakesOver) {
    uitest::ManualTime time;
    auto v = std::make_shared<View>(Rect{0, 0, 10, 10});
    int calls = 0;
    View::animateWithDuration(0, [&] { v->setAlpha(0.2); }, [&](bool) { ++calls; });
    EXPECT_EQ(v->presentationAlpha(), 0.2);
    EXPECT_FALSE(Animator::shared().isAnimating());
    // The count is read only after the loop has run, so the completion may come at once or later.
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(calls, 1);

    std::vector<bool> results;
    View::animateWithDuration(1, 0, AnimationOptionCurveLinear, [&] { v->setAlpha(1); },
                              [&](bool f) { results.push_back(f); });
    // Alpha runs from 0.2 to 1, so half a second in it shows 0.2 + 0.8 * 0.5 = 0.6.
    RunLoop::main().advance(0.5);
    View::animateWithDuration(1, 0, AnimationOptionCurveLinear, [&] { v->setAlpha(0); },
                              [&](bool f) { results.push_back(f); });
    EXPECT_NEAR(v->presentationAlpha(), 0.6, 0.02); // starts from where the first one was
    RunLoop::main().runUntilIdle(3);
    // The order matters: the interrupted animation reports false before its successor reports
    // true.
    EXPECT_EQ(results, (std::vector<bool>{false, true}));

    auto gone = std::make_shared<View>(Rect{0, 0, 1, 1});
    // Starts true, so only a completion called with false can make the last check pass.
    bool doneFlag = true;
    View::animateWithDuration(1, [&] { gone->setAlpha(0); }, [&](bool f) { doneFlag = f; });
    gone.reset(); // a view destroyed mid-flight ends its animation unfinished
    RunLoop::main().runUntilIdle(3);
    EXPECT_FALSE(doneFlag);
}
