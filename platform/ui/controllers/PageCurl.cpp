#include "platform/ui/controllers/PageCurl.h"

#include "platform/ui/Image.h"

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <numbers>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ui {

namespace {

constexpr double kPi = std::numbers::pi;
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

// 32-bit premultiplied pixels, and arithmetic on all four channels at once: a pixel
// spread into four 16-bit lanes takes a weight of up to 256 without carrying over.
constexpr uint64_t spread(uint32_t p) { return (p & 0x00ff00ffull) | ((uint64_t(p) & 0xff00ff00ull) << 24); }
constexpr uint32_t gather(uint64_t e) {
    e = (e >> 8) & 0x00ff00ff00ff00ffull;
    return uint32_t(e | (e >> 24));
}
// p * w / 256, w in [0, 256].
uint32_t scaled(uint32_t p, uint32_t w) { return gather(spread(p) * w); }
// Colour channels darkened by w / 256; the paper keeps its alpha.
uint32_t darkened(uint32_t p, uint32_t w) { return (scaled(p, w) & 0x00ffffffu) | (p & 0xff000000u); }
// `top` over `below`, `top` covering `cover` / 256 of the pixel.
uint32_t over(uint32_t top, uint32_t cover, uint32_t below) {
    if (cover >= 256 && (top >> 24) == 255)
        return top;
    // Rounded up, so that the sum cannot pass 255 in any lane.
    uint32_t hidden = ((top >> 24) * cover + 254) / 255;
    return gather(spread(top) * cover + spread(below) * (256 - std::min(hidden, 256u)));
}
// A black shadow of alpha w / 256 over p.
uint32_t shadowed(uint32_t p, uint32_t w) {
    uint32_t a = p >> 24;
    uint32_t alpha = 255 - (((255 - a) * (256 - w)) >> 8);
    return (scaled(p, 256 - w) & 0x00ffffffu) | (alpha << 24);
}
// x in [0, 1] as a weight in [0, 256]; anything else (NaN too) is held to the range.
uint32_t weight(double x) { return static_cast<uint32_t>((x > 0 ? (x < 1 ? x : 1) : 0) * 256 + 0.5); }
// floor() without a library call, for values well inside int; NaN and beyond are held to the range.
int floorSmall(double v) {
    constexpr double kBias = 2147483648.0, kLimit = 1073741824.0;
    v = v > -kLimit ? (v < kLimit ? v : kLimit) : -kLimit;
    return static_cast<int>(static_cast<int64_t>(v + kBias) - static_cast<int64_t>(kBias));
}

struct Pixels {
    const uint32_t* data = nullptr;
    int stride = 0; // in pixels
    int width = 0, height = 0;
    uint32_t orMask = 0; // an image without alpha reads as opaque

    uint32_t at(int x, int y) const {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return data[static_cast<ptrdiff_t>(y) * stride + x] | orMask;
    }
    uint32_t nearest(double fx, double fy) const {
        return at(floorSmall(std::clamp(fx, -1.0, width + 1.0)), floorSmall(std::clamp(fy, -1.0, height + 1.0)));
    }
    // A coordinate in 16.16 with the pixel centre's .5 taken off, as the bilinear fetches take it.
    static int32_t fixed(double v) { return floorSmall((std::clamp(v, -16384.0, 16384.0) - 0.5) * 65536.0 + 0.5); }
    // Whether a fetch at (fx, fy) needs no clamping.
    bool holds(int32_t fx, int32_t fy) const {
        return fx >= 0 && fy >= 0 && (fx >> 16) + 1 < width && (fy >> 16) + 1 < height;
    }
    uint32_t blend(const uint32_t* r0, const uint32_t* r1, int x0, int x1, int32_t fx, int32_t fy) const {
        uint32_t wx = (fx >> 8) & 0xff, wy = (fy >> 8) & 0xff;
        uint32_t w11 = (wx * wy + 128) >> 8, w10 = wx - w11, w01 = wy - w11, w00 = 256 - wx - wy + w11;
        return gather(spread(r0[x0] | orMask) * w00 + spread(r0[x1] | orMask) * w10 + spread(r1[x0] | orMask) * w01 +
                      spread(r1[x1] | orMask) * w11);
    }
    // Only where `holds`: the two pixels of each row side by side.
    uint32_t bilinearWithin(int32_t fx, int32_t fy) const {
        const int x0 = fx >> 16;
        const uint32_t* r0 = data + static_cast<ptrdiff_t>(fy >> 16) * stride;
#if defined(__SSE2__)
        // Four channels of two pixels in 16-bit lanes: down the column, then across.
        const int wx = (fx >> 8) & 0xff, wy = (fy >> 8) & 0xff;
        const __m128i zero = _mm_setzero_si128(), fill = _mm_set1_epi32(static_cast<int>(orMask));
        const __m128i top = _mm_unpacklo_epi8(_mm_or_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r0 + x0)), fill), zero);
        const __m128i bottom =
            _mm_unpacklo_epi8(_mm_or_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r0 + stride + x0)), fill), zero);
        __m128i v = _mm_add_epi16(_mm_mullo_epi16(top, _mm_set1_epi16(static_cast<short>(256 - wy))),
                                  _mm_mullo_epi16(bottom, _mm_set1_epi16(static_cast<short>(wy))));
        v = _mm_srli_epi16(_mm_add_epi16(v, _mm_set1_epi16(128)), 8);
        const short left = static_cast<short>(256 - wx), right = static_cast<short>(wx);
        __m128i h = _mm_mullo_epi16(v, _mm_set_epi16(right, right, right, right, left, left, left, left));
        h = _mm_add_epi16(_mm_add_epi16(h, _mm_srli_si128(h, 8)), _mm_set1_epi16(128));
        h = _mm_srli_epi16(h, 8);
        return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(h, h)));
#else
        return blend(r0, r0 + stride, x0, x0 + 1, fx, fy);
#endif
    }
    // Edges repeat outwards.
    uint32_t bilinear(int32_t fx, int32_t fy) const {
        int x0 = fx >> 16, y0 = fy >> 16;
        int x1 = std::clamp(x0 + 1, 0, width - 1), y1 = std::clamp(y0 + 1, 0, height - 1);
        x0 = std::clamp(x0, 0, width - 1);
        y0 = std::clamp(y0, 0, height - 1);
        return blend(data + static_cast<ptrdiff_t>(y0) * stride, data + static_cast<ptrdiff_t>(y1) * stride, x0, x1, fx, fy);
    }
    uint32_t bilinear(double fx, double fy) const { return bilinear(fixed(fx), fixed(fy)); }
};

// An affine map: (x, y) -> (xx*x + xy*y + x0, yx*x + yy*y + y0).
struct Affine {
    double xx = 1, xy = 0, x0 = 0, yx = 0, yy = 1, y0 = 0;
    static Affine of(const cairo_matrix_t& m) { return {m.xx, m.xy, m.x0, m.yx, m.yy, m.y0}; }
    cairo_matrix_t matrix() const {
        cairo_matrix_t m;
        cairo_matrix_init(&m, xx, yx, xy, yy, x0, y0);
        return m;
    }
    // This after `first`.
    Affine after(const Affine& first) const {
        return {xx * first.xx + xy * first.yx, xx * first.xy + xy * first.yy, xx * first.x0 + xy * first.y0 + x0,
                yx * first.xx + yy * first.yx, yx * first.xy + yy * first.yy, yx * first.x0 + yy * first.y0 + y0};
    }
    double x(double px, double py) const { return xx * px + xy * py + x0; }
    double y(double px, double py) const { return yx * px + yy * py + y0; }
};

// The range of integer x in [a, b) whose pixel centre has g0 + g1 * (x + 0.5) >= lo.
void keepWhere(double g0, double g1, double lo, int& a, int& b) {
    if (a >= b)
        return;
    if (!std::isfinite(g0) || !std::isfinite(g1)) {
        b = a;
        return;
    }
    if (std::abs(g1) < 1e-12) {
        if (!(g0 >= lo))
            b = a;
        return;
    }
    // Never outside the range it was given, even when empty.
    double edge = std::clamp((lo - g0) / g1 - 0.5, -1e9, 1e9);
    if (g1 > 0)
        a = std::min(std::max(a, static_cast<int>(std::ceil(edge))), b);
    else
        b = std::max(std::min(b, static_cast<int>(std::floor(edge)) + 1), a);
}

bool opaque(const std::shared_ptr<const Image>& image) { return image && image->isOpaque(); }

} // namespace

void PageCurl::setFront(Sheet sheet) {
    m_front = std::move(sheet);
    m_frontOpaque = opaque(m_front.image);
}

void PageCurl::setBack(Sheet sheet) {
    m_back = std::move(sheet);
    m_backOpaque = opaque(m_back.image);
}

void PageCurl::setUnder(Sheet sheet) {
    m_under = std::move(sheet);
    m_underOpaque = opaque(m_under.image);
}

// One frame worked out for a pixel grid: every pixel centre is taken to leaf space and
// from there to the fold: s across it (beyond > 0), t along it.
struct PageCurl::Frame {
    // A sheet's image and where a leaf point lies in its pixels.
    struct Paper {
        Pixels pixels;
        Affine fromLeaf;
        bool valid = false, opaque = false;
    };
    // The cylinder at one distance s from the fold: the paper depth of its near (rising)
    // and far (turned over) half, their shading, and how much the paper is foreshortened there.
    struct Ring {
        // Along the fold (t), where each half wholly covers a pixel, and (far half) where it touches one at all.
        float nearFrom, nearTo, farFrom, farTo, farTouchFrom, farTouchTo;
        // Where each half's paper at t = 0 lies on its page.
        float nearX, nearY, farX, farY;
        uint16_t lightNear, lightFar; // 256 = unshaded
    };
    struct RingShape {
        float depthNear, depthFar; // how deep beyond the fold each half's paper is
        float edgeU, edgeV;        // pixels per point of distance to an edge across u and v
    };

    double W = 0, H = 0, nx = 1, ny = 0, offset = 0, r = 0, halfTurn = 0;
    double reach = 0, shadowEnd = 0, cylinderEnd = 0, turnedShadow = 0;
    bool turned = false; // some paper lies turned right over
    double pxPerPt = 1;
    Affine toLeaf;                   // pixel centre -> leaf
    Affine reflected;                // pixel centre -> the leaf point of the paper turned over onto it
    double sx = 0, sy = 0, s0 = 0;   // s of a pixel centre
    double tx = 0, ty = 0, t0 = 0;   // t of a pixel centre
    double lx0 = 0, lx1 = 0, ly0 = 0, ly1 = 0; // the leaf in pixels
    Paper front, reverse, under;
    bool lightened = false;          // the reverse is the front seen through the paper
    Affine frontPixels, underPixels, reversePixels; // pixel centre -> the sheet's pixels (reverse: turned over)
    std::vector<Ring> rings;
    std::vector<RingShape> shapes;
    double ringStep = 1;
    double frontAlongX = 0, frontAlongY = 0, reverseAlongX = 0, reverseAlongY = 0; // page pixels per point along the fold

    uint32_t* out = nullptr;
    int stride = 0;

    static constexpr uint32_t kThroughPaper = 0xfff7f5edu; // the pale of paper seen from behind
    static constexpr uint32_t kThroughWeight = 184;        // 0.72

    Paper paper(const Sheet& sheet, const Affine& leafToTarget, bool isOpaque) const {
        Paper p;
        const Rect& rc = sheet.rect;
        if (!sheet.image || rc.isEmpty() || !std::isfinite(rc.x()) || !std::isfinite(rc.y()) || !std::isfinite(rc.width()) ||
            !std::isfinite(rc.height()))
            return p;
        cairo_surface_t* s = sheet.image->surface();
        if (!s || cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE)
            return p;
        cairo_format_t format = cairo_image_surface_get_format(s);
        if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24)
            return p;
        cairo_surface_flush(s);
        p.pixels.data = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s));
        p.pixels.stride = cairo_image_surface_get_stride(s) / 4;
        p.pixels.width = cairo_image_surface_get_width(s);
        p.pixels.height = cairo_image_surface_get_height(s);
        p.pixels.orMask = format == CAIRO_FORMAT_RGB24 ? 0xff000000u : 0;
        if (!p.pixels.data || p.pixels.width <= 0 || p.pixels.height <= 0)
            return p;
        // Target point -> the image's pixels: the rectangle is stretched over all of them.
        Affine toImage{p.pixels.width / sheet.rect.width(), 0, -sheet.rect.x() * p.pixels.width / sheet.rect.width(),
                       0, p.pixels.height / sheet.rect.height(), -sheet.rect.y() * p.pixels.height / sheet.rect.height()};
        p.fromLeaf = toImage.after(leafToTarget);
        p.valid = true;
        p.opaque = isOpaque;
        return p;
    }

    // Leaf point of the paper `depth` beyond the fold at t.
    double paperU(double depth, double t) const { return (offset + depth) * nx - t * ny; }
    double paperV(double depth, double t) const { return (offset + depth) * ny + t * nx; }
    double insideLeaf(double u, double v) const { return std::min(std::min(u, W - u), std::min(v, H - v)); }

    uint32_t sampleReverse(double u, double v) const {
        uint32_t p = reverse.pixels.bilinear(reverse.fromLeaf.x(u, v), reverse.fromLeaf.y(u, v));
        return lightened ? throughPaper(p) : p;
    }
    static uint32_t throughPaper(uint32_t p) {
        const uint32_t a = p >> 24;
        // Opaque paper, nearly always: the pale part is the same every time.
        constexpr uint64_t opaquePale = spread(kThroughPaper) * kThroughWeight;
        const uint64_t pale = a == 255 ? opaquePale : spread(scaled(kThroughPaper, a + (a >> 7))) * kThroughWeight;
        return gather(pale + spread(p) * (256 - kThroughWeight));
    }
    uint32_t sampleFront(double u, double v) const {
        return front.pixels.bilinear(front.fromLeaf.x(u, v), front.fromLeaf.y(u, v));
    }
    // The shadow of the lifted paper on the page beneath, s beyond the fold.
    double liftShadow(double s) const {
        if (s < 0 || s >= shadowEnd)
            return 0;
        if (s < reach)
            return 0.45 + (0.28 - 0.45) * (s / reach);
        return 0.28 * (shadowEnd - s) / (shadowEnd - reach);
    }
    // The shadow round the paper lying turned over, at `gap` points from its outline.
    double turnedShadowAt(double gap) const {
        if (gap >= turnedShadow)
            return 0;
        double k = 1 - gap / turnedShadow;
        return 0.24 * k * (0.35 + 0.65 * k);
    }

    // Everything at one pixel, layer by layer from the top; lower layers are looked at only
    // where the upper ones leave something showing.
    // Kept out of line: the loops that fall back on it stay small.
    [[gnu::noinline]] uint32_t pixel(int x, int y, uint32_t dst) const {
        const double xc = x + 0.5, yc = y + 0.5;
        const double s = sx * xc + sy * yc + s0;
        auto leafBelow = [&](const Paper& paper, const Affine& map, double shadow) {
            const double u = toLeaf.x(xc, yc), v = toLeaf.y(xc, yc);
            const uint32_t cover = weight(insideLeaf(u, v) * pxPerPt + 0.5);
            if (cover == 0 || !paper.valid)
                return dst;
            uint32_t p = paper.pixels.nearest(map.x(xc, yc), map.y(xc, yc));
            if (uint32_t w = weight(shadow); w > 0)
                p = shadowed(p, w);
            return over(p, cover, dst);
        };
        if (s < 0) {
            if (!turned)
                return leafBelow(front, frontPixels, 0);
            // The paper turned over onto this point, then the leaf's own front (or what the
            // target has) with the turned paper's shadow on it.
            const double qu = reflected.x(xc, yc), qv = reflected.y(xc, yc);
            const uint32_t cover = reverse.valid ? weight(insideLeaf(qu, qv) * pxPerPt + 0.5) : 0;
            uint32_t top = 0;
            if (cover > 0) {
                top = sampleReverse(qu, qv);
                if (cover == 256 && (top >> 24) == 255)
                    return top;
            }
            double gu = std::max({0.0, -qu, qu - W}), gv = std::max({0.0, -qv, qv - H});
            uint32_t below = leafBelow(front, frontPixels, 0);
            if (uint32_t shadow = weight(turnedShadowAt(std::sqrt(gu * gu + gv * gv))); shadow > 0)
                below = shadowed(below, shadow);
            return cover > 0 ? over(top, cover, below) : below;
        }
        if (s >= cylinderEnd || rings.empty())
            return leafBelow(under, underPixels, liftShadow(s));
        const double t = tx * xc + ty * yc + t0;
        const uint32_t silhouette = weight((r - s) * pxPerPt + 0.5);
        const size_t index = std::min(rings.size() - 1, static_cast<size_t>(s / ringStep + 0.5));
        const Ring& ring = rings[index];
        const RingShape& shape = shapes[index];
        auto cover = [&](double pu, double pv) {
            double across = std::min(std::min(pu, W - pu) * shape.edgeU, std::min(pv, H - pv) * shape.edgeV);
            return (weight(across + 0.5) * silhouette) >> 8;
        };
        // The half of the cylinder heading back lies above the rising half.
        const double fu = paperU(shape.depthFar, t), fv = paperV(shape.depthFar, t);
        const uint32_t farCover = reverse.valid ? cover(fu, fv) : 0;
        uint32_t far = 0;
        if (farCover > 0) {
            far = darkened(sampleReverse(fu, fv), ring.lightFar);
            if (farCover == 256 && (far >> 24) == 255)
                return far;
        }
        const double nu = paperU(shape.depthNear, t), nv = paperV(shape.depthNear, t);
        const uint32_t nearCover = front.valid ? cover(nu, nv) : 0;
        uint32_t below;
        uint32_t near = 0;
        if (nearCover > 0)
            near = darkened(sampleFront(nu, nv), ring.lightNear);
        if (nearCover == 256 && (near >> 24) == 255)
            below = near;
        else
            below = nearCover > 0 ? over(near, nearCover, leafBelow(under, underPixels, liftShadow(s)))
                                  : leafBelow(under, underPixels, liftShadow(s));
        return farCover > 0 ? over(far, farCover, below) : below;
    }

    void general(int y, int a, int b) const {
        uint32_t* row = out + static_cast<ptrdiff_t>(y) * stride;
        for (int x = a; x < b; ++x)
            row[x] = pixel(x, y, row[x]);
    }

    // [a, b) of row y across the cylinder: where one half of it wholly covers a pixel the
    // paper is sampled straight away, elsewhere everything is looked at.
    void cylinder(int y, int a, int b) const {
        if (a >= b)
            return;
        const double yc = y + 0.5;
        // Well within the cylinder's outline.
        int ia = a, ib = b;
        if (!rings.empty()) {
            keepWhere(sy * yc + s0, sx, 0, ia, ib);
            keepWhere(r - (sy * yc + s0), -sx, 0.5 / pxPerPt, ia, ib);
        } else {
            ia = ib = a;
        }
        general(y, a, ia);
        general(y, ib, b);
        if (ia >= ib)
            return;
        uint32_t* row = out + static_cast<ptrdiff_t>(y) * stride;
        double s = sx * (ia + 0.5) + sy * yc + s0;
        float t = static_cast<float>(tx * (ia + 0.5) + ty * yc + t0);
        const float along = static_cast<float>(tx);
        const float frontX = static_cast<float>(frontAlongX), frontY = static_cast<float>(frontAlongY);
        const float reverseX = static_cast<float>(reverseAlongX), reverseY = static_cast<float>(reverseAlongY);
        const double perRing = 1 / ringStep;
        const bool farSolid = reverse.valid && reverse.opaque, nearSolid = front.valid && front.opaque;
        const int last = static_cast<int>(rings.size()) - 1;
        auto fetch = [](const Pixels& px, double fx, double fy) {
            const int32_t ix = Pixels::fixed(fx), iy = Pixels::fixed(fy);
            return px.holds(ix, iy) ? px.bilinearWithin(ix, iy) : px.bilinear(ix, iy);
        };
        for (int x = ia; x < ib; ++x, s += sx, t += along) {
            const Ring& ring = rings[std::clamp(static_cast<int>(s * perRing + 0.5), 0, last)];
            if (t >= ring.farFrom && t <= ring.farTo && farSolid) {
                const uint32_t p = fetch(reverse.pixels, ring.farX + t * reverseX, ring.farY + t * reverseY);
                row[x] = darkened(lightened ? throughPaper(p) : p, ring.lightFar);
            } else if ((t < ring.farTouchFrom || t > ring.farTouchTo) && t >= ring.nearFrom && t <= ring.nearTo && nearSolid) {
                row[x] = darkened(fetch(front.pixels, ring.nearX + t * frontX, ring.nearY + t * frontY), ring.lightNear);
            } else {
                row[x] = pixel(x, y, row[x]);
            }
        }
    }

    // A flat sheet copied into [a, b) of row y, darkened by the lift shadow when `shade`.
    void copy(const Paper& paper, const Affine& map, int y, int a, int b, bool shade) const {
        if (a >= b)
            return;
        uint32_t* row = out + static_cast<ptrdiff_t>(y) * stride;
        const double yc = y + 0.5;
        const Pixels& px = paper.pixels;
        if (std::abs(map.yx) > 1e-12) {
            // Not upright (never for the targets drawn in place): pixel by pixel.
            for (int x = a; x < b; ++x) {
                uint32_t p = px.nearest(map.x(x + 0.5, yc), map.y(x + 0.5, yc));
                uint32_t w = shade ? weight(liftShadow(sx * (x + 0.5) + sy * yc + s0)) : 0;
                row[x] = w > 0 ? darkened(p, 256 - w) : p;
            }
            return;
        }
        const int iy = std::clamp(floorSmall(std::clamp(map.y(a + 0.5, yc), -1.0, px.height + 1.0)), 0, px.height - 1);
        const uint32_t* src = px.data + static_cast<ptrdiff_t>(iy) * px.stride;
        double fx = std::clamp(map.x(a + 0.5, yc), -1e8, 1e8);
        const int ix = floorSmall(fx);
        const bool oneToOne = std::abs(map.xx - 1) < 1e-9 && ix >= 0 && ix + (b - a) <= px.width;
        if (!shade) {
            if (oneToOne && px.orMask == 0) {
                std::copy_n(src + ix, b - a, row + a);
            } else {
                for (int x = a; x < b; ++x, fx += map.xx)
                    row[x] = src[std::clamp(floorSmall(fx), 0, px.width - 1)] | px.orMask;
            }
            return;
        }
        // The shadow falls off linearly in s, in two pieces.
        double s = sx * (a + 0.5) + sy * yc + s0;
        const double k0 = (0.28 - 0.45) / std::max(reach, 1e-9), k1 = -0.28 / std::max(shadowEnd - reach, 1e-9);
        for (int x = a; x < b; ++x, fx += map.xx, s += sx) {
            const double alpha = s < reach ? 0.45 + k0 * s : 0.28 + k1 * (s - reach);
            const uint32_t w = weight(alpha);
            const uint32_t p = (oneToOne ? src[ix + (x - a)] : src[std::clamp(floorSmall(fx), 0, px.width - 1)]) | px.orMask;
            row[x] = darkened(p, 256 - w);
        }
    }

    // The paper lying turned over, wholly covering [a, b) of row y.
    void turnedOver(int y, int a, int b) const {
        if (a >= b)
            return;
        uint32_t* row = out + static_cast<ptrdiff_t>(y) * stride;
        const double yc = y + 0.5;
        const Pixels& px = reverse.pixels;
        int32_t fx = Pixels::fixed(reversePixels.x(a + 0.5, yc)), fy = Pixels::fixed(reversePixels.y(a + 0.5, yc));
        const int32_t dx = floorSmall(std::clamp(reversePixels.xx, -8192.0, 8192.0) * 65536.0 + 0.5);
        const int32_t dy = floorSmall(std::clamp(reversePixels.yx, -8192.0, 8192.0) * 65536.0 + 0.5);
        const int64_t n = b - a - 1;
        const bool within = px.holds(fx, fy) && std::abs(fx + n * dx) < (1ll << 30) && std::abs(fy + n * dy) < (1ll << 30) &&
                            px.holds(static_cast<int32_t>(fx + n * dx), static_cast<int32_t>(fy + n * dy));
        if (!within) {
            // Off the page somewhere along the row (broken sizes may run far off): each fetch clamped.
            auto held = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -(1ll << 30), 1ll << 30)); };
            int64_t gx = fx, gy = fy;
            for (int x = a; x < b; ++x, gx += dx, gy += dy) {
                const uint32_t p = px.bilinear(held(gx), held(gy));
                row[x] = lightened ? throughPaper(p) : p;
            }
            return;
        }
        if (dy == 0 && (fy & 0xffff) < 0x100) {
            // Square to the fold: the rows of the page run along the frame's rows.
            const uint32_t* r0 = px.data + static_cast<ptrdiff_t>(fy >> 16) * px.stride;
#if defined(__SSE2__)
            if ((dx == 65536 || dx == -65536) && !lightened && px.orMask == 0) {
                // Pixel for pixel (mirrored or not), the same two weights all along: four at a time.
                const int wx = (fx >> 8) & 0xff;
                const __m128i zero = _mm_setzero_si128();
                const __m128i left = _mm_set1_epi16(static_cast<short>(256 - wx)), right = _mm_set1_epi16(static_cast<short>(wx));
                auto mix = [&](__m128i p, __m128i q) {
                    __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(p, zero), left),
                                               _mm_mullo_epi16(_mm_unpacklo_epi8(q, zero), right));
                    __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(p, zero), left),
                                               _mm_mullo_epi16(_mm_unpackhi_epi8(q, zero), right));
                    return _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8));
                };
                int x = a;
                for (; x + 4 <= b; x += 4, fx += 4 * dx) {
                    const int j = fx >> 16;
                    if (dx > 0) {
                        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + j));
                        const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + j + 1));
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), mix(p, q));
                    } else {
                        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + j - 3));
                        const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + j - 2));
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_shuffle_epi32(mix(p, q), _MM_SHUFFLE(0, 1, 2, 3)));
                    }
                }
                for (; x < b; ++x, fx += dx) {
                    const int x0 = fx >> 16;
                    row[x] = gather(spread(r0[x0]) * (256 - wx) + spread(r0[x0 + 1]) * wx);
                }
                return;
            }
#endif
            for (int x = a; x < b; ++x, fx += dx) {
                const int x0 = fx >> 16;
                const uint32_t wx = (fx >> 8) & 0xff;
                uint32_t p = gather(spread(r0[x0] | px.orMask) * (256 - wx) + spread(r0[x0 + 1] | px.orMask) * wx);
                row[x] = lightened ? throughPaper(p) : p;
            }
            return;
        }
        if (lightened) {
            for (int x = a; x < b; ++x, fx += dx, fy += dy)
                row[x] = throughPaper(px.bilinearWithin(fx, fy));
        } else {
            for (int x = a; x < b; ++x, fx += dx, fy += dy)
                row[x] = px.bilinearWithin(fx, fy);
        }
    }

    // [a, b) of row y before the fold near the outline of the paper lying turned over: its
    // shadow on the front or on what the target has; the careful way where anything is partly covered.
    void turnedEdge(int y, int a, int b) const {
        if (a >= b)
            return;
        uint32_t* row = out + static_cast<ptrdiff_t>(y) * stride;
        const double yc = y + 0.5;
        // Columns wholly on the leaf (with a front copied pixel for pixel), and wholly off it.
        int onA = 0, onB = 0, offA = a, offB = a;
        const bool leafRow = yc - ly0 >= 0.5 && ly1 - yc >= 0.5;
        const uint32_t* frontRow = nullptr;
        int frontShift = 0;
        if (yc <= ly0 - 0.5 || yc >= ly1 + 0.5) {
            offB = b;
        } else {
            offA = static_cast<int>(std::floor(lx0 - 0.5));
            offB = static_cast<int>(std::ceil(lx1 + 0.5));
            if (leafRow && front.valid && front.opaque && front.pixels.orMask == 0 && std::abs(frontPixels.yx) < 1e-12 &&
                std::abs(frontPixels.xx - 1) < 1e-9) {
                onA = static_cast<int>(std::ceil(lx0));
                onB = static_cast<int>(std::floor(lx1));
                const int iy = floorSmall(std::clamp(frontPixels.y(0.5, yc), -1.0, front.pixels.height + 1.0));
                frontShift = floorSmall(std::clamp(frontPixels.x(0.5, yc), -1e8, 1e8));
                // Only where the page has the pixels.
                onA = std::max(onA, -frontShift);
                onB = std::min(onB, front.pixels.width - frontShift);
                if (iy >= 0 && iy < front.pixels.height)
                    frontRow = front.pixels.data + static_cast<ptrdiff_t>(iy) * front.pixels.stride + frontShift;
                else
                    onA = onB = 0;
            }
        }
        double qu = reflected.x(a + 0.5, yc), qv = reflected.y(a + 0.5, yc);
        const double clear = -0.5 / pxPerPt, perShadow = 1 / turnedShadow;
        for (int x = a; x < b; ++x, qu += reflected.xx, qv += reflected.yx) {
            const bool on = x >= onA && x < onB, off = x < offA || x >= offB;
            const bool uncovered = qu <= clear || qu >= W - clear || qv <= clear || qv >= H - clear;
            if (uncovered && (on || off)) {
                // Nothing turned over here: only its shadow.
                const double gu = std::max({0.0, -qu, qu - W}), gv = std::max({0.0, -qv, qv - H});
                const double gap = gu == 0 ? gv : gv == 0 ? gu : std::sqrt(gu * gu + gv * gv);
                const uint32_t below = on ? frontRow[x] : row[x];
                if (gap >= turnedShadow) {
                    row[x] = below;
                    continue;
                }
                const double k = 1 - gap * perShadow;
                row[x] = shadowed(below, weight(0.24 * k * (0.35 + 0.65 * k)));
                continue;
            }
            row[x] = pixel(x, y, row[x]);
        }
    }

    // [a, b) of row y where only a flat sheet (or nothing) lies: the sheet where the leaf wholly
    // covers a pixel, the careful way along the leaf's edges, nothing outside it.
    void flat(const Paper& paper, const Affine& map, int y, int a, int b, bool shade) const {
        if (a >= b)
            return;
        const double yc = y + 0.5;
        if (yc <= ly0 - 0.5 || yc >= ly1 + 0.5)
            return; // no leaf on this row
        const int outerA = std::max(a, static_cast<int>(std::floor(lx0 - 0.5))),
                  outerB = std::min(b, static_cast<int>(std::ceil(lx1 + 0.5)));
        if (outerA >= outerB)
            return;
        if (!paper.valid)
            return;
        if (!paper.opaque || yc - ly0 < 0.5 || ly1 - yc < 0.5) {
            general(y, outerA, outerB);
            return;
        }
        const int innerA = std::clamp(static_cast<int>(std::ceil(lx0)), outerA, outerB),
                  innerB = std::clamp(static_cast<int>(std::floor(lx1)), innerA, outerB);
        general(y, outerA, innerA);
        copy(paper, map, y, innerA, innerB, shade);
        general(y, innerB, outerB);
    }

    void rowBeforeFold(int y, int a, int b) const {
        if (a >= b)
            return;
        if (!turned) {
            flat(front, frontPixels, y, a, b, false);
            return;
        }
        const double yc = y + 0.5;
        // Where the turned paper or its shadow may fall, and where it surely covers the pixel.
        auto within = [&](double margin, int& lo, int& hi) {
            const double k = pxPerPt;
            keepWhere(reflected.xy * yc + reflected.x0, reflected.xx, -margin / k, lo, hi);
            keepWhere(-(reflected.xy * yc + reflected.x0) + W, -reflected.xx, -margin / k, lo, hi);
            keepWhere(reflected.yy * yc + reflected.y0, reflected.yx, -margin / k, lo, hi);
            keepWhere(-(reflected.yy * yc + reflected.y0) + H, -reflected.yx, -margin / k, lo, hi);
        };
        int na = a, nb = b;
        within(turnedShadow * pxPerPt + 1, na, nb);
        if (na >= nb) {
            flat(front, frontPixels, y, a, b, false);
            return;
        }
        int ia = na, ib = nb;
        if (reverse.opaque)
            within(-0.5, ia, ib);
        else
            ia = ib = na;
        flat(front, frontPixels, y, a, na, false);
        turnedEdge(y, na, ia);
        turnedOver(y, ia, ib);
        turnedEdge(y, ib, nb);
        flat(front, frontPixels, y, nb, b, false);
    }

    void row(int y, int x0, int x1) const {
        const double yc = y + 0.5;
        const double sRow = sy * yc + s0;
        // Columns where s passes each boundary: the fold, the cylinder's far side, the shadow's end.
        auto firstAtLeast = [&](double bound) {
            int a = x0, b = x1;
            keepWhere(sRow, sx, bound, a, b);
            return sx > 0 ? a : b; // rising: from a on; falling: up to b
        };
        if (sx == 0) {
            if (sRow < 0)
                rowBeforeFold(y, x0, x1);
            else if (sRow < cylinderEnd)
                cylinder(y, x0, x1);
            else
                flat(under, underPixels, y, x0, x1, sRow < shadowEnd);
            return;
        }
        const int c0 = firstAtLeast(0), c1 = firstAtLeast(cylinderEnd), c2 = firstAtLeast(shadowEnd);
        if (sx > 0) {
            // Left to right: before the fold, the cylinder, its shadow, beyond.
            rowBeforeFold(y, x0, c0);
            cylinder(y, c0, c1);
            flat(under, underPixels, y, c1, c2, true);
            flat(under, underPixels, y, c2, x1, false);
        } else {
            flat(under, underPixels, y, x0, c2, false);
            flat(under, underPixels, y, c2, c1, true);
            cylinder(y, c1, c0);
            rowBeforeFold(y, c0, x1);
        }
    }
};

void PageCurl::rasterize(const cairo_matrix_t& pixelToUser, uint32_t* data, int stride, int x0, int y0, int x1,
                         int y1) const {
    Frame f;
    f.W = leafLength();
    f.H = leafBreadth();
    f.nx = std::cos(m_fold.angle);
    f.ny = std::sin(m_fold.angle);
    f.offset = m_fold.offset;
    f.r = std::max(0.0, m_fold.radius);
    f.halfTurn = kPi * f.r;
    double maxDepth = 0;
    for (Point c : {Point{0, 0}, Point{f.W, 0}, Point{f.W, f.H}, Point{0, f.H}})
        maxDepth = std::max(maxDepth, c.x * f.nx + c.y * f.ny - f.offset);
    f.turned = maxDepth > f.halfTurn;
    f.reach = f.r <= 1e-9 ? 0 : (maxDepth < f.halfTurn / 2 ? f.r * std::sin(maxDepth / f.r) : f.r);
    f.shadowEnd = f.reach + std::max(8.0, f.r * 1.2 + 6);
    f.turnedShadow = 1.5 * std::clamp(f.W * 0.03, 3.0, 14.0);

    const Affine leafToUser = Affine::of(leafToTarget());
    Affine userToLeaf;
    {
        cairo_matrix_t m = leafToTarget();
        cairo_matrix_invert(&m);
        userToLeaf = Affine::of(m);
    }
    f.toLeaf = userToLeaf.after(Affine::of(pixelToUser));
    const double det = std::abs(f.toLeaf.xx * f.toLeaf.yy - f.toLeaf.xy * f.toLeaf.yx);
    if (!(det > 1e-12) || !std::isfinite(det))
        return;
    f.pxPerPt = 1 / std::sqrt(det);
    f.cylinderEnd = f.r > 1e-9 ? f.r + 1 / f.pxPerPt : 0;
    // s and t of a pixel centre.
    f.sx = f.nx * f.toLeaf.xx + f.ny * f.toLeaf.yx;
    f.sy = f.nx * f.toLeaf.xy + f.ny * f.toLeaf.yy;
    f.s0 = f.nx * f.toLeaf.x0 + f.ny * f.toLeaf.y0 - f.offset;
    f.tx = -f.ny * f.toLeaf.xx + f.nx * f.toLeaf.yx;
    f.ty = -f.ny * f.toLeaf.xy + f.nx * f.toLeaf.yy;
    f.t0 = -f.ny * f.toLeaf.x0 + f.nx * f.toLeaf.y0;
    // The paper turned over onto a pixel: its leaf point mirrored across s = half a turn / 2,
    // that is p + (pi*r - 2s) * n.
    f.reflected = f.toLeaf;
    f.reflected.xx -= 2 * f.sx * f.nx;
    f.reflected.xy -= 2 * f.sy * f.nx;
    f.reflected.x0 += (f.halfTurn - 2 * f.s0) * f.nx;
    f.reflected.yx -= 2 * f.sx * f.ny;
    f.reflected.yy -= 2 * f.sy * f.ny;
    f.reflected.y0 += (f.halfTurn - 2 * f.s0) * f.ny;
    {
        // The leaf in pixels.
        cairo_matrix_t m = f.toLeaf.matrix();
        cairo_matrix_invert(&m);
        Affine fromLeaf = Affine::of(m);
        double xs[2] = {fromLeaf.x(0, 0), fromLeaf.x(f.W, f.H)}, ys[2] = {fromLeaf.y(0, 0), fromLeaf.y(f.W, f.H)};
        f.lx0 = std::min(xs[0], xs[1]);
        f.lx1 = std::max(xs[0], xs[1]);
        f.ly0 = std::min(ys[0], ys[1]);
        f.ly1 = std::max(ys[0], ys[1]);
    }

    // A frame of broken numbers draws nothing rather than guess.
    for (double v : {f.W, f.H, f.nx, f.ny, f.offset, f.r, f.shadowEnd, f.pxPerPt, f.sx, f.sy, f.s0, f.tx, f.ty, f.t0, f.lx0,
                     f.lx1, f.ly0, f.ly1, f.reflected.xx, f.reflected.xy, f.reflected.x0, f.reflected.yx, f.reflected.yy,
                     f.reflected.y0, f.toLeaf.xx, f.toLeaf.xy, f.toLeaf.x0, f.toLeaf.yx, f.toLeaf.yy, f.toLeaf.y0})
        if (!std::isfinite(v))
            return;
    f.front = f.paper(m_front, leafToUser, m_frontOpaque);
    f.under = f.paper(m_under, leafToUser, m_underOpaque);
    if (m_back.image) {
        // The next page lies mirrored across the spine once turned.
        f.reverse = f.paper(m_back, leafToUser.after(Affine{-1, 0, 0, 0, 1, 0}), m_backOpaque);
    } else {
        f.reverse = f.front;
        f.lightened = true;
    }
    f.frontPixels = f.front.fromLeaf.after(f.toLeaf);
    f.underPixels = f.under.fromLeaf.after(f.toLeaf);
    f.reversePixels = f.reverse.fromLeaf.after(f.reflected);

    // Along the fold (t) a leaf point moves by (-ny, nx).
    f.frontAlongX = -f.front.fromLeaf.xx * f.ny + f.front.fromLeaf.xy * f.nx;
    f.frontAlongY = -f.front.fromLeaf.yx * f.ny + f.front.fromLeaf.yy * f.nx;
    f.reverseAlongX = -f.reverse.fromLeaf.xx * f.ny + f.reverse.fromLeaf.xy * f.nx;
    f.reverseAlongY = -f.reverse.fromLeaf.yx * f.ny + f.reverse.fromLeaf.yy * f.nx;
    if (f.r > 1e-9) {
        // A ring every quarter of a pixel across the cylinder.
        const int n = static_cast<int>(std::clamp(std::ceil(f.r * f.pxPerPt * 4), 2.0, 65536.0)) + 1;
        f.ringStep = f.r / (n - 1);
        f.rings.resize(n);
        f.shapes.resize(n);
        for (int i = 0; i < n; ++i) {
            double k = std::min(1.0, i * f.ringStep / f.r);
            double phi = std::asin(k), c = std::max(std::sqrt(1 - k * k), 0.02);
            Frame::Ring& ring = f.rings[i];
            Frame::RingShape& shape = f.shapes[i];
            shape.depthNear = static_cast<float>(f.r * phi);
            shape.depthFar = static_cast<float>(f.r * (kPi - phi));
            shape.edgeU = static_cast<float>(f.pxPerPt / std::sqrt(f.nx * f.nx / (c * c) + f.ny * f.ny));
            shape.edgeV = static_cast<float>(f.pxPerPt / std::sqrt(f.ny * f.ny / (c * c) + f.nx * f.nx));
            ring.lightNear = static_cast<uint16_t>(256 - weight(std::min(0.9, 0.42 * std::pow(1 - c, 1.3))));
            ring.lightFar = static_cast<uint16_t>(256 - weight(std::min(0.9, 0.32 * (1 - c))));
            const double nearU = f.paperU(shape.depthNear, 0), nearV = f.paperV(shape.depthNear, 0);
            const double farU = f.paperU(shape.depthFar, 0), farV = f.paperV(shape.depthFar, 0);
            ring.nearX = static_cast<float>(f.front.fromLeaf.x(nearU, nearV));
            ring.nearY = static_cast<float>(f.front.fromLeaf.y(nearU, nearV));
            ring.farX = static_cast<float>(f.reverse.fromLeaf.x(farU, farV));
            ring.farY = static_cast<float>(f.reverse.fromLeaf.y(farU, farV));
            // The paper at t lies at (u0 - t*ny, v0 + t*nx); it covers a pixel by `margin` (in pixels)
            // where it lies margin / edge points inside every edge of the leaf.
            auto span = [&](double u0, double v0, double margin, float& from, float& to) {
                double lo = -1e30, hi = 1e30;
                const double du = margin / shape.edgeU, dv = margin / shape.edgeV;
                // a + b*t >= 0
                for (auto [a, b] : {std::pair{u0 - du, -f.ny}, std::pair{f.W - du - u0, f.ny}, std::pair{v0 - dv, f.nx},
                                    std::pair{f.H - dv - v0, -f.nx}}) {
                    if (std::abs(b) < 1e-12) {
                        if (a < 0)
                            lo = 1e30, hi = -1e30;
                    } else if (b > 0) {
                        lo = std::max(lo, -a / b);
                    } else {
                        hi = std::min(hi, -a / b);
                    }
                }
                from = static_cast<float>(std::clamp(lo, -1e30, 1e30));
                to = static_cast<float>(std::clamp(hi, -1e30, 1e30));
            };
            span(nearU, nearV, 0.5, ring.nearFrom, ring.nearTo);
            span(farU, farV, 0.5, ring.farFrom, ring.farTo);
            span(farU, farV, -0.5, ring.farTouchFrom, ring.farTouchTo);
        }
    }

    f.out = data;
    f.stride = stride;
    for (int y = y0; y < y1; ++y)
        f.row(y, x0, x1);
}

bool PageCurl::drawInPlace(cairo_t* cr) const {
    cairo_surface_t* target = cairo_get_group_target(cr);
    if (!target || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE)
        return false;
    cairo_format_t format = cairo_image_surface_get_format(target);
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24)
        return false;
    if (cairo_get_operator(cr) != CAIRO_OPERATOR_OVER)
        return false;
    // User space -> pixels: the matrix, then the surface's own scale and offset.
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    double scaleX = 1, scaleY = 1, offsetX = 0, offsetY = 0;
    cairo_surface_get_device_scale(target, &scaleX, &scaleY);
    cairo_surface_get_device_offset(target, &offsetX, &offsetY);
    cairo_matrix_t device, toPixel;
    cairo_matrix_init(&device, scaleX, 0, 0, scaleY, offsetX, offsetY);
    cairo_matrix_multiply(&toPixel, &ctm, &device);
    if (std::abs(toPixel.xy) > 1e-9 || std::abs(toPixel.yx) > 1e-9 || !(toPixel.xx > 0) || !(toPixel.yy > 0))
        return false;
    cairo_rectangle_list_t* clips = cairo_copy_clip_rectangle_list(cr);
    if (!clips || clips->status != CAIRO_STATUS_SUCCESS) {
        cairo_rectangle_list_destroy(clips);
        return false;
    }
    cairo_matrix_t pixelToUser = toPixel;
    cairo_matrix_invert(&pixelToUser);
    cairo_surface_flush(target);
    auto* data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(target));
    const int width = cairo_image_surface_get_width(target), height = cairo_image_surface_get_height(target);
    const int stride = cairo_image_surface_get_stride(target) / 4;
    auto toPixels = [&](double ux0, double uy0, double ux1, double uy1, int out[4]) {
        double px0 = toPixel.xx * ux0 + toPixel.x0, px1 = toPixel.xx * ux1 + toPixel.x0;
        double py0 = toPixel.yy * uy0 + toPixel.y0, py1 = toPixel.yy * uy1 + toPixel.y0;
        auto clampInt = [](double v, int hi) { return static_cast<int>(std::clamp(std::round(v), 0.0, double(hi))); };
        out[0] = clampInt(px0, width);
        out[1] = clampInt(py0, height);
        out[2] = clampInt(px1, width);
        out[3] = clampInt(py1, height);
    };
    int bounds[4];
    toPixels(m_bounds.minX(), m_bounds.minY(), m_bounds.maxX(), m_bounds.maxY(), bounds);
    for (int i = 0; data && i < clips->num_rectangles; ++i) {
        const cairo_rectangle_t& c = clips->rectangles[i];
        int area[4];
        toPixels(c.x, c.y, c.x + c.width, c.y + c.height, area);
        int x0 = std::max(area[0], bounds[0]), y0 = std::max(area[1], bounds[1]);
        int x1 = std::min(area[2], bounds[2]), y1 = std::min(area[3], bounds[3]);
        if (x0 < x1 && y0 < y1) {
            rasterize(pixelToUser, data, stride, x0, y0, x1, y1);
            cairo_surface_mark_dirty_rectangle(target, x0, y0, x1 - x0, y1 - y0);
        }
    }
    cairo_rectangle_list_destroy(clips);
    return data != nullptr;
}

void PageCurl::drawThroughImage(cairo_t* cr) const {
    // Worked out in an upright image of the part of the bounds that shows, at about the
    // target's resolution, then painted on.
    double cx0, cy0, cx1, cy1;
    cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
    const double x0 = std::max(cx0, m_bounds.minX()), y0 = std::max(cy0, m_bounds.minY());
    const double x1 = std::min(cx1, m_bounds.maxX()), y1 = std::min(cy1, m_bounds.maxY());
    if (!(x1 > x0) || !(y1 > y0))
        return;
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    double dsx = 1, dsy = 1;
    cairo_surface_get_device_scale(cairo_get_group_target(cr), &dsx, &dsy);
    double scale = std::sqrt(std::abs(ctm.xx * ctm.yy - ctm.xy * ctm.yx)) * std::max(dsx, dsy);
    if (!std::isfinite(scale) || scale <= 0)
        return;
    // A broken or enormous target must not cost gigabytes: at most 8192 pixels a side, 16M in all.
    constexpr double kMaxSide = 8192, kMaxPixels = 16777216;
    scale = std::min({scale, kMaxSide / (x1 - x0), kMaxSide / (y1 - y0), std::sqrt(kMaxPixels / ((x1 - x0) * (y1 - y0)))});
    const double ox = std::floor(x0 * scale) / scale, oy = std::floor(y0 * scale) / scale;
    const int pw = static_cast<int>(std::ceil((x1 - ox) * scale)), ph = static_cast<int>(std::ceil((y1 - oy) * scale));
    if (pw <= 0 || ph <= 0)
        return;
    cairo_surface_t* image = m_scratch.get();
    if (!image || cairo_image_surface_get_width(image) != pw || cairo_image_surface_get_height(image) != ph) {
        image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
        if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(image);
            return;
        }
        m_scratch.reset(image, cairo_surface_destroy);
    }
    cairo_surface_flush(image);
    auto* data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(image));
    const int stride = cairo_image_surface_get_stride(image) / 4;
    std::fill_n(data, static_cast<size_t>(stride) * ph, 0u);
    cairo_matrix_t pixelToUser;
    cairo_matrix_init(&pixelToUser, 1 / scale, 0, 0, 1 / scale, ox, oy);
    rasterize(pixelToUser, data, stride, 0, 0, pw, ph);
    cairo_surface_mark_dirty(image);

    cairo_save(cr);
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    cairo_clip(cr);
    cairo_translate(cr, ox, oy);
    cairo_scale(cr, 1 / scale, 1 / scale);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
}

void PageCurl::draw(cairo_t* cr) const {
    m_inPlace = false;
    const double W = leafLength();
    const double H = leafBreadth();
    if (!(W > 0) || !(H > 0) || m_bounds.isEmpty())
        return;
    double maxDepth = 0;
    if (m_curled)
        for (Point c : {Point{0, 0}, Point{W, 0}, Point{W, H}, Point{0, H}})
            maxDepth = std::max(maxDepth, c.x * std::cos(m_fold.angle) + c.y * std::sin(m_fold.angle) - m_fold.offset);
    if (!m_curled || maxDepth <= 0) {
        // Flat: the front where it lies.
        cairo_surface_t* s = m_front.image ? m_front.image->surface() : nullptr;
        if (!s || m_front.rect.isEmpty())
            return;
        Size size = m_front.image->size();
        cairo_save(cr);
        cairo_rectangle(cr, m_bounds.x(), m_bounds.y(), m_bounds.width(), m_bounds.height());
        cairo_clip(cr);
        cairo_rectangle(cr, m_leaf.x(), m_leaf.y(), m_leaf.width(), m_leaf.height());
        cairo_clip(cr);
        cairo_translate(cr, m_front.rect.x(), m_front.rect.y());
        if (size.width > 0 && size.height > 0)
            cairo_scale(cr, m_front.rect.width() / size.width, m_front.rect.height() / size.height);
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_FAST);
        cairo_paint(cr);
        cairo_restore(cr);
        return;
    }
    if (drawInPlace(cr)) {
        m_inPlace = true;
        return;
    }
    drawThroughImage(cr);
}

} // namespace ui
