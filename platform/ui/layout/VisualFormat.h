#pragma once

// The visual format language: "H:|-[a]-[b(==a)]-|" and friends.

#include "platform/ui/layout/LayoutTypes.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace ui::layout {

struct FormatItem {
    std::string name; // "" never occurs; "|" is the superview
};

struct FormatConstraint {
    std::string firstItem;
    Attribute firstAttribute = Attribute::NotAnAttribute;
    Relation relation = Relation::Equal;
    std::string secondItem; // "" = no second item (a constant size), "|" = superview
    Attribute secondAttribute = Attribute::NotAnAttribute;
    double multiplier = 1;
    double constant = 0;
    float priority = Priority::Required;
};

struct FormatError {
    std::string message;
    std::string format;
    size_t position = 0;
};

// Standard spacing between views and to the superview edge.
constexpr double StandardSpacing = 8;
constexpr double StandardSuperviewSpacing = 20;
// Numbers and metrics beyond this magnitude are refused as out of range.
constexpr double MaximumFormatNumber = 1e9;

// `views`: the names the format may use; `metrics`: named numbers. Horizontal
// formats use Leading/Trailing attributes unless the direction option says
// left-to-right (Left/Right) or right-to-left (Right/Left).
std::variant<std::vector<FormatConstraint>, FormatError> parseVisualFormat(const std::string& format, uint32_t options,
                                                                           const std::map<std::string, double>& metrics,
                                                                           const std::set<std::string>& views);

// For messages and tests: "b.leading == a.trailing + 8 @750".
const char* attributeName(Attribute attribute);
std::string describe(const FormatConstraint& constraint);

} // namespace ui::layout
