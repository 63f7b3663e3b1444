#pragma once

#include "platform/store/CalendarItem.h"
#include "platform/foundation/Date.h"

#include "platform/store/RecurrenceRule.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace store {

namespace detail {
struct ComponentRecord;
}

// One occurrence of an event (a single event is its own only occurrence).
class Event : public CalendarItem {
public:
    // A new, unsaved event of `store` in its default calendar.
    static std::shared_ptr<Event> eventWithEventStore(const std::shared_ptr<EventStore>& store);

    foundation::Date startDate() const { return m_start; }
    void setStartDate(foundation::Date date) { m_start = date; }
    foundation::Date endDate() const { return m_end; }
    void setEndDate(foundation::Date date) { m_end = date; }
    bool isAllDay() const { return m_allDay; }
    void setAllDay(bool allDay) { m_allDay = allDay; }

    // Where, what else and a link; empty when none. An occurrence changed on
    // its own has its own values.
    const std::string& location() const { return edited(&Edits::location, m_read.location); }
    void setLocation(std::string location) { edits().location = std::move(location); }
    const std::string& notes() const { return edited(&Edits::notes, m_read.notes); }
    void setNotes(std::string notes) { edits().notes = std::move(notes); }
    const std::string& url() const { return edited(&Edits::url, m_read.url); }
    void setUrl(std::string url) { edits().url = std::move(url); }

    // The rules of the series this event belongs to; empty for a single event.
    // Setting them changes the repetition of the whole series when saved.
    const std::vector<RecurrenceRule>& recurrenceRules() const;
    void setRecurrenceRules(std::vector<RecurrenceRule> rules) { edits().rules = std::move(rules); }
    void addRecurrenceRule(const RecurrenceRule& rule);

    const std::string& eventIdentifier() const { return calendarItemIdentifier(); }
    // A series repeats by a rule or by extra dates (RDATE).
    bool hasRecurrenceRules() const { return m_edits && m_edits->rules ? !m_edits->rules->empty() : m_recurring; }
    // Which occurrence of its series this is (its original start); absent for single events.
    const std::optional<foundation::Date>& occurrenceDate() const { return m_occurrence; }
    // True when this occurrence was changed on its own (an override).
    bool isDetached() const { return m_detached; }

    // -1, 0 or 1 as this event starts before, with or after `other`.
    int compareStartDateWithEvent(const Event& other) const {
        return m_start < other.m_start ? -1 : other.m_start < m_start ? 1 : 0;
    }

    Event() = default;

private:
    friend class EventStore;
    static const std::string& readText(const std::string* text) {
        static const std::string empty;
        return text ? *text : empty;
    }
    // Points the read values at the store's record (kept alive by the item's source).
    void readFields(const detail::ComponentRecord& component, const detail::ComponentRecord& master);
    // The read rules as they were (parsed on first use); the changed ones if set.
    const std::vector<RecurrenceRule>& readRules() const;

    struct ReadFields {
        const std::string* location = nullptr;
        const std::string* notes = nullptr;
        const std::string* url = nullptr;
        const std::string* rrule = nullptr;
    };
    ReadFields m_read;
    // What the caller set, made on the first change: a query makes hundreds of
    // events that are only read, and each should cost little to make and free.
    struct Edits {
        std::optional<std::string> location, notes, url;
        std::optional<std::vector<RecurrenceRule>> rules;
    };
    Edits& edits() {
        if (!m_edits) {
            m_edits = std::make_unique<Edits>();
        }
        return *m_edits;
    }
    const std::string& edited(std::optional<std::string> Edits::*field, const std::string* read) const {
        return m_edits && (*m_edits).*field ? *((*m_edits).*field) : readText(read);
    }
    std::unique_ptr<Edits> m_edits;
    mutable std::unique_ptr<std::vector<RecurrenceRule>> m_parsedRules;
    foundation::Date m_start;
    foundation::Date m_end;
    bool m_allDay = false;
    bool m_recurring = false;
    bool m_detached = false;
    std::optional<foundation::Date> m_occurrence;

    // As read, to find what the caller changed. Title and alarms point into the
    // store's record (kept alive by `source`) or into the own copies.
    struct Original {
        std::shared_ptr<const void> source;
        const std::string* title = nullptr;
        const std::vector<Alarm>* alarms = nullptr;
        // After a save, what was saved.
        struct Saved {
            std::string title;
            std::vector<Alarm> alarms;
            std::string location, notes, url, rrule;
        };
        std::unique_ptr<Saved> saved;
        foundation::Date start, end;
        bool allDay = false;
    };
    void rememberOriginal(std::shared_ptr<const void> source, const std::string* title, const std::vector<Alarm>* alarms) {
        m_original.source = std::move(source);
        m_original.title = title;
        m_original.alarms = alarms;
        m_original.start = m_start;
        m_original.end = m_end;
        m_original.allDay = m_allDay;
    }
    // After a save: what was saved becomes what was read. `rrule` is the rule
    // text now in the file.
    void rememberOriginal(const std::string& rrule) {
        // Copied before the last saved values (which the current ones may point into) go.
        auto saved = std::make_unique<Original::Saved>(
            Original::Saved{this->title(), this->alarms(), location(), notes(), url(), rrule});
        m_read = {&saved->location, &saved->notes, &saved->url, &saved->rrule};
        m_edits.reset();
        m_parsedRules.reset();
        m_original.saved = std::move(saved);
        rememberOriginal(nullptr, &m_original.saved->title, &m_original.saved->alarms);
    }
    Original m_original;
    // The file as it was when editing began (EventStore::keepFileForRestoring).
    struct KeptFile {
        std::string calendarId, fileName, uid, text;
    };
    std::shared_ptr<const KeptFile> m_kept;
};

} // namespace store
