/*
 * Shows activity as a ring of twelve spokes stepped by a repeating run-loop timer. Starting,
 * stopping, changing the hide setting and moving between windows all end in updateSpinning, which
 * compares whether the ring can be seen with whether a timer exists, and adds or cancels one. Each
 * tick advances m_phase and asks for a redraw, and drawRect derives the opacity of the spokes from
 * it.
 */
#include "platform/ui/controls/ActivityIndicatorView.h"

#include <cmath>

namespace ui {

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorViewStyle style)
    : View(Rect{0, 0, style == ActivityIndicatorViewStyle::WhiteLarge ? 37.0 : 20.0,
                style == ActivityIndicatorViewStyle::WhiteLarge ? 37.0 : 20.0}),
      m_style(style),
      m_color(style == ActivityIndicatorViewStyle::Gray ? foundation::Color::grey() : foundation::Color::white()) {
    // A new indicator is not animating and m_hidesWhenStopped starts as true, so it has to begin
    // hidden.
    setHidden(true);
    setUserInteractionEnabled(false);
}

ActivityIndicatorView::~ActivityIndicatorView() {
    if (m_timer)
        foundation::RunLoop::main().cancelTimer(m_timer);
}

Size ActivityIndicatorView::intrinsicContentSize() const {
    double s = m_style == ActivityIndicatorViewStyle::WhiteLarge ? 37 : 20;
    return {s, s};
}

void ActivityIndicatorView::startAnimating() {
    if (m_animating)
        return;
    m_animating = true;
    // Must come before updateSpinning, which would find the view hidden and start no timer.
    setHidden(false);
    setNeedsDisplay();
    updateSpinning();
}

void ActivityIndicatorView::stopAnimating() {
    if (!m_animating)
        return;
    m_animating = false;
    if (m_hidesWhenStopped)
        setHidden(true);
    updateSpinning();
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
    m_hidesWhenStopped = hides;
    // Turning the setting off on a stopped indicator shows it as a still ring.
    if (!m_animating)
        setHidden(hides);
    updateSpinning();
}

void ActivityIndicatorView::didMoveToWindow() { updateSpinning(); }

void ActivityIndicatorView::updateSpinning() {
    bool shown = m_animating && window() != nullptr;
    // Walks up from the indicator itself and stops at the first view that is hidden or almost
    // fully transparent.
    for (const View* v = this; shown && v; v = v->superview().get())
        shown = !v->isHidden() && v->alpha() > 0.001;
    if (shown && !m_timer) {
        // A strong pointer here would let the timer keep the view alive, and the destructor that
        // cancels it would not run.
        std::weak_ptr<View> weak = weak_from_this();
        m_timer = foundation::RunLoop::main().addTimer(
            StepInterval,
            [weak] {
                if (auto self = std::static_pointer_cast<ActivityIndicatorView>(weak.lock()))
                    self->step();
            },
            StepInterval);
    } else if (!shown && m_timer) {
        foundation::RunLoop::main().cancelTimer(m_timer);
        m_timer = 0;
    }
}

void ActivityIndicatorView::step() {
    m_phase = (m_phase + 1) % 12;
    setNeedsDisplay();
    // Hidden from above since the last step (no hook tells us): stop until shown again.
    updateSpinning();
}

void ActivityIndicatorView::drawRect(GraphicsContext& ctx, const Rect&) {
    const double w = frame().width(), h = frame().height();
    const double r = std::min(w, h) / 2;
    ctx.setLineWidth(std::max(1.5, r / 5));
    for (int i = 0; i < 12; ++i) {
        double angle = i * M_PI / 6 - M_PI / 2;
        // Adding 12 keeps the remainder from going negative. At phase 2, spoke 2 has age 0 and
        // full opacity, spoke 1 has age 1 and 0.93, and spoke 3 has age 11 and 0.23.
        int age = (m_phase - i + 12) % 12; // 0 for the brightest spoke
        auto rgba = m_color.resolved();
        ctx.setStrokeColor(foundation::Color(rgba.r, rgba.g, rgba.b, 1.0 - age * 0.07));
        Point a{w / 2 + std::cos(angle) * r * 0.45, h / 2 + std::sin(angle) * r * 0.45};
        Point b{w / 2 + std::cos(angle) * r * 0.9, h / 2 + std::sin(angle) * r * 0.9};
        ctx.strokeLine(a, b);
    }
}

} // namespace ui
