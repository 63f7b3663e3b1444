#pragma once

#include "platform/foundation/Color.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Forward.h"
#include "platform/ui/Geometry.h"

#include <memory>
#include <optional>

namespace ui {

// An offscreen drawing made through a layer context; a view keeps one as its
// backing store until it is marked for display again.
class Layer {
public:
    virtual ~Layer() = default;
    virtual GraphicsContext& context() = 0;
    // Size in points.
    virtual Size size() const = 0;
    // True when nothing was drawn into it (the view's drawing is empty).
    virtual bool isEmpty() const = 0;
};

// The one drawing interface every view draws through. Coordinates are points;
// a backend maps them to device pixels with its scale. Colours are resolved for
// the current appearance when they are set.
class GraphicsContext {
public:
    virtual ~GraphicsContext() = default;

    // Device pixels per point.
    virtual double scale() const = 0;

    virtual void saveGState() = 0;
    virtual void restoreGState() = 0;
    virtual void translate(double dx, double dy) = 0;
    virtual void concat(const AffineTransform& transform) = 0;
    virtual void clipToRect(const Rect& rect) = 0;
    virtual void clipToPath(const BezierPath& path) = 0;
    // The clip's bounding box in current user space; none when the backend
    // cannot tell (then everything counts as visible).
    virtual std::optional<Rect> clipBounds() const { return std::nullopt; }
    // A target drawn once (a snapshot): views without a valid cached layer draw
    // straight into it instead of making layers nobody will reuse.
    virtual bool drawsOnce() const { return false; }

    virtual void setLineWidth(double width) = 0;
    virtual void setFillColor(const foundation::Color& color) = 0;
    virtual void setStrokeColor(const foundation::Color& color) = 0;

    // The path's own line width is used for strokes.
    virtual void fillPath(const BezierPath& path) = 0;
    virtual void strokePath(const BezierPath& path) = 0;
    virtual void fillAndStrokePath(const BezierPath& path) = 0;
    void fillRect(const Rect& rect) { fillPath(BezierPath::bezierPathWithRect(rect)); }
    // A straight line in the current stroke colour and line width.
    virtual void strokeLine(Point from, Point to) = 0;

    virtual void drawImage(const Image& image, const Rect& rect) = 0;
    // The image's shape in the fill colour (bar-button icons follow the tint colour).
    virtual void drawTemplateImage(const Image& image, const Rect& rect) { drawImage(image, rect); }
    // Draws laid-out text with its top-left corner at `origin`.
    virtual void drawText(const TextLayout& text, Point origin) = 0;

    // Offscreen layers at this context's scale, drawn back with drawLayer.
    virtual std::shared_ptr<Layer> makeLayer(Size size) = 0;
    virtual void drawLayer(const Layer& layer, const Rect& rect) = 0;
    // False for a layer another backend made (it is drawn again for this one).
    virtual bool canDrawLayer(const Layer& layer) const = 0;

    // Everything drawn between begin and end is composited once with `alpha`.
    virtual void beginTransparencyLayer() = 0;
    virtual void endTransparencyLayer(double alpha) = 0;
};

// Saves the drawing state for one scope, so an early return cannot leak a clip or transform.
class ScopedGState {
public:
    explicit ScopedGState(GraphicsContext& ctx) : m_ctx(ctx) { m_ctx.saveGState(); }
    ~ScopedGState() { m_ctx.restoreGState(); }
    ScopedGState(const ScopedGState&) = delete;
    ScopedGState& operator=(const ScopedGState&) = delete;

private:
    GraphicsContext& m_ctx;
};

} // namespace ui
