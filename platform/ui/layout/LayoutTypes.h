#pragma once

#include <cstdint>

namespace ui::layout {

enum class Attribute {
    NotAnAttribute,
    Left,
    Right,
    Top,
    Bottom,
    Leading,
    Trailing,
    Width,
    Height,
    CenterX,
    CenterY,
    LastBaseline,
    FirstBaseline,
    LeftMargin,
    RightMargin,
    TopMargin,
    BottomMargin,
    LeadingMargin,
    TrailingMargin,
    CenterXWithinMargins,
    CenterYWithinMargins
};

enum class Relation { LessThanOrEqual = -1, Equal = 0, GreaterThanOrEqual = 1 };

namespace Priority {
constexpr float Required = 1000;
constexpr float DefaultHigh = 750;
constexpr float DefaultLow = 250;
constexpr float FittingSizeLevel = 50;
} // namespace Priority

// Options of a visual format (bit values as on the phone platform).
enum FormatOptions : uint32_t {
    AlignAllLeft = 1 << 1,
    AlignAllRight = 1 << 2,
    AlignAllTop = 1 << 3,
    AlignAllBottom = 1 << 4,
    AlignAllLeading = 1 << 5,
    AlignAllTrailing = 1 << 6,
    AlignAllCenterX = 1 << 9,
    AlignAllCenterY = 1 << 10,
    AlignAllLastBaseline = 1 << 11,
    AlignAllFirstBaseline = 1 << 12,
    DirectionLeadingToTrailing = 0,
    DirectionLeftToRight = 1 << 16,
    DirectionRightToLeft = 2 << 16
};

// Masks to pick the groups of bits apart.
constexpr uint32_t AlignmentMask = 0xFFFF;
constexpr uint32_t DirectionMask = 3u << 16;

} // namespace ui::layout
