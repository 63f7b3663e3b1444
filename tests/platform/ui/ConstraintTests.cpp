/*
 * Builds small view trees, ties them together with constraints and compares the solved frames with
 * numbers worked out by hand. Constraints come either from visual format strings or one at a time
 * from constraintWithItem, and are held by a view or activated, which picks the holder.
 * layoutIfNeeded then solves them and the frames are read; after a change to a constraint or a
 * frame, the tests lay out again before they read. Labels add sizes of their own, taken from their
 * text, which compete with the constraints by priority.
 */
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/View.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using namespace ui;
namespace Priority = layout::Priority;

namespace {

// Makes a child that is placed by constraints alone. With automatic resizing left on, its empty
// frame would be held as constraints too and would compete with those the test adds.
std::shared_ptr<View> constrained(std::shared_ptr<View> parent) {
    auto v = std::make_shared<View>();
    v->setTranslatesAutoresizingMaskIntoConstraints(false);
    parent->addSubview(v);
    return v;
}

// Metrics are passed empty, so formats given here can use only literal numbers and view names. An
// empty list means the format was rejected; the assertion then leaves this helper without adding
// anything, but the calling test goes on.
void addFormat(const std::shared_ptr<View>& holder, const std::string& format, const ViewsDictionary& views,
               uint32_t options = 0) {
    auto list = LayoutConstraint::constraintsWithVisualFormat(format, options, {}, views);
    ASSERT_FALSE(list.empty()) << format;
    holder->addConstraints(list);
}

// Rounds up to the next half: 12.2 gives 24.4, then 25, then 12.5. The small subtraction keeps
// floating-point noise from adding a step, so 12.0000000001 stays 12.
double ceilHalf(double v) { return std::ceil(v * 2 - 1e-9) / 2; }

// One day-box entry built exactly as the box does: a label of at most n lines whose
// height is its text, a square marker before it, stacked under the previous label.
struct DayBoxEntries {
    DayBoxEntries(int left, int right) : L(left), R(right) {}
    // L and R are the label's insets from the box, mh the side of the marker, ms the gap between
    // marker and label, and n the most lines a label may have. The marker starts at L - mh - ms,
    // so L has to be at least 8 for that gap not to be negative.
    int L, R, mh = 6, ms = 2, n = 2;
    bool scrollable = false;
    Font font = Font::systemFontOfSize(10);
    std::vector<std::shared_ptr<Label>> labels;
    std::vector<std::shared_ptr<View>> markers;

    // Line height rounded up to a half. Narrowing to float first drops noise too small for a
    // float, which would otherwise push the result up by 0.5.
    double h() const { return std::ceil(float(font.lineHeight() * 2)) / 2; }

    void fill(const std::shared_ptr<View>& box, const std::vector<std::string>& texts, double labelWidth) {
        std::shared_ptr<Label> previous;
        // Centres the marker on the label's first line, cut to a whole number: with h() = 12.5 the
        // offset is 3.25, so 3.
        const int o = int((h() - mh) * 0.5);
        for (size_t i = 0; i < texts.size(); ++i) {
            auto label = std::make_shared<Label>();
            label->setTranslatesAutoresizingMaskIntoConstraints(false);
            label->setNumberOfLines(n);
            label->setLineBreakMode(LineBreakMode::ByTruncatingTail);
            // At 1000 both vertical priorities are required, so the label is exactly as tall as
            // its text. The height of n lines added below has priority 300 and gives way: with h()
            // = 12 it asks for 24, yet a one-line label stays at one line.
            label->setContentHuggingPriority(1000, LayoutConstraintAxis::Vertical);
            label->setContentCompressionResistancePriority(1000, LayoutConstraintAxis::Vertical);
            label->setPreferredMaxLayoutWidth(labelWidth);
            label->setFont(font);
            label->setText(texts[i]);
            label->setTag(int64_t(i));
            box->addSubview(label);
            auto marker = std::make_shared<View>();
            marker->setTranslatesAutoresizingMaskIntoConstraints(false);
            box->addSubview(marker);
            ViewsDictionary views{{"colorMarker", marker}, {"eventLabel", label}};
            char buf[200];
            std::snprintf(buf, sizeof buf, "V:[eventLabel(%d@300)]", int(h() * n));
            label->addConstraints(LayoutConstraint::constraintsWithVisualFormat(buf, 0, {}, views));
            std::snprintf(buf, sizeof buf, "H:|-(%d)-[colorMarker(%d)]-(%d)-[eventLabel]-(%d)-|", L - mh - ms, mh, ms,
                          R);
            box->addConstraints(LayoutConstraint::constraintsWithVisualFormat(buf, 0, {}, views));
            std::string labelFormat = previous ? "V:[previousLabel][eventLabel]" : "V:|[eventLabel]";
            // Ties the bottom of the box to the last label, which lets the entries decide the
            // height of a box that has none of its own. At 750 the tie yields if something
            // required fixes the height.
            if (scrollable && i + 1 == texts.size())
                labelFormat += "-5@750-|";
            if (previous) {
                // Has to be in the map before the formats below are parsed, since a name that is
                // not found makes the whole format fail.
                views["previousLabel"] = previous;
                // Labels touch, so the bottom of the previous label is the top of this one and the
                // offset o means the same as in the first entry.
                std::snprintf(buf, sizeof buf, "V:[previousLabel]-(%d)-[colorMarker(%d)]", o, mh);
            } else {
                std::snprintf(buf, sizeof buf, "V:|-(%d)-[colorMarker(%d)]", o, mh);
            }
            box->addConstraints(LayoutConstraint::constraintsWithVisualFormat(labelFormat, 0, {}, views));
            box->addConstraints(LayoutConstraint::constraintsWithVisualFormat(buf, 0, {}, views));
            labels.push_back(label);
            markers.push_back(marker);
            previous = label;
        }
    }
};

} // namespace

TEST(ConstraintLayout, DayBoxFormatsStackEntriesOnTheirLines) {
    const std::vector<std::string> texts = {
        "9:00 AM Standup",
        "10:00 AM Planning the spring catalogue with the printer, the binder and everyone else who wants a say",
        "Lunch",
    };
    // dayViewSpace 20: a weekday box, the Saturday half (right space 10) and the Sunday half (left space 10).
    struct Case {
        int L, R;
        double boxWidth;
    };
    const Case cases[] = {{20, 20, 400}, {20, 10, 190}, {10, 20, 190}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.L) + "/" + std::to_string(c.R));
        auto box = std::make_shared<View>(Rect{0, 0, c.boxWidth, 150});
        DayBoxEntries entries(c.L, c.R);
        // Must equal the width the constraints leave, 400 - 20 - 20 = 360 or 190 - 30 = 160, or
        // the text would be measured at another width than it is laid out in.
        const double labelWidth = c.boxWidth - c.L - c.R;
        entries.fill(box, texts, labelWidth);
        box->layoutIfNeeded();
        const double h = entries.h(), lh = entries.font.lineHeight();
        const int o = int((h - 6) * 0.5);
        double y = 0;
        for (size_t i = 0; i < texts.size(); ++i) {
            const auto& label = entries.labels[i];
            // Counts lines from the label's own measurement, so the expected height does not
            // depend on the metrics of the font; the minimum applies the two-line limit.
            const int lines = std::min(2, int(std::round(label->sizeThatFits({labelWidth, 0}).height / lh)));
            const double height = ceilHalf(lines * lh);
            EXPECT_EQ(label->frame(), (Rect{double(c.L), y, labelWidth, height})) << i;
            // The 8 is marker size plus gap, 6 + 2: with L = 10 the marker starts at 2 and the
            // label at 10.
            EXPECT_EQ(entries.markers[i]->frame(), (Rect{double(c.L - 8), y + o, 6, 6})) << i;
            y += height;
        }
        EXPECT_EQ(std::round(entries.labels[1]->frame().height() / lh), 2); // the long one is cut at two lines
    }
}

TEST(ConstraintLayout, ScrollableDayBoxGrowsToItsLastEntry) {
    auto container = std::make_shared<View>(Rect{0, 0, 300, 1000});
    auto box = constrained(container);
    addFormat(container, "H:|[box]|", {{"box", box}});
    // Only the top is pinned, so the height of the box can come from nothing but its entries.
    addFormat(container, "V:|[box]", {{"box", box}});
    DayBoxEntries entries(20, 20);
    entries.scrollable = true;
    entries.fill(box, {"one", "two", "three"}, 260);
    container->layoutIfNeeded();
    const double last = entries.labels.back()->frame().maxY();
    EXPECT_EQ(box->frame(), (Rect{0, 0, 300, last + 5}));
}

TEST(ConstraintLayout, ColourPickerItemsShareTheWidthEqually) {
    for (double width : {400.0, 301.0}) {
        auto picker = std::make_shared<View>(Rect{0, 0, width, 44});
        ViewsDictionary views;
        std::string format = "H:|-0-[colorPickerItem0]";
        std::vector<std::shared_ptr<View>> items;
        for (int i = 0; i < 6; ++i) {
            auto item = constrained(picker);
            std::string name = "colorPickerItem" + std::to_string(i);
            views[name] = item;
            addFormat(picker, "V:|-(0)-[item]-(0)-|", {{"item", item}});
            // Each item is made as wide as the one before it, and the chain makes all six equal.
            // Only the full format, parsed after the loop when every name is in the map, fixes the
            // actual width.
            if (i > 0)
                format += "-5-[" + name + "(==colorPickerItem" + std::to_string(i - 1) + ")]";
            items.push_back(item);
        }
        addFormat(picker, format + "-0-|", views);
        picker->layoutIfNeeded();
        // Five gaps of 5 take 25: a width of 400 leaves 62.5 for each item, and 301 leaves 46.
        const double w = (width - 25) / 6;
        for (int i = 0; i < 6; ++i) {
            Rect f = items[size_t(i)]->frame();
            EXPECT_NEAR(f.x(), i * (w + 5), 1e-6) << i;
            EXPECT_NEAR(f.width(), w, 1e-6) << i;
            EXPECT_EQ(f.y(), 0);
            EXPECT_EQ(f.height(), 44);
        }
    }
}

TEST(ConstraintLayout, ItemConstraintsWithMultipliersPrioritiesAndInequalities) {
    auto root = std::make_shared<View>(Rect{0, 0, 300, 200});
    auto a = constrained(root), b = constrained(root);
    auto make = [](auto... args) { return LayoutConstraint::constraintWithItem(args...); };
    // Each constraint reads first = multiplier * second + constant, and without a second item just
    // the constant. So a is 0.5 * 300 + 10 = 160 wide and, centred at 150, starts at 70; b starts
    // at 8 + 40 + 4 = 52.
    LayoutConstraint::activateConstraints({
        make(a, Attribute::Width, Relation::Equal, root, Attribute::Width, 0.5, 10),   // 160
        make(a, Attribute::Height, Relation::Equal, nullptr, Attribute::NotAnAttribute, 1, 40),
        make(a, Attribute::CenterX, Relation::Equal, root, Attribute::CenterX, 1, 0),  // x = 70
        make(a, Attribute::Top, Relation::Equal, root, Attribute::TopMargin, 1, 0),    // y = 8
        make(b, Attribute::Top, Relation::Equal, a, Attribute::Bottom, 1, 4),
        make(b, Attribute::Left, Relation::Equal, a, Attribute::Left, 1, 0),
        make(b, Attribute::Height, Relation::Equal, nullptr, Attribute::NotAnAttribute, 1, 10),
        make(b, Attribute::Width, Relation::GreaterThanOrEqual, nullptr, Attribute::NotAnAttribute, 1, 50),
    });
    // Three rules meet on the width of b: at least 50 as a requirement, at most 0.25 * 300 = 75 at
    // high priority, and 500 at low priority. Priorities are set before activation.
    auto weakWide = make(b, Attribute::Width, Relation::Equal, nullptr, Attribute::NotAnAttribute, 1, 500);
    weakWide->setPriority(Priority::DefaultLow);
    auto strongNarrow = make(b, Attribute::Width, Relation::LessThanOrEqual, root, Attribute::Width, 0.25, 0);
    strongNarrow->setPriority(Priority::DefaultHigh);
    LayoutConstraint::activateConstraints({weakWide, strongNarrow});
    root->layoutIfNeeded();
    EXPECT_EQ(a->frame(), (Rect{70, 8, 160, 40}));
    EXPECT_EQ(b->frame(), (Rect{70, 52, 75, 10})); // 750 caps it at a quarter; 250 only pushes up to that

    // A constraint on a single view is held by that view itself.
    EXPECT_EQ(weakWide->holder(), b);
    EXPECT_EQ(strongNarrow->holder(), root); // nearest common ancestor

    // Without the cap nothing opposes the low-priority wish, so b takes the full 500, wider than
    // root.
    strongNarrow->setActive(false);
    root->layoutIfNeeded();
    EXPECT_EQ(b->frame().width(), 500);
    strongNarrow->setActive(true);
    // The cap is now 0.25 * 300 - 25 = 50.
    strongNarrow->setConstant(-25); // re-solved in place
    root->layoutIfNeeded();
    EXPECT_EQ(b->frame().width(), 50); // the required minimum wins over the 750 cap
}

// A table cell given a new row swaps its bar's required height for another between
// two layouts; the old constraint must leave the solver before the new one comes in.
TEST(ConstraintLayout, ARequiredConstraintReplacedBetweenLayoutsGivesWayToItsSuccessor) {
    auto root = std::make_shared<View>(Rect{0, 0, 300, 200});
    auto bar = constrained(root);
    addFormat(root, "V:|-8-[bar]", {{"bar", bar}});
    // A bare dash to the superview stands for 20, which leaves the bar 300 - 40 = 260.
    addFormat(root, "H:|-[bar]-|", {{"bar", bar}});
    auto height = [&](double h) {
        return LayoutConstraint::constraintWithItem(bar, Attribute::Height, Relation::Equal, nullptr,
                                                    Attribute::NotAnAttribute, 1, h);
    };
    auto first = height(20);
    bar->addConstraint(first);
    root->layoutIfNeeded();
    EXPECT_EQ(bar->frame().height(), 20);

    // `first` stays alive, so the new constraint cannot take its place in memory.
    for (double h : {30.0, 45.0}) {
        // Loops over a copy, because removeConstraint changes the view's own list. Only the height
        // is held by the bar; the pins to the edges are held by root and stay, so x, y and width
        // must not change. The second round removes a constraint that, unlike `first`, the test
        // keeps no pointer to.
        for (auto& c : std::vector(bar->constraints()))
            bar->removeConstraint(c);
        bar->addConstraint(height(h));
        root->layoutIfNeeded();
        EXPECT_EQ(bar->frame(), (Rect{20, 8, 260, h}));
    }
    // Removal clears the holder even though the constraint object itself lives on.
    EXPECT_FALSE(first->holder());
}

TEST(ConstraintLayout, AutomaticResizingConstraintsHoldTheirFrame) {
    auto root = std::make_shared<View>(Rect{0, 0, 300, 300});
    auto fixed = std::make_shared<View>(Rect{40, 30, 100, 50}); // automatic resizing on
    root->addSubview(fixed);
    auto follower = constrained(root);
    addFormat(root, "H:[fixed]-10-[follower(20)]", {{"fixed", fixed}, {"follower", follower}});
    // Between siblings a bare dash stands for 8, so the follower starts at 30 + 50 + 8 = 88;
    // across, it starts at 40 + 100 + 10 = 150. Its height is copied from the fixed view.
    addFormat(root, "V:[fixed]-[follower(==fixed)]", {{"fixed", fixed}, {"follower", follower}});
    root->layoutIfNeeded();
    EXPECT_EQ(fixed->frame(), (Rect{40, 30, 100, 50}));
    EXPECT_EQ(follower->frame(), (Rect{150, 88, 20, 50}));
    fixed->setFrame({0, 0, 100, 10}); // moving it moves what hangs on it
    root->layoutIfNeeded();
    EXPECT_EQ(follower->frame(), (Rect{110, 18, 20, 10}));
}

TEST(ConstraintLayout, HuggingAndCompressionResistanceDecideWhoStretches) {
    auto make = [](const std::string& text) {
        auto l = std::make_shared<Label>();
        l->setTranslatesAutoresizingMaskIntoConstraints(false);
        l->setFont(Font::systemFontOfSize(12));
        l->setText(text);
        return l;
    };
    struct Case {
        double rowWidth;
        float aHug, bHug, aResist, bResist;
        bool aAtIntrinsic, bAtIntrinsic;
    };
    // Each case differs in one pair of priorities only, so that pair must decide. In the narrow
    // row hugging is equal at 251 and the resistances are 760 and 740.
    const Case cases[] = {
        {400, 251, 240, 750, 750, true, false}, // room to spare: the lower hugging one stretches
        {400, 240, 251, 750, 750, false, true},
        {60, 251, 251, 760, 740, true, false}, // too narrow: the lower resistance one shrinks
    };
    for (const auto& c : cases) {
        auto row = std::make_shared<View>(Rect{0, 0, c.rowWidth, 30});
        auto a = make("Alpha"), b = make("Beta");
        row->addSubview(a);
        row->addSubview(b);
        a->setContentHuggingPriority(c.aHug, LayoutConstraintAxis::Horizontal);
        b->setContentHuggingPriority(c.bHug, LayoutConstraintAxis::Horizontal);
        a->setContentCompressionResistancePriority(c.aResist, LayoutConstraintAxis::Horizontal);
        b->setContentCompressionResistancePriority(c.bResist, LayoutConstraintAxis::Horizontal);
        addFormat(row, "H:|[a][b]|", {{"a", a}, {"b", b}});
        addFormat(row, "V:|[a]", {{"a", a}});
        addFormat(row, "V:|[b]", {{"b", b}});
        row->layoutIfNeeded();
        // The row is pinned at both ends, so one label has to take up the whole difference while
        // the other keeps exactly its intrinsic width.
        EXPECT_EQ(a->frame().width() == a->intrinsicContentSize().width, c.aAtIntrinsic) << c.rowWidth;
        EXPECT_EQ(b->frame().width() == b->intrinsicContentSize().width, c.bAtIntrinsic) << c.rowWidth;
        EXPECT_NEAR(a->frame().width() + b->frame().width(), c.rowWidth, 1e-6);
        EXPECT_EQ(a->frame().height(), a->intrinsicContentSize().height); // height hugs its text
    }
}

TEST(ConstraintLayout, MultiLineLabelHeightFollowsItsLaidOutWidth) {
    auto root = std::make_shared<View>(Rect{0, 0, 200, 400});
    auto label = std::make_shared<Label>();
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    label->setNumberOfLines(0);
    label->setFont(Font::systemFontOfSize(12));
    label->setText("A paper diary keeps the week in view: seven boxes, ruled lines and a marker per entry.");
    root->addSubview(label);
    addFormat(root, "H:|-10-[label]-10-|", {{"label", label}});
    addFormat(root, "V:|-[label]", {{"label", label}});
    root->layoutIfNeeded();
    EXPECT_EQ(label->frame().width(), 180);
    // No preferred width was given, so the height can only be right if the text was wrapped at the
    // solved width, 200 - 10 - 10 = 180. More than two line heights shows that it did wrap.
    EXPECT_EQ(label->frame().height(), label->sizeThatFits({180, 0}).height);
    EXPECT_GT(label->frame().height(), 2 * Font::systemFontOfSize(12).lineHeight());
    root->setFrame({0, 0, 400, 400}); // wider: fewer lines after another pass
    // The limit equals the width the pins already give, 400 - 10 - 10 = 380, so it adds a
    // constraint without moving the label.
    addFormat(root, "H:[label(<=380)]", {{"label", label}});
    root->layoutIfNeeded();
    EXPECT_EQ(label->frame().height(), label->sizeThatFits({label->frame().width(), 0}).height);
}

TEST(ConstraintLayout, ActivationNeedsACommonAncestorAndRemovalDropsCrossingConstraints) {
    auto root = std::make_shared<View>(Rect{0, 0, 100, 100});
    auto inner = constrained(root);
    auto deep = constrained(inner);
    auto stranger = std::make_shared<View>();
    auto c = LayoutConstraint::constraintWithItem(deep, Attribute::Left, Relation::Equal, inner, Attribute::Left, 1, 5);
    EXPECT_TRUE(c->setActive(true));
    // A view counts as its own ancestor here: inner contains deep, so inner is the nearest holder
    // for both.
    EXPECT_EQ(c->holder(), inner);
    auto lost = LayoutConstraint::constraintWithItem(deep, Attribute::Left, Relation::Equal, stranger, Attribute::Left,
                                                     1, 0);
    // The stranger is in no tree with deep, so no view could hold the constraint; activation
    // returns false and leaves it inactive.
    EXPECT_FALSE(lost->setActive(true));
    EXPECT_FALSE(lost->isActive());

    auto across = LayoutConstraint::constraintWithItem(deep, Attribute::Top, Relation::Equal, root, Attribute::Top, 1, 3);
    across->setActive(true);
    EXPECT_EQ(across->holder(), root);
    inner->removeFromSuperview();
    EXPECT_FALSE(across->isActive()); // tied the removed tree to the rest
    EXPECT_TRUE(c->isActive());       // lives inside the removed tree
}

TEST(ConstraintLayout, ConflictsAndBadFormatsAreReportedNotFatal) {
    auto root = std::make_shared<View>(Rect{0, 0, 100, 100});
    auto v = constrained(root);
    addFormat(root, "H:|[v(60)]", {{"v", v}});
    addFormat(root, "H:[v(40)]", {{"v", v}}); // contradicts the first: left out
    addFormat(root, "V:|[v(10)]", {{"v", v}});
    // Both widths parse well, so the conflict comes up only when the constraints are solved; the
    // earlier 60 stays in force and the layout still finishes.
    root->layoutIfNeeded();
    EXPECT_EQ(v->frame(), (Rect{0, 0, 60, 10}));

    // One format for each kind of error: an unclosed bracket, an unknown view, a relation without
    // a value, a bad number and an unknown axis letter.
    for (const std::string bad : {"H:|-[v", "H:|-[nobody]-|", "V:[v(==)]", "H:|-(>=abc)-[v]", "X:[v]"}) {
        auto result = LayoutConstraint::tryConstraintsWithVisualFormat(bad, 0, {}, {{"v", v}});
        ASSERT_TRUE(std::holds_alternative<layout::FormatError>(result)) << bad;
        const auto& error = std::get<layout::FormatError>(result);
        EXPECT_EQ(error.format, bad);
        // The position may equal the length, which points just past the end when the text stops
        // too early.
        EXPECT_LE(error.position, bad.size());
        // The plain variant reports the same failure as an empty list, the sign addFormat checks
        // for.
        EXPECT_TRUE(LayoutConstraint::constraintsWithVisualFormat(bad, 0, {}, {{"v", v}}).empty());
    }
}

TEST(ConstraintLayout, AlignmentOptionsAndMetricsReachTheFrames) {
    auto root = std::make_shared<View>(Rect{0, 0, 200, 200});
    auto a = constrained(root), b = constrained(root);
    ViewsDictionary views{{"a", a}, {"b", b}};
    // The names top and gap are looked up in the metrics, a and b in the views, so b starts at 12
    // + 30 + 6 = 48.
    root->addConstraints(LayoutConstraint::constraintsWithVisualFormat("V:|-top-[a(30)]-gap-[b(20)]",
                                                                       layout::AlignAllCenterX,
                                                                       {{"top", 12}, {"gap", 6}}, views));
    addFormat(root, "H:|-[a(100)]", views);
    // Gives b a width but no position across; x comes from the alignment option alone. The centre
    // of a is 20 + 50 = 70, and 70 - 20 puts b at 50.
    addFormat(root, "H:[b(40)]", views);
    root->layoutIfNeeded();
    EXPECT_EQ(a->frame(), (Rect{20, 12, 100, 30}));
    EXPECT_EQ(b->frame(), (Rect{50, 48, 40, 20})); // centred under a
}
