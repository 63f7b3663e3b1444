/*
 * Wraps a text field in a drawn search band and reports its editing to the bar's own delegate.
 * Focus, text and placeholder calls go straight to the field, while a private adapter and a change
 * target carry its events back out. The field is created with the bar but becomes a subview later,
 * through installField, which layout, focus and joining a superview all call. The bar paints the
 * rounded background and magnifier itself, around the frame that layout gave the field.
 */
#include "platform/ui/controls/SearchBar.h"

#include <cmath>

namespace ui {

// Looks up the bar's delegate on each event, so one set or released later is respected. Without a
// delegate, editing may begin and the other events are dropped.
class SearchBar::FieldDelegate : public TextFieldDelegate {
public:
    explicit FieldDelegate(SearchBar* bar) : m_bar(bar) {}
    bool textFieldShouldBeginEditing(TextField&) override {
        auto d = m_bar->delegate();
        return !d || d->searchBarShouldBeginEditing(*m_bar);
    }
    void textFieldDidBeginEditing(TextField&) override {
        if (auto d = m_bar->delegate())
            d->searchBarTextDidBeginEditing(*m_bar);
    }
    void textFieldDidEndEditing(TextField&) override {
        if (auto d = m_bar->delegate())
            d->searchBarTextDidEndEditing(*m_bar);
    }
    bool textFieldShouldReturn(TextField&) override {
        if (auto d = m_bar->delegate())
            d->searchBarSearchButtonClicked(*m_bar);
        return true;
    }

private:
    SearchBar* m_bar; // the bar owns this object
};

SearchBar::SearchBar() : SearchBar(Rect{0, 0, 320, DefaultHeight}) {}

SearchBar::SearchBar(const Rect& frame) : View(frame) { setUp(); }

void SearchBar::setUp() {
    m_field = std::make_shared<TextField>();
    // Leaves room for the magnifier, whose handle ends about 22 points from the field's left edge,
    // so text starts 8 points after it.
    m_field->setLeftInset(30);
    m_fieldDelegate = std::make_shared<FieldDelegate>(this);
    m_field->setDelegate(m_fieldDelegate);
    m_field->setReturnKeyType(ReturnKeyType::Search);
    // The field lies above the bar's own drawing, so an opaque background would hide the rounded
    // shape and the magnifier.
    m_field->setBackgroundColor(foundation::Color::clear());
    m_field->addTarget(
        [this](Control&) {
            if (auto d = delegate())
                d->textDidChange(*this, m_field->text());
        },
        ControlEventEditingChanged);
}

void SearchBar::installField() {
    // Makes repeated calls harmless and ends the mutual calls with layoutSubviews: once the field
    // is added, layout goes on to place it.
    if (m_field->superview().get() == this)
        return;
    addSubview(m_field);
    layoutSubviews();
}

const std::string& SearchBar::text() const { return m_field->text(); }
void SearchBar::setText(const std::string& text) { m_field->setText(text); }
const std::string& SearchBar::placeholder() const { return m_field->placeholder(); }
void SearchBar::setPlaceholder(const std::string& placeholder) { m_field->setPlaceholder(placeholder); }
bool SearchBar::becomeFirstResponder() {
    // Focus may be requested before any layout, so the field joins the bar first.
    installField();
    return m_field->becomeFirstResponder();
}
bool SearchBar::resignFirstResponder() { return m_field->resignFirstResponder(); }
bool SearchBar::isFirstResponder() const { return m_field->isFirstResponder(); }

void SearchBar::layoutSubviews() {
    if (m_field->superview().get() != this)
        return installField();
    Rect b{0, 0, frame().width(), frame().height()};
    // In a 320 x 56 bar the field gets x 16, y 10, width 288 and height 36. Bars narrower than 32
    // points give a width of 0, not a negative one.
    m_field->setFrame({b.x() + 16, b.midY() - 18, std::max(0.0, b.width() - 32), 36});
}

void SearchBar::drawRect(GraphicsContext& ctx, const Rect&) {
    Rect b{0, 0, frame().width(), frame().height()};
    // Light or dark with the appearance, as the field's text colour is.
    ctx.setFillColor(foundation::Color::dynamic({0.97, 0.97, 0.97, 1}, {0.11, 0.11, 0.12, 1}));
    ctx.fillRect(b);
    Rect field = m_field->frame();
    ctx.setFillColor(foundation::Color::dynamic({0.89, 0.89, 0.91, 1}, {0.2, 0.2, 0.22, 1}));
    ctx.fillPath(BezierPath::bezierPathWithRoundedRect(field, 10));
    // Magnifier: a ring and a handle.
    double cx = field.x() + 14, cy = field.midY() - 1.5, r = 5.5;
    auto ring = BezierPath::bezierPathWithArcCenter({cx, cy}, r, 0, 2 * M_PI, true);
    ring.setLineWidth(1.8);
    ctx.setStrokeColor(foundation::Color::dynamic({0.55, 0.55, 0.58, 1}, {0.6, 0.6, 0.64, 1}));
    ctx.strokePath(ring);
    ctx.setLineWidth(2);
    // 0.72 is close to the sine of 45 degrees, so the handle starts on the ring at its lower right
    // and runs outward diagonally.
    ctx.strokeLine({cx + r * 0.72, cy + r * 0.72}, {cx + r * 1.45, cy + r * 1.45});
    ctx.setStrokeColor(foundation::Color::separator());
    ctx.setLineWidth(0.5);
    // Centred a quarter point above the bottom edge, the half-point line stays inside the bar:
    // 55.5 to 56 at the default height.
    ctx.strokeLine({0, b.maxY() - 0.25}, {b.maxX(), b.maxY() - 0.25});
}

} // namespace ui
