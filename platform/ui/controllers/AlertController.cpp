/*
 * Builds and lays out the content of an alert or action sheet, and turns a tap on a button into
 * one chosen action. buildContent() makes the labels and buttons and adds up the preferred height;
 * viewWillLayoutSubviews() later walks the same sequence to place them, so paddings and gaps must
 * stay equal in both. Each button keeps a weak link to the controller and hands its action to
 * chooseAction(), which starts the dismissal and then runs the handler. Both passes ask
 * buttonsSideBySide() whether two buttons share a row.
 */
#include "platform/ui/controllers/AlertController.h"

#include "platform/foundation/Platform.h"
#include "platform/ui/Font.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Label.h"
#include "platform/ui/Touch.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

constexpr double kPadding = 16;

// A full-width button of the alert, with a hairline above it.
class AlertButtonView : public View {
public:
    // Expects a non-null action, as its title, style and enabled state are read here. The
    // preferred and the cancel action are bold, and only a destructive one is red.
    AlertButtonView(std::weak_ptr<AlertController> alert, std::shared_ptr<AlertAction> action, bool preferred)
        : m_alert(std::move(alert)), m_action(std::move(action)) {
        m_label = std::make_shared<Label>();
        m_label->setText(m_action->title());
        m_label->setTextAlignment(TextAlignment::Center);
        bool bold = preferred || m_action->style() == AlertActionStyle::Cancel;
        m_label->setFont(bold ? Font::boldSystemFontOfSize(17) : Font::systemFontOfSize(17));
        foundation::Color color = m_action->style() == AlertActionStyle::Destructive ? foundation::Color::systemRed()
                                                                                     : foundation::Color::systemBlue();
        m_label->setTextColor(m_action->isEnabled() ? color : color.withAlpha(0.35));
        addSubview(m_label);
    }
    void layoutSubviews() override {
        Size s = m_label->intrinsicContentSize();
        // Centres the label on a whole point and rounds its height up so that no text is cut: in a
        // 44-point button a 20.3-point label gets y = 12 and height 21.
        m_label->setFrame({4, std::round((bounds().height() - s.height) / 2), bounds().width() - 8, std::ceil(s.height)});
    }
    void drawRect(GraphicsContext& ctx, const Rect&) override {
        ctx.setFillColor(foundation::Color::separator());
        ctx.fillRect({0, 0, bounds().width(), 0.5});
        if (leftRule)
            ctx.fillRect({0, 0, 0.5, bounds().height()});
    }
    void touchesBegan(const TouchSet&, const Event&) override {}
    void touchesMoved(const TouchSet&, const Event&) override {}
    void touchesCancelled(const TouchSet&, const Event&) override {}
    // The choice is made when the finger lifts, and only inside the button, so sliding off before
    // lifting chooses nothing. Whether the action is enabled is checked in chooseAction().
    void touchesEnded(const TouchSet& touches, const Event&) override {
        if (touches.empty() || !bounds().contains(touches.front()->locationInView(this)))
            return;
        if (auto alert = m_alert.lock())
            alert->chooseAction(m_action);
    }
    // Asks for a vertical hairline at the left edge, which parts the right button of a pair from
    // the left one. The controller sets it during layout.
    bool leftRule = false;

private:
    // Weak because the controller owns its buttons: a strong pointer back would keep both alive
    // for good. Once the controller is gone, a tap does nothing.
    std::weak_ptr<AlertController> m_alert;
    std::shared_ptr<AlertAction> m_action;
    std::shared_ptr<Label> m_label;
};

// Wraps to as many lines as the text needs. The preferred width, 270 - 2 * 16 = 238, is the width
// the label gets in an alert AlertWidth wide, so the height measured in buildContent() fits the
// later layout.
std::shared_ptr<Label> makeLabel(const std::string& text, const Font& font) {
    auto l = std::make_shared<Label>();
    l->setText(text);
    l->setFont(font);
    l->setNumberOfLines(0);
    l->setTextAlignment(TextAlignment::Center);
    l->setPreferredMaxLayoutWidth(AlertController::AlertWidth - 2 * kPadding);
    return l;
}

} // namespace

std::shared_ptr<AlertAction> AlertAction::actionWithTitle(const std::string& title, AlertActionStyle style,
                                                          Handler handler) {
    return std::make_shared<AlertAction>(title, style, std::move(handler));
}

std::shared_ptr<AlertController> AlertController::alertControllerWithTitle(const std::string& title,
                                                                           const std::string& message,
                                                                           AlertControllerStyle preferredStyle) {
    auto a = std::make_shared<AlertController>(title, message, preferredStyle);
    // Elsewhere than on a phone an action sheet is a popover at its anchor.
    if (preferredStyle == AlertControllerStyle::ActionSheet && !foundation::Platform::isPhone())
        a->setModalPresentationStyle(ModalPresentationStyle::Popover);
    return a;
}

AlertController::AlertController(std::string title, std::string message, AlertControllerStyle style)
    : m_message(std::move(message)), m_style(style) {
    ViewController::setTitle(title);
}

bool AlertController::addAction(const std::shared_ptr<AlertAction>& action) {
    if (!action)
        return false;
    // The style check may dereference each stored action because null ones were turned away above.
    if (action->style() == AlertActionStyle::Cancel &&
        std::any_of(m_actions.begin(), m_actions.end(),
                    [](const auto& a) { return a->style() == AlertActionStyle::Cancel; }))
        return false;
    m_actions.push_back(action);
    // Before the view is loaded the list alone grows and loadView() builds from it; afterwards the
    // content is rebuilt, as one more action can change the order, the pairing and the height.
    if (isViewLoaded())
        buildContent();
    return true;
}

bool AlertController::buttonsSideBySide() const {
    if (m_style != AlertControllerStyle::Alert || m_actions.size() != 2)
        return false;
    // Two buttons share a row only while both titles fit their half; longer ones are stacked whole.
    for (const auto& action : m_actions) {
        auto label = std::make_shared<Label>();
        // Measures in bold, whichever font the button will use, so the answer doesn't depend on
        // which action is preferred. The limit is 270 / 2 - 8 = 127 points, the half less the
        // 4-point margins of the button's label.
        label->setFont(Font::boldSystemFontOfSize(17));
        label->setText(action->title());
        if (label->intrinsicContentSize().width > AlertWidth / 2 - 8)
            return false;
    }
    return true;
}

std::vector<std::shared_ptr<AlertAction>> AlertController::actionsInDisplayOrder() const {
    std::vector<std::shared_ptr<AlertAction>> order;
    std::shared_ptr<AlertAction> cancel;
    // Sets the cancel action aside and appends the others in the order they were added. With
    // Cancel and Delete, a pair shows Cancel, Delete and a stack shows Delete, Cancel.
    for (auto& a : m_actions)
        (a->style() == AlertActionStyle::Cancel ? cancel : order.emplace_back()) = a;
    if (cancel) {
        if (buttonsSideBySide())
            order.insert(order.begin(), cancel);
        else
            order.push_back(cancel);
    }
    return order;
}

void AlertController::chooseAction(const std::shared_ptr<AlertAction>& action) {
    if (!action || !action->isEnabled() || m_chosen ||
        std::find(m_actions.begin(), m_actions.end(), action) == m_actions.end())
        return;
    m_chosen = true; // one choice per showing: a second tap during the fade does nothing
    // Holds the controller until the end of this method, since the dismissal or the handler may
    // drop the last other reference to it.
    auto keep = shared_from_this();
    dismissViewControllerAnimated(true);
    if (action->handler())
        action->handler()(*action);
}

void AlertController::loadView() {
    ViewController::loadView();
    view()->setBackgroundColor(foundation::Color::clear());
    buildContent();
}

// Can run again for a loaded view, so it first removes the old labels and buttons. Empty texts get
// no label.
void AlertController::buildContent() {
    auto v = view();
    for (auto& b : m_buttons)
        b->removeFromSuperview();
    m_buttons.clear();
    if (m_titleLabel)
        m_titleLabel->removeFromSuperview();
    if (m_messageLabel)
        m_messageLabel->removeFromSuperview();
    m_titleLabel = title().empty() ? nullptr : makeLabel(title(), Font::boldSystemFontOfSize(17));
    m_messageLabel = m_message.empty() ? nullptr : makeLabel(m_message, Font::systemFontOfSize(13));
    // A sheet of buttons alone (a delete confirmation) has no empty band above them.
    const bool hasText = m_titleLabel || m_messageLabel;
    // Example: a title 21 high and a message 16 high give 20 + 21 + 4 + 16 + 16 = 77; two buttons
    // add 44 side by side (121) or 88 stacked (165).
    double h = hasText ? kPadding + 4 : 0;
    if (m_titleLabel) {
        v->addSubview(m_titleLabel);
        h += std::ceil(m_titleLabel->intrinsicContentSize().height) + 4;
    }
    if (m_messageLabel) {
        v->addSubview(m_messageLabel);
        h += std::ceil(m_messageLabel->intrinsicContentSize().height);
    }
    if (hasText)
        h += kPadding;
    auto order = actionsInDisplayOrder();
    // shared_from_this() needs a controller already owned by a shared_ptr, as
    // alertControllerWithTitle() makes it.
    std::weak_ptr<AlertController> weakSelf = std::static_pointer_cast<AlertController>(shared_from_this());
    for (auto& a : order) {
        auto b = std::make_shared<AlertButtonView>(weakSelf, a, a == preferredAction());
        m_buttons.push_back(b);
        v->addSubview(b);
    }
    h += buttonsSideBySide() ? ButtonHeight : ButtonHeight * order.size();
    setPreferredContentSize({AlertWidth, h});
    v->setNeedsLayout();
}

// Places the content for the width the view really has, which may differ from AlertWidth.
void AlertController::viewWillLayoutSubviews() {
    const double w = view()->bounds().width();
    const bool hasText = m_titleLabel || m_messageLabel;
    double y = hasText ? kPadding + 4 : 0;
    for (auto& l : {m_titleLabel, m_messageLabel}) {
        if (!l)
            continue;
        double lh = std::ceil(l->intrinsicContentSize().height);
        l->setFrame({kPadding, y, w - 2 * kPadding, lh});
        // The 4-point gap follows the title even when there is no message, just as in the height
        // sum of buildContent().
        y += lh + (l == m_titleLabel ? 4 : 0);
    }
    if (hasText)
        y += kPadding;
    if (buttonsSideBySide() && m_buttons.size() == 2) {
        m_buttons[0]->setFrame({0, y, std::floor(w / 2), ButtonHeight});
        // The right button takes what rounding down leaves, so the two meet without a gap: a width
        // of 271 splits into 135 and 136.
        m_buttons[1]->setFrame({std::floor(w / 2), y, w - std::floor(w / 2), ButtonHeight});
        // The cast holds because buildContent() puts nothing but AlertButtonView objects into
        // m_buttons.
        std::static_pointer_cast<AlertButtonView>(m_buttons[1])->leftRule = true;
        return;
    }
    for (auto& b : m_buttons) {
        b->setFrame({0, y, w, ButtonHeight});
        y += ButtonHeight;
    }
}

} // namespace ui
