#include "platform/ui/controllers/PageCurl.h"

#include "platform/ui/Image.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace ui {

namespace {

constexpr double kPi = std::numbers::pi;
// Strips across half the cylinder: enough that the facets do not show at 2x.
constexpr int kCylinderStrips = 36;
constexpr int kTiltedCylinderStrips = 14;
// The fold may tilt this far from square to the spine (corner drags).
constexpr double kMaxFoldAngle = 35.0 * kPi / 180.0;

double clamp01(double x) { return std::clamp(std::isfinite(x) ? x : 0.0, 0.0, 1.0); }

} // namespace

PageCurl::PageCurl(Rect leafRect, CurlHinge hinge) : m_leaf(leafRect), m_hinge(hinge), m_bounds(leafRect) {}

double PageCurl::leafLength() const {
    return (m_hinge == CurlHinge::Left || m_hinge == CurlHinge::Right) ? m_leaf.width() : m_leaf.height();
}

cairo_matrix_t PageCurl::leafToTarget() const {
    cairo_matrix_t m;
    const double x = m_leaf.x(), y = m_leaf.y(), w = m_leaf.width(), h = m_leaf.height();
    switch (m_hinge) {
    case CurlHinge::Left: cairo_matrix_init(&m, 1, 0, 0, 1, x, y); break;
    case CurlHinge::Right: cairo_matrix_init(&m, -1, 0, 0, 1, x + w, y); break;
    // A spine along the top or bottom edge: u runs down (or up) the page, v across it.
    case CurlHinge::Top: cairo_matrix_init(&m, 0, 1, 1, 0, x, y); break;
    case CurlHinge::Bottom: cairo_matrix_init(&m, 0, -1, 1, 0, x, y + h); break;
    }
    return m;
}

Point PageCurl::fromLeaf(Point p) const {
    cairo_matrix_t m = leafToTarget();
    double x = p.x, y = p.y;
    cairo_matrix_transform_point(&m, &x, &y);
    return {x, y};
}

Point PageCurl::toLeaf(Point p) const {
    cairo_matrix_t m = leafToTarget();
    cairo_matrix_invert(&m); // always invertible: a reflection or swap plus a shift
    double x = p.x, y = p.y;
    cairo_matrix_transform_point(&m, &x, &y);
    return {x, y};
}

double PageCurl::projectedDistance(double depth, double radius) {
    if (depth <= 0)
        return depth;
    if (radius <= 1e-9)
        return -depth; // no cylinder: folded flat
    if (depth <= kPi * radius)
        return radius * std::sin(depth / radius);
    return -(depth - kPi * radius);
}

void PageCurl::setTouch(Point grab, Point finger) {
    Point g = toLeaf(grab), f = toLeaf(finger);
    solveFold(g, f);
}

void PageCurl::setProgress(Point grab, double progress) {
    Point g = toLeaf(grab);
    double t = clamp01(progress);
    Point f{g.x - 2 * g.x * t, g.y};
    solveFold(g, f);
}

void PageCurl::solveFold(Point g, Point f) {
    const double W = leafLength();
    m_fold = Fold{};
    m_curled = false;
    m_progress = 0;
    if (!(W > 0) || !std::isfinite(f.x) || !std::isfinite(f.y) || !std::isfinite(g.x) || !std::isfinite(g.y))
        return;
    // The paper can only be pulled towards the spine.
    double dx = g.x - f.x, dy = g.y - f.y;
    if (dx <= 1e-6) {
        m_fold.offset = W + 1; // everything lies flat
        return;
    }
    double angle = std::clamp(std::atan2(dy, dx), -kMaxFoldAngle, kMaxFoldAngle);
    double nx = std::cos(angle), ny = std::sin(angle);

    // The reach of the grabbed point back across the spine sets the progress; the
    // cylinder flattens as the leaf comes down on the other side.
    double reach = std::max(g.x, 1e-6);
    m_progress = clamp01(dx / (2 * reach));
    const double maxRadius = std::clamp(W * 0.12, 8.0, 64.0);
    double radius = maxRadius * std::clamp(1.0 - m_progress, 0.0, 1.0);

    double target = f.x * nx + f.y * ny, grab = g.x * nx + g.y * ny;
    // h(s) = s + projected(grab - s) grows with s; find h(s) == target by bisection.
    double hi = grab, lo = 2 * target - grab - kPi * radius - 1;
    for (int i = 0; i < 60; ++i) {
        double mid = (lo + hi) / 2;
        double h = mid + projectedDistance(grab - mid, radius);
        (h < target ? lo : hi) = mid;
    }
    m_fold.offset = (lo + hi) / 2;
    m_fold.angle = angle;
    m_fold.radius = radius;
    m_fold.grabDepth = grab - m_fold.offset;
    m_curled = true;
}

namespace {

// The part of a convex polygon where x*nx + y*ny - c >= 0 (keepBeyond) or <= 0.
std::vector<Point> clipHalfPlane(const std::vector<Point>& poly, double nx, double ny, double c, bool keepBeyond) {
    std::vector<Point> out;
    const size_t n = poly.size();
    auto dist = [&](Point p) {
        double d = p.x * nx + p.y * ny - c;
        return keepBeyond ? d : -d;
    };
    for (size_t i = 0; i < n; ++i) {
        Point a = poly[i], b = poly[(i + 1) % n];
        double da = dist(a), db = dist(b);
        if (da >= 0)
            out.push_back(a);
        if ((da >= 0) != (db >= 0)) {
            double t = da / (da - db);
            out.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
        }
    }
    return out;
}

void addPolygon(cairo_t* cr, const std::vector<Point>& poly) {
    cairo_new_path(cr);
    for (Point p : poly)
        cairo_line_to(cr, p.x, p.y);
    cairo_close_path(cr);
}

} // namespace

bool PageCurl::setSheetSource(cairo_t* cr, const Sheet& sheet, const cairo_matrix_t& toLeafSpace) const {
    if (!sheet.image || !sheet.image->surface() || sheet.rect.isEmpty())
        return false;
    cairo_surface_t* surface = sheet.image->surface();
    double sx = 1, sy = 1;
    cairo_surface_get_device_scale(surface, &sx, &sy);
    double lw = cairo_image_surface_get_width(surface) / sx, lh = cairo_image_surface_get_height(surface) / sy;
    if (!(lw > 0) || !(lh > 0))
        return false;
    // Where the image lies, as seen from the current user space: the pattern matrix maps
    // user space to the image's own (logical) coordinates.
    cairo_matrix_t user, image;
    cairo_get_matrix(cr, &user);
    cairo_save(cr);
    cairo_transform(cr, &toLeafSpace);
    cairo_translate(cr, sheet.rect.x(), sheet.rect.y());
    cairo_scale(cr, sheet.rect.width() / lw, sheet.rect.height() / lh);
    cairo_get_matrix(cr, &image);
    cairo_restore(cr);
    if (cairo_matrix_invert(&image) != CAIRO_STATUS_SUCCESS)
        return false;
    cairo_matrix_t userToImage;
    cairo_matrix_multiply(&userToImage, &user, &image);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
    cairo_pattern_set_matrix(pattern, &userToImage);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_FAST);
    cairo_set_source(cr, pattern);
    cairo_pattern_destroy(pattern);
    ++m_draws;
    return true;
}

void PageCurl::draw(cairo_t* cr) const {
    m_draws = 0;
    const double W = leafLength();
    const double H = (m_hinge == CurlHinge::Left || m_hinge == CurlHinge::Right) ? m_leaf.height() : m_leaf.width();
    if (!(W > 0) || !(H > 0))
        return;
    const cairo_matrix_t toTarget = leafToTarget();
    cairo_matrix_t toLeafM = toTarget;
    cairo_matrix_invert(&toLeafM);

    cairo_save(cr);
    cairo_rectangle(cr, m_bounds.x(), m_bounds.y(), m_bounds.width(), m_bounds.height());
    cairo_clip(cr);
    cairo_transform(cr, &toTarget); // from here on: leaf space

    const Fold& fold = m_fold;
    const double r = fold.radius;
    const double nx = std::cos(fold.angle), ny = std::sin(fold.angle);
    const std::vector<Point> leaf{{0, 0}, {W, 0}, {W, H}, {0, H}};
    // The deepest point of the leaf beyond the fold decides how much of the paper curls.
    double maxDepth = 0;
    if (m_curled)
        for (Point c : leaf)
            maxDepth = std::max(maxDepth, c.x * nx + c.y * ny - fold.offset);
    // Paper depths [d0, d1] beyond the fold, as a polygon in leaf space.
    auto band = [&](double d0, double d1) {
        auto p = clipHalfPlane(leaf, nx, ny, fold.offset + d0, true);
        return clipHalfPlane(p, nx, ny, fold.offset + d1, false);
    };
    auto fillWith = [&](const std::vector<Point>& poly, const Sheet& sheet) {
        if (poly.size() < 3 || !setSheetSource(cr, sheet, toLeafM))
            return false;
        addPolygon(cr, poly);
        cairo_fill(cr);
        return true;
    };

    if (!m_curled || maxDepth <= 0) {
        fillWith(leaf, m_front);
        cairo_restore(cr);
        return;
    }

    // 1. What lies beneath the leaf, and the leaf's flat part before the fold.
    fillWith(band(0, maxDepth + 1), m_under);
    fillWith(band(-2 * (W + H), 0), m_front);

    const double cylinderDepth = std::min(maxDepth, kPi * r);
    const double reach = maxDepth < kPi * r / 2 ? r * std::sin(maxDepth / std::max(r, 1e-9)) : r;

    // 2. The shadow the lifted paper casts on the page beneath, beyond the cylinder.
    {
        double spread = std::max(8.0, r * 1.2 + 6);
        double end = reach + spread;
        cairo_pattern_t* p = cairo_pattern_create_linear(fold.offset * nx, fold.offset * ny,
                                                         (fold.offset + end) * nx, (fold.offset + end) * ny);
        cairo_pattern_add_color_stop_rgba(p, 0, 0, 0, 0, 0.45);
        cairo_pattern_add_color_stop_rgba(p, std::clamp(reach / end, 0.0, 1.0), 0, 0, 0, 0.28);
        cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 0, 0);
        auto poly = band(0, end);
        if (poly.size() >= 3) {
            addPolygon(cr, poly);
            cairo_set_source(cr, p);
            cairo_fill(cr);
        }
        cairo_pattern_destroy(p);
    }

    // 3. The part turned right over lies flat on top; its outline casts a soft shadow on
    // what it covers (the leaf's own front, or the facing page).
    const double flatLength = maxDepth - kPi * r;
    // Reflects a point beyond half the cylinder to where it lies, on the near side of the fold.
    auto flatMap = [&](Point p) {
        double d = p.x * nx + p.y * ny - fold.offset - kPi * r;
        return Point{p.x - (2 * d + kPi * r) * nx, p.y - (2 * d + kPi * r) * ny};
    };
    if (flatLength > 0) {
        std::vector<Point> lying;
        for (Point p : band(kPi * r, maxDepth + 1))
            lying.push_back(flatMap(p));
        addPolygon(cr, lying);
        cairo_save(cr);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        double spread = std::clamp(W * 0.03, 3.0, 14.0);
        for (int i = 6; i >= 1; --i) {
            cairo_set_source_rgba(cr, 0, 0, 0, 0.04);
            cairo_set_line_width(cr, spread * i / 2);
            cairo_stroke_preserve(cr);
        }
        cairo_new_path(cr);
        cairo_restore(cr);
    }

    const bool doubleSided = m_back.image != nullptr;
    // Paper depths [d0, d1] drawn mapped linearly onto [p0, p1] from the fold.
    auto drawStrip = [&](double d0, double d1, double p0, double p1, bool backSide, double shade) {
        if (d1 - d0 <= 1e-9)
            return;
        auto poly = band(d0, d1);
        if (poly.size() < 3)
            return;
        double s = (p1 - p0) / (d1 - d0);
        if (std::abs(s) < 1e-4)
            return; // seen edge-on
        cairo_save(cr);
        cairo_translate(cr, fold.offset * nx, fold.offset * ny);
        cairo_rotate(cr, fold.angle);
        cairo_translate(cr, p0, 0);
        cairo_scale(cr, s, 1);
        cairo_translate(cr, -d0, 0);
        cairo_rotate(cr, -fold.angle);
        cairo_translate(cr, -fold.offset * nx, -fold.offset * ny);
        // Now in leaf space of the source paper.
        bool drawn;
        if (backSide && doubleSided) {
            // The reverse carries the next page, which lies mirrored across the spine once turned.
            cairo_scale(cr, -1, 1);
            drawn = setSheetSource(cr, m_back, toLeafM);
            cairo_scale(cr, -1, 1); // the path below is in unflipped paper space
        } else {
            drawn = setSheetSource(cr, m_front, toLeafM);
        }
        addPolygon(cr, poly);
        if (drawn)
            cairo_fill_preserve(cr);
        if (backSide && !doubleSided) {
            // Seen through the paper: faint.
            cairo_set_source_rgba(cr, 0.97, 0.96, 0.93, 0.72);
            cairo_fill_preserve(cr);
        }
        if (shade > 0.002) {
            cairo_set_source_rgba(cr, 0, 0, 0, std::min(shade, 0.9));
            cairo_fill_preserve(cr);
        }
        cairo_new_path(cr);
        cairo_restore(cr);
    };

    // 4. The cylinder, in order of height so that higher paper covers lower. Each strip
    // reaches a little into the next one, which covers the overlap: no seams.
    if (r > 1e-6 && cylinderDepth > 0) {
        // A tilted strip costs a mask the size of its bounding box: fewer, wider strips there.
        const int perHalfTurn = std::abs(fold.angle) > 1e-3 ? kTiltedCylinderStrips : kCylinderStrips;
        int n = std::max(2, static_cast<int>(std::ceil(perHalfTurn * cylinderDepth / (kPi * r))));
        double step = cylinderDepth / n;
        for (int i = 0; i < n; ++i) {
            double d0 = i * step, d1 = (i + 1) * step;
            double phi = (d0 + d1) / 2 / r;
            bool back = phi > kPi / 2;
            double shade = back ? 0.32 * (1 + std::cos(phi)) : 0.42 * std::pow(1 - std::cos(phi), 1.3);
            double over = i + 1 < n ? std::min(step * 0.5, 0.75) : 0;
            drawStrip(d0, d1 + over, r * std::sin(d0 / r), r * std::sin((d1 + over) / r), back, shade);
        }
    }
    // 5. The part turned right over: one mirrored draw.
    if (flatLength > 0)
        drawStrip(kPi * r, maxDepth + 1, 0, -(maxDepth + 1 - kPi * r), true, 0.0);

    cairo_restore(cr);
}

} // namespace ui
