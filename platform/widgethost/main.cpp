// quillmark-widget-host: shows the Today widget in a small window, draws it to
// a PNG, or prints it as lines of text for status bars.

#include "platform/foundation/Calendar.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Platform.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ScopedEnvironment.h"
#include "platform/foundation/Dispatch.h"
#include "platform/host/DesktopAppearance.h"
#include "platform/host/HeadlessHost.h"
#include "platform/host/QuitSignals.h"
#include "platform/host/SdlHost.h"
#include "platform/store/Authorization.h"
#include "platform/store/EventStore.h"
#include "platform/ui/controllers/AppWindow.h"
#include "platform/widgethost/PlannerLauncher.h"
#include "platform/widgethost/WidgetHost.h"
#include "platform/widgethost/WidgetPlugin.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* Name = "quillmark-widget-host";

// One screen: at most 24 lines of 80 columns.
void printUsage(FILE* out) {
    std::fprintf(out,
                 "Usage: %s [options]\n"
                 "The Quillmark Today widget: today's date and events of the calendars selected\n"
                 "in the planner, in a small window, a PNG or as lines of text.\n\n"
                 "  --store DIR               the calendars (a vdir folder)\n"
                 "  --now YYYY-MM-DDTHH:MM    start the clock at this local time\n"
                 "  --calendar-access granted|denied   record the calendar-access decision first\n"
                 "  --appearance light|dark   instead of the desktop's choice\n"
                 "  --headless                no window; with --screenshot FILE draw to PNG\n"
                 "  --screenshot FILE         draw to this PNG without a display and exit\n"
                 "  --print                   print the date, then one line per event, and exit\n"
                 "  --follow                  with --print: print again on every change, each\n"
                 "                            block ending with an empty line\n"
                 "  --expanded                start in the expanded display mode\n"
                 "  --size WxH                width and compact height in points (360x110)\n"
                 "  --system-version N        9 to 17; below 10 there are no display modes\n"
                 "  --interval SECONDS        time between updates (300)\n"
                 "  --plugin FILE             the widget plug-in to load\n"
                 "  --planner PROGRAM         the program that opens URLs (quillmark-app)\n"
                 "  -h, --help                this help\n"
                 "  -V, --version             the version\n\n"
                 "Mouse: the date or an event opens the planner at today, New event its\n"
                 "new-event editor, Show More/Show Less the display mode. No keys.\n",
                 Name);
}

std::optional<foundation::Date> parseNow(const char* text) {
    return foundation::Calendar::dateFromLocalMinuteText(text);
}

void printLines(const std::vector<std::string>& lines, bool separator) {
    for (const auto& line : lines)
        std::printf("%s\n", line.c_str());
    if (separator)
        std::printf("\n");
    std::fflush(stdout);
}

struct Options {
    std::optional<foundation::Appearance> appearance;
    bool headless = false;
    bool print = false;
    bool follow = false;
    std::string screenshot;
    std::string plugin;
    std::string planner;
    widgethost::WidgetHost::Options host;
};

// 0 to go on, else the exit code.
int parse(int argc, char** argv, Options& o) {
    auto value = [&](int& i) -> const char* {
        if (i + 1 >= argc) {
            std::fprintf(stderr, "%s: %s needs a value\n", Name, argv[i]);
            return nullptr;
        }
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            printUsage(stdout);
            return -1;
        } else if (arg == "--version" || arg == "-V") {
            std::printf("%s %s\n", Name, QM_VERSION);
            return -1;
        } else if (arg == "--headless") {
            o.headless = true;
        } else if (arg == "--print") {
            o.print = true;
        } else if (arg == "--follow") {
            o.follow = true;
        } else if (arg == "--expanded") {
            o.host.initialMode = widgethost::WidgetDisplayMode::Expanded;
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
            store::EventStore::setDefaultRoot(v);
        } else if (arg == "--now") {
            const char* v = value(i);
            if (!v)
                return 2;
            auto now = parseNow(v);
            if (!now) {
                std::fprintf(stderr, "%s: \"%s\" is not a time like 2026-03-05T09:30\n", Name, v);
                return 2;
            }
            foundation::Clock::startAt(*now);
        } else if (arg == "--calendar-access") {
            const char* v = value(i);
            if (!v)
                return 2;
            std::string_view decision = v;
            if (decision != "granted" && decision != "denied") {
                std::fprintf(stderr, "%s: --calendar-access takes granted or denied\n", Name);
                return 2;
            }
            if (!store::Authorization::record(decision == "granted")) {
                std::fprintf(stderr, "%s: could not record the calendar-access decision\n", Name);
                return 1;
            }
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
            o.host.expandedMaxHeight = std::max(o.host.expandedMaxHeight, h);
        } else if (arg == "--system-version") {
            const char* v = value(i);
            int version = v ? std::atoi(v) : 0;
            if (version < 9 || version > 17) {
                std::fprintf(stderr, "%s: --system-version takes 9 to 17\n", Name);
                return 2;
            }
            foundation::Platform::setSystemVersion(version);
        } else if (arg == "--interval") {
            const char* v = value(i);
            double seconds = v ? std::atof(v) : 0;
            if (!(seconds >= 1 && seconds <= 86400)) {
                std::fprintf(stderr, "%s: --interval takes 1 to 86400 seconds\n", Name);
                return 2;
            }
            o.host.updateIntervalSeconds = seconds;
        } else {
            std::fprintf(stderr, "%s: unknown option %s\n", Name, argv[i]);
            printUsage(stderr);
            return 2;
        }
    }
    if (!o.screenshot.empty())
        o.headless = true; // a picture needs no display
    if (o.follow && !o.print) {
        std::fprintf(stderr, "%s: --follow goes with --print\n", Name);
        return 2;
    }
    o.host.displayModes = foundation::Platform::systemVersion() >= 10;
    // A one-shot print or picture needs no watching.
    o.host.followSharedSettings = o.follow || (!o.print && !o.headless);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    foundation::ScopedEnvironment::applyToICUDefaults();
    foundation::RunLoop::main();
    Options options;
    if (int rc = parse(argc, argv, options); rc != 0)
        return rc < 0 ? 0 : rc;
    // Ctrl+C and SIGTERM leave the run loop; the code after it tidies up.
    std::function<void()> quit = [] { foundation::RunLoop::main().stop(); };
    host::QuitSignals quitSignals([&quit] { quit(); });
    // Light or dark: as forced, else a window follows the desktop; pictures and text are light.
    host::DesktopAppearance appearance;
    appearance.setForced(options.appearance);
    if (!options.print && !options.headless && !options.appearance)
        appearance.followDesktop();

    std::string error;
    auto plugin = widgethost::WidgetPlugin::loadFirst(widgethost::WidgetPlugin::searchPaths(options.plugin), error);
    if (!plugin) {
        std::fprintf(stderr, "%s: %s\n", Name, error.c_str());
        return 1;
    }
    auto widget = plugin->create(error);
    if (!widget.controller) {
        std::fprintf(stderr, "%s: %s\n", Name, error.c_str());
        return 1;
    }
    widgethost::PlannerLauncher launcher(options.planner);
    auto host = widgethost::WidgetHost::create(widget, options.host,
                                               [&launcher](const std::string& url) { return launcher.open(url); });
    host->start();

    ui::Size size = host->windowSize();
    if (options.print) {
        // Laid out like a window, so the widget measures as it would show.
        auto window = std::make_shared<ui::AppWindow>(size, 1.0);
        window->setRootViewController(host->rootViewController());
        host->setWindowSizeHandler([weak = std::weak_ptr<ui::AppWindow>(window)](ui::Size s) {
            if (auto w = weak.lock())
                w->setSize(s);
        });
        window->makeKeyAndVisible();
        host::HeadlessHost headless(window, /*manualTime=*/!options.follow);
        headless.runUntilIdle();
        auto lines = host->textLines();
        printLines(lines, options.follow);
        if (!options.follow)
            return 0;
        auto& loop = foundation::RunLoop::main();
        loop.addBeforeWaitingObserver([&host, &lines] {
            auto now = host->textLines();
            if (now != lines) {
                lines = std::move(now);
                printLines(lines, true);
            }
        });
        loop.run();
        host->stop();
        foundation::dispatch::drainGlobal();
        return 0;
    }

    if (options.headless) {
        auto window = std::make_shared<ui::AppWindow>(size, 1.0);
        window->setRootViewController(host->rootViewController());
        host->setWindowSizeHandler([weak = std::weak_ptr<ui::AppWindow>(window)](ui::Size s) {
            if (auto w = weak.lock())
                w->setSize(s);
        });
        window->makeKeyAndVisible();
        host::HeadlessHost headless(window);
        headless.runUntilIdle();
        if (options.screenshot.empty())
            return 0;
        if (!headless.writePNG(options.screenshot)) {
            std::fprintf(stderr, "%s: cannot write %s\n", Name, options.screenshot.c_str());
            return 1;
        }
        return 0;
    }

    const char* title = "Quillmark Today";
    appearance.waitForDesktop(0.25);
    host::SdlHost sdl(size, title, [&host](ui::Size s, double scale) {
        auto window = std::make_shared<ui::AppWindow>(s, scale);
        window->setRootViewController(host->rootViewController());
        return window;
    });
    if (!sdl.isOpen()) {
        std::fprintf(stderr, "%s: no window (%s); try --print, or --headless --screenshot FILE\n", Name,
                     sdl.error().c_str());
        return 1;
    }
    if (auto shown = std::dynamic_pointer_cast<ui::AppWindow>(sdl.window())) {
        shown->makeKeyAndVisible();
        appearance.addWindow(shown);
    }
    quit = [&sdl] { sdl.stop(); };
    // The widget's size requests resize the desktop window; the host reports the new size back.
    host->setWindowSizeHandler([title](ui::Size s) {
        SDL_Window* window = SDL_GetWindowFromID(1);
        if (window && std::string_view(SDL_GetWindowTitle(window)) == title)
            SDL_SetWindowSize(window, int(s.width), int(s.height));
    });
    if (SDL_Window* window = SDL_GetWindowFromID(1))
        SDL_SetWindowSize(window, int(host->windowSize().width), int(host->windowSize().height));
    sdl.run();
    quit = [] { foundation::RunLoop::main().stop(); };
    host->stop();
    foundation::dispatch::drainGlobal();
    return 0;
}
