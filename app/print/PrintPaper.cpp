/*
 * Picks the sheet for a print, from the locale in the environment or from a word, and gives its
 * size in points. A locale that cannot be resolved ends as A4, while an unknown word gives
 * nothing, so a caller can tell a bad word from a real choice.
 */
#include "app/print/PrintPaper.h"

#include <unicode/ulocdata.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

PrintPaper::Kind PrintPaper::forLocale() {
    for (const char* variable : {"LC_ALL", "LC_PAPER", "LANG"}) {
        // An empty variable counts as unset; the first filled one decides alone, even when it only
        // leads to A4.
        const char* value = std::getenv(variable);
        if (value && *value)
            return forLocaleName(value);
    }
    return Kind::A4;
}

PrintPaper::Kind PrintPaper::forLocaleName(const std::string& name) {
    // "en_CA.UTF-8@euro" -> "en_CA"; ICU knows each region's paper from CLDR.
    std::string id = name.substr(0, name.find_first_of(".@"));
    if (id.empty() || id == "C" || id == "POSIX")
        return Kind::A4;
    UErrorCode status = U_ZERO_ERROR;
    int32_t height = 0, width = 0;
    ulocdata_getPaperSize(id.c_str(), &height, &width, &status);
    if (U_FAILURE(status))
        return Kind::A4;
    // Letter is 279 x 216 mm.
    return height == 279 && width == 216 ? Kind::Letter : Kind::A4;
}

std::optional<PrintPaper::Kind> PrintPaper::parse(const std::string& text) {
    std::string lower = text;
    // tolower needs a value in unsigned char's range, so bytes above 127 must not arrive as
    // negative numbers.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "a4")
        return Kind::A4;
    if (lower == "letter")
        return Kind::Letter;
    return std::nullopt;
}

ui::Size PrintPaper::landscapeSize(Kind kind) {
    // 297 x 210 mm, 11 x 8.5 inches.
    return kind == Kind::Letter ? ui::Size{792, 612} : ui::Size{297 / 25.4 * 72, 210 / 25.4 * 72};
}
