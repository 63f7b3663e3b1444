/*
 * Adds a grey hint and an optional thin border to a text view. The hint is a label laid over the
 * text: setting text switches it at once, while gaining or losing focus fades it, and only when
 * there is no text. Label creation needs the view to be owned by a shared pointer, so it happens
 * in the factory or, failing that, when the view joins a superview.
 */
#include "app/reminders/UITextViewWithPlaceholder.h"

#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Platform.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/LayoutConstraint.h"

std::shared_ptr<UITextViewWithPlaceholder> UITextViewWithPlaceholder::create() {
    auto view = std::make_shared<UITextViewWithPlaceholder>();
    // The label needs an owner to point back to, so it joins after construction.
    view->addPlaceHolderLabel();
    view->setupView();
    return view;
}

UITextViewWithPlaceholder::UITextViewWithPlaceholder() = default;

// A view made without the factory gets its label here; the check keeps later moves from adding a
// second one.
void UITextViewWithPlaceholder::didMoveToSuperview() {
    ui::TextView::didMoveToSuperview();
    if (!m_placeHolderLabel) {
        addPlaceHolderLabel();
        setupView();
    }
}

void UITextViewWithPlaceholder::addPlaceHolderLabel() {
    m_placeHolderLabel = std::make_shared<ui::Label>(ui::Rect{10, 5, frame().size.width - 20, 20});
    m_placeHolderLabel->setText(foundation::localizedString("WTC_NOTES_PLACEHOLDER"));
    m_placeHolderLabel->setTextColor(foundation::Color::fromRGBA(199, 199, 205, 1));
    m_placeHolderLabel->setFont(ui::Font::systemFontOfSize(17));
    m_placeHolderLabel->setTextAlignment(ui::TextAlignment::Left);
    // Touches on the hint pass through to the text view beneath, so tapping it still starts
    // editing.
    m_placeHolderLabel->setUserInteractionEnabled(false);
    // Constraints place the label from here on, so its starting frame is provisional. In a view
    // 300 wide, the left edge lands at 7 and the right edge at 307.
    m_placeHolderLabel->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(m_placeHolderLabel);
    using ui::LayoutConstraint;
    using A = ui::layout::Attribute;
    const auto eq = ui::layout::Relation::Equal;
    auto self = std::static_pointer_cast<ui::View>(shared_from_this());
    addConstraint(LayoutConstraint::constraintWithItem(m_placeHolderLabel, A::Left, eq, self, A::Left, 1, 7));
    // Plus 7 on the right as well: the label may run 7 points past the view; the text is short.
    addConstraint(
        LayoutConstraint::constraintWithItem(m_placeHolderLabel, A::Right, eq, self, A::Right, 1, 7));
    addConstraint(
        LayoutConstraint::constraintWithItem(m_placeHolderLabel, A::TopMargin, eq, self, A::TopMargin, 1, 5));
    addConstraint(LayoutConstraint::constraintWithItem(m_placeHolderLabel, A::Height, eq, nullptr,
                                                       A::NotAnAttribute, 1, 20));
}

void UITextViewWithPlaceholder::setupView() {
    // The caret takes the text colour here; there is no separate tint to set.
    setTextColor(foundation::Platform::systemVersion() >= 13 ? foundation::Color::label()
                                                             : foundation::Color::black());
}

void UITextViewWithPlaceholder::setPlaceHolder(const std::string& text) {
    if (m_placeHolderLabel)
        m_placeHolderLabel->setText(text);
}

// Sets the label's alpha directly, without the fade that focus changes use. The label may not
// exist yet, hence the check.
void UITextViewWithPlaceholder::setText(const std::string& text) {
    ui::TextView::setText(text);
    if (m_placeHolderLabel)
        m_placeHolderLabel->setAlpha(text.empty() ? 1 : 0);
}

// The custom delegate is told before focus is taken, so it can react while the view is not yet
// first responder.
bool UITextViewWithPlaceholder::becomeFirstResponder() {
    if (auto custom = delegateCustom())
        custom->textViewBecomesFirstResponder();
    setPlaceHolderLabelVisible(false);
    return ui::TextView::becomeFirstResponder();
}

bool UITextViewWithPlaceholder::resignFirstResponder() {
    setPlaceHolderLabelVisible(true);
    return ui::TextView::resignFirstResponder();
}

// Counts the hint as visible only at full alpha; a missing label counts as hidden.
bool UITextViewWithPlaceholder::isPlaceHolderLabelVisible() const {
    return m_placeHolderLabel && m_placeHolderLabel->alpha() == 1;
}

// Does nothing when the state already matches or there is text. With "Milk" typed, losing focus
// asks for the hint, but the text is not empty, so it stays hidden.
void UITextViewWithPlaceholder::setPlaceHolderLabelVisible(bool visible) {
    if (isPlaceHolderLabelVisible() == visible)
        return;
    if (text().empty())
        animatePlaceHolderLabelUpwards(visible);
}

void UITextViewWithPlaceholder::animatePlaceHolderLabelUpwards(bool show) {
    auto label = m_placeHolderLabel;
    if (!label)
        return;
    // The closure shares ownership of the label, so the label outlives the view if need be. Hiding
    // fades it while moving it 10 points up; showing brings it back to its place.
    ui::View::animateWithDuration(PlaceholderAnimationDuration, [label, show] {
        label->setAlpha(show ? 1 : 0);
        label->setTransform(show ? ui::AffineTransform::identity()
                                 : ui::AffineTransform::translation(0, -10));
    });
}

void UITextViewWithPlaceholder::addBorder() {
    m_border = true;
    setNeedsDisplay();
}

void UITextViewWithPlaceholder::drawBackground(ui::GraphicsContext& ctx) {
    ui::TextView::drawBackground(ctx);
    if (!m_border)
        return;
    // Restores the context's line width and stroke colour on leaving, so later drawing is not
    // affected.
    ui::ScopedGState state(ctx);
    auto b = bounds();
    // The inset of 0.25 is half the line width, so the stroke stays inside the bounds: at a width
    // of 100 the path runs from 0.25 to 99.75 and the ink from 0 to 100.
    auto path =
        ui::BezierPath::bezierPathWithRoundedRect({0.25, 0.25, b.size.width - 0.5, b.size.height - 0.5}, 6);
    path.setLineWidth(0.5);
    ctx.setLineWidth(0.5);
    ctx.setStrokeColor(foundation::Color::fromRGBA(205, 205, 205, 1));
    ctx.strokePath(path);
}
