#pragma once

#include "platform/ui/Geometry.h"

namespace ui {

// How an image (or cached drawing) is placed in a view's bounds; values as on the phone platform.
enum class ContentMode {
    ScaleToFill = 0,
    ScaleAspectFit = 1,
    ScaleAspectFill = 2,
    Redraw = 3,
    Center = 4,
    Top = 5,
    Bottom = 6,
    Left = 7,
    Right = 8,
    TopLeft = 9,
    TopRight = 10,
    BottomLeft = 11,
    BottomRight = 12,
};

// The rectangle content of `contentSize` takes inside `bounds` for `mode`.
Rect rectForContentMode(ContentMode mode, Size contentSize, const Rect& bounds);

} // namespace ui
