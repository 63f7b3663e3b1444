/*
 * Keeps a stack of child controllers and shows the last one beneath a navigation bar and above an
 * optional toolbar. Each change to the stack follows one path: update m_stack, call syncBar() so
 * the bar's items match, then let transition() swap the views, report appearance changes and
 * detach removed children. The delegate hears before the swap and again once it is finished. While
 * a slide runs, m_transitions keeps ordinary layout away from the moving views.
 */
#include "platform/ui/controllers/NavigationController.h"

#include "platform/ui/controllers/Application.h"

#include <algorithm>

namespace ui {

std::shared_ptr<NavigationController> NavigationController::initWithRootViewController(
    std::shared_ptr<ViewController> root) {
    // The shared pointer must exist before the stack is set: transition() calls
    // shared_from_this(), which throws on an object that no shared_ptr owns.
    auto nav = std::make_shared<NavigationController>();
    if (root)
        nav->setViewControllers({std::move(root)}, false);
    return nav;
}

NavigationController::NavigationController() = default;

NavigationController::~NavigationController() {
    // Navigation items can outlive this controller, so the bar lets go of them and clears the
    // handler on the top one.
    if (m_bar)
        m_bar->setItems({});
}

const std::shared_ptr<NavigationBar>& NavigationController::navigationBar() {
    if (!m_bar) {
        m_bar = std::make_shared<NavigationBar>();
        // The bar must first be asked for once a shared_ptr owns the controller; before that,
        // weak_from_this() is empty and the back button would do nothing.
        std::weak_ptr<ViewController> weakSelf = weak_from_this();
        m_bar->setBackAction([weakSelf] {
            if (auto self = std::static_pointer_cast<NavigationController>(weakSelf.lock()))
                self->popViewControllerAnimated(true);
        });
        // m_bar is already set by now, as syncBar() returns early without one. This brings in
        // whatever was pushed before the bar existed.
        syncBar();
    }
    return m_bar;
}

const std::shared_ptr<Toolbar>& NavigationController::toolbar() {
    if (!m_toolbar) {
        m_toolbar = std::make_shared<Toolbar>();
        // Picks up a hidden state that was set before the toolbar existed.
        m_toolbar->setHidden(m_toolbarHidden);
    }
    return m_toolbar;
}

// Hands over the items root first, so the bar reads the last as its title and the one before as
// its back button. It has to follow every change to m_stack.
void NavigationController::syncBar() {
    if (!m_bar)
        return;
    std::vector<std::shared_ptr<NavigationItem>> items;
    for (auto& vc : m_stack)
        items.push_back(vc->navigationItem());
    m_bar->setItems(std::move(items));
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
    if (auto presented = presentedViewController())
        return presented;
    return topViewController();
}

void NavigationController::loadView() {
    ViewController::loadView();
    auto v = view();
    v->setBackgroundColor(foundation::Color::black());
    // The content goes in first, then the toolbar, then the navigation bar, so the bars lie in
    // front.
    if (auto top = topViewController())
        v->addSubview(top->view());
    v->addSubview(toolbar());
    v->addSubview(navigationBar());
}

double NavigationController::topInset() const { return Application::statusBarFrame().height(); }

Rect NavigationController::contentFrame() const {
    if (!isViewLoaded())
        return {};
    // The check above means this never loads the view as a side effect. The cast is needed because
    // view() is not const.
    Rect b = const_cast<NavigationController*>(this)->view()->bounds();
    double top = 0;
    // Only a visible opaque bar pushes content down. With a 20-point status bar and a 320 x 480
    // view, content starts at 64 and is 416 high, or 372 with the toolbar; under a translucent bar
    // it starts at 0.
    if (!m_barHidden && m_bar && !m_bar->isTranslucent())
        top = topInset() + NavigationBar::Height;
    double bottom = m_toolbarHidden ? 0 : Toolbar::Height;
    return {b.x(), b.y() + top, b.width(), std::max(0.0, b.height() - top - bottom)};
}

void NavigationController::viewWillLayoutSubviews() {
    Rect b = view()->bounds();
    if (m_bar && !m_barHidden)
        m_bar->setFrame({0, topInset(), b.width(), NavigationBar::Height});
    if (m_toolbar)
        m_toolbar->setFrame({0, b.height() - Toolbar::Height, b.width(), Toolbar::Height});
    // During a slide the frames belong to the animation, and setting them here would make the
    // views jump.
    if (auto top = topViewController(); top && top->isViewLoaded() && m_transitions == 0)
        top->view()->setFrame(contentFrame());
}

void NavigationController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // The first controller is shown with the navigation controller: the delegate hears of it too.
    if (!m_shownOnce) {
        m_shownOnce = true;
        if (auto top = topViewController())
            if (auto d = delegate())
                d->willShowViewController(*this, *top, animated);
    }
}

// Limits appearance forwarding to the top controller, and only while its view is really in the
// hierarchy.
std::vector<std::shared_ptr<ViewController>> NavigationController::appearanceChildren() const {
    auto top = topViewController();
    if (top && top->isViewLoaded() && isViewLoaded() && top->view()->superview())
        return {top};
    return {};
}

// Appearing counts as shown, so a push made while this controller is coming on screen still sends
// appearance calls to its children.
bool NavigationController::isShown() const {
    return appearanceState() == AppearanceState::Appeared || appearanceState() == AppearanceState::Appearing;
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
    auto bar = navigationBar();
    if (hidden == m_barHidden)
        return;
    // Must be set before apply() runs, because contentFrame() reads it to find the space left for
    // the content.
    m_barHidden = hidden;
    if (!isViewLoaded()) {
        bar->setHidden(hidden);
        return;
    }
    Rect b = view()->bounds();
    Rect shown{0, topInset(), b.width(), NavigationBar::Height};
    Rect away{0, -NavigationBar::Height, b.width(), NavigationBar::Height};
    auto top = topViewController();
    auto apply = [this, bar, hidden, shown, away, top] {
        bar->setFrame(hidden ? away : shown);
        if (top && top->isViewLoaded())
            top->view()->setFrame(contentFrame());
    };
    if (!hidden) {
        // To slide in, the bar has to start above the top edge and already be visible. When
        // hiding, it stays visible until the slide has ended.
        bar->setFrame(away);
        bar->setHidden(false);
    }
    if (!animated) {
        apply();
        bar->setHidden(hidden);
        return;
    }
    std::weak_ptr<NavigationBar> weakBar = bar;
    auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
    std::weak_ptr<NavigationController> weakSelf = self;
    View::animateWithDuration(0.25, apply, [weakBar, weakSelf](bool) {
        auto barNow = weakBar.lock();
        auto s = weakSelf.lock();
        if (barNow && s)
            barNow->setHidden(s->m_barHidden); // a later call may have changed its mind
    });
}

void NavigationController::setToolbarHidden(bool hidden, bool) {
    m_toolbarHidden = hidden;
    toolbar()->setHidden(hidden);
    if (isViewLoaded())
        view()->setNeedsLayout();
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& controller, bool animated) {
    // Ignores null, this controller itself, a controller that already has a parent and one already
    // on the stack, leaving everything unchanged.
    if (!controller || controller.get() == this || controller->parentViewController() ||
        std::find(m_stack.begin(), m_stack.end(), controller) != m_stack.end())
        return;
    // The delegate is told before the stack changes here, so topViewController() still gives the
    // old one; the pop methods tell it afterwards.
    if (auto d = delegate())
        d->willShowViewController(*this, *controller, animated);
    auto from = topViewController();
    addChildViewController(controller);
    m_stack.push_back(controller);
    syncBar();
    transition(from, controller, Direction::Forward, animated, {});
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated) {
    // The root cannot be popped, so a back action on a lone controller does nothing and returns
    // null.
    if (m_stack.size() < 2)
        return nullptr;
    auto popped = m_stack.back();
    m_stack.pop_back();
    auto to = topViewController();
    if (auto d = delegate())
        d->willShowViewController(*this, *to, animated);
    syncBar();
    transition(popped, to, Direction::Backward, animated, {popped});
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(
    const std::shared_ptr<ViewController>& controller, bool animated) {
    auto it = std::find(m_stack.begin(), m_stack.end(), controller);
    if (it == m_stack.end() || controller == topViewController())
        return {};
    // Copied before erasing, which drops the stack's own references. Popping to B in A, B, C, D
    // removes C and D. The parameter may refer into m_stack, as popToRootViewControllerAnimated()
    // passes its front, and erasing later elements leaves that reference valid.
    std::vector<std::shared_ptr<ViewController>> removed(it + 1, m_stack.end());
    auto from = topViewController();
    m_stack.erase(it + 1, m_stack.end());
    if (auto d = delegate())
        d->willShowViewController(*this, *controller, animated);
    syncBar();
    transition(from, controller, Direction::Backward, animated, removed);
    return removed;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewControllerAnimated(bool animated) {
    if (m_stack.empty())
        return {};
    return popToViewController(m_stack.front(), animated);
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers,
                                              bool animated) {
    std::erase(controllers, nullptr);
    auto from = topViewController();
    std::vector<std::shared_ptr<ViewController>> removed;
    // Controllers present in both stacks keep their parent; only those missing from the new list
    // are detached later.
    for (auto& old : m_stack)
        if (std::find(controllers.begin(), controllers.end(), old) == controllers.end())
            removed.push_back(old);
    bool wasOnStack = false;
    auto to = controllers.empty() ? nullptr : controllers.back();
    for (auto& vc : controllers) {
        if (std::find(m_stack.begin(), m_stack.end(), vc) != m_stack.end()) {
            // A new top that was already on the stack makes the move look like a pop: A, B, C to
            // A, B slides backward, while A to A, B slides forward.
            wasOnStack = wasOnStack || vc == to;
            continue;
        }
        // A controller has one parent at a time, so it leaves another container before joining
        // this one.
        if (vc->parentViewController() && vc->parentViewController().get() != this)
            vc->removeFromParentViewController();
        addChildViewController(vc);
    }
    m_stack = std::move(controllers);
    // The very first stack is not announced here; viewWillAppear() does that once, when the
    // controller is actually shown.
    if (to && to != from && (from || m_shownOnce))
        if (auto d = delegate())
            d->willShowViewController(*this, *to, animated);
    syncBar();
    // With the same controller on top nothing moves, so the removed ones are detached directly. An
    // empty new list gives a null target, which transition() accepts.
    if (to != from)
        transition(from, to, wasOnStack ? Direction::Backward : Direction::Forward, animated && from, removed);
    else
        for (auto& r : removed)
            r->removeFromParentViewController();
}

// Puts the incoming view in place, opens the appearance calls, then closes them in finish, either
// at once or when the slide ends. Both controllers are taken by value, so they stay alive until
// then.
void NavigationController::transition(std::shared_ptr<ViewController> from, std::shared_ptr<ViewController> to,
                                      Direction direction, bool animated,
                                      std::vector<std::shared_ptr<ViewController>> removed) {
    auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
    // Noted once for the whole transition, so each begin call gets its matching end call even if
    // this controller's state changes during the slide.
    const bool shown = isShown();
    const bool loaded = isViewLoaded();
    if (loaded && to) {
        auto toView = to->view();
        if (direction == Direction::Backward && from && from->isViewLoaded() && from->view()->superview())
            view()->insertSubview(toView, from->view());
        else
            view()->insertSubview(toView, navigationBar());
        toView->setFrame(contentFrame());
    }
    if (shown) {
        if (to)
            to->beginAppearanceTransition(true, animated);
        if (from)
            from->beginAppearanceTransition(false, animated);
        // Layout runs at the final frame and after the begin calls, so changes made there are in
        // place before the view starts to move.
        if (to)
            to->view()->layoutIfNeeded();
    }
    auto finish = [self, from, to, removed, shown, animated] {
        // A later stack change may have put the outgoing controller back on top during the slide;
        // its view must then stay.
        if (from && from != self->topViewController() && from->isViewLoaded())
            from->view()->removeFromSuperview();
        if (shown) {
            if (from)
                from->endAppearanceTransition();
            if (to)
                to->endAppearanceTransition();
        }
        for (auto& r : removed)
            r->removeFromParentViewController();
        if (to && std::find(removed.begin(), removed.end(), to) == removed.end())
            to->didMoveToParentViewController(self);
        if (to)
            if (auto d = self->delegate())
                d->didShowViewController(*self, *to, animated);
    };
    // Without a visible outgoing view there is nothing to slide, so everything finishes before the
    // caller gets control back.
    if (!animated || !loaded || !shown || !from || !from->isViewLoaded()) {
        finish();
        return;
    }
    Rect frame = contentFrame();
    double w = frame.width();
    auto toView = to ? to->view() : nullptr;
    auto fromView = from->view();
    // At width 320 a push brings the new view in from x = 320 while the old one drifts to about
    // -107. A pop runs the reverse, with the lower view moving a third of the distance.
    if (toView)
        toView->setFrame(frame.offsetBy(direction == Direction::Forward ? w : -w / 3, 0));
    // A counter rather than a flag, because a second slide can start before the first has ended.
    ++m_transitions;
    View::animateWithDuration(
        PushDuration, 0, AnimationOptionCurveEaseInOut,
        [=] {
            if (toView)
                toView->setFrame(frame);
            fromView->setFrame(frame.offsetBy(direction == Direction::Forward ? -w / 3 : w, 0));
        },
        [self, finish](bool) {
            // Lowered before layout is requested, so that pass may set the content frame again and
            // pick up a size change that came during the slide.
            --self->m_transitions;
            finish();
            if (self->isViewLoaded())
                self->view()->setNeedsLayout();
        });
}

} // namespace ui
