#pragma once

#include "platform/foundation/Date.h"
#include "platform/store/Alarm.h"
#include "platform/store/Event.h"

#include <optional>
#include <string>
#include <vector>

namespace eventui::texts {

// A localised text with each "%@" replaced by the next argument.
std::string format(const std::string& key, const std::vector<std::string>& args = {});
// "All-day" with the day(s), or the time range, as the viewer shows it (one or two lines).
std::vector<std::string> timeLines(const store::Event& event);
// An alarm as "15 minutes before", "1 day before", "At time of event" or an absolute date.
std::string alarmText(const store::Alarm& alarm);
// An event's repetition in words ("Every 2 weeks, until 5 Jan 2026", "Weekly on Monday"); "Custom"
// for rules no sentence says; empty for none. `lastOccurrence` (the store's lastOccurrenceDate)
// is shown as the end of a rule that ends on a date.
std::string recurrenceText(const store::Event& event, std::optional<foundation::Date> lastOccurrence = std::nullopt);
// "On 5 Jan 2026" or "After 5 times".
std::string recurrenceEndText(const store::RecurrenceEnd& end);
// The editor's start/end row value: the date, and the time unless all-day.
std::string dateValue(foundation::Date date, bool allDay);

} // namespace eventui::texts
