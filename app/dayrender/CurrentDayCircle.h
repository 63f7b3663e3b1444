#pragma once

#include "platform/foundation/Color.h"
#include "platform/ui/View.h"

// The disc behind today's day-of-month number.
class CurrentDayCircle : public ui::View {
public:
    CurrentDayCircle();
    explicit CurrentDayCircle(const ui::Rect& frame);

    const foundation::Color& colorCurrentDayMarker() const { return m_color; }
    void setColorCurrentDayMarker(const foundation::Color& color);

    void drawRect(ui::GraphicsContext& ctx, const ui::Rect& rect) override;

private:
    foundation::Color m_color = foundation::Color::grey();
};
