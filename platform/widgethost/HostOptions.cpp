/*
 * Turns the widget host's command line into a HostOptions, and builds from that the arguments with
 * which the planner is started. One loop reads the arguments from left to right: clock, idiom and
 * system version take effect on process-wide state as they are met, while the store, the settings
 * folder and the access decision wait until the loop is done, because they depend on one another.
 * Combinations of options are judged last, so the order in which they were typed does not matter.
 * Reading the options must come before building the planner's arguments, which relies on the
 * fields filled here.
 */
#include "platform/widgethost/HostOptions.h"

#include "platform/widgethost/TextFormat.h"

#include "platform/foundation/Calendar.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/ConfigFolder.h"
#include "platform/store/Authorization.h"
#include "platform/store/DemoStore.h"
#include "platform/store/EventStore.h"

#include <string>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace widgethost {

namespace {

constexpr const char* Name = HostProgramName;

// Gives an empty optional when the text cannot be read as a local time to the minute; the --now
// branch turns that into a usage error.
std::optional<foundation::Date> parseNow(const char* text) {
    return foundation::Calendar::dateFromLocalMinuteText(text);
}

} // namespace

// One screen: at most 24 lines of 80 columns.
void printHostUsage(FILE* out) {
    // The text is a printf format whose single %s takes the program name, so a literal percent
    // sign added here must be doubled. The caller picks the stream: stdout when help was asked
    // for, stderr after an unknown option.
    std::fprintf(out,
                 "Usage: %s [options]\n"
                 "The Quillmark Today widget: today's date and events of the calendars selected\n"
                 "in the planner, in a small window, a PNG or as lines of text.\n\n"
                 "  --store DIR | --demo      a vdir folder of calendars, or the planner's demo\n"
                 "  --now YYYY-MM-DDTHH:MM    start the clock at this local time\n"
                 "  --idiom phone|tablet      the layout of the planner the widget opens\n"
                 "  --calendar-access granted|denied   record the calendar-access decision first\n"
                 "  --appearance light|dark   instead of the desktop's choice\n"
                 "  --headless, --screenshot FILE   no window: draw to a PNG and exit\n"
                 "  --print                   print the date, then one line per event, and exit\n"
                 "  --follow                  with --print: print again on every change\n"
                 "  --days N | --search TEXT  with --print: N days, or titles a year around today\n"
                 "  --format json|TEMPLATE    with --print: waybar JSON, or \"{start-time} {title}\"\n"
                 "  --expanded                start in the expanded display mode\n"
                 "  --size WxH                width and compact height in points (360x110)\n"
                 "  --system-version N        9 to 17; below 10 there are no display modes\n"
                 "  --interval SECONDS        time between updates (300)\n"
                 "  --plugin FILE             the widget plug-in to load\n"
                 "  --planner PROGRAM         the program that opens URLs (quillmark-app)\n"
                 "  -h, --help | -V, --version   this help, or the version\n\n"
                 "Mouse: the date or an event opens the planner at today, New event its\n"
                 "new-event editor, Show More/Show Less the display mode. No keys.\n",
                 Name);
}

// Returns 0 to carry on, -1 when help or the version was printed, 1 when the store or the access
// decision failed, and 2 for wrong usage. On any result but 0, the options may be only partly
// filled and process-wide settings already changed.
int parseHostOptions(int argc, char** argv, const char* programVersion, HostOptions& o) {
    // Takes the index by reference, so that fetching a value also steps the loop past it. The next
    // argument is taken as it stands, even if it begins with dashes: "--search --print" searches
    // for "--print". At the end of the line it reports the option and gives null.
    auto value = [&](int& i) -> const char* {
        if (i + 1 >= argc) {
            std::fprintf(stderr, "%s: %s needs a value\n", Name, argv[i]);
            return nullptr;
        }
        return argv[++i];
    };
    // Three states: no decision given, granted or denied. Only a given one is recorded after the
    // loop.
    std::optional<bool> access;
    // Kept apart from the path itself, since --store "" counts as given yet leaves the path empty.
    bool storeGiven = false;
    // The widget only reads: a store that is not there is not made by it.
    store::EventStore::setMissingRoot(store::EventStore::MissingRoot::LeaveAlone);
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            printHostUsage(stdout);
            return -1;
        } else if (arg == "--version" || arg == "-V") {
            std::printf("%s %s\n", Name, programVersion);
            return -1;
        } else if (arg == "--headless") {
            o.headless = true;
        } else if (arg == "--print") {
            o.print = true;
        } else if (arg == "--follow") {
            o.follow = true;
        } else if (arg == "--days") {
            const char* v = value(i);
            int days = 0, used = 0;
            // %n stores how many characters were read and does not count towards the result of 1.
            // For "7" it is 1 and v[1] is the terminator; for "7d" v[1] is 'd', so the value is
            // refused. The null test must stay first, as sscanf needs a string.
            if (!v || std::sscanf(v, "%d%n", &days, &used) != 1 || v[used] != '\0' || days < 1 || days > 366) {
                std::fprintf(stderr, "%s: --days takes 1 to 366\n", Name);
                return 2;
            }
            o.days = days;
        } else if (arg == "--search") {
            const char* v = value(i);
            if (!v)
                return 2;
            // The checks after the loop take an empty search text to mean that no search was asked
            // for, so an empty one cannot be let through.
            if (!*v) {
                std::fprintf(stderr, "%s: --search needs a text\n", Name);
                return 2;
            }
            o.search = v;
        } else if (arg == "--format") {
            const char* v = value(i);
            if (!v)
                return 2;
            std::string error;
            // The template is parsed here only to report a mistake at once; the options keep the
            // raw text. The exact word "json" bypasses the template parser.
            if (std::string_view(v) != "json" && !TextTemplate::parse(v, error)) {
                std::fprintf(stderr, "%s: --format: %s\n", Name, error.c_str());
                return 2;
            }
            o.format = v;
        } else if (arg == "--expanded") {
            o.host.initialMode = WidgetDisplayMode::Expanded;
        } else if (arg == "--screenshot") {
            const char* v = value(i);
            if (!v)
                return 2;
            o.screenshot = v;
        } else if (arg == "--plugin") {
            const char* v = value(i);
            if (!v)
                return 2;
            o.plugin = v;
        } else if (arg == "--planner") {
            const char* v = value(i);
            if (!v)
                return 2;
            o.planner = v;
        } else if (arg == "--store") {
            const char* v = value(i);
            if (!v)
                return 2;
            // Absolute, so that the planner it opens finds the same folder from anywhere.
            std::error_code ec;
            const auto absolute = std::filesystem::absolute(v, ec);
            // Normalising works on the text alone, without resolving links: "../cal" given in
            // /work/a becomes /work/cal. An empty value, or a failure to find the absolute path,
            // keeps the text as typed.
            o.storeRoot = ec || !*v ? std::string(v) : absolute.lexically_normal().string();
            storeGiven = true;
        } else if (arg == "--demo") {
            o.demo = true;
        } else if (arg == "--idiom") {
            const char* v = value(i);
            if (!v)
                return 2;
            std::string_view idiom = v;
            if (idiom != "phone" && idiom != "tablet") {
                std::fprintf(stderr, "%s: --idiom takes phone or tablet\n", Name);
                return 2;
            }
            o.idiom = idiom == "phone" ? foundation::DeviceIdiom::Phone : foundation::DeviceIdiom::Tablet;
            // Set for this process at once, and also kept in the options so that the planner can
            // be given the same idiom.
            foundation::Platform::setIdiom(*o.idiom);
        } else if (arg == "--now") {
            const char* v = value(i);
            if (!v)
                return 2;
            auto now = parseNow(v);
            if (!now) {
                std::fprintf(stderr, "%s: \"%s\" is not a time like 2026-03-05T09:30\n", Name, v);
                return 2;
            }
            // The demo store is prepared after the loop with the clock's current time, so --now
            // governs it even when typed after --demo.
            foundation::Clock::startAt(*now);
            o.fixedClock = true;
        } else if (arg == "--calendar-access") {
            const char* v = value(i);
            if (!v)
                return 2;
            std::string_view decision = v;
            if (decision != "granted" && decision != "denied") {
                std::fprintf(stderr, "%s: --calendar-access takes granted or denied\n", Name);
                return 2;
            }
            access = decision == "granted"; // recorded once the settings' folder is known (--demo)
        } else if (arg == "--appearance") {
            const char* v = value(i);
            if (!v)
                return 2;
            std::string_view look = v;
            if (look != "light" && look != "dark") {
                std::fprintf(stderr, "%s: --appearance takes light or dark\n", Name);
                return 2;
            }
            o.appearance = look == "dark" ? foundation::Appearance::Dark : foundation::Appearance::Light;
        } else if (arg == "--size") {
            const char* v = value(i);
            double w = 0, h = 0;
            int used = 0;
            // Written so that a NaN (which compares false with everything) or trailing text is refused too.
            const bool parsed = v && std::sscanf(v, "%lfx%lf%n", &w, &h, &used) == 2 && v[used] == '\0';
            if (!parsed || !(w >= 100 && w <= 4000 && h >= 40 && h <= 4000)) {
                std::fprintf(stderr, "%s: --size wants WxH in points (width 100 to 4000, height 40 to 4000)\n", Name);
                return 2;
            }
            o.host.width = w;
            o.host.compactHeight = h;
            // Only ever raised, so the expanded limit is not below the compact height: with a
            // limit of 600, a height of 900 lifts it to 900 and one of 110 leaves it.
            o.host.expandedMaxHeight = std::max(o.host.expandedMaxHeight, h);
        } else if (arg == "--system-version") {
            const char* v = value(i);
            // A missing value or text without a leading number becomes 0, which the range test
            // below refuses.
            int version = v ? std::atoi(v) : 0;
            if (version < 9 || version > 17) {
                std::fprintf(stderr, "%s: --system-version takes 9 to 17\n", Name);
                return 2;
            }
            foundation::Platform::setSystemVersion(version);
        } else if (arg == "--interval") {
            const char* v = value(i);
            double seconds = v ? std::atof(v) : 0;
            // Phrased as "not inside the range" because atof can yield NaN, which would slip
            // through a test for being outside it.
            if (!(seconds >= 1 && seconds <= 86400)) {
                std::fprintf(stderr, "%s: --interval takes 1 to 86400 seconds\n", Name);
                return 2;
            }
            o.host.updateIntervalSeconds = seconds;
        } else {
            std::fprintf(stderr, "%s: unknown option %s\n", Name, argv[i]);
            printHostUsage(stderr);
            return 2;
        }
    }
    // With --demo this check is skipped, since the demo's own preparation deals with the folder.
    if (storeGiven && !o.demo) {
        // A store that is not there is not made up: an empty widget would look like a free day.
        std::string reason;
        if (!store::EventStore::checkRoot(o.storeRoot, reason)) {
            std::fprintf(stderr, "%s: the store %s %s\n", Name, o.storeRoot.c_str(), reason.c_str());
            return 1;
        }
        store::EventStore::setDefaultRoot(o.storeRoot);
    }
    if (o.demo) {
        // The planner's demo: its store and its own settings, made or renewed for this week as the planner does.
        const std::string root = storeGiven ? o.storeRoot : store::DemoStore::defaultRoot();
        // The settings folder is switched before the access decision is recorded further down, so
        // the decision lands in the demo's settings.
        foundation::ConfigFolder::setOverride(store::DemoStore::settingsFolder(root));
        std::string error;
        if (!store::DemoStore::prepare(root, foundation::Clock::now(), error)) {
            std::fprintf(stderr, "%s: the demo store: %s\n", Name, error.c_str());
            return 1;
        }
        store::EventStore::setDefaultRoot(root);
    }
    // The first test asks whether a decision was given, not what it was: "denied" is recorded too.
    if (access && !store::Authorization::record(*access)) {
        std::fprintf(stderr, "%s: could not record the calendar-access decision\n", Name);
        return 1;
    }
    // Must precede the followSharedSettings line below, which reads headless.
    if (!o.screenshot.empty())
        o.headless = true; // a picture needs no display
    if ((o.follow || o.days || !o.search.empty() || !o.format.empty()) && !o.print) {
        std::fprintf(stderr, "%s: --follow, --days, --search and --format go with --print\n", Name);
        return 2;
    }
    if (!o.format.empty() && (o.days || !o.search.empty())) {
        std::fprintf(stderr, "%s: --format prints today's events; it does not go with --days or --search\n", Name);
        return 2;
    }
    // Following with a format stays allowed: --print --follow --format json passes all three
    // checks.
    if (o.follow && (o.days || !o.search.empty())) {
        std::fprintf(stderr, "%s: --follow prints the widget; it does not go with --days or --search\n", Name);
        return 2;
    }
    // Read after the loop, so --system-version counts wherever it stood. For the line after it: a
    // window follows the shared settings, --print with --follow does too, but --print alone or a
    // screenshot does not.
    o.host.displayModes = foundation::Platform::systemVersion() >= 10;
    // A one-shot print or picture needs no watching.
    o.host.followSharedSettings = o.follow || (!o.print && !o.headless);
    return 0;
}

// Each option and value is its own element, so a folder name with spaces needs no quoting. A demo
// without --store passes --demo alone, leaving the folder to the planner.
std::vector<std::string> plannerArguments(const HostOptions& o) {
    std::vector<std::string> args;
    if (o.demo)
        args.push_back("--demo");
    if (!o.storeRoot.empty())
        args.insert(args.end(), {"--store", o.storeRoot});
    // Only a clock set by --now is passed on. Started at 09:30 and used ten minutes later, it
    // hands over 09:40.
    if (o.fixedClock) {
        // The widget's clock has run on since it started: the planner starts where it is now.
        const auto c = foundation::Calendar::current().components(foundation::Clock::now());
        char text[32];
        // The same shape that --now accepts, with seconds dropped: 16 characters for a four-digit
        // year, well within the buffer. A component the calendar leaves out falls back to a valid
        // number.
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d", int(c.year.value_or(1970)), int(c.month.value_or(1)),
                      int(c.day.value_or(1)), int(c.hour.value_or(0)), int(c.minute.value_or(0)));
        args.insert(args.end(), {"--now", text});
    }
    if (o.idiom)
        args.insert(args.end(), {"--idiom", *o.idiom == foundation::DeviceIdiom::Phone ? "phone" : "tablet"});
    return args;
}

} // namespace widgethost
