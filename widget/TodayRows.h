#pragma once

#include "platform/foundation/Date.h"
#include "platform/store/Event.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the Today widget shows, as plain text: its table rows and its text
// lines (status bars) are both made here, with no drawing code, so that the
// text program needs no graphics libraries.
namespace TodayRows {

using EventPtr = std::shared_ptr<store::Event>;

// The longest title a row takes, in bytes; longer ones end in an ellipsis.
inline constexpr size_t MaxTitleBytes = 1000;

// The date line: today in the locale's words, without the year.
std::string dateLine();
// One event's row: a dot, its start time when it is a timed event starting on
// `today`'s day, and its title, all on one line.
std::string rowText(const store::Event& event, foundation::Date today);
// Today's events of the calendars selected in the planner; nothing without access.
std::optional<std::vector<EventPtr>> eventsOfToday();
// Several days as text, from `first` on for `days` days: each day's date,
// then its events' rows. With a `search` text only the events whose title
// contains it, and only the days that have one.
std::vector<std::string> dayLines(foundation::Date first, int days, const std::string& search = {});
// Asks for calendar access when it was not decided yet; the store renews
// itself after a grant. Touches no interface object (it may run on any thread).
void requestAccess();

} // namespace TodayRows
