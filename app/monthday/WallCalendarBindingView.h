#pragma once

#include "platform/ui/View.h"

// The wire binding along the top of a wall calendar: a row of punched holes
// with a loop of wire through each.
class WallCalendarBindingView : public ui::View {
public:
    WallCalendarBindingView();

    void drawRect(ui::GraphicsContext& ctx, const ui::Rect& rect) override;
};
