#pragma once

#include "platform/ui/View.h"

#include <functional>
#include <optional>

namespace ui {

enum class ScrollViewKeyboardDismissMode { None, OnDrag };

class ScrollView;

// Hears scrolling; every callback is optional.
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewWillBeginDragging(ScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewDidEndDragging(ScrollView& scrollView) { (void)scrollView; }
};

// A view whose subviews move under a fixed frame: the bounds origin is the
// content offset. Scrolls vertically by a one-finger drag, by the mouse wheel
// (through the window's scroll input) and from code. Without an explicit
// content size it is the extent of the subviews, so content placed by
// constraints scrolls as far as it reaches.
class ScrollView : public View {
public:
    ScrollView();
    explicit ScrollView(const Rect& frame);

    Point contentOffset() const { return bounds().origin; }
    // Clamped to the scrollable range.
    void setContentOffset(Point offset, bool animated = false);
    Size contentSize() const;
    // An explicit content size; nullopt = measured from the subviews.
    void setContentSize(std::optional<Size> size);
    const EdgeInsets& contentInset() const { return m_inset; }
    void setContentInset(const EdgeInsets& inset);
    // The largest offset the content allows (never below 0).
    double maximumContentOffsetY() const;
    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool on) { m_scrollEnabled = on; }
    bool alwaysBounceVertical() const { return m_bounce; }
    void setAlwaysBounceVertical(bool on) { m_bounce = on; }
    ScrollViewKeyboardDismissMode keyboardDismissMode() const { return m_dismissMode; }
    void setKeyboardDismissMode(ScrollViewKeyboardDismissMode mode) { m_dismissMode = mode; }
    bool isDragging() const { return m_dragging; }
    std::shared_ptr<ScrollViewDelegate> scrollDelegate() const { return m_delegate.lock(); }
    void setScrollDelegate(std::weak_ptr<ScrollViewDelegate> delegate) { m_delegate = std::move(delegate); }
    // Scrolls as little as needed to show `rect` (content coordinates).
    void scrollRectToVisible(const Rect& rect, bool animated = false);
    // A wheel turn; returns whether it moved the content.
    bool scrollBy(double dx, double dy);

    // The window's vertical wheel input goes to the scroll view touched last, else the
    // deepest scrollable one; what no scroll view takes (sideways turns, nothing left to
    // scroll) goes to the fallback handler. Installed by every scroll view entering a
    // window: code that wants the wheel too gives its handler here, not to the window.
    static void installWheelHandler(Window& window);
    static void setFallbackScrollHandler(Window& window, std::function<bool(double dx, double dy)> handler);

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void didMoveToWindow() override;

    // Points a finger moves before a touch becomes a drag.
    static constexpr double DragThreshold = 6;

protected:
    // A touch sequence that never became a drag ended here (table rows use it to select).
    virtual void tapEnded(Point contentLocation) { (void)contentLocation; }
    virtual void tapBegan(Point contentLocation) { (void)contentLocation; }
    virtual void tapCancelled() {}
    virtual void didScroll() {}

private:
    void applyOffset(Point offset);
    std::optional<Size> m_contentSize;
    EdgeInsets m_inset;
    bool m_scrollEnabled = true;
    bool m_bounce = false;
    ScrollViewKeyboardDismissMode m_dismissMode = ScrollViewKeyboardDismissMode::None;
    std::weak_ptr<ScrollViewDelegate> m_delegate;
    bool m_tracking = false;
    bool m_dragging = false;
    Point m_touchStart;      // window coordinates
    Point m_offsetAtStart;
};

} // namespace ui
