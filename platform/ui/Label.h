#pragma once

#include "platform/ui/AttributedString.h"
#include "platform/ui/Font.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/View.h"

#include <optional>

namespace ui {

// A read-only text: one or more lines, wrapped at words, the last allowed line
// truncated with an ellipsis; vertically centred in its bounds.
class Label : public View {
public:
    Label();
    explicit Label(const Rect& frame);

    const std::string& text() const;
    void setText(const std::string& text);
    const Font& font() const { return m_font; }
    void setFont(const Font& font);
    const foundation::Color& textColor() const { return m_textColor; }
    void setTextColor(const foundation::Color& color);
    TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(TextAlignment alignment);
    // 0 = as many lines as needed.
    int numberOfLines() const { return m_numberOfLines; }
    void setNumberOfLines(int lines);
    LineBreakMode lineBreakMode() const { return m_lineBreakMode; }
    void setLineBreakMode(LineBreakMode mode);
    // The wrap width for the intrinsic size of a multi-line label; 0 = its laid-out width.
    double preferredMaxLayoutWidth() const { return m_preferredMaxLayoutWidth; }
    void setPreferredMaxLayoutWidth(double width);
    // Replaces the plain text while set; its attributes win over font and colour.
    const std::optional<AttributedString>& attributedText() const { return m_attributed; }
    void setAttributedText(std::optional<AttributedString> text);

    Size intrinsicContentSize() const override;
    bool intrinsicHeightDependsOnWidth() const override { return m_numberOfLines != 1; }
    double firstBaselineOffsetFromTop() const override;
    double lastBaselineOffsetFromBottom() const override;
    // The size the text needs within `size` (width limits wrapping).
    Size sizeThatFits(Size size) const;
    // The layout at a width, kept for the next measuring or drawing at the same width.
    const TextLayout& layoutAtWidth(double width) const;
    TextLayout::Options layoutOptions(double width) const;
    // Whether `layout` draws just as a layout made at `width` would.
    bool drawsAlike(const TextLayout& layout, double width) const;

    void drawRect(GraphicsContext& ctx, const Rect& rect) override;

protected:
    void boundsSizeDidChange(Size oldSize) override;

private:
    void textChanged();
    AttributedString content() const;

    std::string m_text;
    Font m_font = Font::systemFontOfSize(17);
    foundation::Color m_textColor = foundation::Color::label();
    TextAlignment m_alignment = TextAlignment::Natural;
    int m_numberOfLines = 1;
    LineBreakMode m_lineBreakMode = LineBreakMode::ByTruncatingTail;
    double m_preferredMaxLayoutWidth = 0;
    std::optional<AttributedString> m_attributed;
    mutable std::optional<std::pair<double, Size>> m_intrinsicCache; // (width, size)
    mutable std::shared_ptr<const TextLayout> m_drawLayout;           // the last one measured or drawn
    mutable foundation::Appearance m_drawAppearance = foundation::Appearance::Light;
};

} // namespace ui
