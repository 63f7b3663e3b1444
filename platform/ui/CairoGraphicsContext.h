#pragma once

#include "platform/ui/GraphicsContext.h"

#include <cairo.h>

#include <string>
#include <vector>

namespace ui {

// The Cairo backend: draws into a cairo_t (a window's frame, a PNG image) whose
// user space is already in points (the device scale set on the surface or the cairo_t).
class CairoGraphicsContext : public GraphicsContext {
public:
    // Draws into `cr` (referenced); `scale` is device pixels per point.
    CairoGraphicsContext(cairo_t* cr, double scale);
    ~CairoGraphicsContext() override;
    CairoGraphicsContext(const CairoGraphicsContext&) = delete;
    CairoGraphicsContext& operator=(const CairoGraphicsContext&) = delete;

    // An ARGB32 image of `size` points at `scale` and a context drawing into it.
    // `cleared`: start transparent; otherwise the pixels are whatever the memory held,
    // for a caller that paints every one of them.
    static cairo_surface_t* createImageSurface(Size size, double scale, bool cleared = true);
    // Writes an image surface as PNG; false (and nothing written) on failure.
    static bool writePNG(cairo_surface_t* surface, const std::string& path);

    cairo_t* cairo() const { return m_cr; }
    // A target without pixels (a PDF page): no raster shortcuts, and views draw
    // afresh instead of handing over their cached images.
    bool isVector() const { return m_vector; }

    double scale() const override { return m_scale; }
    bool drawsOnce() const override { return m_drawsOnce || m_vector; }
    void setDrawsOnce(bool once) { m_drawsOnce = once; }
    void saveGState() override;
    void restoreGState() override;
    void translate(double dx, double dy) override;
    void concat(const AffineTransform& transform) override;
    void clipToRect(const Rect& rect) override;
    std::optional<Rect> clipBounds() const override;
    void clipToPath(const BezierPath& path) override;
    void setLineWidth(double width) override;
    void setFillColor(const foundation::Color& color) override;
    void setStrokeColor(const foundation::Color& color) override;
    void fillPath(const BezierPath& path) override;
    void strokePath(const BezierPath& path) override;
    void fillAndStrokePath(const BezierPath& path) override;
    void strokeLine(Point from, Point to) override;
    void drawImage(const Image& image, const Rect& rect) override;
    void drawTemplateImage(const Image& image, const Rect& rect) override;
    void drawText(const TextLayout& text, Point origin) override;
    std::shared_ptr<Layer> makeLayer(Size size) override;
    void drawLayer(const Layer& layer, const Rect& rect) override;
    bool canDrawLayer(const Layer& layer) const override;
    void beginTransparencyLayer() override;
    void endTransparencyLayer(double alpha) override;

private:
    struct Paint {
        foundation::RGBA rgba;
        std::shared_ptr<const Image> pattern;
    };
    struct State {
        Paint fill, stroke;
        double lineWidth = 1;
    };
    void addPath(const BezierPath& path);
    // Strokes a path that is one whole circle by filling the ring its outline covers;
    // false (nothing drawn) for any other path.
    bool strokeCircleAsRing(const BezierPath& path);
    // Fills and outlines a small whole circle from a cached stamp; false (nothing
    // drawn) for any other path or a transform that is not a plain scale.
    bool fillAndStrokeCircleStamp(const BezierPath& path);
    void setSource(const Paint& paint);
    // Saves the state, clips to `rect`, sets `tint` as the source if given, and
    // maps the image's pixels onto `rect`; false (nothing saved) when empty.
    bool beginImageSpace(const Image& image, const Rect& rect, const Paint* tint);
    static Paint paintFor(const foundation::Color& color);

    cairo_t* m_cr;
    double m_scale;
    bool m_drawsOnce = false;
    bool m_vector = false;
    std::vector<State> m_states{State{}};
};

} // namespace ui
