#pragma once

#include "platform/foundation/Color.h"
#include "platform/ui/ContentMode.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Responder.h"
#include "platform/ui/layout/LayoutTypes.h"
#include "platform/ui/layout/Solver.h"

#include <functional>
#include <memory>
#include <vector>

namespace ui {

class LayoutEngine;

// Marks intrinsic sizes that a view does not have on an axis.
constexpr double NoIntrinsicMetric = -1;

enum class LayoutConstraintAxis { Horizontal = 0, Vertical = 1 };

// Automatic resizing when the superview's size changes (bits as on the phone platform).
enum AutoresizingMask : uint32_t {
    AutoresizingNone = 0,
    FlexibleLeftMargin = 1 << 0,
    FlexibleWidth = 1 << 1,
    FlexibleRightMargin = 1 << 2,
    FlexibleTopMargin = 1 << 3,
    FlexibleHeight = 1 << 4,
    FlexibleBottomMargin = 1 << 5,
};

// Options of animateWithDuration.
enum AnimationOptions : uint32_t {
    AnimationOptionNone = 0,
    AnimationOptionAllowUserInteraction = 1 << 1,
    AnimationOptionBeginFromCurrentState = 1 << 2,
    AnimationOptionCurveEaseInOut = 0 << 16,
    AnimationOptionCurveEaseIn = 1 << 16,
    AnimationOptionCurveEaseOut = 2 << 16,
    AnimationOptionCurveLinear = 3 << 16,
};

// A rectangle on screen that draws itself and holds subviews. Views own their
// subviews and know their superview weakly. Always made with std::make_shared
// (or a subclass's factory); identity objects, not copyable.
class View : public Responder, public std::enable_shared_from_this<View> {
public:
    View();
    explicit View(const Rect& frame);
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // --- Geometry (points; frame in the superview's space, bounds in its own) ---
    Rect frame() const { return m_frame; }
    virtual void setFrame(const Rect& frame);
    Rect bounds() const { return {m_boundsOrigin, m_frame.size}; }
    void setBounds(const Rect& bounds);
    Point center() const { return {m_frame.midX(), m_frame.midY()}; }
    void setCenter(Point center);
    // A visual transform about the centre (translation and scale); the frame stays the layout frame.
    const AffineTransform& transform() const { return m_transform; }
    void setTransform(const AffineTransform& transform);

    // --- Hierarchy ---
    std::shared_ptr<View> superview() const { return m_superview.lock(); }
    // The superview without taking a reference, for walks up the tree.
    View* superviewPointer() const { return m_parent; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return m_subviews; }
    void addSubview(const std::shared_ptr<View>& view);
    void insertSubview(const std::shared_ptr<View>& view, size_t atIndex);
    void insertSubview(const std::shared_ptr<View>& view, const std::shared_ptr<View>& belowSubview);
    void insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& aboveSubview);
    void bringSubviewToFront(const std::shared_ptr<View>& view);
    void sendSubviewToBack(const std::shared_ptr<View>& view);
    void removeFromSuperview();
    bool isDescendantOfView(const View* view) const;
    // The window this view is in, or null.
    std::shared_ptr<Window> window() const;
    // The first view of the tree (this one or a subview, depth first) with the tag.
    std::shared_ptr<View> viewWithTag(int64_t tag);

    // Hooks around hierarchy changes (empty by default).
    virtual void didAddSubview(const std::shared_ptr<View>&) {}
    virtual void willRemoveSubview(const std::shared_ptr<View>&) {}
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}

    // --- Appearance ---
    int64_t tag() const { return m_tag; }
    void setTag(int64_t tag) { m_tag = tag; }
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);
    double alpha() const { return m_alpha; }
    void setAlpha(double alpha);
    const foundation::Color& backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const foundation::Color& color);
    bool isOpaque() const { return m_opaque; }
    void setOpaque(bool opaque) { m_opaque = opaque; }
    bool isUserInteractionEnabled() const { return m_userInteractionEnabled; }
    void setUserInteractionEnabled(bool enabled) { m_userInteractionEnabled = enabled; }
    bool clipsToBounds() const { return m_clipsToBounds; }
    void setClipsToBounds(bool clips);
    ContentMode contentMode() const { return m_contentMode; }
    void setContentMode(ContentMode mode);
    uint32_t autoresizingMask() const { return m_autoresizingMask; }
    void setAutoresizingMask(uint32_t mask) { m_autoresizingMask = mask; }
    bool autoresizesSubviews() const { return m_autoresizesSubviews; }
    void setAutoresizesSubviews(bool on) { m_autoresizesSubviews = on; }

    // --- Coordinates and hit testing (null view = window coordinates) ---
    Point convertPoint(Point point, const View* toView) const;
    Point convertPointFrom(Point point, const View* fromView) const;
    Rect convertRect(const Rect& rect, const View* toView) const;
    Rect convertRectFrom(const Rect& rect, const View* fromView) const;
    Point convertPoint(Point p, const std::shared_ptr<View>& v) const { return convertPoint(p, v.get()); }
    Point convertPointFrom(Point p, const std::shared_ptr<View>& v) const { return convertPointFrom(p, v.get()); }
    // The deepest visible, interactive view containing `point` (in this view's space), or null.
    virtual std::shared_ptr<View> hitTest(Point point, const Event* event = nullptr);
    virtual bool pointInside(Point point, const Event* event = nullptr) const;

    // --- Display cycle ---
    void setNeedsDisplay();
    void setNeedsDisplayInRect(const Rect&) { setNeedsDisplay(); }
    bool needsDisplay() const { return m_needsDisplay; }
    void setNeedsLayout();
    bool needsLayout() const { return m_needsLayout; }
    void layoutIfNeeded();
    void setNeedsUpdateConstraints();
    bool needsUpdateConstraints() const { return m_needsUpdateConstraints; }
    void updateConstraintsIfNeeded();
    // Overridables: the default layoutSubviews does nothing beyond the constraint pass
    // that placed the subviews; updateConstraints has nothing to do in the base class.
    virtual void layoutSubviews() {}
    virtual void updateConstraints() {}
    // Draws the view's own content in its bounds. Kept in a backing layer until setNeedsDisplay.
    virtual void drawRect(GraphicsContext& ctx, const Rect& rect);

    // Draws this view and its subviews into `ctx` (origin at this view's top-left),
    // reusing backing layers that are still valid.
    void drawViewHierarchy(GraphicsContext& ctx);
    // A frame of the view with every subview, as an image of `scale` (for tests and the page curl).
    std::shared_ptr<Image> snapshotImage(double scale);
    // Whether a subview paints every pixel of a snapshot at `scale` opaquely, so
    // that the snapshot's surface need not be cleared first.
    bool snapshotIsCoveredOpaquely(double scale) const;

    // --- Constraint layout ---
    bool translatesAutoresizingMaskIntoConstraints() const { return m_translatesAutoresizing; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool on);
    const std::vector<std::shared_ptr<LayoutConstraint>>& constraints() const { return m_constraints; }
    void addConstraint(const std::shared_ptr<LayoutConstraint>& constraint);
    void addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
    void removeConstraint(const std::shared_ptr<LayoutConstraint>& constraint);
    void removeConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
    // Removes every constraint this view holds.
    void removeAllConstraints();

    virtual Size intrinsicContentSize() const { return {NoIntrinsicMetric, NoIntrinsicMetric}; }
    void invalidateIntrinsicContentSize();
    float contentHuggingPriorityForAxis(LayoutConstraintAxis axis) const { return m_hugging[int(axis)]; }
    void setContentHuggingPriority(float priority, LayoutConstraintAxis axis);
    float contentCompressionResistancePriorityForAxis(LayoutConstraintAxis axis) const {
        return m_compression[int(axis)];
    }
    void setContentCompressionResistancePriority(float priority, LayoutConstraintAxis axis);
    const EdgeInsets& layoutMargins() const { return m_layoutMargins; }
    void setLayoutMargins(const EdgeInsets& margins);
    // Distance from the top to the first baseline and from the bottom up to the last one.
    virtual double firstBaselineOffsetFromTop() const { return m_frame.size.height; }
    virtual double lastBaselineOffsetFromBottom() const { return 0; }
    // True when the intrinsic height depends on the laid-out width (multi-line labels).
    virtual bool intrinsicHeightDependsOnWidth() const { return false; }

    // Solver variables of this view: its frame in the superview's space.
    const layout::Variable& leftVariable() const { return m_vars.left; }
    const layout::Variable& topVariable() const { return m_vars.top; }
    const layout::Variable& widthVariable() const { return m_vars.width; }
    const layout::Variable& heightVariable() const { return m_vars.height; }

    // --- Gestures ---
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return m_recognizers; }

    // --- Responder chain ---
    std::shared_ptr<Responder> nextResponder() const override;
    // A controller that owns this view becomes its next responder (it then forwards to the superview).
    void setViewDelegateResponder(const std::weak_ptr<Responder>& responder) { m_viewDelegate = responder; }

    // --- Animation ---
    // Changes to frame, alpha, transform and background colour made inside `animations` move
    // there over `duration` seconds after `delay`; duration 0 applies them at once.
    // `completion(finished)` runs once everything has arrived (on a later run-loop turn).
    static void animateWithDuration(double duration, double delay, uint32_t options, const std::function<void()>& animations,
                                    std::function<void(bool)> completion = {});
    static void animateWithDuration(double duration, const std::function<void()>& animations,
                                    std::function<void(bool)> completion = {}) {
        animateWithDuration(duration, 0, AnimationOptionNone, animations, std::move(completion));
    }
    // What is shown right now (animated values in flight, else the model values).
    Rect presentationFrame() const;
    double presentationAlpha() const;
    AffineTransform presentationTransform() const;
    foundation::Color presentationBackgroundColor() const;

protected:
    // Subclasses that cache drawing state may react to size changes.
    virtual void boundsSizeDidChange(Size oldSize);
    // Marks the window for a new frame without redrawing this view's content.
    void setNeedsComposite();
    // Views whose drawing is as cheap as copying a cached layer (an image already
    // resampled to its size) draw straight into the target instead of keeping one.
    virtual bool drawingIsCheap() const { return false; }
    // Whether drawing the view (not its subviews) paints every pixel of its frame
    // with an opaque colour.
    virtual bool paintsFrameOpaquely() const { return false; }

private:
    friend class LayoutEngine;
    friend class LayoutConstraint;
    friend class Animator;
    friend class Window;

    View* rootView();
    const View* rootView() const;
    LayoutEngine& layoutEngine();
    void hierarchyDidChange();
    void applyAutoresizing(Size oldSuperSize);
    void layoutPass();
    void updateConstraintsPass();
    void displayLayerPass(GraphicsContext& ctx);
    // Too large for a cached layer at this scale: drawn straight into the target.
    bool drawsWithoutLayer(double scale) const;
    void clearAnimatedState();
    // Window-coordinate transform helpers.
    AffineTransform transformToWindow() const;

    struct Vars {
        layout::Variable left{"left"}, top{"top"}, width{"width"}, height{"height"};
    };

    Rect m_frame;
    Point m_boundsOrigin;
    AffineTransform m_transform;
    std::weak_ptr<View> m_superview;
    // The same superview for walks up the tree, which happen on every change; a view
    // clears it in its subviews as it goes.
    View* m_parent = nullptr;
    bool m_isWindow = false; // set by Window; spares a dynamic_cast per change
    uint64_t m_referencedInPass = 0; // the layout engine's mark
    std::vector<std::shared_ptr<View>> m_subviews;
    int64_t m_tag = 0;
    bool m_hidden = false;
    double m_alpha = 1;
    foundation::Color m_backgroundColor;
    bool m_opaque = false;
    bool m_userInteractionEnabled = true;
    bool m_clipsToBounds = false;
    ContentMode m_contentMode = ContentMode::ScaleToFill;
    uint32_t m_autoresizingMask = AutoresizingNone;
    bool m_autoresizesSubviews = true;

    bool m_needsDisplay = true;
    bool m_needsLayout = true;
    bool m_needsUpdateConstraints = true;
    bool m_subtreeNeedsUpdateConstraints = true; // this view or one below needs the pass
    std::shared_ptr<Layer> m_layer;
    bool m_layerEmpty = false;
    bool m_layerValid = false;
    double m_layerScale = 0;

    bool m_translatesAutoresizing = true;
    std::vector<std::shared_ptr<LayoutConstraint>> m_constraints;
    float m_hugging[2] = {250, 250};
    float m_compression[2] = {750, 750};
    EdgeInsets m_layoutMargins{8, 8, 8, 8};
    Vars m_vars;
    std::unique_ptr<LayoutEngine> m_engine; // only at the root of a tree

    std::vector<std::shared_ptr<GestureRecognizer>> m_recognizers;
    std::weak_ptr<Responder> m_viewDelegate;

    // Presentation values of running animations.
    struct Animated {
        bool frame = false, alpha = false, transform = false, color = false;
        Rect frameValue;
        double alphaValue = 1;
        AffineTransform transformValue;
        foundation::Color colorValue;
    } m_animated;
};

} // namespace ui
