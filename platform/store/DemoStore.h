#pragma once

#include "platform/foundation/Date.h"

#include <string>

namespace store {

// A calendar store to try the planner with: four calendars with timed,
// all-day, multi-day, overnight and repeating events and a few reminders,
// placed around the week of `now`. Written on first use and rewritten when a
// new week has begun; files the user added to the folder are left alone.
class DemoStore {
public:
    // $XDG_DATA_HOME/quillmark/demo
    static std::string defaultRoot();
    // Where a demo on `root` keeps its settings, calendar selection and
    // calendar-access decision, so the user's own are never touched: beside
    // the store, "<root>-settings".
    static std::string settingsFolder(const std::string& root);
    // Writes the demo items under `root` for the week of `now`; false (and a
    // message in `error`) when the folder cannot be written.
    static bool prepare(const std::string& root, foundation::Date now, std::string& error);
};

} // namespace store
