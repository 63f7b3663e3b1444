#include "platform/widgethost/UpdateTimes.h"

#include "platform/foundation/Calendar.h"

#include <algorithm>

namespace widgethost {

double secondsUntilAfterMidnight(foundation::Date now) {
    auto calendar = foundation::Calendar::current();
    foundation::Date next = calendar.startOfDayAddingDays(1, now);
    // A second late, so the widget's "today" has surely turned.
    return std::max(1.0, next.timeIntervalSinceDate(now) + 1);
}

} // namespace widgethost
