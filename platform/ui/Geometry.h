/*
 * Supplies the value types for positions, sizes, rectangles and scale-and-translate transforms
 * that layout and touch code compute with. The operations return new values and leave their
 * operands unchanged. Rectangles may have negative sizes: the edge accessors put the edges in
 * order, while the emptiness test treats such a rectangle as empty. Comparisons are exact, with no
 * tolerance for rounding.
 */
#pragma once

#include <algorithm>
#include <cmath>

namespace ui {

// Plain geometry values in points. y grows downwards, as on the phone platform.
struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
    Point operator+(Point o) const { return {x + o.x, y + o.y}; }
    Point operator-(Point o) const { return {x - o.x, y - o.y}; }
};

struct Size {
    double width = 0, height = 0;
    bool operator==(const Size&) const = default;
};

struct EdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const EdgeInsets&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}
    constexpr Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    // With a negative width the origin is the right edge, so the smaller of the two ends is taken.
    // x 10 and width -4 give minX 6 and maxX 10.
    double minX() const { return std::min(origin.x, origin.x + size.width); }
    double minY() const { return std::min(origin.y, origin.y + size.height); }
    double maxX() const { return std::max(origin.x, origin.x + size.width); }
    double maxY() const { return std::max(origin.y, origin.y + size.height); }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }

    // Half-open: the right and bottom edges are outside.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    // The comparisons are strict, so rectangles that only share an edge do not intersect, and an
    // empty rectangle intersects nothing.
    bool intersects(const Rect& o) const {
        return !isEmpty() && !o.isEmpty() && minX() < o.maxX() && o.minX() < maxX() && minY() < o.maxY() &&
               o.minY() < maxY();
    }
    Rect intersection(const Rect& o) const {
        // Without this test the subtraction below would give negative sizes for separate
        // rectangles. The result is then a zero rectangle at (0, 0), not at either operand's
        // position.
        if (!intersects(o))
            return {};
        double x0 = std::max(minX(), o.minX()), y0 = std::max(minY(), o.minY());
        return {x0, y0, std::min(maxX(), o.maxX()) - x0, std::min(maxY(), o.maxY()) - y0};
    }
    Rect unionWith(const Rect& o) const {
        // An empty operand adds nothing, not even its origin, so a union can be accumulated
        // starting from a default Rect.
        if (isEmpty())
            return o;
        if (o.isEmpty())
            return *this;
        double x0 = std::min(minX(), o.minX()), y0 = std::min(minY(), o.minY());
        return {x0, y0, std::max(maxX(), o.maxX()) - x0, std::max(maxY(), o.maxY()) - y0};
    }
    // Negative amounts grow the rectangle. The size is not clamped: insetting a width of 10 by 6
    // gives -2, which isEmpty() reports as empty.
    Rect insetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy}; }
    Rect inset(const EdgeInsets& e) const {
        return {origin.x + e.left, origin.y + e.top, size.width - e.left - e.right, size.height - e.top - e.bottom};
    }
    Rect offsetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width, size.height}; }
    // The smallest rectangle on whole device pixels at `scale` that holds this one.
    Rect integral(double scale = 1) const {
        // Rounding happens in device pixels and is then scaled back to points. At scale 2, a span
        // from 0.3 to 1.2 is 0.6 to 2.4 pixels, widens to 0 to 3, and comes back as 0 to 1.5. The
        // scale must not be zero.
        double x0 = std::floor(minX() * scale) / scale, y0 = std::floor(minY() * scale) / scale;
        return {x0, y0, std::ceil(maxX() * scale) / scale - x0, std::ceil(maxY() * scale) / scale - y0};
    }
    bool operator==(const Rect&) const = default;
};

// An affine transform limited to what views need: scale then translate.
// Maps (x, y) to (a x + tx, d y + ty).
struct AffineTransform {
    double a = 1, d = 1, tx = 0, ty = 0;

    static AffineTransform identity() { return {}; }
    static AffineTransform translation(double x, double y) { return {1, 1, x, y}; }
    static AffineTransform scale(double sx, double sy) { return {sx, sy, 0, 0}; }
    bool isIdentity() const { return a == 1 && d == 1 && tx == 0 && ty == 0; }
    bool isInvertible() const { return a != 0 && d != 0; }

    Point apply(Point p) const { return {a * p.x + tx, d * p.y + ty}; }
    // Divides by both scale factors, so isInvertible() must hold first.
    Point applyInverse(Point p) const { return {(p.x - tx) / a, (p.y - ty) / d}; }
    Rect apply(const Rect& r) const {
        Point p0 = apply(r.origin), p1 = apply(Point{r.maxX(), r.maxY()});
        // A negative scale swaps the corners, hence the minimum and absolute value. With a = -1
        // and tx = 100, x from 10 to 30 maps to 90 and 70, giving x 70 and width 20.
        return {std::min(p0.x, p1.x), std::min(p0.y, p1.y), std::abs(p1.x - p0.x), std::abs(p1.y - p0.y)};
    }
    // This transform followed by `then`.
    AffineTransform concat(const AffineTransform& then) const {
        // The order matters because the later scale also multiplies the earlier translation.
        // Scaling by 2 and then moving by 5 takes x = 3 to 11; moving first and then scaling takes
        // it to 16.
        return {a * then.a, d * then.d, tx * then.a + then.tx, ty * then.d + then.ty};
    }
    // Linear interpolation, used by animations.
    static AffineTransform lerp(const AffineTransform& from, const AffineTransform& to, double t) {
        // t is not clamped, so values outside 0 to 1 extrapolate beyond the end points.
        return {from.a + (to.a - from.a) * t, from.d + (to.d - from.d) * t, from.tx + (to.tx - from.tx) * t,
                from.ty + (to.ty - from.ty) * t};
    }
    bool operator==(const AffineTransform&) const = default;
};

} // namespace ui
