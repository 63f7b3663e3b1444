// Formats parsed, turned into constraints and solved: the frames that come out.

#include "tests/platform/ui/layout/LayoutHarness.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace ui::layout;
using ui::layout::testing::Frame;
using ui::layout::testing::LayoutHarness;

namespace {

struct ExpectedFrame {
    std::string view;
    Frame frame;
};

// The trace and the view name go into each message, because many cases share these four checks.
void expectFrames(LayoutHarness& layout, const std::vector<ExpectedFrame>& expected, const std::string& trace)
{
    for (const ExpectedFrame& e : expected) {
        Frame f = layout.frame(e.view);
        EXPECT_NEAR(f.x, e.frame.x, 1e-6) << trace << " " << e.view << ".x";
        EXPECT_NEAR(f.y, e.frame.y, 1e-6) << trace << " " << e.view << ".y";
        EXPECT_NEAR(f.width, e.frame.width, 1e-6) << trace << " " << e.view << ".width";
        EXPECT_NEAR(f.height, e.frame.height, 1e-6) << trace << " " << e.view << ".height";
    }
}

std::string fill(const char* format, std::initializer_list<int> values)
{
    // The callers fill "%d" the way the diary code does.
    std::vector<int> v(values);
    char buffer[256];
    // Only one, two and four values are filled in; with another count the format comes back with
    // its placeholders untouched.
    switch (v.size()) {
    case 1: std::snprintf(buffer, sizeof buffer, format, v[0]); break;
    case 2: std::snprintf(buffer, sizeof buffer, format, v[0], v[1]); break;
    case 4: std::snprintf(buffer, sizeof buffer, format, v[0], v[1], v[2], v[3]); break;
    default: return format;
    }
    return buffer;
}

} // namespace

TEST(Layout, RowsOfViewsInASuperview)
{
    struct Case {
        std::vector<std::string> formats;
        std::vector<ExpectedFrame> frames;
    };
    // What is left of 300 after two margins of 20 and two gaps of 8 is 244, so each of the three
    // views is about 81.33 wide.
    const double third = (300.0 - 20 - 8 - 8 - 20) / 3;
    // A bare "-" means 20 at the superview's edge and 8 between views. In the first case 300 - 20
    // - 8 - 20 leaves 252, so both views are 126 wide and b starts at 154. In the third, b keeps
    // 100 and the gap 10, which leaves a 150 of its 200. In the last, b ends at 280 and starts at
    // 220, and its top is 200 - 7 - 5 = 188.
    const Case cases[] = {
        {{"H:|-[a]-[b(==a)]-|", "V:|-[a(30)]", "V:|-[b(30)]"},
         {{"a", {20, 20, 126, 30}}, {"b", {154, 20, 126, 30}}}},
        {{"H:|-[a]-[b(==a)]-[c(==a)]-|", "V:|[a(10)]", "V:|[b(10)]", "V:|[c(10)]"},
         {{"a", {20, 0, third, 10}}, {"b", {28 + third, 0, third, 10}}, {"c", {36 + 2 * third, 0, third, 10}}}},
        // b keeps its strong width, a gives way and the gap stays at its minimum.
        {{"H:|-[a(200@500)]-(>=10)-[b(100@750)]-|", "V:|[a(5)]", "V:|[b(5)]"},
         {{"a", {20, 0, 150, 5}}, {"b", {180, 0, 100, 5}}}},
        // With room to spare the inequality gap takes it.
        {{"H:|-[a(50)]-(>=10)-[b(60)]-|", "V:|[a(5)]-(>=0)-[b(5)]-(7@750)-|"},
         {{"a", {20, 0, 50, 5}}, {"b", {220, 188, 60, 5}}}},
    };
    int index = 0;
    for (const Case& c : cases) {
        LayoutHarness layout(300, 200);
        // Three views are present in each case, but only the ones with an expected frame are
        // checked, so a view no format places does no harm.
        for (const char* name : {"a", "b", "c"})
            layout.addView(name);
        for (const std::string& format : c.formats)
            ASSERT_EQ(layout.addFormat(format), "") << format;
        expectFrames(layout, c.frames, "case " + std::to_string(index++));
    }

    // Centre alignment across a vertical stack places b, which no H format does.
    LayoutHarness centred(300, 200);
    centred.addView("a");
    centred.addView("b");
    // The option ties the centres of a and b: a runs from 20 to 120 with its centre at 70, so b,
    // 40 wide, starts at 50. Its top is 20 + 40 + 8 = 68.
    ASSERT_EQ(centred.addFormat("V:|-[a(40)]-[b(20)]", AlignAllCenterX), "");
    ASSERT_EQ(centred.addFormat("H:|-[a(100)]"), "");
    ASSERT_EQ(centred.addFormat("H:[b(40)]"), "");
    expectFrames(centred, {{"a", {20, 20, 100, 40}}, {"b", {50, 68, 40, 20}}}, "aligned");
}

// Six colour swatches edge to edge with 5-point gaps, each as wide as its left neighbour.
TEST(Layout, ColourPickerEqualWidths)
{
    // Five gaps take 25 points. At 300 the items get fractional widths of about 45.83, and at 31
    // just 1 point each, close to the limit where nothing would be left.
    for (double width : {300.0, 245.0, 31.0}) {
        LayoutHarness layout(width, 44);
        std::string format = "H:|-0-[colorPickerItem0]";
        // Each item refers to the one before it, so equal widths come from a chain of five
        // equalities and not from a shared reference.
        for (int i = 1; i <= 5; ++i)
            format += "-5-[colorPickerItem" + std::to_string(i) + "(==colorPickerItem" + std::to_string(i - 1) + ")]";
        format += "-0-|";
        for (int i = 0; i <= 5; ++i) {
            std::string name = "colorPickerItem" + std::to_string(i);
            layout.addView(name);
            ASSERT_EQ(layout.addFormat("V:|-(0)-[" + name + "]-(0)-|"), "");
        }
        // Added after the loop because the format names all six views, and the parser must know
        // them by then.
        ASSERT_EQ(layout.addFormat(format), "");
        double w = (width - 25) / 6;
        std::vector<ExpectedFrame> expected;
        // An item's start is its index times width plus gap. At 31 points the last one starts at
        // 30 and ends exactly at the edge.
        for (int i = 0; i <= 5; ++i)
            expected.push_back({"colorPickerItem" + std::to_string(i), {i * (w + 5), 0, w, 44}});
        expectFrames(layout, expected, "width " + std::to_string(width));
    }
}

// A day box's entries: the marker centred on the first text line, labels
// stacked from the top, their heights fixed by their wrapped text.
TEST(Layout, DayBoxEntries)
{
    struct Case {
        const char* name;
        int left, right;
        bool scrollable;
    };
    const Case cases[] = {{"weekday", 20, 20, false}, {"last day of the week", 10, 20, false},
                          {"day before the last", 20, 10, false}, {"day page", 20, 20, true}};
    // As used below, a marker is 6 by 6 with a gap of 2 to its label, and a text line is 12 high.
    const int mh = 6, ms = 2, n = 2;
    const double h = 12;
    // Centres the marker on a single line: (12 - 6) / 2 puts it 3 below the top of its label,
    // however many lines the label has.
    const int o = int((h - mh) * 0.5);
    const double lineCounts[] = {1, 2, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double boxWidth = 160;
        // The negative height leaves the scrollable box open, so its height has to come from the
        // entries.
        LayoutHarness layout(boxWidth, c.scrollable ? -1 : 200);
        std::string previous;
        std::vector<ExpectedFrame> expected;
        double top = 0;
        for (int i = 0; i < 3; ++i) {
            std::string label = "label" + std::to_string(i), marker = "marker" + std::to_string(i);
            layout.addView(label);
            layout.addView(marker);
            // Long text: wants to be wider than the box; its height is exact.
            layout.setIntrinsicSize(label, 400, h * lineCounts[i], 250, 750, 1000, 1000);
            // Puts this round's view names in place of the format's general ones. While previous
            // is empty, no format used contains previousLabel, so nothing is replaced by an empty
            // name.
            auto rename = [&](std::string format) {
                for (auto [from, to] : {std::pair<std::string, std::string>{"eventLabel", label},
                                        {"colorMarker", marker}, {"previousLabel", previous}}) {
                    // The search goes on behind the inserted name, so a replacement that contained
                    // the searched word could not be replaced again without end.
                    for (size_t at = format.find(from); at != std::string::npos; at = format.find(from, at + to.size()))
                        format.replace(at, from.size(), to);
                }
                return format;
            };
            // Asks for two lines, 24, but only at priority 300. The exact text height is set at
            // 1000 and wins, so one-line labels stay 12 high.
            ASSERT_EQ(layout.addFormat(rename(fill("V:[eventLabel(%d@300)]", {int(h * n)}))), "");
            // With left 20 the marker starts at 20 - 6 - 2 = 12 and the label at 20. The required
            // margins beat the label's wish to be 400 wide, which leaves 160 - 20 - 20 = 120.
            ASSERT_EQ(layout.addFormat(rename(fill("H:|-(%d)-[colorMarker(%d)]-(%d)-[eventLabel]-(%d)-|",
                                                   {c.left - mh - ms, mh, ms, c.right}))),
                      "");
            // The first label hangs on the superview's top and each later one directly on the
            // label above, with no gap between them.
            std::string labelFormat = previous.empty() ? "V:|[eventLabel]" : "V:[previousLabel][eventLabel]";
            // Only the last entry is tied to the bottom. At 750 the tie is far stronger than the
            // box's weak wish to be 0 high, so the box stretches instead of the labels giving way.
            if (c.scrollable && i == 2)
                labelFormat += "-5@750-|";
            ASSERT_EQ(layout.addFormat(rename(labelFormat)), "");
            // The marker is measured from the bottom of the previous label, which is the top of
            // its own, so both branches give the same offset of 3.
            ASSERT_EQ(layout.addFormat(rename(fill(previous.empty() ? "V:|-(%d)-[colorMarker(%d)]"
                                                                     : "V:[previousLabel]-(%d)-[colorMarker(%d)]",
                                                   {o, mh}))),
                      "");
            expected.push_back({marker, {double(c.left - mh - ms), top + o, double(mh), double(mh)}});
            expected.push_back({label, {double(c.left), top, boxWidth - c.left - c.right, h * lineCounts[i]}});
            // Runs along with the stack to give the next expected top: 0, 12, 36 and finally 48.
            top += h * lineCounts[i];
            previous = label;
        }
        expectFrames(layout, expected, c.name);
        if (c.scrollable) {
            // Three labels of 12, 24 and 12 plus the bottom gap of 5 make the box 53 high.
            EXPECT_NEAR(layout.superHeight(), top + 5, 1e-9); // the box grows with its entries
        }
    }
}

// The current day's circle: a square of the marker width centred on the number.
TEST(Layout, CurrentDayCircle)
{
    // The odd width 35 checks that half points are kept and not rounded: the circle then starts at
    // 55.5 - 17.5 = 38.
    for (int markerWidth : {36, 22, 52, 35}) {
        LayoutHarness layout(300, 300);
        layout.addView("dayOfMonthLabel");
        layout.addView("blackBar");
        // Pinned at 40, 60 with size 31 by 25, the label has its centre at 55.5, 72.5, the point
        // the expected frame is built around.
        layout.pin("dayOfMonthLabel", {40, 60, 31, 25});
        ASSERT_EQ(layout.addFormat(fill("H:[blackBar(%d)]", {markerWidth}), AlignAllCenterY), "");
        ASSERT_EQ(layout.addFormat(fill("V:[blackBar(%d)]", {markerWidth}), AlignAllCenterX), "");
        // The formats above name only one view and so give the bar just its size; its position
        // comes from setting the difference of the two centres to zero on each axis.
        for (Attribute centre : {Attribute::CenterX, Attribute::CenterY})
            layout.add(Constraint(layout.attribute("blackBar", centre) - layout.attribute("dayOfMonthLabel", centre),
                                  Relation::Equal));
        expectFrames(layout,
                     {{"blackBar", {55.5 - markerWidth / 2.0, 72.5 - markerWidth / 2.0, double(markerWidth),
                                    double(markerWidth)}}},
                     "marker " + std::to_string(markerWidth));
    }
}

// Changing the superview width re-solves to the same frames a fresh layout gives.
TEST(Layout, ChangingAConstantMatchesAFreshLayout)
{
    // Builds the same layout for a given width, so that a changed layout and a new one differ only
    // in how they got there. The checks inside are EXPECT because ASSERT returns without a value,
    // which a function with a result cannot do.
    auto build = [](double width) {
        auto layout = std::make_unique<LayoutHarness>(width, 100);
        for (const char* name : {"a", "b", "c"})
            layout->addView(name);
        layout->setIntrinsicSize("a", 80, 20);
        layout->setIntrinsicSize("b", 120, 20);
        layout->setIntrinsicSize("c", 60, 20);
        // Only a has a vertical format; b and c get their y from the top alignment in this row.
        EXPECT_EQ(layout->addFormat("H:|-[a]-[b]-(>=8)-[c]-|", AlignAllTop), "");
        EXPECT_EQ(layout->addFormat("V:|-[a]"), "");
        return layout;
    };
    auto incremental = build(400);
    // The row needs 20 + 80 + 8 + 120 + 8 + 60 + 20 = 316, so 400 and 600 leave room while the
    // others force views to shrink. Going up again after 150 shows whether an earlier squeeze
    // leaves traces. The three views resist shrinking equally, so the test does not say which
    // gives way, only that both layouts agree.
    for (double width : {400.0, 300.0, 240.0, 150.0, 600.0, 290.0}) {
        incremental->setSuperWidth(width);
        auto fresh = build(width);
        for (const char* name : {"a", "b", "c"}) {
            Frame f = fresh->frame(name), g = incremental->frame(name);
            EXPECT_NEAR(g.x, f.x, 1e-6) << width << " " << name;
            EXPECT_NEAR(g.width, f.width, 1e-6) << width << " " << name;
            EXPECT_NEAR(g.y, f.y, 1e-6) << width << " " << name;
        }
    }
    // Spot values: at 400 everything fits at its intrinsic size.
    incremental->setSuperWidth(400);
    // a and b follow each other from the left, b at 20 + 80 + 8 = 108, while c sits at the right
    // margin at 400 - 20 - 60 = 320. The flexible gap takes the rest.
    expectFrames(*incremental, {{"a", {20, 20, 80, 20}}, {"b", {108, 20, 120, 20}}, {"c", {320, 20, 60, 20}}},
                 "400");
}
