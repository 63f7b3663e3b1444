#pragma once

#include "platform/store/EventStore.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

// `quillmark-app --import FILE [--calendar NAME]`: a calendar file's items
// added without a window, for scripts. One line per item on `out` ("added",
// "updated", "unchanged"); a line on `err` for each part left out or item that
// failed. Exit status 0 when every item is in the store, 1 otherwise (a file
// that cannot be read, an unknown calendar, a part left out, a failed write).
class ImportCommand {
public:
    static int run(store::EventStore& store, const std::string& path, const std::optional<std::string>& calendar,
                   FILE* out, FILE* err);
    // The calendar a name means: its folder name, else its title (the first of that title).
    static store::CalendarPtr calendarNamed(const std::vector<store::CalendarPtr>& calendars, const std::string& name);
};
