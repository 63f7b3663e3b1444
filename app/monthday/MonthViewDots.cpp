/*
 * Draws a cell's events as a compact grid of small circles. The setters only store a sorted list
 * and a grey flag and ask for a redraw. Drawing works out the dot size, columns and rows afresh
 * from the current bounds, so no stored layout can go stale after a resize.
 */
#include "app/monthday/MonthViewDots.h"

#include "app/dayrender/ColorMarkerView.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/GraphicsContext.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Fewer events keep the dot size they would have for this many.
constexpr int64_t kMinimumSquares = 11;

const std::string& calendarIdOf(const MonthViewDots::EventPtr& event) {
    // Events without a calendar all share this one id, so they sort next to each other.
    static const std::string none;
    return event && event->calendar() ? event->calendar()->calendarIdentifier() : none;
}

} // namespace

MonthViewDots::MonthViewDots() : MonthViewDots(ui::Rect{}) {}

MonthViewDots::MonthViewDots(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(foundation::Color::clear());
    setUserInteractionEnabled(false);
}

void MonthViewDots::setEvents(std::vector<EventPtr> events) {
    // drawRect dereferences each stored event without a test, so nulls have to go here. The stable
    // sort then keeps the incoming order within one calendar.
    std::erase(events, nullptr);
    std::stable_sort(events.begin(), events.end(),
                     [](const EventPtr& a, const EventPtr& b) { return calendarIdOf(a) < calendarIdOf(b); });
    m_eventsList = std::move(events);
    setNeedsDisplay();
}

void MonthViewDots::setGrayedOut(bool grayedOut) {
    if (m_isGrayedOut == grayedOut)
        return;
    m_isGrayedOut = grayedOut;
    setNeedsDisplay();
}

int32_t MonthViewDots::computeMaxSquareSizeForNumberOfSquaresToFit(int64_t count, const ui::Rect& rect) {
    const float width = static_cast<float>(rect.width());
    const float height = static_cast<float>(rect.height());
    const float m = std::min(width, height);
    if (!(m > 1))
        return -1;
    int32_t c = 1;
    for (;;) {
        if (!(static_cast<float>(c + 1) < m))
            break;
        const int64_t fits = static_cast<int64_t>(std::floor(width / static_cast<float>(c))) *
                             static_cast<int64_t>(std::floor(height / static_cast<float>(c)));
        // For 40 by 30 points and a count of 11, side 10 gives 4 * 3 = 12 and passes, while side
        // 11 gives 3 * 2 = 6 and stops the loop. c is then one past the last side that passed,
        // hence the c - 1 below; 0 means that no side passed.
        if (fits != 0 && fits < count)
            break;
        ++c;
    }
    return c - 1;
}

void MonthViewDots::drawRect(ui::GraphicsContext& ctx, const ui::Rect&) {
    const int64_t count = static_cast<int64_t>(m_eventsList.size());
    if (count == 0)
        return;
    const ui::Rect area = bounds();
    const int32_t e = computeMaxSquareSizeForNumberOfSquaresToFit(std::max(count, kMinimumSquares), area);
    if (e < 1)
        return;
    const double width = area.width();
    const int64_t columns = static_cast<int64_t>(std::floor(width / e));
    const int64_t rows = static_cast<int64_t>(std::floor(area.height() / e));
    if (columns < 1 || rows < 1)
        return;
    // Index of the row that holds the last dot, rounded up: 5 dots in 4 columns give (5 + 3) / 4 -
    // 1 = 1.
    const int64_t lastRow = (count + columns - 1) / columns - 1;
    const double half = e / 2.0;
    double x0 = static_cast<double>(static_cast<int64_t>(std::floor(width)) % e) / 2.0;

    int64_t next = 0;
    for (int64_t i = 0; i < rows && next < count; ++i) {
        if (i == lastRow) {
            // Centres a short last row. With side 10, 4 columns and 1 dot left, 3 places are empty
            // and x0 moves by 15. Changing x0 for good is fine because no row follows.
            const int64_t empty = columns - (count - next);
            x0 += static_cast<double>(empty * e) / 2.0;
        }
        for (int64_t k = 0; k < columns && next < count; ++k, ++next) {
            const auto& event = m_eventsList[static_cast<size_t>(next)];
            foundation::Color fill = event->calendar() ? event->calendar()->color() : foundation::Color::grey();
            // Taken from the coloured fill, before either colour turns grey.
            foundation::Color stroke = *ColorMarkerView::changeLightOfColor(fill, -100);
            if (m_isGrayedOut) {
                fill = ColorMarkerView::colorToGrayScale(fill);
                stroke = ColorMarkerView::colorToGrayScale(stroke);
            }
            auto circle = ui::BezierPath::bezierPathWithArcCenter({x0 + half + static_cast<double>(k * e),
                                                                   half + static_cast<double>(i * e)},
                                                                  half - 1, 0, 2 * std::numbers::pi, true);
            circle.setLineWidth(0.5);
            ctx.setFillColor(fill);
            ctx.setStrokeColor(stroke);
            ctx.fillAndStrokePath(circle);
        }
    }
}
