#pragma once

#include "platform/foundation/Date.h"
#include "platform/widgethost/WidgetProviding.h"
#include "widget/TodayRows.h"

#include <optional>
#include <string>
#include <vector>

// Today's events as fields and the day in a word, for status bars: what the
// text host's JSON and templates are made of. Text only, no drawing code.
namespace TodayFields {

// An event's fields: start and end times in the locale's words (none for an
// all-day event), its title, calendar and location, each on one line.
widgethost::WidgetTextEvent fieldsOf(const store::Event& event);

// The day at `now`: the event under way (a timed one; an all-day event only when
// nothing timed is left), else the next one, else `dateLine`; busy, free or
// overdue; and when that changes by the clock. Without `events` (no access) the
// state says so.
widgethost::WidgetTextSummary summarize(const std::optional<std::vector<TodayRows::EventPtr>>& events,
                                        foundation::Date now, const std::string& dateLine, size_t overdue);

} // namespace TodayFields
