// Prints this week's seven days with their labels in the current locale.
// A stand-in until the planner's window exists.

#include "core/CalendarUtil.h"
#include "core/EventStoreSingleton.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/NumberFormatter.h"
#include "platform/foundation/ScopedEnvironment.h"
#include "platform/store/Authorization.h"
#include "platform/store/EventStore.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

void printUsage(FILE* out) {
    std::fputs("Usage: quillmark-app [--store DIR] [--calendar-access granted|denied] [--now YYYY-MM-DDTHH:MM] [--help]\n"
               "Prints this week's days with their labels in the current locale (LANG, LC_TIME, TZ)\n"
               "and, with calendar access, each day's events from the calendars you selected.\n"
               "The week starts on Sunday when the setting \"pref_firstDayOfWeek\" is \"sunday\".\n"
               "--demo, --idiom, --size, --headless and --screenshot are accepted and have no effect yet.\n",
               out);
}

// "2026-03-05T09:30" in local time of the system zone.
std::optional<foundation::Date> parseNow(const char* text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    char tail = 0;
    if (std::sscanf(text, "%4d-%2d-%2dT%2d:%2d%c", &year, &month, &day, &hour, &minute, &tail) != 5)
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return std::nullopt;
    foundation::DateComponents c;
    c.year = year;
    c.month = month;
    c.day = day;
    c.hour = hour;
    c.minute = minute;
    c.second = 0;
    auto calendar = foundation::Calendar::gregorian();
    auto date = calendar.dateFromComponents(c);
    // 31 February would roll over into March: refuse it instead.
    if (!date || calendar.component(foundation::CalendarUnit::Day, *date) != day)
        return std::nullopt;
    return date;
}

std::string replaceAll(std::string text, std::string_view what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    foundation::ScopedEnvironment::applyToICUDefaults();
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            printUsage(stdout);
            return 0;
        }
        if (arg == "--now") {
            if (i + 1 >= argc) {
                std::fputs("quillmark-app: --now needs a time like 2026-03-05T09:30\n", stderr);
                return 2;
            }
            auto now = parseNow(argv[++i]);
            if (!now) {
                std::fprintf(stderr, "quillmark-app: \"%s\" is not a time like 2026-03-05T09:30\n", argv[i]);
                return 2;
            }
            foundation::Clock::startAt(*now);
        } else if (arg == "--store") {
            if (i + 1 >= argc) {
                std::fputs("quillmark-app: --store needs a folder\n", stderr);
                return 2;
            }
            store::EventStore::setDefaultRoot(argv[++i]);
        } else if (arg == "--calendar-access") {
            std::string_view value = i + 1 < argc ? std::string_view(argv[++i]) : std::string_view();
            if (value != "granted" && value != "denied") {
                std::fputs("quillmark-app: --calendar-access takes granted or denied\n", stderr);
                return 2;
            }
            if (!store::Authorization::record(value == "granted")) {
                std::fputs("quillmark-app: could not record the calendar-access decision\n", stderr);
                return 1;
            }
        } else if (arg == "--idiom" || arg == "--size" || arg == "--screenshot") {
            ++i; // accepted, not used yet
        } else if (arg == "--demo" || arg == "--headless") {
            // accepted, not used yet
        } else {
            std::fprintf(stderr, "quillmark-app: unknown option %s\n", argv[i]);
            printUsage(stderr);
            return 2;
        }
    }

    foundation::Date first = CalendarUtil::getMondayOfWeekForDate(foundation::Clock::now());
    std::string week = foundation::NumberFormatter::localizedStringFromInteger(CalendarUtil::getCalendarWeekFor(first));
    std::printf("%s\n", replaceAll(foundation::localizedString("WEEK_NUMBER_LABEL"), "%@", week).c_str());
    foundation::Date day = first;
    foundation::Date today = CalendarUtil::getTodayMidnight();
    bool authorized = EventStoreSingleton::isAuthorized();
    for (int position = 0; position < 7; ++position) {
        std::printf("%s %-12s %s\n", CalendarUtil::isSameDay(day, today) ? "*" : " ",
                    CalendarUtil::getNameOfDayFor(day).c_str(),
                    CalendarUtil::getNormalStyleWithoutYearForDate(day).c_str());
        if (authorized) {
            for (const auto& event : EventStoreSingleton::sharedInstance()->getEventsForDate(day)) {
                std::string time = event->isAllDay() ? std::string() : CalendarUtil::getTimeFor(event->startDate());
                std::printf("      %-8s %s\n", time.c_str(), event->title().c_str());
            }
        }
        day = CalendarUtil::getNextDayForDate(day);
    }
    if (!authorized)
        std::fputs("(No calendar access: run with --calendar-access granted to list your events.)\n", stderr);
    return 0;
}
