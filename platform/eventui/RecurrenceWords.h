#pragma once

#include "platform/foundation/Date.h"

#include <optional>
#include <string>

namespace eventui::texts {

// An RRULE value in words, in the language of the string tables: "Weekly on Monday",
// "Every 2 weeks on Monday and Thursday, 10 times", "Yearly on the last Sunday in March".
// `lastOccurrence` is shown as the end of a rule with UNTIL (the day a user sees last, not
// the moment written). Empty when the rule says what no sentence here says (BYHOUR, BYWEEKNO, ...).
std::string ruleWords(const std::string& rrule, std::optional<foundation::Date> lastOccurrence);

} // namespace eventui::texts
