/*
 * Draws and measures one unwrapped line of text by building a temporary TextLayout for each call,
 * so nothing is kept between calls.
 */
#include "platform/ui/controls/TextDrawing.h"

namespace ui::textdrawing {

void drawLine(GraphicsContext& ctx, const std::string& text, const Font& font, const foundation::Color& color,
              const Rect& rect, TextAlignment alignment) {
    if (text.empty() || rect.width() <= 0)
        return;
    TextLayout::Options options;
    options.font = font;
    options.textColor = color;
    options.width = rect.width();
    options.numberOfLines = 1;
    options.lineBreakMode = LineBreakMode::ByTruncatingTail;
    options.alignment = alignment;
    TextLayout layout(AttributedString(text), options);
    // A 34 high rect with a 20 high layout starts the text 7 down.
    double y = rect.y() + (rect.height() - layout.size().height) / 2;
    ctx.drawText(layout, {rect.x(), y});
}

Size measureLine(const std::string& text, const Font& font) {
    TextLayout::Options options;
    options.font = font;
    options.width = 0;
    // A space stands in for empty text so that the height is still that of a line.
    TextLayout layout(AttributedString(text.empty() ? std::string(" ") : text), options);
    Size s = layout.size();
    if (text.empty())
        s.width = 0;
    return s;
}

} // namespace ui::textdrawing
