/*
 * Keeps an on/off state and paints it as a track with a knob. A tap goes through setOn, which
 * requests a redraw, and then sends the value-changed event; calls from code stop at setOn.
 */
#include "platform/ui/controls/Switch.h"

namespace ui {

Switch::Switch() : Control(Rect{{0, 0}, DefaultSize}) {}
// Only the origin of the given frame is used.
Switch::Switch(const Rect& frame) : Control(Rect{frame.origin, DefaultSize}) {}

void Switch::setOn(bool on, bool) {
    if (m_on == on)
        return;
    m_on = on;
    setNeedsDisplay();
}

void Switch::setOnTintColor(const foundation::Color& color) {
    m_onTint = color;
    setNeedsDisplay();
}

void Switch::touchUpInside(Point) {
    // Flipped before sending, so handlers read the new state.
    setOn(!m_on);
    sendActionsForControlEvents(ControlEventValueChanged);
}

void Switch::drawRect(GraphicsContext& ctx, const Rect&) {
    const double w = DefaultSize.width, h = DefaultSize.height;
    Rect track{0, (frame().height() - h) / 2, w, h};
    auto trackPath = BezierPath::bezierPathWithRoundedRect(track, h / 2);
    ctx.setFillColor(m_on ? m_onTint : foundation::Color(0.91, 0.91, 0.92));
    ctx.fillPath(trackPath);
    if (!isEnabled()) {
        ctx.setFillColor(foundation::Color(1, 1, 1, 0.5));
        ctx.fillPath(trackPath);
    }
    double knob = h - 4;
    // The knob is 31 - 4 = 27 wide: x is 51 - 2 - 27 = 22 when on and 2 when off.
    double x = m_on ? track.maxX() - 2 - knob : track.x() + 2;
    Rect knobRect{x, track.y() + 2, knob, knob};
    auto shadow = BezierPath::bezierPathWithOvalInRect(knobRect.offsetBy(0, 1));
    ctx.setFillColor(foundation::Color(0, 0, 0, 0.15));
    ctx.fillPath(shadow);
    ctx.setFillColor(isHighlighted() ? foundation::Color(0.95, 0.95, 0.95) : foundation::Color::white());
    ctx.fillPath(BezierPath::bezierPathWithOvalInRect(knobRect));
}

} // namespace ui
