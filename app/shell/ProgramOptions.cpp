/*
 * Turns the command line's words into the settings a start of the planner runs with, and holds the
 * help text that describes them. The words are read once from left to right, each option filling
 * its own field; rules between options wait until every word is read, so their order does not
 * matter. The first mistake ends the reading with one message and no settings at all, so a caller
 * never gets half-filled ones. Words that are not options become URLs, calendar files included, so
 * a cold start and a running planner can take them the same way.
 */
#include "app/shell/ProgramOptions.h"

#include "platform/foundation/Calendar.h"
#include "platform/foundation/FileURL.h"

#include <cstdio>
#include <filesystem>

// Worked out at each call from what the options hold by then, so --size and --idiom may come in
// either order; an explicit size wins over the idiom's default.
ui::Size ProgramOptions::windowSize() const {
    if (size)
        return *size;
    return idiom == foundation::DeviceIdiom::Phone ? ui::Size{390, 844} : ui::Size{1024, 768};
}

// Empty when the text cannot be read as a local time; parse turns that into its message.
std::optional<foundation::Date> ProgramOptions::parseNow(const std::string& text) {
    return foundation::Calendar::dateFromLocalMinuteText(text);
}

// The program's own name must not be among the arguments, as reading starts at index 0. `error` is
// written only on failure. A repeated option overwrites its earlier value, while URLs add up in
// the order given.
std::optional<ProgramOptions> ProgramOptions::parse(const std::vector<std::string>& arguments, std::string& error) {
    ProgramOptions options;
    bool weeksGiven = false;
    // Takes the word after an option and moves the loop's `i` onto it, so the loop's own step then
    // passes it. The word is taken whatever it looks like: in "--store --demo" the folder is
    // "--demo" and no demo is asked for. Empty, with the message set, when the option is the last
    // word.
    auto value = [&](size_t& i, const char* what) -> std::optional<std::string> {
        if (i + 1 >= arguments.size()) {
            error = arguments[i] + " needs " + what;
            return std::nullopt;
        }
        return arguments[++i];
    };
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        if (arg == "--help" || arg == "-h") {
            // Reading goes on after this, so a mistake in a later word still fails the parse.
            options.help = true;
        } else if (arg == "--version" || arg == "-V") {
            options.version = true;
        } else if (arg == "--demo") {
            options.demo = true;
        } else if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--store") {
            auto folder = value(i, "a folder");
            if (!folder)
                return std::nullopt;
            // Not looked at here: prepare() checks that the folder can be used, or makes the demo
            // store in it when --demo is given too.
            options.storeRoot = *folder;
        } else if (arg == "--now") {
            auto text = value(i, "a time like 2026-03-05T09:30");
            if (!text)
                return std::nullopt;
            options.now = parseNow(*text);
            options.nowText = *text;
            if (!options.now) {
                error = "\"" + *text + "\" is not a time like 2026-03-05T09:30";
                return std::nullopt;
            }
        } else if (arg == "--idiom") {
            auto idiom = value(i, "phone or tablet");
            if (!idiom)
                return std::nullopt;
            if (*idiom == "phone")
                options.idiom = foundation::DeviceIdiom::Phone;
            else if (*idiom == "tablet")
                options.idiom = foundation::DeviceIdiom::Tablet;
            else {
                error = "--idiom takes phone or tablet";
                return std::nullopt;
            }
        } else if (arg == "--size") {
            auto text = value(i, "a size like 1024x768");
            if (!text)
                return std::nullopt;
            double w = 0, h = 0;
            char tail = 0;
            // The count must be exactly 2: "1024x768" gives 2, "1024" gives 1, and "1024x768px"
            // gives 3 because `tail` catches the "p". The ranges are tested as negated "inside"
            // checks so that a NaN, which %lf can read, is refused too.
            if (std::sscanf(text->c_str(), "%lfx%lf%c", &w, &h, &tail) != 2 || !(w >= 200 && w <= 8000) ||
                !(h >= 200 && h <= 8000)) {
                error = "--size takes WxH in points, each from 200 to 8000";
                return std::nullopt;
            }
            options.size = ui::Size{w, h};
        } else if (arg == "--screenshot") {
            auto file = value(i, "a PNG file name");
            if (!file)
                return std::nullopt;
            // Accepted without --headless as well, since run() draws into this file when it finds
            // no display.
            options.screenshot = *file;
        } else if (arg == "--pdf") {
            auto file = value(i, "a PDF file name");
            if (!file)
                return std::nullopt;
            options.pdf = *file;
        } else if (arg == "--weeks") {
            auto text = value(i, "a number of weeks from 1 to 520");
            if (!text)
                return std::nullopt;
            int weeks = 0, used = 0;
            // %n stores how many characters were read and does not add to the count. "12" reads 2
            // of 2 characters and passes; "12x" reads 2 of 3 and is refused.
            if (std::sscanf(text->c_str(), "%d%n", &weeks, &used) != 1 || size_t(used) != text->size() || weeks < 1 ||
                weeks > 520) {
                error = "--weeks takes a number of weeks from 1 to 520";
                return std::nullopt;
            }
            options.weeks = weeks;
            // Noted apart from the number, so that --weeks without --pdf is refused whatever
            // number it names.
            weeksGiven = true;
        } else if (arg == "--paper") {
            auto text = value(i, "a4 or letter");
            if (!text)
                return std::nullopt;
            options.paper = PrintPaper::parse(*text);
            if (!options.paper) {
                error = "--paper takes a4 or letter";
                return std::nullopt;
            }
        } else if (arg == "--calendar-access") {
            auto decision = value(i, "granted or denied");
            if (!decision)
                return std::nullopt;
            if (*decision != "granted" && *decision != "denied") {
                error = "--calendar-access takes granted or denied";
                return std::nullopt;
            }
            // Three states: unset records nothing in prepare(), true and false record the
            // decision.
            options.calendarAccess = *decision == "granted";
        } else if (arg == "--appearance") {
            auto look = value(i, "light or dark");
            if (!look)
                return std::nullopt;
            if (*look != "light" && *look != "dark") {
                error = "--appearance takes light or dark";
                return std::nullopt;
            }
            options.appearance = *look == "dark" ? foundation::Appearance::Dark : foundation::Appearance::Light;
        } else if (arg == "--import") {
            auto file = value(i, "a calendar file (.ics)");
            if (!file)
                return std::nullopt;
            options.importFile = *file;
        } else if (arg == "--calendar") {
            auto name = value(i, "a calendar's name");
            if (!name)
                return std::nullopt;
            options.importCalendar = *name;
        } else if (!arg.empty() && arg[0] != '-' && foundation::FileURL::isFileURL(arg)) {
            // Tested ahead of the general URL case, which would let a file URL through without
            // this check. The path is only tried out; the URL is passed on as typed.
            if (!foundation::FileURL::toPath(arg)) {
                error = arg + " is not a file on this computer";
                return std::nullopt;
            }
            options.urls.push_back(arg);
        } else if (!arg.empty() && arg[0] != '-' && arg.find(':') != std::string::npos &&
                   arg.find('/') > arg.find(':')) {
            options.urls.push_back(arg);
        } else if (!arg.empty() && arg[0] != '-') {
            // A calendar file: handed over as a URL, so that it means the same to a running planner.
            std::error_code ec;
            // Resolved against this process's working folder, which a running planner need not
            // share. Whether the file exists is not checked here.
            auto absolute = std::filesystem::absolute(arg, ec);
            if (ec) {
                error = "cannot find " + arg + ": " + ec.message();
                return std::nullopt;
            }
            // Dots are removed in the text alone, without following links: "/data/cal/../week.ics"
            // becomes "/data/week.ics".
            options.urls.push_back(foundation::FileURL::fromPath(absolute.lexically_normal().string()));
        } else {
            // An empty argument and a lone "-" end here too.
            error = "unknown option " + arg;
            return std::nullopt;
        }
    }
    if ((weeksGiven || options.paper) && !options.pdf) {
        error = "--weeks and --paper go with --pdf FILE";
        return std::nullopt;
    }
    // A PDF needs no display and never opens a window.
    if (options.pdf)
        options.headless = true;
    // The reverse is fine: --import may stand without a calendar's name.
    if (options.importCalendar && !options.importFile) {
        error = "--calendar goes with --import FILE";
        return std::nullopt;
    }
    return options;
}

// The text already fills its 24 lines, so a new option has to share or replace one. Its sizes
// repeat the numbers in windowSize and parse and must change with them.
const char* ProgramOptions::usage() {
    // One screen: at most 24 lines of 80 columns.
    return "Usage: quillmark-app [options] [QuillmarkNew:// | QuillmarkToday:// | FILE.ics]\n"
           "A week planner that looks and turns like a paper diary.\n\n"
           "  --store DIR               your calendars, vdir folders\n"
           "                            (default $XDG_DATA_HOME/quillmark/calendars)\n"
           "  --demo                    a demo store around this week, with its own settings\n"
           "  --now YYYY-MM-DDTHH:MM    start the clock at this local time\n"
           "  --idiom phone|tablet      layout (tablet 1024x768, phone 390x844 points)\n"
           "  --size WxH                window size in points (200 to 8000 each)\n"
           "  --headless [--screenshot FILE]   draw the first screen to a PNG and exit\n"
           "  --pdf FILE [--weeks N] [--paper a4|letter]   write N week spreads from this\n"
           "                            week to a PDF, without a window, and exit\n"
           "  --calendar-access granted|denied   record the calendar-access decision first\n"
           "  --appearance light|dark   instead of the desktop's and the settings' choice\n"
           "  --import FILE [--calendar NAME]   add a calendar file's items, no window\n"
           "  -h, --help, -V, --version this help, the version\n"
           "  QuillmarkNew://           a new event today; QuillmarkToday:// shows today\n"
           "  FILE.ics                  import a calendar file; all go to a running planner\n\n"
           "Keys: Right/Left or PageDown/PageUp turn a week (Ctrl: four, Shift: fifty-two),\n"
           "T or Home today, M month, F search, R reminders, S sync now, Ctrl+P print, Space\n"
           "or Escape the menu bar, Ctrl+Q quits (asking first when an editor has changes).\n"
           "Mouse: drag a page or turn the wheel to turn it (same modifiers), long press\n"
           "on a day to add an event.\n";
}
