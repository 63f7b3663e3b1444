#pragma once

#include "platform/foundation/Date.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace store {

// A query the store answers: the events overlapping a range, or the
// incomplete reminders due in a range. Made by the store's predicate operations.
struct Predicate {
    enum class Kind { Events, IncompleteReminders };
    Kind kind = Kind::Events;
    foundation::Date start;
    foundation::Date end;
    std::optional<foundation::Date> dueStart; // reminders: lower bound, inclusive
    std::optional<foundation::Date> dueEnd;   // reminders: upper bound, exclusive
    // Absent: every calendar.
    std::optional<std::vector<std::string>> calendarIdentifiers;
};

using PredicatePtr = std::shared_ptr<const Predicate>;

} // namespace store
