/*
 * Draws one round colour swatch and turns a finished tap into a value-changed event. A tap does
 * not touch the picked flag here: whoever listens for the event sets it and asks for a redraw.
 * drawRect then works only from the flags, the two colours and the rect it is given.
 */
#include "app/reminders/ColorPickerItem.h"

#include "platform/ui/BezierPath.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/GraphicsContext.h"

#include <algorithm>
#include <numbers>

ColorPickerItem::ColorPickerItem() : ColorPickerItem(ui::Rect{}) {
}

ColorPickerItem::ColorPickerItem(const ui::Rect& frame) : ui::Control(frame) {
    initializationCodeMethod();
}

// Each call adds another tap recogniser and resets colours and flags, so it belongs to
// construction, before an owner sets its own values.
void ColorPickerItem::initializationCodeMethod() {
    setBackgroundColor(foundation::Color::clear());
    colorOfItem = foundation::Color::grey();
    tintColor = foundation::Color::systemBlue();
    picked = false;
    noColor = false;
    // The recogniser lives in this view, so it never outlives `this`.
    addGestureRecognizer(
        std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer& recognizer) {
            if (recognizer.state() == ui::GestureRecognizerState::Ended)
                tapAction();
        }));
}

void ColorPickerItem::tapAction() {
    sendActionsForControlEvents(ui::ControlEventValueChanged);
}

void ColorPickerItem::drawRect(ui::GraphicsContext& ctx, const ui::Rect& rect) {
    const float w = static_cast<float>(rect.size.width);
    const float h = static_cast<float>(rect.size.height);
    const float r = std::min(w, h) * 0.5f;
    // At r = 4 the picked disc below, with radius r - 4, would shrink to nothing.
    if (r <= 4)
        return; // too small for a ring and a disc
    // The circle touches the top and right edges; centred in a square.
    const ui::Point centre{rect.origin.x + w - r, rect.origin.y + r};
    constexpr double full = 2 * std::numbers::pi;
    ui::ScopedGState state(ctx);
    ctx.setLineWidth(1);

    auto drawColour = [&](float radius) {
        auto circle = ui::BezierPath::bezierPathWithArcCenter(centre, radius, 0, full, true);
        circle.setLineWidth(1);
        if (noColor) {
            ctx.setStrokeColor(colorOfItem);
            ctx.strokePath(circle);
        } else {
            ctx.setFillColor(colorOfItem);
            ctx.fillPath(circle);
        }
    };

    // In a 30 by 30 rect r is 15: an unpicked disc gets radius 14, while a picked one gets a ring
    // at 14 and a disc of 11, so a gap shows between them.
    float inner = r - 1;
    if (picked) {
        auto ring = ui::BezierPath::bezierPathWithArcCenter(centre, r - 1, 0, full, true);
        ring.setLineWidth(1);
        ctx.setStrokeColor(tintColor);
        ctx.strokePath(ring);
        inner = r - 4;
    }
    drawColour(inner);

    if (noColor) {
        // 0.707 is about the cosine of 45 degrees, so the slash runs from lower left to upper
        // right and ends on the outline: inner = 14 gives k of about 9.9.
        const float k = 0.707f * inner;
        ctx.setStrokeColor(foundation::Color::grey());
        ctx.strokeLine({centre.x - k, centre.y + k}, {centre.x + k, centre.y - k});
    }
}
