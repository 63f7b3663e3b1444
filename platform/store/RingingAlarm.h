#pragma once

#include "platform/foundation/Date.h"
#include "platform/store/StoreTypes.h"

#include <optional>
#include <string>

namespace store {

// One ringing of an alarm as written in the store (VALARM with ACTION
// DISPLAY or AUDIO), on one occurrence of an event or on a reminder.
struct RingingAlarm {
    // The same for the same ringing across reads and restarts; changes when
    // the item moves it (its time, its occurrence or its alarm changed).
    std::string key;
    std::string itemIdentifier;
    std::string calendarIdentifier;
    EntityType type = EntityType::Event;
    std::string title;
    std::string location;
    foundation::Date fireDate;
    // The occurrence's start and end; a reminder's due (or start) in both.
    foundation::Date startDate;
    foundation::Date endDate;
    bool allDay = false;
    bool hasTime = true; // false: a reminder with neither due nor start (an absolute alarm)
    // Which occurrence of a series (its original start); absent for single events.
    std::optional<foundation::Date> occurrenceDate;
    bool sound = false; // ACTION:AUDIO
    int32_t repetition = 0; // 0: the first ringing; then each REPEAT
};

} // namespace store
