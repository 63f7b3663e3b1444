/*
 * Turns drawing calls into a list of plain records instead of pixels. Transform, colour and line
 * width changes only update m_state; drawing and clip calls then copy what they need from it, with
 * geometry already mapped through the current transform. Layers made here hold a recording context
 * of their own, whose list is copied into the parent's when the layer is drawn. flattenedCalls()
 * unfolds those nested lists again for reading.
 */
#include "platform/ui/RecordingGraphicsContext.h"

#include "platform/ui/Image.h"
#include "platform/ui/TextLayout.h"

namespace ui {

namespace {

// The layer type makeLayer() hands out. drawLayer() and canDrawLayer() recognise it by
// dynamic_cast, which is how its calls reach the parent.
class RecordingLayer : public Layer {
public:
    RecordingLayer(Size size, double scale) : m_size(size), m_context(scale) {}
    GraphicsContext& context() override { return m_context; }
    Size size() const override { return m_size; }
    // Saves and restores paint nothing, so they do not count; a clip or a transparency call does.
    bool isEmpty() const override {
        for (const auto& call : m_context.calls())
            if (call.op != RecordingGraphicsContext::Op::Save && call.op != RecordingGraphicsContext::Op::Restore)
                return false;
        return true;
    }
    const RecordingGraphicsContext& recording() const { return m_context; }

private:
    Size m_size;
    RecordingGraphicsContext m_context;
};

// Rebuilds the path element by element with its points mapped through t. The line width is copied
// unscaled.
BezierPath transformed(const BezierPath& path, const AffineTransform& t) {
    BezierPath out;
    out.setLineWidth(path.lineWidth());
    using Kind = BezierPath::Element::Kind;
    for (const auto& e : path.elements()) {
        switch (e.kind) {
        case Kind::MoveTo:
            out.moveToPoint(t.apply(e.point));
            break;
        case Kind::LineTo:
            out.addLineToPoint(t.apply(e.point));
            break;
        case Kind::Arc:
            out.addArcWithCenter(t.apply(e.point), e.radius * t.a, e.startAngle, e.endAngle, e.clockwise);
            break;
        case Kind::Close:
            out.closePath();
            break;
        }
    }
    return out;
}

} // namespace

void RecordingGraphicsContext::saveGState() {
    m_saved.push_back(m_state);
    record(Call(Op::Save));
}

// A restore with nothing saved is ignored and leaves no record.
void RecordingGraphicsContext::restoreGState() {
    if (m_saved.empty())
        return;
    m_state = m_saved.back();
    m_saved.pop_back();
    record(Call(Op::Restore));
}

void RecordingGraphicsContext::translate(double dx, double dy) {
    m_state.transform = AffineTransform::translation(dx, dy).concat(m_state.transform);
}

void RecordingGraphicsContext::concat(const AffineTransform& t) {
    // A transform that cannot be inverted is dropped and the current one stays.
    if (t.isInvertible())
        m_state.transform = t.concat(m_state.transform);
}

void RecordingGraphicsContext::clipToRect(const Rect& rect) {
    Call c(Op::Clip);
    c.rect = m_state.transform.apply(rect);
    record(c);
}

void RecordingGraphicsContext::clipToPath(const BezierPath& path) {
    Call c(Op::Clip);
    c.path = transformed(path, m_state.transform);
    c.rect = c.path.bounds();
    record(c);
}

void RecordingGraphicsContext::setFillColor(const foundation::Color& color) {
    // Resolved now, so calls already recorded keep the colour they were made with. Of a pattern
    // only its presence is kept, not the image.
    m_state.fill = color.resolved();
    m_state.fillPattern = color.patternImage() != nullptr;
}

void RecordingGraphicsContext::setStrokeColor(const foundation::Color& color) { m_state.stroke = color.resolved(); }

// Fills in both the fill and the stroke fields whatever op is. The line width is the path's own,
// while strokeLine() takes the one in m_state.
RecordingGraphicsContext::Call RecordingGraphicsContext::pathCall(Op op, const BezierPath& path) const {
    Call c(op);
    c.path = transformed(path, m_state.transform);
    c.rect = c.path.bounds();
    c.fillColor = m_state.fill;
    c.patternFill = m_state.fillPattern;
    c.strokeColor = m_state.stroke;
    c.lineWidth = path.lineWidth();
    return c;
}

void RecordingGraphicsContext::fillPath(const BezierPath& path) { record(pathCall(Op::FillPath, path)); }
void RecordingGraphicsContext::strokePath(const BezierPath& path) { record(pathCall(Op::StrokePath, path)); }
void RecordingGraphicsContext::fillAndStrokePath(const BezierPath& path) {
    record(pathCall(Op::FillAndStrokePath, path));
}

void RecordingGraphicsContext::strokeLine(Point from, Point to) {
    Call c(Op::Line);
    c.from = m_state.transform.apply(from);
    c.to = m_state.transform.apply(to);
    // The box holds for either direction: (10, 5) to (4, 5) gives x 4, y 5, width 6 and height 0.
    c.rect = Rect{std::min(c.from.x, c.to.x), std::min(c.from.y, c.to.y), std::abs(c.to.x - c.from.x),
                  std::abs(c.to.y - c.from.y)};
    c.strokeColor = m_state.stroke;
    c.lineWidth = m_state.lineWidth;
    record(c);
}

void RecordingGraphicsContext::drawImage(const Image& image, const Rect& rect) {
    Call c(Op::Image);
    c.rect = m_state.transform.apply(rect);
    c.text = image.name();
    record(c);
}

void RecordingGraphicsContext::drawText(const TextLayout& text, Point origin) {
    Call c(Op::Text);
    Size s = text.size();
    c.rect = m_state.transform.apply(Rect{origin, s});
    c.text = text.attributedText().string();
    // Taken from the layout's options, not from m_state.fill; colours set by runs are not
    // recorded.
    c.fillColor = text.options().textColor.resolved();
    record(c);
}

std::shared_ptr<Layer> RecordingGraphicsContext::makeLayer(Size size) {
    return std::make_shared<RecordingLayer>(size, m_scale);
}

void RecordingGraphicsContext::drawLayer(const Layer& layer, const Rect& rect) {
    Call c(Op::Layer);
    c.rect = m_state.transform.apply(rect);
    // The calls are copied, so drawing into the layer later does not alter this record. A layer of
    // another type is recorded without calls.
    if (auto* recording = dynamic_cast<const RecordingLayer*>(&layer))
        c.layerCalls = recording->recording().calls();
    record(c);
}

bool RecordingGraphicsContext::canDrawLayer(const Layer& layer) const {
    return dynamic_cast<const RecordingLayer*>(&layer) != nullptr;
}

void RecordingGraphicsContext::beginTransparencyLayer() { record(Call(Op::BeginTransparency)); }

void RecordingGraphicsContext::endTransparencyLayer(double alpha) {
    Call c(Op::EndTransparency);
    c.alpha = alpha;
    record(c);
}

std::vector<RecordingGraphicsContext::Call> RecordingGraphicsContext::flattenedCalls() const {
    std::vector<Call> out;
    // Depth first, a layer's own call before its contents; the lambda gets itself as an argument
    // because it cannot name itself. c.rect is already shifted when passed down, so offsets add
    // up: a layer at (10, 20) holding one at (5, 5) shifts the inner contents by (15, 25).
    auto walk = [&](auto&& self, const std::vector<Call>& calls, double dx, double dy) -> void {
        for (const auto& call : calls) {
            Call c = call;
            c.layerCalls.clear();
            c.rect = c.rect.offsetBy(dx, dy);
            c.from = c.from + Point{dx, dy};
            c.to = c.to + Point{dx, dy};
            c.path = transformed(c.path, AffineTransform::translation(dx, dy));
            out.push_back(c);
            self(self, call.layerCalls, c.rect.x(), c.rect.y());
        }
    };
    walk(walk, m_calls, 0, 0);
    return out;
}

std::vector<RecordingGraphicsContext::Call> RecordingGraphicsContext::callsOf(Op op) const {
    std::vector<Call> out;
    for (auto& call : flattenedCalls())
        if (call.op == op)
            out.push_back(call);
    return out;
}

} // namespace ui
