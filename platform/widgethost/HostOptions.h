#pragma once

#include "platform/foundation/Platform.h"
#include "platform/widgethost/WidgetHostOptions.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace widgethost {

inline constexpr const char* HostProgramName = "quillmark-widget-host";

// The widget host's command line, read the same way by the text program
// (--print) and the window program.
struct HostOptions {
    std::optional<foundation::Appearance> appearance;
    bool headless = false;
    bool print = false;
    bool follow = false;
    std::string screenshot;
    std::string plugin;
    std::string planner;
    int days = 0;       // --days: that many days from today instead of the widget
    std::string search; // --search: matching titles a year either side of today
    std::string format; // --format: "json" (waybar), or a template of fields in braces
    WidgetHostOptions host;
    // What the planner started from the widget is given, so it shows the same calendars and day.
    std::string storeRoot; // --store, absolute
    bool demo = false;     // --demo
    bool fixedClock = false; // --now
    std::optional<foundation::DeviceIdiom> idiom; // --idiom
};

// The options the widget hands on to the planner it starts: its store (or the
// demo), its clock as it reads now when it was fixed, and its idiom.
std::vector<std::string> plannerArguments(const HostOptions& o);

void printHostUsage(FILE* out);
// Reads the options and applies the global ones (store, clock, access decision,
// system version): 0 to go on, -1 after --help or --version, else the exit code.
int parseHostOptions(int argc, char** argv, const char* version, HostOptions& o);

} // namespace widgethost
