// The window side of quillmark-widget-host: shows the Today widget in a small
// window or draws it to a PNG. The host program (which prints the widget as
// text itself) starts this one for everything else, so that printing loads no
// graphics, audio or font library.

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
#include "platform/widgethost/HostOptions.h"
#include "platform/widgethost/PlannerLauncher.h"
#include "platform/widgethost/WidgetHost.h"
#include "platform/widgethost/WidgetPlugin.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* Name = widgethost::HostProgramName;

} // namespace

int main(int argc, char** argv) {
    host::SdlHost::noSessionBusLaunch();
    host::SdlHost::setApplicationId(QM_APPLICATION_ID);
    foundation::ScopedEnvironment::applyToICUDefaults();
    foundation::RunLoop::main();
    widgethost::HostOptions options;
    if (int rc = widgethost::parseHostOptions(argc, argv, QM_VERSION, options); rc != 0)
        return rc < 0 ? 0 : rc;
    if (options.print) {
        std::fprintf(stderr, "%s: the window program does not print; run %s --print\n", Name, Name);
        return 2;
    }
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
    widgethost::PlannerLauncher launcher(options.planner, widgethost::plannerArguments(options));
    auto host = widgethost::WidgetHost::create(widget, options.host,
                                               [&launcher](const std::string& url) { return launcher.open(url); });
    host->start();

    ui::Size size = host->windowSize();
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
    host->setWindowSizeHandler([&sdl](ui::Size s) { sdl.resize(s); });
    sdl.resize(host->windowSize());
    sdl.run();
    host->setWindowSizeHandler({});
    quit = [] { foundation::RunLoop::main().stop(); };
    host->stop();
    foundation::dispatch::drainGlobal();
    return 0;
}
