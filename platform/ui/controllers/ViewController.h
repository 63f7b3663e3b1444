#pragma once

#include "platform/ui/Geometry.h"
#include "platform/ui/Responder.h"
#include "platform/ui/View.h"
#include "platform/ui/controllers/Forward.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

enum class StatusBarStyle { Default, LightContent, DarkContent };

// How a presented controller is shown.
enum class ModalPresentationStyle {
    Automatic,          // full screen on a phone, a centred sheet elsewhere
    FullScreen,
    PageSheet,          // the centred sheet of the preferred content size
    FormSheet,          // same as PageSheet here
    CurrentContext,     // covers the presenting controller's view only
    OverFullScreen,     // full screen, what is underneath stays visible
    OverCurrentContext, // the presenting controller's view, what is underneath stays visible
    Popover,
    None,               // "no adaptation" in an adaptive-style answer
};

// Handed to a size transition; work queued here runs once the new size is laid out.
class TransitionCoordinator {
public:
    void animateAlongsideTransition(std::function<void()> animation, std::function<void()> completion = {});
    // Runs the queued work (the window does this after the layout pass).
    void finish();

private:
    std::vector<std::function<void()>> m_animations, m_completions;
};

// The view of a controller made by the default loadView. It reports layout
// passes to its controller (viewWillLayoutSubviews / viewDidLayoutSubviews) and
// makes the controller the next responder of touches it does not handle.
class ControllerView : public View {
public:
    explicit ControllerView(std::weak_ptr<ViewController> controller);
    std::shared_ptr<ViewController> controller() const { return m_controller.lock(); }
    void layoutSubviews() override;
    void didMoveToWindow() override;

private:
    std::weak_ptr<ViewController> m_controller;
};

// A screen: owns a view tree, appears and disappears, contains child
// controllers, presents other controllers. Always made with std::make_shared.
class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
public:
    enum class AppearanceState { Disappeared, Appearing, Appeared, Disappearing };

    ViewController();
    ~ViewController() override;
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // --- The view (loaded on first use: loadView, then viewDidLoad, once) ---
    std::shared_ptr<View> view();
    void setView(std::shared_ptr<View> view);
    bool isViewLoaded() const { return m_view != nullptr; }
    void loadViewIfNeeded() { (void)view(); }
    virtual void loadView();
    virtual void viewDidLoad() {}

    // --- Appearance (the containers and the window call begin/end) ---
    virtual void viewWillAppear(bool animated);
    virtual void viewDidAppear(bool animated);
    virtual void viewWillDisappear(bool animated);
    virtual void viewDidDisappear(bool animated);
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    // The window changes size; the default passes it on to children and presented controllers.
    virtual void viewWillTransitionToSize(Size size, TransitionCoordinator& coordinator);
    void beginAppearanceTransition(bool isAppearing, bool animated);
    void endAppearanceTransition();
    AppearanceState appearanceState() const { return m_appearance; }
    bool isAppeared() const { return m_appearance == AppearanceState::Appeared; }

    // --- Identity and look ---
    const std::string& title() const { return m_title; }
    virtual void setTitle(const std::string& title);
    Size preferredContentSize() const { return m_preferredContentSize; }
    // A change is told to the parent, whose container may resize for it.
    virtual void setPreferredContentSize(Size size);
    virtual void preferredContentSizeDidChangeForChildContentContainer(ViewController& child) { (void)child; }
    virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::Default; }
    // The screen definitions this controller was made from (set by the storyboard).
    std::shared_ptr<Storyboard> storyboard() const { return m_storyboard; }
    void setStoryboard(std::shared_ptr<Storyboard> storyboard) { m_storyboard = std::move(storyboard); }
    const std::string& restorationIdentifier() const { return m_identifier; }
    void setRestorationIdentifier(std::string identifier) { m_identifier = std::move(identifier); }
    // Title and bar buttons shown while this controller is on top of a navigation stack.
    std::shared_ptr<NavigationItem> navigationItem();
    // The nearest navigation controller above this one (itself excluded), or null.
    std::shared_ptr<NavigationController> navigationController() const;

    // --- Children ---
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return m_children; }
    std::shared_ptr<ViewController> parentViewController() const { return m_parent.lock(); }
    void addChildViewController(const std::shared_ptr<ViewController>& child);
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(const std::shared_ptr<ViewController>& parent) { (void)parent; }
    virtual void didMoveToParentViewController(const std::shared_ptr<ViewController>& parent) { (void)parent; }
    // Whether a child appears by itself when its view enters a shown container's window.
    // Containers that run their children's appearance themselves (navigation, pages) answer false.
    virtual bool shouldAutomaticallyForwardAppearanceMethods() const { return true; }
    // The children that appear and disappear with this controller: by default those whose
    // views are inside this controller's view.
    virtual std::vector<std::shared_ptr<ViewController>> appearanceChildren() const;

    // --- Presentation ---
    // Shows `controller` above this one. Refused (false, no completion) when this controller
    // (or the ancestor presenting for it) already presents something, or `controller` is shown already.
    bool presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                               std::function<void()> completion = {});
    // Dismisses what this controller presents (with everything above it), or, when it presents
    // nothing, dismisses this controller from its presenter. The completion runs when it is gone
    // (at once when there is nothing to dismiss).
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});
    // The controller presented by this one or by the ancestor that presents for it.
    std::shared_ptr<ViewController> presentedViewController() const;
    // The controller that presented this one (or one of its ancestors).
    std::shared_ptr<ViewController> presentingViewController() const;
    ModalPresentationStyle modalPresentationStyle() const { return m_presentationStyle; }
    void setModalPresentationStyle(ModalPresentationStyle style);
    // The presentation while presented; before, the popover settings when the style is Popover.
    std::shared_ptr<PresentationController> presentationController();
    // Non-null when the style is Popover.
    std::shared_ptr<PopoverPresentationController> popoverPresentationController();
    bool isBeingPresented() const { return m_beingPresented; }
    bool isBeingDismissed() const { return m_beingDismissed; }
    // Waiting to be presented once the screen its presenter shows has gone.
    bool isBeingPresentedLater() const { return m_presentLater; }

    // --- Responder chain: touches not taken go to the view's superview ---
    std::shared_ptr<Responder> nextResponder() const override;

    // Seconds of the standard transition animations.
    static constexpr double TransitionDuration = 0.3;

protected:
    // Containers call these around their children's appearance.
    void forwardAppearanceToChildren(bool begin, bool isAppearing, bool animated);

private:
    friend class PresentationController;
    friend class ControllerView;
    std::shared_ptr<ViewController> presentationRoot();
    void childViewDidMoveToWindow(bool inWindow);

    std::shared_ptr<View> m_view;
    bool m_loading = false;
    AppearanceState m_appearance = AppearanceState::Disappeared;
    std::string m_title;
    std::string m_identifier;
    Size m_preferredContentSize;
    std::shared_ptr<Storyboard> m_storyboard;
    std::shared_ptr<NavigationItem> m_navigationItem;
    bool m_presentLater = false;
    std::vector<std::shared_ptr<ViewController>> m_children;
    std::weak_ptr<ViewController> m_parent;

    ModalPresentationStyle m_presentationStyle = ModalPresentationStyle::Automatic;
    // The presentation this controller makes (it owns what it presents).
    std::shared_ptr<PresentationController> m_presentation;
    // The presentation that shows this controller (owned by the presenter).
    std::weak_ptr<PresentationController> m_presentedBy;
    // Settings made before presenting (popover anchor, delegate).
    std::shared_ptr<PresentationController> m_pendingPresentation;
    bool m_beingPresented = false;
    bool m_beingDismissed = false;
};

} // namespace ui
