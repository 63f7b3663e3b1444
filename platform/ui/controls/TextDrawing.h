#pragma once

#include "platform/foundation/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/TextLayout.h"

#include <string>

namespace ui::textdrawing {

// One line of text, cut with an ellipsis when too wide, vertically centred in `rect`.
void drawLine(GraphicsContext& ctx, const std::string& text, const Font& font, const foundation::Color& color,
              const Rect& rect, TextAlignment alignment = TextAlignment::Left);
// The size one unwrapped line needs.
Size measureLine(const std::string& text, const Font& font);

} // namespace ui::textdrawing
