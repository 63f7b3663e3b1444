#pragma once

#include "platform/foundation/Color.h"

#include <optional>
#include <string_view>

namespace foundation {

// Colour resources looked up by name, from colors/colors.json in the
// resources folder: { "Name": { "light": "#RRGGBB" or "#RRGGBBAA", "dark": ... } }.
// A colour without "dark" is the same in both appearances. An unknown name,
// or an entry that cannot be read, gives no colour.
class NamedColors {
public:
    static std::optional<Color> colorNamed(std::string_view name);
    // "#RRGGBB" or "#RRGGBBAA"; empty for anything else.
    static std::optional<RGBA> parseHex(std::string_view text);
};

} // namespace foundation
