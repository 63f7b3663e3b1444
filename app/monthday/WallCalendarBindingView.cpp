/*
 * Draws a centred row of evenly spaced holes with a wire loop in each. Sizes scale with the view's
 * height, so the width decides only how many loops there are and where the row starts.
 */
#include "app/monthday/WallCalendarBindingView.h"

#include "platform/ui/BezierPath.h"
#include "platform/ui/GraphicsContext.h"

#include <algorithm>
#include <cmath>
#include <numbers>

WallCalendarBindingView::WallCalendarBindingView() {
    setBackgroundColor(foundation::Color::clear());
    setUserInteractionEnabled(false);
}

void WallCalendarBindingView::drawRect(ui::GraphicsContext& ctx, const ui::Rect&) {
    const ui::Rect b = bounds();
    const double h = b.height();
    if (h < 4 || b.width() < 4 * h)
        return;
    const double pitch = h * 1.1;
    const int loops = static_cast<int>(std::floor((b.width() - h) / pitch));
    // For 320 by 20 points the pitch is 22, 300 / 22 gives 13 loops and start is (320 - 264) / 2 =
    // 28, with 28 left at the other end too.
    const double start = (b.width() - (loops - 1) * pitch) / 2;
    const double holeRadius = h * 0.16;
    for (int i = 0; i < loops; ++i) {
        const double x = start + i * pitch;
        const ui::Point hole{x, h * 0.72};
        ctx.setFillColor(foundation::Color(0.2, 0.2, 0.22, 0.85));
        ctx.fillPath(ui::BezierPath::bezierPathWithArcCenter(hole, holeRadius, 0, 2 * std::numbers::pi, true));
        // The wire: an upright loop from above the page down into the hole.
        ui::BezierPath wire;
        // Stroked after the hole is filled, so the wire shows on top of it.
        wire.moveToPoint({x - holeRadius * 0.6, hole.y});
        wire.addLineToPoint({x - holeRadius * 0.6, h * 0.12});
        wire.addArcWithCenter({x, h * 0.12}, holeRadius * 0.6, std::numbers::pi, 2 * std::numbers::pi, true);
        wire.addLineToPoint({x + holeRadius * 0.6, hole.y});
        wire.setLineWidth(std::max(1.0, h * 0.09));
        ctx.setStrokeColor(foundation::Color(0.55, 0.56, 0.6));
        ctx.strokePath(wire);
    }
}
