// quillmark-widget-host: prints the Today widget as lines of text for status
// bars, or shows it in a small window or a PNG. Printing happens here, with
// the widget's text side alone and no graphics, audio or font library loaded;
// everything else is the window program's (quillmark-widget-window), which
// this one becomes.

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ScopedEnvironment.h"
#include "platform/host/QuitSignals.h"
#include "platform/store/Authorization.h"
#include "platform/store/EventStore.h"
#include "platform/widgethost/HostOptions.h"
#include "platform/widgethost/SharedSettingsWatcher.h"
#include "platform/widgethost/TextFormat.h"
#include "platform/widgethost/UpdateTimes.h"
#include "platform/widgethost/WidgetPlugin.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifndef QM_INSTALLED_PLUGINS_FROM_BIN
#define QM_INSTALLED_PLUGINS_FROM_BIN "../lib/quillmark"
#endif

namespace fs = std::filesystem;
using widgethost::HostProgramName;

namespace {

constexpr const char* WindowProgram = "quillmark-widget-window";

void printLines(const std::vector<std::string>& lines, bool separator) {
    for (const auto& line : lines)
        std::printf("%s\n", line.c_str());
    if (separator)
        std::printf("\n");
    std::fflush(stdout);
}

// Becomes the window program with the same arguments; returns only on failure.
int becomeWindowProgram(char** argv) {
    std::vector<std::string> candidates;
    const std::string dir = widgethost::executableDirectory();
    if (!dir.empty()) {
        candidates.push_back((fs::path(dir) / QM_INSTALLED_PLUGINS_FROM_BIN / WindowProgram).lexically_normal().string());
        candidates.push_back((fs::path(dir) / WindowProgram).string());
    }
    for (const auto& path : candidates) {
        if (::access(path.c_str(), X_OK) != 0)
            continue;
        ::execv(path.c_str(), argv);
        std::fprintf(stderr, "%s: cannot start %s: %s\n", HostProgramName, path.c_str(), std::strerror(errno));
        return 1;
    }
    std::fprintf(stderr, "%s: the window program %s is missing; --print still works\n", HostProgramName,
                 WindowProgram);
    return 1;
}

// Prints the widget's lines, and with `follow` again whenever they change:
// at the widget's own notifications, every `interval`, just after midnight and
// when another program changed the shared settings.
int printText(const widgethost::HostOptions& options) {
    std::string error;
    auto plugin = widgethost::WidgetPlugin::loadFirst(widgethost::WidgetPlugin::searchPaths(options.plugin), error);
    if (!plugin) {
        std::fprintf(stderr, "%s: %s\n", HostProgramName, error.c_str());
        return 1;
    }
    auto text = plugin->createText(error);
    if (!text) {
        std::fprintf(stderr, "%s: %s\n", HostProgramName, error.c_str());
        return 1;
    }
    text->update();
    std::optional<widgethost::TextTemplate> lineTemplate;
    if (!options.format.empty() && options.format != "json")
        lineTemplate = widgethost::TextTemplate::parse(options.format, error); // checked with the options
    const bool json = options.format == "json";
    // What the options ask for: waybar's one JSON line, a line per event, or the widget's lines.
    const auto current = [&]() -> std::vector<std::string> {
        if (json)
            return {widgethost::waybarJson(text->summary(), text->lines())};
        if (lineTemplate) {
            std::vector<std::string> rendered;
            for (const auto& event : text->events())
                rendered.push_back(lineTemplate->render(event));
            return rendered;
        }
        return text->lines();
    };
    // A status bar reads one JSON object a line, with nothing in between.
    const bool separator = options.follow && !json;
    auto lines = options.days || !options.search.empty() ? text->dayLines(options.days, options.search) : current();
    printLines(lines, separator);
    // The store's background work (and the index it writes for next time) ends before the program does.
    auto finish = [&text] {
        text->close();
        text.reset();
        foundation::dispatch::drainGlobal();
    };
    if (!options.follow) {
        finish();
        return 0;
    }

    auto& loop = foundation::RunLoop::main();
    host::QuitSignals quitSignals([] { foundation::RunLoop::main().stop(); });
    auto update = [&text] { text->update(); };
    const double interval = std::max(1.0, options.host.updateIntervalSeconds);
    loop.addTimer(interval, update, interval);
    // Aimed again from the wall clock after each midnight: the run-loop clock drifts (suspend, a changed zone).
    std::function<void()> midnight;
    midnight = [&] {
        update();
        loop.addTimer(widgethost::secondsUntilAfterMidnight(foundation::Clock::now()), midnight);
    };
    loop.addTimer(widgethost::secondsUntilAfterMidnight(foundation::Clock::now()), midnight);
    widgethost::SharedSettingsWatcher settings([&text] {
        // The decision is cached per process; another program may have changed it.
        store::Authorization::reload();
        text->update();
    });
    // The JSON's text and class change when an event starts or ends: the loop wakes then.
    foundation::RunLoop::Id clockTimer = 0;
    double clockTimerAt = 0;
    const auto aimAtNextChange = [&] {
        const double at = json ? text->summary().changesAt : 0;
        if (at == clockTimerAt)
            return;
        if (clockTimer)
            loop.cancelTimer(clockTimer);
        clockTimer = 0;
        clockTimerAt = at;
        if (at > 0)
            clockTimer = loop.addTimer(std::max(0.0, at - foundation::Clock::now().timeIntervalSince1970()) + 0.5, [&] {
                clockTimer = 0;
                clockTimerAt = 0;
            });
    };
    aimAtNextChange();
    loop.addBeforeWaitingObserver([&] {
        auto now = current();
        if (now != lines) {
            lines = std::move(now);
            printLines(lines, separator);
        }
        aimAtNextChange();
    });
    loop.run();
    finish();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    foundation::ScopedEnvironment::applyToICUDefaults();
    foundation::RunLoop::main();
    widgethost::HostOptions options;
    if (int rc = widgethost::parseHostOptions(argc, argv, QM_VERSION, options); rc != 0)
        return rc < 0 ? 0 : rc;
    if (!options.print)
        return becomeWindowProgram(argv);
    // Printed once: the store need not follow changes, so it reads only what today touches.
    if (!options.follow)
        store::EventStore::setDefaultWatch(false);
    return printText(options);
}
