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
// The fold may tilt this far from square to the spine (corner drags).
constexpr double kMaxFoldAngle = 35.0 * kPi / 180.0;

double clamp01(double x) { return std::clamp(std::isfinite(x) ? x : 0.0, 0.0, 1.0); }

} // namespace

PageCurl::PageCurl(Rect leafRect, CurlHinge hinge) : m_leaf(leafRect), m_hinge(hinge), m_bounds(leafRect) {}

double PageCurl::leafLength() const {
    return (m_hinge == CurlHinge::Left || m_hinge == CurlHinge::Right) ? m_leaf.width() : m_leaf.height();
}

double PageCurl::leafBreadth() const {
    return (m_hinge == CurlHinge::Left || m_hinge == CurlHinge::Right) ? m_leaf.height() : m_leaf.width();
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

cairo_pattern_t* PageCurl::sheetPattern(cairo_t* cr, const Sheet& sheet, const cairo_matrix_t& toLeafSpace) const {
    if (!sheet.image || !sheet.image->surface() || sheet.rect.isEmpty())
        return nullptr;
    cairo_surface_t* surface = sheet.image->surface();
    double sx = 1, sy = 1;
    cairo_surface_get_device_scale(surface, &sx, &sy);
    double lw = cairo_image_surface_get_width(surface) / sx, lh = cairo_image_surface_get_height(surface) / sy;
    if (!(lw > 0) || !(lh > 0))
        return nullptr;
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
        return nullptr;
    cairo_matrix_t userToImage;
    cairo_matrix_multiply(&userToImage, &user, &image);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
    cairo_pattern_set_matrix(pattern, &userToImage);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_FAST);
    ++m_draws;
    return pattern;
}

bool PageCurl::setSheetSource(cairo_t* cr, const Sheet& sheet, const cairo_matrix_t& toLeafSpace) const {
    cairo_pattern_t* pattern = sheetPattern(cr, sheet, toLeafSpace);
    if (!pattern)
        return false;
    cairo_set_source(cr, pattern);
    cairo_pattern_destroy(pattern);
    return true;
}

cairo_pattern_t* PageCurl::paperPattern(cairo_t* cr, bool backSide, const cairo_matrix_t& toLeafSpace) const {
    if (!backSide || !m_back.image)
        return sheetPattern(cr, m_front, toLeafSpace);
    // The reverse carries the next page, which lies mirrored across the spine once turned:
    // made in mirrored user space, then seen from the current one.
    cairo_save(cr);
    cairo_scale(cr, -1, 1);
    cairo_pattern_t* pattern = sheetPattern(cr, m_back, toLeafSpace);
    cairo_restore(cr);
    if (pattern) {
        cairo_matrix_t mirrored, mirror, matrix;
        cairo_pattern_get_matrix(pattern, &mirrored);
        cairo_matrix_init_scale(&mirror, -1, 1);
        cairo_matrix_multiply(&matrix, &mirror, &mirrored);
        cairo_pattern_set_matrix(pattern, &matrix);
    }
    return pattern;
}

void PageCurl::foldToLeaf(cairo_t* cr) const {
    cairo_translate(cr, m_fold.offset * std::cos(m_fold.angle), m_fold.offset * std::sin(m_fold.angle));
    cairo_rotate(cr, m_fold.angle);
}

void PageCurl::paperToFold(cairo_t* cr, double d0, double d1, double p0, double p1) const {
    cairo_translate(cr, p0, 0);
    cairo_scale(cr, (p1 - p0) / (d1 - d0), 1);
    cairo_translate(cr, -d0 - m_fold.offset, 0);
    cairo_rotate(cr, -m_fold.angle);
}

std::pair<double, double> PageCurl::foldSpan() const {
    const double W = leafLength();
    const double H = leafBreadth();
    const double nx = std::cos(m_fold.angle), ny = std::sin(m_fold.angle);
    // t of the leaf's corners: (0, 0) gives 0.
    double lo = 0, hi = 0;
    for (Point c : {Point{W, 0}, Point{W, H}, Point{0, H}}) {
        double t = -c.x * ny + c.y * nx;
        lo = std::min(lo, t);
        hi = std::max(hi, t);
    }
    return {lo - 1, hi + 1};
}

void PageCurl::drawCylinder(cairo_t* cr, const cairo_matrix_t& toLeafSpace, double depth, double reach) const {
    const Fold& fold = m_fold;
    const double r = fold.radius;

    // Fold space: p beyond the fold (as seen from above), t along it. The paper
    // just before the fold comes along so that the seam at the fold is covered.
    const double shadowEnd = reach + std::max(8.0, r * 1.2 + 6);
    const double pMin = -2, pMax = shadowEnd + 1;
    auto [tMin, tMax] = foldSpan();
    // The shadow and the cylinder's strips, drawn in fold space: into the scratch image,
    // or (`direct`) straight into the frame when the fold is square to it.
    auto drawInFoldSpace = [&](cairo_t* oc, bool direct) {
        // Paper depths [d0, d1] beyond the fold drawn onto [p0, p1], shaded.
        auto strip = [&](double d0, double d1, double p0, double p1, bool backSide, double shade) {
            if (d1 - d0 <= 1e-9 || std::abs((p1 - p0) / (d1 - d0)) < 1e-4)
                return; // seen edge-on
            cairo_save(oc);
            cairo_rectangle(oc, std::min(p0, p1), tMin, std::abs(p1 - p0), tMax - tMin);
            cairo_clip(oc);
            if (direct) {
                // Straight into the frame the paper fills the strip within the leaf: the
                // overlays below become plain fills there.
                cairo_save(oc);
                paperToFold(oc, 0, 1, 0, 1);
                cairo_rectangle(oc, 0, 0, leafLength(), leafBreadth());
                cairo_restore(oc);
                cairo_clip(oc);
            }
            paperToFold(oc, d0, d1, p0, p1);
            cairo_pattern_t* paper = paperPattern(oc, backSide, toLeafSpace);
            if (paper) {
                cairo_set_source(oc, paper);
                cairo_paint(oc);
                // Overlays touch only this strip's paper, not the paper beneath it.
                if (backSide && !m_back.image) {
                    cairo_set_source_rgba(oc, 0.97, 0.96, 0.93, 0.72); // seen through the paper: faint
                    if (direct)
                        cairo_paint(oc);
                    else
                        cairo_mask(oc, paper);
                }
                if (shade > 0.002) {
                    cairo_set_source_rgba(oc, 0, 0, 0, std::min(shade, 0.9));
                    // In the scratch image the front half lies on nothing but its neighbours'
                    // overlaps: darkening whatever is there is the same and far cheaper than masking.
                    if (direct) {
                        cairo_paint(oc);
                    } else if (backSide) {
                        cairo_mask(oc, paper);
                    } else {
                        cairo_set_operator(oc, CAIRO_OPERATOR_ATOP);
                        cairo_paint(oc);
                    }
                }
                cairo_pattern_destroy(paper);
            }
            cairo_restore(oc);
        };

        // The shadow on the page beneath: dark under the cylinder, fading out past it,
        // only where the leaf lies.
        {
            cairo_save(oc);
            paperToFold(oc, 0, 1, 0, 1);
            cairo_rectangle(oc, 0, 0, leafLength(), leafBreadth());
            cairo_restore(oc);
            cairo_save(oc);
            cairo_clip(oc);
            cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, shadowEnd, 0);
            cairo_pattern_add_color_stop_rgba(p, 0, 0, 0, 0, 0.45);
            cairo_pattern_add_color_stop_rgba(p, std::clamp(reach / shadowEnd, 0.0, 1.0), 0, 0, 0, 0.28);
            cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 0, 0);
            cairo_set_source(oc, p);
            cairo_pattern_destroy(p);
            cairo_rectangle(oc, 0, tMin, shadowEnd, tMax - tMin);
            cairo_fill(oc);
            cairo_restore(oc);
        }
        strip(pMin, 0, pMin, 0, false, 0);
        // Each strip reaches a little into the next one, which covers the overlap: no seams.
        int n = std::max(2, static_cast<int>(std::ceil(kCylinderStrips * depth / (kPi * r))));
        double step = depth / n;
        for (int i = 0; i < n; ++i) {
            double d0 = i * step, d1 = (i + 1) * step;
            double phi = (d0 + d1) / 2 / r;
            bool back = phi > kPi / 2;
            double shade = back ? 0.32 * (1 + std::cos(phi)) : 0.42 * std::pow(1 - std::cos(phi), 1.3);
            double over = i + 1 < n ? std::min(step * 0.5, 0.75) : 0;
            strip(d0, d1 + over, r * std::sin(d0 / r), r * std::sin((d1 + over) / r), back, shade);
        }
    };
    if (std::abs(fold.angle) < 1e-9) {
        // Upright already: every strip is a plain rectangle of the frame.
        cairo_save(cr);
        foldToLeaf(cr);
        drawInFoldSpace(cr, true);
        cairo_restore(cr);
        ++m_draws;
        return;
    }

    // Pixels per point where the frame lands.
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    double dsx = 1, dsy = 1;
    cairo_surface_get_device_scale(cairo_get_target(cr), &dsx, &dsy);
    double scale = std::sqrt(std::abs(ctm.xx * ctm.yy - ctm.xy * ctm.yx)) * std::max(dsx, dsy);
    if (!std::isfinite(scale) || scale <= 0)
        return;
    constexpr double kMaxSide = 16384;
    scale = std::min({scale, kMaxSide / (pMax - pMin), kMaxSide / (tMax - tMin)});
    const int pw = static_cast<int>(std::ceil((pMax - pMin) * scale)) + 1;
    const int ph = static_cast<int>(std::ceil((tMax - tMin) * scale)) + 1;

    // The cylinder is drawn upright, in fold space, where every strip is a plain
    // rectangle: a tilted strip drawn straight into the frame would cost Cairo a
    // mask as large as its bounding box. The result goes onto the frame once.
    cairo_surface_t* backing = m_scratch.get();
    if (!backing || cairo_image_surface_get_width(backing) < pw || cairo_image_surface_get_height(backing) < ph) {
        // A little room to grow, so that a drag does not reallocate every frame.
        backing = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw + pw / 4, ph + ph / 8);
        if (cairo_surface_status(backing) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(backing);
            return;
        }
        m_scratch.reset(backing, cairo_surface_destroy);
    }
    cairo_surface_flush(backing);
    // Exactly this frame's size: the frame is painted from all of it.
    cairo_surface_t* scratch = cairo_image_surface_create_for_data(
        cairo_image_surface_get_data(backing), CAIRO_FORMAT_ARGB32, pw, ph, cairo_image_surface_get_stride(backing));
    cairo_surface_set_device_scale(scratch, scale, scale);
    cairo_t* oc = cairo_create(scratch);
    cairo_set_operator(oc, CAIRO_OPERATOR_CLEAR);
    cairo_paint(oc);
    cairo_set_operator(oc, CAIRO_OPERATOR_OVER);
    cairo_translate(oc, -pMin, -tMin);
    drawInFoldSpace(oc, false);

    cairo_destroy(oc);
    cairo_surface_flush(scratch);

    // Onto the frame in one paint of the whole image: Cairo composites its bounding
    // box in one go. The paper's edges come from the image's transparency, smoothed
    // by the filter.
    cairo_save(cr);
    foldToLeaf(cr);
    cairo_set_source_surface(cr, scratch, pMin, tMin);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_finish(scratch);
    cairo_surface_destroy(scratch);
    cairo_surface_mark_dirty(backing);
    ++m_draws;
}

void PageCurl::draw(cairo_t* cr) const {
    m_draws = 0;
    const double W = leafLength();
    const double H = leafBreadth();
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

    // 2. The shadow the lifted paper casts on the page beneath is drawn with the cylinder.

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
        for (int i = 3; i >= 1; --i) {
            cairo_set_source_rgba(cr, 0, 0, 0, 0.08);
            cairo_set_line_width(cr, spread * i);
            cairo_stroke_preserve(cr);
        }
        cairo_new_path(cr);
        cairo_restore(cr);
    }

    // 4. The cylinder, in order of height so that higher paper covers lower.
    if (r > 1e-6 && cylinderDepth > 0)
        drawCylinder(cr, toLeafM, cylinderDepth, reach);
    // 5. The part turned right over: one mirrored draw.
    if (flatLength > 0) {
        auto poly = band(kPi * r, maxDepth + 1);
        if (poly.size() >= 3) {
            cairo_save(cr);
            foldToLeaf(cr);
            paperToFold(cr, kPi * r, maxDepth + 1, 0, -(maxDepth + 1 - kPi * r));
            cairo_pattern_t* paper = paperPattern(cr, true, toLeafM);
            bool drawn = paper != nullptr;
            if (drawn) {
                cairo_set_source(cr, paper);
                cairo_pattern_destroy(paper);
            }
            addPolygon(cr, poly);
            if (drawn)
                cairo_fill_preserve(cr);
            if (!m_back.image) {
                cairo_set_source_rgba(cr, 0.97, 0.96, 0.93, 0.72);
                cairo_fill_preserve(cr);
            }
            cairo_new_path(cr);
            cairo_restore(cr);
        }
    }

    cairo_restore(cr);
}

} // namespace ui
