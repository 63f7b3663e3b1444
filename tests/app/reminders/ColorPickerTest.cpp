/*
 * Exercises the reminder colour picker from construction to drawing. Selection and layout are read
 * from the item list, taps go through a headless window, and drawing is checked by handing an item
 * a recording context and reading back its strokes, fills and lines. The tests share the rule that
 * item 0 stands for no colour and items 1 to 5 carry the theme's marker colours. Each test creates
 * its PlannerWorld first, so that it outlives the pickers made after it.
 */
#include "app/reminders/ColorPickerControl.h"

#include "../AppTestSupport.h"
#include "core/ThemeManagerSingleton.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/RecordingGraphicsContext.h"

#include <gtest/gtest.h>

#include <cmath>

using qmtest::berlin;
using Op = ui::RecordingGraphicsContext::Op;

namespace {

// The radius of a recorded full circle (its bounds are a square of side 2r).
double radiusOf(const ui::RecordingGraphicsContext::Call& call) {
    return call.rect.size.width / 2;
}

// Places the picker 20 points from each edge of its window, so window and picker coordinates
// differ and a missed conversion would make taps land elsewhere.
struct PickerInWindow {
    explicit PickerInWindow(double width = 200, double height = 30) {
        host = std::make_unique<host::HeadlessHost>(ui::Size{width + 40, height + 40}, 1.0);
        picker = ColorPickerControl::create({20, 20, width, height});
        host->window()->addSubview(picker);
        // Rendered before a test reads frames or taps, because the item positions come from
        // layout.
        host->renderFrame();
        host->runUntilIdle();
    }
    // Converting to a null view gives window coordinates, which is what the host's tap takes. With
    // the default size, item 3 has its centre near x = 20 + 3 * 34.17 + 14.58 = 137.08 and y = 35.
    ui::Point centreOfItem(size_t index) const {
        auto item = picker->itemList()[index];
        return item->convertPoint(ui::Point{item->bounds().midX(), item->bounds().midY()}, nullptr);
    }
    std::unique_ptr<host::HeadlessHost> host;
    std::shared_ptr<ColorPickerControl> picker;
};

} // namespace

TEST(ColorPicker, StartsOnTheNoColourItemWithTheThemesMarkerColours) {
    qmtest::PlannerWorld world(berlin(2026, 12, 16, 10));
    auto picker = ColorPickerControl::create();
    EXPECT_EQ(picker->numberOfColors(), 6u);
    EXPECT_EQ(picker->getSelectedIndex(), 0u);
    const auto& items = picker->itemList();
    EXPECT_TRUE(items[0]->picked);
    EXPECT_TRUE(items[0]->noColor);
    auto theme = ThemeManagerSingleton::sharedInstance().getCurrentTheme();
    // In item order, shifted by one: items[i] is compared with expected[i - 1], because item 0 has
    // no colour.
    const foundation::Color expected[] = {theme->markerColorBlue, theme->markerColorGreen,
                                          theme->markerColorYellow, theme->markerColorOrange,
                                          theme->markerColorPink};
    for (size_t i = 1; i < 6; ++i) {
        EXPECT_FALSE(items[i]->picked) << i;
        EXPECT_FALSE(items[i]->noColor) << i;
        EXPECT_EQ(items[i]->colorOfItem, expected[i - 1]) << i;
    }
    // Made as a plain view, it builds the same items once it is placed.
    auto plain = std::make_shared<ColorPickerControl>(ui::Rect{0, 0, 200, 30});
    // The plain constructor leaves the picker empty; its items appear when it gets a superview.
    EXPECT_EQ(plain->numberOfColors(), 0u);
    auto holder = std::make_shared<ui::View>();
    holder->addSubview(plain);
    EXPECT_EQ(plain->numberOfColors(), 6u);
    EXPECT_EQ(plain->getSelectedIndex(), 0u);
    // Adding it to the same parent again must not build a second set, which would leave 12
    // subviews.
    holder->addSubview(plain);
    EXPECT_EQ(plain->subviews().size(), 6u);

    // Out-of-range indexes leave the selection alone.
    picker->setSelectedIndex(6);
    picker->setSelectedIndex(99);
    EXPECT_EQ(picker->getSelectedIndex(), 0u);
}

TEST(ColorPicker, ItemsShareTheWidthWithFivePointGapsAndNoMargins) {
    qmtest::PlannerWorld world(berlin(2026, 12, 16, 10));
    PickerInWindow shown(200, 30);
    // Six items have five gaps of 5 points, so 175 points are shared and each item is about 29.17
    // wide. The last starts at about 170.83 and ends at 200, flush with the edge.
    const double width = (200.0 - 25.0) / 6.0;
    const auto& items = shown.picker->itemList();
    for (size_t i = 0; i < items.size(); ++i) {
        const auto frame = items[i]->frame();
        EXPECT_NEAR(frame.x(), i * (width + 5), 0.01) << i;
        EXPECT_NEAR(frame.width(), width, 0.01) << i;
        EXPECT_NEAR(frame.y(), 0, 0.01) << i;
        EXPECT_NEAR(frame.height(), 30, 0.01) << i;
    }
}

// Selection behaves like a radio group: picking an item clears the previous one, and a second tap
// on the picked item does not clear it. Tapping item 0 is the way back to no colour.
TEST(ColorPicker, TappingAnItemSelectsItAndOnlyIt) {
    qmtest::PlannerWorld world(berlin(2026, 12, 16, 10));
    PickerInWindow shown;
    int valueChanges = 0;
    shown.picker->addTarget([&](ui::Control&) { ++valueChanges; }, ui::ControlEventValueChanged);

    shown.host->tap(shown.centreOfItem(3));
    EXPECT_EQ(shown.picker->getSelectedIndex(), 3u);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(shown.picker->itemList()[i]->picked, i == 3) << i;

    shown.host->tap(shown.centreOfItem(3));
    EXPECT_EQ(shown.picker->getSelectedIndex(), 3u);
    shown.host->tap(shown.centreOfItem(0));
    EXPECT_EQ(shown.picker->getSelectedIndex(), 0u);
    // The control itself announces nothing; its user reads the index.
    EXPECT_EQ(valueChanges, 0);
}

// The circle radius r is half the height, and the circle touches the right edge: 25 + 15 = 40. A
// ring or outline is stroked at r - 1 = 14. The content of a picked item shrinks to r - 4 = 11,
// which leaves a gap inside the ring.
TEST(ColorPicker, DrawsRingDiscOutlineAndSlash) {
    qmtest::PlannerWorld world(berlin(2026, 12, 16, 10));
    auto picker = ColorPickerControl::create();
    picker->setSelectedIndex(3);
    const ui::Rect rect{0, 0, 40, 30}; // r = 15, circle centre (25, 15)
    // Colours are compared in resolved form, which is how the recorder's values are matched below.
    const auto grey = foundation::Color::grey().resolved();

    ui::RecordingGraphicsContext picked;
    auto& yellow = *picker->itemList()[3];
    // The item is drawn directly into the recorder with its own rectangle, so this test needs
    // neither a window nor layout.
    yellow.drawRect(picked, rect);
    auto strokes = picked.callsOf(Op::StrokePath);
    auto fills = picked.callsOf(Op::FillPath);
    ASSERT_EQ(strokes.size(), 1u);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_NEAR(radiusOf(strokes[0]), 14, 0.01);
    EXPECT_EQ(strokes[0].strokeColor, yellow.tintColor.resolved());
    EXPECT_NEAR(radiusOf(fills[0]), 11, 0.01);
    EXPECT_NEAR(fills[0].rect.midX(), 25, 0.01);
    EXPECT_NEAR(fills[0].rect.midY(), 15, 0.01);
    EXPECT_EQ(fills[0].fillColor, yellow.colorOfItem.resolved());
    EXPECT_TRUE(picked.callsOf(Op::Line).empty());

    ui::RecordingGraphicsContext unpicked;
    // The selection is on item 3, so item 0 draws its unpicked look here: a grey outline with a
    // slash and no fill.
    picker->itemList()[0]->drawRect(unpicked, rect);
    strokes = unpicked.callsOf(Op::StrokePath);
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_TRUE(unpicked.callsOf(Op::FillPath).empty());
    EXPECT_NEAR(radiusOf(strokes[0]), 14, 0.01);
    EXPECT_EQ(strokes[0].strokeColor, grey);
    auto lines = unpicked.callsOf(Op::Line);
    ASSERT_EQ(lines.size(), 1u);
    // 0.707 approximates the cosine of 45 degrees, which puts the slash ends on the outline. k is
    // about 9.9, so the line runs from (15.1, 24.9) at the lower left to (34.9, 5.1) at the upper
    // right.
    const double k = 0.707 * 14;
    EXPECT_NEAR(lines[0].from.x, 25 - k, 0.01);
    EXPECT_NEAR(lines[0].from.y, 15 + k, 0.01);
    EXPECT_NEAR(lines[0].to.x, 25 + k, 0.01);
    EXPECT_NEAR(lines[0].to.y, 15 - k, 0.01);
    EXPECT_EQ(lines[0].strokeColor, grey);

    // Picked, the no-colour item gets the ring, then a smaller outline and its slash.
    picker->setSelectedIndex(0);
    ui::RecordingGraphicsContext ringed;
    picker->itemList()[0]->drawRect(ringed, rect);
    strokes = ringed.callsOf(Op::StrokePath);
    // The order matters: the ring is recorded first and the smaller outline second.
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_NEAR(radiusOf(strokes[0]), 14, 0.01);
    EXPECT_NEAR(radiusOf(strokes[1]), 11, 0.01);
    lines = ringed.callsOf(Op::Line);
    ASSERT_EQ(lines.size(), 1u);
    // The slash shrinks with the outline, to a horizontal span of about 15.55 instead of 19.8.
    EXPECT_NEAR(lines[0].to.x - lines[0].from.x, 2 * 0.707 * 11, 0.01);
}
