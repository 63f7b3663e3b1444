#pragma once

// Private to the store: the edits a save makes to an .ics file, expressed on
// its content lines so that they can be applied again to a newer version of
// the file written by someone else.

#include "platform/store/Alarm.h"
#include "platform/store/IcsDocument.h"
#include "platform/store/RecurrenceRule.h"
#include "platform/store/TimeValue.h"
#include "platform/foundation/DateComponents.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace store::detail {

struct EventChanges {
    std::optional<std::string> title;
    bool times = false; // start, end and all-day below apply
    double start = 0;
    double end = 0;
    bool allDay = false;
    std::optional<std::vector<Alarm>> alarms;
    std::optional<std::string> location;
    std::optional<std::string> notes;
    std::optional<std::string> url;
    // Only for the series (never an override); empty: the event stops repeating.
    std::optional<std::vector<RecurrenceRule>> rules;
};

struct ReminderChanges {
    std::optional<std::string> title;
    std::optional<std::string> notes;
    bool due = false;
    std::optional<foundation::DateComponents> dueValue;
    bool start = false;
    std::optional<foundation::DateComponents> startValue;
    std::optional<int32_t> priority;
    std::optional<bool> completed;
    std::optional<std::vector<Alarm>> alarms;
    std::optional<std::vector<RecurrenceRule>> rules;
};

class ItemEditor {
public:
    ItemEditor(IcsDocument& doc, std::string uid, std::shared_ptr<const Zone> local, double now)
        : m_doc(doc), m_uid(std::move(uid)), m_local(std::move(local)), m_now(now) {}

    // Changes the series (or the single event) when `occurrence` is absent,
    // else only that occurrence, through an override it creates when needed.
    bool applyEvent(const EventChanges& changes, std::optional<double> occurrence, std::string& error);
    // Leaves one occurrence out (EXDATE) and drops its override.
    bool removeOccurrence(double occurrence, std::string& error);
    // Ends the series before `occurrence`: its UNTIL in the form its DTSTART asks for, and the
    // overrides and extra dates from there on gone.
    bool endSeriesBefore(double occurrence, std::string& error);
    // Makes this copy of a series' file the rest of the series from `occurrence` on, under `newUid`:
    // it starts there, keeps (with `keepChanged`) the overrides and left-out dates after it, and a
    // COUNT loses the `countBefore` occurrences the old series keeps.
    bool keepSeriesFrom(double occurrence, const std::string& newUid, int64_t countBefore, bool keepChanged,
                        std::string& error);
    bool applyReminder(const ReminderChanges& changes, std::string& error);
    // Moves a repeating reminder on to its next occurrence: new DTSTART and DUE
    // lines (empty: left as they are), one occurrence fewer when it counts them.
    bool advanceSeries(const std::string& startLine, const std::string& dueLine, std::string& error);
    // Makes the file's reminder a done copy of its current occurrence under `uid`:
    // no repetition, no changed occurrences.
    bool makeCompletedCopy(const std::string& uid, std::string& error);

    // The text of a new file holding one empty component of `kind` ("VEVENT"/"VTODO").
    static std::string newItemText(const std::string& kind, const std::string& uid);

    // Reads a date or date-time content line (DTSTART, RECURRENCE-ID, ...).
    static std::optional<TimeValue> timeOfLine(const IcsDocument::Line& line);
    static std::string formatTime(const std::string& name, const TimeValue& value);
    // A text or link as it reads back once written: line ends and control characters as the
    // file can hold them, without blanks at the ends.
    static std::string storedText(const std::string& text);
    static std::string storedUri(const std::string& text);
    // The RRULE value of a rule: its own text when it was read and not changed.
    // An end date is written as a DATE for all-day series, else in UTC.
    static std::string ruleText(const RecurrenceRule& rule, bool allDay, const Zone& local);
    // The same for a series whose DTSTART is of `startKind`: a DATE, UTC, or floating local time.
    static std::string ruleText(const RecurrenceRule& rule, TimeValue::Kind startKind, const Zone& local);

private:
    std::optional<IcsDocument::Range> master() const;
    std::optional<IcsDocument::Range> overrideFor(double occurrence) const;
    void setTimes(IcsDocument::Range& range, const EventChanges& changes);
    // Title, alarms, location, notes and link.
    void applyFields(IcsDocument::Range& range, const EventChanges& changes);
    // Indices (in items()) of this item's overrides.
    std::vector<size_t> overrideIndices() const;
    void setAlarms(IcsDocument::Range& range, const std::vector<Alarm>& alarms);
    void setRules(IcsDocument::Range& range, const std::vector<RecurrenceRule>& rules);
    void dropOverrides();
    // Rewrites the EXDATE and RDATE values of `range`: `map` gives the new value, or none to drop it.
    void mapDates(IcsDocument::Range& range, const std::function<std::optional<TimeValue>(const TimeValue&)>& map);
    // After the series' start moved from `from` to `to`: its occurrences' identities (RECURRENCE-ID,
    // EXDATE, RDATE) move alike, and overrides that kept their slot's time move with it.
    void moveOccurrences(const TimeValue& from, const TimeValue& to);
    // The series' changed fields written into each of its overrides too.
    void applyToOverrides(const EventChanges& changes);
    void touch(IcsDocument::Range& range);
    TimeValue valueAt(double instant, const std::optional<TimeValue>& like, bool isDate) const;
    std::string componentsLine(const std::string& name, const foundation::DateComponents& c) const;

    IcsDocument& m_doc;
    std::string m_uid;
    std::shared_ptr<const Zone> m_local;
    double m_now;
};

} // namespace store::detail
