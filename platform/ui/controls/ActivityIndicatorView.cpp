#include "platform/ui/controls/ActivityIndicatorView.h"

#include <cmath>

namespace ui {

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorViewStyle style)
    : View(Rect{0, 0, style == ActivityIndicatorViewStyle::WhiteLarge ? 37.0 : 20.0,
                style == ActivityIndicatorViewStyle::WhiteLarge ? 37.0 : 20.0}),
      m_style(style),
      m_color(style == ActivityIndicatorViewStyle::Gray ? foundation::Color::grey() : foundation::Color::white()) {
    setHidden(true);
    setUserInteractionEnabled(false);
}

Size ActivityIndicatorView::intrinsicContentSize() const {
    double s = m_style == ActivityIndicatorViewStyle::WhiteLarge ? 37 : 20;
    return {s, s};
}

void ActivityIndicatorView::startAnimating() {
    if (m_animating)
        return;
    m_animating = true;
    setHidden(false);
    setNeedsDisplay();
}

void ActivityIndicatorView::stopAnimating() {
    if (!m_animating)
        return;
    m_animating = false;
    if (m_hidesWhenStopped)
        setHidden(true);
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
    m_hidesWhenStopped = hides;
    if (!m_animating)
        setHidden(hides);
}

void ActivityIndicatorView::drawRect(GraphicsContext& ctx, const Rect&) {
    const double w = frame().width(), h = frame().height();
    const double r = std::min(w, h) / 2;
    ctx.setLineWidth(std::max(1.5, r / 5));
    for (int i = 0; i < 12; ++i) {
        double angle = i * M_PI / 6 - M_PI / 2;
        int age = (12 - i) % 12;
        auto rgba = m_color.resolved();
        ctx.setStrokeColor(foundation::Color(rgba.r, rgba.g, rgba.b, 1.0 - age * 0.07));
        Point a{w / 2 + std::cos(angle) * r * 0.45, h / 2 + std::sin(angle) * r * 0.45};
        Point b{w / 2 + std::cos(angle) * r * 0.9, h / 2 + std::sin(angle) * r * 0.9};
        ctx.strokeLine(a, b);
    }
}

} // namespace ui
