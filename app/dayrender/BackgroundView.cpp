/*
 * Fills a clear view with a grid of equal circles when the current theme asks for it, and
 * otherwise leaves it empty. The grid is worked out anew on each draw from the given rectangle,
 * the page side and the inner margin, so the setters for the last two request a redraw. Both
 * constructors reach the same setup routine.
 */
#include "app/dayrender/BackgroundView.h"

#include "core/ThemeManagerSingleton.h"
#include "platform/foundation/Platform.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/GraphicsContext.h"

#include <cmath>
#include <numbers>

BackgroundView::BackgroundView() : BackgroundView(ui::Rect{}) {}

BackgroundView::BackgroundView(const ui::Rect& frame) : ui::View(frame) { initializationCodeMethod(); }

void BackgroundView::initializationCodeMethod() {
    setBackgroundColor(foundation::Color::clear());
    m_leftPage = true;
    m_dayViewSpace = 20;
}

void BackgroundView::setLeftPage(bool leftPage) {
    m_leftPage = leftPage;
    setNeedsDisplay();
}

void BackgroundView::setDayViewSpace(int32_t space) {
    m_dayViewSpace = space;
    setNeedsDisplay();
}

void BackgroundView::drawRect(ui::GraphicsContext& ctx, const ui::Rect& rect) {
    if (ThemeManagerSingleton::sharedInstance().getCurrentTheme()->backgroundDrawingType != 1)
        return;
    drawThemeCircles(ctx, rect);
}

void BackgroundView::drawThemeCircles(ui::GraphicsContext& ctx, const ui::Rect& rect) {
    const int64_t width = static_cast<int64_t>(rect.width());
    const int64_t height = static_cast<int64_t>(rect.height());
    const int64_t space = m_dayViewSpace;
    const int64_t pitch = foundation::Platform::isTablet() ? 200 : 100;
    const foundation::Color color(190.0f / 255.0f, 207.0f / 255.0f, 1.0f, 1.0f);

    // Rows centred vertically, with equal partial rows at top and bottom.
    int64_t rows = height / pitch;
    int64_t rest = height - rows * pitch;
    double y0 = 0;
    // A height of 1024 with pitch 200 gives 5 full rows and a rest of 24. Two rows are added and
    // y0 becomes 12 - 200 = -188, so 12 show of the first and last row.
    if (rest >= 1) {
        rows += 2;
        y0 = rest * 0.5 - pitch;
    }
    // Columns aligned to the inner margin next to the spine, cut at the outer edge.
    const int64_t usable = width - space;
    const int64_t columns = static_cast<int64_t>(std::ceil(static_cast<double>(usable) / pitch));
    // With width 768, space 20 and pitch 200, usable is 748 and 4 columns are needed. A left page
    // starts at 748 - 800 = -52, a right page at 20.
    const double x0 = m_leftPage ? static_cast<double>(usable - columns * pitch) : static_cast<double>(space);
    const double radius = static_cast<float>(pitch * 0.5f - 2);
    // A height of 0 gives no rows, and a margin as wide as the view gives no columns.
    if (rows <= 0 || columns <= 0)
        return;
    for (int64_t i = 0; i < rows; ++i)
        for (int64_t j = 0; j < columns; ++j)
            drawCircleWithSize(ctx, rect.size, x0 + j * pitch + pitch * 0.5, y0 + i * pitch + pitch * 0.5, color,
                               radius);
}

void BackgroundView::drawCircleWithSize(ui::GraphicsContext& ctx, ui::Size, double x, double y,
                                        const foundation::Color& color, double radius) {
    ctx.setFillColor(color);
    ctx.fillPath(ui::BezierPath::bezierPathWithArcCenter({x, y}, radius, 0, 2 * std::numbers::pi, true));
}
