/*
 * Draws a small outlined disc in two shades derived from one colour. Setting the marker colour
 * computes both shades through the static helpers and requests a redraw, which then only reads the
 * stored results.
 */
#include "app/dayrender/ColorMarkerView.h"

#include "platform/ui/BezierPath.h"
#include "platform/ui/GraphicsContext.h"

#include <algorithm>
#include <cmath>
#include <numbers>

ColorMarkerView::ColorMarkerView() : ColorMarkerView(ui::Rect{}) {}

ColorMarkerView::ColorMarkerView(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(foundation::Color::clear());
}

void ColorMarkerView::setColorMarker(const foundation::Color& color) {
    // The dereference relies on changeLightOfColor returning a value for each real colour; just an
    // empty input gives nullopt.
    m_colorOfMarker = *changeLightOfColor(color, -80);
    m_colorOfMarkerLight = *changeLightOfColor(color, 40);
    setNeedsDisplay();
}

std::optional<foundation::Color> ColorMarkerView::changeLightOfColor(const std::optional<foundation::Color>& color,
                                                                     double withIntensity) {
    if (!color)
        return std::nullopt;
    auto c = color->resolved();
    return foundation::Color(changeLightOfComponent(c.r, withIntensity), changeLightOfComponent(c.g, withIntensity),
                             changeLightOfComponent(c.b, withIntensity), c.a);
}

double ColorMarkerView::changeLightOfComponent(double component, double withIntensity) {
    // A component of 0.2 shifted by -80 gives (51 - 80) / 255, which is negative and becomes 0.
    return std::clamp((component * 255.0 + withIntensity) / 255.0, 0.0, 1.0);
}

foundation::Color ColorMarkerView::colorToGrayScale(const foundation::Color& color) {
    auto c = color.resolved();
    double g = 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
    return foundation::Color(g, g, g, c.a);
}

void ColorMarkerView::drawRect(ui::GraphicsContext& ctx, const ui::Rect&) {
    double a = std::trunc(bounds().width() * 0.5);
    // A width of 6 gives centre 3 and radius 2; the missing 1 leaves space for the outline inside
    // the bounds.
    auto path = ui::BezierPath::bezierPathWithArcCenter({a, a}, a - 1, 0, 2 * std::numbers::pi, true);
    path.setLineWidth(0.5);
    ctx.setStrokeColor(m_colorOfMarker);
    ctx.setFillColor(m_colorOfMarkerLight);
    ctx.fillAndStrokePath(path);
}
