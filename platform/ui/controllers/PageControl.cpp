/*
 * Draws a centred row of dots for a page count and moves the current page on taps. The setters
 * keep the current index within the count, and drawing and tap handling both place dots through
 * dotRect(), so the two agree. Dot colours are looked up at draw time, while the shared background
 * is read once, at construction.
 */
#include "platform/ui/controllers/PageControl.h"

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Touch.h"

#include <algorithm>

namespace ui {

PageControl::Appearance& PageControl::appearance() {
    static Appearance shared;
    return shared;
}

PageControl::PageControl() {
    if (auto bg = appearance().backgroundColor)
        setBackgroundColor(*bg);
}

void PageControl::setNumberOfPages(int pages) {
    // The page view controller sets the count at every layout pass: only a change may ask for another.
    if (std::max(0, pages) == m_pages)
        return;
    m_pages = std::max(0, pages);
    // Five pages at index 4 cut to three leave index 2; with no pages the index rests at 0.
    m_current = std::clamp(m_current, 0, std::max(0, m_pages - 1));
    setHidden(m_hidesForSinglePage && m_pages <= 1);
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void PageControl::setCurrentPage(int page) {
    // Clamped before comparing, so asking for a page past the end while on the last one causes no
    // redraw.
    const int current = std::clamp(page, 0, std::max(0, m_pages - 1));
    if (current == m_current)
        return;
    m_current = current;
    setNeedsDisplay();
}

void PageControl::setHidesForSinglePage(bool hides) {
    m_hidesForSinglePage = hides;
    setHidden(hides && m_pages <= 1);
}

foundation::Color PageControl::pageIndicatorTintColor() const {
    return m_dot.value_or(appearance().pageIndicatorTintColor);
}

void PageControl::setPageIndicatorTintColor(std::optional<foundation::Color> color) {
    m_dot = std::move(color);
    setNeedsDisplay();
}

foundation::Color PageControl::currentPageIndicatorTintColor() const {
    return m_currentDot.value_or(appearance().currentPageIndicatorTintColor);
}

void PageControl::setCurrentPageIndicatorTintColor(std::optional<foundation::Color> color) {
    m_currentDot = std::move(color);
    setNeedsDisplay();
}

Size PageControl::sizeForNumberOfPages(int pages) const {
    pages = std::max(0, pages);
    // Three pages take 3 * 7 + 2 * 9 = 39 across; the inner max keeps zero pages from giving a
    // negative width.
    return {pages * DotSize + std::max(0, pages - 1) * DotSpacing, Height};
}

Size PageControl::intrinsicContentSize() const { return sizeForNumberOfPages(m_pages); }

Rect PageControl::dotRect(int index) const {
    Size all = sizeForNumberOfPages(m_pages);
    // In bounds 100 wide, three dots start at 30.5, 46.5 and 62.5.
    double x0 = (bounds().width() - all.width) / 2;
    return {x0 + index * (DotSize + DotSpacing), (bounds().height() - DotSize) / 2, DotSize, DotSize};
}

void PageControl::drawRect(GraphicsContext& ctx, const Rect&) {
    for (int i = 0; i < m_pages; ++i) {
        ctx.setFillColor(i == m_current ? currentPageIndicatorTintColor() : pageIndicatorTintColor());
        ctx.fillPath(BezierPath::bezierPathWithOvalInRect(dotRect(i)));
    }
}

void PageControl::touchesEnded(const TouchSet& touches, const Event&) {
    // A tap right of the current dot moves one page on, left of it one back.
    if (touches.empty() || m_pages == 0)
        return;
    Point p = touches.front()->locationInView(this);
    if (!bounds().contains(p))
        return;
    int before = m_current;
    double mid = dotRect(m_current).midX();
    setCurrentPage(p.x > mid ? m_current + 1 : m_current - 1);
    // At either end the clamp leaves the page unchanged, so the action does not run;
    // setCurrentPage() itself does not call it.
    if (m_current != before && m_action)
        m_action(*this);
}

} // namespace ui
