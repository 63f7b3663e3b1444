#pragma once

#include "platform/ui/View.h"

// A card lifted off the page: a rounded face with a soft shadow below it.
class RaisedBackgroundView : public ui::View {
public:
    RaisedBackgroundView();
    explicit RaisedBackgroundView(const ui::Rect& frame);

    void drawRect(ui::GraphicsContext& ctx, const ui::Rect& rect) override;
};
