/*
 * Turns a recurrence rule such as "FREQ=WEEKLY;BYDAY=MO" into a sentence in the language of the
 * app's texts. ruleWords() first reads every part into plain values, then refuses combinations its
 * sentences can't express, and finally wraps the base phrase in further phrases for days, months
 * and end. An empty result means the rule can't be put into words. Names, lists, ordinals and
 * plural forms come from ICU, all for the one locale that wordsLocale() picks, so that a sentence
 * doesn't mix languages.
 */
#include "platform/eventui/RecurrenceWords.h"

#include "platform/eventui/EventTexts.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/LocalizedStrings.h"

#include <unicode/dtfmtsym.h>
#include <unicode/listformatter.h>
#include <unicode/msgfmt.h>
#include <unicode/rbnf.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <vector>

namespace eventui::texts {

namespace {

// The cast matters: std::toupper() is undefined for negative values other than EOF, which a plain
// char above 127 can be.
std::string upper(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Empty pieces are kept: "MO,,TU" gives three and "A;" gives "A" and "". ruleWords() skips them
// between semicolons, but an empty item in a day or month list makes the rule fail.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t next = text.find(sep, pos);
        out.push_back(text.substr(pos, next == std::string::npos ? std::string::npos : next - pos));
        if (next == std::string::npos)
            break;
        pos = next + 1;
    }
    return out;
}

// The whole text must be a number, so "12x" gives nothing. A value too large for long long comes
// back as the nearest limit, as strtoll() does it.
std::optional<int64_t> integer(const std::string& text) {
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (!end || *end)
        return std::nullopt;
    return v;
}

std::string utf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// The sentences' language decides names, lists, ordinals and plural forms; the user's own
// region refines them when it speaks that language (en_GB writes lists without a serial comma).
icu::Locale wordsLocale() {
    std::string language = foundation::localizedString("EKUI_RULE_LANGUAGE");
    auto current = foundation::Locale::current();
    // With English sentences, a user in en_GB gets en_GB, while a user in fr_FR gets plain "en"
    // instead of French day names inside an English sentence.
    if (current.languageCode() == language)
        return current.icuLocale();
    return icu::Locale(language.c_str());
}

// The text behind the key is an ICU message pattern with an argument named "count", from which ICU
// picks the plural form. If the pattern can't be read or formatted, the bare number is returned.
std::string plural(const char* key, int64_t count, const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::MessageFormat format(icu::UnicodeString::fromUTF8(foundation::localizedString(key)), locale, status);
    icu::UnicodeString names[] = {"count"};
    icu::Formattable values[] = {icu::Formattable(count)};
    icu::UnicodeString out;
    if (U_SUCCESS(status))
        format.format(names, values, 1, out, status);
    return U_SUCCESS(status) ? utf8(out) : std::to_string(count);
}

std::string listOf(const std::vector<std::string>& items, const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::ListFormatter> list(icu::ListFormatter::createInstance(locale, status));
    std::vector<icu::UnicodeString> parts;
    for (const auto& i : items)
        parts.push_back(icu::UnicodeString::fromUTF8(i));
    icu::UnicodeString out;
    if (U_SUCCESS(status) && list)
        list->format(parts.data(), int32_t(parts.size()), out, status);
    // Without a formatter the items are joined by commas, as in "Monday, Friday".
    if (U_FAILURE(status) || !list) {
        std::string joined;
        for (const auto& i : items)
            joined += (joined.empty() ? "" : ", ") + i;
        return joined;
    }
    return utf8(out);
}

// The position in this table becomes DayPart::weekday, so the order from Sunday must stay in step
// with the ICU names looked up later.
const char* const kDays[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};

// "MO" becomes {0, 1}, "2TU" becomes {2, 2} and "-1FR" becomes {-1, 5}.
struct DayPart {
    int64_t ordinal = 0; // 0: every such day of the period
    int weekday = 0;     // 0 = Sunday
};

// "first" ... "fifth", "last"; empty for what no word here says.
std::string ordinalWord(int64_t n) {
    static const char* const keys[] = {"EKUI_RULE_NTH_1", "EKUI_RULE_NTH_2", "EKUI_RULE_NTH_3",
                                       "EKUI_RULE_NTH_4", "EKUI_RULE_NTH_5"};
    // ruleWords() also uses the empty result as its range check: 0, 6 or -2 as an ordinal makes it
    // give up on the rule.
    if (n >= 1 && n <= 5)
        return foundation::localizedString(keys[n - 1]);
    if (n == -1)
        return foundation::localizedString("EKUI_RULE_NTH_LAST");
    return {};
}

} // namespace

// Gives up with an empty string on an unknown key or a value out of range, instead of a sentence
// that leaves out a condition. Keys and values are compared in upper case, so "freq=daily" works
// too.
std::string ruleWords(const std::string& rrule, std::optional<foundation::Date> lastOccurrence) {
    std::string freq;
    int64_t interval = 1;
    std::optional<int64_t> count, setPos;
    bool until = false;
    std::vector<DayPart> days;
    std::vector<int64_t> monthDays, months;
    for (const auto& part : split(rrule, ';')) {
        if (part.empty())
            continue;
        size_t eq = part.find('=');
        if (eq == std::string::npos)
            return {};
        std::string key = upper(part.substr(0, eq)), value = upper(part.substr(eq + 1));
        if (key == "FREQ") {
            freq = value;
        } else if (key == "INTERVAL") {
            auto v = integer(value);
            if (!v || *v < 1)
                return {};
            interval = *v;
        } else if (key == "COUNT") {
            count = integer(value);
            if (!count || *count < 1)
                return {};
        } else if (key == "UNTIL") {
            // The value is not read. The sentence shows lastOccurrence instead, and has no end
            // phrase when that is missing.
            until = true;
        } else if (key == "WKST") {
            // The week's first day changes no sentence here.
        } else if (key == "BYDAY") {
            for (const auto& d : split(value, ',')) {
                if (d.size() < 2)
                    return {};
                // The last two characters name the day, and anything before them is the ordinal.
                auto name = d.substr(d.size() - 2);
                auto at = std::find(std::begin(kDays), std::end(kDays), name);
                if (at == std::end(kDays))
                    return {};
                DayPart p{0, int(at - std::begin(kDays))};
                if (d.size() > 2) {
                    // A leading plus is dropped: "+2TU" has four characters, so substr(1, 1)
                    // leaves "2". "-1FR" keeps its sign and means the last Friday. "0MO" is
                    // refused just below, which keeps 0 free to mean "every such day".
                    auto n = integer(d.substr(0, d.size() - 2)[0] == '+' ? d.substr(1, d.size() - 3)
                                                                         : d.substr(0, d.size() - 2));
                    if (!n || ordinalWord(*n).empty())
                        return {};
                    p.ordinal = *n;
                }
                days.push_back(p);
            }
        } else if (key == "BYMONTHDAY" || key == "BYMONTH") {
            for (const auto& d : split(value, ',')) {
                auto n = integer(d);
                // Of the negative month days, -1 alone passes, as there is a phrase just for the
                // last day.
                bool ok = n && (key == "BYMONTH" ? *n >= 1 && *n <= 12 : (*n >= 1 && *n <= 31) || *n == -1);
                if (!ok)
                    return {};
                (key == "BYMONTH" ? months : monthDays).push_back(*n);
            }
        } else if (key == "BYSETPOS") {
            setPos = integer(value);
            if (!setPos || ordinalWord(*setPos).empty())
                return {};
        } else {
            return {};
        }
    }
    // One day of the week picked out of each period ("the last Friday").
    if (setPos) {
        // Done after the loop because the parts may come in any order. "BYDAY=FR;BYSETPOS=-1" ends
        // up the same as "BYDAY=-1FR". With several days the position counts within the whole set,
        // which no single day's ordinal can say.
        if (days.size() != 1 || days[0].ordinal != 0 || !monthDays.empty())
            return {};
        days[0].ordinal = *setPos;
    }
    const bool nth = std::any_of(days.begin(), days.end(), [](const DayPart& d) { return d.ordinal != 0; });
    if (nth && (freq != "MONTHLY" && freq != "YEARLY"))
        return {};
    // One sentence form serves the whole list, so "first Monday" can't share it with "every
    // Tuesday".
    if (nth && std::any_of(days.begin(), days.end(), [](const DayPart& d) { return d.ordinal == 0; }))
        return {};
    // Given together, the two narrow each other, as in Friday the 13th; two lists in a row would
    // not say that.
    if (!monthDays.empty() && !days.empty())
        return {};
    if (!months.empty() && freq != "YEARLY")
        return {};
    // Daily on chosen weekdays reads as weekly on them.
    if (freq == "DAILY" && !days.empty() && interval == 1)
        freq = "WEEKLY";

    const icu::Locale locale = wordsLocale();
    const char* baseKey = freq == "DAILY"     ? "EKUI_RULE_DAILY"
                          : freq == "WEEKLY"  ? "EKUI_RULE_WEEKLY"
                          : freq == "MONTHLY" ? "EKUI_RULE_MONTHLY"
                          : freq == "YEARLY"  ? "EKUI_RULE_YEARLY"
                                              : nullptr;
    // A null key means FREQ is missing or has no phrase, such as HOURLY. Daily rules that still
    // have weekdays here have an interval above 1: every second day, if a Monday, is not a weekly
    // rhythm.
    if (!baseKey || (freq == "DAILY" && !days.empty()))
        return {};
    // From here each step passes the sentence so far as the first argument of the next phrase:
    // "Weekly" becomes "Weekly on Monday", then gains its end.
    std::string text = plural(baseKey, interval, locale);

    UErrorCode status = U_ZERO_ERROR;
    icu::DateFormatSymbols symbols(locale, status);
    int32_t n = 0;
    const icu::UnicodeString* weekdays =
        symbols.getWeekdays(n, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE);
    int32_t m = 0;
    const icu::UnicodeString* monthNames =
        symbols.getMonths(m, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE);
    // ICU's weekday array has 8 entries, with 0 unused and Sunday at 1, hence weekday + 1 below.
    // Months start at 0. These checks keep both lookups in range.
    if (U_FAILURE(status) || n < 8 || m < 12)
        return {};
    if (!days.empty()) {
        // In the week's order from Monday, as a calendar lists them.
        std::stable_sort(days.begin(), days.end(), [](const DayPart& a, const DayPart& b) {
            // Moves Sunday to the end: Monday 1 becomes 0, Saturday 6 becomes 5 and Sunday 0
            // becomes 6. The stable sort keeps "1MO,3MO" in the order written.
            return (a.weekday + 6) % 7 < (b.weekday + 6) % 7;
        });
        std::vector<std::string> names;
        for (const auto& d : days) {
            std::string name = utf8(weekdays[d.weekday + 1]);
            names.push_back(d.ordinal ? format("EKUI_RULE_NTH_DAY", {ordinalWord(d.ordinal), name}) : name);
        }
        text = format(nth ? "EKUI_RULE_ON_THE" : "EKUI_RULE_ON_DAYS", {text, listOf(names, locale)});
    }
    if (!monthDays.empty()) {
        // The last day, -1, sorts as 99 and so comes after 31: "-1,15,1" is listed as 1, 15, last
        // day.
        std::sort(monthDays.begin(), monthDays.end(),
                  [](int64_t a, int64_t b) { return (a < 0 ? 99 : a) < (b < 0 ? 99 : b); });
        // If ICU can't set up ordinals for the locale, status tells and the loop falls back to
        // plain numbers, "15" in place of "15th".
        std::unique_ptr<icu::RuleBasedNumberFormat> ordinal(
            new icu::RuleBasedNumberFormat(icu::URBNF_ORDINAL, locale, status));
        std::vector<std::string> names;
        for (int64_t d : monthDays) {
            if (d < 0) {
                names.push_back(foundation::localizedString("EKUI_RULE_LAST_DAY"));
                continue;
            }
            icu::UnicodeString out;
            if (U_SUCCESS(status))
                ordinal->format(int32_t(d), out);
            names.push_back(U_SUCCESS(status) ? utf8(out) : std::to_string(d));
        }
        text = format("EKUI_RULE_ON_THE", {text, listOf(names, locale)});
    }
    if (!months.empty()) {
        // Sorted into calendar order. Values were limited to 1 to 12 while reading, so mo - 1
        // stays inside the month names.
        std::sort(months.begin(), months.end());
        std::vector<std::string> names;
        for (int64_t mo : months)
            names.push_back(utf8(monthNames[mo - 1]));
        text = format("EKUI_RULE_IN_MONTHS", {text, listOf(names, locale)});
    }
    // If a rule has both a count and an end date, the count is the one shown.
    if (count) {
        text = format("EKUI_REPEAT_WITH_END", {text, plural("EKUI_RULE_TIMES", *count, locale)});
    } else if (until && lastOccurrence) {
        foundation::DateFormatter f;
        f.setDateStyle(foundation::DateFormatterStyle::Medium);
        f.setTimeStyle(foundation::DateFormatterStyle::None);
        text = format("EKUI_REPEAT_WITH_END",
                      {text, format("EKUI_REPEAT_END_ON", {f.stringFromDate(*lastOccurrence)})});
    }
    return text;
}

} // namespace eventui::texts
