/*
 * Draws a filled disc and can place one behind a given label. The factory method creates the
 * circle, colours it from the current theme, puts it into the root view and adds the constraints
 * that fix its size and centre. The root holds it as a subview, and the caller gets a pointer to
 * the same object.
 */
#include "app/dayrender/CurrentDayCircle.h"

#include "core/ThemeManagerSingleton.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/LayoutConstraint.h"

#include <cmath>
#include <cstdio>
#include <numbers>

CurrentDayCircle::CurrentDayCircle() : CurrentDayCircle(ui::Rect{}) {}

CurrentDayCircle::CurrentDayCircle(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(foundation::Color::clear());
}

void CurrentDayCircle::setColorCurrentDayMarker(const foundation::Color& color) {
    m_color = color;
    setNeedsDisplay();
}

void CurrentDayCircle::drawRect(ui::GraphicsContext& ctx, const ui::Rect&) {
    // Centre and radius come from the width alone, so the view is expected to be square: a width
    // of 25 gives centre 12 and radius 11.
    double a = std::trunc(bounds().width() * 0.5);
    ctx.setFillColor(m_color);
    ctx.fillPath(ui::BezierPath::bezierPathWithArcCenter({a, a}, a - 1, 0, 2 * std::numbers::pi, true));
}

std::shared_ptr<CurrentDayCircle> CurrentDayCircle::addBehindLabel(ui::View& root, const std::shared_ptr<ui::View>& label,
                                                                  int32_t width) {
    auto circle = std::make_shared<CurrentDayCircle>();
    circle->setColorCurrentDayMarker(ThemeManagerSingleton::sharedInstance().getCurrentTheme()->colorCurrentDayMarker);
    // Without this, constraints derived from the empty initial frame would conflict with the ones
    // added below.
    circle->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The label must already be a subview of root, and the circle has to join it before
    // constraints linking the two are added.
    root.insertSubview(circle, label);
    ui::ViewsDictionary views{{"dayOfMonthLabel", label}, {"blackBar", circle}};
    char format[64];
    // A width of 24 gives "H:[blackBar(24)]"; the name must match the key in views. The formats
    // fix the size, and the two equalities further down do the centring.
    std::snprintf(format, sizeof format, "H:[blackBar(%d)]", width);
    root.addConstraints(ui::LayoutConstraint::constraintsWithVisualFormat(
        format, ui::layout::FormatOptions::AlignAllCenterY, {}, views));
    std::snprintf(format, sizeof format, "V:[blackBar(%d)]", width);
    root.addConstraints(ui::LayoutConstraint::constraintsWithVisualFormat(
        format, ui::layout::FormatOptions::AlignAllCenterX, {}, views));
    root.addConstraint(ui::LayoutConstraint::constraintWithItem(circle, ui::layout::Attribute::CenterX,
                                                                ui::layout::Relation::Equal, label,
                                                                ui::layout::Attribute::CenterX, 1, 0));
    root.addConstraint(ui::LayoutConstraint::constraintWithItem(circle, ui::layout::Attribute::CenterY,
                                                                ui::layout::Relation::Equal, label,
                                                                ui::layout::Attribute::CenterY, 1, 0));
    return circle;
}
