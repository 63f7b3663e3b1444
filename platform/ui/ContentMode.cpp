/*
 * Computes where content of a given size lands in a view's bounds. One group of modes derives the
 * size from the bounds, and the others keep the content's own size and only choose the position.
 * Nothing is clipped here, so the result may reach outside the bounds.
 */
#include "platform/ui/ContentMode.h"

namespace ui {

Rect rectForContentMode(ContentMode mode, Size content, const Rect& bounds) {
    const double w = content.width, h = content.height;
    const double bx = bounds.x(), by = bounds.y(), bw = bounds.width(), bh = bounds.height();
    // Empty content gets an empty rectangle at the bounds' origin, even in the filling modes.
    // Returning here also keeps the divisions by w and h below from dividing by zero.
    if (w <= 0 || h <= 0)
        return {bx, by, 0, 0};
    switch (mode) {
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw:
        return bounds;
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
        double sx = bw / w, sy = bh / h;
        // The smaller ratio keeps both sides inside the bounds, the larger one covers them. For
        // 200x100 content in 100x100 bounds the ratios are 0.5 and 1: fit gives 100x50 placed 25
        // down, fill gives 200x100 starting 50 left of the bounds.
        double s = mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
        double dw = w * s, dh = h * s;
        return {bx + (bw - dw) / 2, by + (bh - dh) / 2, dw, dh};
    }
    case ContentMode::Center:
        return {bx + (bw - w) / 2, by + (bh - h) / 2, w, h};
    case ContentMode::Top:
        return {bx + (bw - w) / 2, by, w, h};
    case ContentMode::Bottom:
        return {bx + (bw - w) / 2, by + bh - h, w, h};
    case ContentMode::Left:
        return {bx, by + (bh - h) / 2, w, h};
    case ContentMode::Right:
        return {bx + bw - w, by + (bh - h) / 2, w, h};
    case ContentMode::TopLeft:
        return {bx, by, w, h};
    case ContentMode::TopRight:
        return {bx + bw - w, by, w, h};
    case ContentMode::BottomLeft:
        return {bx, by + bh - h, w, h};
    case ContentMode::BottomRight:
        return {bx + bw - w, by + bh - h, w, h};
    }
    return bounds;
}

} // namespace ui
