/*
 * Plays simulated touches into a headless window and checks which states the gesture recognisers
 * report and which touch events still reach the views. The usual setup is a child view inside a
 * parent, with recognisers on either of them that append their state to a vector on every action
 * call. Those vectors are captured by reference, so they must outlive the touches sent. Time moves
 * only as the host is told to advance or plays a timed gesture, which makes long presses and
 * double taps repeatable.
 */
#include "platform/host/HeadlessHost.h"
#include "platform/ui/GestureRecognizer.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

using namespace ui;
using S = GestureRecognizerState;

namespace {

// Records what reaches the view itself.
class TouchLog : public View {
public:
    using View::View;
    std::vector<std::string> events;
    void touchesBegan(const TouchSet&, const Event&) override { events.push_back("began"); }
    // A run of moves is logged once, so the expected lists do not depend on how many steps a drag
    // is cut into.
    void touchesMoved(const TouchSet&, const Event&) override {
        if (events.empty() || events.back() != "moved")
            events.push_back("moved");
    }
    void touchesEnded(const TouchSet&, const Event&) override { events.push_back("ended"); }
    void touchesCancelled(const TouchSet&, const Event&) override { events.push_back("cancelled"); }
};

// The defaults let a recogniser begin and receive touches but not share them with another; each
// test flips the one flag it is about.
struct Allow : GestureRecognizerDelegate {
    bool begin = true, together = false, receive = true;
    bool gestureRecognizerShouldBegin(GestureRecognizer&) override { return begin; }
    bool shouldRecognizeSimultaneouslyWithGestureRecognizer(GestureRecognizer&, GestureRecognizer&) override {
        return together;
    }
    bool shouldReceiveTouch(GestureRecognizer&, Touch&) override { return receive; }
};

// The child covers x 100 to 300 and y 100 to 200, so a touch at (150, 150) lands on the child and
// is also seen by recognisers on the parent.
struct Fixture {
    host::HeadlessHost host{{400, 300}, 1};
    std::shared_ptr<TouchLog> parent = std::make_shared<TouchLog>(Rect{0, 0, 400, 300});
    std::shared_ptr<TouchLog> child = std::make_shared<TouchLog>(Rect{100, 100, 200, 100});
    Fixture() {
        host.window()->addSubview(parent);
        parent->addSubview(child);
        // Lets the new views settle before the first touch is sent.
        host.runUntilIdle();
    }
};

// Works for any recogniser type that can be built from an action. The list holds one entry per
// action call, so an empty list means the gesture never reported anything.
template <class R>
std::shared_ptr<R> recognizer(std::vector<S>& states) {
    return std::make_shared<R>([&states](GestureRecognizer& g) { states.push_back(g.state()); });
}

} // namespace

TEST(Gestures, TapsNeedTheirFingersAndTapsAndLittleMovement) {
    struct Case {
        int fingers, touchesRequired, tapsRequired;
        double move;
        bool recognised;
    };
    // Moving 8 points still counts as a tap and 30 does not. The number of fingers must match
    // exactly: two fingers fail a recogniser that wants one.
    const Case cases[] = {
        {1, 1, 1, 0, true},  {1, 1, 1, 8, true},   {1, 1, 1, 30, false},
        {2, 1, 1, 0, false}, {2, 2, 1, 0, true},   {3, 3, 1, 0, true},
    };
    for (const auto& c : cases) {
        Fixture f;
        std::vector<S> states;
        auto tap = recognizer<TapGestureRecognizer>(states);
        tap->setNumberOfTouchesRequired(c.touchesRequired);
        f.child->addGestureRecognizer(tap);
        if (c.move == 0)
            f.host.tap({200, 150}, c.fingers);
        else
            f.host.drag({200, 150}, {200 + c.move, 150}, c.fingers, 3, 0.1);
        f.host.runUntilIdle();
        // A tap reports a single Ended, without Began or Changed, so the whole list is compared
        // and a second report would also fail the row.
        EXPECT_EQ(states == std::vector<S>{S::Ended}, c.recognised) << c.fingers << " " << c.move;
        EXPECT_EQ(tap->state(), S::Possible); // ready for the next sequence
    }
}

TEST(Gestures, DoubleTapNeedsTheSecondTapSoon) {
    // The same two taps are played with a short and a long pause. The 0.35 below lies between the
    // two and only picks the expected count: one report after 0.1 s, none after 1.0 s.
    for (double pause : {0.1, 1.0}) {
        Fixture f;
        std::vector<S> states;
        auto tap = recognizer<TapGestureRecognizer>(states);
        tap->setNumberOfTapsRequired(2);
        f.child->addGestureRecognizer(tap);
        f.host.tap({150, 150});
        f.host.advance(pause);
        f.host.tap({150, 150});
        f.host.runUntilIdle();
        EXPECT_EQ(states.size(), pause < 0.35 ? 1u : 0u) << pause;
    }
}

TEST(Gestures, LongPressBeginsAfterItsDurationAndFailsOnEarlyMovement) {
    struct Case {
        double minimum, hold, moveBefore;
        std::vector<S> expected;
    };
    // In the full sequence, Began comes from time passing, Changed from the later move and Ended
    // from the lift. A press that fails early reports nothing at all, not even a failure.
    const Case cases[] = {
        {0.5, 0.6, 0, {S::Began, S::Changed, S::Ended}},
        {0.5, 0.3, 0, {}},   // lifted too early
        {0.5, 0.6, 15, {}},  // moved beyond the allowable 10 points first
        {0.5, 0.6, 6, {S::Began, S::Changed, S::Ended}},
        {1.0, 0.8, 0, {}},
        {1.0, 1.1, 0, {S::Began, S::Changed, S::Ended}},
    };
    for (const auto& c : cases) {
        Fixture f;
        std::vector<S> states;
        auto press = recognizer<LongPressGestureRecognizer>(states);
        EXPECT_EQ(press->minimumPressDuration(), 0.5);
        press->setMinimumPressDuration(c.minimum);
        f.parent->addGestureRecognizer(press);
        auto touches = f.host.touchDown({{150, 150}});
        // This move comes before any time passes, so it is judged while the press is still
        // waiting: 15 points are too many, 6 are not.
        if (c.moveBefore > 0)
            f.host.touchMove(touches, {{150 + c.moveBefore, 150}});
        f.host.advance(c.hold);
        // In the row with 6 points the finger ends 26 points from its start. That is beyond the 10
        // allowed earlier, but the press has begun, so it no longer fails.
        f.host.touchMove(touches, {{150 + c.moveBefore + 20, 150}}); // after beginning, moving is a change
        f.host.touchUp(touches);
        EXPECT_EQ(states, c.expected) << c.minimum << " " << c.hold << " " << c.moveBefore;
    }
}

TEST(Gestures, PanReportsTranslationTouchCountAndVelocity) {
    struct Case {
        int fingers;
        size_t maximum;
        bool recognised;
    };
    // SIZE_MAX stands for no upper limit. In the last row three fingers exceed a maximum of two,
    // and the pan stays silent.
    const Case cases[] = {{1, SIZE_MAX, true}, {2, SIZE_MAX, true}, {3, SIZE_MAX, true}, {3, 2, false}};
    for (const auto& c : cases) {
        Fixture f;
        std::vector<S> states;
        Point translation, velocity;
        size_t touches = 0;
        auto pan = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer& g) {
            auto& p = static_cast<PanGestureRecognizer&>(g);
            states.push_back(g.state());
            translation = p.translationInView(f.parent);
            velocity = p.velocityInView(f.parent);
            // Keeps the largest count seen, so a call with fewer touches cannot hide how many took
            // part.
            touches = std::max(touches, p.numberOfTouches());
        });
        pan->setMaximumNumberOfTouches(c.maximum);
        f.parent->addGestureRecognizer(pan);
        f.host.drag({150, 150}, {250, 130}, c.fingers, 10, 0.5);
        SCOPED_TRACE(c.fingers);
        if (!c.recognised) {
            EXPECT_TRUE(states.empty());
            continue;
        }
        // Began, at least one Changed, and Ended.
        ASSERT_GE(states.size(), 3u);
        EXPECT_EQ(states.front(), S::Began);
        EXPECT_EQ(states.back(), S::Ended);
        // The translation covers the whole drag, 250 - 150 and 130 - 150, including the distance
        // moved before the pan was recognised.
        EXPECT_EQ(translation, (Point{100, -20}));
        EXPECT_EQ(touches, size_t(c.fingers));
        EXPECT_NEAR(velocity.x, 200, 1); // 10 points every 0.05 s
    }
}

TEST(Gestures, RecognisingCancelsTheViewsTouchesUnlessToldNotTo) {
    for (bool cancels : {true, false}) {
        Fixture f;
        std::vector<S> states;
        auto pan = recognizer<PanGestureRecognizer>(states);
        pan->setCancelsTouchesInView(cancels);
        f.parent->addGestureRecognizer(pan);
        f.host.drag({150, 150}, {250, 150}, 1, 20); // 5-point steps: the view sees a move before the pan begins
        // The pan finishes either way. The setting only decides whether the view's own touch
        // sequence closes with a cancel or with a normal end.
        EXPECT_EQ(states.back(), S::Ended);
        if (cancels)
            EXPECT_EQ(f.child->events, (std::vector<std::string>{"began", "moved", "cancelled"}));
        else
            EXPECT_EQ(f.child->events, (std::vector<std::string>{"began", "moved", "ended"}));
    }
}

TEST(Gestures, RecognisersOfAncestorsSeeTheTouchButOnlyOneWinsUnlessAllowed) {
    for (bool together : {false, true}) {
        Fixture f;
        std::vector<S> outer, inner;
        auto outerPan = recognizer<PanGestureRecognizer>(outer);
        auto innerPan = recognizer<PanGestureRecognizer>(inner);
        auto delegate = std::make_shared<Allow>();
        // Only the outer pan has a delegate, so the consent of one side is enough for both to run.
        delegate->together = together;
        outerPan->setDelegate(delegate);
        f.parent->addGestureRecognizer(outerPan);
        f.child->addGestureRecognizer(innerPan);
        f.host.drag({150, 150}, {250, 150});
        EXPECT_FALSE(inner.empty()); // the deepest view's recogniser goes first
        EXPECT_EQ(outer.empty(), !together);
    }
    // A tap on the child and a long press on the parent: a long hold goes to the press.
    Fixture f;
    std::vector<S> taps, presses;
    f.child->addGestureRecognizer(recognizer<TapGestureRecognizer>(taps));
    f.parent->addGestureRecognizer(recognizer<LongPressGestureRecognizer>(presses));
    // Holding for 0.7 s passes the default 0.5 s, so the press wins and the tap stays silent. The
    // finger does not move, hence no Changed.
    f.host.longPress({150, 150}, 0.7);
    EXPECT_TRUE(taps.empty());
    EXPECT_EQ(presses, (std::vector<S>{S::Began, S::Ended}));
    // A quick tap afterwards shows that both recognisers were reset: the tap now reports, and the
    // press adds nothing to its two entries.
    f.host.tap({150, 150});
    EXPECT_EQ(taps, (std::vector<S>{S::Ended}));
    EXPECT_EQ(presses.size(), 2u);
}

TEST(Gestures, DelegateCanRefuseBeginningOrTouches) {
    // Mode 0 refuses at the moment of beginning, mode 1 refuses the touch itself. Nothing is
    // recognised in either case, so the view gets its full sequence without a cancel.
    for (int mode = 0; mode < 2; ++mode) {
        Fixture f;
        std::vector<S> states;
        auto tap = recognizer<TapGestureRecognizer>(states);
        auto delegate = std::make_shared<Allow>();
        (mode == 0 ? delegate->begin : delegate->receive) = false;
        tap->setDelegate(delegate);
        f.child->addGestureRecognizer(tap);
        f.host.tap({150, 150});
        EXPECT_TRUE(states.empty()) << mode;
        EXPECT_EQ(f.child->events, (std::vector<std::string>{"began", "ended"}));
    }
}

TEST(Gestures, UnhandledTouchesTravelUpTheResponderChain) {
    host::HeadlessHost host({200, 200}, 1);
    auto outer = std::make_shared<TouchLog>(Rect{0, 0, 200, 200});
    // A plain View does not handle touches, so the tap at (60, 60), which hits it, must arrive at
    // its superview.
    auto plain = std::make_shared<View>(Rect{50, 50, 50, 50});
    host.window()->addSubview(outer);
    outer->addSubview(plain);
    host.tap({60, 60});
    EXPECT_EQ(outer->events, (std::vector<std::string>{"began", "ended"}));
}

TEST(Gestures, RandomTouchSequencesAlwaysSettleBackToPossible) {
    Fixture f;
    std::vector<S> a, b, c, d;
    auto tap = recognizer<TapGestureRecognizer>(a);
    auto press = recognizer<LongPressGestureRecognizer>(b);
    auto pan = recognizer<PanGestureRecognizer>(c);
    auto twoFingerPan = recognizer<PanGestureRecognizer>(d);
    twoFingerPan->setMinimumNumberOfTouches(2);
    auto delegate = std::make_shared<Allow>();
    // Lets the two-finger pan run beside the others, so that it gets its turn among the competing
    // recognisers.
    delegate->together = true;
    twoFingerPan->setDelegate(delegate);
    f.child->addGestureRecognizer(tap);
    f.child->addGestureRecognizer(press);
    f.parent->addGestureRecognizer(pan);
    f.parent->addGestureRecognizer(twoFingerPan);
    // A fixed seed gives the same sequences on every run, so a failing round can be repeated. The
    // unsigned arithmetic wraps by definition, and the shift drops the low bits, which vary least
    // in this kind of generator.
    uint32_t seed = 12345;
    auto next = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 300; ++round) {
        const int fingers = 1 + int(next(3));
        std::vector<Point> points;
        for (int i = 0; i < fingers; ++i)
            points.push_back({double(next(400)), double(next(300))});
        auto touches = f.host.touchDown(points);
        const int moves = int(next(6));
        for (int m = 0; m < moves; ++m) {
            // Each finger wanders by -20 to 20 points per axis, since next(41) gives 0 to 40.
            // Points may leave the window, which is part of the trial.
            for (auto& p : points)
                p = {p.x + double(next(41)) - 20, p.y + double(next(41)) - 20};
            // Up to 0.399 s pass before each move, so a long press can come due between moves as
            // well as after them.
            f.host.advance(double(next(400)) / 1000);
            // At least one finger stays down. Handle and point are removed together because
            // touchMove pairs the two lists by index.
            if (next(10) == 0 && touches.size() > 1) {
                f.host.touchUp({touches.back()}); // one finger lifts early
                touches.pop_back();
                points.pop_back();
            }
            f.host.touchMove(touches, points);
        }
        // About one round in eight ends in a cancel instead of a lift; the recognisers must
        // recover from both.
        if (next(8) == 0)
            f.host.window()->cancelTouches(touches);
        else
            f.host.touchUp(touches);
        f.host.advance(0.5); // past any double-tap wait
        ASSERT_TRUE(f.host.window()->activeTouches().empty()) << round;
        for (auto* r : std::initializer_list<GestureRecognizer*>{tap.get(), press.get(), pan.get(), twoFingerPan.get()})
            ASSERT_EQ(r->state(), S::Possible) << round;
        ASSERT_EQ(tap->numberOfTouches() + press->numberOfTouches() + pan->numberOfTouches(), 0u) << round;
    }
    // The sequences did exercise each kind, and continuous ones closed what they began.
    EXPECT_FALSE(a.empty());
    EXPECT_FALSE(b.empty());
    EXPECT_FALSE(c.empty());
    EXPECT_FALSE(d.empty());
    // The tap's list is left out because it has Ended without Began and would count below zero.
    // For the others each Began must be matched by one Ended or Cancelled.
    for (auto* states : {&b, &c, &d}) {
        int open = 0;
        for (S s : *states) {
            if (s == S::Began)
                ++open;
            if (s == S::Ended || s == S::Cancelled)
                --open;
        }
        EXPECT_EQ(open, 0);
    }
}
