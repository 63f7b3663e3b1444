#pragma once

#include "platform/foundation/Color.h"
#include "platform/ui/View.h"

#include <optional>

// The round marker in a calendar's colour in front of each entry of a day box.
class ColorMarkerView : public ui::View {
public:
    ColorMarkerView();
    explicit ColorMarkerView(const ui::Rect& frame);

    // The calendar's colour: outline 80/255 darker, fill 40/255 lighter.
    void setColorMarker(const foundation::Color& color);
    const foundation::Color& colorOfMarker() const { return m_colorOfMarker; }
    const foundation::Color& colorOfMarkerLight() const { return m_colorOfMarkerLight; }
    void setColorOfMarker(const foundation::Color& color) { m_colorOfMarker = color; }
    void setColorOfMarkerLight(const foundation::Color& color) { m_colorOfMarkerLight = color; }

    // Each channel shifted by intensity/255 and clamped to 0...1; alpha kept.
    static std::optional<foundation::Color> changeLightOfColor(const std::optional<foundation::Color>& color,
                                                               double withIntensity);
    static double changeLightOfComponent(double component, double withIntensity);
    // Rec. 709 luma as a grey of the same alpha (not clamped).
    static foundation::Color colorToGrayScale(const foundation::Color& color);

    void drawRect(ui::GraphicsContext& ctx, const ui::Rect& rect) override;

private:
    foundation::Color m_colorOfMarker = foundation::Color::white();
    foundation::Color m_colorOfMarkerLight = foundation::Color::black();
};
