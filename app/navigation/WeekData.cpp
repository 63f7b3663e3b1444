/*
 * Finds a day of the week by counting whole days from now, so the result moves on with the current
 * date.
 */
#include "app/navigation/WeekData.h"

#include "core/CalendarUtil.h"
#include "platform/foundation/Calendar.h"

foundation::Date WeekData::getDateInThisWeek(int32_t dayIndex) const {
    auto calendar = foundation::Calendar::current();
    auto now = foundation::Date::now();
    int64_t weekday = calendar.component(foundation::CalendarUnit::Weekday, now);
    int64_t shift;
    // Weekday runs from 1 for Sunday to 7. On a Wednesday (4) the shift is -3 or, with Monday
    // first, -2; a Sunday then gives -6.
    if (CalendarUtil::weekStartsOnSunday())
        shift = 1 - weekday;
    else
        shift = weekday == 1 ? -6 : 2 - weekday;
    int64_t days = static_cast<int64_t>(dayIndex) + shift + 7 * static_cast<int64_t>(m_weekOffset);
    return calendar.startOfDayAddingDays(days, now);
}
