// The saving half of EventStore: every write goes through patchFile, which
// edits the newest version of the file and never replaces one it has not seen.

#include "platform/store/EventStore.h"

#include "platform/store/Authorization.h"
#include "platform/store/IcsDocument.h"
#include "platform/store/ItemEditor.h"
#include "platform/store/Recurrence.h"
#include "platform/store/StoreState.h"
#include "platform/store/VdirFiles.h"
#include "platform/store/ZoneResolver.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace store {

using namespace detail;

namespace {

bool fail(StoreError* out, StoreError::Code code, std::string message) {
    if (out) {
        *out = StoreError{code, std::move(message)};
    }
    return false;
}

double nowSeconds() { return foundation::Clock::now().timeIntervalSince1970(); }

// Replaces, adds (new record) or drops (null record) one item in a new snapshot.
void publishItem(StoreState& state, const std::string& calendarId, const std::string& fileName,
                 std::shared_ptr<const ItemRecord> record) {
    state.publish(deriveSnapshot(state.current(), {{{calendarId, fileName}, std::move(record)}}));
}

enum class Outcome { Done, Unchanged, Vanished, Conflict, Failed };

using Edit = std::function<bool(IcsDocument&, std::string&)>;
// False (with a message) when the version on disk changed a field the edit
// changes too: re-applying the edit would silently drop their change.
using ConflictCheck = std::function<bool(const ItemRecord& onDisk, std::string&)>;

// Reads the file as its writer leaves it: a program that rewrites a file in
// place leaves it cut short for a moment, and a version caught then would
// look like a file without this item (the edit then kept as a new item) or
// like a broken one. A file that still does not parse after a short while is
// taken as it is. False when the file is gone.
bool readSettled(const std::string& calendarId, const std::string& fileName, const std::string& path,
                 std::string& text, std::optional<FileStamp>& stamp) {
    for (int attempt = 0;; ++attempt) {
        stamp = vdir::stampOf(path);
        if (!stamp || !vdir::readFile(path, text)) {
            return false;
        }
        std::string parseError;
        if (attempt == 10 || recordFromText(calendarId, fileName, text, *stamp, parseError)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

Outcome patchFile(StoreState& state, const ItemRecord& item, const Edit& edit, std::string& error,
                  const ConflictCheck& check = nullptr) {
    const std::string dir = state.root + "/" + item.calendarId;
    const std::string path = dir + "/" + item.fileName;
    std::string base;
    std::optional<FileStamp> baseStamp;
    if (!readSettled(item.calendarId, item.fileName, path, base, baseStamp)) {
        error = "the file of this item is gone";
        return Outcome::Vanished;
    }
    FileStamp oursOnDisk; // set when our version displaced one written during the replace
    std::string fileHolds = base; // as far as we know: theirs, or ours after a replace that displaced theirs
    for (int attempt = 0; attempt < 6; ++attempt) {
        if (attempt > 0 && oursOnDisk.size < 0) {
            // Their version came from the file itself: read it again once it parses.
            std::string parseError;
            if (!recordFromText(item.calendarId, item.fileName, base, *baseStamp, parseError) &&
                !readSettled(item.calendarId, item.fileName, path, base, baseStamp)) {
                error = "the file of this item is gone";
                return Outcome::Vanished;
            }
            fileHolds = base;
        }
        if (check) {
            std::string parseError;
            auto onDisk = recordFromText(item.calendarId, item.fileName, base, *baseStamp, parseError);
            if (onDisk && onDisk->uid == item.uid && !check(*onDisk, error)) {
                if (oursOnDisk.size >= 0) {
                    // Put theirs back in place of ours.
                    std::string again, putBackError;
                    FileStamp againStamp, written;
                    if (vdir::replaceChecked(dir, item.fileName, base, oursOnDisk, again, againStamp, written,
                                             putBackError, &fileHolds) != vdir::ReplaceResult::Done) {
                        error += "; " + putBackError;
                    }
                }
                state.refresh({{item.calendarId, item.fileName}}, false);
                return Outcome::Conflict;
            }
        }
        IcsDocument doc(base);
        if (!edit(doc, error)) {
            return Outcome::Vanished;
        }
        std::string text = doc.text();
        if (text == base) {
            return Outcome::Unchanged;
        }
        std::string parseError;
        if (!recordFromText(item.calendarId, item.fileName, text, FileStamp{}, parseError)) {
            error = "the change would leave " + path + " unreadable (" + parseError + "); nothing written";
            return Outcome::Failed;
        }
        std::string theirs;
        FileStamp theirsStamp, written;
        switch (vdir::replaceChecked(dir, item.fileName, text, *baseStamp, theirs, theirsStamp, written, error,
                                     &fileHolds)) {
        case vdir::ReplaceResult::Done: {
            auto record = recordFromText(item.calendarId, item.fileName, text, written, parseError);
            publishItem(state, item.calendarId, item.fileName, record);
            return Outcome::Done;
        }
        case vdir::ReplaceResult::Changed:
            // Someone else wrote the file since: apply the same edit to their version.
            // When ours displaced theirs, ours is what the file holds now.
            fileHolds = written.size >= 0 ? text : theirs;
            base = std::move(theirs);
            baseStamp = theirsStamp;
            oursOnDisk = written;
            continue;
        case vdir::ReplaceResult::Gone:
            // Removed by another program while we wrote: as if it had been gone before.
            return Outcome::Vanished;
        case vdir::ReplaceResult::Failed:
            return Outcome::Failed;
        }
    }
    error = "the file " + path + " keeps changing; try again";
    return Outcome::Failed;
}

// Writes a new file in `calendarId` holding what `edit` puts into an empty component.
bool createItem(StoreState& state, const std::string& calendarId, const std::string& kind, const Edit& edit,
                std::shared_ptr<const ItemRecord>& record, std::string& error) {
    const std::string dir = state.root + "/" + calendarId;
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::string uid = vdir::randomToken();
        std::string name = vdir::fileNameForUid(uid);
        IcsDocument doc(ItemEditor::newItemText(kind, uid));
        if (!edit(doc, error)) {
            return false;
        }
        std::string text = doc.text();
        bool exists = false;
        FileStamp written;
        if (vdir::createNew(dir, name, text, exists, written, error)) {
            record = recordFromText(calendarId, name, text, written, error);
            if (!record) {
                return false;
            }
            publishItem(state, calendarId, name, record);
            return true;
        }
        if (!exists) {
            return false;
        }
    }
    return false;
}

// Moves an item to another calendar with `edit` applied: the new file is written
// first and the old one removed after, so a failure leaves one whole copy.
bool moveItem(StoreState& state, const ItemRecord& item, const std::string& calendarId, const Edit& edit,
              std::shared_ptr<const ItemRecord>& record, std::string& error) {
    const std::string fromDir = state.root + "/" + item.calendarId;
    const std::string toDir = state.root + "/" + calendarId;
    for (int attempt = 0; attempt < 6; ++attempt) {
        std::string base;
        auto baseStamp = vdir::stampOf(fromDir + "/" + item.fileName);
        if (!baseStamp || !vdir::readFile(fromDir + "/" + item.fileName, base)) {
            error = "the file of this event is gone";
            return false;
        }
        IcsDocument doc(base);
        if (!edit(doc, error)) {
            return false;
        }
        std::string text = doc.text();
        std::string parseError;
        if (!recordFromText(calendarId, item.fileName, text, FileStamp{}, parseError)) {
            error = "the change would leave the event unreadable (" + parseError + "); nothing written";
            return false;
        }
        // The same name keeps the UID's file name; taken, a fresh one.
        std::string name = item.fileName;
        FileStamp written;
        bool exists = false;
        bool created = vdir::createNew(toDir, name, text, exists, written, error);
        for (int n = 0; !created && exists && n < 4; ++n) {
            name = vdir::fileNameForUid(vdir::randomToken());
            created = vdir::createNew(toDir, name, text, exists, written, error);
        }
        if (!created) {
            return false;
        }
        std::string removeError;
        switch (vdir::removeChecked(fromDir, item.fileName, *baseStamp, removeError)) {
        case vdir::ReplaceResult::Done:
        case vdir::ReplaceResult::Gone:
            record = recordFromText(calendarId, name, text, written, parseError);
            state.publish(deriveSnapshot(state.current(), {{{item.calendarId, item.fileName}, nullptr},
                                                           {{calendarId, name}, record}}));
            return record != nullptr;
        case vdir::ReplaceResult::Changed: {
            // Someone changed the old file meanwhile: take our copy back and start again from theirs.
            std::string ignored;
            vdir::removeChecked(toDir, name, written, ignored);
            continue;
        }
        case vdir::ReplaceResult::Failed: {
            std::string ignored;
            vdir::removeChecked(toDir, name, written, ignored);
            error = removeError;
            return false;
        }
        }
    }
    error = "the file of this event keeps changing; try again";
    return false;
}

EventChanges changesOf(const Event& e, bool everything, double start, double end, bool allDay,
                       const std::string& origTitle, double origStart, double origEnd, bool origAllDay,
                       const std::vector<Alarm>& origAlarms) {
    EventChanges c;
    if (everything || e.title() != origTitle) {
        c.title = e.title();
    }
    if (everything || start != origStart || end != origEnd || allDay != origAllDay) {
        c.times = true;
    }
    c.start = start;
    c.end = end;
    c.allDay = allDay;
    if ((everything && !e.alarms().empty()) || (!everything && e.alarms() != origAlarms)) {
        c.alarms = e.alarms();
    }
    return c;
}

// Deletes an item's file unless another program changed it since we read it.
bool removeItemFile(StoreState& state, const ItemRecord& item, StoreError* error) {
    std::string message;
    switch (vdir::removeChecked(state.root + "/" + item.calendarId, item.fileName, item.stamp, message)) {
    case vdir::ReplaceResult::Done:
    case vdir::ReplaceResult::Gone:
        publishItem(state, item.calendarId, item.fileName, nullptr);
        state.postChanged();
        return true;
    case vdir::ReplaceResult::Changed:
        // Their newer version stays; the store shows it once re-read.
        state.refresh({{item.calendarId, item.fileName}}, false);
        state.postChanged();
        return fail(error, StoreError::Code::Conflict, message);
    case vdir::ReplaceResult::Failed:
        break;
    }
    return fail(error, StoreError::Code::Io, message);
}

} // namespace

namespace {

// Our own writes, told apart from other programs' (a sync follows them).
void announceSaved(const EventStore* store) {
    const void* sender = store;
    foundation::dispatch::main().async([sender] {
        foundation::NotificationCenter::defaultCenter().post(EventStore::kSavedNotification, sender);
    });
}

} // namespace

bool EventStore::saveEvent(const std::shared_ptr<Event>& event, Span span, StoreError* error) {
    const bool saved = runSaveEvent(event, span, error);
    if (saved) {
        announceSaved(this);
    }
    return saved;
}

void EventStore::keepFileForRestoring(const std::shared_ptr<Event>& event) const {
    if (!event || event->isNew() || !authorized()) {
        return;
    }
    ensureLoaded();
    auto snap = m_state->current();
    auto it = snap->lookups().byIdentifier.find(event->calendarItemIdentifier());
    if (it == snap->lookups().byIdentifier.end()) {
        return;
    }
    const ItemRecord& item = *snap->items[it->second];
    auto kept = std::make_shared<Event::KeptFile>();
    kept->calendarId = item.calendarId;
    kept->fileName = item.fileName;
    kept->uid = item.uid;
    if (vdir::readFile(m_state->root + "/" + item.calendarId + "/" + item.fileName, kept->text)) {
        event->m_kept = std::move(kept);
    }
}

bool EventStore::restoreEvent(const std::shared_ptr<Event>& event, Span span, StoreError* error) {
    if (!event) {
        return fail(error, StoreError::Code::InvalidItem, "no event");
    }
    if (!authorized()) {
        return fail(error, StoreError::Code::NotAuthorized, "no calendar access");
    }
    ensureLoaded();
    std::lock_guard lock(m_state->writeMutex);
    auto snap = m_state->current();
    if (!event->isNew() && !snap->lookups().byIdentifier.count(event->calendarItemIdentifier())) {
        const auto kept = event->m_kept;
        std::string parseError;
        if (!kept || !recordFromText(kept->calendarId, kept->fileName, kept->text, FileStamp{}, parseError)) {
            // Nothing whole to bring back: what the user sees becomes a new event.
            event->setIdentifier("");
        } else {
            // Where it was; else the calendar it shows (a folder gone too); else the default.
            std::string calendarId = kept->calendarId;
            if (!snap->calendarsById.count(calendarId)) {
                auto shown = event->calendar();
                auto fallback = shown && snap->calendarsById.count(shown->calendarIdentifier()) ? shown
                                                                                                : defaultCalendarForNewEvents();
                if (!fallback) {
                    return fail(error, StoreError::Code::InvalidItem, "the store has no calendar to put the event in");
                }
                calendarId = fallback->calendarIdentifier();
            }
            const std::string dir = m_state->root + "/" + calendarId;
            std::string name = kept->fileName, message;
            FileStamp written;
            bool exists = false;
            bool created = vdir::createNew(dir, name, kept->text, exists, written, message);
            for (int n = 0; !created && exists && n < 4; ++n) {
                name = vdir::fileNameForUid(vdir::randomToken());
                created = vdir::createNew(dir, name, kept->text, exists, written, message);
            }
            if (!created) {
                return fail(error, StoreError::Code::Io, message);
            }
            auto record = recordFromText(calendarId, name, kept->text, written, parseError);
            publishItem(*m_state, calendarId, name, record);
            event->setIdentifier(record->identifier);
            if (!event->calendar() || !snap->calendarsById.count(event->calendar()->calendarIdentifier())) {
                event->setCalendar(m_state->current()->calendarsById.at(calendarId));
            }
        }
    }
    const bool saved = runSaveEvent(event, span, error);
    m_state->postChanged();
    if (saved) {
        announceSaved(this);
    }
    return saved;
}

bool EventStore::runSaveEvent(const std::shared_ptr<Event>& event, Span span, StoreError* error) {
    if (!event) {
        return fail(error, StoreError::Code::InvalidItem, "no event");
    }
    if (!authorized()) {
        return fail(error, StoreError::Code::NotAuthorized, "no calendar access");
    }
    ensureLoaded();
    std::lock_guard lock(m_state->writeMutex);
    auto snap = m_state->current();
    auto local = ZoneResolver::local();
    const double start = event->startDate().timeIntervalSince1970();
    const double end = std::max(start, event->endDate().timeIntervalSince1970());
    std::string message;

    // Everything the user sees, for a new file.
    auto allChanges = [&] {
        EventChanges all = changesOf(*event, true, start, end, event->isAllDay(), "", 0, 0, false, {});
        if (!event->location().empty()) {
            all.location = event->location();
        }
        if (!event->notes().empty()) {
            all.notes = event->notes();
        }
        if (!event->url().empty()) {
            all.url = event->url();
        }
        if (!event->recurrenceRules().empty()) {
            all.rules = event->recurrenceRules();
        }
        return all;
    };
    // The rule text now in the file of `record`, for the event to remember.
    auto ruleOf = [](const std::shared_ptr<const ItemRecord>& record) { return record ? record->master.rrule : std::string(); };
    auto adopt = [&](const std::shared_ptr<const ItemRecord>& record, const std::string& calendarId) {
        event->setIdentifier(record->identifier);
        event->setCalendar(snap->calendarsById.count(calendarId) ? snap->calendarsById.at(calendarId) : nullptr);
        event->m_recurring = record->master.recurs();
        event->m_detached = false;
        event->m_occurrence.reset();
        if (event->m_recurring) {
            event->m_occurrence = event->startDate();
        }
        event->rememberOriginal(ruleOf(record));
    };
    auto saveAsNew = [&](const std::string& calendarId, const EventChanges& all) {
        std::shared_ptr<const ItemRecord> record;
        bool ok = createItem(*m_state, calendarId, "VEVENT",
                             [&](IcsDocument& doc, std::string& err) {
                                 return ItemEditor(doc, "", local, nowSeconds()).applyEvent(all, std::nullopt, err);
                             },
                             record, message);
        if (!ok) {
            return fail(error, StoreError::Code::Io, message);
        }
        adopt(record, calendarId);
        m_state->postChanged();
        return true;
    };

    if (event->isNew()) {
        CalendarPtr calendar = event->calendar() ? event->calendar() : defaultCalendarForNewEvents();
        if (!calendar || !snap->calendarsById.count(calendar->calendarIdentifier())) {
            return fail(error, StoreError::Code::InvalidItem, "the event has no calendar of this store");
        }
        return saveAsNew(calendar->calendarIdentifier(), allChanges());
    }
    auto it = snap->lookups().byIdentifier.find(event->calendarItemIdentifier());
    if (it == snap->lookups().byIdentifier.end()) {
        return fail(error, StoreError::Code::DeletedElsewhere, "this event was deleted by another program");
    }
    const ItemRecord& item = *snap->items[it->second];
    std::string targetCalendar = item.calendarId;
    if (event->calendar() && event->calendar()->calendarIdentifier() != item.calendarId) {
        targetCalendar = event->calendar()->calendarIdentifier();
        if (!snap->calendarsById.count(targetCalendar)) {
            return fail(error, StoreError::Code::InvalidItem, "the event's calendar is not in this store");
        }
    }
    const auto& o = event->m_original;
    EventChanges changes = changesOf(*event, false, start, end, event->isAllDay(), *o.title,
                                     o.start.timeIntervalSince1970(), o.end.timeIntervalSince1970(), o.allDay, *o.alarms);
    const Event::Edits* edits = event->m_edits.get();
    auto changedText = [edits](std::optional<std::string> Event::Edits::*field,
                               const std::string* read) -> std::optional<std::string> {
        if (edits && edits->*field && *(edits->*field) != (read ? *read : std::string())) {
            return edits->*field;
        }
        return std::nullopt;
    };
    changes.location = changedText(&Event::Edits::location, event->m_read.location);
    changes.notes = changedText(&Event::Edits::notes, event->m_read.notes);
    changes.url = changedText(&Event::Edits::url, event->m_read.url);
    const bool rulesChanged = edits && edits->rules && *edits->rules != event->readRules();
    if (rulesChanged) {
        changes.rules = *edits->rules;
    }
    std::optional<double> occurrence;
    if (item.master.recurs() && event->occurrenceDate()) {
        double occ = event->occurrenceDate()->timeIntervalSince1970();
        double seriesStart = item.master.start->instant(*local);
        if (item.orphanOverrides && rulesChanged) {
            return fail(error, StoreError::Code::Unsupported,
                        "this is a changed occurrence of a series kept elsewhere; its repetition cannot be changed here");
        }
        // A new repetition is the series' business: it changes the series from this occurrence on.
        bool fromHere = (span == Span::FutureEvents || rulesChanged) && !item.orphanOverrides;
        const bool unchanged = !changes.title && !changes.times && !changes.alarms && !changes.location &&
                               !changes.notes && !changes.url && !changes.rules && targetCalendar == item.calendarId;
        if (fromHere && std::fabs(occ - seriesStart) >= 1.0) {
            // Nothing to start a new series with: the files stay as they are.
            return unchanged || splitSeries(event, item, occ, targetCalendar, rulesChanged, changes, error);
        }
        if (!fromHere) {
            occurrence = occ;
            changes.times = true; // an override carries its own start and end
        }
    }
    const bool moving = targetCalendar != item.calendarId;
    if (!moving && !changes.title && !changes.times && !changes.alarms && !changes.location && !changes.notes &&
        !changes.url && !changes.rules) {
        return true; // nothing changed: the file is left alone
    }
    Edit edit = [&](IcsDocument& doc, std::string& err) {
        return ItemEditor(doc, item.uid, local, nowSeconds()).applyEvent(changes, occurrence, err);
    };
    // A field we change that the version on disk no longer has as we read it
    // (and not as we set it either) was changed by someone else meanwhile.
    ConflictCheck check = [&](const ItemRecord& onDisk, std::string& err) {
        const ComponentRecord* c = &onDisk.master;
        if (occurrence) {
            for (const auto& moved : onDisk.overrides) {
                if (moved.recurrenceId && std::fabs(moved.recurrenceId->instant(*local) - *occurrence) < 1.0) {
                    c = &moved;
                }
            }
        }
        auto clash = [&](const char* what) {
            err = std::string("another program changed the ") + what +
                  " of this event since it was read; their version is kept";
            return false;
        };
        auto differs = [](const std::string& theirs, const std::string* read, const std::optional<std::string>& mine) {
            return mine && theirs != Event::readText(read) && theirs != *mine;
        };
        if (changes.title && c->summary != *o.title && c->summary != *changes.title) {
            return clash("title");
        }
        if (differs(c->location, event->m_read.location, changes.location)) {
            return clash("location");
        }
        if (differs(c->notes, event->m_read.notes, changes.notes)) {
            return clash("notes");
        }
        if (differs(c->url, event->m_read.url, changes.url)) {
            return clash("link");
        }
        if (changes.rules && onDisk.master.rrule != Event::readText(event->m_read.rrule)) {
            return clash("repetition");
        }
        if (changes.alarms && c->alarms != *o.alarms && c->alarms != *changes.alarms) {
            return clash("alerts");
        }
        const bool timesEdited = start != o.start.timeIntervalSince1970() || end != o.end.timeIntervalSince1970() ||
                                 event->isAllDay() != o.allDay;
        if (timesEdited && c->start && (!occurrence || c != &onDisk.master)) {
            double theirStart = 0, theirEnd = 0;
            spanOf(*c, *local, theirStart, theirEnd);
            auto same = [](double a, double b) { return std::fabs(a - b) < 1.0; };
            const bool asRead = same(theirStart, o.start.timeIntervalSince1970()) &&
                                same(theirEnd, o.end.timeIntervalSince1970()) && c->start->isDate() == o.allDay;
            const bool asMine = same(theirStart, start) && same(theirEnd, end) && c->start->isDate() == event->isAllDay();
            if (!asRead && !asMine) {
                return clash("time");
            }
        }
        return true;
    };
    if (moving) {
        std::shared_ptr<const ItemRecord> record;
        if (!moveItem(*m_state, item, targetCalendar, edit, record, message)) {
            return fail(error, StoreError::Code::Io, message);
        }
        adopt(record, targetCalendar);
        if (occurrence) {
            event->m_recurring = true;
            event->m_detached = true;
            event->m_occurrence = foundation::Date::fromSecondsSince1970(*occurrence);
        }
        m_state->postChanged();
        return true;
    }
    Outcome outcome = patchFile(*m_state, item, edit, message, check);
    if (outcome == Outcome::Vanished) {
        // Removed (or rewritten without this event) by someone else: whether it comes back is the user's call.
        if (m_state->refresh({{item.calendarId, item.fileName}}, false)) {
            m_state->postChanged();
        }
        return fail(error, StoreError::Code::DeletedElsewhere, "this event was deleted by another program");
    }
    if (outcome == Outcome::Conflict) {
        m_state->postChanged();
        return fail(error, StoreError::Code::Conflict, message);
    }
    if (outcome == Outcome::Failed) {
        return fail(error, StoreError::Code::Io, message);
    }
    auto now = m_state->current();
    auto saved = now->lookups().byFile.find({item.calendarId, item.fileName});
    event->rememberOriginal(saved != now->lookups().byFile.end() ? ruleOf(now->items[saved->second]) : item.master.rrule);
    if (occurrence) {
        event->m_detached = true;
    } else if (changes.rules) {
        event->m_recurring = !changes.rules->empty() || !item.master.rdates.empty();
        if (changes.rules->empty()) {
            event->m_recurring = false;
            event->m_occurrence.reset();
        } else if (!event->m_occurrence) {
            event->m_occurrence = event->startDate();
        }
    }
    m_state->postChanged();
    return true;
}

bool EventStore::splitSeries(const std::shared_ptr<Event>& event, const detail::ItemRecord& item, double occurrence,
                             const std::string& calendarId, bool rulesChanged, const detail::EventChanges& changed,
                             StoreError* error) {
    auto local = ZoneResolver::local();
    if (item.master.rrule.empty()) {
        return fail(error, StoreError::Code::Unsupported,
                    "this series repeats on listed dates only; change its occurrences one at a time");
    }
    // A COUNT of the rest leaves out what the old part keeps (left-out dates count too).
    int64_t countBefore = 0;
    {
        ItemRecord bare = item;
        bare.overrides.clear();
        bare.master.exdates.clear();
        bare.master.rdates.clear();
        std::vector<Occurrence> before;
        expandSeries(bare, 0, *local, item.master.start->instant(*local) - 1, occurrence - 0.5, before);
        countBefore = static_cast<int64_t>(before.size());
    }
    // Whether the old part keeps anything to show: else it goes once the rest is written.
    bool keepsSome = false;
    {
        std::vector<Occurrence> before;
        expandSeries(item, 0, *local, item.master.start->instant(*local) - 1, occurrence - 0.5, before);
        keepsSome = !before.empty();
        for (const auto& o : item.overrides) {
            keepsSome = keepsSome || (o.recurrenceId && o.recurrenceId->instant(*local) < occurrence - 0.5);
        }
    }
    std::string oldText;
    if (!vdir::readFile(m_state->root + "/" + item.calendarId + "/" + item.fileName, oldText)) {
        return fail(error, StoreError::Code::DeletedElsewhere, "this event was deleted by another program");
    }
    // The rest of the series becomes a series of its own, a copy of the old one with every property
    // it had: written first, so that a failure to end the old one leaves both intact rather than losing either.
    std::string message;
    std::shared_ptr<const ItemRecord> record;
    if (!createItem(*m_state, calendarId, "VEVENT",
                    [&](IcsDocument& doc, std::string& err) {
                        auto items = doc.items();
                        std::string uid = items.empty() ? vdir::randomToken() : doc.value(items.front(), "UID").value_or("");
                        doc = IcsDocument(oldText);
                        ItemEditor editor(doc, item.uid, local, nowSeconds());
                        // A new repetition starts afresh; the same one keeps what was changed or left out.
                        return editor.keepSeriesFrom(occurrence, uid, countBefore, !rulesChanged, err) &&
                               editor.applyEvent(changed, std::nullopt, err);
                    },
                    record, message)) {
        return fail(error, StoreError::Code::Io, message);
    }
    bool ended = false;
    if (keepsSome) {
        Outcome outcome = patchFile(
            *m_state, item,
            [&](IcsDocument& doc, std::string& err) {
                return ItemEditor(doc, item.uid, local, nowSeconds()).endSeriesBefore(occurrence, err);
            },
            message);
        ended = outcome == Outcome::Done || outcome == Outcome::Unchanged;
    } else {
        StoreError removeError;
        ended = removeItemFile(*m_state, item, &removeError);
        message = removeError.message;
    }
    if (!ended) {
        std::string ignored;
        if (vdir::removeChecked(m_state->root + "/" + calendarId, record->fileName, record->stamp, ignored) ==
            vdir::ReplaceResult::Done) {
            publishItem(*m_state, calendarId, record->fileName, nullptr);
        }
        return fail(error, StoreError::Code::Io, message);
    }
    auto snap = m_state->current();
    event->setIdentifier(record->identifier);
    event->setCalendar(snap->calendarsById.count(calendarId) ? snap->calendarsById.at(calendarId) : nullptr);
    event->m_recurring = record->master.recurs();
    event->m_occurrence = foundation::Date::fromSecondsSince1970(record->master.start->instant(*local));
    event->rememberOriginal(record->master.rrule);
    m_state->postChanged();
    return true;
}

bool EventStore::removeEvent(const std::shared_ptr<Event>& event, Span span, StoreError* error) {
    const bool removed = runRemoveEvent(event, span, error);
    if (removed) {
        announceSaved(this);
    }
    return removed;
}

bool EventStore::runRemoveEvent(const std::shared_ptr<Event>& event, Span span, StoreError* error) {
    if (!event || event->isNew()) {
        return fail(error, StoreError::Code::InvalidItem, "the event was never saved");
    }
    if (!authorized()) {
        return fail(error, StoreError::Code::NotAuthorized, "no calendar access");
    }
    ensureLoaded();
    std::lock_guard lock(m_state->writeMutex);
    auto snap = m_state->current();
    auto it = snap->lookups().byIdentifier.find(event->calendarItemIdentifier());
    if (it == snap->lookups().byIdentifier.end()) {
        return fail(error, StoreError::Code::NotFound, "the event is no longer in the store");
    }
    const ItemRecord& item = *snap->items[it->second];
    auto local = ZoneResolver::local();
    std::string message;
    if (item.master.recurs() && event->occurrenceDate()) {
        double occ = event->occurrenceDate()->timeIntervalSince1970();
        double seriesStart = item.master.start->instant(*local);
        bool wholeSeries = span == Span::FutureEvents && std::fabs(occ - seriesStart) < 1.0;
        if (span == Span::FutureEvents && !wholeSeries) {
            // From the first occurrence still shown, it is the whole series too.
            std::vector<Occurrence> before;
            expandSeries(item, 0, *local, seriesStart - 1, occ - 0.5, before);
            wholeSeries = before.empty() && std::none_of(item.overrides.begin(), item.overrides.end(), [&](const auto& o) {
                              return o.recurrenceId && o.recurrenceId->instant(*local) < occ - 0.5;
                          });
        }
        if (item.orphanOverrides) {
            // Each changed occurrence on its own; the last one takes the file with it.
            span = Span::ThisEvent;
            wholeSeries = item.overrides.size() <= 1;
        }
        if (!wholeSeries) {
            Outcome outcome = patchFile(
                *m_state, item,
                [&](IcsDocument& doc, std::string& err) {
                    ItemEditor editor(doc, item.uid, local, nowSeconds());
                    return span == Span::ThisEvent ? editor.removeOccurrence(occ, err) : editor.endSeriesBefore(occ, err);
                },
                message);
            if (outcome == Outcome::Failed || outcome == Outcome::Vanished) {
                return fail(error, outcome == Outcome::Vanished ? StoreError::Code::NotFound : StoreError::Code::Io,
                            message);
            }
            m_state->postChanged();
            return true;
        }
    }
    return removeItemFile(*m_state, item, error);
}

bool EventStore::saveReminder(const std::shared_ptr<Reminder>& reminder, bool commitNow, StoreError* error) {
    if (!reminder) {
        return fail(error, StoreError::Code::InvalidItem, "no reminder");
    }
    if (commitNow) {
        const bool saved = runSaveReminder(reminder, error);
        if (saved) {
            announceSaved(this);
        }
        return saved;
    }
    std::lock_guard lock(m_state->writeMutex);
    m_state->pending.push_back([this, reminder] { return runSaveReminder(reminder, nullptr); });
    return true;
}

bool EventStore::removeReminder(const std::shared_ptr<Reminder>& reminder, bool commitNow, StoreError* error) {
    if (!reminder || reminder->isNew()) {
        return fail(error, StoreError::Code::InvalidItem, "the reminder was never saved");
    }
    if (commitNow) {
        const bool removed = runRemoveReminder(reminder, error);
        if (removed) {
            announceSaved(this);
        }
        return removed;
    }
    std::lock_guard lock(m_state->writeMutex);
    m_state->pending.push_back([this, reminder] { return runRemoveReminder(reminder, nullptr); });
    return true;
}

bool EventStore::commit(StoreError* error) {
    std::vector<std::function<bool()>> pending;
    {
        std::lock_guard lock(m_state->writeMutex);
        pending.swap(m_state->pending);
    }
    bool ok = true;
    bool any = false;
    for (auto& op : pending) {
        const bool done = op();
        any = any || done;
        ok = done && ok;
    }
    if (any) {
        announceSaved(this);
    }
    if (!ok) {
        return fail(error, StoreError::Code::Io, "some changes could not be saved");
    }
    return true;
}

bool EventStore::runSaveReminder(const std::shared_ptr<Reminder>& reminder, StoreError* error) {
    if (!authorized()) {
        return fail(error, StoreError::Code::NotAuthorized, "no calendar access");
    }
    ensureLoaded();
    std::lock_guard lock(m_state->writeMutex);
    auto snap = m_state->current();
    auto local = ZoneResolver::local();
    const auto& o = reminder->m_original;
    bool everything = reminder->isNew();
    ReminderChanges c;
    if (everything || reminder->title() != o.title) {
        c.title = reminder->title();
    }
    if (everything ? !reminder->notes().empty() : reminder->notes() != o.notes) {
        c.notes = reminder->notes();
    }
    if (everything ? reminder->m_due.has_value() : reminder->m_due != o.due) {
        c.due = true;
        c.dueValue = reminder->m_due;
    }
    if (everything ? reminder->m_startComponents.has_value() : reminder->m_startComponents != o.start) {
        c.start = true;
        c.startValue = reminder->m_startComponents;
    }
    if (everything ? reminder->priority() != 0 : reminder->priority() != o.priority) {
        c.priority = reminder->priority();
    }
    if (everything || reminder->isCompleted() != o.completed) {
        c.completed = reminder->isCompleted();
    }
    if (everything ? !reminder->alarms().empty() : reminder->alarms() != o.alarms) {
        c.alarms = reminder->alarms();
    }
    if (everything ? !reminder->m_rules.empty() : reminder->m_rules != o.rules) {
        c.rules = reminder->m_rules;
    }
    std::string message;
    auto edit = [&](IcsDocument& doc, std::string& err) {
        return ItemEditor(doc, "", local, nowSeconds()).applyReminder(c, err);
    };
    auto remember = [&] {
        reminder->m_original = {reminder->title(), reminder->m_due, reminder->m_startComponents, reminder->m_priority,
                                reminder->m_completed, reminder->m_notes, reminder->alarms(), reminder->m_rules};
    };
    auto saveAsNew = [&](const std::string& calendarId) {
        // Everything the user sees, not only what changed.
        c = ReminderChanges{reminder->title(), reminder->notes(), true, reminder->m_due, true,
                            reminder->m_startComponents, reminder->priority(), reminder->isCompleted(),
                            reminder->alarms(), reminder->m_rules};
        std::shared_ptr<const ItemRecord> record;
        if (!createItem(*m_state, calendarId, "VTODO", edit, record, message)) {
            return fail(error, StoreError::Code::Io, message);
        }
        reminder->setIdentifier(record->identifier);
        reminder->setCalendar(snap->calendarsById.at(calendarId));
        remember();
        m_state->postChanged();
        return true;
    };
    if (everything) {
        CalendarPtr calendar = reminder->calendar() ? reminder->calendar() : defaultCalendarForNewReminders();
        if (!calendar || !snap->calendarsById.count(calendar->calendarIdentifier())) {
            return fail(error, StoreError::Code::InvalidItem, "the reminder has no calendar of this store");
        }
        return saveAsNew(calendar->calendarIdentifier());
    }
    auto it = snap->lookups().byIdentifier.find(reminder->calendarItemIdentifier());
    if (it == snap->lookups().byIdentifier.end()) {
        return fail(error, StoreError::Code::NotFound, "the reminder is no longer in the store");
    }
    const ItemRecord& item = *snap->items[it->second];
    if (reminder->calendar() && reminder->calendar()->calendarIdentifier() != item.calendarId) {
        return fail(error, StoreError::Code::Unsupported, "moving a reminder to another calendar is not supported yet");
    }
    if (!c.title && !c.notes && !c.due && !c.start && !c.priority && !c.completed && !c.alarms && !c.rules) {
        return true;
    }
    ConflictCheck check = [&](const ItemRecord& onDisk, std::string& err) {
        const ComponentRecord& m = onDisk.master;
        const char* what = nullptr;
        if (c.title && m.summary != o.title && m.summary != *c.title) {
            what = "title";
        } else if (c.notes && m.notes != o.notes && m.notes != *c.notes) {
            what = "notes";
        } else if (c.priority && m.priority != o.priority && m.priority != *c.priority) {
            what = "priority";
        } else if (c.completed && m.completed != o.completed && m.completed != *c.completed) {
            what = "completion";
        }
        if (what) {
            err = std::string("another program changed the ") + what + " of this reminder since it was read; their version is kept";
            return false;
        }
        return true;
    };
    Outcome outcome = patchFile(
        *m_state, item,
        [&](IcsDocument& doc, std::string& err) {
            return ItemEditor(doc, item.uid, local, nowSeconds()).applyReminder(c, err);
        },
        message, check);
    if (outcome == Outcome::Vanished) {
        return saveAsNew(item.calendarId);
    }
    if (outcome == Outcome::Conflict) {
        m_state->postChanged();
        return fail(error, StoreError::Code::Conflict, message);
    }
    if (outcome == Outcome::Failed) {
        return fail(error, StoreError::Code::Io, message);
    }
    remember();
    m_state->postChanged();
    return true;
}

bool EventStore::runRemoveReminder(const std::shared_ptr<Reminder>& reminder, StoreError* error) {
    if (!authorized()) {
        return fail(error, StoreError::Code::NotAuthorized, "no calendar access");
    }
    ensureLoaded();
    std::lock_guard lock(m_state->writeMutex);
    auto snap = m_state->current();
    auto it = snap->lookups().byIdentifier.find(reminder->calendarItemIdentifier());
    if (it == snap->lookups().byIdentifier.end()) {
        return fail(error, StoreError::Code::NotFound, "the reminder is no longer in the store");
    }
    const ItemRecord& item = *snap->items[it->second];
    return removeItemFile(*m_state, item, error);
}

std::shared_ptr<Event> Event::eventWithEventStore(const std::shared_ptr<EventStore>& store) {
    auto e = std::make_shared<Event>();
    if (store) {
        e->setCalendar(store->defaultCalendarForNewEvents());
    }
    return e;
}

void Event::readFields(const detail::ComponentRecord& component, const detail::ComponentRecord& master) {
    m_read = {&component.location, &component.notes, &component.url, &master.rrule};
}

const std::vector<RecurrenceRule>& Event::readRules() const {
    if (!m_parsedRules) {
        m_parsedRules = std::make_unique<std::vector<RecurrenceRule>>();
        if (m_read.rrule && !m_read.rrule->empty()) {
            if (auto rule = detail::ruleFromText(*m_read.rrule, *ZoneResolver::local())) {
                m_parsedRules->push_back(*rule);
            }
        }
    }
    return *m_parsedRules;
}

const std::vector<RecurrenceRule>& Event::recurrenceRules() const {
    return m_edits && m_edits->rules ? *m_edits->rules : readRules();
}

void Event::addRecurrenceRule(const RecurrenceRule& rule) {
    auto& rules = edits().rules;
    if (!rules) {
        rules = readRules();
    }
    rules->push_back(rule);
}

std::shared_ptr<Reminder> Reminder::reminderWithEventStore(const std::shared_ptr<EventStore>& store) {
    auto r = std::make_shared<Reminder>();
    if (store) {
        r->setCalendar(store->defaultCalendarForNewReminders());
    }
    return r;
}

} // namespace store
