/*
 * Turns event data into localized display text: the lines for when an event takes place, its
 * alerts, its repetition and single date values. Wording comes from localized string keys, filled
 * in by format or, where a number decides the phrase, by localizedCount. Dates go through one
 * small helper that sets a date style and a time style separately, so either half can be left out.
 * The functions keep no state between calls, and recurrenceText builds on recurrenceEndText for
 * rules that end.
 */
#include "platform/eventui/EventTexts.h"

#include "platform/eventui/RecurrenceWords.h"

#include "platform/foundation/Calendar.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/LocalizedCount.h"
#include "platform/foundation/LocalizedStrings.h"

#include <cmath>

namespace eventui::texts {

using foundation::DateFormatter;
using foundation::DateFormatterStyle;

// Fills each "%@" from left to right with the next argument. Placeholders beyond the last argument
// stay in the text as written, and surplus arguments are dropped. Inserted text is not scanned
// again, so a title containing "%@" cannot consume a later argument.
std::string format(const std::string& key, const std::vector<std::string>& args) {
    std::string text = foundation::localizedString(key);
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "%@") == 0 && next < args.size()) {
            out += args[next++];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

namespace {
std::string styled(foundation::Date date, DateFormatterStyle dateStyle, DateFormatterStyle timeStyle) {
    DateFormatter f;
    f.setDateStyle(dateStyle);
    f.setTimeStyle(timeStyle);
    return f.stringFromDate(date);
}
} // namespace

std::vector<std::string> timeLines(const store::Event& e) {
    auto cal = foundation::Calendar::current();
    if (e.isAllDay()) {
        // The store's all-day end is the (exclusive) midnight after the last day.
        foundation::Date last = e.endDate() > e.startDate() ? e.endDate().addingTimeInterval(-1) : e.startDate();
        std::string first = styled(e.startDate(), DateFormatterStyle::Full, DateFormatterStyle::None);
        // Stepping back one second keeps a one-day event on one day: from 11 Jan 00:00 to 12 Jan
        // 00:00, the last moment is 11 Jan 23:59:59, so no range is shown.
        if (cal.startOfDay(last) == cal.startOfDay(e.startDate()))
            return {format("EKUI_ALL_DAY"), first};
        return {format("EKUI_ALL_DAY"),
                format("EKUI_FROM_TO", {first, styled(last, DateFormatterStyle::Full, DateFormatterStyle::None)})};
    }
    // Within one day the date gets its own line and the range shows times only; across days both
    // ends must carry their date.
    if (cal.startOfDay(e.startDate()) == cal.startOfDay(e.endDate()))
        return {styled(e.startDate(), DateFormatterStyle::Full, DateFormatterStyle::None),
                format("EKUI_FROM_TO", {styled(e.startDate(), DateFormatterStyle::None, DateFormatterStyle::Short),
                                        styled(e.endDate(), DateFormatterStyle::None, DateFormatterStyle::Short)})};
    return {format("EKUI_FROM_TO", {styled(e.startDate(), DateFormatterStyle::Medium, DateFormatterStyle::Short),
                                    styled(e.endDate(), DateFormatterStyle::Medium, DateFormatterStyle::Short)})};
}

std::string alarmText(const store::Alarm& alarm) {
    if (alarm.absoluteDate())
        return format("EKUI_ALERT_ABSOLUTE", {styled(*alarm.absoluteDate(), DateFormatterStyle::Medium, DateFormatterStyle::Short)});
    // Offsets are seconds relative to the start and negative before it, so -900 becomes 900 here
    // and reads as 15 minutes before.
    double before = -alarm.relativeOffset();
    if (std::abs(before) < 1)
        return format("EKUI_ALERT_AT_START");
    auto count = [](const char* key, double v) { return foundation::localizedCount(key, int64_t(std::llround(v))); };
    // Units are tried from largest to smallest and used only when they divide evenly: 5400 seconds
    // is no whole hour and becomes 90 minutes. Only exactly one week has its own phrase; two weeks
    // fall through to 14 days.
    if (before > 0 && std::fmod(before, 604800) == 0 && before == 604800)
        return format("EKUI_ALERT_WEEK");
    if (before > 0 && std::fmod(before, 86400) == 0)
        return before == 86400 ? format("EKUI_ALERT_DAY") : count("EKUI_ALERT_DAYS", before / 86400);
    if (before > 0 && std::fmod(before, 3600) == 0)
        return before == 3600 ? format("EKUI_ALERT_HOUR") : count("EKUI_ALERT_HOURS", before / 3600);
    if (before > 0)
        return count("EKUI_ALERT_MINUTES", before / 60);
    // A negative value means the alert comes after the start; the sign is flipped so the count is
    // positive.
    return count("EKUI_ALERT_MINUTES_AFTER", -before / 60);
}

std::string recurrenceEndText(const store::RecurrenceEnd& end) {
    if (end.endDate()) {
        // The end is the last moment included, so its day is the last day.
        return format("EKUI_REPEAT_END_ON", {styled(*end.endDate(), DateFormatterStyle::Medium, DateFormatterStyle::None)});
    }
    return foundation::localizedCount("EKUI_REPEAT_END_AFTER", end.occurrenceCount());
}

// Returns an empty string for an event that does not repeat. Several rules together get the
// general custom wording, since the phrases below describe a single rule.
std::string recurrenceText(const store::Event& event, std::optional<foundation::Date> lastOccurrence) {
    if (!event.hasRecurrenceRules())
        return {};
    const auto& rules = event.recurrenceRules();
    if (rules.size() != 1)
        return format("EKUI_REPEAT_CUSTOM_RULE");
    if (rules.front().isCustom()) {
        const auto& end = rules.front().recurrenceEnd();
        // The last occurrence, when given, takes precedence over the rule's own end date. Empty
        // words mean the rule could not be phrased, hence the fallback.
        std::string words = ruleWords(rules.front().text(), lastOccurrence ? lastOccurrence : end ? end->endDate() : std::nullopt);
        return words.empty() ? format("EKUI_REPEAT_CUSTOM_RULE") : words;
    }
    const store::RecurrenceRule& rule = rules.front();
    static const char* const kOnce[] = {"EKUI_REPEAT_DAILY", "EKUI_REPEAT_WEEKLY", "EKUI_REPEAT_MONTHLY", "EKUI_REPEAT_YEARLY"};
    static const char* const kEvery[] = {"EKUI_REPEAT_EVERY_DAYS", "EKUI_REPEAT_EVERY_WEEKS", "EKUI_REPEAT_EVERY_MONTHS",
                                         "EKUI_REPEAT_EVERY_YEARS"};
    // The frequency's numeric value indexes both tables, so their order must match the enum:
    // daily, weekly, monthly, yearly from 0.
    const int f = static_cast<int>(rule.frequency());
    std::string text = rule.interval() == 1
                           ? format(kOnce[f])
                           : foundation::localizedCount(kEvery[f], rule.interval());
    if (const auto& end = rule.recurrenceEnd()) {
        // The last day a user sees, not the moment written.
        auto shown = end->endDate() && lastOccurrence ? store::RecurrenceEnd::recurrenceEndWithEndDate(*lastOccurrence) : *end;
        text = format("EKUI_REPEAT_WITH_END", {text, recurrenceEndText(shown)});
    }
    return text;
}

std::string dateValue(foundation::Date date, bool allDay) {
    return allDay ? styled(date, DateFormatterStyle::Medium, DateFormatterStyle::None)
                  : styled(date, DateFormatterStyle::Medium, DateFormatterStyle::Short);
}

} // namespace eventui::texts
