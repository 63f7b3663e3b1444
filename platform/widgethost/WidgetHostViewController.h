#pragma once

#include "platform/ui/Label.h"
#include "platform/ui/controllers/ViewController.h"
#include "platform/ui/controls/Button.h"

#include <functional>
#include <memory>

namespace widgethost {

// The host's frame around a widget: a header with the widget's name and the
// "Show More" / "Show Less" switch, and the widget's view below it.
class WidgetHostViewController : public ui::ViewController {
public:
    static constexpr double HeaderHeight = 32;

    WidgetHostViewController(std::shared_ptr<ui::ViewController> widget, bool dark);

    void loadView() override;
    void viewDidLayoutSubviews() override;

    // The switch shows when the widget offers more than the compact size.
    void setDisplayModeSwitch(bool visible, bool expanded);
    void setToggleHandler(std::function<void()> handler) { m_toggle = std::move(handler); }
    // Runs when the widget asks for another size (its rows changed while shown).
    void setPreferredSizeHandler(std::function<void()> handler) { m_preferredSize = std::move(handler); }
    void preferredContentSizeDidChangeForChildContentContainer(ui::ViewController& child) override;
    std::shared_ptr<ui::Button> modeButton() const { return m_modeButton.lock(); }
    const std::shared_ptr<ui::ViewController>& widget() const { return m_widget; }

private:
    std::shared_ptr<ui::ViewController> m_widget;
    bool m_dark;
    std::weak_ptr<ui::Label> m_title;
    std::weak_ptr<ui::Button> m_modeButton;
    std::function<void()> m_toggle;
    std::function<void()> m_preferredSize;
};

} // namespace widgethost
