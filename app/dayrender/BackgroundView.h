#pragma once

#include "platform/foundation/Color.h"
#include "platform/ui/View.h"

#include <cstdint>

// A transparent layer of a page that draws the theme's pattern of circles
// (themes whose background drawing type is 1), aligned to the spine.
class BackgroundView : public ui::View {
public:
    BackgroundView();
    explicit BackgroundView(const ui::Rect& frame);

    bool leftPage() const { return m_leftPage; }
    void setLeftPage(bool leftPage);
    int32_t dayViewSpace() const { return m_dayViewSpace; }
    void setDayViewSpace(int32_t space);

    void drawRect(ui::GraphicsContext& ctx, const ui::Rect& rect) override;
    void drawThemeCircles(ui::GraphicsContext& ctx, const ui::Rect& rect);
    void drawCircleWithSize(ui::GraphicsContext& ctx, ui::Size size, double x, double y,
                            const foundation::Color& color, double radius);

private:
    void initializationCodeMethod();

    bool m_leftPage = true;
    int32_t m_dayViewSpace = 20;
};
