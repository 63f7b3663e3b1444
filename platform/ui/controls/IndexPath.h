#pragma once

#include <compare>
#include <cstdint>

namespace ui {

// A row of a section of a table.
struct IndexPath {
    int64_t section = 0;
    int64_t row = 0;
    static IndexPath indexPathForRow(int64_t row, int64_t inSection) { return {inSection, row}; }
    auto operator<=>(const IndexPath&) const = default;
};

} // namespace ui
