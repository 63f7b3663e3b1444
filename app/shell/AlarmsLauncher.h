#pragma once

#include "app/shell/ProgramOptions.h"

// Starts quillmark-alarms, which rings the store's alarms, when none runs for
// this user and a session bus is there for it to show them on. It runs on
// after the planner ends.
class AlarmsLauncher {
public:
    static void startIfNotRunning(const ProgramOptions& options);
    // The notifier beside the planner (build tree, installed prefix), else the name for PATH.
    static std::string program();
};
