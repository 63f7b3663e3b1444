/*
 * Builds texts that contain a count. localizedCount looks the key up, picks a language and hands
 * both to formatCount, which takes one of three routes: plain placeholder filling for a text
 * without a brace, an ICU message, or the "other" words put together by hand when ICU reports an
 * error. Every route ends in fillArgs, which puts in the string arguments.
 */
#include "platform/foundation/LocalizedCount.h"

#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/NumberFormatter.h"

#include <unicode/msgfmt.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <set>

namespace foundation {

namespace {

// The search resumes behind each inserted value, so a "%@" inside an argument is not filled in
// turn. Surplus arguments are dropped; surplus placeholders stay in the text.
std::string fillArgs(std::string text, const std::vector<std::string>& args) {
    size_t from = 0;
    for (const auto& value : args) {
        const size_t at = text.find("%@", from);
        if (at == std::string::npos)
            break;
        text.replace(at, 2, value);
        from = at + value.size();
    }
    return text;
}

std::string languageOf(const std::string& identifier) {
    return identifier.substr(0, identifier.find_first_of("_-"));
}

// The language's plural rules with the user's numbers when both speak it, else the language's own.
icu::Locale formattingLocale(const std::string& language) {
    // For a "de" text and a de_AT user this gives de_AT, so the numbers follow Austrian habits;
    // for an "nl-BE" text and the same user it gives nl_BE.
    const std::string user = Locale::current().identifier();
    if (languageOf(user) == languageOf(language))
        return icu::Locale::createFromName(user.c_str());
    std::string posix = language;
    for (auto& c : posix)
        c = c == '-' ? '_' : c;
    return icu::Locale::createFromName(posix.c_str());
}

void sayBrokenOnce(const std::string& text) {
    static std::mutex mutex;
    static std::set<std::string> said;
    std::lock_guard lock(mutex);
    if (said.insert(text).second)
        std::fprintf(stderr, "quillmark: a text with a count is not a valid plural message: %s\n",
                     text.c_str());
}

} // namespace

std::string formatCount(const std::string& text, const std::string& language, int64_t count,
                        const std::vector<std::string>& args) {
    // The count goes in front of the caller's arguments: "%@ of %@" with 3 and {"10"} gives "3 of
    // 10".
    if (text.find('{') == std::string::npos) {
        std::vector<std::string> all{NumberFormatter::localizedStringFromInteger(count)};
        all.insert(all.end(), args.begin(), args.end());
        return fillArgs(text, all);
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::MessageFormat message(icu::UnicodeString::fromUTF8(text), formattingLocale(language), status);
    icu::UnicodeString out;
    if (U_SUCCESS(status)) {
        // The name must match the argument name written in the table's message.
        icu::UnicodeString name("count");
        icu::Formattable value(count);
        message.format(&name, &value, 1, out, status);
    }
    // Parsing and formatting share one status, so a failure in either ends up here.
    if (U_FAILURE(status)) {
        sayBrokenOnce(text);
        // The "other" words, with the number where # stood.
        std::string other = text;
        if (auto at = text.find("other"); at != std::string::npos) {
            // A find that starts at npos gives npos again, so a missing brace leaves the whole
            // text as the fallback.
            auto open = text.find('{', at);
            auto close = text.find('}', open);
            if (open != std::string::npos && close != std::string::npos)
                other = text.substr(open + 1, close - open - 1);
        }
        const std::string n = NumberFormatter::localizedStringFromInteger(count);
        for (size_t at = other.find('#'); at != std::string::npos; at = other.find('#', at + n.size()))
            other.replace(at, 1, n);
        return fillArgs(other, args);
    }
    std::string s;
    out.toUTF8String(s);
    // Arguments go in only after ICU has formatted the message, so a brace or apostrophe in them
    // is never read as message syntax.
    return fillArgs(s, args);
}

std::string localizedCount(std::string_view key, int64_t count, const std::vector<std::string>& args) {
    const std::string text = localizedString(key);
    // The first preferred language whose table gave this text; English otherwise.
    std::string language = "en";
    for (const auto& candidate : Locale::preferredLanguages()) {
        if (LocalizedStrings::localizedString(key, {candidate}) == text) {
            language = candidate;
            break;
        }
    }
    return formatCount(text, language, count, args);
}

} // namespace foundation
