/*
 * Checks rectangles, affine transforms and content modes as plain arithmetic on small numbers that
 * can be worked out by hand, without any drawing.
 */
#include "platform/ui/ContentMode.h"
#include "platform/ui/Geometry.h"

#include <gtest/gtest.h>

using namespace ui;

TEST(Geometry, RectContainmentIsHalfOpenAndIntersectionsClip) {
    Rect r{10, 20, 30, 40};
    EXPECT_TRUE(r.contains({10, 20}));
    EXPECT_FALSE(r.contains({40, 30})); // right edge is outside
    EXPECT_FALSE(r.contains({20, 60})); // bottom edge is outside
    // r reaches to x = 40 and y = 60, so 10 x 10 remains from (30, 50).
    EXPECT_EQ(r.intersection({30, 50, 100, 100}), (Rect{30, 50, 10, 10}));
    EXPECT_TRUE(r.intersection({100, 100, 5, 5}).isEmpty());
    EXPECT_EQ(r.unionWith({0, 0, 5, 5}), (Rect{0, 0, 40, 60}));
    // Rounds outwards to half points at scale 2: 0.3 goes down to 0, and 1.3 is 2.6 pixels, up to
    // 3, or 1.5 points.
    EXPECT_EQ((Rect{0.3, 0.3, 1, 1}.integral(2)), (Rect{0, 0, 1.5, 1.5}));
}

TEST(Geometry, TransformScalesThenTranslatesAndInverts) {
    // The left transform applies first: (1, 1) scales to (2, 3), then moves to (7, 2). The reverse
    // order would give (12, 0).
    auto t = AffineTransform::scale(2, 3).concat(AffineTransform::translation(5, -1));
    EXPECT_EQ(t.apply(Point{1, 1}), (Point{7, 2}));
    EXPECT_EQ(t.applyInverse(Point{7, 2}), (Point{1, 1}));
    EXPECT_EQ(AffineTransform::lerp({}, AffineTransform::translation(10, 20), 0.25),
              AffineTransform::translation(2.5, 5));
}

TEST(Geometry, ContentModesPlaceContentInBounds) {
    const Rect bounds{0, 0, 100, 50};
    const Size image{20, 10};
    struct Case {
        ContentMode mode;
        Rect expected;
    };
    const Case cases[] = {
        {ContentMode::ScaleToFill, {0, 0, 100, 50}},    {ContentMode::ScaleAspectFit, {0, 0, 100, 50}},
        {ContentMode::Center, {40, 20, 20, 10}},         {ContentMode::TopLeft, {0, 0, 20, 10}},
        {ContentMode::BottomLeft, {0, 40, 20, 10}},      {ContentMode::BottomRight, {80, 40, 20, 10}},
        {ContentMode::Top, {40, 0, 20, 10}},             {ContentMode::Right, {80, 20, 20, 10}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rectForContentMode(c.mode, image, bounds), c.expected) << int(c.mode);
    // A tall image: fit letterboxes, fill overflows on the other axis.
    EXPECT_EQ(rectForContentMode(ContentMode::ScaleAspectFit, {10, 20}, bounds), (Rect{37.5, 0, 25, 50}));
    // Fill takes the larger factor, 100 / 10 = 10, giving 100 x 200 centred at y = (50 - 200) / 2
    // = -75.
    EXPECT_EQ(rectForContentMode(ContentMode::ScaleAspectFill, {10, 20}, bounds), (Rect{0, -75, 100, 200}));
    // An empty image must not lead to a division by its zero size.
    EXPECT_EQ(rectForContentMode(ContentMode::ScaleAspectFit, {0, 0}, bounds).size, (Size{0, 0}));
}
