/*
 * Fonts, attributed strings, text layouts and labels are checked from the bottom up: font metrics
 * supply the expected line heights, layouts are measured against those, and labels are measured
 * and then drawn into a recorder. Because exact glyph widths depend on the font, most text checks
 * use bounds or small tolerances. Widths and heights are in the same units as the font's line
 * height. Expected values often come from a second layout or font built in the test itself.
 */
#include "platform/foundation/Platform.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/RecordingGraphicsContext.h"
#include "platform/ui/TextLayout.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ui;
using foundation::Color;

namespace {
const std::string LongText = "The quick brown fox jumps over the lazy dog and keeps running far beyond the hills";

// Options at size 12, the font the tests also use for expected line heights. A line count of 0
// means no limit.
TextLayout::Options wrapped(double width, int lines, LineBreakMode mode = LineBreakMode::ByTruncatingTail) {
    TextLayout::Options o;
    o.font = Font::systemFontOfSize(12);
    o.width = width;
    o.numberOfLines = lines;
    o.lineBreakMode = mode;
    return o;
}
} // namespace

TEST(Font, MetricsFollowTheSizeAndTheDescenderIsNegative) {
    Font small = Font::systemFontOfSize(10), large = Font::systemFontOfSize(20);
    EXPECT_EQ(small.familyName(), "DejaVu Sans");
    EXPECT_EQ(small.pointSize(), 10);
    EXPECT_GT(small.ascender(), 0);
    EXPECT_LT(small.descender(), 0);
    // The descender is below zero, so subtracting it adds the depth: with 9, -2 and 0 the line
    // would be 9 + 2 + 0 = 11.
    EXPECT_NEAR(small.lineHeight(), small.ascender() - small.descender() + small.leading(), 1e-9);
    EXPECT_GE(small.leading(), 0);
    EXPECT_NEAR(large.lineHeight(), 2 * small.lineHeight(), 0.2);
    EXPECT_NEAR(large.ascender(), 2 * small.ascender(), 0.2);
    EXPECT_TRUE(Font::boldSystemFontOfSize(10).isBold());
}

TEST(Font, NamedFontsFallBackAndBadSizesAreReplaced) {
    struct Case {
        std::string name;
        std::string family;
        bool bold;
    };
    const Case cases[] = {
        {"Trebuchet MS", "DejaVu Sans", false},     // not installed: the system font
        {"DejaVu Serif", "DejaVu Serif", false},    // installed: kept
        {"DejaVu Serif Bold", "DejaVu Serif", true}, // a face named by its family and weight
        {"", "DejaVu Sans", false},
    };
    for (const auto& c : cases) {
        Font f = Font::fontWithName(c.name, 10);
        EXPECT_EQ(f.familyName(), c.family) << c.name;
        EXPECT_EQ(f.isBold(), c.bold) << c.name;
        // The requested size is kept even when the family is replaced.
        EXPECT_EQ(f.pointSize(), 10) << c.name;
    }
    // NaN compares false with everything, so a plain "not above zero" test would let it through.
    // It has to get the default of 17 just as a negative size does.
    EXPECT_EQ(Font::systemFontOfSize(std::nan("")).pointSize(), 17);
    EXPECT_EQ(Font::systemFontOfSize(-3).pointSize(), 17);
}

TEST(TextLayout, LineLimitsTruncateTheLastAllowedLineWholeText) {
    const double lineHeight = Font::systemFontOfSize(12).lineHeight();
    struct Case {
        std::string text;
        int lines;
        LineBreakMode mode;
        int expectLines;
        bool truncated;
    };
    const Case cases[] = {
        {LongText, 2, LineBreakMode::ByTruncatingTail, 2, true},
        {LongText, 0, LineBreakMode::ByTruncatingTail, 5, false}, // unlimited: every line shows
        {LongText, 1, LineBreakMode::ByTruncatingTail, 1, true},
        {LongText, 2, LineBreakMode::ByWordWrapping, 2, true}, // cut without an ellipsis
        // Newlines: the limit counts lines of the whole text, not of each paragraph.
        {"one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine", 2, LineBreakMode::ByTruncatingTail, 2, true},
        {"short", 2, LineBreakMode::ByTruncatingTail, 1, false},
    };
    for (const auto& c : cases) {
        TextLayout layout(AttributedString(c.text), wrapped(120, c.lines, c.mode));
        SCOPED_TRACE(c.text + " / " + std::to_string(c.lines));
        // With no limit the number of lines depends on glyph widths, so the table gives a lower
        // bound. With a limit the count is exact.
        if (c.lines == 0)
            EXPECT_GE(layout.lineCount(), c.expectLines);
        else
            EXPECT_EQ(layout.lineCount(), c.expectLines);
        EXPECT_EQ(layout.isTruncated(), c.truncated);
        // The height covers the lines that are shown, not those cut off, so a truncated text is as
        // tall as its limit.
        EXPECT_NEAR(layout.size().height, layout.lineCount() * lineHeight, 0.6);
        EXPECT_LE(layout.size().width, 120);
    }
}

TEST(TextLayout, WordsWrapAtSpacesAndOverlongWordsBreakByCharacter) {
    TextLayout words(AttributedString("alpha beta gamma delta"), wrapped(70, 0));
    // The space at a break stays at the end of its line, and the last word has none.
    for (const auto& line : words.lineTexts())
        EXPECT_TRUE(line.empty() || line.back() == ' ' || line == "delta") << line;
    // There is no space to break at, so the layout must break inside the word to keep within 60.
    TextLayout longWord(AttributedString("Donaudampfschifffahrtsgesellschaft"), wrapped(60, 0));
    EXPECT_GT(longWord.lineCount(), 1);
    EXPECT_LE(longWord.size().width, 60);
}

TEST(TextLayout, BadTextIsRepairedNotDropped) {
    // The bytes FF and FE never occur in valid UTF-8. A width above 10 shows that the readable
    // text around them survived.
    TextLayout broken(AttributedString(std::string("ok \xff\xfe end")), wrapped(200, 1));
    EXPECT_GT(broken.size().width, 10);
    std::string huge(100000, 'x');
    // Puts a space at indexes 7, 15, 23 and so on, making words of seven letters, so the text can
    // wrap at spaces long before it runs out.
    for (size_t i = 7; i < huge.size(); i += 8)
        huge[i] = ' ';
    TextLayout big(AttributedString(huge), wrapped(200, 2));
    EXPECT_EQ(big.lineCount(), 2);
    EXPECT_TRUE(big.isTruncated());
}

TEST(AttributedString, RangesAreBytesAndAreClippedToTheText) {
    // The bytes are 0-1 for the first letter, 2 for the t and 3-4 for the last letter. Ranges
    // below are a start and a length in these bytes.
    AttributedString s("\xC3\xA9t\xC3\xA9"); // "été": 5 bytes, 3 characters
    s.addAttribute(AttributeName::ForegroundColor, Color::red(), {0, 2}); // the first character
    s.addAttribute(AttributeName::BackgroundColor, Color::grey(), {3, 100}); // cut at the end
    s.addAttribute(AttributeName::Font, Font::boldSystemFontOfSize(9), {9, 1}); // past the end: ignored
    s.addAttribute(AttributeName::Font, Color::red(), {0, 1}); // wrong kind of value: ignored
    ASSERT_EQ(s.runs().size(), 2u);
    EXPECT_EQ(s.runs()[0].range, (Range{0, 2}));
    // 100 bytes were asked for from byte 3 of 5, so 2 remain.
    EXPECT_EQ(s.runs()[1].range, (Range{3, 2}));
    AttributedString joined("ab");
    joined.appendAttributedString(s);
    // Appending moves the runs by the length of the text already there: "ab" is 2 bytes, so {0, 2}
    // becomes {2, 2}.
    EXPECT_EQ(joined.runs()[0].range, (Range{2, 2}));
    TextLayout layout(joined, wrapped(100, 1)); // multi-byte boundaries lay out without warnings
    EXPECT_GT(layout.size().width, 0);
}

TEST(AttributedString, BoundingHeightGrowsAsTheWidthShrinks) {
    AttributedString s(LongText);
    s.addAttribute(AttributeName::Font, Font::boldSystemFontOfSize(16), {0, 9});
    const Font font = Font::systemFontOfSize(12);
    double wide = s.boundingHeightForWidth(2000, font);
    double narrow = s.boundingHeightForWidth(100, font);
    // At 2000 the text fits on one line, and that line must be as tall as its largest font, not
    // the base font passed in.
    EXPECT_GE(wide, Font::boldSystemFontOfSize(16).lineHeight());
    EXPECT_LT(wide, 2 * font.lineHeight() + 4);
    EXPECT_GT(narrow, 3 * wide);
    // The height is rounded up to a whole number, so a view given exactly this height does not cut
    // the last line.
    EXPECT_EQ(narrow, std::ceil(narrow));
}

TEST(AttributedString, ThickStrikethroughCoversItsRunOnEachLine) {
    AttributedString s("done: buy stamps");
    // "done: " takes 6 bytes and "buy stamps" the next 10, so the run reaches the end of the text.
    s.addAttribute(AttributeName::StrikethroughStyle, UnderlineStyle::Thick, {6, 10});
    s.addAttribute(AttributeName::StrikethroughColor, Color::grey(), {6, 10});
    TextLayout layout(s, wrapped(1000, 1));
    auto strikes = layout.thickStrikethroughs();
    ASSERT_EQ(strikes.size(), 1u);
    // Measuring the untouched prefix on its own, trailing space included, tells where the struck
    // run should begin. Its end is simply the end of the line.
    TextLayout prefix(AttributedString("done: "), wrapped(1000, 1));
    EXPECT_NEAR(strikes[0].rect.x(), prefix.size().width, 0.5);
    EXPECT_NEAR(strikes[0].rect.maxX(), layout.size().width, 0.5);
    EXPECT_GE(strikes[0].rect.height(), 1.5);
    // y grows downwards, so a smaller value is higher up.
    EXPECT_LT(strikes[0].rect.y(), layout.firstBaseline()); // above the baseline
    EXPECT_EQ(strikes[0].color, Color::grey());
}

TEST(Label, IntrinsicSizeIsTheWrappedTextAtThePreferredWidth) {
    auto label = std::make_shared<Label>();
    label->setFont(Font::systemFontOfSize(12));
    label->setText(LongText);
    const double h = Font::systemFontOfSize(12).lineHeight();
    // No preferred width is set yet, so the text is measured unwrapped on one line.
    Size oneLine = label->intrinsicContentSize();
    EXPECT_GT(oneLine.width, 300);
    EXPECT_NEAR(oneLine.height, h, 0.5);

    label->setNumberOfLines(2);
    label->setPreferredMaxLayoutWidth(120);
    Size two = label->intrinsicContentSize();
    EXPECT_LE(two.width, 120);
    EXPECT_NEAR(two.height, 2 * h, 0.5);
    // Doubling must give a whole number, so the height is a multiple of 0.5.
    EXPECT_EQ(two.height * 2, std::ceil(two.height * 2)); // whole pixels at 2x

    // Lifting the limit leaves the preferred width at 120, so the full text now needs more than
    // four lines.
    label->setNumberOfLines(0);
    EXPECT_GT(label->intrinsicContentSize().height, 4 * h);
    label->setText("");
    EXPECT_EQ(label->intrinsicContentSize(), (Size{0, 0}));
}

TEST(Label, DrawsItsTextVerticallyCentredInItsColour) {
    auto label = std::make_shared<Label>(Rect{0, 0, 200, 40});
    label->setFont(Font::systemFontOfSize(12));
    label->setText("Standup");
    label->setTextColor(Color(0, 0, 1));
    RecordingGraphicsContext ctx;
    label->drawRect(ctx, label->bounds());
    auto texts = ctx.callsOf(RecordingGraphicsContext::Op::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Standup");
    EXPECT_EQ(texts[0].fillColor, (foundation::RGBA{0, 0, 1, 1}));
    // The label is 40 tall, so the middle of the text belongs at 20.
    EXPECT_NEAR(texts[0].rect.midY(), 20, 0.5);
}

TEST(TextLayout, SharedLayoutsAreReusedOnlyForTheSameTextOptionsAndResolvedColour) {
    const AttributedString text("Standup");
    auto options = wrapped(120, 2);
    // The same colour object resolves to black in the light appearance and white in the dark one.
    // The lookup has to depend on the resolved value, since the options themselves do not change.
    options.textColor = Color::dynamic({0, 0, 0, 1}, {1, 1, 1, 1});
    auto first = TextLayout::shared(text, options);
    // Compares pointers, so equality means the very same layout object was returned. Holding first
    // keeps it alive for the later comparisons.
    EXPECT_EQ(TextLayout::shared(text, options), first);
    EXPECT_NE(TextLayout::shared(AttributedString("Standup!"), options), first);
    EXPECT_NE(TextLayout::shared(text, wrapped(121, 2)), first);
    auto bold = options;
    bold.font = Font::boldSystemFontOfSize(12);
    EXPECT_NE(TextLayout::shared(text, bold), first);
    // The colour is baked into the layout, so another appearance gets its own.
    foundation::Platform::setAppearance(foundation::Appearance::Dark);
    auto dark = TextLayout::shared(text, options);
    // The appearance is global to the process, so it is put back before the light lookup below and
    // for the tests that follow.
    foundation::Platform::setAppearance(foundation::Appearance::Light);
    EXPECT_NE(dark, first);
    // The dark layout did not displace the light one.
    EXPECT_EQ(TextLayout::shared(text, options), first);
    // Text with attributes is laid out afresh each time.
    AttributedString styled("Standup");
    styled.addAttribute(AttributeName::ForegroundColor, Color(1, 0, 0), {0, 3});
    // Both results are alive during the comparison, so a reused address cannot make two separate
    // layouts look equal.
    EXPECT_NE(TextLayout::shared(styled, options), TextLayout::shared(styled, options));
}

TEST(Label, DrawsAtItsOwnWidthWhatWasMeasuredNarrower) {
    auto label = std::make_shared<Label>();
    label->setFont(Font::systemFontOfSize(12));
    label->setNumberOfLines(2);
    label->setText(LongText);
    label->setPreferredMaxLayoutWidth(120);
    const double h = Font::systemFontOfSize(12).lineHeight();
    ASSERT_NEAR(label->intrinsicContentSize().height, 2 * h, 0.5); // wrapped at 120
    // The width differs from the preferred 120, so the layout made for measuring no longer fits
    // the label being drawn.
    label->setFrame({0, 0, 900, 2 * h});
    RecordingGraphicsContext ctx;
    label->drawRect(ctx, label->bounds());
    auto texts = ctx.callsOf(RecordingGraphicsContext::Op::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_GT(texts[0].rect.width(), 400); // laid out again at 900: one long line
    EXPECT_NEAR(texts[0].rect.height(), h, 0.5);

    // A short one-line text measured without a width draws as measured.
    auto title = std::make_shared<Label>();
    title->setText("Mon");
    const Size natural = title->intrinsicContentSize();
    // 30 wider than the text needs. The recorded width must still be that of the text, not of the
    // frame.
    title->setFrame({0, 0, natural.width + 30, natural.height});
    RecordingGraphicsContext titleCtx;
    title->drawRect(titleCtx, title->bounds());
    ASSERT_EQ(titleCtx.callsOf(RecordingGraphicsContext::Op::Text).size(), 1u);
    EXPECT_NEAR(titleCtx.callsOf(RecordingGraphicsContext::Op::Text)[0].rect.width(), natural.width, 0.5);
}
