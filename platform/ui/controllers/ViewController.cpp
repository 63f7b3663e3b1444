/*
 * Runs the life of a screen: its view is loaded on first use, its appearance goes through paired
 * begin and end calls, and both steps are passed on to the children whose views are inside its
 * own. The view reports layout passes and window changes back to its controller, which is how a
 * child added to a shown container appears without further calls. Presentations are kept by the
 * outermost ancestor, so presenting, dismissing and looking up what is presented first climb the
 * parent chain. Parents own children and presenters own presentations; the links back are weak, so
 * neither pair keeps itself alive.
 */
#include "platform/ui/controllers/ViewController.h"

#include "platform/ui/Window.h"
#include "platform/foundation/Platform.h"
#include "platform/ui/controllers/AppWindow.h"
#include "platform/ui/controllers/Application.h"
#include "platform/ui/controllers/NavigationController.h"
#include "platform/ui/controllers/NavigationItem.h"
#include "platform/ui/controllers/PresentationController.h"

#include <algorithm>
#include <cstdio>

namespace ui {

// ---------------------------------------------------------------- TransitionCoordinator

void TransitionCoordinator::animateAlongsideTransition(std::function<void()> animation,
                                                       std::function<void()> completion) {
    // Empty functions are dropped here, because finish() calls whatever is queued without checking
    // it.
    if (animation)
        m_animations.push_back(std::move(animation));
    if (completion)
        m_completions.push_back(std::move(completion));
}

void TransitionCoordinator::finish() {
    // Both queues are moved out before anything runs, so work that queues more work does not
    // change the vectors being walked; the additions wait for the next finish().
    auto animations = std::move(m_animations);
    auto completions = std::move(m_completions);
    for (auto& a : animations)
        a();
    for (auto& c : completions)
        c();
}

// ---------------------------------------------------------------- ControllerView

ControllerView::ControllerView(std::weak_ptr<ViewController> controller) : m_controller(std::move(controller)) {}

// The strong reference is held for the whole pass, so the controller outlives both of its
// callbacks even if a subview's layout drops the last other owner. A view whose controller has
// gone just lays out.
void ControllerView::layoutSubviews() {
    auto vc = controller();
    if (vc)
        vc->viewWillLayoutSubviews();
    View::layoutSubviews();
    if (vc)
        vc->viewDidLayoutSubviews();
}

void ControllerView::didMoveToWindow() {
    View::didMoveToWindow();
    if (auto vc = controller())
        vc->childViewDidMoveToWindow(window() != nullptr);
}

// ---------------------------------------------------------------- ViewController

ViewController::ViewController() = default;

ViewController::~ViewController() = default;

// While loadView runs, m_loading makes a nested view() return the still null view instead of
// recursing. The flag is cleared before viewDidLoad, which can therefore use view() freely. A view
// given to setView beforehand means neither loadView nor viewDidLoad is called here.
std::shared_ptr<View> ViewController::view() {
    if (!m_view && !m_loading) {
        m_loading = true;
        loadView();
        if (!m_view)
            setView(std::make_shared<ControllerView>(weak_from_this()));
        m_loading = false;
        viewDidLoad();
    }
    return m_view;
}

// The outgoing view is detached from this controller first, since it may live on elsewhere and
// would otherwise still name this controller as its responder.
void ViewController::setView(std::shared_ptr<View> view) {
    if (m_view)
        m_view->setViewDelegateResponder({});
    m_view = std::move(view);
    if (m_view)
        m_view->setViewDelegateResponder(weak_from_this());
}

void ViewController::loadView() {
    auto v = std::make_shared<ControllerView>(weak_from_this());
    v->setBackgroundColor(foundation::Color::systemBackground());
    // Like the phone platform's screen bounds: the key window's size, else the desktop default.
    Rect frame{0, 0, 1024, 768};
    // A key window wins even on a phone; 390 x 844 is used only on a phone that has no key window
    // yet.
    if (auto w = Application::sharedApplication().keyWindow())
        frame = w->bounds();
    else if (foundation::Platform::isPhone())
        frame = {0, 0, 390, 844};
    v->setFrame(frame);
    v->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    setView(std::move(v));
}

void ViewController::viewWillAppear(bool) {}
void ViewController::viewDidAppear(bool) {}
void ViewController::viewWillDisappear(bool) {}
void ViewController::viewDidDisappear(bool) {}

void ViewController::viewWillTransitionToSize(Size size, TransitionCoordinator& coordinator) {
    auto children = m_children; // a child may leave during the call
    for (auto& child : children)
        child->viewWillTransitionToSize(size, coordinator);
    // m_presentation is set only on the outermost container, so a presented screen hears of the
    // new size once, not again through each child.
    if (m_presentation)
        if (auto presented = m_presentation->presentedViewController())
            presented->viewWillTransitionToSize(size, coordinator);
}

// Repeating a begin in the same direction does nothing, but turning round midway is allowed:
// Appearing followed by begin(false) becomes Disappearing, and the next end gives viewDidDisappear
// without a viewDidAppear. The controller's own callback comes before those of its children.
void ViewController::beginAppearanceTransition(bool isAppearing, bool animated) {
    loadViewIfNeeded();
    if (isAppearing) {
        if (m_appearance == AppearanceState::Appeared || m_appearance == AppearanceState::Appearing)
            return;
        m_appearance = AppearanceState::Appearing;
        viewWillAppear(animated);
    } else {
        if (m_appearance == AppearanceState::Disappeared || m_appearance == AppearanceState::Disappearing)
            return;
        m_appearance = AppearanceState::Disappearing;
        viewWillDisappear(animated);
    }
    forwardAppearanceToChildren(true, isAppearing, animated);
}

// Finishes whichever direction was begun last; without an open transition it does nothing, so a
// surplus end is harmless. The did callbacks are told false for animated, whatever begin was
// given.
void ViewController::endAppearanceTransition() {
    bool appearing;
    if (m_appearance == AppearanceState::Appearing) {
        m_appearance = AppearanceState::Appeared;
        appearing = true;
        viewDidAppear(false);
    } else if (m_appearance == AppearanceState::Disappearing) {
        m_appearance = AppearanceState::Disappeared;
        appearing = false;
        viewDidDisappear(false);
    } else {
        return;
    }
    forwardAppearanceToChildren(false, appearing, false);
}

void ViewController::forwardAppearanceToChildren(bool begin, bool isAppearing, bool animated) {
    // appearanceChildren() returns a copy, so a callback may add or remove children during the
    // loop.
    for (auto& child : appearanceChildren()) {
        if (begin)
            child->beginAppearanceTransition(isAppearing, animated);
        else
            child->endAppearanceTransition();
    }
}

std::vector<std::shared_ptr<ViewController>> ViewController::appearanceChildren() const {
    std::vector<std::shared_ptr<ViewController>> shown;
    // isViewLoaded is asked first so that a child which was never shown does not get its view
    // loaded by this check.
    for (auto& child : m_children)
        if (child->isViewLoaded() && m_view && child->m_view->isDescendantOfView(m_view.get()))
            shown.push_back(child);
    return shown;
}

void ViewController::childViewDidMoveToWindow(bool inWindow) {
    // A child whose view is added to (or taken from) a shown container appears (or disappears) with it.
    auto parent = parentViewController();
    // The parent link must exist before the child's view enters the window; with
    // addChildViewController called afterwards, this returns early and the child does not appear
    // by itself.
    if (!parent || !parent->shouldAutomaticallyForwardAppearanceMethods())
        return;
    // Only a parent that has fully appeared is followed here. During its own transition the parent
    // forwards the steps itself, and the check on the child's state prevents a second round.
    if (inWindow && parent->m_appearance == AppearanceState::Appeared && m_appearance == AppearanceState::Disappeared) {
        beginAppearanceTransition(true, false);
        // Layout is done between the two steps so that viewDidAppear finds final frames.
        m_view->layoutIfNeeded();
        endAppearanceTransition();
    } else if (!inWindow && m_appearance == AppearanceState::Appeared) {
        beginAppearanceTransition(false, false);
        endAppearanceTransition();
    }
}

void ViewController::setTitle(const std::string& title) {
    m_title = title;
    if (m_navigationItem)
        m_navigationItem->setTitle(title);
}

void ViewController::setPreferredContentSize(Size size) {
    // An unchanged size stops here, so a parent that sets the same size again while handling the
    // change does not start a loop.
    if (size == m_preferredContentSize)
        return;
    m_preferredContentSize = size;
    if (auto parent = parentViewController())
        parent->preferredContentSizeDidChangeForChildContentContainer(*this);
}

std::shared_ptr<NavigationItem> ViewController::navigationItem() {
    if (!m_navigationItem) {
        m_navigationItem = std::make_shared<NavigationItem>(m_title);
    }
    return m_navigationItem;
}

std::shared_ptr<NavigationController> ViewController::navigationController() const {
    for (auto p = parentViewController(); p; p = p->parentViewController())
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(p))
            return nav;
    return nullptr;
}

// Moves the child over from any earlier parent; adding it twice to the same one changes nothing.
// The child's willMoveToParentViewController runs while it still has no parent. Only the
// controller link is made: adding the child's view is a separate step.
void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child) {
    if (!child || child.get() == this)
        return;
    if (auto old = child->parentViewController()) {
        if (old.get() == this)
            return;
        child->removeFromParentViewController();
    }
    child->willMoveToParentViewController(shared_from_this());
    child->m_parent = weak_from_this();
    m_children.push_back(child);
}

void ViewController::removeFromParentViewController() {
    auto parent = parentViewController();
    if (!parent)
        return;
    // The parent's list may hold the last reference, so this one keeps the object alive through
    // the erase and the callback after it.
    auto keep = shared_from_this();
    auto& siblings = parent->m_children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), keep), siblings.end());
    m_parent.reset();
    didMoveToParentViewController(nullptr);
}

std::shared_ptr<ViewController> ViewController::presentationRoot() {
    // Presentations are made by the outermost container, as on the phone platform.
    auto vc = shared_from_this();
    while (auto p = vc->parentViewController())
        vc = p;
    return vc;
}

bool ViewController::presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                                           std::function<void()> completion) {
    if (!controller || controller.get() == this)
        return false;
    auto root = presentationRoot();
    // Returning true here means accepted for later, not shown. The presenter is held weakly while
    // waiting: if it goes first, the controller is not presented and the completion does not run.
    if (root->m_presentation && root->m_presentation->isDismissing() && !controller->isBeingPresentedLater()) {
        // What is on screen is leaving (an alert whose button asked for the next screen):
        // the new screen comes as soon as it has gone.
        std::weak_ptr<ViewController> weakRoot = root;
        // Marks the controller as waiting. A second present call for it during the wait skips this
        // branch and is refused below, as the old presentation is still set.
        controller->m_presentLater = true;
        root->m_presentation->dismiss(false, [weakRoot, controller, animated, completion = std::move(completion)]() mutable {
            controller->m_presentLater = false;
            if (auto r = weakRoot.lock())
                r->presentViewController(controller, animated, std::move(completion));
        });
        return true;
    }
    if (root->m_presentation) {
        std::fprintf(stderr, "Refused to present a controller: the presenter already presents another one.\n");
        return false;
    }
    if (!controller->m_presentedBy.expired() || controller->parentViewController()) {
        std::fprintf(stderr, "Refused to present a controller that is already shown elsewhere.\n");
        return false;
    }
    // A presentation already handed out by presentationController() is used as it is, so settings
    // made on it take effect; otherwise one is made to suit the style.
    auto pc = controller->m_pendingPresentation;
    if (!pc)
        pc = controller->m_presentationStyle == ModalPresentationStyle::Popover
                 ? std::make_shared<PopoverPresentationController>()
                 : std::make_shared<PresentationController>();
    controller->m_pendingPresentation.reset();
    // From here the presenter owns the presentation and the controller only points to it weakly.
    // Both links are in place before present() runs.
    root->m_presentation = pc;
    controller->m_presentedBy = pc;
    pc->present(root, controller, controller->m_presentationStyle, animated, std::move(completion));
    return true;
}

// Tries what the outermost container presents, then this controller's own presentation, then the
// container's. If A presents B and B presents C, a call on B removes C; with C gone, the next call
// on B removes B. A screen inside a presented navigation stack reaches the stack's presentation
// through the last step.
void ViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    auto root = presentationRoot();
    if (auto pc = root->m_presentation) {
        pc->dismiss(animated, std::move(completion));
        return;
    }
    if (auto by = m_presentedBy.lock()) {
        by->dismiss(animated, std::move(completion));
        return;
    }
    if (root.get() != this)
        if (auto by = root->m_presentedBy.lock()) {
            by->dismiss(animated, std::move(completion));
            return;
        }
    if (completion)
        completion();
}

std::shared_ptr<ViewController> ViewController::presentedViewController() const {
    // shared_from_this() on a const object gives a pointer to const, hence the cast; the walk
    // itself changes nothing.
    auto vc = const_cast<ViewController*>(this)->shared_from_this();
    while (auto p = vc->parentViewController())
        vc = p;
    return vc->m_presentation ? vc->m_presentation->presentedViewController() : nullptr;
}

std::shared_ptr<ViewController> ViewController::presentingViewController() const {
    auto vc = const_cast<ViewController*>(this)->shared_from_this();
    for (; vc; vc = vc->parentViewController())
        if (auto by = vc->m_presentedBy.lock())
            return by->presentingViewController();
    return nullptr;
}

void ViewController::setModalPresentationStyle(ModalPresentationStyle style) {
    if (style == m_presentationStyle)
        return;
    // The new style is stored even while the controller is shown, but the running presentation
    // stays as it is.
    m_presentationStyle = style;
    // Popover settings made earlier belong to the old style.
    if (m_pendingPresentation && !m_presentedBy.lock())
        m_pendingPresentation.reset();
}

// Made on first request and kept, so repeated calls before presenting return the same object and
// its settings add up.
std::shared_ptr<PresentationController> ViewController::presentationController() {
    if (auto by = m_presentedBy.lock())
        return by;
    if (!m_pendingPresentation)
        m_pendingPresentation = m_presentationStyle == ModalPresentationStyle::Popover
                                    ? std::make_shared<PopoverPresentationController>()
                                    : std::make_shared<PresentationController>();
    return m_pendingPresentation;
}

std::shared_ptr<PopoverPresentationController> ViewController::popoverPresentationController() {
    if (m_presentationStyle != ModalPresentationStyle::Popover)
        return nullptr;
    // The cast gives null when the style became Popover while the controller was already shown in
    // another way.
    return std::dynamic_pointer_cast<PopoverPresentationController>(presentationController());
}

// Starts from the superview, as the view has already passed the touch on to this controller. Reads
// m_view directly so that asking does not load a view; an unloaded or detached one ends the chain.
std::shared_ptr<Responder> ViewController::nextResponder() const {
    if (m_view)
        if (auto sv = m_view->superview())
            return sv;
    return nullptr;
}

} // namespace ui
