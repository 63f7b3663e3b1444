#pragma once

#include "platform/foundation/Date.h"
#include "platform/store/RingingAlarm.h"

#include <string>

namespace alarms {

// The words of a notification, in the user's language and formats (ICU).
class AlarmTexts {
public:
    // The title, or a word for an untitled item.
    static std::string summary(const store::RingingAlarm& alarm);
    // "10:00–11:00, in 15 minutes", then the location on a line of its own;
    // a missed alert says so first.
    static std::string body(const store::RingingAlarm& alarm, foundation::Date now, bool missed);
    // When: "10:00–11:00" today, with the date on other days; "All day"; a reminder's due.
    static std::string when(const store::RingingAlarm& alarm, foundation::Date now);
    // "in 15 minutes", "now", "2 hours ago".
    static std::string relative(foundation::Date date, foundation::Date now);
    // "5 missed alerts" (plural by the language's rules).
    static std::string missedCount(int count);
    // A localised text with %@ filled in order.
    static std::string format(const char* key, std::initializer_list<std::string> values);
};

} // namespace alarms
