#pragma once

#include "platform/widgethost/WidgetProviding.h"

namespace widgethost {

// How a widget host shows its widget and how often it asks for updates.
struct WidgetHostOptions {
    double width = 360;
    double compactHeight = 110;
    double expandedMaxHeight = 640;
    double updateIntervalSeconds = 300;
    // Hosts of system version 10 and later have display modes.
    bool displayModes = true;
    WidgetDisplayMode initialMode = WidgetDisplayMode::Compact;
    // Ask for an update soon after another program changed the shared suite or
    // the calendar-access decision (the planner, mostly).
    bool followSharedSettings = false;
};

} // namespace widgethost
