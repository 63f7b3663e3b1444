#pragma once

#include "platform/ui/GraphicsContext.h"

#include <string>
#include <vector>

namespace ui {

// A drawing backend for tests: records every call with its geometry (in the
// context's current user space, i.e. after translations) and the resolved colours.
class RecordingGraphicsContext : public GraphicsContext {
public:
    enum class Op {
        Save, Restore, Clip, FillPath, StrokePath, FillAndStrokePath, Line, Image, Text, Layer, BeginTransparency,
        EndTransparency
    };
    struct Call {
        Call() = default;
        explicit Call(Op o) : op(o) {}
        Op op = Op::Save;
        Rect rect;                      // path bounds, clip, image/text/layer destination; line: from..to box
        Point from, to;                 // lines
        BezierPath path;                // path operations (translated into device-independent root space)
        foundation::RGBA fillColor{};   // fill operations
        foundation::RGBA strokeColor{}; // stroke operations and lines
        double lineWidth = 0;           // stroke operations and lines
        bool patternFill = false;       // fill with an image pattern
        std::string text;               // text: the string; image: the image's name
        double alpha = 1;               // end of a transparency layer
        std::vector<Call> layerCalls;   // a layer: what was drawn into it (in the layer's own space)
    };

    explicit RecordingGraphicsContext(double scale = 1) : m_scale(scale) {}

    const std::vector<Call>& calls() const { return m_calls; }
    // Every call with layers flattened in drawing order, all geometry in this context's space.
    std::vector<Call> flattenedCalls() const;
    std::vector<Call> callsOf(Op op) const;
    void clear() { m_calls.clear(); }

    double scale() const override { return m_scale; }
    void saveGState() override;
    void restoreGState() override;
    void translate(double dx, double dy) override;
    void concat(const AffineTransform& transform) override;
    void clipToRect(const Rect& rect) override;
    void clipToPath(const BezierPath& path) override;
    void setLineWidth(double width) override { m_state.lineWidth = width; }
    void setFillColor(const foundation::Color& color) override;
    void setStrokeColor(const foundation::Color& color) override;
    void fillPath(const BezierPath& path) override;
    void strokePath(const BezierPath& path) override;
    void fillAndStrokePath(const BezierPath& path) override;
    void strokeLine(Point from, Point to) override;
    void drawImage(const Image& image, const Rect& rect) override;
    void drawText(const TextLayout& text, Point origin) override;
    std::shared_ptr<Layer> makeLayer(Size size) override;
    void drawLayer(const Layer& layer, const Rect& rect) override;
    bool canDrawLayer(const Layer& layer) const override;
    void beginTransparencyLayer() override;
    void endTransparencyLayer(double alpha) override;

    // The current transform from user space to the context's base space.
    const AffineTransform& currentTransform() const { return m_state.transform; }

private:
    struct State {
        AffineTransform transform;
        foundation::RGBA fill{}, stroke{};
        bool fillPattern = false;
        double lineWidth = 1;
    };
    Call pathCall(Op op, const BezierPath& path) const;
    void record(Call call) { m_calls.push_back(std::move(call)); }

    double m_scale;
    State m_state;
    std::vector<State> m_saved;
    std::vector<Call> m_calls;
};

} // namespace ui
