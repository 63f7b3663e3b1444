/*
 * Swaps root controllers in and out of the window, bracketing each change with appearance calls,
 * and answers how far the window's unsafe edges reach into a view. A root set before the window is
 * shown only gets its view installed; its appearance calls wait for makeKeyAndVisible().
 */
#include "platform/ui/controllers/AppWindow.h"

#include "platform/ui/controllers/Application.h"

#include <algorithm>

namespace ui {

AppWindow::AppWindow(Size size, double scale) : Window(size, scale) {}

AppWindow::~AppWindow() = default;

void AppWindow::setRootViewController(std::shared_ptr<ViewController> root) {
    if (root == m_root)
        return;
    auto old = m_root;
    m_root = std::move(root);
    if (old) {
        if (m_visible)
            old->beginAppearanceTransition(false, false);
        // Asking isViewLoaded() first keeps view() from building a view merely to remove it.
        if (old->isViewLoaded())
            old->view()->removeFromSuperview();
        if (m_visible)
            old->endAppearanceTransition();
    }
    if (!m_root)
        return;
    auto v = m_root->view();
    v->setFrame(bounds());
    v->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    // Index 0 places the root's view behind subviews the window already has.
    insertSubview(v, size_t{0});
    if (m_visible) {
        m_root->beginAppearanceTransition(true, false);
        layoutIfNeeded();
        m_root->endAppearanceTransition();
    }
}

void AppWindow::makeKeyAndVisible() {
    // shared_from_this() needs the window to be owned by a shared_ptr already, so this cannot run
    // from a constructor.
    auto self = std::static_pointer_cast<AppWindow>(shared_from_this());
    Application::sharedApplication().setKeyWindow(self);
    if (m_visible)
        return;
    m_visible = true;
    if (m_root) {
        m_root->beginAppearanceTransition(true, false);
        layoutIfNeeded();
        m_root->endAppearanceTransition();
    }
    setNeedsFrame();
}

void AppWindow::setSafeAreaInsets(const EdgeInsets& insets) {
    m_safeArea = insets;
    setNeedsLayout();
}

void AppWindow::setFrame(const Rect& frame) {
    Size old = this->frame().size;
    // A pure move, or a window without a root, needs no size transition.
    if (frame.size == old || !m_root) {
        Window::setFrame(frame);
        return;
    }
    // The controllers hear of the new size first, then everything is laid out at it.
    TransitionCoordinator coordinator;
    m_root->viewWillTransitionToSize(frame.size, coordinator);
    Window::setFrame(frame);
    layoutIfNeeded();
    coordinator.finish();
}

EdgeInsets AppWindow::safeAreaInsetsForView(const View& view) const {
    Rect f = view.convertRect(view.bounds(), nullptr);
    Rect b = bounds();
    Rect safe = b.inset(m_safeArea);
    // With a 400x800 window and a top inset of 50, a view spanning y 20 to 120 gets 50 - 20 = 30
    // at the top. A view starting at y 60 gives -10, clamped to 0. The inner max keeps the upper
    // limit from dropping below the lower one, which std::clamp requires.
    auto clampInset = [](double v, double limit) { return std::clamp(v, 0.0, std::max(0.0, limit)); };
    // Only the window's own unsafe strips count: a view sliding in from outside the
    // window (a navigation pop) is not covered by anything there.
    return {clampInset(safe.minY() - std::max(f.minY(), b.minY()), f.height()),
            clampInset(safe.minX() - std::max(f.minX(), b.minX()), f.width()),
            clampInset(std::min(f.maxY(), b.maxY()) - safe.maxY(), f.height()),
            clampInset(std::min(f.maxX(), b.maxX()) - safe.maxX(), f.width())};
}

EdgeInsets safeAreaInsetsOfView(const View& view) {
    if (auto w = std::dynamic_pointer_cast<AppWindow>(view.window()))
        return w->safeAreaInsetsForView(view);
    return {};
}

} // namespace ui
