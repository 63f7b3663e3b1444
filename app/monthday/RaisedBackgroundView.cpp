/*
 * Paints a card in two passes: translucent shadow shapes first, then the face over them, so that
 * only the rim of the shadow stays visible. The view itself has a clear background and takes no
 * touches.
 */
#include "app/monthday/RaisedBackgroundView.h"

#include "platform/ui/BezierPath.h"
#include "platform/ui/GraphicsContext.h"

#include <algorithm>

RaisedBackgroundView::RaisedBackgroundView() : RaisedBackgroundView(ui::Rect{}) {}

RaisedBackgroundView::RaisedBackgroundView(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(foundation::Color::clear());
    setUserInteractionEnabled(false);
}

void RaisedBackgroundView::drawRect(ui::GraphicsContext& ctx, const ui::Rect&) {
    const ui::Rect b = bounds();
    if (b.width() < 6 || b.height() < 6)
        return;
    const double radius = std::min(8.0, std::min(b.width(), b.height()) / 4);
    const ui::Rect face{b.x() + 2, b.y() + 1, b.width() - 4, b.height() - 4};
    // The shadow: a few widening, fading copies of the face shifted down.
    for (int i = 3; i >= 1; --i) {
        ui::Rect shade{face.x() - i * 0.5, face.y() + i, face.width() + i, face.height() + i * 0.5};
        // Each copy has the same alpha of 0.07. The fade comes from overlap: three layers add up
        // to about 0.20, while the outermost band has just one.
        ctx.setFillColor(foundation::Color(0, 0, 0, 0.07));
        ctx.fillPath(ui::BezierPath::bezierPathWithRoundedRect(shade, radius + i * 0.5));
    }
    auto path = ui::BezierPath::bezierPathWithRoundedRect(face, radius);
    path.setLineWidth(0.5);
    ctx.setFillColor(foundation::Color::dynamic({1, 1, 1, 1}, {0.23, 0.23, 0.25, 1}));
    ctx.setStrokeColor(foundation::Color::dynamic({0.78, 0.78, 0.8, 1}, {0.4, 0.4, 0.42, 1}));
    ctx.fillAndStrokePath(path);
}
