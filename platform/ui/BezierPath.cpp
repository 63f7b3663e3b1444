/*
 * Builds paths as an ordered list of elements that a graphics context later replays. The factories
 * call the same append methods as callers do, so element order is drawing order. Nothing is
 * flattened or checked against earlier elements, and bounds() rescans the list on each call.
 */
#include "platform/ui/BezierPath.h"

#include <numbers>

namespace ui {

using Kind = BezierPath::Element::Kind;

BezierPath BezierPath::bezierPathWithRect(const Rect& r) {
    BezierPath p;
    p.moveToPoint({r.minX(), r.minY()});
    p.addLineToPoint({r.maxX(), r.minY()});
    p.addLineToPoint({r.maxX(), r.maxY()});
    p.addLineToPoint({r.minX(), r.maxY()});
    p.closePath();
    return p;
}

BezierPath BezierPath::bezierPathWithRoundedRect(const Rect& r, double radius) {
    // At most half the shorter side, so opposite corners cannot overlap: 15 on a 100 by 20
    // rectangle becomes 10.
    radius = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
    if (radius <= 0)
        return bezierPathWithRect(r);
    constexpr double pi = std::numbers::pi;
    BezierPath p;
    p.moveToPoint({r.minX() + radius, r.minY()});
    // Only corners are added; Cairo joins the current point to each arc's start with a line, which
    // makes the sides.
    p.addArcWithCenter({r.maxX() - radius, r.minY() + radius}, radius, -pi / 2, 0, true);
    p.addArcWithCenter({r.maxX() - radius, r.maxY() - radius}, radius, 0, pi / 2, true);
    p.addArcWithCenter({r.minX() + radius, r.maxY() - radius}, radius, pi / 2, pi, true);
    p.addArcWithCenter({r.minX() + radius, r.minY() + radius}, radius, pi, 3 * pi / 2, true);
    p.closePath();
    return p;
}

BezierPath BezierPath::bezierPathWithOvalInRect(const Rect& r) {
    BezierPath p;
    // No move comes first: the Cairo context's circle shortcuts accept only an arc, optionally
    // followed by a close.
    p.addArcWithCenter({r.midX(), r.midY()}, std::min(r.width(), r.height()) / 2, 0, 2 * std::numbers::pi, true);
    p.closePath();
    return p;
}

BezierPath BezierPath::bezierPathWithArcCenter(Point c, double radius, double a0, double a1, bool clockwise) {
    BezierPath p;
    p.addArcWithCenter(c, radius, a0, a1, clockwise);
    return p;
}

void BezierPath::moveToPoint(Point p) { m_elements.push_back({Kind::MoveTo, p}); }
void BezierPath::addLineToPoint(Point p) { m_elements.push_back({Kind::LineTo, p}); }
void BezierPath::addArcWithCenter(Point c, double radius, double a0, double a1, bool clockwise) {
    m_elements.push_back({Kind::Arc, c, std::max(0.0, radius), a0, a1, clockwise});
}
// The other path's line width is not taken over.
void BezierPath::appendPath(const BezierPath& o) { m_elements.insert(m_elements.end(), o.m_elements.begin(), o.m_elements.end()); }
void BezierPath::closePath() { m_elements.push_back({Kind::Close, {}}); }

Rect BezierPath::bounds() const {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const auto& e : m_elements) {
        // A close carries a placeholder point at the origin, which would stretch the box.
        if (e.kind == Kind::Close)
            continue;
        double r = e.kind == Kind::Arc ? e.radius : 0;
        x0 = std::min(x0, e.point.x - r), y0 = std::min(y0, e.point.y - r);
        x1 = std::max(x1, e.point.x + r), y1 = std::max(y1, e.point.y + r);
    }
    // Still inverted when no element had a point, so the result is an empty rectangle.
    if (x0 > x1)
        return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

} // namespace ui
