// After a save met another program's change: their version, and ours put on top of it.

#include "platform/store/EventStore.h"

#include <cmath>

namespace store {

std::shared_ptr<Event> EventStore::storedVersionOfEvent(const std::shared_ptr<Event>& event) const {
    // A new event has no file yet, so there is no other version to find.
    if (!event || event->isNew())
        return nullptr;
    const auto& occurrence = event->occurrenceDate();
    if (!occurrence) {
        return std::dynamic_pointer_cast<Event>(calendarItemWithIdentifier(event->calendarItemIdentifier()));
    }
    // The occurrence keeps its date as its identity; their change may have moved its start.
    const double day = 86400;
    // The window covers both the original date and the caller's current times. An occurrence of
    // the 10th that the caller moved to the 14th is looked for from the 3rd to the 21st.
    auto from = std::min(*occurrence, event->startDate()).addingTimeInterval(-7 * day);
    auto to = std::max(*occurrence, event->endDate()).addingTimeInterval(7 * day);
    for (auto& candidate : eventsMatchingPredicate(predicateForEventsWithStartDate(from, to, std::nullopt))) {
        // Dates are floating-point seconds, so they match within one second rather than exactly.
        if (candidate->calendarItemIdentifier() == event->calendarItemIdentifier() &&
            candidate->occurrenceDate() &&
            std::fabs(candidate->occurrenceDate()->timeIntervalSince1970() -
                      occurrence->timeIntervalSince1970()) < 1)
            return candidate;
    }
    return nullptr;
}

std::shared_ptr<Reminder>
EventStore::storedVersionOfReminder(const std::shared_ptr<Reminder>& reminder) const {
    if (!reminder || reminder->isNew())
        return nullptr;
    // The cast gives null when the identifier now belongs to an event.
    return std::dynamic_pointer_cast<Reminder>(
        calendarItemWithIdentifier(reminder->calendarItemIdentifier()));
}

// A three-way merge per field: ours is compared with the value as read, and theirs is taken where
// they agree. If "Lunch" was read and they wrote "Dinner", an untouched title becomes "Dinner",
// while our "Brunch" stays. The calendar is taken over only with Ours::Drop.
void EventStore::rebaseEvent(const std::shared_ptr<Event>& event, const std::shared_ptr<Event>& stored, Ours ours) {
    if (!event || !stored)
        return;
    Event& e = *event;
    const Event& s = *stored;
    auto& o = e.m_original;
    const bool keep = ours == Ours::Keep;
    if (!keep) {
        e.m_edits.reset();
        e.setCalendar(s.calendar());
    }
    // What the caller left as read takes theirs; what it changed stays.
    if (!keep || !o.title || e.title() == *o.title)
        e.setTitle(s.title());
    if (!keep || !o.alarms || e.alarms() == *o.alarms)
        e.setAlarms(s.alarms());
    // Start, end and all-day move as one unit. Merged singly, our start moved to 11:00 and their
    // end moved to 10:30 would make an event that ends before it starts.
    if (!keep || (e.startDate() == o.start && e.endDate() == o.end && e.isAllDay() == o.allDay)) {
        e.m_start = s.m_start;
        e.m_end = s.m_end;
        e.m_allDay = s.m_allDay;
    }
    if (e.m_edits) {
        // An edit equal to the text as read changes nothing, so it is removed and their text shows
        // through. This must happen before m_read is replaced below, or the comparison would be
        // against theirs.
        auto drop = [&](std::optional<std::string> Event::Edits::*field, const std::string* read) {
            auto& edit = (*e.m_edits).*field;
            if (edit && *edit == Event::readText(read))
                edit.reset();
        };
        drop(&Event::Edits::location, e.m_read.location);
        drop(&Event::Edits::notes, e.m_read.notes);
        drop(&Event::Edits::url, e.m_read.url);
        if (e.m_edits->rules && *e.m_edits->rules == e.readRules())
            e.m_edits->rules.reset();
    }
    // Theirs becomes what was read; `stored` keeps the record its texts point into.
    e.m_read = s.m_read;
    e.m_parsedRules.reset();
    o.source = stored;
    o.saved.reset();
    // The baseline is now theirs, so whatever still differs counts as our change in a later
    // rebase.
    o.title = s.m_original.title;
    o.alarms = s.m_original.alarms;
    o.start = s.m_original.start;
    o.end = s.m_original.end;
    o.allDay = s.m_original.allDay;
}

// Each field is judged on its own here, due and start included, so our due can end up beside their
// start.
void EventStore::rebaseReminder(const std::shared_ptr<Reminder>& reminder,
                                const std::shared_ptr<Reminder>& stored) {
    if (!reminder || !stored)
        return;
    Reminder& r = *reminder;
    const Reminder& s = *stored;
    const auto& o = r.m_original;
    if (r.title() == o.title)
        r.setTitle(s.title());
    if (r.m_notes == o.notes)
        r.m_notes = s.m_notes;
    if (r.m_due == o.due)
        r.m_due = s.m_due;
    if (r.m_startComponents == o.start)
        r.m_startComponents = s.m_startComponents;
    if (r.m_priority == o.priority)
        r.m_priority = s.m_priority;
    if (r.m_completed == o.completed)
        r.m_completed = s.m_completed;
    if (r.alarms() == o.alarms)
        r.setAlarms(s.alarms());
    if (r.m_rules == o.rules)
        r.m_rules = s.m_rules;
    // This must stay last: o refers to this same member, and replacing it earlier would compare
    // the remaining fields with their values instead of those first read.
    r.m_original = s.m_original;
}

} // namespace store
