#pragma once

#include "platform/foundation/Locale.h"

#include <cstdint>
#include <string>

namespace foundation {

// Numbers as the locale writes them (digits, grouping).
class NumberFormatter {
public:
    static std::string localizedStringFromInteger(int64_t value, const Locale& locale);
    static std::string localizedStringFromInteger(int64_t value) {
        return localizedStringFromInteger(value, Locale::current());
    }
};

} // namespace foundation
