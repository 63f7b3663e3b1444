/*
 * Builds the localised wording of an alarm with ICU formatters made for the current locale. body
 * joins what when and relative return; these lean on the helpers for skeleton dates, intervals and
 * day comparison, while format fills placeholders in a translated text. Nothing is kept between
 * calls. An ICU failure ends in an empty text, a simpler format or a bare number.
 */
#include "AlarmTexts.h"

#include "platform/foundation/Locale.h"
#include "platform/foundation/LocalizedStrings.h"

#include <unicode/calendar.h>
#include <unicode/dtitvfmt.h>
#include <unicode/dtptngen.h>
#include <unicode/msgfmt.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>

#include <cmath>
#include <memory>

namespace alarms {

namespace {

std::string utf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// ICU counts milliseconds since 1970 where Date gives seconds, so 1.5 becomes 1500.
UDate udate(foundation::Date d) { return d.timeIntervalSince1970() * 1000.0; }

// Lets ICU turn a skeleton into the locale's own pattern, so field order and punctuation follow
// the language, and the j in "jm" picks a 12 or 24 hour clock. Returns an empty text when ICU
// fails.
std::string formatSkeleton(foundation::Date d, const char* skeleton) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = foundation::Locale::current().icuLocale();
    std::unique_ptr<icu::DateTimePatternGenerator> gen(icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status)) {
        return {};
    }
    icu::UnicodeString pattern = gen->getBestPattern(icu::UnicodeString::fromUTF8(skeleton), status);
    icu::SimpleDateFormat fmt(pattern, locale, status);
    if (U_FAILURE(status)) {
        return {};
    }
    icu::UnicodeString out;
    fmt.format(udate(d), out);
    return utf8(out);
}

std::string formatInterval(foundation::Date from, foundation::Date to, const char* skeleton) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateIntervalFormat> fmt(icu::DateIntervalFormat::createInstance(
        icu::UnicodeString::fromUTF8(skeleton), foundation::Locale::current().icuLocale(), status));
    // Falls back to the start alone, so the user still gets a time.
    if (U_FAILURE(status)) {
        return formatSkeleton(from, skeleton);
    }
    icu::DateInterval interval(udate(from), udate(to));
    icu::UnicodeString out;
    icu::FieldPosition pos;
    fmt->format(&interval, out, pos, status);
    return U_FAILURE(status) ? formatSkeleton(from, skeleton) : utf8(out);
}

// Compares year and day number, since the day number alone repeats in other years. Days are split
// in ICU's default time zone. A failure counts as different days, which makes callers choose the
// form with the date.
bool sameDay(foundation::Date a, foundation::Date b) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> cal(icu::Calendar::createInstance(foundation::Locale::current().icuLocale(), status));
    if (U_FAILURE(status)) {
        return false;
    }
    cal->setTime(udate(a), status);
    const int32_t y = cal->get(UCAL_EXTENDED_YEAR, status), d = cal->get(UCAL_DAY_OF_YEAR, status);
    cal->setTime(udate(b), status);
    return U_SUCCESS(status) && y == cal->get(UCAL_EXTENDED_YEAR, status) && d == cal->get(UCAL_DAY_OF_YEAR, status);
}

} // namespace

std::string AlarmTexts::format(const char* key, std::initializer_list<std::string> values) {
    std::string text = foundation::localizedString(key);
    size_t at = 0;
    for (const auto& v : values) {
        at = text.find("%@", at);
        if (at == std::string::npos) {
            break;
        }
        text.replace(at, 2, v);
        // Steps past the inserted value, so a "%@" inside it is not taken for the next
        // placeholder: "%@, %@" with "a%@" and "b" gives "a%@, b". Surplus values are dropped and
        // surplus placeholders stay as they are.
        at += v.size();
    }
    return text;
}

std::string AlarmTexts::summary(const store::RingingAlarm& alarm) {
    return alarm.title.empty() ? foundation::localizedString("ALARMS_NO_TITLE") : alarm.title;
}

std::string AlarmTexts::relative(foundation::Date date, foundation::Date now) {
    const double seconds = date.timeIntervalSince1970() - now.timeIntervalSince1970();
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter fmt(foundation::Locale::current().icuLocale(), status);
    if (U_FAILURE(status)) {
        return {};
    }
    icu::UnicodeString out;
    // Rounds to whole minutes before choosing the unit: 29 seconds give 0 and read as now, 30 give
    // 1 minute, and 59.5 minutes become 60 and so 1 hour. Days begin at 2880 minutes, which read
    // as 2 days.
    const double minutes = std::round(std::fabs(seconds) / 60.0);
    const UDateDirection direction = seconds >= 0 ? UDAT_DIRECTION_NEXT : UDAT_DIRECTION_LAST;
    if (minutes < 1) {
        fmt.format(UDAT_DIRECTION_PLAIN, UDAT_ABSOLUTE_NOW, out, status);
    } else if (minutes < 60) {
        fmt.format(minutes, direction, UDAT_RELATIVE_MINUTES, out, status);
    } else if (minutes < 48 * 60) {
        fmt.format(std::round(minutes / 60.0), direction, UDAT_RELATIVE_HOURS, out, status);
    } else {
        fmt.format(std::round(minutes / 1440.0), direction, UDAT_RELATIVE_DAYS, out, status);
    }
    return U_FAILURE(status) ? std::string() : utf8(out);
}

std::string AlarmTexts::when(const store::RingingAlarm& alarm, foundation::Date now) {
    if (!alarm.hasTime) {
        return {};
    }
    if (alarm.allDay) {
        // Whole days carry no time worth a relative word: the day itself.
        if (sameDay(alarm.startDate, now)) {
            return foundation::localizedString("ALARMS_ALL_DAY");
        }
        return formatSkeleton(alarm.startDate, "MMMMEEEEd");
    }
    const bool today = sameDay(alarm.startDate, now);
    if (alarm.type == store::EntityType::Reminder) {
        return format("ALARMS_DUE", {formatSkeleton(alarm.startDate, today ? "jm" : "MMMEdjm")});
    }
    if (!(alarm.endDate > alarm.startDate)) {
        return formatSkeleton(alarm.startDate, today ? "jm" : "MMMEdjm");
    }
    // The short form needs both ends today: 23:00 to 01:00 keeps the dates, or the end would seem
    // to lie before the start.
    return formatInterval(alarm.startDate, alarm.endDate, today && sameDay(alarm.endDate, now) ? "jm" : "MMMEdjm");
}

std::string AlarmTexts::body(const store::RingingAlarm& alarm, foundation::Date now, bool missed) {
    std::string out;
    if (missed) {
        out = format("ALARMS_MISSED_AT", {formatSkeleton(alarm.fireDate, sameDay(alarm.fireDate, now) ? "jm" : "MMMEdjm")}) + "\n";
    }
    // The relative part below counts to the start, not to the ringing: at 9:45 an item for 10:00
    // is 15 minutes away.
    const std::string when = AlarmTexts::when(alarm, now);
    if (!when.empty()) {
        // All-day items are told by their day alone.
        out += alarm.allDay ? when : format("ALARMS_WHEN_RELATIVE", {when, relative(alarm.startDate, now)});
    }
    if (!alarm.location.empty()) {
        // The missed line already ends in a break, so an alarm without a time gets its location
        // right below it, with no blank line between.
        if (!out.empty() && out.back() != '\n') {
            out += "\n";
        }
        out += alarm.location;
    }
    return out;
}

std::string AlarmTexts::missedCount(int count) {
    UErrorCode status = U_ZERO_ERROR;
    icu::MessageFormat fmt(icu::UnicodeString::fromUTF8(foundation::localizedString("ALARMS_MISSED_COUNT")),
                           foundation::Locale::current().icuLocale(), status);
    // The translated pattern must call its argument count, as the names array does; names and args
    // pair up by index.
    icu::Formattable args[] = {icu::Formattable(static_cast<int32_t>(count))};
    icu::UnicodeString names[] = {icu::UnicodeString(u"count")};
    icu::UnicodeString out;
    fmt.format(names, args, 1, out, status);
    return U_FAILURE(status) ? std::to_string(count) : utf8(out);
}

} // namespace alarms
