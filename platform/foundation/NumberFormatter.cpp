/*
 * Formats integers through ICU, keeping the number formats it creates in a per-thread cache keyed
 * by locale identifier, and falls back to plain decimal digits when ICU cannot create one.
 */
#include "platform/foundation/NumberFormatter.h"

#include <memory>
#include <unordered_map>

#include <unicode/numfmt.h>
#include <unicode/unistr.h>

namespace foundation {

std::string NumberFormatter::localizedStringFromInteger(int64_t value, const Locale& locale) {
    thread_local std::unordered_map<std::string, std::unique_ptr<icu::NumberFormat>> formats;
    auto it = formats.find(locale.identifier());
    if (it == formats.end()) {
        if (formats.size() > 32)
            formats.clear();
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(locale.icuLocale(), status));
        // The null is cached as well, so later calls for this locale go straight to the plain
        // digits.
        if (U_FAILURE(status))
            format.reset();
        it = formats.emplace(locale.identifier(), std::move(format)).first;
    }
    if (!it->second)
        return std::to_string(value);
    icu::UnicodeString text;
    it->second->format(static_cast<int64_t>(value), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace foundation
