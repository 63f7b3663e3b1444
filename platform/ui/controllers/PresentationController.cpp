/*
 * Puts a presented view controller on screen above its presenter and takes it off again, as a full
 * cover, sheet, alert or popover. present() settles the style, stores it in m_style, then builds a
 * container in the presenter's window holding an optional dimming layer and an optional card
 * around the presented view. Layout, covering and animation later read m_style, so it must be
 * settled before any of them runs. The container reports size changes and outside touches back to
 * the controller. dismiss() plays the steps in reverse and clears the shared state before its
 * callbacks run.
 */
#include "platform/ui/controllers/PresentationController.h"

#include "platform/foundation/Platform.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/NavigationController.h"
#include "platform/ui/controllers/UnsavedChanges.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Kept free on both sides of a sheet or an alert, which is why the size limits below subtract it
// twice.
constexpr double kSheetMargin = 20;
// Shared by the card's outline and by place(), which keeps the popover arrow clear of the rounded
// corners.
constexpr double kCornerRadius = 12;

// Lies over the window while something is presented: takes every touch that
// misses the presented view, so nothing underneath reacts.
class ContainerView : public View {
public:
    // The reference is weak because the controller owns this view through m_container; a strong
    // one would keep both alive for good.
    explicit ContainerView(std::weak_ptr<PresentationController> pc) : m_pc(std::move(pc)) {}

    // Runs on a window resize too, since the container's autoresizing mask follows the window; the
    // controller then places the presented view anew.
    void layoutSubviews() override {
        if (auto pc = m_pc.lock())
            pc->containerSizeChanged();
    }
    void touchesBegan(const TouchSet& touches, const Event&) override {
        // Touches the presented view did not take come up the responder chain too: only
        // those outside it count.
        auto pc = m_pc.lock();
        if (touches.empty() || !pc)
            return;
        if (pc->frameOfPresentedViewInContainerView().contains(touches.front()->locationInView(this)))
            return;
        pc->tappedOutside();
    }
    // The empty overrides end the rest of a touch here, so it does not travel on to the window's
    // other responders.
    void touchesMoved(const TouchSet&, const Event&) override {}
    void touchesEnded(const TouchSet&, const Event&) override {}
    void touchesCancelled(const TouchSet&, const Event&) override {}

private:
    std::weak_ptr<PresentationController> m_pc;
};

// The rounded card of a sheet, an alert or a popover (with its arrow).
class ChromeView : public View {
public:
    Rect content;  // in this view's space
    PopoverArrowDirection arrow = PopoverArrowDirectionUnknown;
    Point tip;     // in this view's space

    // The card and its arrow as one path, so that a single fill paints both. The arrow direction
    // is the way the tip points: an Up arrow sits on the top edge of a card lying below its
    // anchor.
    BezierPath outline() const {
        BezierPath p = BezierPath::bezierPathWithRoundedRect(content, kCornerRadius);
        if (arrow == PopoverArrowDirectionUnknown)
            return p;
        const double half = PopoverPresentationController::ArrowBase / 2;
        BezierPath a;
        switch (arrow) {
        case PopoverArrowDirectionUp:
            // The base of the triangle reaches one point into the card, so no seam shows between
            // the two shapes; the same holds for the other three sides.
            a.moveToPoint({tip.x - half, content.minY() + 1});
            a.addLineToPoint(tip);
            a.addLineToPoint({tip.x + half, content.minY() + 1});
            break;
        case PopoverArrowDirectionDown:
            a.moveToPoint({tip.x - half, content.maxY() - 1});
            a.addLineToPoint(tip);
            a.addLineToPoint({tip.x + half, content.maxY() - 1});
            break;
        case PopoverArrowDirectionLeft:
            a.moveToPoint({content.minX() + 1, tip.y - half});
            a.addLineToPoint(tip);
            a.addLineToPoint({content.minX() + 1, tip.y + half});
            break;
        default:
            a.moveToPoint({content.maxX() - 1, tip.y - half});
            a.addLineToPoint(tip);
            a.addLineToPoint({content.maxX() - 1, tip.y + half});
            break;
        }
        a.closePath();
        p.appendPath(a);
        return p;
    }

    // The rings overlap, so the shadow darkens towards the card: the outermost band has one layer
    // of 5% black, the innermost three, about 14% together. With i = 3 the ring grows 6 points on
    // each side and moves down 2, so it shows 4 points above the card and 8 below.
    void drawRect(GraphicsContext& ctx, const Rect&) override {
        // A soft shadow: a few widening translucent rings under the card.
        for (int i = 3; i >= 1; --i) {
            BezierPath ring = BezierPath::bezierPathWithRoundedRect(content.insetBy(-2.0 * i, -2.0 * i).offsetBy(0, 2),
                                                                     kCornerRadius + 2 * i);
            ctx.setFillColor(foundation::Color::white(0, 0.05));
            ctx.fillPath(ring);
        }
        ctx.setFillColor(foundation::Color::systemBackground());
        ctx.fillPath(outline());
    }
};

} // namespace

PresentationController::~PresentationController() = default;

// A controller's own preferred size wins if both dimensions are positive. A navigation controller
// without one takes the size of its top controller plus the height of a visible navigation bar. An
// empty result means no wish; the sheet and popover layouts then use their default sizes.
Size PresentationController::preferredSizeOf(const ViewController& controller) {
    Size s = controller.preferredContentSize();
    if (s.width > 0 && s.height > 0)
        return s;
    if (auto nav = dynamic_cast<const NavigationController*>(&controller))
        if (auto top = nav->topViewController()) {
            Size t = top->preferredContentSize();
            if (t.width > 0 && t.height > 0)
                return {t.width, t.height + (nav->isNavigationBarHidden() ? 0 : NavigationBar::Height)};
        }
    return {};
}

Rect PresentationController::containerBounds() const {
    return m_container ? m_container->bounds() : Rect{};
}

// For these two styles present() takes the presenter through a disappearance and hides its view,
// and dismiss() brings it back. With the other styles the presenter stays visible and gets no
// appearance calls.
bool PresentationController::coversPresenter() const {
    return m_style == ModalPresentationStyle::FullScreen || m_style == ModalPresentationStyle::CurrentContext;
}

// The result is in the container's space. The sheet styles return from the switch, so an alert
// shown in one of them is placed as a sheet; the alert branch serves the remaining styles.
// Whatever is neither fills the container.
Rect PresentationController::frameOfPresentedViewInContainerView() const {
    Rect b = containerBounds();
    auto alert = std::dynamic_pointer_cast<AlertController>(m_presented);
    switch (m_style) {
    case ModalPresentationStyle::PageSheet:
    case ModalPresentationStyle::FormSheet:
    case ModalPresentationStyle::Automatic: {
        Size s = m_presented ? preferredSizeOf(*m_presented) : Size{};
        if (!(s.width > 0 && s.height > 0))
            s = DefaultSheetSize;
        // The wish is cut to the container less its margins, then centred. In a 1000 x 700
        // container a wish of 540 x 800 becomes 540 x 660 at (230, 20).
        s.width = std::min(s.width, b.width() - 2 * kSheetMargin);
        s.height = std::min(s.height, b.height() - 2 * kSheetMargin);
        return {std::round(b.midX() - s.width / 2), std::round(b.midY() - s.height / 2), std::max(0.0, s.width),
                std::max(0.0, s.height)};
    }
    default: break;
    }
    if (alert) {
        Size s = preferredSizeOf(*alert);
        s.width = std::min(s.width, b.width() - 2 * kSheetMargin);
        s.height = std::min(s.height, b.height() - 2 * kSheetMargin);
        // An action sheet sits 8 points above the bottom edge: 300 high in a 700 high container,
        // its top is at 392.
        if (alert->preferredStyle() == AlertControllerStyle::ActionSheet)
            return {std::round(b.midX() - s.width / 2), b.maxY() - s.height - 8, s.width, s.height};
        return {std::round(b.midX() - s.width / 2), std::round(b.midY() - s.height / 2), s.width, s.height};
    }
    return b;
}

void PresentationController::present(const std::shared_ptr<ViewController>& presenting,
                                     const std::shared_ptr<ViewController>& presented,
                                     ModalPresentationStyle requested, bool animated,
                                     std::function<void()> completion) {
    m_presenting = presenting;
    m_presented = presented;
    const bool phone = foundation::Platform::isPhone();
    const bool isAlert = std::dynamic_pointer_cast<AlertController>(presented) != nullptr;
    ModalPresentationStyle style = requested;
    // Automatic is resolved first, so the phone rules below see a concrete style. A sheet on a
    // phone fills the screen, while an alert with the automatic style leaves the presenter
    // visible.
    if (style == ModalPresentationStyle::Automatic)
        style = isAlert ? ModalPresentationStyle::OverFullScreen
                        : (phone ? ModalPresentationStyle::FullScreen : ModalPresentationStyle::PageSheet);
    if (phone && (style == ModalPresentationStyle::PageSheet || style == ModalPresentationStyle::FormSheet))
        style = ModalPresentationStyle::FullScreen;
    if (phone && style == ModalPresentationStyle::Popover) {
        // A phone has no room for popovers, unless the delegate wants to keep it.
        ModalPresentationStyle adapted = ModalPresentationStyle::Automatic;
        if (auto d = delegate())
            adapted = d->adaptivePresentationStyleForPresentationController(*this);
        // None from the delegate means "do not adapt" and keeps the popover. OverFullScreen is
        // taken as it is, and a sheet answer becomes FullScreen as sheets do on a phone. Other
        // answers, and a missing delegate, fall to the last branch.
        if (adapted == ModalPresentationStyle::None)
            style = ModalPresentationStyle::Popover;
        else if (adapted == ModalPresentationStyle::OverFullScreen || adapted == ModalPresentationStyle::PageSheet ||
                 adapted == ModalPresentationStyle::FormSheet)
            style = adapted == ModalPresentationStyle::OverFullScreen ? adapted : ModalPresentationStyle::FullScreen;
        else
            style = isAlert ? ModalPresentationStyle::OverFullScreen : ModalPresentationStyle::FullScreen;
    }
    m_style = style;
    presented->m_beingPresented = true;

    // Without a window there is nowhere to show anything: no container is built, but the
    // appearance calls and the completion still run, at once and without animation.
    std::shared_ptr<Window> window = presenting->isViewLoaded() ? presenting->view()->window() : nullptr;
    auto presentedView = presented->view();
    if (window) {
        m_container = std::make_shared<ContainerView>(weak_from_this());
        Rect area = window->bounds();
        // The current-context styles cover just the presenter's area, converted to window
        // coordinates because the container becomes a child of the window.
        if (style == ModalPresentationStyle::CurrentContext || style == ModalPresentationStyle::OverCurrentContext)
            area = presenting->view()->convertRect(presenting->view()->bounds(), nullptr);
        m_container->setFrame(area);
        m_container->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        const bool sheet = style == ModalPresentationStyle::PageSheet || style == ModalPresentationStyle::FormSheet;
        if (sheet || isAlert) {
            m_dimming = std::make_shared<View>(m_container->bounds());
            m_dimming->setBackgroundColor(foundation::Color::white(0, 0.4));
            m_dimming->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
            // Touches on the dimmed area must reach the container behind it, which decides whether
            // they count as taps outside.
            m_dimming->setUserInteractionEnabled(false);
            m_container->addSubview(m_dimming);
        }
        if (sheet || isAlert || style == ModalPresentationStyle::Popover) {
            m_chrome = std::make_shared<ChromeView>();
            m_container->addSubview(m_chrome);
            m_chrome->addSubview(presentedView);
        } else {
            m_container->addSubview(presentedView);
        }
        // The container joins the window before the layout, because a popover converts its anchor
        // from window coordinates into the container's. The layout is run here by hand since the
        // animation below needs the final frame.
        window->addSubview(m_container);
        layoutPresentedView();
    }

    auto presentingVC = presenting;
    // Taken once and captured by finish, so the begin and end calls on the presenter stay paired
    // whatever happens to m_style meanwhile.
    const bool covers = coversPresenter();
    presented->beginAppearanceTransition(true, animated);
    if (covers)
        presentingVC->beginAppearanceTransition(false, animated);
    presentedView->layoutIfNeeded();

    auto self = shared_from_this();
    // Holds strong references to this controller and both view controllers, so they outlive the
    // animation even if the caller lets go of them. The presenter is hidden here and not earlier,
    // because it is still in sight while the new view slides in.
    auto finish = [self, presented, presentingVC, covers, completion = std::move(completion)](bool) {
        presented->endAppearanceTransition();
        if (covers) {
            presentingVC->endAppearanceTransition();
            // Nothing of it shows: skip drawing it.
            if (presentingVC->isViewLoaded())
                presentingVC->view()->setHidden(true);
        }
        presented->m_beingPresented = false;
        if (completion)
            completion();
    };
    if (!animated || !window) {
        finish(true);
        return;
    }
    // The card moves as a whole when there is one, carrying the presented view inside it.
    std::shared_ptr<View> moving = m_chrome ? m_chrome : presentedView;
    Rect final = moving->frame();
    const bool fades = style == ModalPresentationStyle::Popover || isAlert;
    if (fades)
        moving->setAlpha(0);
    else
        moving->setFrame(final.offsetBy(0, m_container->bounds().height() - final.y()));
    if (m_dimming)
        m_dimming->setAlpha(0);
    auto dimming = m_dimming;
    View::animateWithDuration(ViewController::TransitionDuration, 0, AnimationOptionCurveEaseInOut,
                              [moving, final, fades, dimming] {
                                  if (fades)
                                      moving->setAlpha(1);
                                  else
                                      moving->setFrame(final);
                                  if (dimming)
                                      dimming->setAlpha(1);
                              },
                              finish);
}

void PresentationController::dismiss(bool animated, std::function<void()> completion) {
    // Queued before the check for a running dismissal, so a second call starts nothing new but
    // still gets its completion when the first one ends.
    if (completion)
        m_dismissCompletions.push_back(std::move(completion));
    if (m_dismissing)
        return;
    m_dismissing = true;
    auto self = shared_from_this();
    auto presented = m_presented;
    auto presenting = m_presenting.lock();
    // Whatever the presented controller presents goes first, at once.
    if (presented)
        if (auto above = presented->presentationRoot()->m_presentation)
            above->dismiss(false, {});
    // The presenter is held weakly and may be gone; then its half of the transition is skipped.
    // Its view is shown again before the animation starts, so that it is there as the leaving view
    // uncovers it.
    const bool covers = coversPresenter() && presenting;
    if (covers && presenting->isViewLoaded())
        presenting->view()->setHidden(false);
    if (presented) {
        presented->m_beingDismissed = true;
        presented->beginAppearanceTransition(false, animated);
    }
    if (covers)
        presenting->beginAppearanceTransition(true, animated);

    // The captured self matters here: resetting the presenter's m_presentation may drop the last
    // other reference to this controller while the function still uses it.
    auto finish = [self, presented, presenting, covers](bool) {
        if (presented && presented->isViewLoaded())
            presented->view()->removeFromSuperview();
        if (self->m_container)
            self->m_container->removeFromSuperview();
        if (presented)
            presented->endAppearanceTransition();
        if (covers)
            presenting->endAppearanceTransition();
        if (presented) {
            presented->m_beingDismissed = false;
            presented->m_presentedBy.reset();
        }
        // Cleared only if it still refers to this controller, so that a presentation which has
        // since taken its place survives.
        if (presenting && presenting->m_presentation == self)
            presenting->m_presentation.reset();
        self->m_container.reset();
        self->m_chrome.reset();
        self->m_dimming.reset();
        self->m_presented.reset();
        self->m_dismissing = false;
        // The list is moved out and the state cleared beforehand, so a completion may present or
        // dismiss again without changing the list being walked or meeting a stale m_dismissing.
        auto completions = std::move(self->m_dismissCompletions);
        for (auto& c : completions)
            c();
        UnsavedChanges::presentationDidEnd();
    };
    if (!animated || !m_container) {
        finish(true);
        return;
    }
    std::shared_ptr<View> moving = m_chrome ? m_chrome : (presented ? presented->view() : nullptr);
    const bool fades = m_style == ModalPresentationStyle::Popover || std::dynamic_pointer_cast<AlertController>(presented);
    auto dimming = m_dimming;
    // A full container height takes any view that starts inside the container past its bottom
    // edge, wherever it stood: from y = 20 to y = 720 in a 700 high one.
    double drop = m_container->bounds().height();
    View::animateWithDuration(ViewController::TransitionDuration, 0, AnimationOptionCurveEaseInOut,
                              [moving, fades, dimming, drop] {
                                  if (moving) {
                                      if (fades)
                                          moving->setAlpha(0);
                                      else
                                          moving->setFrame(moving->frame().offsetBy(0, drop));
                                  }
                                  if (dimming)
                                      dimming->setAlpha(0);
                              },
                              finish);
}

// A tap outside a sheet or an alert does nothing; popovers override this.
void PresentationController::tappedOutside() {}

void PresentationController::containerSizeChanged() {
    // While a dismissal runs, a new layout would set the leaving view back to its resting frame.
    if (!m_dismissing)
        layoutPresentedView();
}

void PresentationController::layoutPresentedView() {
    if (!m_container || !m_presented)
        return;
    Rect f = frameOfPresentedViewInContainerView();
    auto v = m_presented->view();
    if (m_chrome) {
        m_chrome->setFrame(f);
        // The cast relies on present() being the place that creates m_chrome, and it makes a
        // ChromeView.
        auto chrome = std::static_pointer_cast<ChromeView>(m_chrome);
        chrome->content = {0, 0, f.width(), f.height()};
        chrome->arrow = PopoverArrowDirectionUnknown;
        chrome->setNeedsDisplay();
        // The presented view is a child of the card, so its frame starts at the card's origin and
        // not at f's.
        v->setFrame(chrome->content);
    } else {
        v->setFrame(f);
    }
}

// ---------------------------------------------------------------- popovers

std::shared_ptr<PopoverPresentationControllerDelegate> PopoverPresentationController::popoverDelegate() const {
    return m_popoverDelegate.lock();
}

void PopoverPresentationController::setDelegate(std::weak_ptr<PopoverPresentationControllerDelegate> delegate) {
    m_popoverDelegate = delegate;
    // The base class gets the same object, so the question about adapting on a phone in present()
    // reaches the popover's delegate too. Both references are weak.
    PresentationController::setDelegate(std::weak_ptr<AdaptivePresentationControllerDelegate>(delegate.lock()));
}

// Picks the side of the anchor, then the card's frame and the arrow's tip, all in the space of
// `bounds`. The first permitted direction with enough room wins, in the order Up, Down, Left,
// Right; if none fits, the one with the most room is used and the card shrinks to it.
PopoverPresentationController::Placement PopoverPresentationController::place(const Rect& anchor, Size size,
                                                                              const Rect& bounds,
                                                                              uint32_t permitted) {
    // A mask with no known direction counts as Any; otherwise neither search below would find an
    // option and `chosen` would stay null.
    if ((permitted & PopoverArrowDirectionAny) == 0)
        permitted = PopoverArrowDirectionAny;
    const double m = Margin, a = ArrowHeight;
    struct Option {
        PopoverArrowDirection dir;
        double room;   // along the arrow's axis
        double needed;
    };
    // Suppose Margin is 10, ArrowHeight 12, the bounds 1000 x 700, the card 300 x 200 and the
    // anchor spans x 480 to 520 and y 600 to 630. Up has 700 - 10 - 642 = 48 points, too few; Down
    // has 588 - 10 = 578, so the card goes above the anchor.
    const Option options[] = {
        {PopoverArrowDirectionUp, bounds.maxY() - m - (anchor.maxY() + a), size.height},
        {PopoverArrowDirectionDown, anchor.minY() - a - (bounds.minY() + m), size.height},
        {PopoverArrowDirectionLeft, bounds.maxX() - m - (anchor.maxX() + a), size.width},
        {PopoverArrowDirectionRight, anchor.minX() - a - (bounds.minX() + m), size.width},
    };
    const Option* chosen = nullptr;
    for (const auto& o : options)
        if ((permitted & o.dir) && o.room >= o.needed) {
            chosen = &o;
            break;
        }
    if (!chosen)
        for (const auto& o : options)
            if ((permitted & o.dir) && (!chosen || o.room > chosen->room))
                chosen = &o;
    Placement p;
    p.arrow = chosen->dir;
    double w = std::min(size.width, bounds.width() - 2 * m);
    double h = std::min(size.height, bounds.height() - 2 * m);
    const double room = std::max(0.0, chosen->room);
    // The nearest the tip may come to the end of a card's side: half the arrow's base plus the
    // rounded corner.
    const double inset = ArrowBase / 2 + kCornerRadius;
    // The upper limit is raised to the lower one when the card does not fit, because std::clamp is
    // undefined with its limits reversed. The card then keeps to the left margin.
    auto clampX = [&](double x) { return std::clamp(x, bounds.minX() + m, std::max(bounds.minX() + m, bounds.maxX() - m - w)); };
    auto clampY = [&](double y) { return std::clamp(y, bounds.minY() + m, std::max(bounds.minY() + m, bounds.maxY() - m - h)); };
    switch (chosen->dir) {
    case PopoverArrowDirectionUp:
    case PopoverArrowDirectionDown: {
        // The height is cut before y is worked out, since a card above the anchor is placed by its
        // bottom edge. In the example above y = 600 - 12 - 200 = 388.
        h = std::min(h, room);
        double x = clampX(anchor.midX() - w / 2);
        double y = chosen->dir == PopoverArrowDirectionUp ? anchor.maxY() + a : anchor.minY() - a - h;
        p.contentFrame = {x, y, w, h};
        // The tip follows the anchor's middle but stays off the corners, so beside a screen edge
        // it may point a little away from the middle.
        double tx = std::clamp(anchor.midX(), x + inset, std::max(x + inset, x + w - inset));
        p.arrowTip = {tx, chosen->dir == PopoverArrowDirectionUp ? anchor.maxY() : anchor.minY()};
        break;
    }
    default: {
        w = std::min(w, room);
        double y = clampY(anchor.midY() - h / 2);
        double x = chosen->dir == PopoverArrowDirectionLeft ? anchor.maxX() + a : anchor.minX() - a - w;
        p.contentFrame = {x, y, w, h};
        double ty = std::clamp(anchor.midY(), y + inset, std::max(y + inset, y + h - inset));
        p.arrowTip = {chosen->dir == PopoverArrowDirectionLeft ? anchor.maxX() : anchor.minX(), ty};
        break;
    }
    }
    return p;
}

Rect PopoverPresentationController::anchorInContainer() const {
    auto source = sourceView();
    if (!source || !m_container)
        return {};
    // An empty rect at the origin means no source rect was set, and the whole source view is the
    // anchor. An empty rect elsewhere is kept as a point to aim at.
    Rect r = m_sourceRect.isEmpty() && m_sourceRect.origin == Point{} ? source->bounds() : m_sourceRect;
    Rect inWindow = source->convertRect(r, nullptr);
    return m_container->convertRectFrom(inWindow, nullptr);
}

Rect PopoverPresentationController::frameOfPresentedViewInContainerView() const {
    if (m_style != ModalPresentationStyle::Popover)
        return PresentationController::frameOfPresentedViewInContainerView();
    // The card as last laid out, without the arrow; layoutPresentedView() must have run for it to
    // be current.
    return m_placement.contentFrame;
}

void PopoverPresentationController::layoutPresentedView() {
    // A popover adapted to another style on a phone is laid out by the base class like any other
    // presentation.
    if (m_style != ModalPresentationStyle::Popover || !m_container || !m_presented) {
        PresentationController::layoutPresentedView();
        return;
    }
    Size size = preferredSizeOf(*m_presented);
    if (!(size.width > 0 && size.height > 0))
        size = DefaultSize;
    Rect bounds = m_container->bounds();
    if (sourceView()) {
        m_placement = place(anchorInContainer(), size, bounds, m_permitted);
    } else {
        // Nothing to point at: a centred card without an arrow.
        m_placement = {};
        Size s{std::min(size.width, bounds.width() - 2 * Margin), std::min(size.height, bounds.height() - 2 * Margin)};
        m_placement.contentFrame = {std::round(bounds.midX() - s.width / 2), std::round(bounds.midY() - s.height / 2),
                                    s.width, s.height};
    }
    m_arrow = m_placement.arrow;
    // The card's view also holds the arrow, outside the content.
    Rect content = m_placement.contentFrame;
    Rect chromeFrame = content;
    // The view grows by ArrowHeight on the arrow's side, so the tip falls on its edge. With
    // ArrowHeight 12, an Up arrow puts the content at y = 12 and the tip at y = 0 in the view's
    // own space.
    switch (m_arrow) {
    case PopoverArrowDirectionUp: chromeFrame = {content.x(), content.y() - ArrowHeight, content.width(), content.height() + ArrowHeight}; break;
    case PopoverArrowDirectionDown: chromeFrame = {content.x(), content.y(), content.width(), content.height() + ArrowHeight}; break;
    case PopoverArrowDirectionLeft: chromeFrame = {content.x() - ArrowHeight, content.y(), content.width() + ArrowHeight, content.height()}; break;
    case PopoverArrowDirectionRight: chromeFrame = {content.x(), content.y(), content.width() + ArrowHeight, content.height()}; break;
    default: break;
    }
    auto chrome = std::static_pointer_cast<ChromeView>(m_chrome);
    chrome->setFrame(chromeFrame);
    chrome->content = content.offsetBy(-chromeFrame.x(), -chromeFrame.y());
    chrome->arrow = m_arrow;
    chrome->tip = m_placement.arrowTip - chromeFrame.origin;
    chrome->setNeedsDisplay();
    m_presented->view()->setFrame(chrome->content);
}

// The delegate may refuse first, then unsaved edits get their say, and only after both does the
// popover close.
void PopoverPresentationController::tappedOutside() {
    if (m_style != ModalPresentationStyle::Popover || m_dismissing)
        return;
    auto d = popoverDelegate();
    if (d && !d->popoverPresentationControllerShouldDismissPopover(*this))
        return;
    auto self = std::static_pointer_cast<PopoverPresentationController>(shared_from_this());
    // An editor with changes in the popover asks first; a discard closes it through its own Cancel.
    UnsavedChanges::closeScreen(m_presented, [self, d] {
        // The question about unsaved changes may be answered later, when the popover could already
        // be closing or gone, so the state is checked again.
        if (self->m_dismissing || !self->m_presented)
            return;
        // The delegate is told here, not in dismiss(), so closing from code does not report a
        // dismissal by the user. By the time it hears, the presented controller has been released
        // from this one.
        self->dismiss(true, [self, d] {
            if (d) {
                d->popoverPresentationControllerDidDismissPopover(*self);
                d->presentationControllerDidDismiss(*self);
            }
        });
    });
}

} // namespace ui
