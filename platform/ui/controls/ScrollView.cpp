/*
 * Scrolls content by moving the bounds origin, so subviews keep their frames while the visible
 * part changes. Finger drags, wheel turns and calls from code meet in setContentOffset, which
 * clamps the value and passes it to applyOffset, where layout is requested and listeners are told.
 * Touches are tracked as either a tap or a drag, and subclasses get the tap through hooks. Wheel
 * routing shares one static state among all windows, so any scroll view can install the handler
 * again without losing a fallback.
 */
#include "platform/ui/controls/ScrollView.h"

#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"
#include "platform/ui/controls/KeyboardFocus.h"

#include <algorithm>
#include <map>
#include <cmath>

namespace ui {

namespace {

// The last place a finger went down in each window, for routing the wheel.
struct WheelState {
    // One pointer serves all windows, so the wheel handler checks that the view is still in its
    // own window.
    std::weak_ptr<ScrollView> lastTouched;
    std::map<const Window*, std::function<bool(double, double)>> fallbacks;
};

// Depth-first and last subview first: a nested scroll view is found before the one around it. A
// view counts only if its content exceeds its frame, and a hidden view rules out its whole
// subtree.
std::shared_ptr<ScrollView> deepestScrollable(const std::shared_ptr<View>& view) {
    if (!view || view->isHidden())
        return nullptr;
    for (auto it = view->subviews().rbegin(); it != view->subviews().rend(); ++it)
        if (auto found = deepestScrollable(*it))
            return found;
    auto sv = std::dynamic_pointer_cast<ScrollView>(view);
    if (sv && sv->isScrollEnabled() && sv->maximumContentOffsetY() > 0)
        return sv;
    return nullptr;
}

WheelState& wheelState() {
    static WheelState state;
    return state;
}

} // namespace

ScrollView::ScrollView() { setClipsToBounds(true); }
ScrollView::ScrollView(const Rect& frame) : View(frame) { setClipsToBounds(true); }

Size ScrollView::contentSize() const {
    if (m_contentSize)
        return *m_contentSize;
    Size s{frame().width(), 0};
    for (auto& sub : subviews())
        if (!sub->isHidden())
            s.height = std::max(s.height, sub->frame().maxY());
    return s;
}

void ScrollView::setContentSize(std::optional<Size> size) {
    m_contentSize = size;
    // Applying the current offset again clamps it to the new range, for example after the content
    // shrinks.
    setContentOffset(contentOffset());
}

void ScrollView::setContentInset(const EdgeInsets& inset) {
    m_inset = inset;
    setContentOffset(contentOffset());
}

double ScrollView::maximumContentOffsetY() const {
    // Content 1000 high with a bottom inset of 20 in a 600 high frame gives 1000 + 20 - 600 = 420.
    return std::max(0.0, contentSize().height + m_inset.bottom - frame().height());
}

void ScrollView::setContentOffset(Point offset, bool) {
    double minY = -m_inset.top;
    // The inner max keeps the upper bound at or above the lower one, which std::clamp requires. A
    // top inset of -50 makes minY 50 while the maximum may be 0.
    offset.y = std::clamp(offset.y, minY, std::max(minY, maximumContentOffsetY()));
    offset.x = 0;
    applyOffset(offset);
}

void ScrollView::applyOffset(Point offset) {
    // An unchanged offset must cause no layout and no callbacks; scrolling on against an end stays
    // silent.
    if (offset == contentOffset())
        return;
    setBounds({offset, frame().size});
    setNeedsLayout();
    didScroll();
    if (auto d = m_delegate.lock())
        d->scrollViewDidScroll(*this);
}

bool ScrollView::scrollBy(double, double dy) {
    if (!m_scrollEnabled)
        return false;
    Point before = contentOffset();
    setContentOffset({0, before.y + dy});
    // Compares after clamping, so a turn at the end of the content returns false and the wheel
    // handler can go on to the fallback.
    return contentOffset() != before;
}

void ScrollView::scrollRectToVisible(const Rect& rect, bool animated) {
    Point o = contentOffset();
    double h = frame().height();
    if (rect.minY() < o.y)
        o.y = rect.minY();
    else if (rect.maxY() > o.y + h)
        o.y = rect.maxY() - h;
    setContentOffset(o, animated);
}

// The handler is stored in the window, so it captures the window weakly and does not keep it
// alive.
void ScrollView::installWheelHandler(Window& window) {
    std::weak_ptr<View> weakWindow = window.weak_from_this();
    const Window* key = &window;
    window.setScrollHandler([weakWindow, key](double dx, double dy) {
        auto w = weakWindow.lock();
        if (!w)
            return false;
        if (dy != 0) {
            auto target = wheelState().lastTouched.lock();
            if (!target || target->window() != w || target->isHidden())
                target = deepestScrollable(w);
            // Positive dy from the wheel means "towards the bottom of the content".
            if (target && target->scrollBy(0, dy))
                return true;
        }
        auto& fallbacks = wheelState().fallbacks;
        auto it = fallbacks.find(key);
        return it != fallbacks.end() && it->second ? it->second(dx, dy) : false;
    });
}

void ScrollView::setFallbackScrollHandler(Window& window, std::function<bool(double, double)> handler) {
    wheelState().fallbacks[&window] = std::move(handler);
    installWheelHandler(window);
}

void ScrollView::didMoveToWindow() {
    if (auto w = window())
        installWheelHandler(*w);
}

void ScrollView::touchesBegan(const TouchSet& touches, const Event&) {
    if (touches.empty())
        return;
    m_tracking = true;
    m_dragging = false;
    // Window coordinates stay fixed while the content moves; a location in this view would shift
    // with the offset being set.
    m_touchStart = touches.front()->windowLocation();
    m_offsetAtStart = contentOffset();
    wheelState().lastTouched = std::static_pointer_cast<ScrollView>(shared_from_this());
    tapBegan(touches.front()->locationInView(this));
}

void ScrollView::touchesMoved(const TouchSet& touches, const Event&) {
    if (!m_tracking || touches.empty())
        return;
    Point now = touches.front()->windowLocation();
    double dy = now.y - m_touchStart.y, dx = now.x - m_touchStart.x;
    if (!m_dragging) {
        if (std::hypot(dx, dy) < DragThreshold)
            return;
        m_dragging = true;
        tapCancelled();
        if (m_dismissMode == ScrollViewKeyboardDismissMode::OnDrag)
            KeyboardFocus::endEditing(nullptr, true); // the keyboard goes, whoever holds it
        if (auto d = m_delegate.lock())
            d->scrollViewWillBeginDragging(*this);
    }
    // Computed from the start of the touch, not step by step: with a start offset of 100, a finger
    // moved up by 50 gives 100 + 50 = 150. Clamping at an end therefore adds no error when the
    // finger turns back.
    if (m_scrollEnabled)
        setContentOffset({0, m_offsetAtStart.y - dy});
}

void ScrollView::touchesEnded(const TouchSet& touches, const Event&) {
    if (!m_tracking)
        return;
    m_tracking = false;
    if (m_dragging) {
        // Cleared before the callback, so isDragging() is already false for the delegate.
        m_dragging = false;
        if (auto d = m_delegate.lock())
            d->scrollViewDidEndDragging(*this);
    } else if (!touches.empty()) {
        tapEnded(touches.front()->locationInView(this));
    }
}

void ScrollView::touchesCancelled(const TouchSet&, const Event&) {
    m_tracking = false;
    m_dragging = false;
    // Also runs after a drag has already cancelled the tap, so overrides must accept a repeated
    // call.
    tapCancelled();
}

} // namespace ui
