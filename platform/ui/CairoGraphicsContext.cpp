#include "platform/ui/CairoGraphicsContext.h"

#include "platform/ui/Image.h"
#include "platform/ui/PangoSupport.h"
#include "platform/ui/PngWriter.h"
#include "platform/ui/TextLayout.h"


#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>

namespace ui {

namespace {

// A view's backing store: an image surface made on the first drawing call, so a
// view whose drawing is empty costs no memory.
class CairoLayer : public Layer, public GraphicsContext {
public:
    CairoLayer(Size size, double scale) : m_size(size), m_scale(scale) {}
    ~CairoLayer() override {
        m_context.reset();
        if (m_surface)
            cairo_surface_destroy(m_surface);
    }

    GraphicsContext& context() override { return *this; }
    Size size() const override { return m_size; }
    bool isEmpty() const override { return !m_surface; }
    cairo_surface_t* surface() const { return m_surface; }

    double scale() const override { return m_scale; }
    void saveGState() override { ctx().saveGState(); }
    void restoreGState() override { ctx().restoreGState(); }
    void translate(double dx, double dy) override { ctx().translate(dx, dy); }
    void concat(const AffineTransform& t) override { ctx().concat(t); }
    void clipToRect(const Rect& r) override { ctx().clipToRect(r); }
    std::optional<Rect> clipBounds() const override {
        return m_context ? m_context->clipBounds() : std::optional<Rect>(Rect{{0, 0}, m_size});
    }
    void clipToPath(const BezierPath& p) override { ctx().clipToPath(p); }
    void setLineWidth(double w) override { ctx().setLineWidth(w); }
    void setFillColor(const foundation::Color& c) override { ctx().setFillColor(c); }
    void setStrokeColor(const foundation::Color& c) override { ctx().setStrokeColor(c); }
    void fillPath(const BezierPath& p) override { ctx().fillPath(p); }
    void strokePath(const BezierPath& p) override { ctx().strokePath(p); }
    void fillAndStrokePath(const BezierPath& p) override { ctx().fillAndStrokePath(p); }
    void strokeLine(Point a, Point b) override { ctx().strokeLine(a, b); }
    void drawImage(const Image& i, const Rect& r) override { ctx().drawImage(i, r); }
    void drawTemplateImage(const Image& i, const Rect& r) override { ctx().drawTemplateImage(i, r); }
    void drawText(const TextLayout& t, Point o) override { ctx().drawText(t, o); }
    std::shared_ptr<Layer> makeLayer(Size s) override { return std::make_shared<CairoLayer>(s, m_scale); }
    void drawLayer(const Layer& l, const Rect& r) override { ctx().drawLayer(l, r); }
    bool canDrawLayer(const Layer& l) const override { return dynamic_cast<const CairoLayer*>(&l) != nullptr; }
    void beginTransparencyLayer() override { ctx().beginTransparencyLayer(); }
    void endTransparencyLayer(double a) override { ctx().endTransparencyLayer(a); }

private:
    CairoGraphicsContext& ctx() {
        if (!m_context) {
            m_surface = CairoGraphicsContext::createImageSurface(m_size, m_scale);
            cairo_t* cr = cairo_create(m_surface);
            m_context = std::make_unique<CairoGraphicsContext>(cr, m_scale);
            cairo_destroy(cr);
        }
        return *m_context;
    }

    Size m_size;
    double m_scale;
    cairo_surface_t* m_surface = nullptr;
    std::unique_ptr<CairoGraphicsContext> m_context;
};

} // namespace

CairoGraphicsContext::CairoGraphicsContext(cairo_t* cr, double scale) : m_cr(cairo_reference(cr)), m_scale(scale) {
    switch (cairo_surface_get_type(cairo_get_target(cr))) {
    case CAIRO_SURFACE_TYPE_PDF:
    case CAIRO_SURFACE_TYPE_PS:
    case CAIRO_SURFACE_TYPE_SVG:
    case CAIRO_SURFACE_TYPE_RECORDING:
        m_vector = true;
        break;
    default:
        break;
    }
}

CairoGraphicsContext::~CairoGraphicsContext() { cairo_destroy(m_cr); }

cairo_surface_t* CairoGraphicsContext::createImageSurface(Size size, double scale, bool cleared) {
    // Guard against absurd sizes: a broken frame must not allocate gigabytes.
    auto pixels = [&](double points) {
        double p = std::ceil(std::max(0.0, points) * scale);
        return static_cast<int>(std::clamp(std::isfinite(p) ? p : 1.0, 1.0, 16384.0));
    };
    const int width = pixels(size.width), height = pixels(size.height);
    cairo_surface_t* surface = nullptr;
    if (!cleared) {
        static const cairo_user_data_key_t kPixels{};
        const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
        if (auto* data = static_cast<unsigned char*>(std::malloc(size_t(stride) * size_t(height)))) {
            surface = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, width, height, stride);
            if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
                cairo_surface_set_user_data(surface, &kPixels, data, std::free) != CAIRO_STATUS_SUCCESS) {
                cairo_surface_destroy(surface);
                std::free(data);
                surface = nullptr;
            }
        }
    }
    if (!surface)
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_surface_set_device_scale(surface, scale, scale);
    return surface;
}

bool CairoGraphicsContext::writePNG(cairo_surface_t* surface, const std::string& path) {
    cairo_surface_flush(surface);
    if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32)
        return cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    // Cairo compresses at zlib's default level on one core, which takes most of a second for a 2x window.
    return writeArgbPng(cairo_image_surface_get_data(surface), cairo_image_surface_get_width(surface),
                        cairo_image_surface_get_height(surface), cairo_image_surface_get_stride(surface), path);
}

void CairoGraphicsContext::saveGState() {
    cairo_save(m_cr);
    m_states.push_back(m_states.back());
}

void CairoGraphicsContext::restoreGState() {
    if (m_states.size() <= 1)
        return; // unbalanced restore: ignore rather than corrupt the cairo state
    cairo_restore(m_cr);
    m_states.pop_back();
}

void CairoGraphicsContext::translate(double dx, double dy) { cairo_translate(m_cr, dx, dy); }

void CairoGraphicsContext::concat(const AffineTransform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, 0, 0, t.d, t.tx, t.ty);
    if (t.isInvertible())
        cairo_transform(m_cr, &m);
}

void CairoGraphicsContext::clipToRect(const Rect& r) {
    cairo_rectangle(m_cr, r.x(), r.y(), r.width(), r.height());
    cairo_clip(m_cr);
}

std::optional<Rect> CairoGraphicsContext::clipBounds() const {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_clip_extents(m_cr, &x1, &y1, &x2, &y2);
    return Rect{x1, y1, x2 - x1, y2 - y1};
}

void CairoGraphicsContext::clipToPath(const BezierPath& path) {
    addPath(path);
    cairo_clip(m_cr);
}

void CairoGraphicsContext::setLineWidth(double width) { m_states.back().lineWidth = width; }

CairoGraphicsContext::Paint CairoGraphicsContext::paintFor(const foundation::Color& color) {
    return Paint{color.resolved(), patternImageOfColor(color)};
}

void CairoGraphicsContext::setFillColor(const foundation::Color& c) { m_states.back().fill = paintFor(c); }
void CairoGraphicsContext::setStrokeColor(const foundation::Color& c) { m_states.back().stroke = paintFor(c); }

void CairoGraphicsContext::setSource(const Paint& paint) {
    if (paint.pattern) {
        cairo_pattern_t* p = cairo_pattern_create_for_surface(paint.pattern->surface());
        cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
        cairo_matrix_t m;
        cairo_matrix_init_scale(&m, paint.pattern->scale(), paint.pattern->scale());
        cairo_pattern_set_matrix(p, &m);
        cairo_set_source(m_cr, p);
        cairo_pattern_destroy(p);
        return;
    }
    auto clamp = [](double v) { return std::clamp(v, 0.0, 1.0); };
    cairo_set_source_rgba(m_cr, clamp(paint.rgba.r), clamp(paint.rgba.g), clamp(paint.rgba.b), clamp(paint.rgba.a));
}

void CairoGraphicsContext::addPath(const BezierPath& path) {
    cairo_new_path(m_cr);
    using Kind = BezierPath::Element::Kind;
    for (const auto& e : path.elements()) {
        switch (e.kind) {
        case Kind::MoveTo:
            cairo_move_to(m_cr, e.point.x, e.point.y);
            break;
        case Kind::LineTo:
            cairo_line_to(m_cr, e.point.x, e.point.y);
            break;
        case Kind::Arc:
            // In y-down space Cairo's positive direction is clockwise on screen.
            if (e.clockwise)
                cairo_arc(m_cr, e.point.x, e.point.y, e.radius, e.startAngle, e.endAngle);
            else
                cairo_arc_negative(m_cr, e.point.x, e.point.y, e.radius, e.startAngle, e.endAngle);
            break;
        case Kind::Close:
            cairo_close_path(m_cr);
            break;
        }
    }
}

void CairoGraphicsContext::fillPath(const BezierPath& path) {
    addPath(path);
    setSource(m_states.back().fill);
    cairo_fill(m_cr);
}

void CairoGraphicsContext::strokePath(const BezierPath& path) {
    if (strokeCircleAsRing(path))
        return;
    addPath(path);
    setSource(m_states.back().stroke);
    cairo_set_line_width(m_cr, path.lineWidth());
    cairo_stroke(m_cr);
}

namespace {

// The arc of a path that is one whole circle; null for any other path.
const BezierPath::Element* wholeCircle(const BezierPath& path) {
    const auto& elements = path.elements();
    using Kind = BezierPath::Element::Kind;
    if (elements.empty() || elements.size() > 2 || elements[0].kind != Kind::Arc ||
        (elements.size() == 2 && elements[1].kind != Kind::Close))
        return nullptr;
    const auto& arc = elements[0];
    // Cairo sweeps from start to end in the arc's direction (an end behind the start is
    // pushed round once), so only a sweep of a whole turn or more closes the circle.
    const double sweep = arc.clockwise ? arc.endAngle - arc.startAngle : arc.startAngle - arc.endAngle;
    return sweep < 2 * std::numbers::pi - 1e-9 ? nullptr : &arc;
}

// The ring a circle's outline of `width` covers, as a path filled by the
// non-zero rule: the outer circle one way, the inner one the other.
void addRing(cairo_t* cr, double x, double y, double radius, double width) {
    cairo_arc(cr, x, y, radius + width / 2, 0, 2 * std::numbers::pi);
    cairo_new_sub_path(cr);
    cairo_arc_negative(cr, x, y, radius - width / 2, 2 * std::numbers::pi, 0);
}

// A filled and outlined circle of a few pixels, drawn once per look and
// eighth-pixel position: round markers are drawn by the hundred, and each
// path Cairo fills costs many times the copy of a stamp.
struct CircleStamp {
    std::array<double, 12> key; // fill and stroke colours, radius, width, scale, phase
    cairo_surface_t* surface;
};

class CircleStamps {
public:
    ~CircleStamps() { clear(); }
    cairo_surface_t* find(const std::array<double, 12>& key) const {
        for (const auto& stamp : m_stamps)
            if (stamp.key == key)
                return stamp.surface;
        return nullptr;
    }
    void add(const std::array<double, 12>& key, cairo_surface_t* surface) {
        if (m_stamps.size() >= 256)
            clear(); // colours and sizes in use are few; a page of new ones starts afresh
        m_stamps.push_back({key, surface});
    }

private:
    void clear() {
        for (auto& stamp : m_stamps)
            cairo_surface_destroy(stamp.surface);
        m_stamps.clear();
    }
    std::vector<CircleStamp> m_stamps;
};

} // namespace

bool CairoGraphicsContext::fillAndStrokeCircleStamp(const BezierPath& path) {
    const BezierPath::Element* arc = wholeCircle(path);
    const State& state = m_states.back();
    if (m_vector || !arc || state.fill.pattern || state.stroke.pattern || cairo_get_operator(m_cr) != CAIRO_OPERATOR_OVER)
        return false;
    cairo_surface_t* target = cairo_get_group_target(m_cr);
    double scaleX = 1, scaleY = 1, offsetX = 0, offsetY = 0;
    cairo_surface_get_device_scale(target, &scaleX, &scaleY);
    cairo_surface_get_device_offset(target, &offsetX, &offsetY);
    cairo_matrix_t m;
    cairo_get_matrix(m_cr, &m);
    if (m.xy != 0 || m.yx != 0 || m.xx <= 0 || m.xx != m.yy || scaleX != scaleY || scaleX <= 0)
        return false;
    const double pixels = m.xx * scaleX;
    const double radius = arc->radius * pixels, width = path.lineWidth() * pixels;
    const double outer = radius + width / 2;
    if (!(radius > 0) || !(width > 0) || radius - width / 2 <= 0 || outer > 24)
        return false;
    double centreX = arc->point.x, centreY = arc->point.y;
    cairo_user_to_device(m_cr, &centreX, &centreY);
    centreX = centreX * scaleX + offsetX, centreY = centreY * scaleY + offsetY; // target pixels
    if (!std::isfinite(centreX) || !std::isfinite(centreY) || std::fabs(centreX) > 1e6 || std::fabs(centreY) > 1e6)
        return false;
    const double snappedX = std::round(centreX * 8) / 8, snappedY = std::round(centreY * 8) / 8;
    const double cellX = std::floor(snappedX), cellY = std::floor(snappedY);
    const int pad = static_cast<int>(std::ceil(outer)) + 1, side = 2 * pad + 1;
    auto clamp = [](double v) { return std::clamp(v, 0.0, 1.0); };
    const std::array<double, 12> key{clamp(state.fill.rgba.r),   clamp(state.fill.rgba.g),   clamp(state.fill.rgba.b),
                                     clamp(state.fill.rgba.a),   clamp(state.stroke.rgba.r), clamp(state.stroke.rgba.g),
                                     clamp(state.stroke.rgba.b), clamp(state.stroke.rgba.a), radius,
                                     width,                      scaleX,                     (snappedX - cellX) * 8 + (snappedY - cellY)};
    thread_local CircleStamps stamps;
    cairo_surface_t* stamp = stamps.find(key);
    if (!stamp) {
        stamp = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
        cairo_t* cr = cairo_create(stamp);
        const double x = pad + snappedX - cellX, y = pad + snappedY - cellY;
        cairo_arc(cr, x, y, radius, 0, 2 * std::numbers::pi);
        cairo_set_source_rgba(cr, key[0], key[1], key[2], key[3]);
        cairo_fill(cr);
        addRing(cr, x, y, radius, width);
        cairo_set_source_rgba(cr, key[4], key[5], key[6], key[7]);
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_set_device_scale(stamp, scaleX, scaleY);
        if (cairo_surface_status(stamp) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(stamp);
            return false;
        }
        stamps.add(key, stamp);
    }
    // Placed in device units so that its pixels fall on the target's.
    cairo_save(m_cr);
    cairo_identity_matrix(m_cr);
    const double left = (cellX - pad - offsetX) / scaleX, top = (cellY - pad - offsetY) / scaleY;
    cairo_set_source_surface(m_cr, stamp, left, top);
    cairo_new_path(m_cr);
    cairo_rectangle(m_cr, left, top, side / scaleX, side / scaleY);
    cairo_fill(m_cr);
    cairo_restore(m_cr);
    return true;
}

bool CairoGraphicsContext::strokeCircleAsRing(const BezierPath& path) {
    // The outline of a whole circle is a ring: filling it costs a fraction of Cairo's
    // general stroker, and small round markers are drawn by the hundred.
    const BezierPath::Element* circle = wholeCircle(path);
    const double width = path.lineWidth();
    if (!circle || width <= 0 || circle->radius - width / 2 <= 0)
        return false;
    const auto& arc = *circle;
    cairo_new_path(m_cr);
    addRing(m_cr, arc.point.x, arc.point.y, arc.radius, width);
    setSource(m_states.back().stroke);
    cairo_fill(m_cr);
    return true;
}

void CairoGraphicsContext::fillAndStrokePath(const BezierPath& path) {
    if (fillAndStrokeCircleStamp(path))
        return;
    addPath(path);
    setSource(m_states.back().fill);
    cairo_fill_preserve(m_cr);
    if (strokeCircleAsRing(path))
        return;
    setSource(m_states.back().stroke);
    cairo_set_line_width(m_cr, path.lineWidth());
    cairo_stroke(m_cr);
}

void CairoGraphicsContext::strokeLine(Point from, Point to) {
    cairo_new_path(m_cr);
    cairo_move_to(m_cr, from.x, from.y);
    cairo_line_to(m_cr, to.x, to.y);
    setSource(m_states.back().stroke);
    cairo_set_line_width(m_cr, m_states.back().lineWidth);
    cairo_stroke(m_cr);
}

bool CairoGraphicsContext::beginImageSpace(const Image& image, const Rect& rect, const Paint* tint) {
    Size size = image.size();
    if (size.width <= 0 || size.height <= 0 || rect.isEmpty())
        return false;
    cairo_save(m_cr);
    cairo_rectangle(m_cr, rect.x(), rect.y(), rect.width(), rect.height());
    cairo_clip(m_cr);
    // The tint is set before the image's scale applies: it fills in points.
    if (tint)
        setSource(*tint);
    cairo_translate(m_cr, rect.x(), rect.y());
    // A surface that carries its own device scale (a snapshot) is already measured in points.
    double deviceX = 1, deviceY = 1;
    cairo_surface_get_device_scale(image.surface(), &deviceX, &deviceY);
    cairo_scale(m_cr, rect.width() / size.width / (image.scale() / deviceX),
                rect.height() / size.height / (image.scale() / deviceY));
    return true;
}

namespace {

// When the image spans whole pixels without rotation, at a size other than its
// own, it is resampled once and copied from then on: resampling a page of paper
// on every draw costs milliseconds (a filtered downscale far more).
bool paintResampled(cairo_t* cr, const Image& image) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    double deviceX = 1, deviceY = 1;
    cairo_surface_get_device_scale(cairo_get_group_target(cr), &deviceX, &deviceY);
    if (m.xy != 0 || m.yx != 0 || m.xx <= 0 || m.yy <= 0)
        return false;
    const double sourceWidth = cairo_image_surface_get_width(image.surface());
    const double sourceHeight = cairo_image_surface_get_height(image.surface());
    double sx = 1, sy = 1;
    cairo_surface_get_device_scale(image.surface(), &sx, &sy);
    // Pixels of the target per pixel of the image, and where the image starts.
    const double pixelsX = m.xx * deviceX / sx, pixelsY = m.yy * deviceY / sy;
    const double width = sourceWidth * pixelsX, height = sourceHeight * pixelsY;
    const double x0 = m.x0 * deviceX, y0 = m.y0 * deviceY;
    const auto whole = [](double v) { return std::abs(v - std::round(v)) < 0.01; };
    if (!whole(width) || !whole(height))
        return false;
    if (std::abs(pixelsX - 1) < 1e-9 && std::abs(pixelsY - 1) < 1e-9)
        return false; // already one to one
    cairo_surface_t* resampled =
        image.resampledSurface(static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
    if (!resampled)
        return false;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_scale(cr, 1 / deviceX, 1 / deviceY);
    // On whole pixels a plain copy; between them (a view sliding) blended with its neighbours.
    const bool aligned = whole(x0) && whole(y0);
    cairo_set_source_surface(cr, resampled, aligned ? std::round(x0) : x0, aligned ? std::round(y0) : y0);
    cairo_pattern_set_filter(cairo_get_source(cr), aligned ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(resampled);
    return true;
}

} // namespace

void CairoGraphicsContext::drawImage(const Image& image, const Rect& rect) {
    if (!beginImageSpace(image, rect, nullptr))
        return;
    // A vector target keeps the image's own pixels; the viewer or printer scales them.
    if (!m_vector && paintResampled(m_cr, image)) {
        cairo_restore(m_cr);
        return;
    }
    cairo_set_source_surface(m_cr, image.surface(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(m_cr), CAIRO_FILTER_GOOD);
    // Padding keeps a scaled image's edges from fading; a PDF scales the image itself, and
    // a padded one would be copied into the file for every page instead of once.
    if (!m_vector)
        cairo_pattern_set_extend(cairo_get_source(m_cr), CAIRO_EXTEND_PAD);
    cairo_paint(m_cr);
    cairo_restore(m_cr);
}

void CairoGraphicsContext::drawTemplateImage(const Image& image, const Rect& rect) {
    if (!beginImageSpace(image, rect, &m_states.back().fill))
        return;
    cairo_mask_surface(m_cr, image.surface(), 0, 0);
    cairo_restore(m_cr);
}

void CairoGraphicsContext::drawText(const TextLayout& text, Point origin) {
    PangoLayout* layout = text.pangoLayout();
    cairo_save(m_cr);
    Size size = text.size();
    // Lines past the limit (clipping modes) stay hidden. A clip costs a mask when its
    // edges fall between pixels, so there is none when no line is past the limit.
    const int limit = text.options().numberOfLines;
    if (limit > 0 && pango_layout_get_line_count(layout) > limit) {
        cairo_rectangle(m_cr, origin.x - 1000, origin.y, 1e6, size.height);
        cairo_clip(m_cr);
    }
    cairo_move_to(m_cr, origin.x, origin.y);
    // The layout keeps its unhinted measuring context: glyphs land where they were measured,
    // at any device scale, and layouts made for measuring can be drawn as they are.
    pango_cairo_show_layout(m_cr, layout);
    for (const auto& strike : text.thickStrikethroughs()) {
        setSource(paintFor(strike.color));
        cairo_rectangle(m_cr, origin.x + strike.rect.x(), origin.y + strike.rect.y(), strike.rect.width(),
                        strike.rect.height());
        cairo_fill(m_cr);
    }
    cairo_restore(m_cr);
}

std::shared_ptr<Layer> CairoGraphicsContext::makeLayer(Size size) { return std::make_shared<CairoLayer>(size, m_scale); }

void CairoGraphicsContext::drawLayer(const Layer& layer, const Rect& rect) {
    auto* cairoLayer = dynamic_cast<const CairoLayer*>(&layer);
    if (!cairoLayer || !cairoLayer->surface() || rect.isEmpty())
        return;
    Size size = layer.size();
    cairo_save(m_cr);
    cairo_translate(m_cr, rect.x(), rect.y());
    if (size.width > 0 && size.height > 0)
        cairo_scale(m_cr, rect.width() / size.width, rect.height() / size.height);
    cairo_set_source_surface(m_cr, cairoLayer->surface(), 0, 0);
    cairo_paint(m_cr);
    cairo_restore(m_cr);
}

bool CairoGraphicsContext::canDrawLayer(const Layer& layer) const {
    // A layer is an image: in a PDF its text would be pixels.
    return !m_vector && dynamic_cast<const CairoLayer*>(&layer) != nullptr;
}

void CairoGraphicsContext::beginTransparencyLayer() {
    saveGState();
    cairo_push_group(m_cr);
}

void CairoGraphicsContext::endTransparencyLayer(double alpha) {
    cairo_pop_group_to_source(m_cr);
    cairo_paint_with_alpha(m_cr, std::clamp(alpha, 0.0, 1.0));
    restoreGState();
}

} // namespace ui
