#pragma once

#include "platform/ui/Window.h"
#include "platform/ui/controllers/ViewController.h"

#include <memory>

namespace ui {

// The application's window with its root view controller: the root's view
// fills it, the root appears when the window is shown, and a resize is sent to
// the controllers as a size transition before the new layout.
class AppWindow : public Window {
public:
    AppWindow(Size size, double scale);
    ~AppWindow() override;

    std::shared_ptr<ViewController> rootViewController() const { return m_root; }
    void setRootViewController(std::shared_ptr<ViewController> root);
    // Shows the window and makes it the application's key window.
    void makeKeyAndVisible();
    bool isVisible() const { return m_visible; }

    // Insets of the area not covered by bars or rounded corners (none on the desktop).
    EdgeInsets safeAreaInsets() const { return m_safeArea; }
    void setSafeAreaInsets(const EdgeInsets& insets);
    bool isLandscape() const { return bounds().width() > bounds().height(); }
    // The part of the window's insets that overlaps `view` (its safe-area insets).
    EdgeInsets safeAreaInsetsForView(const View& view) const;

    void setFrame(const Rect& frame) override;

private:
    std::shared_ptr<ViewController> m_root;
    bool m_visible = false;
    EdgeInsets m_safeArea;
};

// A view's safe-area insets: none outside an application window.
EdgeInsets safeAreaInsetsOfView(const View& view);

} // namespace ui
