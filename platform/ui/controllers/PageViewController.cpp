/*
 * Shows one page or two facing pages and moves between them, either by curling snapshots of the
 * pages or by sliding their views. A pan, a tap or a call starts a turn: beginTurn collects its
 * state in m_turnState, updateTurn or a timer moves it, and endTurn settles which pages stay.
 * While that state exists a second turn is refused and normal page layout is held off. Appearance
 * calls opened in beginTurn are closed in endTurn, so a turn that has begun has to end there.
 * Changes without animation go through installPages, which makes the same swap in one step.
 */
#include "platform/ui/controllers/PageViewController.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/CairoGraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Window.h"
#include "platform/ui/controllers/PageControl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ui {

using Direction = PageViewControllerNavigationDirection;

namespace {

// Draws the pages of a running curl: the pages that stay flat, then the turning leaf.
class CurlView : public View {
public:
    // The same object as the running turn's curl, so a fold changed there shows up at the next
    // redraw without being handed over again.
    std::shared_ptr<PageCurl> curl;
    // Filled only when two pages face each other: the page on the far side of the spine from the
    // turning leaf. With a single page the curl's own sheets cover the whole area.
    std::vector<PageCurl::Sheet> flat;
    double scale = 1;

    ~CurlView() override {
        if (m_surface)
            cairo_surface_destroy(m_surface);
    }

    // Expects `cr` in this view's points. The flat pages go down first because the leaf and its
    // shadow may reach over them.
    void render(cairo_t* cr) {
        for (const auto& sheet : flat) {
            if (!sheet.image || !sheet.image->surface())
                continue;
            cairo_save(cr);
            cairo_rectangle(cr, sheet.rect.x(), sheet.rect.y(), sheet.rect.width(), sheet.rect.height());
            cairo_clip(cr);
            // The image is stretched to fill its rect. An image with an empty side skips the
            // scaling, which would divide by zero.
            Size s = sheet.image->size();
            cairo_translate(cr, sheet.rect.x(), sheet.rect.y());
            if (s.width > 0 && s.height > 0)
                cairo_scale(cr, sheet.rect.width() / s.width, sheet.rect.height() / s.height);
            cairo_set_source_surface(cr, sheet.image->surface(), 0, 0);
            cairo_paint(cr);
            cairo_restore(cr);
        }
        if (curl)
            curl->draw(cr);
    }

    void drawRect(GraphicsContext& ctx, const Rect&) override {
        // Straight into a Cairo target when there is one; else through an image of our own.
        if (auto* cairoCtx = dynamic_cast<CairoGraphicsContext*>(&ctx)) {
            render(cairoCtx->cairo());
            return;
        }
        Size size = bounds().size;
        // Rounded up so that a fractional size still gets its last partly covered pixel: 100.3
        // points at scale 2 is 200.6, hence 201 pixels. The floor of 1 keeps an empty view from
        // asking for a surface without pixels.
        int pw = std::max(1, int(std::ceil(size.width * scale))), ph = std::max(1, int(std::ceil(size.height * scale)));
        // The surface is kept from frame to frame and replaced only when the pixel size changes,
        // since a curl redraws many times a second at one size.
        if (!m_surface || cairo_image_surface_get_width(m_surface) != pw ||
            cairo_image_surface_get_height(m_surface) != ph) {
            if (m_surface)
                cairo_surface_destroy(m_surface);
            // No device scale on this one: drawImage scales by the image's own scale.
            m_surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
        }
        cairo_t* cr = cairo_create(m_surface);
        cairo_scale(cr, scale, scale);
        // A reused surface still holds the last frame. Clearing it first keeps the old leaf and
        // shadow from showing through wherever the new frame leaves pixels transparent.
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        render(cr);
        cairo_destroy(cr);
        // Flushing completes pending Cairo drawing before the pixels are read as an image; marking
        // the surface dirty makes Cairo drop anything it cached about the old contents.
        cairo_surface_flush(m_surface);
        cairo_surface_mark_dirty(m_surface);
        if (auto image = Image::imageWithSurface(m_surface, scale, "curl"))
            ctx.drawImage(*image, bounds());
    }

    // Touches go to the page view controller's recognisers, not through here.
    void touchesBegan(const TouchSet&, const Event&) override {}

private:
    cairo_surface_t* m_surface = nullptr;
};

// Maps 0..1 onto 0..1, fast at first and slowing to a stop: s = 0.5 gives 1 - 0.25 = 0.75.
double easeOut(double s) { return 1 - (1 - s) * (1 - s); }

} // namespace

// Everything one turn needs from beginTurn to endTurn. It is held by a unique pointer, so
// references into it die when endTurn returns.
struct PageViewController::Turn {
    Direction direction = Direction::Forward;
    // The pages on show when the turn began, and those that replace them if it completes. Both are
    // kept because either set may have to be put back or taken away at the end.
    ViewControllers previous, pending;
    // True while a finger drives the turn. animateTurnTo clears it, after which further pan events
    // leave the turn alone.
    bool interactive = false;
    // Set for pans, taps and turnPage, but not for setViewControllers; the delegate hears only
    // about turns with this set.
    bool byUser = false;
    // Whether the controller had appeared at the start. endTurn goes by this stored value rather
    // than the current state, so that begin and end appearance calls stay paired.
    bool shown = false;
    Point start;           // where the finger went down (view space)
    Point grab;            // the point of the free edge the turn pulls
    Point finger;          // the grabbed point's current target
    bool uncurl = false;   // a single page coming back from the spine side
    std::shared_ptr<PageCurl> curl;
    double t = 0;          // 0 not turned ... 1 turned over
    // 0 means that no animation timer is running.
    uint64_t timer = 0;
    // Called last in endTurn, with whether the new pages were kept.
    std::function<void(bool)> completion;
};

// The default answer keeps the present spine, so a delegate without an opinion changes nothing on
// rotation.
PageViewControllerSpineLocation PageViewControllerDelegate::spineLocationForInterfaceOrientation(
    PageViewController& pvc, InterfaceOrientation) {
    return pvc.spineLocation();
}

std::shared_ptr<PageViewController> PageViewController::initWithTransitionStyle(
    PageViewControllerTransitionStyle style, PageViewControllerNavigationOrientation orientation, Options options) {
    return std::make_shared<PageViewController>(style, orientation, options);
}

// Scrolling has no spine whatever the options say, and a curl without one gets Min, because a leaf
// has to hang from some edge. m_doubleSided is worked out from the member m_spine, so m_spine must
// be declared before it in the class.
PageViewController::PageViewController(PageViewControllerTransitionStyle style,
                                       PageViewControllerNavigationOrientation orientation, Options options)
    : m_style(style),
      m_orientation(orientation),
      m_spine(style == PageViewControllerTransitionStyle::Scroll ? PageViewControllerSpineLocation::None
              : options.spineLocation == PageViewControllerSpineLocation::None ? PageViewControllerSpineLocation::Min
                                                                               : options.spineLocation),
      m_spacing(options.interPageSpacing),
      m_doubleSided(m_spine == PageViewControllerSpineLocation::Mid) {}

// The timer's callback holds a weak pointer and would do no harm, but left alone it would go on
// firing in the main run loop.
PageViewController::~PageViewController() {
    if (m_turnState && m_turnState->timer)
        foundation::RunLoop::main().cancelTimer(m_turnState->timer);
}

// Both are created in viewDidLoad, so ask for them once the view has loaded.
std::vector<std::shared_ptr<GestureRecognizer>> PageViewController::gestureRecognizers() const {
    return {m_pan, m_tap};
}

void PageViewController::loadView() {
    ViewController::loadView();
    view()->setBackgroundColor(foundation::Color::clear());
}

void PageViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // The recognisers are kept by this controller, so a strong pointer in their callbacks would
    // form a cycle and neither would ever be freed.
    std::weak_ptr<PageViewController> weakSelf = std::static_pointer_cast<PageViewController>(shared_from_this());
    m_pan = std::make_shared<PanGestureRecognizer>([weakSelf](GestureRecognizer& g) {
        if (auto self = weakSelf.lock())
            self->handlePan(static_cast<PanGestureRecognizer&>(g));
    });
    m_tap = std::make_shared<TapGestureRecognizer>([weakSelf](GestureRecognizer& g) {
        if (auto self = weakSelf.lock())
            self->handleTap(static_cast<TapGestureRecognizer&>(g));
    });
    view()->addGestureRecognizer(m_pan);
    view()->addGestureRecognizer(m_tap);
    // Pages may be set before the view exists, and installPages then leaves the view work undone.
    // Their views are attached here and get their frames at the first layout pass.
    for (auto& p : m_pages)
        view()->addSubview(p->view());
}

bool PageViewController::showsTwoPages() const { return m_spine == PageViewControllerSpineLocation::Mid; }

// Frames in reading order: one, or two when the spine is in the middle. The result is empty before
// the view loads, so callers that index into it check for a loaded view first.
std::vector<Rect> PageViewController::pageFrames() const {
    if (!isViewLoaded())
        return {};
    Rect b = const_cast<PageViewController*>(this)->view()->bounds();
    if (!showsTwoPages())
        return {b};
    if (m_orientation == PageViewControllerNavigationOrientation::Horizontal) {
        // Rounding down puts the seam on a whole point, and the second page takes the remainder: a
        // width of 1025 splits into 512 and 513, with no gap or overlap.
        double half = std::floor(b.width() / 2);
        return {{b.x(), b.y(), half, b.height()}, {b.x() + half, b.y(), b.width() - half, b.height()}};
    }
    double half = std::floor(b.height() / 2);
    return {{b.x(), b.y(), b.width(), half}, {b.x(), b.y() + half, b.width(), b.height() - half}};
}

// Pixels per point of the window, or 1 while the view is in no window.
double PageViewController::scale() const {
    if (isViewLoaded())
        if (auto w = const_cast<PageViewController*>(this)->view()->window())
            return w->scale();
    return 1;
}

// Puts the current pages at rest. It also undoes what a turn did to them: views hidden for a curl
// are shown again and views moved by a scroll return to their frames.
void PageViewController::layoutPages() {
    if (!isViewLoaded())
        return;
    auto frames = pageFrames();
    for (size_t i = 0; i < m_pages.size(); ++i) {
        auto v = m_pages[i]->view();
        if (v->superview() != view())
            view()->addSubview(v);
        // With more pages than frames, the surplus pages share the last frame instead of reading
        // past the end.
        v->setFrame(frames[std::min(i, frames.size() - 1)]);
        v->setHidden(false);
    }
    if (m_pageControl) {
        Rect b = view()->bounds();
        m_pageControl->setFrame({b.x(), b.maxY() - PageControl::Height, b.width(), PageControl::Height});
        // Page views added above would otherwise cover the control.
        view()->bringSubviewToFront(m_pageControl);
    }
}

void PageViewController::viewWillLayoutSubviews() {
    Rect b = view()->bounds();
    // The first layout with a real size settles the orientation; after that only
    // viewWillTransitionToSize changes it. A square counts as portrait.
    if (!m_interfaceOrientation && !b.isEmpty())
        m_interfaceOrientation = b.width() > b.height() ? InterfaceOrientation::LandscapeLeft
                                                        : InterfaceOrientation::Portrait;
    // During a turn the page views belong to the turn. Laying them out now would show pages hidden
    // behind the curl or snap a scroll back to its start.
    if (!m_turnState)
        layoutPages();
    else if (m_curlView)
        m_curlView->setFrame(b);
    updatePageControl();
}

void PageViewController::viewWillTransitionToSize(Size size, TransitionCoordinator& coordinator) {
    ViewController::viewWillTransitionToSize(size, coordinator);
    auto now = size.width > size.height ? InterfaceOrientation::LandscapeLeft : InterfaceOrientation::Portrait;
    // With no orientation known yet there is nothing to have changed from, so the delegate is not
    // asked.
    bool changed = m_interfaceOrientation && *m_interfaceOrientation != now;
    m_interfaceOrientation = now;
    if (!changed || m_style != PageViewControllerTransitionStyle::PageCurl)
        return;
    // A running turn was built on frames for the old spine, so it has to go before the spine can
    // change.
    cancelTurnNow();
    if (auto d = delegate()) {
        // Pages set from inside the callback apply at once: the book is being rebuilt, not turned.
        m_inSpineCallback = true;
        auto spine = d->spineLocationForInterfaceOrientation(*this, now);
        m_inSpineCallback = false;
        // An answer of None keeps the spine as it was.
        if (spine != PageViewControllerSpineLocation::None)
            m_spine = spine;
        if (m_spine == PageViewControllerSpineLocation::Mid)
            m_doubleSided = true;
    }
    if (isViewLoaded())
        view()->setNeedsLayout();
}

// Pages arriving in a running turn are not yet in m_pages and so are left out; beginTurn and
// endTurn make their appearance calls directly.
std::vector<std::shared_ptr<ViewController>> PageViewController::appearanceChildren() const {
    std::vector<std::shared_ptr<ViewController>> shown;
    for (auto& p : m_pages)
        if (p->isViewLoaded() && isViewLoaded() && p->view()->superview())
            shown.push_back(p);
    return shown;
}

// Swaps the pages at once. Pages in both the old and the new set get no containment or appearance
// calls. The order matters: children are added and appearance begun before the views change,
// appearance is ended after it, and only then do the leaving pages lose their parent.
void PageViewController::installPages(const ViewControllers& pages) {
    const bool shown = appearanceState() == AppearanceState::Appeared;
    auto old = m_pages;
    ViewControllers leaving, arriving;
    for (auto& p : old)
        if (std::find(pages.begin(), pages.end(), p) == pages.end())
            leaving.push_back(p);
    for (auto& p : pages)
        if (std::find(old.begin(), old.end(), p) == old.end())
            arriving.push_back(p);
    auto self = shared_from_this();
    for (auto& p : arriving)
        addChildViewController(p);
    if (shown) {
        for (auto& p : arriving)
            p->beginAppearanceTransition(true, false);
        for (auto& p : leaving)
            p->beginAppearanceTransition(false, false);
    }
    m_pages = pages;
    if (isViewLoaded()) {
        for (auto& p : leaving)
            if (p->isViewLoaded())
                p->view()->removeFromSuperview();
        layoutPages();
        // Lays out the new pages now, so that they are told they have appeared with their final
        // layout in place.
        for (auto& p : arriving)
            p->view()->layoutIfNeeded();
    }
    if (shown) {
        for (auto& p : leaving)
            p->endAppearanceTransition();
        for (auto& p : arriving)
            p->endAppearanceTransition();
    }
    for (auto& p : leaving)
        p->removeFromParentViewController();
    for (auto& p : arriving)
        p->didMoveToParentViewController(self);
    updatePageControl();
}

bool PageViewController::setViewControllers(ViewControllers controllers, Direction direction, bool animated,
                                            std::function<void(bool)> completion) {
    // Null entries are dropped first, so a list of nothing but nulls is refused like an empty one.
    // Of more than two pages the first two are kept.
    std::erase(controllers, nullptr);
    if (controllers.empty()) {
        std::fprintf(stderr, "A page view controller needs at least one page.\n");
        return false;
    }
    if (controllers.size() > 2)
        controllers.resize(2);
    // A turn still running is rolled back first, and its completion is called with false before
    // the new pages are looked at.
    cancelTurnNow();
    // Animation needs a visible view with pages to turn from, and as many new pages as old ones.
    // In all other cases the pages are swapped at once and completion gets true.
    const bool canAnimate = animated && !m_inSpineCallback && isViewLoaded() && view()->window() && !m_pages.empty() &&
                            appearanceState() == AppearanceState::Appeared &&
                            controllers.size() == m_pages.size();
    if (canAnimate && controllers != m_pages) {
        // Starting at the first frame's origin makes a horizontal curl pull the leaf by its top
        // corner, since beginTurn takes the height of the grabbed point from here.
        auto start = pageFrames().front().origin;
        if (beginTurn(direction, controllers, false, start, false, std::move(completion))) {
            animateTurnTo(1);
            return true;
        }
        return false;
    }
    installPages(controllers);
    if (completion)
        completion(true);
    return true;
}

// Asks the data source for the pages a turn would bring in, in reading order; an empty result
// means no turn. Two-page curls need a full pair: from pages 3 and 4, forward gives {5, 6} and
// reverse {1, 2}, and if only page 5 follows there is no turn.
ViewControllers PageViewController::pendingPagesFor(Direction direction) {
    auto source = dataSource();
    if (!source || m_pages.empty())
        return {};
    const bool two = showsTwoPages() && m_style == PageViewControllerTransitionStyle::PageCurl;
    if (direction == Direction::Forward) {
        auto first = source->viewControllerAfterViewController(*this, *m_pages.back());
        if (!first)
            return {};
        if (!two)
            return {first};
        auto second = source->viewControllerAfterViewController(*this, *first);
        if (!second)
            return {};
        return {first, second};
    }
    // Going back, the nearer page is found first and belongs second, hence the swapped order in
    // the result.
    auto last = source->viewControllerBeforeViewController(*this, *m_pages.front());
    if (!last)
        return {};
    if (!two)
        return {last};
    auto before = source->viewControllerBeforeViewController(*this, *last);
    if (!before)
        return {};
    return {before, last};
}

// The view is resized to the frame before it is drawn, so the snapshot need not be stretched to
// fit. Its origin is left alone.
std::shared_ptr<Image> PageViewController::snapshotOf(const std::shared_ptr<ViewController>& page, const Rect& frame) {
    auto v = page->view();
    if (v->frame().size != frame.size)
        v->setFrame({v->frame().origin, frame.size});
    return v->snapshotImage(scale());
}

// Sets up a turn at t = 0 without moving it; the caller then drives it by updateTurn,
// animateTurnTo or endTurn. Returns false, with nothing changed, if a turn is running, there are
// no pending pages or the view is not loaded.
bool PageViewController::beginTurn(Direction direction, ViewControllers pending, bool interactive, Point start,
                                   bool byUser, std::function<void(bool)> completion) {
    if (m_turnState || pending.empty() || !isViewLoaded())
        return false;
    auto self = shared_from_this();
    auto turn = std::make_unique<Turn>();
    turn->direction = direction;
    turn->previous = m_pages;
    turn->pending = pending;
    turn->interactive = interactive;
    turn->byUser = byUser;
    turn->start = start;
    turn->completion = std::move(completion);
    turn->shown = appearanceState() == AppearanceState::Appeared;
    // Pending pages become children before their views are used. If the turn falls back, endTurn
    // removes them again.
    for (auto& p : pending)
        if (p->parentViewController() != self)
            addChildViewController(p);
    auto frames = pageFrames();
    auto frameOf = [&](size_t i) { return frames[std::min(i, frames.size() - 1)]; };
    // Frames and layout come before the snapshots below, which would otherwise show the pages at
    // an old size.
    for (size_t i = 0; i < pending.size(); ++i) {
        auto v = pending[i]->view();
        v->setFrame(frameOf(i));
        v->layoutIfNeeded();
    }
    if (byUser)
        if (auto d = delegate())
            d->willTransitionToViewControllers(*this, pending);
    // Opens the appearance change for both sets; endTurn closes it, or reverses it if the turn
    // falls back.
    if (turn->shown) {
        for (auto& p : pending)
            p->beginAppearanceTransition(true, true);
        for (auto& p : turn->previous)
            p->beginAppearanceTransition(false, true);
    }

    const bool horizontal = m_orientation == PageViewControllerNavigationOrientation::Horizontal;
    const bool forward = direction == Direction::Forward;
    if (m_style == PageViewControllerTransitionStyle::PageCurl) {
        auto curlView = std::make_shared<CurlView>();
        curlView->scale = scale();
        std::vector<std::shared_ptr<Image>> now, next;
        for (size_t i = 0; i < m_pages.size(); ++i)
            now.push_back(snapshotOf(m_pages[i], frameOf(i)));
        for (size_t i = 0; i < pending.size(); ++i)
            next.push_back(snapshotOf(pending[i], frameOf(i)));
        if (showsTwoPages() && now.size() == 2 && next.size() == 2) {
            // Two facing pages: forward turns the second page over the spine, reverse the first.
            Rect leaf = forward ? frames[1] : frames[0];
            CurlHinge hinge = horizontal ? (forward ? CurlHinge::Left : CurlHinge::Right)
                                         : (forward ? CurlHinge::Top : CurlHinge::Bottom);
            turn->curl = std::make_shared<PageCurl>(leaf, hinge);
            // Going from pages 3 and 4 to 5 and 6, page 4 is the front of the leaf, 5 its back, 6
            // lies beneath it and 3 stays flat. The back's rect is the facing frame, where it
            // comes to rest once turned.
            if (forward) {
                turn->curl->setFront({now[1], frames[1]});
                turn->curl->setUnder({next[1], frames[1]});
                if (m_doubleSided)
                    turn->curl->setBack({next[0], frames[0]});
                curlView->flat.push_back({now[0], frames[0]});
            } else {
                // The mirror case: going back from 3 and 4 to 1 and 2, page 3 is the front, 2 its
                // back, 1 lies beneath and 4 stays flat.
                turn->curl->setFront({now[0], frames[0]});
                turn->curl->setUnder({next[0], frames[0]});
                if (m_doubleSided)
                    turn->curl->setBack({next[1], frames[1]});
                curlView->flat.push_back({now[1], frames[1]});
            }
        } else {
            Rect leaf = frames[0];
            // A single page hinges at the left or top in both directions. Reverse plays the
            // forward curl backwards, so the incoming page is the leaf and the current one lies
            // beneath.
            turn->curl = std::make_shared<PageCurl>(leaf, horizontal ? CurlHinge::Left : CurlHinge::Top);
            if (forward) {
                turn->curl->setFront({now[0], leaf});
                turn->curl->setUnder({next[0], leaf});
            } else {
                // The previous page comes back over this one from the spine side.
                turn->uncurl = true;
                turn->curl->setFront({next[0], leaf});
                turn->curl->setUnder({now[0], leaf});
            }
        }
        Rect leaf = turn->curl->leafRect();
        // The turn pulls the free edge wherever the finger went down, at the finger's position
        // along the spine. The point is taken 1 inside the leaf: for a leaf spanning x 0 to 400
        // hinged at the left, a start at y = 250 grabs (399, 250). Clamping covers a start outside
        // the leaf.
        switch (turn->curl->hinge()) {
        case CurlHinge::Left: turn->grab = {leaf.maxX() - 1, std::clamp(start.y, leaf.minY(), leaf.maxY())}; break;
        case CurlHinge::Right: turn->grab = {leaf.minX() + 1, std::clamp(start.y, leaf.minY(), leaf.maxY())}; break;
        case CurlHinge::Top: turn->grab = {std::clamp(start.x, leaf.minX(), leaf.maxX()), leaf.maxY() - 1}; break;
        case CurlHinge::Bottom: turn->grab = {std::clamp(start.x, leaf.minX(), leaf.maxX()), leaf.minY() + 1}; break;
        }
        turn->finger = turn->grab;
        turn->curl->setBounds(view()->bounds());
        // An uncurling leaf starts fully turned over, at curl progress 1; otherwise finger and
        // grabbed point coincide and the leaf lies flat.
        if (turn->uncurl)
            turn->curl->setProgress(turn->grab, 1);
        else
            turn->curl->setTouch(turn->grab, turn->grab);
        curlView->curl = turn->curl;
        curlView->setFrame(view()->bounds());
        // The curl view draws snapshots in place of the live pages. They stay hidden until
        // layoutPages runs at the end of the turn.
        for (auto& p : m_pages)
            p->view()->setHidden(true);
        view()->addSubview(curlView);
        m_curlView = curlView;
    } else {
        // Scrolling: the next pages wait beside the current ones and move with them.
        Rect b = view()->bounds();
        // The gap between pages is part of the distance: a width of 400 with spacing 20 places the
        // next page 420 away.
        double step = (horizontal ? b.width() : b.height()) + m_spacing;
        for (size_t i = 0; i < pending.size(); ++i) {
            auto v = pending[i]->view();
            Rect f = frameOf(i);
            v->setFrame(horizontal ? f.offsetBy(forward ? step : -step, 0) : f.offsetBy(0, forward ? step : -step));
            view()->addSubview(v);
        }
    }
    m_turnState = std::move(turn);
    return true;
}

// Moves the running turn to a finger position in view space and sets t to match. There must be a
// turn, since m_turnState is used unchecked.
void PageViewController::updateTurn(Point finger) {
    auto& turn = *m_turnState;
    const bool horizontal = m_orientation == PageViewControllerNavigationOrientation::Horizontal;
    const bool forward = turn.direction == Direction::Forward;
    if (turn.curl) {
        if (turn.uncurl) {
            Rect leaf = turn.curl->leafRect();
            // A page coming back follows the drag as a share of the leaf: 100 points on a
            // 400-point leaf give t = 0.25 and curl progress 0.75. Dragging the other way is held
            // at 0.
            double drag = horizontal ? finger.x - turn.start.x : finger.y - turn.start.y;
            double length = horizontal ? leaf.width() : leaf.height();
            turn.t = std::clamp(drag / std::max(1.0, length), 0.0, 1.0);
            turn.curl->setProgress(turn.grab, 1 - turn.t);
        } else {
            // The finger's movement is applied to the grabbed point, so the edge does not jump to
            // the finger: going down at x = 300 and moving to 250 takes a grabbed point at 399 to
            // 349. The curl itself then says how far it has turned.
            turn.finger = turn.grab + (finger - turn.start);
            turn.curl->setTouch(turn.grab, turn.finger);
            turn.t = turn.curl->progress();
        }
        if (m_curlView)
            m_curlView->setNeedsDisplay();
        return;
    }
    Rect b = view()->bounds();
    double length = (horizontal ? b.width() : b.height()) + m_spacing;
    double drag = horizontal ? finger.x - turn.start.x : finger.y - turn.start.y;
    // Positive in the turning direction, whichever way that is. For a forward turn with length 420
    // and a drag of -105, t is 0.25, the old page sits at -105 and the new one at 315. The clamp
    // stops pages from sliding past either end.
    double along = forward ? -drag : drag;
    turn.t = std::clamp(along / std::max(1.0, length), 0.0, 1.0);
    double offset = (forward ? -1 : 1) * turn.t * length;
    auto frames = pageFrames();
    // Positions are worked out from the resting frames, not from where the views are now, so
    // repeated updates do not add up.
    for (size_t i = 0; i < turn.previous.size(); ++i) {
        Rect f = frames[std::min(i, frames.size() - 1)];
        turn.previous[i]->view()->setFrame(horizontal ? f.offsetBy(offset, 0) : f.offsetBy(0, offset));
    }
    for (size_t i = 0; i < turn.pending.size(); ++i) {
        Rect f = frames[std::min(i, frames.size() - 1)];
        double o = offset + (forward ? length : -length);
        turn.pending[i]->view()->setFrame(horizontal ? f.offsetBy(o, 0) : f.offsetBy(0, o));
    }
}

double PageViewController::turnProgress() const { return m_turnState ? m_turnState->t : 0; }

// Null without a turn and during a scrolling one. The pointer is good only until the turn ends.
const PageCurl* PageViewController::currentCurl() const {
    return m_turnState ? m_turnState->curl.get() : nullptr;
}

// Decides where a released turn goes. With `complete` false it falls back. Otherwise a velocity
// above FlingVelocity turns the page from any position, one of -FlingVelocity or lower drops it,
// and in between t must exceed 0.25: at rest, 0.3 goes over and 0.2 falls back.
void PageViewController::finishTurn(bool complete, double velocityTowardsTurn) {
    if (!m_turnState)
        return;
    // Released past the middle of the page, or flung: the page goes over; else it falls back.
    bool done = complete && (velocityTowardsTurn > FlingVelocity ||
                             (m_turnState->t > 0.25 && velocityTowardsTurn > -FlingVelocity));
    animateTurnTo(done ? 1 : 0);
}

// Runs the turn from where it is now to 0 or 1 on a timer, then ends it. Start values are copied
// into the callback, because the turn itself changes with each step.
void PageViewController::animateTurnTo(double target) {
    auto& turn = *m_turnState;
    turn.interactive = false;
    const double fromT = turn.t;
    const Point fromFinger = turn.finger;
    Point toFinger = turn.grab;
    if (turn.curl && !turn.uncurl && target >= 1) {
        // Over the spine to the mirror image of the grabbed point.
        Point leafGrab = turn.curl->toLeaf(turn.grab);
        // In leaf space the spine is at u = 0, so negating u mirrors the point across it: a point
        // at 399 ends at -399. When falling back, the target stays the grabbed point, which is the
        // flat leaf.
        toFinger = turn.curl->fromLeaf({-leafGrab.x, leafGrab.y});
    }
    // Time shrinks with the distance left but not below a quarter of TurnDuration: from 0.3 to 1
    // takes 0.7 of it, from 0.1 to 0 takes 0.25 rather than 0.1.
    const double duration = TurnDuration * std::max(0.25, std::abs(target - fromT));
    auto& loop = foundation::RunLoop::main();
    const double startTime = loop.time();
    std::weak_ptr<PageViewController> weakSelf = std::static_pointer_cast<PageViewController>(shared_from_this());
    auto step = [weakSelf, startTime, duration, fromT, target, fromFinger, toFinger] {
        // The strong pointer held here keeps the controller alive through the callbacks that
        // endTurn makes. A step that finds no turn has nothing to do.
        auto self = weakSelf.lock();
        if (!self || !self->m_turnState)
            return;
        auto& t = *self->m_turnState;
        double s = std::clamp((foundation::RunLoop::main().time() - startTime) / duration, 0.0, 1.0);
        double e = easeOut(s);
        const bool horizontal = self->m_orientation == PageViewControllerNavigationOrientation::Horizontal;
        if (t.curl && !t.uncurl) {
            t.finger = {fromFinger.x + (toFinger.x - fromFinger.x) * e, fromFinger.y + (toFinger.y - fromFinger.y) * e};
            t.curl->setTouch(t.grab, t.finger);
            // Interpolated on its own instead of read from the curl, so that t arrives exactly at
            // the target.
            t.t = fromT + (target - fromT) * e;
            if (self->m_curlView)
                self->m_curlView->setNeedsDisplay();
        } else if (t.curl) {
            t.t = fromT + (target - fromT) * e;
            t.curl->setProgress(t.grab, 1 - t.t);
            if (self->m_curlView)
                self->m_curlView->setNeedsDisplay();
        } else {
            // Scrolling reuses updateTurn by turning progress back into a finger position: forward
            // at 0.5 with length 420 is 210 left of the start, from which updateTurn gets 0.5
            // again.
            double along = fromT + (target - fromT) * e;
            Rect b = self->view()->bounds();
            double length = (horizontal ? b.width() : b.height()) + self->m_spacing;
            bool forward = t.direction == Direction::Forward;
            Point f = t.start;
            double d = (forward ? -1 : 1) * along * length;
            self->updateTurn(horizontal ? Point{f.x + d, f.y} : Point{f.x, f.y + d});
        }
        if (s >= 1) {
            // The timer is cleared first so that endTurn does not cancel it a second time. `t`
            // must not be touched after endTurn, which destroys the turn.
            foundation::RunLoop::main().cancelTimer(t.timer);
            t.timer = 0;
            self->endTurn(target >= 1);
        }
    };
    // Keeps a turn to one timer, so two animations cannot pull it in different directions.
    if (turn.timer)
        loop.cancelTimer(turn.timer);
    turn.timer = loop.addTimer(1.0 / 60, step, 1.0 / 60);
}

// Settles a turn either way. `completed` says whether the new pages stay, `finished` is passed on
// to the delegate as whether the animation ran its course; cancelTurnNow gives false for both.
void PageViewController::endTurn(bool completed, bool finished) {
    if (!m_turnState)
        return;
    // Moved out before anything is called, so that a delegate or completion that starts another
    // turn finds none running.
    auto turn = std::move(m_turnState);
    auto self = std::static_pointer_cast<PageViewController>(shared_from_this());
    if (turn->timer)
        foundation::RunLoop::main().cancelTimer(turn->timer);
    if (m_curlView) {
        m_curlView->removeFromSuperview();
        m_curlView.reset();
    }
    if (completed) {
        // Set before layoutPages, which places whatever m_pages holds. A page that is in both sets
        // keeps its view and its parent.
        m_pages = turn->pending;
        for (auto& p : turn->previous)
            if (std::find(m_pages.begin(), m_pages.end(), p) == m_pages.end() && p->isViewLoaded())
                p->view()->removeFromSuperview();
        layoutPages();
        if (turn->shown) {
            for (auto& p : turn->previous)
                p->endAppearanceTransition();
            for (auto& p : turn->pending)
                p->endAppearanceTransition();
        }
        // Pages lose their parent only after their disappearance has been reported as ended.
        for (auto& p : turn->previous)
            if (std::find(m_pages.begin(), m_pages.end(), p) == m_pages.end())
                p->removeFromParentViewController();
        for (auto& p : turn->pending)
            p->didMoveToParentViewController(self);
    } else {
        for (auto& p : turn->pending)
            if (std::find(m_pages.begin(), m_pages.end(), p) == m_pages.end() && p->isViewLoaded())
                p->view()->removeFromSuperview();
        layoutPages();
        if (turn->shown) {
            // These pages were told they were about to appear and those before were told they were
            // leaving. Each now gets the opposite begin call and an end, so both finish in the
            // state they really are in.
            for (auto& p : turn->pending) {
                p->beginAppearanceTransition(false, true);
                p->endAppearanceTransition();
            }
            for (auto& p : turn->previous) {
                p->beginAppearanceTransition(true, true);
                p->endAppearanceTransition();
            }
        }
        for (auto& p : turn->pending)
            if (std::find(m_pages.begin(), m_pages.end(), p) == m_pages.end())
                p->removeFromParentViewController();
    }
    updatePageControl();
    if (turn->byUser)
        if (auto d = delegate())
            d->didFinishAnimating(*this, finished, turn->previous, completed);
    // Comes after the pages, the page control and the delegate are up to date, so it sees the
    // final state and may start the next turn.
    if (turn->completion)
        turn->completion(completed);
}

void PageViewController::cancelTurnNow() {
    // Cut short: the animation did not finish and the old pages stay.
    if (m_turnState)
        endTurn(false, false);
}

// Turns a page as if the user had done it, delegate calls included. Returns false if a turn is
// running or there is no page that way.
bool PageViewController::turnPage(Direction direction, bool animated) {
    if (m_turnState || m_pages.empty() || !isViewLoaded())
        return false;
    auto pending = pendingPagesFor(direction);
    if (pending.empty())
        return false;
    Rect b = view()->bounds();
    // Starting from the centre makes a curl pull the middle of the free edge instead of a corner.
    if (!beginTurn(direction, pending, false, {b.midX(), b.midY()}, true, {}))
        return false;
    if (animated)
        animateTurnTo(1);
    else
        endTurn(true);
    return true;
}

void PageViewController::handlePan(PanGestureRecognizer& pan) {
    const bool horizontal = m_orientation == PageViewControllerNavigationOrientation::Horizontal;
    switch (pan.state()) {
    case GestureRecognizerState::Began: {
        if (m_turnState)
            return;
        // The direction comes from the distance covered before the pan was recognised; leftward or
        // upward is forward.
        Point tr = pan.translationInView(view().get());
        double primary = horizontal ? tr.x : tr.y, secondary = horizontal ? tr.y : tr.x;
        // A drag mostly across the turning direction is not a turn.
        if (std::abs(primary) < 1 || std::abs(primary) * 2 < std::abs(secondary))
            return;
        Direction direction = primary < 0 ? Direction::Forward : Direction::Reverse;
        auto pending = pendingPagesFor(direction);
        if (pending.empty())
            return; // the end of the book
        Point location = pan.locationInView(view().get());
        // Location less translation is where the finger went down. Updating at once makes up for
        // the distance already covered: at 280 after moving -20, the start is 300 and the page
        // moves by 20 straight away.
        if (beginTurn(direction, pending, true, location - tr, true, {}))
            updateTurn(location);
        break;
    }
    case GestureRecognizerState::Changed:
        // A pan that started no turn, or one made while a turn is animating, is ignored here and
        // at its end.
        if (m_turnState && m_turnState->interactive)
            updateTurn(pan.locationInView(view().get()));
        break;
    case GestureRecognizerState::Ended:
        if (m_turnState && m_turnState->interactive) {
            Point v = pan.velocityInView(view().get());
            double along = horizontal ? v.x : v.y;
            // finishTurn wants velocity positive in the turning direction, and a forward turn
            // moves towards smaller coordinates: -800 becomes 800.
            if (m_turnState->direction == Direction::Forward)
                along = -along;
            finishTurn(true, along);
        }
        break;
    case GestureRecognizerState::Cancelled:
    case GestureRecognizerState::Failed:
        // An interrupted pan falls back however far the page had come.
        if (m_turnState && m_turnState->interactive)
            finishTurn(false, 0);
        break;
    default: break;
    }
}

void PageViewController::handleTap(TapGestureRecognizer& tap) {
    if (tap.state() != GestureRecognizerState::Ended || m_turnState)
        return;
    // Taps near the outer edges turn; the middle of the book is left alone.
    Point p = tap.locationInView(view().get());
    Rect b = view()->bounds();
    const bool horizontal = m_orientation == PageViewControllerNavigationOrientation::Horizontal;
    double pos = horizontal ? p.x - b.minX() : p.y - b.minY();
    double length = horizontal ? b.width() : b.height();
    // The band is narrower with two pages on show. A single 400-point page turns forward from 320
    // on and back up to 80; two pages across 800 points also have 80 at each end.
    double band = length * (showsTwoPages() ? 0.1 : 0.2);
    if (pos >= length - band)
        turnPage(Direction::Forward, true);
    else if (pos <= band)
        turnPage(Direction::Reverse, true);
}

// Brings the control into line with the data source: created when a count of 0 or more is given,
// removed when the count is negative or there is no source. Curling controllers have none.
void PageViewController::updatePageControl() {
    if (m_style != PageViewControllerTransitionStyle::Scroll || !isViewLoaded())
        return;
    auto source = dataSource();
    int count = source ? source->presentationCountForPageViewController(*this) : -1;
    if (count < 0) {
        if (m_pageControl) {
            m_pageControl->removeFromSuperview();
            m_pageControl.reset();
        }
        return;
    }
    if (!m_pageControl) {
        m_pageControl = std::make_shared<PageControl>();
        // The control only displays the position, so it takes no touches itself.
        m_pageControl->setUserInteractionEnabled(false);
        view()->addSubview(m_pageControl);
        Rect b = view()->bounds();
        m_pageControl->setFrame({b.x(), b.maxY() - PageControl::Height, b.width(), PageControl::Height});
    }
    m_pageControl->setNumberOfPages(count);
    // `source` cannot be null here, since without one the count is -1 and the method has already
    // returned.
    m_pageControl->setCurrentPage(source->presentationIndexForPageViewController(*this));
}

} // namespace ui
