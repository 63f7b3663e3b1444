#include "app/search/TitleMatcher.h"

#include <unicode/unistr.h>

#include <algorithm>

namespace {

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string fold(std::string_view text) {
    // Invalid UTF-8 becomes U+FFFD here rather than failing the comparison.
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    unicode.foldCase();
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

} // namespace

TitleMatcher::TitleMatcher(std::string_view searchText) : m_folded(fold(searchText)) {
    m_asciiNeedle = isAscii(m_folded);
}

bool TitleMatcher::matches(std::string_view title) const {
    if (m_folded.empty())
        return true;
    if (isAscii(title)) {
        // An ASCII title folds to ASCII, so a needle with other letters cannot occur in it.
        if (!m_asciiNeedle || title.size() < m_folded.size())
            return false;
        auto it = std::search(title.begin(), title.end(), m_folded.begin(), m_folded.end(),
                              [](char a, char b) { return asciiLower(a) == b; });
        return it != title.end();
    }
    return fold(title).find(m_folded) != std::string::npos;
}
