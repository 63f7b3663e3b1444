/*
 * Implements a tree of views: geometry, parent and child links, coordinate conversion, hit
 * testing, layout, drawing and the ownership of constraints. Setters change the model value at
 * once; when the animator captures the change, drawing goes on from a separate presentation value.
 * A change marks flags and asks the window for a frame, then layoutIfNeeded updates constraints,
 * solves and lays out from the root, and drawViewHierarchy paints the tree. The layout engine sits
 * at the root and is looked up by walking the parent links. Each view has a weak and a raw link to
 * its parent, and both have to change together.
 */
#include "platform/ui/View.h"

#include "platform/ui/Animator.h"
#include "platform/ui/CairoGraphicsContext.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/LayoutEngine.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {
bool finiteRect(const Rect& r) {
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}
} // namespace

View::View() = default;

View::View(const Rect& frame) { setFrame(frame); }

// Subviews held elsewhere can outlive this view. Their raw parent link would then dangle, so it is
// cleared here; the weak one expires by itself.
View::~View() {
    for (auto& sub : m_subviews)
        sub->m_parent = nullptr;
    Animator::shared().viewDestroyed(this);
}

// ---------------------------------------------------------------- geometry

void View::setFrame(const Rect& requested) {
    // A broken frame (NaN, infinite, negative size) would poison layout and drawing.
    Rect frame = finiteRect(requested) ? requested : Rect{};
    frame.size.width = std::max(0.0, frame.size.width);
    frame.size.height = std::max(0.0, frame.size.height);
    // The value on screen is read before m_frame changes, otherwise an animation would begin at
    // its own end. This also comes before the equality test, so the animator is asked even about a
    // frame equal to the model's.
    if (Animator::shared().capture(*this, Animator::Property::Frame)) {
        auto current = presentationFrame();
        m_animated.frame = true;
        m_animated.frameValue = current;
    }
    // Setting the same frame again stops here, so a layout pass that repeats its frames does not
    // mark the tree anew.
    if (frame == m_frame)
        return;
    Size oldSize = m_frame.size;
    m_frame = frame;
    // While the flag is on, a change of frame makes an existing engine solve again; it does not
    // create one.
    if (m_translatesAutoresizing)
        if (View* root = rootView(); root->m_engine)
            root->m_engine->setDirty();
    // Moving a view without resizing it leaves its contents as they are, so neither layout nor
    // drawRect has to run.
    if (oldSize != frame.size)
        boundsSizeDidChange(oldSize);
    setNeedsComposite();
}

// Runs after m_frame has its new size: the old size is passed along, and subviews read the new one
// from this view. Autoresizing happens at once rather than in the next layout pass.
void View::boundsSizeDidChange(Size oldSize) {
    setNeedsLayout();
    setNeedsDisplay();
    if (m_autoresizesSubviews)
        for (auto& sub : m_subviews)
            sub->applyAutoresizing(oldSize);
}

void View::applyAutoresizing(Size oldSuper) {
    if (m_autoresizingMask == AutoresizingNone || !m_translatesAutoresizing)
        return;
    auto parent = superview();
    if (!parent)
        return;
    Size newSuper = parent->m_frame.size;
    // Solves one axis. With position 20 and size 40 in a total of 100 that grows to 140, and size
    // and trailing margin flexible, the flexible parts are 40 and 40, so the size takes half of
    // the 40 and becomes 60. The trailing margin is not returned; it is what remains.
    auto axis = [](double pos, double size, double oldTotal, double newTotal, bool flexLead, bool flexSize,
                   bool flexTrail) {
        double delta = newTotal - oldTotal;
        double trail = oldTotal - pos - size;
        double flexible = (flexLead ? pos : 0) + (flexSize ? size : 0) + (flexTrail ? trail : 0);
        int count = int(flexLead) + int(flexSize) + int(flexTrail);
        if (count == 0)
            return std::pair{pos, size};
        // Share the change in proportion to the flexible parts (evenly when they are all zero).
        auto share = [&](bool on, double part) {
            if (!on)
                return 0.0;
            return flexible > 0 ? delta * part / flexible : delta / count;
        };
        return std::pair{pos + share(flexLead, pos), size + share(flexSize, size)};
    };
    uint32_t m = m_autoresizingMask;
    auto [x, w] = axis(m_frame.x(), m_frame.width(), oldSuper.width, newSuper.width, m & FlexibleLeftMargin,
                       m & FlexibleWidth, m & FlexibleRightMargin);
    auto [y, h] = axis(m_frame.y(), m_frame.height(), oldSuper.height, newSuper.height, m & FlexibleTopMargin,
                       m & FlexibleHeight, m & FlexibleBottomMargin);
    // Going through setFrame carries the change on to this view's own subviews.
    setFrame({x, y, w, h});
}

// Resizes around the centre: a 100 by 100 frame at the origin given bounds of 60 by 60 ends up at
// (20, 20).
void View::setBounds(const Rect& bounds) {
    m_boundsOrigin = bounds.origin;
    Point c = center();
    setFrame({c.x - bounds.width() / 2, c.y - bounds.height() / 2, bounds.width(), bounds.height()});
    // Needed when only the origin moved, because setFrame then returns early without asking for a
    // frame.
    setNeedsComposite();
}

void View::setCenter(Point c) { setFrame({c.x - m_frame.width() / 2, c.y - m_frame.height() / 2, m_frame.width(), m_frame.height()}); }

// A transform takes no part in layout. It is applied when drawing and when converting coordinates,
// so a new composite is enough.
void View::setTransform(const AffineTransform& t) {
    if (Animator::shared().capture(*this, Animator::Property::Transform)) {
        auto current = presentationTransform();
        m_animated.transform = true;
        m_animated.transformValue = current;
    }
    m_transform = t;
    setNeedsComposite();
}

// ---------------------------------------------------------------- hierarchy

View* View::rootView() {
    View* v = this;
    while (v->m_parent)
        v = v->m_parent;
    return v;
}

const View* View::rootView() const { return const_cast<View*>(this)->rootView(); }

// Finds the engine through the root and makes it on first use, so all views of one tree share it.
LayoutEngine& View::layoutEngine() {
    View* root = rootView();
    if (!root->m_engine)
        root->m_engine = std::make_unique<LayoutEngine>();
    return *root->m_engine;
}

void View::hierarchyDidChange() {
    if (View* root = rootView(); root->m_engine)
        root->m_engine->hierarchyChanged();
}

// The cast depends on m_isWindow being set for nothing but Window objects.
std::shared_ptr<Window> View::window() const {
    const View* root = rootView();
    if (!root->m_isWindow)
        return nullptr;
    // Null while the window is still being made (no owner yet).
    return std::static_pointer_cast<Window>(const_cast<View*>(root)->weak_from_this().lock());
}

void View::insertSubview(const std::shared_ptr<View>& view, size_t index) {
    // The descent test starts at this view and climbs, so it catches every ancestor of it; a cycle
    // would make the walks to the root endless.
    if (!view || view.get() == this || isDescendantOfView(view.get()))
        return; // a view cannot contain itself or an ancestor
    // Holds the view while its old parent drops its reference.
    auto keep = view;
    // Read before the view is detached, to tell at the end whether the window really changed.
    auto oldWindow = view->window();
    if (auto old = view->superview()) {
        if (old.get() == this) {
            // Within the same parent this is only a change of order, so constraints, engine and
            // move callbacks are left alone.
            auto it = std::find(m_subviews.begin(), m_subviews.end(), view);
            size_t current = size_t(it - m_subviews.begin());
            m_subviews.erase(it);
            // Erasing shifts the later places down by one: in [A, B, C], moving A to index 3
            // leaves [B, C] and the index becomes 2, the end.
            if (index > current)
                --index;
            m_subviews.insert(m_subviews.begin() + std::ptrdiff_t(std::min(index, m_subviews.size())), view);
            setNeedsComposite();
            return;
        }
        view->removeFromSuperview();
    }
    // The view comes from outside this tree, so no view of the tree moves: the tree's
    // engine keeps what it solved and takes the new subtree's constraints in as new
    // ones. The engine is made here when the tree had none and the subtree had one (a
    // constrained view added to a bare window).
    const bool hadEngine = view->m_engine != nullptr;
    if (hadEngine)
        view->m_engine.reset();
    m_subviews.insert(m_subviews.begin() + std::ptrdiff_t(std::min(index, m_subviews.size())), view);
    view->m_superview = weak_from_this();
    view->m_parent = this;
    // The parent link is already set, so the engine found here is that of the whole tree and not
    // the subtree's.
    if (hadEngine)
        layoutEngine().subtreeAdded();
    else if (View* root = rootView(); root->m_engine)
        root->m_engine->subtreeAdded();
    // These marks climb the parent links to reach the ancestors and the window, so they have to
    // follow the linking.
    view->setNeedsLayout();
    view->setNeedsUpdateConstraints();
    didAddSubview(view);
    view->didMoveToSuperview();
    if (view->window() != oldWindow)
        view->didMoveToWindow();
    setNeedsComposite();
}

void View::addSubview(const std::shared_ptr<View>& view) { insertSubview(view, m_subviews.size()); }

void View::insertSubview(const std::shared_ptr<View>& view, const std::shared_ptr<View>& below) {
    auto it = std::find(m_subviews.begin(), m_subviews.end(), below);
    // When `below` is not a subview here, the view goes to the very back.
    insertSubview(view, it == m_subviews.end() ? 0 : size_t(it - m_subviews.begin()));
}

void View::insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& above) {
    auto it = std::find(m_subviews.begin(), m_subviews.end(), above);
    // When `above` is not a subview here, the view goes to the front.
    insertSubview(view, it == m_subviews.end() ? m_subviews.size() : size_t(it - m_subviews.begin()) + 1);
}

void View::bringSubviewToFront(const std::shared_ptr<View>& view) {
    if (view && view->superview().get() == this)
        insertSubview(view, m_subviews.size());
}

void View::sendSubviewToBack(const std::shared_ptr<View>& view) {
    if (view && view->superview().get() == this)
        insertSubview(view, 0);
}

void View::removeFromSuperview() {
    auto parent = superview();
    if (!parent)
        return;
    // The parent's list may hold the last reference; this one keeps the view alive until the
    // callbacks at the end have run.
    auto self = shared_from_this();
    auto oldWindow = window();
    // Called while the view is still linked, so the parent can still find it in the tree.
    parent->willRemoveSubview(self);
    parent->hierarchyDidChange();
    // Constraints that tie this tree to views outside it go with it (as on the phone platform).
    for (View* v = parent.get(); v; v = v->superview().get()) {
        // Any ancestor may hold a constraint that reaches into this subtree, hence the climb to
        // the root. They are collected first because removing one changes the list being read.
        std::vector<std::shared_ptr<LayoutConstraint>> drop;
        for (auto& c : v->m_constraints)
            if (c->involvesViewOutside(*v, *this))
                drop.push_back(c);
        v->removeConstraints(drop);
    }
    auto& list = parent->m_subviews;
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
    m_superview.reset();
    m_parent = nullptr;
    parent->setNeedsComposite();
    didMoveToSuperview();
    if (oldWindow)
        didMoveToWindow();
}

// A view counts as its own descendant, which insertSubview relies on to refuse adding a view to
// itself.
bool View::isDescendantOfView(const View* view) const {
    for (const View* v = this; v; v = v->m_parent)
        if (v == view)
            return true;
    return false;
}

// Searches depth first, starting with this view, so when a tag occurs twice the first in that
// order is returned.
std::shared_ptr<View> View::viewWithTag(int64_t tag) {
    if (m_tag == tag)
        return shared_from_this();
    for (auto& sub : m_subviews)
        if (auto found = sub->viewWithTag(tag))
            return found;
    return nullptr;
}

// ---------------------------------------------------------------- appearance

void View::setHidden(bool hidden) {
    if (hidden == m_hidden)
        return;
    m_hidden = hidden;
    setNeedsComposite();
}

void View::setAlpha(double alpha) {
    // A NaN or infinite alpha becomes fully opaque; other values are clamped, so 1.5 becomes 1.
    alpha = std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 1.0;
    if (Animator::shared().capture(*this, Animator::Property::Alpha)) {
        auto current = presentationAlpha();
        m_animated.alpha = true;
        m_animated.alphaValue = current;
    }
    m_alpha = alpha;
    setNeedsComposite();
}

void View::setBackgroundColor(const foundation::Color& color) {
    if (Animator::shared().capture(*this, Animator::Property::BackgroundColor)) {
        auto current = presentationBackgroundColor();
        m_animated.color = true;
        m_animated.colorValue = current;
    }
    m_backgroundColor = color;
    // The background is filled while compositing and is not part of the cached layer, so drawRect
    // need not run again.
    setNeedsComposite();
}

void View::setClipsToBounds(bool clips) {
    m_clipsToBounds = clips;
    setNeedsComposite();
}

void View::setContentMode(ContentMode mode) {
    m_contentMode = mode;
    setNeedsDisplay();
}

// ---------------------------------------------------------------- coordinates

AffineTransform View::transformToWindow() const {
    // Maps this view's bounds space to the window's space, transforms included.
    AffineTransform t;
    const View* v = this;
    for (auto parent = v->m_superview.lock(); parent; v = parent.get(), parent = v->m_superview.lock()) {
        // One step from a view to its parent: take off the bounds origin, transform about the
        // centre, add the frame origin. With bounds origin (0, 10) and the frame at (20, 30), the
        // point (5, 5) becomes (25, 25). Model values are used, not those shown during an
        // animation.
        AffineTransform local = AffineTransform::translation(-v->m_boundsOrigin.x, -v->m_boundsOrigin.y);
        // A transform that cannot be inverted is ignored, as it is in drawing, so that the
        // conversions below can always go back the other way.
        if (!v->m_transform.isIdentity() && v->m_transform.isInvertible()) {
            double cx = v->m_frame.width() / 2, cy = v->m_frame.height() / 2;
            local = local.concat(AffineTransform::translation(-cx, -cy))
                        .concat(v->m_transform)
                        .concat(AffineTransform::translation(cx, cy));
        }
        t = t.concat(local.concat(AffineTransform::translation(v->m_frame.x(), v->m_frame.y())));
    }
    // v is the root now: its frame is the window, its bounds origin shifts its content.
    return t.concat(AffineTransform::translation(-v->m_boundsOrigin.x, -v->m_boundsOrigin.y));
}

// Goes through the root's space, so both views have to be in the same tree. Without a target the
// point stays in window coordinates.
Point View::convertPoint(Point p, const View* to) const {
    Point inRoot = transformToWindow().apply(p);
    if (!to)
        return inRoot;
    return to->transformToWindow().applyInverse(inRoot);
}

Point View::convertPointFrom(Point p, const View* from) const {
    Point inRoot = from ? from->transformToWindow().apply(p) : p;
    return transformToWindow().applyInverse(inRoot);
}

// Converts two opposite corners and sorts them, so that a flipping transform does not give a
// negative size.
Rect View::convertRect(const Rect& r, const View* to) const {
    Point a = convertPoint(r.origin, to), b = convertPoint({r.maxX(), r.maxY()}, to);
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
}

Rect View::convertRectFrom(const Rect& r, const View* from) const {
    Point a = convertPointFrom(r.origin, from), b = convertPointFrom({r.maxX(), r.maxY()}, from);
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
}

bool View::pointInside(Point p, const Event*) const { return bounds().contains(p); }

// Takes a point in this view's own coordinates. Failing a test here rules out the whole subtree,
// so a subview reaching outside its parent gets no hit there.
std::shared_ptr<View> View::hitTest(Point p, const Event* event) {
    if (m_hidden || !m_userInteractionEnabled || m_alpha < 0.01 || !pointInside(p, event))
        return nullptr;
    // Later subviews are drawn on top, so they are asked first.
    for (auto it = m_subviews.rbegin(); it != m_subviews.rend(); ++it) {
        const auto& sub = *it;
        Point local = sub->convertPointFrom(p, this);
        if (auto hit = sub->hitTest(local, event))
            return hit;
    }
    return shared_from_this();
}

// ---------------------------------------------------------------- display cycle

void View::setNeedsComposite() {
    // Outside a window there is nobody to ask for a frame; the flags set by the callers stay until
    // the view is drawn.
    if (View* root = rootView(); root->m_isWindow)
        static_cast<Window*>(root)->setNeedsFrame();
}

// Makes the cached layer stale, so drawRect runs again; setNeedsComposite alone reuses the layer.
void View::setNeedsDisplay() {
    m_needsDisplay = true;
    setNeedsComposite();
}

void View::setNeedsLayout() {
    m_needsLayout = true;
    setNeedsComposite();
}

void View::setNeedsUpdateConstraints() {
    m_needsUpdateConstraints = true;
    m_subtreeNeedsUpdateConstraints = true;
    // Ancestors learn that the pass has to descend to this view.
    for (View* v = m_parent; v; v = v->m_parent) {
        // A marked view has marked ancestors, so the climb can end at the first one. Clearing the
        // mark anywhere but in the pass from the root would break this.
        if (v->m_subtreeNeedsUpdateConstraints)
            break;
        v->m_subtreeNeedsUpdateConstraints = true;
    }
    setNeedsComposite();
}

void View::updateConstraintsPass() {
    if (!m_subtreeNeedsUpdateConstraints && !m_needsUpdateConstraints)
        return;
    // Cleared before descending, so a mark set during the pass survives and layoutIfNeeded goes
    // round again.
    m_subtreeNeedsUpdateConstraints = false;
    // Subviews first, as on the phone platform.
    for (size_t i = 0; i < m_subviews.size(); ++i) {
        // Loops by index and holds a reference, because an updateConstraints may add or remove
        // subviews while this runs.
        auto sub = m_subviews[i];
        sub->updateConstraintsPass();
    }
    if (m_needsUpdateConstraints) {
        m_needsUpdateConstraints = false;
        updateConstraints();
    }
}

void View::updateConstraintsIfNeeded() { rootView()->updateConstraintsPass(); }

void View::layoutPass() {
    if (m_needsLayout) {
        // Cleared first, so that a request made inside layoutSubviews is kept. Parents go before
        // children: a child resized by its parent is marked and then laid out in the same pass.
        m_needsLayout = false;
        layoutSubviews();
    }
    for (size_t i = 0; i < m_subviews.size(); ++i) {
        auto sub = m_subviews[i];
        sub->layoutPass();
    }
}

void View::layoutIfNeeded() {
    View* root = rootView();
    // The root must be owned by a shared_ptr, or this throws. The reference keeps it alive while
    // the layout code of its views runs.
    auto keep = root->shared_from_this();
    // The limit ends the loop when views keep invalidating one another; marks still set after six
    // rounds wait for the next call.
    for (int pass = 0; pass < 6; ++pass) {
        // The order matters: the solver has to see the updated constraints, and layoutSubviews
        // runs on the solved result.
        root->updateConstraintsPass();
        if (root->m_engine && root->m_engine->isDirty())
            root->m_engine->solve(*root);
        root->layoutPass();
        // A label whose width changed asks for another solve with its new height; a
        // layoutSubviews may have changed constraints or marked views again.
        bool again = (root->m_engine && root->m_engine->isDirty()) || root->m_subtreeNeedsUpdateConstraints;
        if (!again)
            break;
    }
}

void View::drawRect(GraphicsContext&, const Rect&) {}

bool View::drawsWithoutLayer(double scale) const {
    // An image surface holds at most 32767 pixels a side (and ours are capped lower);
    // a view beyond that (a long scrolled content view, a day box with hundreds of
    // entries) or one whose layer would take hundreds of megabytes is not cached.
    constexpr double kMaxSide = 8192, kMaxPixels = 4096.0 * 4096.0;
    // The limits are in pixels. At scale 2, 3000 by 1000 points make 12 million pixels and are
    // cached, while a view 5000 points high makes 10000 and is not.
    const double w = m_frame.width() * scale, h = m_frame.height() * scale;
    return drawingIsCheap() || w > kMaxSide || h > kMaxSide || w * h > kMaxPixels;
}

// Brings the cached layer up to date for this target, or drops it. It does not paint on the
// target; drawViewHierarchy does that afterwards from the state left here.
void View::displayLayerPass(GraphicsContext& ctx) {
    const Size size = m_frame.size;
    if (drawsWithoutLayer(ctx.scale())) {
        m_needsDisplay = false;
        // Marked invalid so that a view which later shrinks below the limits gets a new layer,
        // even if nothing asked for display.
        m_layerValid = false;
        m_layer.reset();
        m_layerEmpty = true;
        return;
    }
    const bool compatible = m_layer && ctx.canDrawLayer(*m_layer) && m_layerScale == ctx.scale();
    if (m_needsDisplay || !m_layerValid || !compatible) {
        if (ctx.drawsOnce()) {
            // Drawn straight into the snapshot; the next real frame makes the layer.
            // One that is up to date but not for this target (a PDF page, another
            // scale) stays for the screen's next frame.
            if (m_needsDisplay || !m_layerValid) {
                // A stale layer is dropped so that the caller draws directly instead of showing
                // old content. m_needsDisplay is left alone for the next screen frame.
                m_layer.reset();
                m_layerEmpty = true;
            }
            return;
        }
        // The flag is cleared before drawRect runs, so a setNeedsDisplay made while drawing counts
        // for the next frame.
        m_needsDisplay = false;
        m_layerValid = true;
        m_layerScale = ctx.scale();
        m_layer.reset();
        m_layerEmpty = true;
        if (size.width > 0 && size.height > 0) {
            auto layer = ctx.makeLayer(size);
            drawRect(layer->context(), bounds());
            if (!layer->isEmpty()) {
                m_layer = std::move(layer);
                m_layerEmpty = false;
            }
        }
    }
}

// Expects the context's origin at the top left of this view's frame. The order is fixed: group,
// transform, clip, background, own content, then subviews on top.
void View::drawViewHierarchy(GraphicsContext& ctx) {
    const double alpha = presentationAlpha();
    if (m_hidden || alpha <= 0.001)
        return;
    const Rect frame = presentationFrame();
    ScopedGState state(ctx);
    // A translucent view is drawn with its subviews as one group and blended once; otherwise
    // overlapping subviews would show through each other. No return may come between beginning and
    // ending the group.
    const bool group = alpha < 0.999;
    if (group)
        ctx.beginTransparencyLayer();
    const AffineTransform transform = presentationTransform();
    if (!transform.isIdentity() && transform.isInvertible()) {
        // Turns and scales about the centre, under the same condition as transformToWindow, so
        // that what is drawn and what is hit agree.
        double cx = frame.width() / 2, cy = frame.height() / 2;
        ctx.translate(cx, cy);
        ctx.concat(transform);
        ctx.translate(-cx, -cy);
    }
    const Rect local{0, 0, frame.width(), frame.height()};
    // Set after the transform, so the clip turns with the view; it also applies to the subviews
    // drawn below.
    if (m_clipsToBounds)
        ctx.clipToRect(local);
    foundation::Color background = presentationBackgroundColor();
    if (!background.isClear()) {
        ctx.setFillColor(background);
        ctx.fillRect(local);
    }
    displayLayerPass(ctx);
    // Tested again because a layer made for another target or scale may have been kept. The layer
    // has the model size but is drawn into the presented one, and the two can differ during an
    // animation.
    if (m_layer && ctx.canDrawLayer(*m_layer) && m_layerScale == ctx.scale()) {
        ctx.drawLayer(*m_layer, local);
    } else if ((drawsWithoutLayer(ctx.scale()) || ctx.drawsOnce()) && local.width() > 0 && local.height() > 0) {
        // Straight into the target, every frame: the target's clip (the window, the
        // scroll view's visible rectangle) limits the pixels touched to what shows.
        ScopedGState direct(ctx);
        // Cuts drawRect off at the frame, as a layer of that size would. The inner scope ends this
        // clip, so subviews may still draw beyond the frame.
        ctx.clipToRect(local);
        drawRect(ctx, bounds());
    }
    // The bounds origin moves the subviews only; the view's own content has been drawn by now.
    ctx.translate(-m_boundsOrigin.x, -m_boundsOrigin.y);
    // Views wholly outside the clip (entries below a full day box, rows scrolled
    // away) are not drawn; one that may draw beyond its frame through its own
    // subviews or a transform always is.
    const std::optional<Rect> clip = m_subviews.empty() ? std::nullopt : ctx.clipBounds();
    for (size_t i = 0; i < m_subviews.size(); ++i) {
        auto sub = m_subviews[i];
        Rect subFrame = sub->presentationFrame();
        if (clip && (sub->m_subviews.empty() || sub->m_clipsToBounds) && sub->presentationTransform().isIdentity() &&
            !subFrame.intersects(*clip))
            continue;
        ScopedGState subState(ctx);
        ctx.translate(subFrame.x(), subFrame.y());
        sub->drawViewHierarchy(ctx);
    }
    if (group)
        ctx.endTransparencyLayer(alpha);
}

// Tells whether a subview hides the whole snapshot, so that clearing the memory can be skipped.
// Answering false costs only the clearing, so every doubtful case does.
bool View::snapshotIsCoveredOpaquely(double scale) const {
    // On whole pixels only: a covering view's edge between two pixels would blend
    // with whatever the memory held.
    const auto whole = [scale](double v) {
        // At scale 2 a width of 10.5 points is 21 whole pixels and passes; at scale 1 it does not.
        const double p = v * scale;
        return std::isfinite(p) && std::abs(p - std::round(p)) < 1e-6;
    };
    const Size size = m_frame.size;
    if (!whole(size.width) || !whole(size.height) || presentationAlpha() < 0.999 ||
        !presentationTransform().isIdentity())
        return false;
    for (const auto& sub : m_subviews) {
        if (sub->m_hidden || sub->presentationAlpha() < 0.999 || !sub->presentationTransform().isIdentity())
            continue;
        Rect f = sub->presentationFrame();
        // Moves the frame by the bounds origin, exactly as drawing does, before comparing it with
        // the snapshot's edges.
        f.origin.x -= m_boundsOrigin.x;
        f.origin.y -= m_boundsOrigin.y;
        if (whole(f.x()) && whole(f.y()) && whole(f.width()) && whole(f.height()) && f.x() <= 0 && f.y() <= 0 &&
            f.maxX() >= size.width && f.maxY() >= size.height && sub->paintsFrameOpaquely())
            return true;
    }
    return false;
}

std::shared_ptr<Image> View::snapshotImage(double scale) {
    layoutIfNeeded();
    // A page covered by its paper needs no clearing first: that is a whole screen's
    // worth of memory written for nothing.
    cairo_surface_t* surface =
        CairoGraphicsContext::createImageSurface(m_frame.size, scale, !snapshotIsCoveredOpaquely(scale));
    {
        // The creating reference is released at once, so the context has to hold its own. The
        // block ends the context before the surface is made into an image.
        cairo_t* cr = cairo_create(surface);
        CairoGraphicsContext ctx(cr, scale);
        cairo_destroy(cr);
        // Makes displayLayerPass leave out new layers, so a snapshot does not fill the cache.
        ctx.setDrawsOnce(true);
        drawViewHierarchy(ctx);
    }
    auto image = Image::imageWithSurface(surface, scale, "snapshot");
    cairo_surface_destroy(surface);
    return image;
}

// ---------------------------------------------------------------- constraints

void View::setTranslatesAutoresizingMaskIntoConstraints(bool on) {
    if (on == m_translatesAutoresizing)
        return;
    m_translatesAutoresizing = on;
    // Unlike setFrame, this makes an engine when the tree has none.
    layoutEngine().setDirty();
    setNeedsLayout();
}

void View::addConstraint(const std::shared_ptr<LayoutConstraint>& c) {
    if (!c)
        return;
    // A constraint has one holder at a time: adding it elsewhere moves it, and adding it again
    // here does nothing, so no duplicates arise.
    if (auto holder = c->m_holder.lock()) {
        if (holder.get() == this)
            return;
        holder->removeConstraint(c);
    }
    m_constraints.push_back(c);
    c->m_holder = weak_from_this();
    layoutEngine().setDirty();
    setNeedsLayout();
}

void View::addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& list) {
    for (auto& c : list)
        addConstraint(c);
}

void View::removeConstraint(const std::shared_ptr<LayoutConstraint>& c) {
    auto it = std::find(m_constraints.begin(), m_constraints.end(), c);
    if (it == m_constraints.end())
        return;
    (*it)->m_holder.reset();
    m_constraints.erase(it);
    layoutEngine().setDirty();
    setNeedsLayout();
}

void View::removeConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& list) {
    for (auto& c : list)
        removeConstraint(c);
}

void View::removeAllConstraints() {
    // Works on a copy because each removal erases from m_constraints.
    auto copy = m_constraints;
    removeConstraints(copy);
}

void View::invalidateIntrinsicContentSize() {
    layoutEngine().setDirty();
    // The superview is marked too, so that one which places this view by its content size does so
    // again.
    if (auto parent = superview())
        parent->setNeedsLayout();
    setNeedsLayout();
}

void View::setContentHuggingPriority(float priority, LayoutConstraintAxis axis) {
    // Priorities are kept within 1 to 1000, so 0 becomes 1. The axis value serves directly as the
    // array index.
    m_hugging[int(axis)] = std::clamp(priority, 1.0f, 1000.0f);
    invalidateIntrinsicContentSize();
}

void View::setContentCompressionResistancePriority(float priority, LayoutConstraintAxis axis) {
    m_compression[int(axis)] = std::clamp(priority, 1.0f, 1000.0f);
    invalidateIntrinsicContentSize();
}

void View::setLayoutMargins(const EdgeInsets& margins) {
    m_layoutMargins = margins;
    hierarchyDidChange(); // margin attributes are folded into expressions
    setNeedsLayout();
}

// ---------------------------------------------------------------- gestures and responders

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    if (!recognizer)
        return;
    // A recogniser belongs to one view, so it leaves its old one first. Adding it to the same view
    // again does not list it twice.
    if (auto old = recognizer->view(); old && old.get() != this)
        old->removeGestureRecognizer(recognizer);
    if (std::find(m_recognizers.begin(), m_recognizers.end(), recognizer) == m_recognizers.end())
        m_recognizers.push_back(recognizer);
    recognizer->setView(weak_from_this());
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    auto it = std::find(m_recognizers.begin(), m_recognizers.end(), recognizer);
    if (it == m_recognizers.end())
        return;
    (*it)->setView({});
    m_recognizers.erase(it);
}

// The view's delegate comes before the superview in the chain, and the superview is used directly
// only when there is no live delegate.
std::shared_ptr<Responder> View::nextResponder() const {
    if (auto delegate = m_viewDelegate.lock())
        return delegate;
    return superview();
}

// ---------------------------------------------------------------- animation

void View::animateWithDuration(double duration, double delay, uint32_t options, const std::function<void()>& animations,
                               std::function<void(bool)> completion) {
    Animator::shared().animate(duration, delay, options, animations, std::move(completion));
}

// These four give the animated value while its flag is set and the model value otherwise; drawing
// uses them throughout.
Rect View::presentationFrame() const { return m_animated.frame ? m_animated.frameValue : m_frame; }
double View::presentationAlpha() const { return m_animated.alpha ? m_animated.alphaValue : m_alpha; }
AffineTransform View::presentationTransform() const {
    return m_animated.transform ? m_animated.transformValue : m_transform;
}
foundation::Color View::presentationBackgroundColor() const {
    return m_animated.color ? m_animated.colorValue : m_backgroundColor;
}

// With the flags gone, drawing falls back to the model values, which the setters stored when the
// animation was captured.
void View::clearAnimatedState() { m_animated = Animated{}; }

} // namespace ui
