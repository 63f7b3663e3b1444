#pragma once

#include "platform/ui/controls/Control.h"

namespace ui {

// An on/off switch, 51 x 31 points. A tap flips it and sends value changed;
// setOn from code sends nothing.
class Switch : public Control {
public:
    Switch();
    explicit Switch(const Rect& frame);

    bool isOn() const { return m_on; }
    void setOn(bool on, bool animated = false);
    const foundation::Color& onTintColor() const { return m_onTint; }
    void setOnTintColor(const foundation::Color& color);

    static constexpr Size DefaultSize{51, 31};
    Size intrinsicContentSize() const override { return DefaultSize; }
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;

protected:
    void touchUpInside(Point location) override;

private:
    bool m_on = false;
    foundation::Color m_onTint = foundation::Color::fromRGBA(52, 199, 89, 1);
};

} // namespace ui
