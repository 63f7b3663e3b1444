/*
 * Sorts events by day, the latest first, and by start time within a day, working out each event's
 * midnight once instead of in every comparison.
 */
#include "app/search/SearchOrder.h"

#include "core/CalendarUtil.h"

#include <algorithm>

namespace SearchOrder {

void sortNewestDayFirst(std::vector<std::shared_ptr<store::Event>>& events) {
    struct Keyed {
        foundation::Date day;
        std::shared_ptr<store::Event> event;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(events.size());
    // Null entries are dropped here, so the comparison below can dereference its events.
    for (auto& e : events)
        if (e)
            keyed.push_back({CalendarUtil::normalizeToMidnight(e->startDate()), std::move(e)});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.day != b.day)
            return b.day < a.day;
        return a.event->compareStartDateWithEvent(*b.event) < 0;
    });
    events.clear();
    for (auto& k : keyed)
        events.push_back(std::move(k.event));
}

} // namespace SearchOrder
