#pragma once

#include "platform/ui/controllers/ViewController.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

enum class AlertControllerStyle { ActionSheet, Alert };
enum class AlertActionStyle { Default, Cancel, Destructive };

// One button of an alert or action sheet.
class AlertAction {
public:
    using Handler = std::function<void(AlertAction&)>;
    static std::shared_ptr<AlertAction> actionWithTitle(const std::string& title, AlertActionStyle style,
                                                        Handler handler = {});
    AlertAction(std::string title, AlertActionStyle style, Handler handler)
        : m_title(std::move(title)), m_style(style), m_handler(std::move(handler)) {}
    AlertAction(const AlertAction&) = delete;
    AlertAction& operator=(const AlertAction&) = delete;

    const std::string& title() const { return m_title; }
    AlertActionStyle style() const { return m_style; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    const Handler& handler() const { return m_handler; }

private:
    std::string m_title;
    AlertActionStyle m_style;
    Handler m_handler;
    bool m_enabled = true;
};

// A message with buttons: an alert in the middle of the screen, or an action
// sheet (at the bottom of a phone, in a popover at its anchor elsewhere).
class AlertController : public ViewController {
public:
    static std::shared_ptr<AlertController> alertControllerWithTitle(const std::string& title,
                                                                     const std::string& message,
                                                                     AlertControllerStyle preferredStyle);
    AlertController(std::string title, std::string message, AlertControllerStyle style);

    const std::string& message() const { return m_message; }
    void setMessage(const std::string& message) { m_message = message; }
    AlertControllerStyle preferredStyle() const { return m_style; }
    const std::vector<std::shared_ptr<AlertAction>>& actions() const { return m_actions; }
    // A second cancel action is refused (false), as on the phone platform.
    bool addAction(const std::shared_ptr<AlertAction>& action);
    std::shared_ptr<AlertAction> preferredAction() const { return m_preferred.lock(); }
    void setPreferredAction(const std::shared_ptr<AlertAction>& action) { m_preferred = action; }

    // What a tap on an action's button does: the alert starts closing (animated) and the
    // action's handler runs at once. Disabled or foreign actions do nothing.
    void chooseAction(const std::shared_ptr<AlertAction>& action);
    // The actions in the order their buttons show (cancel last in a stack, first in a pair).
    std::vector<std::shared_ptr<AlertAction>> actionsInDisplayOrder() const;
    // Whether two buttons sit side by side (only while both titles fit their half).
    bool buttonsSideBySide() const;

    void loadView() override;
    void viewWillLayoutSubviews() override;

    static constexpr double AlertWidth = 270;
    static constexpr double ButtonHeight = 44;

private:
    void buildContent();

    std::string m_message;
    AlertControllerStyle m_style;
    std::vector<std::shared_ptr<AlertAction>> m_actions;
    std::weak_ptr<AlertAction> m_preferred;
    std::shared_ptr<View> m_titleLabel, m_messageLabel;
    std::vector<std::shared_ptr<View>> m_buttons;
    bool m_chosen = false;
};

} // namespace ui
