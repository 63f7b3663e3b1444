#pragma once

#include "platform/foundation/Color.h"
#include "platform/ui/View.h"

#include <cstdint>
#include <memory>

// The disc behind today's day-of-month number.
class CurrentDayCircle : public ui::View {
public:
    CurrentDayCircle();
    explicit CurrentDayCircle(const ui::Rect& frame);

    const foundation::Color& colorCurrentDayMarker() const { return m_color; }
    void setColorCurrentDayMarker(const foundation::Color& color);

    void drawRect(ui::GraphicsContext& ctx, const ui::Rect& rect) override;

    // A circle of `width` in the theme's marker colour, inserted into `root` just below
    // `label` (drawn behind it) and held centred on it by constraints.
    static std::shared_ptr<CurrentDayCircle> addBehindLabel(ui::View& root, const std::shared_ptr<ui::View>& label,
                                                            int32_t width);

private:
    foundation::Color m_color = foundation::Color::grey();
};
