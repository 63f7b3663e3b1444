#pragma once

// Private to the store: what one .ics file holds, read once and shared by
// every snapshot until the file changes. No libical types.

#include "platform/store/Alarm.h"
#include "platform/store/RecurrenceRule.h"
#include "platform/store/StoreTypes.h"
#include "platform/store/TimeValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace store::detail {

// What identifies the version of a file we read: changed by any writer that
// replaces the file (new inode) or edits it in place (mtime, size).
struct FileStamp {
    int64_t mtimeNs = 0;
    uint64_t inode = 0;
    int64_t size = -1;
    bool operator==(const FileStamp&) const = default;
};

// One VALARM as written, for the program that rings them (the editor's
// `alarms` show only what it can edit).
struct AlarmTrigger {
    enum class Action : uint8_t { Display, Audio, Email, Procedure, Other };
    Action action = Action::Display;
    bool relatedToEnd = false;
    std::optional<TimeValue> absolute; // TRIGGER;VALUE=DATE-TIME
    int64_t offsetSeconds = 0;
    int32_t repeat = 0; // REPEAT: further ringings, each DURATION after the last
    int64_t repeatSeconds = 0;
};

// One VEVENT or VTODO: the master or an override (RECURRENCE-ID).
struct ComponentRecord {
    std::string summary;
    std::optional<TimeValue> start;
    std::optional<TimeValue> end;
    std::optional<int64_t> durationSeconds;
    std::optional<TimeValue> due;
    std::optional<TimeValue> recurrenceId;
    std::string rrule; // the RRULE value as written; empty for none
    std::vector<TimeValue> rdates;
    std::vector<TimeValue> exdates;
    int32_t priority = 0;
    bool completed = false;
    bool cancelled = false; // STATUS:CANCELLED
    std::string notes;
    std::string location;
    std::string url;
    std::vector<Alarm> alarms;
    std::vector<AlarmTrigger> triggers;
    std::vector<RecurrenceRule> recurrenceRules;

    bool recurs() const { return !rrule.empty() || !rdates.empty(); }
};

struct ItemRecord {
    std::string identifier; // calendarItemIdentifier
    std::string calendarId;
    std::string fileName;
    std::string uid;
    FileStamp stamp;
    EntityType type = EntityType::Event;
    ComponentRecord master;
    std::vector<ComponentRecord> overrides;
    // Only changed occurrences, without their series (an invitation to one
    // occurrence): `master` is made up to hold them, each shown on its own.
    bool orphanOverrides = false;
};

// Parses the text of one .ics file. On failure returns nothing and sets `error`
// to a short reason ("a missing END", "an unknown time zone \"X\"", ...).
std::optional<ItemRecord> parseItem(const std::string& text, std::string& error);
// parseItem's error for a file holding items with different UIDs (an export).
inline constexpr const char* kSeveralItemsError = "several items (UIDs) in one file";

} // namespace store::detail
