#pragma once

#include "platform/store/Event.h"

#include <memory>
#include <vector>

// The order of search results, in the planner and in the widget's printed search:
// the day furthest ahead first, and within a day by start time.
namespace SearchOrder {

void sortNewestDayFirst(std::vector<std::shared_ptr<store::Event>>& events);

} // namespace SearchOrder
