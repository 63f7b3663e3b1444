/*
 * Supplies the multi-line case of TextInputView: the inset text area and the answers of a weakly
 * held delegate. The base class calls these hooks while it handles focus and edits; with no live
 * delegate, requests are allowed and notices are dropped.
 */
#include "platform/ui/controls/TextView.h"

namespace ui {

TextView::TextView() : TextView(Rect{0, 0, 200, 100}) {}
TextView::TextView(const Rect& frame) {
    setFrame(frame);
    setClipsToBounds(true);
}

void TextView::setTextContainerInset(const EdgeInsets& inset) {
    m_inset = inset;
    setNeedsDisplay();
}

Rect TextView::textRect() const { return Rect{0, 0, frame().width(), frame().height()}.inset(m_inset); }

// The layout is built anew and wraps at the width of textRect(), so the result depends on the
// frame. Text 60 high with insets of 8 above and below gives 76.
double TextView::contentHeight() const { return makeLayout()->size().height + m_inset.top + m_inset.bottom; }

bool TextView::shouldBeginEditing() {
    auto d = delegate();
    return !d || d->textViewShouldBeginEditing(*this);
}

bool TextView::shouldEndEditing() {
    auto d = delegate();
    return !d || d->textViewShouldEndEditing(*this);
}

bool TextView::shouldChangeText(size_t start, size_t length, const std::string& replacement) {
    auto d = delegate();
    return !d || d->shouldChangeTextInRange(*this, start, length, replacement);
}

void TextView::didBeginEditing() {
    if (auto d = delegate())
        d->textViewDidBeginEditing(*this);
}

void TextView::didEndEditing() {
    if (auto d = delegate())
        d->textViewDidEndEditing(*this);
}

void TextView::textDidChange() {
    if (auto d = delegate())
        d->textViewDidChange(*this);
}

} // namespace ui
