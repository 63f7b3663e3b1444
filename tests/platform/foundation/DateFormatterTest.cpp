/*
 * Checks how dates turn into text: patterns chosen by locale, fixed patterns, capitalisation and
 * case mapping. Locale and zone reach a formatter in two ways, from the scoped environment or
 * through its setters, and the tests cover both. Most comparisons are exact strings, so they also
 * depend on the locale data behind the formatter.
 */
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/ScopedEnvironment.h"
#include "tests/platform/foundation/TestSupport.h"

#include <gtest/gtest.h>

using namespace foundation;
using qmtest::berlin;

// A skeleton only names the wanted fields; the locale decides order and punctuation, so dMMMM
// becomes "MMMM d" in the US and "d. MMMM" in Germany. The locale is passed in, so no environment
// is needed.
TEST(DateFormatter, SkeletonsGiveTheLocalesBestPattern) {
    struct Case {
        const char* locale;
        const char* skeleton;
        const char* pattern;
    } cases[] = {
        {"en_US", "dMMMM", "MMMM d"},      {"en_GB", "dMMMM", "d MMMM"},
        {"de_DE", "dMMMM", "d. MMMM"},     {"nl_NL", "dMMMM", "d MMMM"},
        {"en_US", "EEEEdMMMM", "EEEE, MMMM d"}, {"de_DE", "EEEEdMMMM", "EEEE, d. MMMM"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DateFormatter::dateFormatFromTemplate(c.skeleton, Locale::withIdentifier(c.locale)), c.pattern)
            << c.locale << " " << c.skeleton;
}

TEST(DateFormatter, StylesAndTheirPatterns) {
    struct Case {
        const char* locale;
        DateFormatterStyle date;
        DateFormatterStyle time;
        const char* pattern;
        const char* text; // for Thursday 5 March 2026 09:05 in Berlin
    } cases[] = {
        {"en_US", DateFormatterStyle::Short, DateFormatterStyle::None, "M/d/yy", "3/5/26"},
        {"de_DE", DateFormatterStyle::Short, DateFormatterStyle::None, "dd.MM.yy", "05.03.26"},
        {"en_GB", DateFormatterStyle::Short, DateFormatterStyle::None, "dd/MM/y", "05/03/2026"},
        {"nl_NL", DateFormatterStyle::Short, DateFormatterStyle::None, "dd-MM-y", "05-03-2026"},
        {"en_US", DateFormatterStyle::None, DateFormatterStyle::Short, "h:mm\u202fa", "9:05\u202fAM"},
        {"de_DE", DateFormatterStyle::None, DateFormatterStyle::Short, "HH:mm", "09:05"},
        {"en_US", DateFormatterStyle::Full, DateFormatterStyle::None, "EEEE, MMMM d, y", "Thursday, March 5, 2026"},
        {"de_DE", DateFormatterStyle::Long, DateFormatterStyle::None, "d. MMMM y", "5. März 2026"},
    };
    // Both the pattern and the text are checked. The US time has a narrow no-break space (U+202F)
    // before AM, so an ordinary space would not match. The British short date has y where the US
    // one has yy, hence 2026 against 26.
    for (const auto& c : cases) {
        ScopedEnvironment env(c.locale, "Europe/Berlin");
        DateFormatter formatter;
        formatter.setDateStyle(c.date);
        formatter.setTimeStyle(c.time);
        EXPECT_EQ(formatter.dateFormat(), c.pattern) << c.locale;
        EXPECT_EQ(formatter.stringFromDate(berlin(2026, 3, 5, 9, 5)), c.text) << c.locale;
    }
}

// Formats one fixed instant under three environments, with a new formatter for each call. 23:30 in
// Berlin is 22:30 in London, and moving only the zone leaves the weekday name German.
TEST(DateFormatter, FollowsALocaleOrZoneChangeAtTheNextCall) {
    Date date = berlin(2026, 3, 5, 23, 30);
    auto format = [&] {
        DateFormatter formatter;
        formatter.setDateFormat("EEEE HH:mm");
        return formatter.stringFromDate(date);
    };
    {
        ScopedEnvironment env("en_GB", "Europe/Berlin");
        EXPECT_EQ(format(), "Thursday 23:30");
    }
    {
        ScopedEnvironment env("de_DE", "Europe/Berlin");
        EXPECT_EQ(format(), "Donnerstag 23:30");
    }
    {
        ScopedEnvironment env("de_DE", "Europe/London");
        EXPECT_EQ(format(), "Donnerstag 22:30");
    }
}

// French weekday names are lower case within a sentence. Changing the context on the same
// formatter raises only the first letter of the text; the month stays "mars".
TEST(DateFormatter, CapitalisationContext) {
    ScopedEnvironment env("fr_FR", "Europe/Paris");
    DateFormatter formatter;
    formatter.setDateFormat("EEEE d MMMM");
    Date date = qmtest::at("Europe/Paris", 2024, 3, 25, 12);
    EXPECT_EQ(formatter.stringFromDate(date), "lundi 25 mars");
    formatter.setFormattingContext(CapitalizationContext::BeginningOfSentence);
    EXPECT_EQ(formatter.stringFromDate(date), "Lundi 25 mars");
}

// Plain ASCII mapping would fail these cases: Turkish i becomes a dotted capital, ß grows to SS,
// and Dutch ij is capitalised as a pair.
TEST(DateFormatter, LocaleAwareCaseMapping) {
    struct Case {
        const char* locale;
        const char* text;
        const char* upper;
        const char* capitalized;
    } cases[] = {
        {"tr_TR", "istanbul", "\u0130STANBUL", "\u0130stanbul"},
        {"de_DE", "straße", "STRASSE", "Straße"},
        {"nl_NL", "ijssel maart", "IJSSEL MAART", "IJssel Maart"},
        {"en_US", "mAr thursday", "MAR THURSDAY", "MAr Thursday"},
    };
    for (const auto& c : cases) {
        Locale locale = Locale::withIdentifier(c.locale);
        EXPECT_EQ(DateFormatter::uppercase(c.text, locale), c.upper) << c.locale;
        // Capitalising touches only the start of a word and leaves the rest alone, so "mAr"
        // becomes "MAr", not "Mar".
        EXPECT_EQ(DateFormatter::capitalized(c.text, locale), c.capitalized) << c.locale;
    }
}

// A formatter with neither styles nor a pattern gives empty text, and so does one given an empty
// pattern. Neither falls back to a default format.
TEST(DateFormatter, EmptyPatternOrNoStylesGiveEmptyText) {
    ScopedEnvironment env("en_US", "UTC");
    DateFormatter formatter;
    EXPECT_EQ(formatter.stringFromDate(berlin(2026, 3, 5)), "");
    formatter.setDateFormat("");
    EXPECT_EQ(formatter.stringFromDate(berlin(2026, 3, 5)), "");
}

// The formatter has to keep the skeleton itself, not just the pattern first derived from it, so
// that switching from US to German turns "MMMM d" into "d. MMMM".
TEST(DateFormatter, SkeletonFollowsALaterLocaleChange) {
    DateFormatter formatter;
    // The zone is set explicitly because midnight on 5 March in Berlin is still 4 March in UTC,
    // which would change the expected day.
    formatter.setTimeZone(*TimeZone::withIdentifier("Europe/Berlin"));
    formatter.setLocale(Locale::withIdentifier("en_US"));
    formatter.setLocalizedDateFormatFromTemplate("dMMMM");
    formatter.setLocale(Locale::withIdentifier("de_DE"));
    EXPECT_EQ(formatter.dateFormat(), "d. MMMM");
    EXPECT_EQ(formatter.stringFromDate(berlin(2026, 3, 5)), "5. März");
    // A fixed pattern replaces the skeleton, while the German locale set earlier still applies.
    formatter.setDateFormat("MMMM");
    EXPECT_EQ(formatter.stringFromDate(berlin(2026, 3, 5)), "März");
}
