#pragma once

#include "platform/ui/controllers/NavigationBar.h"
#include "platform/ui/controllers/ViewController.h"

#include <memory>
#include <vector>

namespace ui {

class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    // Before every push, pop and the first show of a controller.
    virtual void willShowViewController(NavigationController&, ViewController&, bool animated) { (void)animated; }
    virtual void didShowViewController(NavigationController&, ViewController&, bool animated) { (void)animated; }
};

// A stack of controllers with a navigation bar showing the top one's item.
class NavigationController : public ViewController {
public:
    static std::shared_ptr<NavigationController> initWithRootViewController(std::shared_ptr<ViewController> root);
    NavigationController();
    ~NavigationController() override;

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return m_stack; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated);
    std::shared_ptr<ViewController> topViewController() const { return m_stack.empty() ? nullptr : m_stack.back(); }
    // The top controller, or what it presents.
    std::shared_ptr<ViewController> visibleViewController() const;

    void pushViewController(const std::shared_ptr<ViewController>& controller, bool animated);
    // Returns the controller taken off, or null when only the root is left.
    std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
    // Pops until `controller` is on top; returns those taken off (empty if it is not on the stack).
    std::vector<std::shared_ptr<ViewController>> popToViewController(const std::shared_ptr<ViewController>& controller,
                                                                     bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewControllerAnimated(bool animated);

    const std::shared_ptr<NavigationBar>& navigationBar();
    bool isNavigationBarHidden() const { return m_barHidden; }
    void setNavigationBarHidden(bool hidden, bool animated);
    const std::shared_ptr<Toolbar>& toolbar();
    bool isToolbarHidden() const { return m_toolbarHidden; }
    void setToolbarHidden(bool hidden, bool animated = false);

    std::shared_ptr<NavigationControllerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<NavigationControllerDelegate> delegate) { m_delegate = std::move(delegate); }

    // Where the top controller's view goes: below an opaque bar, under a translucent one.
    Rect contentFrame() const;
    // Whether a push or pop animation is running.
    bool isTransitioning() const { return m_transitions > 0; }

    void loadView() override;
    void viewWillLayoutSubviews() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutomaticallyForwardAppearanceMethods() const override { return false; }
    std::vector<std::shared_ptr<ViewController>> appearanceChildren() const override;
    void setPreferredContentSize(Size size) override { ViewController::setPreferredContentSize(size); }

    static constexpr double PushDuration = 0.35;

private:
    enum class Direction { Forward, Backward };
    // Shows `to` instead of `from` (either may be null), with appearance calls.
    void transition(std::shared_ptr<ViewController> from, std::shared_ptr<ViewController> to, Direction direction,
                    bool animated, std::vector<std::shared_ptr<ViewController>> removed);
    bool isShown() const;
    void syncBar();
    double topInset() const;

    std::vector<std::shared_ptr<ViewController>> m_stack;
    std::shared_ptr<NavigationBar> m_bar;
    std::shared_ptr<Toolbar> m_toolbar;
    bool m_barHidden = false;
    bool m_toolbarHidden = true;
    int m_transitions = 0;
    bool m_shownOnce = false;
    std::weak_ptr<NavigationControllerDelegate> m_delegate;
};

} // namespace ui
