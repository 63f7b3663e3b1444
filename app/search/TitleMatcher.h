#pragma once

#include <string>
#include <string_view>

// Tells whether a title contains a search text, ignoring letter case (full
// Unicode case folding, so "STRASSE" finds "Straße"). The search text is
// folded once; titles in plain ASCII take a fast path without ICU.
class TitleMatcher {
public:
    explicit TitleMatcher(std::string_view searchText);

    // An empty search text is contained in every title.
    bool matches(std::string_view title) const;
    bool isEmpty() const { return m_folded.empty(); }

private:
    std::string m_folded;     // the folded search text, UTF-8
    bool m_asciiNeedle = true;
};
