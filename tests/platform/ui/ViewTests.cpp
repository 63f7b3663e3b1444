/*
 * Views are assembled into small trees and checked for order, coordinate conversion, hit testing,
 * resizing and drawing. CountingView counts how often a view is drawn, laid out and asked for
 * constraints, which shows when work is skipped as well as when it is done. Drawing goes to a
 * recorder whose rectangles are in root coordinates. The display cycle tests add a Window and turn
 * the main run loop by hand, so frames come at known moments.
 */
#include "platform/ui/RecordingGraphicsContext.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

using namespace ui;
using foundation::Color;
using Op = RecordingGraphicsContext::Op;

namespace {

// Draws a 2x2 square and counts its drawing, layout and constraint passes.
class CountingView : public View {
public:
    using View::View;
    int draws = 0, layouts = 0, constraintUpdates = 0;
    // Optional and not owned. While null, only the counters change. Views that share one log show
    // the order of their passes.
    std::vector<std::string>* log = nullptr;
    void drawRect(GraphicsContext& ctx, const Rect&) override {
        ++draws;
        ctx.setFillColor(Color(0, 1, 0));
        // Drawn at the view's own origin, so the recorded rectangle shows where the view ended up
        // in the root.
        ctx.fillRect({0, 0, 2, 2});
    }
    void layoutSubviews() override {
        ++layouts;
        if (log)
            log->push_back("layout");
    }
    void updateConstraints() override {
        ++constraintUpdates;
        if (log)
            log->push_back("constraints");
    }
};

std::shared_ptr<View> makeView(Rect frame) { return std::make_shared<View>(frame); }

} // namespace

TEST(ViewHierarchy, SubviewsKeepOrderAndSuperviewIsWeak) {
    auto root = makeView({0, 0, 100, 100});
    auto a = makeView({}), b = makeView({}), c = makeView({}), d = makeView({});
    // Subviews are listed from back to front. The list goes b after a, then c, a, b, then c, a, d,
    // b.
    root->addSubview(a);
    root->addSubview(b);
    root->insertSubview(c, a);         // below a
    root->insertSubviewAbove(d, a);    // between a and b
    EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>>{c, a, d, b}));
    root->bringSubviewToFront(c);
    EXPECT_EQ(root->subviews().back(), c);
    EXPECT_EQ(a->superview(), root);

    auto other = makeView({});
    other->addSubview(a); // moving takes it out of the old parent
    // d, b and c remain. A view has one parent at a time, so adding it elsewhere removes it here.
    EXPECT_EQ(root->subviews().size(), 3u);
    EXPECT_EQ(a->superview(), other);

    // Here other is already the parent of a. Parents hold their subviews strongly, so a loop would
    // keep both alive for good and leave a walk of the tree without an end.
    a->addSubview(other); // a cycle is refused
    EXPECT_TRUE(a->subviews().empty());
    a->addSubview(a);
    EXPECT_TRUE(a->subviews().empty());

    b->setTag(7);
    EXPECT_EQ(root->viewWithTag(7), b);
    b->removeFromSuperview();
    EXPECT_EQ(b->superview(), nullptr);
    EXPECT_EQ(root->viewWithTag(7), nullptr);

    auto child = makeView({});
    {
        auto parent = makeView({});
        parent->addSubview(child);
    }
    // The child is still held here, so this checks the link to a destroyed parent, not a destroyed
    // child.
    EXPECT_EQ(child->superview(), nullptr); // the parent is gone, the weak link reads empty
}

TEST(ViewGeometry, PointsConvertThroughFramesBoundsAndTransforms) {
    auto root = makeView({0, 0, 400, 400});
    auto a = makeView({100, 50, 200, 200});
    auto b = makeView({10, 20, 50, 50});
    root->addSubview(a);
    a->addSubview(b);
    struct Case {
        Point inB;
        Point inRoot;
    };
    // The origin of b in the root is 100 + 10 and 50 + 20, so {5, 5} lands on {115, 75}. The loop
    // also goes back the other way, so each conversion is checked with its inverse.
    const Case plain[] = {{{0, 0}, {110, 70}}, {{5, 5}, {115, 75}}, {{-10, 0}, {100, 70}}};
    for (const auto& c : plain) {
        EXPECT_EQ(b->convertPoint(c.inB, root.get()), c.inRoot);
        EXPECT_EQ(root->convertPoint(c.inRoot, b.get()), c.inB);
        EXPECT_EQ(b->convertPointFrom(c.inRoot, root.get()), c.inB);
    }
    a->setBounds({0, 30, 200, 200}); // scrolled content moves up by 30
    // The bounds origin is subtracted from the child's position: 50 + 20 - 30 = 40.
    EXPECT_EQ(b->convertPoint(Point{0, 0}, root.get()), (Point{110, 40}));
    // Reset first, so the scroll offset does not mix into the transform results.
    a->setBounds({0, 0, 200, 200});
    a->setTransform(AffineTransform::scale(0.5, 0.5)); // about a's centre (100, 100)
    // b starts at (10, 20) in a. Halving the distance to (100, 100) gives (55, 60), and adding the
    // frame origin (100, 50) gives (155, 110).
    EXPECT_EQ(b->convertPoint(Point{0, 0}, root.get()), (Point{155, 110}));
    EXPECT_EQ(root->convertPoint(Point{155, 110}, b.get()), (Point{0, 0}));
    EXPECT_EQ(b->convertRect({0, 0, 10, 10}, root.get()), (Rect{155, 110, 5, 5}));
}

TEST(ViewGeometry, HitTestingFindsTheDeepestVisibleInteractiveView) {
    auto root = makeView({0, 0, 300, 300});
    auto panel = makeView({0, 0, 200, 200});
    auto under = makeView({10, 10, 50, 50});
    auto over = makeView({30, 30, 50, 50});
    auto sticking = makeView({180, 180, 60, 60}); // partly outside the panel
    root->addSubview(panel);
    panel->addSubview(under);
    panel->addSubview(over);
    panel->addSubview(sticking);
    struct Case {
        Point p;
        std::shared_ptr<View> expected;
    };
    // (40, 40) lies in both siblings and the later, upper one wins. (230, 230) is inside sticking
    // but outside panel, so the search never goes down into panel and the root answers.
    const Case cases[] = {{{15, 15}, under}, {{40, 40}, over}, {{100, 100}, panel}, {{190, 190}, sticking},
                          {{230, 230}, root}, {{400, 0}, nullptr}};
    for (const auto& c : cases)
        EXPECT_EQ(root->hitTest(c.p), c.expected) << c.p.x << "," << c.p.y;
    // The changes below add up. Each takes one more view out of the search, so the same point
    // falls through to the next one beneath.
    over->setHidden(true);
    EXPECT_EQ(root->hitTest({40, 40}), under);
    under->setUserInteractionEnabled(false);
    EXPECT_EQ(root->hitTest({40, 40}), panel);
    panel->setAlpha(0);
    EXPECT_EQ(root->hitTest({40, 40}), root);
}

TEST(ViewGeometry, AutoresizingFollowsTheSuperviewsSize) {
    auto root = makeView({0, 0, 100, 100});
    auto fill = makeView({10, 10, 80, 80});
    fill->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    auto pinned = makeView({70, 0, 20, 20});
    pinned->setAutoresizingMask(FlexibleLeftMargin);
    root->addSubview(fill);
    root->addSubview(pinned);
    // Grows by 100 across and 50 down. fill puts both into its size, 80 + 100 and 80 + 50, and
    // keeps its margins. pinned puts the 100 into its left margin, 70 + 100, and keeps its size.
    root->setFrame({0, 0, 200, 150});
    EXPECT_EQ(fill->frame(), (Rect{10, 10, 180, 130}));
    EXPECT_EQ(pinned->frame(), (Rect{170, 0, 20, 20}));
    fill->setFrame({std::nan(""), 0, -5, 10}); // broken values never reach layout or drawing
    // The height of 10 would be valid alone, but with a bad width the whole rectangle becomes
    // empty.
    EXPECT_EQ(fill->frame(), (Rect{0, 0, 0, 0}));
}

TEST(ViewDrawing, HierarchyDrawsBackgroundsLayersAndSubviewsInPlace) {
    auto root = makeView({0, 0, 100, 100});
    root->setBackgroundColor(Color(1, 1, 1));
    auto a = std::make_shared<CountingView>(Rect{10, 20, 50, 50});
    a->setClipsToBounds(true);
    auto b = std::make_shared<CountingView>(Rect{5, 5, 10, 10});
    b->setAlpha(0.5);
    auto hidden = std::make_shared<CountingView>(Rect{0, 0, 10, 10});
    hidden->setHidden(true);
    root->addSubview(a);
    a->addSubview(b);
    root->addSubview(hidden);

    RecordingGraphicsContext ctx(2);
    root->drawViewHierarchy(ctx);
    auto fills = ctx.callsOf(Op::FillPath);
    // The order is the painting order, each parent before its subviews. The hidden view adds
    // nothing.
    ASSERT_EQ(fills.size(), 3u); // root background, a's square, b's square
    EXPECT_EQ(fills[0].rect, (Rect{0, 0, 100, 100}));
    EXPECT_EQ(fills[1].rect, (Rect{10, 20, 2, 2}));
    // The offsets add up through both parents: 10 + 5 and 20 + 5. The recorder's scale of 2 does
    // not show in these rectangles.
    EXPECT_EQ(fills[2].rect, (Rect{15, 25, 2, 2}));
    auto clips = ctx.callsOf(Op::Clip);
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0].rect, (Rect{10, 20, 50, 50}));
    auto groups = ctx.callsOf(Op::EndTransparency);
    // Only b is partly transparent, so only b needs a group to fade its content as a whole.
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].alpha, 0.5);
    EXPECT_EQ(hidden->draws, 0);
}

TEST(ViewDrawing, BackingLayersAreKeptUntilTheViewIsMarked) {
    auto root = makeView({0, 0, 100, 100});
    auto v = std::make_shared<CountingView>(Rect{0, 0, 20, 20});
    root->addSubview(v);
    RecordingGraphicsContext ctx;
    root->drawViewHierarchy(ctx);
    EXPECT_EQ(v->draws, 1);
    // Position and alpha apply when the kept content is placed, so neither needs drawRect again.
    // The counts below are running totals.
    v->setFrame({50, 50, 20, 20}); // moved, same size
    v->setAlpha(0.3);
    root->drawViewHierarchy(ctx);
    EXPECT_EQ(v->draws, 1);
    v->setNeedsDisplay();
    root->drawViewHierarchy(ctx);
    EXPECT_EQ(v->draws, 2);
    v->setFrame({50, 50, 30, 20}); // a new size draws again
    root->drawViewHierarchy(ctx);
    EXPECT_EQ(v->draws, 3);
}

TEST(DisplayCycle, RunLoopTurnsRunConstraintsLayoutAndDrawOnlyWhenSomethingChanged) {
    uitest::ManualTime time;
    auto window = std::make_shared<Window>(Size{200, 200}, 2);
    int frames = 0;
    RecordingGraphicsContext ctx(2);
    // The handler captures the window pointer by reference, so the window does not own itself
    // through its handler.
    window->setPresentHandler([&] {
        ++frames;
        window->render(ctx);
    });
    std::vector<std::string> log;
    auto v = std::make_shared<CountingView>(Rect{0, 0, 20, 20});
    v->log = &log;
    window->addSubview(v);
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(v->draws, 1);
    // One turn runs each pass once, with constraints first because layout depends on them.
    EXPECT_EQ(log, (std::vector<std::string>{"constraints", "layout"}));

    foundation::RunLoop::main().runUntilIdle(); // nothing changed: no frame
    // An empty closure makes the loop turn without touching any view, so a turn alone must not
    // cause a frame.
    foundation::RunLoop::main().post([] {});
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(frames, 1);

    // Marked in the opposite order to the one expected in the log: the cycle fixes the order of
    // passes, not the callers.
    v->setNeedsLayout();
    v->setNeedsUpdateConstraints();
    foundation::RunLoop::main().runUntilIdle();
    // A layout pass presents a new frame even when each view's kept content is reused.
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(v->draws, 1); // laid out again, not drawn again
    EXPECT_EQ(log.back(), "layout");
    EXPECT_EQ(log[log.size() - 2], "constraints");

    v->setNeedsDisplay();
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(frames, 3);
    EXPECT_EQ(v->draws, 2);

    // A view deep in the tree asks for the constraint pass: only it runs updateConstraints.
    auto middle = std::make_shared<CountingView>(Rect{0, 0, 50, 50});
    auto deep = std::make_shared<CountingView>(Rect{0, 0, 10, 10});
    window->addSubview(middle);
    middle->addSubview(deep);
    // Adding the views causes passes of its own. They finish here so that the counts taken next
    // are a steady baseline.
    foundation::RunLoop::main().runUntilIdle();
    const int middleBefore = middle->constraintUpdates, vBefore = v->constraintUpdates;
    deep->setNeedsUpdateConstraints();
    foundation::RunLoop::main().runUntilIdle();
    // One pass from being added and one from the request.
    EXPECT_EQ(deep->constraintUpdates, 2);
    EXPECT_EQ(middle->constraintUpdates, middleBefore);
    EXPECT_EQ(v->constraintUpdates, vBefore);
}

TEST(DisplayCycle, AppearanceChangeRedrawsWithTheNewColours) {
    uitest::ManualTime time;
    auto window = std::make_shared<Window>(Size{50, 50}, 1);
    auto v = std::make_shared<CountingView>(Rect{0, 0, 10, 10});
    window->addSubview(v);
    RecordingGraphicsContext light;
    {
        // The block ends this setting before the dark one is made, so the two do not overlap.
        foundation::ScopedPlatform platform(foundation::DeviceIdiom::Tablet, 17, foundation::Appearance::Light);
        window->render(light);
    }
    foundation::ScopedPlatform platform(foundation::DeviceIdiom::Tablet, 17, foundation::Appearance::Dark);
    // Kept content would otherwise be reused with the old colours. The call marks the views, which
    // is why the count reaches 2 after two renders.
    window->appearanceDidChange();
    RecordingGraphicsContext dark(1);
    window->render(dark);
    EXPECT_EQ(v->draws, 2);
    // The window's background follows the appearance.
    EXPECT_NE(light.callsOf(Op::FillPath).front().fillColor, dark.callsOf(Op::FillPath).front().fillColor);
}
