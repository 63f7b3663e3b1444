#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <unicode/locid.h>

namespace foundation {

// A language and region, as ICU knows it ("de_DE", "en_US"). A plain value.
class Locale {
public:
    // The user's locale for dates and numbers: LC_ALL, else LC_TIME, else LANG.
    // ICU's own default ignores LC_TIME, so we read the variables ourselves.
    // Read at every call: a changed environment is seen at once.
    static Locale current();
    static Locale withIdentifier(std::string_view identifier);

    // The user's languages in order of preference: the LANGUAGE list (colon
    // separated), then the language of LC_ALL, LC_MESSAGES or LANG. Entries look like
    // "de-DE" or "nl"; duplicates are dropped.
    static std::vector<std::string> preferredLanguages();

    // "de_DE.UTF-8@euro" -> "de_DE"; "C", "POSIX" and empty -> "en_US".
    static std::string identifierFromPosix(std::string_view posixName);

    const std::string& identifier() const { return m_identifier; }
    std::string languageCode() const { return m_icu.getLanguage(); }
    std::string regionCode() const { return m_icu.getCountry(); }
    const icu::Locale& icuLocale() const { return m_icu; }

    bool operator==(const Locale& other) const { return m_identifier == other.m_identifier; }

private:
    explicit Locale(std::string identifier);
    std::string m_identifier;
    icu::Locale m_icu;
};

} // namespace foundation
