/*
 * Adds to the shared text input what is particular to a single-line field: a border, a
 * placeholder, a left inset and a delegate. The editing hooks inherited from TextInputView are
 * forwarded to the delegate, which is held weakly; once it is gone or was never set, the
 * should-questions answer yes and the notifications do nothing.
 */
#include "platform/ui/controls/TextField.h"

namespace ui {

TextField::TextField() : TextField(Rect{0, 0, 200, 34}) {}
TextField::TextField(const Rect& frame) { setFrame(frame); }

void TextField::setPlaceholder(const std::string& placeholder) {
    m_placeholder = placeholder;
    setNeedsDisplay();
}

void TextField::setBorderStyle(TextBorderStyle style) {
    m_border = style;
    setNeedsDisplay();
}

void TextField::setLeftInset(double inset) {
    m_leftInset = inset;
    setNeedsDisplay();
}

// Only the height is fixed: 34 at least, growing once the font's line height passes 22.
Size TextField::intrinsicContentSize() const { return {NoIntrinsicMetric, std::max(34.0, font().lineHeight() + 12)}; }

// A border costs 8 on both sides, the inset only on the left. A bordered field 200 wide with an
// inset of 20 gets text from 28, 164 wide; the width never drops below 0.
Rect TextField::textRect() const {
    double pad = m_border == TextBorderStyle::None ? 0 : 8;
    return {pad + m_leftInset, 0, std::max(0.0, frame().width() - 2 * pad - m_leftInset), frame().height()};
}

bool TextField::shouldBeginEditing() {
    auto d = delegate();
    return !d || d->textFieldShouldBeginEditing(*this);
}

bool TextField::shouldEndEditing() {
    auto d = delegate();
    return !d || d->textFieldShouldEndEditing(*this);
}

bool TextField::shouldChangeText(size_t start, size_t length, const std::string& replacement) {
    auto d = delegate();
    return !d || d->shouldChangeCharactersInRange(*this, start, length, replacement);
}

void TextField::didBeginEditing() {
    if (auto d = delegate())
        d->textFieldDidBeginEditing(*this);
}

void TextField::didEndEditing() {
    if (auto d = delegate())
        d->textFieldDidEndEditing(*this);
}

void TextField::returnPressed() {
    // Keeps the field alive to the end, as the delegate or an action handler may release the last
    // other reference to it.
    auto keep = shared_from_this();
    bool go = true;
    if (auto d = delegate())
        go = d->textFieldShouldReturn(*this);
    // A delegate answering false holds back both events; with no delegate they are sent.
    if (go) {
        sendActionsForControlEvents(ControlEventPrimaryActionTriggered);
        sendActionsForControlEvents(ControlEventEditingDidEndOnExit);
    }
}

void TextField::drawBackground(GraphicsContext& ctx) {
    Rect b{0, 0, frame().width(), frame().height()};
    switch (m_border) {
    case TextBorderStyle::None:
        break;
    case TextBorderStyle::Line:
        ctx.setStrokeColor(foundation::Color::label());
        ctx.setLineWidth(1);
        // Half a point inwards, a stroke of width 1 stays wholly inside the bounds.
        ctx.strokePath(BezierPath::bezierPathWithRect(b.insetBy(0.5, 0.5)));
        break;
    case TextBorderStyle::RoundedRect: {
        auto path = BezierPath::bezierPathWithRoundedRect(b.insetBy(0.5, 0.5), 6);
        path.setLineWidth(1);
        ctx.setFillColor(foundation::Color::systemBackground());
        ctx.setStrokeColor(foundation::Color::separator());
        ctx.fillAndStrokePath(path);
        break;
    }
    }
}

} // namespace ui
