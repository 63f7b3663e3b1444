/*
 * Derives locales from the process environment and wraps them as ICU values. A raw name passes
 * through identifierFromPosix, which cuts it down to a plain identifier, and the private
 * constructor builds the ICU object from that. current() follows the variables for dates and keeps
 * its last result per thread, while preferredLanguages() follows the variables for messages and
 * returns hyphenated tags.
 */
#include "platform/foundation/Locale.h"

#include <algorithm>
#include <memory>
#include <cstdlib>

namespace foundation {

namespace {

// An unset variable and one set to nothing both come back empty, so the precedence loops pass over
// either.
std::string envOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// The variable that decides the date locale, by POSIX precedence for LC_TIME.
std::string datePosixName() {
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
        std::string value = envOrEmpty(name);
        if (!value.empty())
            return value;
    }
    return {};
}

struct CachedLocale {
    std::string posixName;
    std::unique_ptr<Locale> locale;
};

} // namespace

Locale::Locale(std::string identifier)
    : m_identifier(std::move(identifier)), m_icu(icu::Locale::createFromName(m_identifier.c_str())) {
    // Both members are replaced together, because operator== compares only the identifier and must
    // agree with the ICU object.
    if (m_icu.isBogus()) {
        m_identifier = "en_US";
        m_icu = icu::Locale("en", "US");
    }
}

std::string Locale::identifierFromPosix(std::string_view posixName) {
    std::string name(posixName);
    std::string modifier;
    // The modifier is split off before the codeset: in "sr_RS.UTF-8@latin", cutting at the dot
    // first would lose "latin".
    if (auto at = name.find('@'); at != std::string::npos) {
        modifier = name.substr(at + 1);
        name.resize(at);
    }
    if (auto dot = name.find('.'); dot != std::string::npos)
        name.resize(dot);
    if (name.empty() || name == "C" || name == "POSIX")
        return "en_US";
    // Only letters, digits and separators reach ICU; anything else is not a locale name.
    for (char& c : name) {
        if (c == '-')
            c = '_';
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok)
            return "en_US";
    }
    if (modifier == "latin") {
        // sr_RS@latin -> sr_Latn_RS
        auto underscore = name.find('_');
        std::string language = name.substr(0, underscore);
        std::string rest = underscore == std::string::npos ? std::string() : name.substr(underscore);
        name = language + "_Latn" + rest;
    }
    return name;
}

Locale Locale::withIdentifier(std::string_view identifier) { return Locale(identifierFromPosix(identifier)); }

Locale Locale::current() {
    // Building an icu::Locale costs a little; keep the last one per thread and
    // rebuild whenever the environment says something else.
    thread_local CachedLocale cache;
    std::string posixName = datePosixName();
    if (!cache.locale || cache.posixName != posixName) {
        // The temporary is built here because make_unique cannot reach the private constructor; it
        // only moves or copies the finished value.
        cache.locale = std::make_unique<Locale>(Locale(identifierFromPosix(posixName)));
        cache.posixName = std::move(posixName);
    }
    return *cache.locale;
}

std::vector<std::string> Locale::preferredLanguages() {
    std::vector<std::string> result;
    auto add = [&result](std::string entry) {
        if (auto dot = entry.find_first_of(".@"); dot != std::string::npos)
            entry.resize(dot);
        std::replace(entry.begin(), entry.end(), '_', '-');
        if (entry.empty() || entry == "C" || entry == "POSIX")
            return;
        if (std::find(result.begin(), result.end(), entry) == result.end())
            result.push_back(std::move(entry));
    };
    std::string list = envOrEmpty("LANGUAGE");
    size_t start = 0;
    // With "de:en" the passes take "de" at 0 and "en" at 3, then start becomes 6 and the loop
    // ends. An empty list or a trailing colon gives one empty entry, which add drops.
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        add(list.substr(start, end - start));
        start = end + 1;
    }
    // The language of messages: LC_ALL, else LC_MESSAGES, else LANG (LC_TIME
    // only shapes dates).
    std::string messages;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        messages = envOrEmpty(name);
        if (!messages.empty())
            break;
    }
    // Only the language is added here, so LANG=de_AT.UTF-8 contributes "de"; with no variable set,
    // the en_US fallback contributes "en".
    add(withIdentifier(messages).languageCode());
    return result;
}

} // namespace foundation
