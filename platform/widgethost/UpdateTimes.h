#pragma once

#include "platform/foundation/Date.h"

namespace widgethost {

// Seconds from `now` to just after the next local midnight, when a widget's
// "today" has surely turned.
double secondsUntilAfterMidnight(foundation::Date now);

} // namespace widgethost
