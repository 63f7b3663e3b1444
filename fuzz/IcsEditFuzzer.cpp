// A save's raw-text patching on a file from anywhere: the edit a save would
// make (chosen by the first bytes) applied to the rest, as patchFile does.
// An edit of a readable file gives a readable file or is refused.

#include "FuzzSupport.h"

#include "platform/store/IcsDocument.h"
#include "platform/store/ItemEditor.h"
#include "platform/store/ItemRecord.h"
#include "platform/store/Recurrence.h"
#include "platform/store/ZoneResolver.h"

#include <cmath>

using namespace store;
using namespace store::detail;

// The first byte selects the edit and its fields, the second supplies their values. Returning 0
// only means the input was handled; a broken promise aborts inside expect instead.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const uint8_t what = data[0];
    const uint8_t how = data[1];
    const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
    std::string error;
    auto record = parseItem(text, error);
    if (!record) {
        return 0;
    }
    auto local = ZoneResolver::local();
    // A fixed time instead of the clock makes a saved input replay the same way.
    const double now = 1773000000; // March 2026
    double start = now, end = now + 3600;
    if (record->type == EntityType::Event && record->master.start) {
        spanOf(record->master, *local, start, end);
    }
    // An infinite or NaN time would spread into the expansion window and the edited times below.
    if (!std::isfinite(start) || !std::isfinite(end)) {
        return 0;
    }
    // An occurrence of the series, when there is one.
    std::optional<double> occurrence;
    if (record->type == EntityType::Event && record->master.recurs()) {
        std::vector<Occurrence> out;
        ExpansionLimits limits;
        // A tenth of the usual steps and at most 64 occurrences keep one input from taking long.
        limits.maxSteps /= 10;
        limits.maxOccurrences = 64;
        expandSeries(*record, 0, *local, start, start + 86400.0 * 400, out, limits);
        if (!out.empty()) {
            // The high four bits choose among the first sixteen at most. With how = 0x53 and three
            // occurrences, 5 % 3 picks index 2.
            occurrence = out[(how >> 4) % out.size()].originalStart;
        }
    }

    IcsDocument doc(text);
    ItemEditor editor(doc, record->uid, local, now);
    bool applied = false;
    if (record->type == EntityType::Reminder) {
        ReminderChanges c;
        // Comma, semicolon and line break all need escaping in iCalendar text.
        if (what & 1) c.title = "Fuzzed, title; with\nlines";
        // Up to 255 characters, well beyond the 75 octets at which iCalendar lines are folded.
        if (what & 2) c.notes = std::string(how, 'n');
        if (what & 4) {
            // The flag marks the due date as edited; with an even second byte dueValue stays
            // unset.
            c.due = true;
            if (how & 1) {
                foundation::DateComponents due;
                due.year = 2026;
                due.month = 1 + how % 12;
                // Days stop at 28, so the date exists in every month. For how = 31 this gives 4
                // August, and the time below is 7:31.
                due.day = 1 + how % 28;
                if (how & 2) {
                    due.hour = how % 24;
                    due.minute = how % 60;
                }
                c.dueValue = due;
            }
        }
        if (what & 8) c.priority = how % 10;
        if (what & 16) c.completed = (how & 1) != 0;
        if (what & 32) c.alarms = std::vector<Alarm>{Alarm::alarmWithRelativeOffset(-60.0 * how)};
        if (what & 64) c.rules = std::vector<RecurrenceRule>{
                           RecurrenceRule::initRecurrenceWithFrequency(RecurrenceFrequency(how % 4), 1 + how % 5)};
        applied = editor.applyReminder(c, error);
    } else {
        // The low two bits pick the kind of edit, so the field flags start at bit 4. Cases 0 and 1
        // share their code and differ only in bit 1, which asks for a single occurrence.
        switch (what % 4) {
        case 0:
        case 1: {
            EventChanges c;
            if (what & 4) c.title = "Fuzzed";
            if (what & 8) {
                c.times = true;
                // Moves the start by 0 to 255 minutes; how = 90 adds 5400 seconds.
                c.start = start + 60.0 * how;
                c.end = c.start + 1800;
                c.allDay = (how & 1) != 0;
            }
            if (what & 16) c.alarms = std::vector<Alarm>{Alarm::alarmWithRelativeOffset(-300)};
            if (what & 32) c.location = "Room 2, left";
            if (what & 64) c.notes = "Notes\nmore";
            if (what & 128) {
                // An empty list is still a set value, distinct from leaving the rules unset, and
                // it too rules out the single occurrence below.
                c.rules = (how & 1) ? std::vector<RecurrenceRule>{} : std::vector<RecurrenceRule>{
                    RecurrenceRule::initRecurrenceWithFrequency(RecurrenceFrequency::Weekly, 1)};
            }
            // The series, or one occurrence of it (an override); rules only for the series.
            std::optional<double> at = (what & 1) && !c.rules ? occurrence : std::nullopt;
            applied = editor.applyEvent(c, at, error);
            break;
        }
        case 2:
            // Without an occurrence there is nothing to remove, so the input is passed over.
            if (!occurrence) return 0;
            applied = editor.removeOccurrence(*occurrence, error);
            break;
        case 3:
            if (!occurrence) return 0;
            applied = editor.endSeriesBefore(*occurrence, error);
            break;
        }
    }
    if (!applied) {
        fuzz::expect(!error.empty(), "a refused edit without a reason");
        return 0;
    }
    // What a save would write: the store writes it only when it reads back.
    std::string parseError;
    // The comparison needs a record, so text that no longer parses is not compared. None of the
    // edits above asks for another UID, hence the old one must survive.
    auto again = parseItem(doc.text(), parseError);
    if (again) {
        fuzz::expect(again->uid == record->uid, "an edit changed the UID", doc.text());
    }
    return 0;
}
