/*
 * Fills a folder with sample iCalendar data for one week, one subfolder per calendar and one .ics
 * file per item. prepare works out the first day of the week and compares it with the stamp left
 * by the last completed run; on a match it stops there. Otherwise it makes the calendar folders,
 * clears earlier demo items, writes those from itemsForWeek and renews the stamp last. The item
 * builders turn dates into text through utc or day and pass their lines to wrap. The two path
 * functions only compute names and create nothing.
 */
#include "platform/store/DemoStore.h"

#include "platform/foundation/Calendar.h"
#include "platform/foundation/UserDefaults.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;
using foundation::Date;

namespace {

constexpr const char* kStampFile = ".quillmark-demo-week";
// Cleanup in prepare finds old items by this file name prefix, so the uids in itemsForWeek must
// start with it; an item without it would outlive its removal from the list.
constexpr const char* kPrefix = "demo-";

std::string utc(Date date) {
    std::time_t t = static_cast<std::time_t>(date.timeIntervalSince1970());
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &tm);
    return buffer;
}

// The date as the local calendar sees it, unlike utc: an all-day item or the week stamp must not
// slip to a neighbouring day through a time zone shift.
std::string day(Date date) {
    auto c = foundation::Calendar::current().components(date);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", static_cast<int>(c.year.value_or(1970)),
                  static_cast<int>(c.month.value_or(1)), static_cast<int>(c.day.value_or(1)));
    return buffer;
}

// Local time on a day of the demo week (0 = Monday), possibly in a neighbouring week.
Date at(Date monday, int dayOffset, int hour, int minute = 0) {
    const auto calendar = foundation::Calendar::current();
    // Steps by calendar days rather than by 24 hours, so a day shortened or lengthened by a clock
    // change still lands on the intended date.
    Date dayStart = calendar.startOfDay(calendar.dateByAddingUnit(foundation::CalendarUnit::Day, dayOffset, monday));
    return calendar.dateByAddingUnit(foundation::CalendarUnit::Hour, hour, dayStart).addingTimeInterval(minute * 60.0);
}

// The first day of the week the planner shows for `now`: Monday, or Sunday when
// its settings say so (the widget host, which has no planner code, places the
// demo on the same days).
Date firstDayOfWeek(Date now) {
    const auto calendar = foundation::Calendar::current();
    const auto start = foundation::UserDefaults::standardUserDefaults().stringForKey("pref_firstDayOfWeek");
    const int64_t weekday = calendar.component(foundation::CalendarUnit::Weekday, now); // 1 = Sunday
    // Days to go back from `now`. On a Wednesday (4) this gives -2 for a Monday start and -3 for a
    // Sunday start; on a Sunday (1) it gives -6 and 0. A missing or different setting counts as
    // Monday.
    const int64_t offset = start && *start == "sunday" ? 1 - weekday : (weekday == 1 ? -6 : 2 - weekday);
    return calendar.startOfDayAddingDays(offset, now);
}

// `calendar` is the subfolder and must be one of the ids in prepare, since writing an item makes
// no folder; `uid` is also the file name without ".ics".
struct Item {
    std::string calendar, uid, body;
};

// `lines` must end with CRLF, because END follows it directly. The DTSTAMP is fixed, so the text
// depends only on the arguments.
std::string wrap(const std::string& uid, const std::string& kind, const std::string& lines) {
    std::ostringstream out;
    out << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Quillmark//Demo//EN\r\nBEGIN:" << kind << "\r\nUID:" << uid
        << "@demo.quillmark\r\nDTSTAMP:20260101T000000Z\r\n"
        << lines << "END:" << kind << "\r\nEND:VCALENDAR\r\n";
    return out.str();
}

Item timed(const std::string& calendar, const std::string& uid, const std::string& title, Date start, Date end,
           const std::string& extra = {}) {
    return {calendar, uid,
            wrap(uid, "VEVENT",
                 "SUMMARY:" + title + "\r\nDTSTART:" + utc(start) + "\r\nDTEND:" + utc(end) + "\r\n" + extra)};
}

// DTEND is exclusive in iCalendar, so it names the day after the last one: 3 days from day 2 gives
// day 5 and covers days 2, 3 and 4.
Item allDay(const std::string& calendar, const std::string& uid, const std::string& title, Date first, int days) {
    Date after = foundation::Calendar::current().dateByAddingUnit(foundation::CalendarUnit::Day, days, first);
    return {calendar, uid,
            wrap(uid, "VEVENT",
                 "SUMMARY:" + title + "\r\nDTSTART;VALUE=DATE:" + day(first) + "\r\nDTEND;VALUE=DATE:" + day(after) +
                     "\r\n")};
}

// Only the date of `due` is kept; its hour does not reach the file.
Item todo(const std::string& calendar, const std::string& uid, const std::string& title, Date due,
          int priority) {
    return {calendar, uid,
            wrap(uid, "VTODO",
                 "SUMMARY:" + title + "\r\nDUE;VALUE=DATE:" + day(due) + "\r\nPRIORITY:" + std::to_string(priority) +
                     "\r\nSTATUS:NEEDS-ACTION\r\n")};
}

// Writes beside the target and then renames, so a reader of `path` finds the old text or the new,
// not a half-written file.
bool writeFile(const fs::path& path, const std::string& text, std::string& error) {
    fs::path temporary = path;
    temporary += ".tmp";
    {
        // The inner block closes the stream before the rename; text still in its buffer would
        // otherwise be missing from the renamed file.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) {
            error = "cannot write " + temporary.string();
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temporary, path, ec);
    if (ec) {
        error = "cannot write " + path.string() + ": " + ec.message();
        return false;
    }
    return true;
}

// Offsets count from the first day of the week. The series begin four weeks back so that earlier
// weeks show them too; with a Monday start, -28 is a Monday and -27 a Tuesday, matching their
// BYDAY. The reminders fall both before and after the week's start.
std::vector<Item> itemsForWeek(Date monday) {
    return {
        timed("work", "demo-standup", "Team standup", at(monday, -28, 9), at(monday, -28, 9, 15),
              "RRULE:FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR\r\n"),
        timed("sport", "demo-yoga", "Yoga", at(monday, -27, 18, 30), at(monday, -27, 19, 30),
              "RRULE:FREQ=WEEKLY;BYDAY=TU,TH\r\n"),
        timed("home", "demo-lunch", "Lunch with Anna", at(monday, 2, 12, 30), at(monday, 2, 13, 30)),
        timed("work", "demo-planning",
              "Quarterly planning: roadmap review with the product and design teams, bring last quarter's numbers",
              at(monday, 3, 14), at(monday, 3, 16)),
        timed("home", "demo-dentist", "Dentist", at(monday, 4, 8), at(monday, 4, 8, 45)),
        timed("work", "demo-review", "Design review", at(monday, 0, 11), at(monday, 0, 12)),
        timed("work", "demo-one-on-one", "1:1 with Sam", at(monday, 1, 15), at(monday, 1, 15, 30)),
        timed("family", "demo-school", "Parents' evening at school", at(monday, 1, 19), at(monday, 1, 20, 30)),
        timed("family", "demo-train", "Night train to Vienna", at(monday, 4, 22, 10), at(monday, 5, 7, 45)),
        timed("sport", "demo-football", "Football training", at(monday, 6, 10), at(monday, 6, 11, 30)),
        timed("home", "demo-market", "Farmers' market", at(monday, 5, 9, 30), at(monday, 5, 10, 30)),
        timed("family", "demo-dinner", "Dinner at Oma's", at(monday, 6, 18), at(monday, 6, 20)),
        allDay("family", "demo-birthday", "Grandma's birthday", at(monday, 5, 0), 1),
        allDay("work", "demo-conference", "Conference in Utrecht", at(monday, 2, 0), 3),
        timed("work", "demo-kickoff", "Project kickoff", at(monday, 7, 10), at(monday, 7, 11, 30)),
        timed("home", "demo-haircut", "Haircut", at(monday, -4, 17), at(monday, -4, 17, 45)),
        todo("home", "demo-passport", "Renew passport", at(monday, -3, 12), 1),
        todo("home", "demo-plumber", "Call the plumber", at(monday, -1, 12), 5),
        todo("work", "demo-report", "Send the monthly report", at(monday, 9, 12), 0),
    };
}

} // namespace

namespace store {

// A relative XDG_DATA_HOME is ignored in favour of HOME; without either, the demo goes to the
// temporary directory.
std::string DemoStore::defaultRoot() {
    const char* data = std::getenv("XDG_DATA_HOME");
    fs::path base;
    if (data && *data == '/')
        base = data;
    else if (const char* home = std::getenv("HOME"))
        base = fs::path(home) / ".local" / "share";
    else
        base = fs::temp_directory_path();
    return (base / "quillmark" / "demo").string();
}

std::string DemoStore::settingsFolder(const std::string& root) {
    // Made absolute first, so a relative root depends on the working directory. Normalising keeps
    // a trailing slash, which leaves the path without a file name; the next step strips it, so
    // "/x/demo" and "/x/demo/" both give "/x/demo-settings".
    fs::path store = fs::absolute(fs::path(root)).lexically_normal();
    if (!store.has_filename() && store.has_parent_path() && store != store.root_path())
        store = store.parent_path(); // "demo/" names the folder "demo"
    if (!store.has_filename())
        return (store / ".quillmark-demo-settings").string(); // the file-system root: nothing beside it
    return (store.parent_path() / (store.filename().string() + "-settings")).string();
}

bool DemoStore::prepare(const std::string& root, Date now, std::string& error) {
    const Date monday = firstDayOfWeek(now);
    const fs::path base(root);
    std::error_code ec;
    fs::create_directories(base, ec);
    if (ec) {
        error = "cannot make " + root + ": " + ec.message();
        return false;
    }
    // The stamp is the week's first day, so changing the first-day setting also causes a rewrite:
    // for 7 January 2026 it is 20260105 or 20260104.
    const std::string stamp = day(monday);
    {
        // A missing or empty stamp reads as no match. On a match nothing is touched, so demo items
        // edited or deleted during the week stay that way.
        std::ifstream in(base / kStampFile);
        std::string written;
        if (in >> written && written == stamp)
            return true;
    }
    struct CalendarInfo {
        const char *id, *name, *color;
    } calendars[] = {{"work", "Work", "#2E7D32"},
                     {"home", "Home", "#1565C0"},
                     {"family", "Family", "#C62828"},
                     {"sport", "Sport", "#EF8C00"}};
    for (const auto& c : calendars) {
        fs::create_directories(base / c.id, ec);
        if (ec) {
            error = "cannot make " + (base / c.id).string() + ": " + ec.message();
            return false;
        }
        // Name and colour are written only while there is no displayname, so later changes to them
        // survive the weekly rewrite.
        if (!fs::exists(base / c.id / "displayname") &&
            (!writeFile(base / c.id / "displayname", c.name, error) || !writeFile(base / c.id / "color", c.color, error)))
            return false;
        // Last week's demo items go; anything else in the folder stays.
        for (const auto& entry : fs::directory_iterator(base / c.id, ec))
            if (entry.path().filename().string().rfind(kPrefix, 0) == 0)
                fs::remove(entry.path(), ec);
    }
    for (const auto& item : itemsForWeek(monday))
        if (!writeFile(base / item.calendar / (item.uid + ".ics"), item.body, error))
            return false;
    // Written last: after a failure above, the old stamp or none remains, and the next call does
    // the work again.
    return writeFile(base / kStampFile, stamp + "\n", error);
}

} // namespace store
