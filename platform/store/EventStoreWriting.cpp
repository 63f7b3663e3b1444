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

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <sys/statvfs.h>
#include <thread>

namespace store {

using namespace detail;

namespace {

// Returns false so that callers can fail in one statement; a caller that passed no error object
// just gets the false.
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
    // Reading the current snapshot and publishing one derived from it are two steps; callers hold
    // writeMutex so that no other save slips in between and is lost.
    state.publish(deriveSnapshot(state.current(), {{{calendarId, fileName}, std::move(record)}}));
}

// Done and Unchanged both count as success for the callers. Vanished covers a missing file as well
// as a readable file in which the edit no longer finds its item; Conflict means that the other
// program's version wins.
enum class Outcome { Done, Unchanged, Vanished, Conflict, Failed, TooBig };

using Edit = std::function<bool(IcsDocument&, std::string&)>;
// False (with a message) when the version on disk changed a field the edit
// changes too: re-applying the edit would silently drop their change.
using ConflictCheck = std::function<bool(const ItemRecord& onDisk, std::string&)>;

// The store reads no item bigger than this, so it writes none either.
bool tooBig(const std::string& text, std::string& error) {
    // The limit itself is still allowed: a text of exactly kMaxItemBytes passes.
    if (static_cast<int64_t>(text.size()) <= vdir::kMaxItemBytes) {
        return false;
    }
    error = "the item would be " + std::to_string(text.size()) + " bytes, more than the " +
            std::to_string(vdir::kMaxItemBytes) + " the planner reads; nothing written";
    return true;
}

// Unreadable means that a file is there but gave no record within the waiting time, which callers
// must not take for a deletion.
enum class Settled { Readable, Unreadable, Gone };

// Reads the file as its writer leaves it: a program that rewrites a file in
// place leaves it cut short for a moment, and a version caught then would
// look like a file without this item (taken for a deletion) or like a broken
// one. While the file keeps changing it is read again, for up to two
// seconds; one that stays unreadable for a while is broken.
Settled readSettled(const std::string& calendarId, const std::string& fileName, const std::string& path,
                    std::string& text, std::optional<FileStamp>& stamp, std::shared_ptr<const ItemRecord>& record) {
    using Clock = std::chrono::steady_clock;
    // A steady clock, so that setting the system time neither stretches nor cuts the wait.
    const auto giveUp = Clock::now() + std::chrono::seconds(2);
    auto lastChange = Clock::now();
    std::optional<FileStamp> last;
    for (;;) {
        // The stamp is taken before the text. If the file changes in between, the stamp is older
        // than the text, and a later checked replace sees a difference instead of overwriting a
        // version nobody read.
        stamp = vdir::stampOf(path);
        if (!stamp) {
            return Settled::Gone;
        }
        if (!vdir::readFile(path, text)) {
            // The read may have failed because the file went away just now; a second look tells
            // that from a file that is there but cannot be read.
            if (!vdir::stampOf(path)) {
                return Settled::Gone;
            }
            text.clear();
        } else {
            std::string parseError;
            record = recordFromText(calendarId, fileName, text, *stamp, parseError);
            if (record) {
                return Settled::Readable;
            }
        }
        const auto now = Clock::now();
        // A first look or a new stamp starts the quiet time afresh. A broken file that stays as it
        // is gets given up after about 300 ms, while one that changes every 100 ms is followed for
        // the full two seconds.
        if (!last || !(*last == *stamp)) {
            last = stamp;
            lastChange = now;
        }
        if (now >= giveUp || now - lastChange > std::chrono::milliseconds(300)) {
            return Settled::Unreadable;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// An item missing from what the store read may only have been caught while
// another program rewrote its file in place (read as broken for a moment):
// files of its calendar skipped as broken that changed just now are read again
// once they settle. The snapshot holding it again, or null.
std::shared_ptr<const Snapshot> lookAgain(StoreState& state, const std::string& calendarId,
                                          const std::string& identifier) {
    // The closing slash keeps calendar "work" from matching the files of "work2".
    const std::string prefix = state.root + "/" + calendarId + "/";
    std::vector<std::string> names;
    {
        // The names are copied out so that the lock is not held during the reads below, which can
        // wait up to two seconds a file.
        std::lock_guard lock(state.problemsMutex);
        for (const auto& problem : state.problems) {
            // The first test asks for the prefix at the very start, the second rejects files in a
            // folder further down.
            if (problem.first.rfind(prefix, 0) == 0 && problem.first.find('/', prefix.size()) == std::string::npos) {
                names.push_back(problem.first.substr(prefix.size()));
            }
        }
    }
    // Whole seconds brought to nanoseconds, the unit of mtimeNs, so the age below is exact to
    // about a second.
    const int64_t nowNs = static_cast<int64_t>(std::time(nullptr)) * 1000000000;
    int looked = 0;
    for (const auto& name : names) {
        auto stamp = vdir::stampOf(prefix + name);
        // The counter stands last in the chain, so files that are missing or older than ten
        // seconds do not use up the eight looks. That bounds the wait at about 16 seconds, eight
        // files of two seconds.
        if (!stamp || nowNs - stamp->mtimeNs > 10 * int64_t(1000000000) || ++looked > 8) {
            continue;
        }
        std::string text;
        std::shared_ptr<const ItemRecord> record;
        // A file that settles as some other item is left as it is; the search is for this
        // identifier alone.
        if (readSettled(calendarId, name, prefix + name, text, stamp, record) == Settled::Readable &&
            record->identifier == identifier) {
            // The version that settled, not one read again (which could be caught half-written too).
            state.clearProblem(prefix + name);
            publishItem(state, calendarId, name, record);
            auto snap = state.current();
            // The published snapshot is asked once more, because callers look the identifier up in
            // it straight away.
            if (snap->lookups().byIdentifier.count(identifier)) {
                return snap;
            }
        }
    }
    return nullptr;
}

const char* const kBeingRewritten =
    "another program is writing this item's file or left it unreadable; nothing of this change was kept in it";

// What a save wrote, for the caller to read back.
struct Written {
    // Filled in when patchFile ends with Done. After Unchanged it is still null, which tells
    // callers that there is nothing to read back.
    std::shared_ptr<const ItemRecord> record; // the file as it reads back now
    std::shared_ptr<const ItemRecord> base;   // the version the edit went onto
    bool ours = true;                         // false: another program wrote the file again at once
};

// Applies `edit` to the text on disk and replaces the file if its stamp still fits; when another
// program was faster, its version becomes the base and the edit is applied again. `edit` can thus
// run several times and must work from the document it is given. `item` supplies the folder, name
// and UID, not the text. Callers hold writeMutex.
Outcome patchFile(StoreState& state, const ItemRecord& item, const Edit& edit, std::string& error,
                  const ConflictCheck& check = nullptr, Written* out = nullptr) {
    const std::string dir = state.root + "/" + item.calendarId;
    const std::string path = dir + "/" + item.fileName;
    std::string base;
    std::optional<FileStamp> baseStamp;
    std::shared_ptr<const ItemRecord> onDisk;
    switch (readSettled(item.calendarId, item.fileName, path, base, baseStamp, onDisk)) {
    case Settled::Gone:
        error = "the file of this item is gone";
        return Outcome::Vanished;
    case Settled::Unreadable:
        error = kBeingRewritten;
        return Outcome::Conflict;
    case Settled::Readable:
        break;
    }
    // A size below zero, as in a default FileStamp, means "not set"; the tests below rely on that.
    FileStamp oursOnDisk; // set when our version displaced one written during the replace
    std::string fileHolds = base; // as far as we know: theirs, or ours after a replace that displaced theirs
    std::string lastWritten;
    std::shared_ptr<const ItemRecord> lastRecord, lastBase;
    // The one way to Done: publishes the record and, for a caller that asked, notes what was
    // written and which version it went onto.
    auto finish = [&](std::shared_ptr<const ItemRecord> record, const std::string& text,
                      std::shared_ptr<const ItemRecord> wentOnto) {
        publishItem(state, item.calendarId, item.fileName, record);
        if (out) {
            std::string back;
            // Compares the bytes rather than the stamp. A file that cannot be read any more does
            // not count as ours either.
            out->ours = vdir::readFile(path, back) && back == text;
            out->record = record;
            out->base = std::move(wentOnto);
        }
        return Outcome::Done;
    };
    // Six rounds are the limit, so a program that writes without pause cannot hold the save here
    // for good.
    for (int attempt = 0; attempt < 6; ++attempt) {
        // True after a round in which the other program's version did not parse; the first round
        // comes with a record from the read above.
        if (!onDisk) {
            // Their version, displaced by ours, was caught while they still wrote it: what
            // the file holds now is what counts, once it reads.
            switch (readSettled(item.calendarId, item.fileName, path, base, baseStamp, onDisk)) {
            case Settled::Gone:
                error = "the file of this item is gone";
                return Outcome::Vanished;
            case Settled::Unreadable:
                error = kBeingRewritten;
                return Outcome::Conflict;
            case Settled::Readable:
                break;
            }
            fileHolds = base;
            // The file has settled on exactly the text we wrote last, so the save had succeeded
            // after all. The shared record is copied because it needs the stamp of the file as it
            // is now.
            if (oursOnDisk.size >= 0 && base == lastWritten && lastRecord) {
                auto record = std::make_shared<ItemRecord>(*lastRecord);
                record->stamp = *baseStamp;
                return finish(record, lastWritten, lastBase);
            }
            // The file holds something other than our text, so there is nothing of ours left to
            // take back.
            oursOnDisk = FileStamp{};
        }
        // With another UID the fields would be those of a different item and say nothing about a
        // clash; the edit then decides whether it finds its own.
        if (check && onDisk->uid == item.uid && !check(*onDisk, error)) {
            // Our version got onto the disk before the clash was known. `base` still holds the
            // text it displaced.
            if (oursOnDisk.size >= 0) {
                // Put theirs back in place of ours.
                std::string again, putBackError;
                // The put-back is checked against the stamp of our own version, so a third version
                // written meanwhile is not overwritten.
                FileStamp againStamp, written;
                if (vdir::replaceChecked(dir, item.fileName, base, oursOnDisk, again, againStamp, written,
                                         putBackError, &fileHolds) != vdir::ReplaceResult::Done) {
                    // A failed put-back is added to the message; the result is still the conflict
                    // that caused it.
                    error += "; " + putBackError;
                }
            }
            // Their version, as read whole: a read of the file now could catch it half-rewritten.
            publishItem(state, item.calendarId, item.fileName, onDisk);
            return Outcome::Conflict;
        }
        // A fresh document each round, so that nothing of an edit to an older version is carried
        // over.
        IcsDocument doc(base);
        if (!edit(doc, error)) {
            // A version that reads, without this item: it was really removed.
            return Outcome::Vanished;
        }
        std::string text = doc.text();
        // Both comparisons count. If our earlier text displaced theirs, an edit that leaves their
        // version as it is still has to be written, because the file holds the earlier text.
        if (text == base && fileHolds == base) {
            return Outcome::Unchanged;
        }
        if (tooBig(text, error)) {
            return Outcome::TooBig;
        }
        std::string parseError;
        // Parsed before anything is written, so that a text the store could not read back stays
        // off the disk. The stamp is not known yet and is filled in after the replace.
        auto parsed = recordFromText(item.calendarId, item.fileName, text, FileStamp{}, parseError);
        if (!parsed) {
            error = "the change would leave " + path + " unreadable (" + parseError + "); nothing written";
            return Outcome::Failed;
        }
        std::string theirs;
        FileStamp theirsStamp, written;
        // baseStamp belongs to the version the edit went onto; any other version on disk turns
        // into Changed.
        switch (vdir::replaceChecked(dir, item.fileName, text, *baseStamp, theirs, theirsStamp, written, error,
                                     &fileHolds)) {
        case vdir::ReplaceResult::Done: {
            auto record = std::make_shared<ItemRecord>(*parsed);
            record->stamp = written;
            return finish(record, text, onDisk);
        }
        case vdir::ReplaceResult::Changed:
            // Someone else wrote the file since: apply the same edit to their version.
            // When ours displaced theirs, ours is what the file holds now.
            fileHolds = written.size >= 0 ? text : theirs;
            // Moving `theirs` away has to wait until fileHolds has had its copy.
            base = std::move(theirs);
            baseStamp = theirsStamp;
            // Set when ours displaced theirs. The next round needs it to put theirs back after a
            // clash, or to see that our text is the one that stayed.
            oursOnDisk = written;
            lastWritten = text;
            lastRecord = parsed;
            // Must be taken before onDisk is replaced just below: it is the version that
            // lastWritten was built on.
            lastBase = onDisk;
            // Null when it does not read: then the file itself is read again at the top.
            onDisk = recordFromText(item.calendarId, item.fileName, base, *baseStamp, parseError);
            continue;
        case vdir::ReplaceResult::Gone:
            // Removed by another program while we wrote: as if it had been gone before.
            return Outcome::Vanished;
        case vdir::ReplaceResult::Failed:
            return Outcome::Failed;
        }
    }
    // Another program writing the same file all the while: theirs against ours, as any clash.
    error = "another program keeps changing " + path + " while this change is saved";
    return Outcome::Conflict;
}

// Writes a new file in `calendarId` holding what `edit` makes of `baseText(uid)`, by
// default one empty component of `kind`. `code` says why it failed.
bool createItem(StoreState& state, const std::string& calendarId, const std::string& kind, const Edit& edit,
                std::shared_ptr<const ItemRecord>& record, std::string& error, StoreError::Code* code = nullptr,
                const std::function<std::string(const std::string& uid)>& baseText = nullptr) {
    const std::string dir = state.root + "/" + calendarId;
    auto failWith = [&](StoreError::Code c) {
        if (code) {
            *code = c;
        }
        return false;
    };
    for (int attempt = 0; attempt < 4; ++attempt) {
        // A new UID each time, so the file name and the UID inside the text keep belonging
        // together. The edit therefore runs again on a new document.
        std::string uid = vdir::randomToken();
        std::string name = vdir::fileNameForUid(uid);
        IcsDocument doc(baseText ? baseText(uid) : ItemEditor::newItemText(kind, uid));
        if (!edit(doc, error)) {
            // An edit that fails on a fresh document would fail again, so there is no retry.
            return failWith(StoreError::Code::InvalidItem);
        }
        std::string text = doc.text();
        if (tooBig(text, error)) {
            return failWith(StoreError::Code::TooBig);
        }
        std::string parseError;
        auto parsed = recordFromText(calendarId, name, text, FileStamp{}, parseError);
        if (!parsed) {
            error = "the new item would be unreadable (" + parseError + "); nothing written";
            return failWith(StoreError::Code::InvalidItem);
        }
        bool exists = false;
        FileStamp written;
        // createNew does not replace a file. `exists` tells a taken name, which is worth another
        // try, from an error of the file system, which is not.
        if (vdir::createNew(dir, name, text, exists, written, error)) {
            auto made = std::make_shared<ItemRecord>(*parsed);
            made->stamp = written;
            record = made;
            // Published after the file is there, so the snapshot does not show an item that has no
            // file.
            publishItem(state, calendarId, name, record);
            return true;
        }
        if (!exists) {
            return failWith(StoreError::Code::Io);
        }
    }
    return failWith(StoreError::Code::Io);
}

// Moves an item to another calendar with `edit` applied: the new file is written
// first and the old one removed after, so a failure leaves one whole copy.
bool moveItem(StoreState& state, const ItemRecord& item, const std::string& calendarId, const Edit& edit,
              std::shared_ptr<const ItemRecord>& record, std::string& error, StoreError::Code* code = nullptr,
              std::shared_ptr<const ItemRecord>* movedFrom = nullptr) {
    const std::string fromDir = state.root + "/" + item.calendarId;
    const std::string toDir = state.root + "/" + calendarId;
    // A new round starts when the old file changed during the move; the edit is then applied to
    // the newer text, so it must bear being run again.
    for (int attempt = 0; attempt < 6; ++attempt) {
        std::string base;
        // Stamp first, text second, as in readSettled: a change in between makes the removal below
        // fail its check instead of losing that change.
        auto baseStamp = vdir::stampOf(fromDir + "/" + item.fileName);
        if (!baseStamp || !vdir::readFile(fromDir + "/" + item.fileName, base)) {
            error = "the file of this event is gone";
            return false;
        }
        // Hands back the version the edit went onto, so that the caller can tell merged values
        // from lost ones.
        if (movedFrom) {
            std::string parseError;
            *movedFrom = recordFromText(item.calendarId, item.fileName, base, *baseStamp, parseError);
        }
        IcsDocument doc(base);
        if (!edit(doc, error)) {
            return false;
        }
        std::string text = doc.text();
        if (tooBig(text, error)) {
            if (code) {
                *code = StoreError::Code::TooBig;
            }
            return false;
        }
        std::string parseError;
        // This tests readability alone. The record to publish is made later, when the final name
        // and stamp are known.
        if (!recordFromText(calendarId, item.fileName, text, FileStamp{}, parseError)) {
            error = "the change would leave the event unreadable (" + parseError + "); nothing written";
            return false;
        }
        // The same name keeps the UID's file name; taken, a fresh one.
        std::string name = item.fileName;
        FileStamp written;
        bool exists = false;
        bool created = vdir::createNew(toDir, name, text, exists, written, error);
        // A taken name is swapped for up to four random ones. The text stays the same, so the item
        // keeps its UID under another file name.
        for (int n = 0; !created && exists && n < 4; ++n) {
            name = vdir::fileNameForUid(vdir::randomToken());
            created = vdir::createNew(toDir, name, text, exists, written, error);
        }
        if (!created) {
            return false;
        }
        std::string removeError;
        // The old file goes if it is still the version that was copied. One that is already gone
        // is fine too, since the copy is in place.
        switch (vdir::removeChecked(fromDir, item.fileName, *baseStamp, removeError)) {
        case vdir::ReplaceResult::Done:
        case vdir::ReplaceResult::Gone:
            record = recordFromText(calendarId, name, text, written, parseError);
            // Both changes go into one snapshot, so readers do not see the event twice or not at
            // all in between.
            state.publish(deriveSnapshot(state.current(), {{{item.calendarId, item.fileName}, nullptr},
                                                           {{calendarId, name}, record}}));
            return record != nullptr;
        case vdir::ReplaceResult::Changed: {
            // Someone changed the old file meanwhile: take our copy back and start again from theirs.
            std::string ignored;
            vdir::removeChecked(toDir, name, written, ignored);
            // Leaves the switch and starts the next round of the loop. The copy was taken back
            // under its own stamp, so a version another program made of it stays.
            continue;
        }
        case vdir::ReplaceResult::Failed: {
            std::string ignored;
            // The old file could not be removed, so the copy goes again; otherwise the event would
            // be in both calendars.
            vdir::removeChecked(toDir, name, written, ignored);
            error = removeError;
            return false;
        }
        }
    }
    error = "another program keeps changing the file of this event while it is moved";
    if (code) {
        *code = StoreError::Code::Conflict;
    }
    return false;
}

// Collects what an edit has to write. With `everything`, for a new file, the title and times are
// included in any case and the original values play no part.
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
    // Filled in even when the times did not change, because runSaveEvent turns `times` on
    // afterwards for a single occurrence and then needs them.
    c.start = start;
    c.end = end;
    c.allDay = allDay;
    // For a known event, removing the last alarm is a change too: the list is set but empty,
    // unlike one that is not set. A new event without alarms leaves it unset.
    if ((everything && !e.alarms().empty()) || (!everything && e.alarms() != origAlarms)) {
        c.alarms = e.alarms();
    }
    return c;
}

// {"title", "end"} becomes "title, end"; no fields give an empty text, which callers read as "no
// difference".
std::string joined(const std::vector<std::string>& fields) {
    std::string out;
    for (const auto& f : fields) {
        out += (out.empty() ? "" : ", ") + f;
    }
    return out;
}

// What the user saw of an event, field by field.
struct ShownEvent {
    std::string title, location, notes, url;
    double start = 0, end = 0;
    bool allDay = false;
    std::vector<Alarm> alarms;
};

ShownEvent shownOf(const Event& e) {
    // An end before the start is raised to the start, as runSaveEvent does for what it writes, so
    // the two can be compared.
    const double start = e.startDate().timeIntervalSince1970();
    return {e.title(), e.location(), e.notes(), e.url(), start, std::max(start, e.endDate().timeIntervalSince1970()),
            e.isAllDay(), e.alarms()};
}

ShownEvent shownOf(const ComponentRecord& c, const Zone& local) {
    // The two zeros are placeholders that spanOf fills in on the next line. Whether the event is
    // all-day follows from its start being a plain date.
    ShownEvent s{c.summary, c.location, c.notes, c.url, 0, 0, c.start && c.start->isDate(), c.alarms};
    spanOf(c, local, s.start, s.end);
    return s;
}

// What a save must read back as: the user's value where they changed a field
// (from `read`, what they were shown), else the value of the version the edit
// went onto (`base`: another program's change, merged in).
ShownEvent expectedAfter(const ShownEvent& mine, const ShownEvent& read, const ShownEvent* base) {
    // Without a base there is nothing to merge: either the file is new or the version before did
    // not yield this component.
    if (!base) {
        return mine;
    }
    ShownEvent e = mine;
    // Equal to what was shown means untouched, and then the base's value is expected. Shown
    // "Lunch", left alone and changed to "Dinner" elsewhere, "Dinner" is expected; had the user
    // typed "Brunch", it would be "Brunch".
    auto pick = [](auto& out, const auto& m, const auto& r, const auto& b) {
        if (m == r) {
            out = b;
        }
    };
    pick(e.title, mine.title, read.title, base->title);
    pick(e.location, mine.location, read.location, base->location);
    pick(e.notes, mine.notes, read.notes, base->notes);
    pick(e.url, mine.url, read.url, base->url);
    pick(e.alarms, mine.alarms, read.alarms, base->alarms);
    // Start, end and all-day go together: one side's start with the other side's end could make a
    // span that nobody chose.
    if (mine.start == read.start && mine.end == read.end && mine.allDay == read.allDay) {
        e.start = base->start;
        e.end = base->end;
        e.allDay = base->allDay;
    }
    return e;
}

// The fields `saved` (read back from the file) does not hold as expected, joined by ", ".
std::string eventDifferences(const ShownEvent& saved, const ShownEvent& expected, const Zone& local) {
    std::vector<std::string> out;
    // The expected text is first brought to the form ItemEditor stores, since `saved` comes from
    // the file and `expected` may be as typed.
    if (saved.title != ItemEditor::storedText(expected.title)) {
        out.push_back("title");
    }
    if (saved.location != ItemEditor::storedText(expected.location)) {
        out.push_back("location");
    }
    if (saved.notes != ItemEditor::storedText(expected.notes)) {
        out.push_back("notes");
    }
    if (saved.url != ItemEditor::storedUri(expected.url)) {
        out.push_back("link");
    }
    // With one side in days and the other in times, start and end cannot be compared sensibly, so
    // this difference is reported alone.
    if (saved.allDay != expected.allDay) {
        out.push_back("all-day");
    } else if (saved.allDay) {
        // Days, not instants: the file holds dates, the event the times of its days.
        auto day = [&](double t) { return local.wallAt(t, true); };
        if (!(day(saved.start) == day(expected.start))) {
            out.push_back("start");
        }
        // The end of an all-day event is the first moment after it: 3 May ends at midnight of 4
        // May, and one second less falls on 3 May again. The max keeps an event without length
        // from slipping to the day before.
        if (!(day(std::max(saved.start, saved.end - 1)) == day(std::max(expected.start, expected.end - 1)))) {
            out.push_back("end");
        }
    } else {
        // Calendar files hold whole seconds, so a fraction lost in writing is no difference.
        if (std::fabs(saved.start - expected.start) >= 1.0) {
            out.push_back("start");
        }
        if (std::fabs(saved.end - expected.end) >= 1.0) {
            out.push_back("end");
        }
    }
    if (saved.alarms != expected.alarms) {
        out.push_back("alerts");
    }
    return joined(out);
}

// Another program's values merged into the save become the event's, so that it shows what is on disk.
void takeMerged(Event& e, const ShownEvent& mine, const ShownEvent& expected) {
    // A field is set when the merge gave it another value than the event had. `mine` must
    // therefore have been taken from the event before the save.
    if (expected.title != mine.title) {
        e.setTitle(expected.title);
    }
    if (expected.location != mine.location) {
        e.setLocation(expected.location);
    }
    if (expected.notes != mine.notes) {
        e.setNotes(expected.notes);
    }
    if (expected.url != mine.url) {
        e.setUrl(expected.url);
    }
    if (expected.alarms != mine.alarms) {
        e.setAlarms(expected.alarms);
    }
    // Set as a group, just as expectedAfter merged them.
    if (expected.start != mine.start || expected.end != mine.end || expected.allDay != mine.allDay) {
        e.setStartDate(foundation::Date::fromSecondsSince1970(expected.start));
        e.setEndDate(foundation::Date::fromSecondsSince1970(expected.end));
        e.setAllDay(expected.allDay);
    }
}

// What the user saw of a reminder.
struct ShownReminder {
    std::string title, notes;
    // Kept as the day and clock time written, without a zone, so comparing two reminders compares
    // what is written and not instants.
    std::optional<WallTime> due, start;
    bool completed = false;
    int32_t priority = 0;
};

// Components without an hour become a plain date. Missing parts are filled in: year 1970, month 1,
// day 1, and 0 for minute and second. The year 2024, month 5 and day 3 give the date 3 May 2024
// with isDate set.
std::optional<WallTime> wallOf(const std::optional<foundation::DateComponents>& c) {
    if (!c) {
        return std::nullopt;
    }
    WallTime w;
    w.year = static_cast<int32_t>(c->year.value_or(1970));
    w.month = static_cast<int32_t>(c->month.value_or(1));
    w.day = static_cast<int32_t>(c->day.value_or(1));
    w.isDate = !c->hour;
    if (c->hour) {
        w.hour = static_cast<int32_t>(*c->hour);
        w.minute = static_cast<int32_t>(c->minute.value_or(0));
        w.second = static_cast<int32_t>(c->second.value_or(0));
    }
    return w;
}

// Drops the zone of a value from the file, so that it compares with the components above.
std::optional<WallTime> wallOf(const std::optional<TimeValue>& v) {
    return v ? std::optional<WallTime>(v->wall) : std::nullopt;
}

ShownReminder shownOf(const Reminder& r) {
    return {r.title(), r.notes(), wallOf(r.dueDateComponents()), wallOf(r.startDateComponents()), r.isCompleted(),
            r.priority()};
}

ShownReminder shownOf(const ComponentRecord& c) {
    return {c.summary, c.notes, wallOf(c.due), wallOf(c.start), c.completed, c.priority};
}

// The same merge as for events, except that due and start are picked one by one. A reminder the
// user renamed and another program ticked is expected to have the new name and be completed.
ShownReminder expectedAfter(const ShownReminder& mine, const ShownReminder& read, const ShownReminder* base) {
    if (!base) {
        return mine;
    }
    ShownReminder e = mine;
    auto pick = [](auto& out, const auto& m, const auto& r, const auto& b) {
        if (m == r) {
            out = b;
        }
    };
    pick(e.title, mine.title, read.title, base->title);
    pick(e.notes, mine.notes, read.notes, base->notes);
    pick(e.due, mine.due, read.due, base->due);
    pick(e.start, mine.start, read.start, base->start);
    pick(e.completed, mine.completed, read.completed, base->completed);
    pick(e.priority, mine.priority, read.priority, base->priority);
    return e;
}

std::string reminderDifferences(const ShownReminder& saved, const ShownReminder& expected) {
    std::vector<std::string> out;
    if (saved.title != ItemEditor::storedText(expected.title)) {
        out.push_back("title");
    }
    if (saved.notes != ItemEditor::storedText(expected.notes)) {
        out.push_back("notes");
    }
    // Compares the optionals whole, so a due date that appeared or went missing is a difference as
    // well.
    if (saved.due != expected.due) {
        out.push_back("due date");
    }
    // A start the reminder does not hold is the file's business (another program's DTSTART).
    if (expected.start && saved.start != expected.start) {
        out.push_back("start");
    }
    if (saved.completed != expected.completed) {
        out.push_back("completion");
    }
    if (saved.priority != expected.priority) {
        out.push_back("priority");
    }
    return joined(out);
}

// The component of `record` a save of this occurrence (or of the series) wrote.
const ComponentRecord* savedComponent(const ItemRecord& record, std::optional<double> occurrence, const Zone& local) {
    // Finds the component by RECURRENCE-ID, the place it had in the series, because its own start
    // may have been moved. A second of slack absorbs rounding. Null means that the file has no
    // changed version of this occurrence.
    if (occurrence) {
        for (const auto& o : record.overrides) {
            if (o.recurrenceId && std::fabs(o.recurrenceId->instant(local) - *occurrence) < 1.0) {
                return &o;
            }
        }
        return nullptr;
    }
    // With orphanOverrides the master is no series to show, so there is nothing to return. The
    // pointer leads into `record` and is good as long as that lives.
    return record.orphanOverrides ? nullptr : &record.master;
}

// The occurrence of a repeating reminder after its current one (its DTSTART,
// or its DUE when it has no start), in the forms its file writes them.
struct NextOccurrence {
    // The value updates the reminder in memory and the line goes into the file. A reminder without
    // a start leaves `start` unset and its line empty.
    std::optional<TimeValue> start, due;
    std::string startLine, dueLine;
};

std::optional<NextOccurrence> nextOccurrenceOf(const ItemRecord& item, const Zone& local) {
    // A copy without the changed occurrences, so that the expansion gives the dates of the series
    // itself.
    ItemRecord series = item;
    series.overrides.clear();
    ComponentRecord& m = series.master;
    const bool fromDue = !m.start;
    if (fromDue) {
        // Expansion needs a start, so a reminder that has just a due date repeats from that.
        m.start = m.due;
    }
    if (!m.start) {
        return std::nullopt;
    }
    const double current = m.start->instant(local);
    std::vector<Occurrence> found;
    // Searches in windows of 400 days and stops at the first that holds something. A yearly rule
    // is found at once; one for 29 February, starting in 2024, is found 1461 days on, in the
    // fourth window. After about a hundred years the series counts as finished.
    const double step = 400 * 86400.0;
    for (double from = current + 1; found.empty() && from < current + 100 * 366 * 86400.0; from += step) {
        expandSeries(series, 0, local, from, from + step, found);
    }
    std::optional<double> nextStart;
    for (const auto& occ : found) {
        // Takes the earliest hit without relying on their order. The half second keeps the current
        // occurrence from being found again through rounding.
        if (occ.overrideIndex < 0 && occ.originalStart > current + 0.5 && (!nextStart || occ.originalStart < *nextStart)) {
            nextStart = occ.originalStart;
        }
    }
    if (!nextStart) {
        return std::nullopt;
    }
    NextOccurrence next;
    TimeValue start = occurrenceValue(m, local, *nextStart);
    // The shift is counted in clock time, not in elapsed time. A weekly reminder starting at 09:00
    // and due at 17:00 moves by 604800 seconds and is due at 17:00 again, even if the clocks
    // change in between.
    const int64_t shift = wallSeconds(start.wall) - wallSeconds(m.start->wall);
    if (!fromDue) {
        next.start = start;
        next.startLine = ItemEditor::formatTime("DTSTART", start);
    }
    if (item.master.due) {
        // Taken from the untouched item and moved by the same shift, which keeps the distance
        // between start and due.
        TimeValue due = *item.master.due;
        due.wall = wallFromSeconds(wallSeconds(due.wall) + shift, due.isDate());
        next.due = due;
        next.dueLine = ItemEditor::formatTime("DUE", due);
    }
    return next;
}

// `c` moved to the day (and time) of `w`, its zone kept.
foundation::DateComponents shiftedTo(foundation::DateComponents c, const WallTime& w) {
    c.year = w.year;
    c.month = w.month;
    c.day = w.day;
    // A date without a time stays one, and a plain date as the target leaves the clock time as it
    // was.
    if (c.hour && !w.isDate) {
        c.hour = w.hour;
        c.minute = w.minute;
        c.second = w.second;
    }
    return c;
}

bool notAsShown(StoreError* out, const std::string& fields) {
    // The file has been written when this is reported: false means here that the result differs
    // from what was shown, not that nothing was saved.
    return fail(out, StoreError::Code::NotAsShown,
                "the saved item reads back with another " + fields + " than was shown; the file holds what it reads back as");
}

// Deletes an item's file unless another program changed it since we read it.
bool removeItemFile(StoreState& state, const ItemRecord& item, StoreError* error) {
    std::string message;
    // item.stamp is the version the store read; a newer one is not deleted. A file that is already
    // gone is as good as removed.
    switch (vdir::removeChecked(state.root + "/" + item.calendarId, item.fileName, item.stamp, message)) {
    case vdir::ReplaceResult::Done:
    case vdir::ReplaceResult::Gone:
        // The missing record takes the item out of the snapshot.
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

// Why a write failed, for the user: the file system's state where it tells (a
// read-only mount refuses before any call could say EROFS), else the system's
// words, which every failed write puts into its message.
StoreError::Reason reasonOf(const std::string& message, const std::vector<std::string>& dirs) {
    for (const auto& dir : dirs) {
        struct statvfs fs {};
        // A folder that cannot be asked, such as one that does not exist, is skipped and the next
        // one tried.
        if (::statvfs(dir.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY))
            return StoreError::Reason::ReadOnly;
    }
    // Looks for the system's own wording inside the message, so it depends on the message having
    // been built with strerror in the same language.
    auto says = [&](int code) { return message.find(std::strerror(code)) != std::string::npos; };
    if (says(ENOSPC) || says(EDQUOT))
        return StoreError::Reason::DiskFull;
    if (says(EROFS))
        return StoreError::Reason::ReadOnly;
    if (says(EACCES) || says(EPERM) || message.find("is read-only") != std::string::npos)
        return StoreError::Reason::NoPermission;
    if (says(EFBIG))
        return StoreError::Reason::TooBig;
    return StoreError::Reason::Unknown;
}

// Fills in the reason of a failed write of `item`: its calendar folders (where
// it is and where it goes) and the store's root are looked at.
void explainFailure(StoreState& state, const CalendarItem& item, StoreError* error) {
    // The code says it all here, so no folder has to be looked at.
    if (error && error->code == StoreError::Code::TooBig) {
        error->reason = StoreError::Reason::TooBig;
        return;
    }
    // A reason that is already set stays, and codes other than Io explain themselves. Calling this
    // twice for one error changes nothing more.
    if (!error || error->code != StoreError::Code::Io || error->reason != StoreError::Reason::Unknown)
        return;
    std::vector<std::string> dirs;
    if (item.calendar())
        dirs.push_back(state.root + "/" + item.calendar()->calendarIdentifier());
    auto snap = state.current();
    // The folder the item lies in now can differ from its calendar's when it is being moved, and
    // either may be the one that refuses.
    if (auto it = snap->lookups().byIdentifier.find(item.calendarItemIdentifier());
        it != snap->lookups().byIdentifier.end())
        dirs.push_back(state.root + "/" + snap->items[it->second]->calendarId);
    dirs.push_back(state.root);
    error->reason = reasonOf(error->message, dirs);
}

// What the read path would refuse is not written: the texts alone already pass its limit.
bool tooBigToReadBack(std::initializer_list<const std::string*> texts, StoreError* error) {
    // A cheap first test before any lock or file is touched. It adds up the plain texts; tooBig
    // later measures the finished file, which can still be over the limit when this sum is not.
    size_t bytes = 0;
    for (const auto* text : texts)
        bytes += text->size();
    if (bytes <= static_cast<size_t>(vdir::kMaxItemBytes))
        return false;
    if (error)
        *error = StoreError{StoreError::Code::TooBig, "the item would be too big to be read back; nothing written",
                            StoreError::Reason::TooBig};
    return true;
}

} // namespace

namespace {

// Our own writes, told apart from other programs' (a sync follows them).
void announceSaved(const EventStore* store) {
    // The store's address goes along as the sender, which lets a listener tell which store saved.
    const void* sender = store;
    foundation::dispatch::main().async([sender] {
        foundation::NotificationCenter::defaultCenter().post(EventStore::kSavedNotification, sender);
    });
}

} // namespace

StoreError::Reason EventStore::reasonOfFailure(const std::string& message, const std::vector<std::string>& folders) {
    return reasonOf(message, folders);
}

bool EventStore::saveEvent(const std::shared_ptr<Event>& event, Span span, StoreError* error) {
    // A null event passes this test and is reported by runSaveEvent. A text that is too long
    // returns here with its reason already set.
    if (event && tooBigToReadBack({&event->title(), &event->location(), &event->notes(), &event->url()}, error)) {
        return false;
    }
    const bool saved = runSaveEvent(event, span, error);
    if (saved) {
        announceSaved(this);
    } else if (event) {
        explainFailure(*m_state, *event, error);
    }
    return saved;
}

// Keeps the file's full text with the event, so that restoreEvent can bring back properties the
// event itself does not show. It has to run before the removal: afterwards the identifier is no
// longer in the snapshot and nothing is kept.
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
    // If the file cannot be read, a copy kept earlier stays in place.
    if (vdir::readFile(m_state->root + "/" + item.calendarId + "/" + item.fileName, kept->text)) {
        event->m_kept = std::move(kept);
    }
}

// An event still in the store is just saved. One that is gone gets its kept file back first and
// the user's values are then saved onto it; without a usable file it becomes a new event.
bool EventStore::restoreEvent(const std::shared_ptr<Event>& event, Span span, StoreError* error) {
    if (!event) {
        return fail(error, StoreError::Code::InvalidItem, "no event");
    }
    if (!authorized()) {
        return fail(error, StoreError::Code::NotAuthorized, "no calendar access");
    }
    if (tooBigToReadBack({&event->title(), &event->location(), &event->notes(), &event->url()}, error)) {
        return false;
    }
    ensureLoaded();
    // Held through runSaveEvent below, which locks writeMutex again on the same thread; that needs
    // a mutex that allows it, as a plain std::mutex would block.
    std::lock_guard lock(m_state->writeMutex);
    auto snap = m_state->current();
    if (!event->isNew() && !snap->lookups().byIdentifier.count(event->calendarItemIdentifier())) {
        const auto kept = event->m_kept;
        std::string parseError;
        // The kept text is parsed before anything is written, so that an unreadable file is not
        // brought back.
        if (!kept || !recordFromText(kept->calendarId, kept->fileName, kept->text, FileStamp{}, parseError)) {
            // Nothing whole to bring back: what the user sees becomes a new event.
            event->setIdentifier("");
        } else {
            // Where it was; else the calendar it shows (a folder gone too); else the default.
            std::string calendarId = kept->calendarId;
            // The list of calendars may have changed since the file was kept.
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
            // When another file has taken the old name, up to four random names are tried; the
            // text and its UID stay as kept.
            for (int n = 0; !created && exists && n < 4; ++n) {
                name = vdir::fileNameForUid(vdir::randomToken());
                created = vdir::createNew(dir, name, kept->text, exists, written, message);
            }
            if (!created) {
                fail(error, StoreError::Code::Io, message);
                explainFailure(*m_state, *event, error);
                return false;
            }
            auto record = recordFromText(calendarId, name, kept->text, written, parseError);
            publishItem(*m_state, calendarId, name, record);
            // The event takes the identifier of the file just written, by which runSaveEvent finds
            // it below.
            event->setIdentifier(record->identifier);
            if (!event->calendar() || !snap->calendarsById.count(event->calendar()->calendarIdentifier())) {
                event->setCalendar(m_state->current()->calendarsById.at(calendarId));
            }
        }
    }
    const bool saved = runSaveEvent(event, span, error);
    // Posted after a failed save too, because the kept file may be back in the store by then.
    m_state->postChanged();
    if (saved) {
        announceSaved(this);
    } else {
        explainFailure(*m_state, *event, error);
    }
    return saved;
}

// Finds what the user changed by comparing the event with what it was read as, and writes just
// that. A new event gets a file, one with another calendar is moved, a later occurrence saved with
// those after it splits the series, and the rest is patched in place. What was written is then
// compared with what the user saw.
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
        // The blank originals are not looked at, since `everything` is set.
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
    // Ties the event to the file just written, so that the next save finds it and compares with
    // today's values. It has to come after readBack, which can still put merged values into the
    // event.
    auto adopt = [&](const std::shared_ptr<const ItemRecord>& record, const std::string& calendarId) {
        event->setIdentifier(record->identifier);
        event->setCalendar(snap->calendarsById.count(calendarId) ? snap->calendarsById.at(calendarId) : nullptr);
        event->m_recurring = record->master.recurs();
        event->m_detached = false;
        event->m_occurrence.reset();
        if (event->m_recurring) {
            // An event that repeats is shown as its first occurrence, so that a later save knows
            // which one it stands for.
            event->m_occurrence = event->startDate();
        }
        event->rememberOriginal(ruleOf(record));
    };
    // Every save is read back: what the file now says must be what the user saw
    // (`read`: what they were shown first; `base`: the version the edit went onto).
    const ShownEvent mine = shownOf(*event);
    // True when the file holds what is expected; otherwise it fills in the error and gives false.
    // `read` and `base` are null for a new file, where nothing can have been merged.
    auto readBack = [&](const ItemRecord& record, std::optional<double> occurrence, const ShownEvent* read,
                        const ItemRecord* base) {
        const ComponentRecord* saved = savedComponent(record, occurrence, *local);
        if (!saved) {
            return notAsShown(error, "occurrence");
        }
        std::optional<ShownEvent> theirs;
        if (read && base) {
            // If the version before had no component for this occurrence, there is nothing to
            // merge and the user's own values are expected.
            if (const ComponentRecord* b = savedComponent(*base, occurrence, *local)) {
                theirs = shownOf(*b, *local);
            }
        }
        const ShownEvent expected = expectedAfter(mine, read ? *read : mine, theirs ? &*theirs : nullptr);
        const std::string fields = eventDifferences(shownOf(*saved, *local), expected, *local);
        // Done whether or not the comparison found differences, so that the event shows what the
        // other program contributed.
        takeMerged(*event, mine, expected);
        return fields.empty() ? true : notAsShown(error, fields);
    };
    auto saveAsNew = [&](const std::string& calendarId, const EventChanges& all) {
        std::shared_ptr<const ItemRecord> record;
        // createItem replaces this when it fails for a more telling cause.
        StoreError::Code code = StoreError::Code::Io;
        bool ok = createItem(*m_state, calendarId, "VEVENT",
                             [&](IcsDocument& doc, std::string& err) {
                                 return ItemEditor(doc, "", local, nowSeconds()).applyEvent(all, std::nullopt, err);
                             },
                             record, message, &code);
        if (!ok) {
            return fail(error, code, message);
        }
        const bool asShown = readBack(*record, std::nullopt, nullptr, nullptr);
        adopt(record, calendarId);
        m_state->postChanged();
        return asShown;
    };

    if (event->isNew()) {
        CalendarPtr calendar = event->calendar() ? event->calendar() : defaultCalendarForNewEvents();
        // The event may carry a calendar that has since gone, so the current snapshot is asked by
        // identifier.
        if (!calendar || !snap->calendarsById.count(calendar->calendarIdentifier())) {
            return fail(error, StoreError::Code::InvalidItem, "the event has no calendar of this store");
        }
        return saveAsNew(calendar->calendarIdentifier(), allChanges());
    }
    auto it = snap->lookups().byIdentifier.find(event->calendarItemIdentifier());
    // Before an event is called deleted, its calendar is searched for a file that was caught
    // half-written.
    if (it == snap->lookups().byIdentifier.end() && event->calendar()) {
        if (auto again = lookAgain(*m_state, event->calendar()->calendarIdentifier(), event->calendarItemIdentifier())) {
            m_state->postChanged();
            // The lookup must be repeated, since an iterator from the old snapshot means nothing
            // in the new one.
            snap = again;
            it = snap->lookups().byIdentifier.find(event->calendarItemIdentifier());
        }
    }
    if (it == snap->lookups().byIdentifier.end()) {
        return fail(error, StoreError::Code::DeletedElsewhere, "this event was deleted by another program");
    }
    // A reference into the snapshot. `snap` keeps it alive to the end of the function, even after
    // newer snapshots are published.
    const ItemRecord& item = *snap->items[it->second];
    std::string targetCalendar = item.calendarId;
    if (event->calendar() && event->calendar()->calendarIdentifier() != item.calendarId) {
        targetCalendar = event->calendar()->calendarIdentifier();
        if (!snap->calendarsById.count(targetCalendar)) {
            return fail(error, StoreError::Code::InvalidItem, "the event's calendar is not in this store");
        }
    }
    const auto& o = event->m_original;
    const Event::Edits* edits = event->m_edits.get();
    // Setting the same repetition again is no change: the edited rules are compared with those
    // parsed from the file.
    const bool rulesChanged = edits && edits->rules && *edits->rules != event->readRules();
    std::optional<double> occurrence;
    // A later occurrence saved for the future ones: the series ends before it and a new one starts.
    std::optional<double> splitAt;
    // For a weekly series from 1 May, saving 15 May alone sets `occurrence`, and saving it with
    // the future ones sets `splitAt`. Saving 1 May with the future ones sets neither, and the
    // series itself is edited.
    if (item.master.recurs() && event->occurrenceDate()) {
        double occ = event->occurrenceDate()->timeIntervalSince1970();
        double seriesStart = item.master.start->instant(*local);
        if (item.orphanOverrides && rulesChanged) {
            return fail(error, StoreError::Code::Unsupported,
                        "this is a changed occurrence of a series kept elsewhere; its repetition cannot be changed here");
        }
        // A new repetition is the series' business: it changes the series from this occurrence on.
        bool fromHere = (span == Span::FutureEvents || rulesChanged) && !item.orphanOverrides;
        // From the first occurrence on there is no earlier part to keep, so no split is needed. A
        // second of slack absorbs rounding.
        if (fromHere && std::fabs(occ - seriesStart) >= 1.0) {
            splitAt = occ; // once the changes are known
        }
        if (!fromHere) {
            occurrence = occ;
        }
    }
    // A changed occurrence saved onto its series (the first one, with a new repetition)
    // brings its own values: what the user saw is the occurrence, not the series.
    const ComponentRecord* shownFromOverride = nullptr;
    if (!occurrence && event->isDetached() && event->occurrenceDate()) {
        shownFromOverride = savedComponent(item, event->occurrenceDate()->timeIntervalSince1970(), *local);
    }
    // What the user's values are compared with to find what changed.
    ShownEvent read;
    // Compared with the series, every value in which the occurrence differs counts as a change. An
    // occurrence titled "Moved" in a series "Standup" brings its title along even if the user did
    // not touch it.
    if (shownFromOverride) {
        read = shownOf(item.master, *local);
    } else {
        read = {*o.title, Event::readText(event->m_read.location), Event::readText(event->m_read.notes),
                Event::readText(event->m_read.url), o.start.timeIntervalSince1970(), o.end.timeIntervalSince1970(),
                o.allDay, *o.alarms};
    }
    EventChanges changes = changesOf(*event, false, start, end, event->isAllDay(), read.title, read.start, read.end,
                                     read.allDay, read.alarms);
    // No value means "leave the field alone", while a value that is empty means "clear it"; the
    // two must not be mixed up.
    auto changedText = [](const std::string& now, const std::string& was) -> std::optional<std::string> {
        return now != was ? std::optional<std::string>(now) : std::nullopt;
    };
    changes.location = changedText(event->location(), read.location);
    changes.notes = changedText(event->notes(), read.notes);
    changes.url = changedText(event->url(), read.url);
    if (rulesChanged) {
        changes.rules = *edits->rules;
    }
    if (occurrence) {
        changes.times = true; // an override carries its own start and end
    }
    const bool moving = targetCalendar != item.calendarId;
    if (splitAt) {
        // Nothing to start a new series with: the files stay as they are.
        const bool unchanged = !moving && !changes.title && !changes.times && !changes.alarms && !changes.location &&
                               !changes.notes && !changes.url && !changes.rules;
        return unchanged || splitSeries(event, item, *splitAt, targetCalendar, rulesChanged, changes, error);
    }
    if (!moving && !changes.title && !changes.times && !changes.alarms && !changes.location && !changes.notes &&
        !changes.url && !changes.rules) {
        return true; // nothing changed: the file is left alone
    }
    // Reads `changes` by reference and can run once for each version patchFile meets, so it keeps
    // no state of its own.
    Edit edit = [&](IcsDocument& doc, std::string& err) {
        return ItemEditor(doc, item.uid, local, nowSeconds()).applyEvent(changes, occurrence, err);
    };
    // A field we change that the version on disk no longer has as we read it
    // (and not as we set it either) was changed by someone else meanwhile.
    ConflictCheck check = [&](const ItemRecord& onDisk, std::string& err) {
        // The occurrence's own component is the one to compare with if the file has it, else the
        // series.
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
        // With "A" read and "B" set here, a file that holds "A" or "B" is fine and "C" is a clash.
        // A field we do not set cannot clash.
        auto differs = [](const std::string& theirs, const std::string& was, const std::optional<std::string>& set) {
            return set && theirs != was && theirs != *set;
        };
        if (differs(c->summary, read.title, changes.title)) {
            return clash("title");
        }
        if (differs(c->location, read.location, changes.location)) {
            return clash("location");
        }
        if (differs(c->notes, read.notes, changes.notes)) {
            return clash("notes");
        }
        if (differs(c->url, read.url, changes.url)) {
            return clash("link");
        }
        // Compares the rule as text against the text read from the file, which also catches
        // changes the parsed rules might not show.
        if (changes.rules && onDisk.master.rrule != Event::readText(event->m_read.rrule)) {
            return clash("repetition");
        }
        if (changes.alarms && c->alarms != read.alarms && c->alarms != *changes.alarms) {
            return clash("alerts");
        }
        // changes.times does not serve here: it is forced on for a single occurrence even when the
        // user left the times alone.
        const bool timesEdited = start != read.start || end != read.end || event->isAllDay() != read.allDay;
        // For an occurrence the file has no component for, `c` is still the series, whose times
        // are those of its first occurrence. Comparing those would report a clash where there is
        // none.
        if (timesEdited && c->start && (!occurrence || c != &onDisk.master)) {
            double theirStart = 0, theirEnd = 0;
            spanOf(*c, *local, theirStart, theirEnd);
            auto same = [](double a, double b) { return std::fabs(a - b) < 1.0; };
            const bool asRead = same(theirStart, read.start) && same(theirEnd, read.end) &&
                                c->start->isDate() == read.allDay;
            const bool asMine = same(theirStart, start) && same(theirEnd, end) && c->start->isDate() == event->isAllDay();
            if (!asRead && !asMine) {
                return clash("time");
            }
        }
        return true;
    };
    if (moving) {
        std::shared_ptr<const ItemRecord> record, movedFrom;
        // moveItem names the cause for an oversized text and for a file that keeps changing; its
        // other failures go out as Io.
        StoreError::Code code = StoreError::Code::Io;
        if (!moveItem(*m_state, item, targetCalendar, edit, record, message, &code, &movedFrom)) {
            return fail(error, code, message);
        }
        const bool asShown = readBack(*record, occurrence, &read, movedFrom.get());
        adopt(record, targetCalendar);
        // adopt has just marked the event as a plain one, so what belongs to a single occurrence
        // is set again.
        if (occurrence) {
            event->m_recurring = true;
            event->m_detached = true;
            event->m_occurrence = foundation::Date::fromSecondsSince1970(*occurrence);
        }
        m_state->postChanged();
        return asShown;
    }
    Written written;
    Outcome outcome = patchFile(*m_state, item, edit, message, check, &written);
    if (outcome == Outcome::Vanished) {
        // Removed (or rewritten without this event) by someone else: whether it comes back is the user's call.
        if (m_state->refresh({{item.calendarId, item.fileName}}, false)) {
            m_state->postChanged();
        }
        return fail(error, StoreError::Code::DeletedElsewhere, "this event was deleted by another program");
    }
    if (outcome == Outcome::Conflict) {
        // patchFile may have published the other program's version, so the views must be told
        // although this save failed.
        m_state->postChanged();
        return fail(error, StoreError::Code::Conflict, message);
    }
    if (outcome == Outcome::TooBig) {
        return fail(error, StoreError::Code::TooBig, message);
    }
    if (outcome == Outcome::Failed) {
        return fail(error, StoreError::Code::Io, message);
    }
    // A version another program wrote right after ours is theirs to answer for.
    const bool asShown = !written.record || !written.ours ||
                         readBack(*written.record, occurrence, &read, written.base.get());
    // After Unchanged there is no written record, and the rule text is the one the store already
    // had.
    event->rememberOriginal(written.record ? ruleOf(written.record) : item.master.rrule);
    if (occurrence) {
        event->m_detached = true;
    } else {
        event->m_detached = false;
        if (changes.rules) {
            event->m_recurring = !changes.rules->empty() || !item.master.rdates.empty();
            if (changes.rules->empty()) {
                event->m_recurring = false;
                event->m_occurrence.reset();
            } else if (!event->m_occurrence) {
                // An event that has just begun to repeat stands for its first occurrence.
                event->m_occurrence = event->startDate();
            }
        }
    }
    m_state->postChanged();
    return asShown;
}

// Writes the rest of the series as a new item, then ends the old one before `occurrence`; if that
// fails, the new item is taken away again. runSaveEvent calls this with writeMutex held.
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
        // Expands the bare rule, without left-out, added or changed dates, because COUNT counts
        // the dates of the rule. A COUNT of 10 split at the fourth occurrence gives 3 before, even
        // if one of those was deleted.
        ItemRecord bare = item;
        bare.overrides.clear();
        bare.master.exdates.clear();
        bare.master.rdates.clear();
        std::vector<Occurrence> before;
        // From a second before the start, so that the first one is counted, to half a second
        // before the split, so that the split itself is not.
        expandSeries(bare, 0, *local, item.master.start->instant(*local) - 1, occurrence - 0.5, before);
        countBefore = static_cast<int64_t>(before.size());
    }
    // Whether the old part keeps anything to show: else it goes once the rest is written.
    bool keepsSome = false;
    {
        std::vector<Occurrence> before;
        // Here the item is expanded as it is, with its left-out and changed dates, because the
        // question is what would still be seen.
        expandSeries(item, 0, *local, item.master.start->instant(*local) - 1, occurrence - 0.5, before);
        keepsSome = !before.empty();
        for (const auto& o : item.overrides) {
            // An occurrence moved past the split still belongs to the old part by its
            // RECURRENCE-ID, though the expansion of the earlier time does not show it.
            keepsSome = keepsSome || (o.recurrenceId && o.recurrenceId->instant(*local) < occurrence - 0.5);
        }
    }
    std::string oldText;
    // Read once, before the new file is made; the copy below is built from this text, not from the
    // snapshot.
    if (!vdir::readFile(m_state->root + "/" + item.calendarId + "/" + item.fileName, oldText)) {
        return fail(error, StoreError::Code::DeletedElsewhere, "this event was deleted by another program");
    }
    // The rest of the series becomes a series of its own, a copy of the old one with every property
    // it had: written first, so that a failure to end the old one leaves both intact rather than losing either.
    std::string message;
    std::shared_ptr<const ItemRecord> record;
    StoreError::Code code = StoreError::Code::Io;
    if (!createItem(*m_state, calendarId, "VEVENT",
                    [&](IcsDocument& doc, std::string& err) {
                        auto items = doc.items();
                        // createItem put its new UID into the document, and the file is named
                        // after it. It has to be taken out before the next line replaces the
                        // document with the old series.
                        std::string uid = items.empty() ? vdir::randomToken() : doc.value(items.front(), "UID").value_or("");
                        doc = IcsDocument(oldText);
                        ItemEditor editor(doc, item.uid, local, nowSeconds());
                        // A new repetition starts afresh; the same one keeps what was changed or left out.
                        return editor.keepSeriesFrom(occurrence, uid, countBefore, !rulesChanged, err) &&
                               editor.applyEvent(changed, std::nullopt, err);
                    },
                    record, message, &code)) {
        return fail(error, code, message);
    }
    bool ended = false;
    Outcome outcome = Outcome::Failed;
    if (keepsSome) {
        // Goes onto the newest version of the old file, so what another program changed in the
        // earlier occurrences stays.
        outcome = patchFile(
            *m_state, item,
            [&](IcsDocument& doc, std::string& err) {
                return ItemEditor(doc, item.uid, local, nowSeconds()).endSeriesBefore(occurrence, err);
            },
            message);
        ended = outcome == Outcome::Done || outcome == Outcome::Unchanged;
    } else {
        StoreError removeError;
        // Uses an error of its own, because the failure is reported below, after the new item has
        // been taken back.
        ended = removeItemFile(*m_state, item, &removeError);
        message = removeError.message;
    }
    if (!ended) {
        std::string ignored;
        // Removed if it is still the file we wrote, and dropped from the snapshot if it is really
        // gone. Left in place, it would double the occurrences from the split on.
        if (vdir::removeChecked(m_state->root + "/" + calendarId, record->fileName, record->stamp, ignored) ==
            vdir::ReplaceResult::Done) {
            publishItem(*m_state, calendarId, record->fileName, nullptr);
        }
        return fail(error, outcome == Outcome::TooBig ? StoreError::Code::TooBig
                           : outcome == Outcome::Conflict ? StoreError::Code::Conflict
                           : outcome == Outcome::Vanished ? StoreError::Code::DeletedElsewhere
                                                          : StoreError::Code::Io,
                    message);
    }
    // Compared with the event directly, as this is a new file made from a copy and the user's
    // changes.
    const std::string differences = eventDifferences(shownOf(record->master, *local), shownOf(*event), *local);
    auto snap = m_state->current();
    event->setIdentifier(record->identifier);
    event->setCalendar(snap->calendarsById.count(calendarId) ? snap->calendarsById.at(calendarId) : nullptr);
    event->m_recurring = record->master.recurs();
    // The event now stands for the first occurrence of the new series, not for a later one of the
    // old.
    event->m_occurrence = foundation::Date::fromSecondsSince1970(record->master.start->instant(*local));
    event->rememberOriginal(record->master.rrule);
    m_state->postChanged();
    return differences.empty() ? true : notAsShown(error, differences);
}

bool EventStore::removeEvent(const std::shared_ptr<Event>& event, Span span, StoreError* error) {
    const bool removed = runRemoveEvent(event, span, error);
    if (removed) {
        announceSaved(this);
    } else if (event) {
        explainFailure(*m_state, *event, error);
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
        // Deleting from the first occurrence on leaves nothing, so the file goes as a whole
        // instead of staying as an empty series.
        bool wholeSeries = span == Span::FutureEvents && std::fabs(occ - seriesStart) < 1.0;
        if (span == Span::FutureEvents && !wholeSeries) {
            // From the first occurrence still shown, it is the whole series too.
            std::vector<Occurrence> before;
            expandSeries(item, 0, *local, seriesStart - 1, occ - 0.5, before);
            // Nothing visible before is not enough: an earlier occurrence that was moved to after
            // this one still needs the file.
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
                    // `span` is read here after it may have been changed above, so changed
                    // occurrences without their series are removed one at a time.
                    return span == Span::ThisEvent ? editor.removeOccurrence(occ, err) : editor.endSeriesBefore(occ, err);
                },
                message);
            // Unchanged is a success too, as the occurrence was already out of the file.
            if (outcome != Outcome::Done && outcome != Outcome::Unchanged) {
                return fail(error, outcome == Outcome::Vanished  ? StoreError::Code::NotFound
                                   : outcome == Outcome::Conflict ? StoreError::Code::Conflict
                                   : outcome == Outcome::TooBig   ? StoreError::Code::TooBig
                                                                  : StoreError::Code::Io,
                            message);
            }
            m_state->postChanged();
            return true;
        }
    }
    // Reached for an event that does not repeat and for a series of which nothing is to stay.
    return removeItemFile(*m_state, item, error);
}

bool EventStore::saveReminder(const std::shared_ptr<Reminder>& reminder, bool commitNow, StoreError* error) {
    if (!reminder) {
        return fail(error, StoreError::Code::InvalidItem, "no reminder");
    }
    if (tooBigToReadBack({&reminder->title(), &reminder->notes()}, error)) {
        return false;
    }
    if (commitNow) {
        const bool saved = runSaveReminder(reminder, error);
        if (saved) {
            announceSaved(this);
        } else {
            explainFailure(*m_state, *reminder, error);
        }
        return saved;
    }
    std::lock_guard lock(m_state->writeMutex);
    // True here means queued, not written. The queue shares the reminder itself, so commit saves
    // the values it has by then; errors show up in commit's result.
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
        } else {
            explainFailure(*m_state, *reminder, error);
        }
        return removed;
    }
    std::lock_guard lock(m_state->writeMutex);
    // Queued like a save and run in order with the others, so a save queued before this removal is
    // carried out first.
    m_state->pending.push_back([this, reminder] { return runRemoveReminder(reminder, nullptr); });
    return true;
}

bool EventStore::commit(StoreError* error) {
    std::vector<std::function<bool()>> pending;
    {
        std::lock_guard lock(m_state->writeMutex);
        // The queue is emptied under the lock and run without it. Operations queued from here on
        // wait for the next commit.
        pending.swap(m_state->pending);
    }
    bool ok = true;
    bool any = false;
    for (auto& op : pending) {
        // Runs whatever happened before it, so one failure does not hold back the operations after
        // it.
        const bool done = op();
        any = any || done;
        ok = done && ok;
    }
    // One announcement for the batch, made when at least one operation went through, even if
    // others failed.
    if (any) {
        announceSaved(this);
    }
    if (!ok) {
        return fail(error, StoreError::Code::Io, "some changes could not be saved");
    }
    return true;
}

// Collects what changed since the reminder was read and patches it into the file; a new reminder
// gets a file of its own. Ticking one occurrence of a repeating reminder makes two writes, a done
// copy and the series moved on.
bool EventStore::runSaveReminder(const std::shared_ptr<Reminder>& reminder, StoreError* error) {
    if (!authorized()) {
        return fail(error, StoreError::Code::NotAuthorized, "no calendar access");
    }
    ensureLoaded();
    std::lock_guard lock(m_state->writeMutex);
    auto snap = m_state->current();
    auto local = ZoneResolver::local();
    const auto& o = reminder->m_original;
    // For a new reminder there are no old values to compare with: the title and completion are
    // written in any case, the other fields if they hold something.
    bool everything = reminder->isNew();
    ReminderChanges c;
    if (everything || reminder->title() != o.title) {
        c.title = reminder->title();
    }
    if (everything ? !reminder->notes().empty() : reminder->notes() != o.notes) {
        c.notes = reminder->notes();
    }
    if (everything ? reminder->m_due.has_value() : reminder->m_due != o.due) {
        // The flag says that the due date changed, the value what it is now. The flag with an
        // empty value takes the date away.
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
    // Reads `c` by reference when it runs, so it writes whatever `c` holds by then; saveAsNew
    // relies on this when it fills `c` anew.
    auto edit = [&](IcsDocument& doc, std::string& err) {
        return ItemEditor(doc, "", local, nowSeconds()).applyReminder(c, err);
    };
    // Makes the present values the ones the next save compares with. `o` refers to the same
    // m_original, so whatever needs the old values must come first or use a copy, as `read` is.
    auto remember = [&] {
        reminder->m_original = {reminder->title(), reminder->m_due, reminder->m_startComponents, reminder->m_priority,
                                reminder->m_completed, reminder->m_notes, reminder->alarms(), reminder->m_rules};
    };
    // Every save is read back: what the file now says must be what the user saw
    // (`base`: the version the edit went onto, whose other changes were merged in).
    const ShownReminder read{o.title, o.notes, wallOf(o.due), wallOf(o.start), o.completed, o.priority};
    auto readBack = [&](const std::shared_ptr<const ItemRecord>& record, const ItemRecord* base) {
        // Nothing was written, so there is nothing to compare.
        if (!record) {
            return true;
        }
        const ShownReminder mine = shownOf(*reminder);
        std::optional<ShownReminder> theirs;
        if (base) {
            theirs = shownOf(base->master);
        }
        const ShownReminder expected = expectedAfter(mine, read, theirs ? &*theirs : nullptr);
        const std::string fields = reminderDifferences(shownOf(record->master), expected);
        return fields.empty() ? true : notAsShown(error, fields);
    };
    auto saveAsNew = [&](const std::string& calendarId) {
        // Everything the user sees, not only what changed.
        c = ReminderChanges{reminder->title(), reminder->notes(), true, reminder->m_due, true,
                            reminder->m_startComponents, reminder->priority(), reminder->isCompleted(),
                            reminder->alarms(), reminder->m_rules};
        std::shared_ptr<const ItemRecord> record;
        StoreError::Code code = StoreError::Code::Io;
        if (!createItem(*m_state, calendarId, "VTODO", edit, record, message, &code)) {
            return fail(error, code, message);
        }
        reminder->setIdentifier(record->identifier);
        reminder->setCalendar(snap->calendarsById.at(calendarId));
        remember();
        m_state->postChanged();
        return readBack(record, nullptr);
    };
    if (everything) {
        CalendarPtr calendar = reminder->calendar() ? reminder->calendar() : defaultCalendarForNewReminders();
        if (!calendar || !snap->calendarsById.count(calendar->calendarIdentifier())) {
            return fail(error, StoreError::Code::InvalidItem, "the reminder has no calendar of this store");
        }
        return saveAsNew(calendar->calendarIdentifier());
    }
    auto it = snap->lookups().byIdentifier.find(reminder->calendarItemIdentifier());
    if (it == snap->lookups().byIdentifier.end() && reminder->calendar()) {
        // The reminder may be missing because its file was caught half-written, so recently
        // changed broken files are read again first.
        if (auto again =
                lookAgain(*m_state, reminder->calendar()->calendarIdentifier(), reminder->calendarItemIdentifier())) {
            m_state->postChanged();
            snap = again;
            it = snap->lookups().byIdentifier.find(reminder->calendarItemIdentifier());
        }
    }
    if (it == snap->lookups().byIdentifier.end()) {
        return fail(error, StoreError::Code::NotFound, "the reminder is no longer in the store");
    }
    const ItemRecord& item = *snap->items[it->second];
    if (reminder->calendar() && reminder->calendar()->calendarIdentifier() != item.calendarId) {
        return fail(error, StoreError::Code::Unsupported, "moving a reminder to another calendar is not supported yet");
    }
    // Nothing changed, so the file and its stamp stay as they are.
    if (!c.title && !c.notes && !c.due && !c.start && !c.priority && !c.completed && !c.alarms && !c.rules) {
        return true;
    }
    // The same rule as for events: a field we set is a clash if the file holds neither what was
    // read nor what we set. Title, notes, priority and completion are compared.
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

    // Ticking an occurrence of a repeating reminder completes that occurrence
    // only: it is kept done in a file of its own, without the rule (the form
    // todoman writes, which both read alike), and the series moves on to its
    // next occurrence. A series without one left is done as a whole.
    std::optional<NextOccurrence> next;
    // Holds when the reminder is ticked in this save and repeats both in the file and in memory.
    // If the user took the repetition away as well, it is completed as a whole.
    if (c.completed && *c.completed && !o.completed && !item.master.rrule.empty() && !reminder->m_rules.empty()) {
        next = nextOccurrenceOf(item, *local);
    }
    std::shared_ptr<const ItemRecord> copy;
    if (next) {
        std::string base;
        // The text is read before anything is written, because the done copy is made from it and
        // keeps what the reminder object does not show.
        if (!vdir::readFile(m_state->root + "/" + item.calendarId + "/" + item.fileName, base)) {
            m_state->refresh({{item.calendarId, item.fileName}}, false);
            m_state->postChanged();
            return fail(error, StoreError::Code::DeletedElsewhere, "this reminder was deleted by another program");
        }
        ReminderChanges done = c;
        // A list that is set but empty removes the rule; left unset, the copy would go on
        // repeating.
        done.rules = std::vector<RecurrenceRule>{};
        StoreError::Code code = StoreError::Code::Io;
        if (!createItem(
                *m_state, item.calendarId, "VTODO",
                [&](IcsDocument& doc, std::string& err) {
                    return ItemEditor(doc, "", local, nowSeconds()).applyReminder(done, err);
                },
                copy, message, &code, [&](const std::string& uid) {
                    // Called with the UID drawn for the try at hand, so the copy's text and file
                    // name match even after a taken name.
                    IcsDocument doc(base);
                    std::string ignored;
                    ItemEditor(doc, item.uid, local, nowSeconds()).makeCompletedCopy(uid, ignored);
                    return doc.text();
                })) {
            return fail(error, code, message);
        }
        // The copy carries the completion, so the series must not be marked as done too.
        c.completed.reset();
    }
    Written written;
    Outcome outcome = patchFile(
        *m_state, item,
        [&](IcsDocument& doc, std::string& err) {
            ItemEditor editor(doc, item.uid, local, nowSeconds());
            // The changes go in first, then the dates move on. If either step fails, patchFile
            // writes nothing of both.
            return editor.applyReminder(c, err) && (!next || editor.advanceSeries(next->startLine, next->dueLine, err));
        },
        message, check, &written);
    if (copy && outcome != Outcome::Done && outcome != Outcome::Unchanged) {
        // The series did not move on: the done copy would be a second of its occurrence.
        std::string ignored;
        // Checked against the stamp of our own copy, so one that another program has since changed
        // is left alone.
        if (vdir::removeChecked(m_state->root + "/" + item.calendarId, copy->fileName, copy->stamp, ignored) ==
            vdir::ReplaceResult::Done) {
            publishItem(*m_state, item.calendarId, copy->fileName, nullptr);
        }
    }
    if (outcome == Outcome::Vanished) {
        // Without a done copy the reminder is written anew with everything the user sees. While
        // ticking an occurrence, it is reported as deleted instead.
        if (next) {
            m_state->postChanged();
            return fail(error, StoreError::Code::DeletedElsewhere, "this reminder was deleted by another program");
        }
        return saveAsNew(item.calendarId);
    }
    if (outcome == Outcome::Conflict) {
        m_state->postChanged();
        return fail(error, StoreError::Code::Conflict, message);
    }
    if (outcome == Outcome::TooBig) {
        return fail(error, StoreError::Code::TooBig, message);
    }
    if (outcome == Outcome::Failed) {
        return fail(error, StoreError::Code::Io, message);
    }
    if (next) {
        // What the reminder is now: the next occurrence, open.
        reminder->m_completed = false;
        // Moves the dates the reminder has and adds none. They keep their zone, and a plain date
        // stays a plain date.
        if (reminder->m_due && next->due) {
            reminder->m_due = shiftedTo(*reminder->m_due, next->due->wall);
        }
        if (reminder->m_startComponents && next->start) {
            reminder->m_startComponents = shiftedTo(*reminder->m_startComponents, next->start->wall);
        }
    }
    // Must run before remember(), and after the reminder was moved to its next occurrence, since
    // that is what the file now holds.
    const bool asShown = !written.ours || readBack(written.record, written.base.get());
    remember();
    m_state->postChanged();
    return asShown;
}

// Takes away the whole file, so a repeating reminder goes with all its occurrences.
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
    // Without a store the event simply has no calendar; runSaveEvent then picks the default one.
    if (store) {
        e->setCalendar(store->defaultCalendarForNewEvents());
    }
    return e;
}

void Event::readFields(const detail::ComponentRecord& component, const detail::ComponentRecord& master) {
    // These are pointers into the records, so the records must outlive the event's use of them.
    // The rule comes from the master, because a changed occurrence has none of its own.
    m_read = {&component.location, &component.notes, &component.url, &master.rrule};
}

// Parses the rule on first use and keeps the result. A text that gives no rule is kept as an empty
// list, so it is not parsed again on each call.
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
    // Edited rules win even when the list is empty, which is how a removed repetition shows.
    return m_edits && m_edits->rules ? *m_edits->rules : readRules();
}

void Event::addRecurrenceRule(const RecurrenceRule& rule) {
    auto& rules = edits().rules;
    if (!rules) {
        // The first edit starts from the rules in the file. A save writes the list as a whole, so
        // without this copy the existing rule would be lost.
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
