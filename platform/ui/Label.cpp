#include "platform/ui/Label.h"

#include "platform/ui/PangoSupport.h"

#include <cmath>

namespace ui {

namespace {
// Sizes are rounded up to half points (whole pixels at 2x).
double ceilHalf(double v) { return std::ceil(v * 2 - 1e-9) / 2; }
} // namespace

Label::Label() {
    setUserInteractionEnabled(false);
    setContentHuggingPriority(251, LayoutConstraintAxis::Horizontal);
    setContentHuggingPriority(251, LayoutConstraintAxis::Vertical);
}

Label::Label(const Rect& frame) : Label() { setFrame(frame); }

const std::string& Label::text() const { return m_attributed ? m_attributed->string() : m_text; }

void Label::textChanged() {
    m_intrinsicCache.reset();
    m_drawLayout.reset();
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void Label::setText(const std::string& text) {
    // Unchanged text must not mark the label for layout (a layoutSubviews may set it every pass).
    if (!m_attributed && text == m_text)
        return;
    m_attributed.reset();
    m_text = text;
    textChanged();
}

void Label::setFont(const Font& font) {
    if (font == m_font)
        return;
    m_font = font;
    textChanged();
}

void Label::setTextColor(const foundation::Color& color) {
    m_textColor = color;
    m_drawLayout.reset();
    setNeedsDisplay();
}

void Label::setTextAlignment(TextAlignment alignment) {
    m_alignment = alignment;
    m_drawLayout.reset();
    setNeedsDisplay();
}

void Label::setNumberOfLines(int lines) {
    m_numberOfLines = std::max(0, lines);
    textChanged();
}

void Label::setLineBreakMode(LineBreakMode mode) {
    m_lineBreakMode = mode;
    textChanged();
}

void Label::setPreferredMaxLayoutWidth(double width) {
    width = std::isfinite(width) ? std::max(0.0, width) : 0;
    if (width == m_preferredMaxLayoutWidth)
        return;
    m_preferredMaxLayoutWidth = width;
    textChanged();
}

void Label::setAttributedText(std::optional<AttributedString> text) {
    m_attributed = std::move(text);
    if (m_attributed)
        m_text = m_attributed->string();
    textChanged();
}

AttributedString Label::content() const { return m_attributed ? *m_attributed : AttributedString(m_text); }

TextLayout::Options Label::layoutOptions(double width) const {
    TextLayout::Options options;
    options.font = m_font;
    options.textColor = m_textColor;
    options.width = width;
    options.numberOfLines = m_numberOfLines;
    options.lineBreakMode = m_lineBreakMode;
    options.alignment = m_alignment;
    return options;
}

const TextLayout& Label::layoutAtWidth(double width) const {
    // Colours resolve when the layout is made, so a layout is reused only for the same
    // width and appearance. Measuring and drawing share it: shaping a text is the
    // dearest part of a label.
    const auto appearance = foundation::Platform::appearance();
    if (!m_drawLayout || m_drawLayout->options().width != width || m_drawAppearance != appearance) {
        m_drawLayout = TextLayout::shared(content(), layoutOptions(width));
        m_drawAppearance = appearance;
    }
    return *m_drawLayout;
}

Size Label::sizeThatFits(Size size) const {
    double width = size.width > 0 && std::isfinite(size.width) ? size.width : 0;
    if (m_numberOfLines == 1)
        width = 0; // one line never wraps; its natural width is the wish
    Size s = layoutAtWidth(width).size();
    return {ceilHalf(s.width), ceilHalf(s.height)};
}

Size Label::intrinsicContentSize() const {
    if (text().empty())
        return {0, 0};
    double width = 0;
    if (m_numberOfLines != 1)
        width = m_preferredMaxLayoutWidth > 0 ? m_preferredMaxLayoutWidth : bounds().width();
    if (m_intrinsicCache && m_intrinsicCache->first == width)
        return m_intrinsicCache->second;
    Size s = sizeThatFits({width, 0});
    m_intrinsicCache = {width, s};
    return s;
}

void Label::boundsSizeDidChange(Size oldSize) {
    View::boundsSizeDidChange(oldSize);
    // A multi-line label measured at its laid-out width needs another pass at the new width.
    if (oldSize.width != bounds().width() && intrinsicHeightDependsOnWidth() && m_preferredMaxLayoutWidth <= 0)
        invalidateIntrinsicContentSize();
}

double Label::firstBaselineOffsetFromTop() const {
    const TextLayout& layout = layoutAtWidth(bounds().width());
    return std::max(0.0, (bounds().height() - layout.size().height) / 2) + layout.firstBaseline();
}

double Label::lastBaselineOffsetFromBottom() const {
    const TextLayout& layout = layoutAtWidth(bounds().width());
    double top = std::max(0.0, (bounds().height() - layout.size().height) / 2);
    double lastBaseline = layout.firstBaseline() + (layout.lineCount() - 1) * m_font.lineHeight();
    return std::max(0.0, bounds().height() - top - lastBaseline);
}

void Label::drawRect(GraphicsContext& ctx, const Rect&) {
    if (text().empty())
        return;
    const Rect b = bounds();
    const TextLayout* layout = m_drawLayout.get();
    if (!layout || m_drawAppearance != foundation::Platform::appearance() || !drawsAlike(*layout, b.width()))
        layout = &layoutAtWidth(b.width());
    const double y = (b.height() - layout->size().height) / 2;
    ctx.drawText(*layout, {b.x(), b.y() + y});
}

bool Label::drawsAlike(const TextLayout& layout, double width) const {
    if (layout.options().width == width)
        return true;
    // A left-aligned text that fits on one line, uncut, at a width no wider than this one
    // is laid out the same here.
    const double measured = layout.options().width;
    const bool left = m_alignment == TextAlignment::Left ||
                      (m_alignment == TextAlignment::Natural && pango::interfaceDirection() == PANGO_DIRECTION_LTR);
    return left &&
           (measured == 0 || measured <= width) && layout.size().width <= width && layout.lineCount() == 1 &&
           !layout.isTruncated() && text().find_first_of("\n\r") == std::string::npos;
}

} // namespace ui
