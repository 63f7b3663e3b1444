#include "app/shell/ProgramOptions.h"

#include "platform/foundation/Calendar.h"

#include <cstdio>

ui::Size ProgramOptions::windowSize() const {
    if (size)
        return *size;
    return idiom == foundation::DeviceIdiom::Phone ? ui::Size{390, 844} : ui::Size{1024, 768};
}

std::optional<foundation::Date> ProgramOptions::parseNow(const std::string& text) {
    return foundation::Calendar::dateFromLocalMinuteText(text);
}

std::optional<ProgramOptions> ProgramOptions::parse(const std::vector<std::string>& arguments, std::string& error) {
    ProgramOptions options;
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
            options.screenshot = *file;
        } else if (arg == "--calendar-access") {
            auto decision = value(i, "granted or denied");
            if (!decision)
                return std::nullopt;
            if (*decision != "granted" && *decision != "denied") {
                error = "--calendar-access takes granted or denied";
                return std::nullopt;
            }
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
        } else if (!arg.empty() && arg[0] != '-' && arg.find(':') != std::string::npos) {
            options.urls.push_back(arg);
        } else {
            error = "unknown option " + arg;
            return std::nullopt;
        }
    }
    return options;
}

const char* ProgramOptions::usage() {
    // One screen: at most 24 lines of 80 columns.
    return "Usage: quillmark-app [options] [QuillmarkNew:// | QuillmarkToday://]\n"
           "A week planner that looks and turns like a paper diary.\n\n"
           "  --store DIR               your calendars, vdir folders\n"
           "                            (default $XDG_DATA_HOME/quillmark/calendars)\n"
           "  --demo                    a demo store around this week, with its own settings\n"
           "  --now YYYY-MM-DDTHH:MM    start the clock at this local time\n"
           "  --idiom phone|tablet      layout (tablet 1024x768, phone 390x844 points)\n"
           "  --size WxH                window size in points (200 to 8000 each)\n"
           "  --headless                no window: draw the first screen to PNG and exit\n"
           "  --screenshot FILE         where that goes (quillmark-screenshot.png)\n"
           "  --calendar-access granted|denied   record the calendar-access decision first\n"
           "  --appearance light|dark   instead of the desktop's and the settings' choice\n"
           "  -h, --help                this help\n"
           "  -V, --version             the version\n"
           "  QuillmarkNew://           a new event today; QuillmarkToday:// shows today\n"
           "                            (handed to the running planner when there is one)\n\n"
           "Keys: Right/Left or PageDown/PageUp turn a week (Ctrl: four, Shift: fifty-two),\n"
           "T or Home today, M month, F search, Space or Escape shows or hides the menu bar.\n"
           "Mouse: drag a page or scroll sideways to turn it (same modifiers), long press\n"
           "on a day to add an event.\n";
}
