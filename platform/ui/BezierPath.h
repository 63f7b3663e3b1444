#pragma once

#include "platform/ui/Geometry.h"

#include <vector>

namespace ui {

// A path of straight lines and circular arcs in points, with its own line width.
// Drawn through a GraphicsContext (fillPath, strokePath, fillAndStrokePath).
class BezierPath {
public:
    struct Element {
        enum class Kind { MoveTo, LineTo, Arc, Close } kind;
        Point point;             // MoveTo, LineTo; centre of an Arc
        double radius = 0;       // Arc
        double startAngle = 0;   // Arc, radians
        double endAngle = 0;     // Arc, radians
        bool clockwise = true;   // Arc: clockwise on screen (y down)
        bool operator==(const Element&) const = default;
    };

    BezierPath() = default;
    static BezierPath bezierPathWithRect(const Rect& rect);
    static BezierPath bezierPathWithRoundedRect(const Rect& rect, double cornerRadius);
    static BezierPath bezierPathWithOvalInRect(const Rect& rect); // circles only: uses the smaller side
    static BezierPath bezierPathWithArcCenter(Point center, double radius, double startAngle, double endAngle,
                                              bool clockwise);

    void moveToPoint(Point p);
    void addLineToPoint(Point p);
    void addArcWithCenter(Point center, double radius, double startAngle, double endAngle, bool clockwise);
    void appendPath(const BezierPath& other);
    void closePath();
    void removeAllPoints() { m_elements.clear(); }

    double lineWidth() const { return m_lineWidth; }
    void setLineWidth(double width) { m_lineWidth = width; }

    const std::vector<Element>& elements() const { return m_elements; }
    bool isEmpty() const { return m_elements.empty(); }
    // The box of every point and full arc extent (arcs counted by their whole circle).
    Rect bounds() const;

private:
    std::vector<Element> m_elements;
    double m_lineWidth = 1.0;
};

} // namespace ui
