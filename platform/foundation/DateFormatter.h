#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"

#include <optional>
#include <string>
#include <string_view>

namespace foundation {

enum class DateFormatterStyle { None, Short, Medium, Long, Full };

enum class CapitalizationContext { Unknown, MiddleOfSentence, BeginningOfSentence, UIListOrMenu, Standalone };

// Turns instants into text with a pattern, a skeleton or date/time styles,
// in a locale (the current one by default), a zone (the system zone by
// default) and the locale's calendar system. The ICU formatter behind it is
// kept per thread and keyed by everything that shapes the output, so making
// a formatter per call is cheap and never serves a stale locale or zone.
class DateFormatter {
public:
    DateFormatter();

    void setLocale(const Locale& locale) { m_locale = locale; }
    void setTimeZone(const TimeZone& zone) { m_zone = zone; }
    // A pattern in the Unicode date-format syntax ("EEEE", "dd.MM").
    void setDateFormat(std::string pattern);
    // The locale's best pattern for a skeleton ("dMMMM" -> "d. MMMM" in German),
    // for whatever locale the formatter has when it formats.
    void setLocalizedDateFormatFromTemplate(std::string_view skeleton);
    // Styles replace a pattern; a pattern replaces styles.
    void setDateStyle(DateFormatterStyle style);
    void setTimeStyle(DateFormatterStyle style);
    void setFormattingContext(CapitalizationContext context) { m_context = context; }

    const Locale& locale() const { return m_locale; }
    const TimeZone& timeZone() const { return m_zone; }
    // The pattern in use: the one set, or the locale's pattern for the styles.
    std::string dateFormat() const;
    // Empty when the pattern cannot be used (unbalanced quotes, for example).
    std::string stringFromDate(Date date) const;

    static std::string dateFormatFromTemplate(std::string_view skeleton, const Locale& locale);
    static std::string patternForStyles(DateFormatterStyle dateStyle, DateFormatterStyle timeStyle,
                                        const Locale& locale);
    // Upper case by the locale's rules (Turkish dotted I, German ß -> SS).
    static std::string uppercase(std::string_view text, const Locale& locale);
    // The first letter of every word upper-cased by the locale's rules; other
    // letters are left as they are ("ijssel" -> "IJssel" in Dutch).
    static std::string capitalized(std::string_view text, const Locale& locale);

private:
    Locale m_locale;
    TimeZone m_zone;
    std::optional<std::string> m_pattern;
    std::optional<std::string> m_skeleton;
    DateFormatterStyle m_dateStyle = DateFormatterStyle::None;
    DateFormatterStyle m_timeStyle = DateFormatterStyle::None;
    CapitalizationContext m_context = CapitalizationContext::Unknown;
};

} // namespace foundation
