#include "app/dayrender/CurrentDayCircle.h"

#include "platform/ui/BezierPath.h"
#include "platform/ui/GraphicsContext.h"

#include <cmath>
#include <numbers>

CurrentDayCircle::CurrentDayCircle() : CurrentDayCircle(ui::Rect{}) {}

CurrentDayCircle::CurrentDayCircle(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(foundation::Color::clear());
}

void CurrentDayCircle::setColorCurrentDayMarker(const foundation::Color& color) {
    m_color = color;
    setNeedsDisplay();
}

void CurrentDayCircle::drawRect(ui::GraphicsContext& ctx, const ui::Rect&) {
    double a = std::trunc(bounds().width() * 0.5);
    ctx.setFillColor(m_color);
    ctx.fillPath(ui::BezierPath::bezierPathWithArcCenter({a, a}, a - 1, 0, 2 * std::numbers::pi, true));
}
