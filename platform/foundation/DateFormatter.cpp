/*
 * Turns dates into text by a pattern that comes from one of three sources: a fixed pattern, a
 * template skeleton, or a pair of date and time styles. Setting one source drops the others, and
 * dateFormat turns the one in force into a concrete ICU pattern for the locale. stringFromDate
 * then formats with an ICU formatter built for that pattern, locale, zone and capitalization
 * context. Patterns and ICU objects are cached per thread, so the tables need no lock.
 */
#include "platform/foundation/DateFormatter.h"

#include <memory>
#include <unordered_map>

#include <unicode/brkiter.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace foundation {

namespace {

std::string toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

icu::DateFormat::EStyle icuStyle(DateFormatterStyle style) {
    switch (style) {
    case DateFormatterStyle::None: return icu::DateFormat::kNone;
    case DateFormatterStyle::Short: return icu::DateFormat::kShort;
    case DateFormatterStyle::Medium: return icu::DateFormat::kMedium;
    case DateFormatterStyle::Long: return icu::DateFormat::kLong;
    case DateFormatterStyle::Full: return icu::DateFormat::kFull;
    }
    return icu::DateFormat::kNone;
}

UDisplayContext icuContext(CapitalizationContext context) {
    switch (context) {
    case CapitalizationContext::Unknown: return UDISPCTX_CAPITALIZATION_NONE;
    case CapitalizationContext::MiddleOfSentence: return UDISPCTX_CAPITALIZATION_FOR_MIDDLE_OF_SENTENCE;
    case CapitalizationContext::BeginningOfSentence: return UDISPCTX_CAPITALIZATION_FOR_BEGINNING_OF_SENTENCE;
    case CapitalizationContext::UIListOrMenu: return UDISPCTX_CAPITALIZATION_FOR_UI_LIST_OR_MENU;
    case CapitalizationContext::Standalone: return UDISPCTX_CAPITALIZATION_FOR_STANDALONE;
    }
    return UDISPCTX_CAPITALIZATION_NONE;
}

// Everything ICU makes slowly, kept per thread. Entries never go stale: each
// key holds every input that shapes the object.
struct PerThreadFormatting {
    // Null when ICU could not make one for the locale, so the failure is remembered and not
    // retried for each new template.
    std::unordered_map<std::string, std::unique_ptr<icu::DateTimePatternGenerator>> generators;
    std::unordered_map<std::string, std::string> bestPatterns;
    std::unordered_map<std::string, std::string> stylePatterns;
    std::unordered_map<std::string, std::unique_ptr<icu::SimpleDateFormat>> formatters; // null: unusable pattern
    std::unordered_map<std::string, std::unique_ptr<icu::BreakIterator>> wordBreakers;
};

PerThreadFormatting& perThread() {
    thread_local PerThreadFormatting cache;
    return cache;
}

// Called before an insert, so a map holds at most 257 entries. It drops everything at once, which
// invalidates iterators, so callers take theirs from the emplace that follows.
template <typename Map> void bound(Map& map) {
    if (map.size() > 256)
        map.clear();
}

} // namespace

DateFormatter::DateFormatter() : m_locale(Locale::current()), m_zone(TimeZone::system()) {}

// Both styles go back to None, so a style set later does not combine with one chosen before the
// pattern.
void DateFormatter::setDateFormat(std::string pattern) {
    m_pattern = std::move(pattern);
    m_skeleton.reset();
    m_dateStyle = m_timeStyle = DateFormatterStyle::None;
}

void DateFormatter::setLocalizedDateFormatFromTemplate(std::string_view skeleton) {
    m_skeleton = std::string(skeleton);
    m_pattern.reset();
    m_dateStyle = m_timeStyle = DateFormatterStyle::None;
}

// Leaves the time style alone, so the two styles can be set in either order; a pattern or template
// set earlier is dropped.
void DateFormatter::setDateStyle(DateFormatterStyle style) {
    m_dateStyle = style;
    m_pattern.reset();
    m_skeleton.reset();
}

void DateFormatter::setTimeStyle(DateFormatterStyle style) {
    m_timeStyle = style;
    m_pattern.reset();
    m_skeleton.reset();
}

// Templates and styles are resolved against m_locale at each call, not when the setter runs.
std::string DateFormatter::dateFormat() const {
    if (m_pattern)
        return *m_pattern;
    if (m_skeleton)
        return dateFormatFromTemplate(*m_skeleton, m_locale);
    return patternForStyles(m_dateStyle, m_timeStyle, m_locale);
}

std::string DateFormatter::dateFormatFromTemplate(std::string_view skeleton, const Locale& locale) {
    auto& cache = perThread();
    std::string key = locale.identifier() + '|' + std::string(skeleton);
    if (auto it = cache.bestPatterns.find(key); it != cache.bestPatterns.end())
        return it->second;

    auto gen = cache.generators.find(locale.identifier());
    if (gen == cache.generators.end()) {
        bound(cache.generators);
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::DateTimePatternGenerator> made(
            icu::DateTimePatternGenerator::createInstance(locale.icuLocale(), status));
        if (U_FAILURE(status))
            made.reset();
        gen = cache.generators.emplace(locale.identifier(), std::move(made)).first;
    }
    // The skeleton itself serves as the pattern when there is no generator or ICU reports an
    // error.
    std::string pattern(skeleton);
    if (gen->second) {
        UErrorCode status = U_ZERO_ERROR;
        // For the skeleton MMMd this gives MMM d in English and d. MMM in German.
        icu::UnicodeString best = gen->second->getBestPattern(icu::UnicodeString::fromUTF8(skeleton), status);
        if (U_SUCCESS(status))
            pattern = toUTF8(best);
    }
    bound(cache.bestPatterns);
    cache.bestPatterns.emplace(std::move(key), pattern);
    return pattern;
}

std::string DateFormatter::patternForStyles(DateFormatterStyle dateStyle, DateFormatterStyle timeStyle,
                                            const Locale& locale) {
    // Both styles None means no text: stringFromDate returns an empty string for an empty pattern.
    if (dateStyle == DateFormatterStyle::None && timeStyle == DateFormatterStyle::None)
        return {};
    auto& cache = perThread();
    std::string key = locale.identifier() + '|' + char('0' + int(dateStyle)) + char('0' + int(timeStyle));
    if (auto it = cache.stylePatterns.find(key); it != cache.stylePatterns.end())
        return it->second;
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle), locale.icuLocale()));
    std::string pattern;
    // Only a SimpleDateFormat can state its pattern; any other result, null included, leaves an
    // empty one, which is cached too.
    if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format.get())) {
        icu::UnicodeString text;
        simple->toPattern(text);
        pattern = toUTF8(text);
    }
    bound(cache.stylePatterns);
    cache.stylePatterns.emplace(std::move(key), pattern);
    return pattern;
}

std::string DateFormatter::stringFromDate(Date date) const {
    std::string pattern = dateFormat();
    if (pattern.empty())
        return {};
    auto& cache = perThread();
    std::string key;
    key.reserve(64 + pattern.size());
    key += m_locale.identifier();
    key += '|';
    key += m_zone.identifier();
    key += '|';
    // The context takes exactly one character, so the pattern can follow it without a separator.
    key += char('0' + int(m_context));
    key += pattern;
    auto it = cache.formatters.find(key);
    if (it == cache.formatters.end()) {
        bound(cache.formatters);
        UErrorCode status = U_ZERO_ERROR;
        auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern),
                                                             m_locale.icuLocale(), status);
        if (U_SUCCESS(status)) {
            format->setTimeZone(m_zone.icuTimeZone());
            // Reports into the same status as the constructor, so a context that ICU refuses also
            // discards the formatter below.
            format->setContext(icuContext(m_context), status);
        }
        if (U_FAILURE(status))
            format.reset();
        // Failures are stored as well, so a bad pattern is not parsed again for each date.
        it = cache.formatters.emplace(std::move(key), std::move(format)).first;
    }
    if (!it->second)
        return {};
    icu::UnicodeString out;
    it->second->format(date.millisecondsSince1970(), out);
    return toUTF8(out);
}

std::string DateFormatter::uppercase(std::string_view text, const Locale& locale) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    // Case rules follow the locale and the text may grow: ß becomes SS, and a Turkish i becomes a
    // dotted İ.
    u.toUpper(locale.icuLocale());
    return toUTF8(u);
}

std::string DateFormatter::capitalized(std::string_view text, const Locale& locale) {
    auto& cache = perThread();
    auto it = cache.wordBreakers.find(locale.identifier());
    if (it == cache.wordBreakers.end()) {
        bound(cache.wordBreakers);
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> words(icu::BreakIterator::createWordInstance(locale.icuLocale(), status));
        if (U_FAILURE(status))
            words.reset();
        it = cache.wordBreakers.emplace(locale.identifier(), std::move(words)).first;
    }
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    // Letters after the first of a word keep their case: NATO summit becomes NATO Summit, not Nato
    // Summit. The breaker is pointed at this text while it works, so it must not be shared between
    // threads, which the per-thread cache ensures.
    u.toTitle(it->second.get(), locale.icuLocale(), U_TITLECASE_NO_LOWERCASE);
    return toUTF8(u);
}

} // namespace foundation
