// Writes that do not land say why, and a clash with another program can be
// settled for either side.

#include "StoreTestSupport.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace storetest;
using Reason = store::StoreError::Reason;
using Code = store::StoreError::Code;

namespace {

// The component has to end with its own CRLF, because END:VCALENDAR is joined straight on to it.
// The text is CRLF throughout, so a later readAll can be compared with it byte for byte.
std::string ics(const std::string& component) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\n" + component + "END:VCALENDAR\r\n";
}

// One event on 10 March 2026, 09:00 to 10:00 UTC. The tests find it by title and replace
// "SUMMARY:Dentist" and "Room 1" in a copy, so a change here has to keep both.
const std::string kDentist = ics("BEGIN:VEVENT\r\nUID:dentist\r\nDTSTAMP:20250101T000000Z\r\n"
                                 "DTSTART:20260310T090000Z\r\nDTEND:20260310T100000Z\r\n"
                                 "SUMMARY:Dentist\r\nLOCATION:Room 1\r\nEND:VEVENT\r\n");

// Adds a disk that can be made full or read-only to the store fixture. An empty m_mount means
// there is nothing to unmount.
class WriteFailuresTest : public StoreTest {
protected:
    void TearDown() override {
        // MNT_DETACH takes the mount out of the tree at once even if something in it is still
        // open, where a plain unmount would fail as busy. It is done before the base class tears
        // down.
        if (!m_mount.empty()) {
            ::umount2(m_mount.c_str(), MNT_DETACH);
        }
        StoreTest::TearDown();
    }
    // The store on a small file system of its own; false where none can be mounted.
    bool mountSmallDisk() {
        m_mount = m_dir / "disk";
        fs::create_directories(m_mount);
        if (::mount("tmpfs", m_mount.c_str(), "tmpfs", 0, "size=1m") != 0) {
            m_mount.clear();
            return false;
        }
        // The calendars are created under root, so mountSmallDisk has to come before makeCalendar
        // and open.
        root = m_mount / "vdir";
        return true;
    }
    void remount(unsigned long flags) {
        // MS_REMOUNT changes the flags of the existing mount and keeps its files. The flags given
        // are the whole new set: MS_RDONLY turns writing off and 0 turns it back on. A failed
        // assertion leaves this helper but not the calling test.
        ASSERT_EQ(::mount("tmpfs", m_mount.c_str(), "tmpfs", MS_REMOUNT | flags, "size=1m"), 0)
            << std::strerror(errno);
    }
    // Writes zeros until the disk says it is full.
    void fillDisk() {
        int fd = ::open((m_mount / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        std::string block(4096, '\0');
        // The loop ends at the first write that returns -1 or 0. With 1 MiB on the disk that is
        // after 256 blocks of 4096 bytes at the latest.
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        ::close(fd);
    }
    // Needs the disk writable again, since fs::remove throws on a read-only file system.
    void freeDisk() { fs::remove(m_mount / "filler"); }
    // A file replaced the way other programs do: a new file renamed over it.
    void replaceByOther(const fs::path& path, const std::string& text) {
        // The temporary lies in the same folder, so the rename stays within one file system and
        // swaps the whole text in one step.
        writeAll(path.parent_path() / ".other.tmp", text);
        fs::rename(path.parent_path() / ".other.tmp", path);
    }
    std::shared_ptr<store::Event> dentist(store::EventStore& s) {
        for (auto& e : eventsBetween(s, utc(2026, 3, 10), utc(2026, 3, 11)))
            if (e->title() == "Dentist")
                return e;
        return nullptr;
    }
    // Starts a day after the dentist, outside the range dentist() asks for. It sets no calendar;
    // the full-disk test expects the saved file in "cal".
    std::shared_ptr<store::Event> newEvent(const std::shared_ptr<store::EventStore>& s) {
        auto e = store::Event::eventWithEventStore(s);
        e->setTitle("Brand new");
        e->setStartDate(foundation::Date::fromSecondsSince1970(utc(2026, 3, 11, 9)));
        e->setEndDate(foundation::Date::fromSecondsSince1970(utc(2026, 3, 11, 10)));
        return e;
    }
    size_t itemFiles() {
        size_t n = 0;
        for (const auto& entry : fs::directory_iterator(root / "cal"))
            n += entry.path().extension() == ".ics";
        return n;
    }

    fs::path m_mount;
};

// A full disk and a read-only mount are told apart, for edits, new items, moves
// to another calendar and removals; the file stays as it was, and once the disk has room again the same
// save lands.
TEST_F(WriteFailuresTest, AFullOrReadOnlyDiskIsToldAndTheSameSaveLandsOnceItIsFixed) {
    if (!mountSmallDisk()) {
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << std::strerror(errno);
    }
    makeCalendar("cal", "Cal");
    makeCalendar("other", "Other");
    writeIcs("cal", "dentist.ics", kDentist);
    auto s = open();
    auto e = dentist(*s);
    auto fresh = newEvent(s);
    // The comma in the title is written to the file as "\,", which the check after the successful
    // save looks for.
    e->setTitle("Dentist, moved");

    fillDisk();
    store::StoreError error;
    EXPECT_FALSE(s->saveEvent(e, store::Span::ThisEvent, &error));
    EXPECT_EQ(error.code, Code::Io) << error.message;
    EXPECT_EQ(error.reason, Reason::DiskFull) << error.message;
    error = {};
    EXPECT_FALSE(s->saveEvent(fresh, store::Span::ThisEvent, &error));
    EXPECT_EQ(error.reason, Reason::DiskFull) << error.message;
    // A refused save has to leave the event new, or the retry below would be an edit of a file
    // that does not exist.
    EXPECT_TRUE(fresh->isNew());
    EXPECT_EQ(readAll(root / "cal" / "dentist.ics"), kDentist);
    EXPECT_EQ(itemFiles(), 1u);

    // The filler is still there, so the disk is now both full and read-only, and ReadOnly is the
    // reason expected.
    remount(MS_RDONLY);
    // Read again from the store, so this event carries the stored title and differs from the file
    // in its calendar alone.
    auto moved = dentist(*s);
    moved->setCalendar(s->calendarWithIdentifier("other"));
    // Rounds 0 to 3 are an edit, a new event, a move and a removal. The error is cleared each
    // time, so a reason left by the round before cannot pass for this one's.
    for (int what = 0; what < 4; ++what) {
        error = {};
        const bool done = what == 0   ? s->saveEvent(e, store::Span::ThisEvent, &error)
                          : what == 1 ? s->saveEvent(fresh, store::Span::ThisEvent, &error)
                          : what == 2 ? s->saveEvent(moved, store::Span::ThisEvent, &error)
                                      : s->removeEvent(e, store::Span::ThisEvent, &error);
        EXPECT_FALSE(done) << what;
        EXPECT_EQ(error.reason, Reason::ReadOnly) << what << ": " << error.message;
    }
    EXPECT_EQ(readAll(root / "cal" / "dentist.ics"), kDentist);
    EXPECT_FALSE(fs::exists(root / "other" / "dentist.ics")) << "the move wrote nothing";

    remount(0);
    freeDisk();
    error = {};
    EXPECT_TRUE(s->saveEvent(e, store::Span::ThisEvent, &error)) << error.message;
    EXPECT_TRUE(s->saveEvent(fresh, store::Span::ThisEvent, &error)) << error.message;
    EXPECT_NE(readAll(root / "cal" / "dentist.ics").find("SUMMARY:Dentist\\, moved"), std::string::npos);
    EXPECT_EQ(itemFiles(), 2u);
}

// A file its owner may not write, and an item too big to be read back, are
// refused before anything is written.
TEST_F(WriteFailuresTest, AReadOnlyFileAndAnItemTooBigAreRefusedWithTheirReason) {
    makeCalendar("cal", "Cal");
    writeIcs("cal", "dentist.ics", kDentist);
    auto s = open();
    auto e = dentist(*s);
    ::chmod((root / "cal" / "dentist.ics").c_str(), 0444);
    // Replacing a file by rename needs write permission on the folder, not on the file, so the
    // file's own mode must be looked at to give this refusal.
    e->setTitle("Mine");
    store::StoreError error;
    EXPECT_FALSE(s->saveEvent(e, store::Span::ThisEvent, &error));
    EXPECT_EQ(error.reason, Reason::NoPermission) << error.message;
    ::chmod((root / "cal" / "dentist.ics").c_str(), 0644);

    // The mode is 0644 again by now, so the 9,437,184 characters of notes are what is left to
    // refuse.
    e->setNotes(std::string(9 * 1024 * 1024, 'x'));
    error = {};
    EXPECT_FALSE(s->saveEvent(e, store::Span::ThisEvent, &error));
    EXPECT_EQ(error.reason, Reason::TooBig) << error.message;
    auto reminder = store::Reminder::reminderWithEventStore(s);
    reminder->setTitle("Big");
    reminder->setNotes(std::string(9 * 1024 * 1024, 'y'));
    error = {};
    EXPECT_FALSE(s->saveReminder(reminder, true, &error));
    EXPECT_EQ(error.reason, Reason::TooBig) << error.message;
    EXPECT_EQ(readAll(root / "cal" / "dentist.ics"), kDentist);
    EXPECT_EQ(itemFiles(), 1u);
}

// After a clash their version is at hand; Keep Mine puts only what we changed
// on top of it (their other changes stay), for a single event, one occurrence
// of a series and a reminder.
TEST_F(WriteFailuresTest, AfterAClashOursGoesOnTopOfTheirNewestVersion) {
    makeCalendar("cal", "Cal");
    writeIcs("cal", "dentist.ics", kDentist);
    // Five daily occurrences, 9 to 13 March at 08:00 UTC; the one on 11 March, the third, is
    // edited below.
    writeIcs("cal", "standup.ics",
             ics("BEGIN:VEVENT\r\nUID:standup\r\nDTSTAMP:20250101T000000Z\r\nDTSTART:20260309T080000Z\r\n"
                 "DTEND:20260309T081500Z\r\nRRULE:FREQ=DAILY;COUNT=5\r\nSUMMARY:Standup\r\nEND:VEVENT\r\n"));
    writeIcs("cal", "task.ics",
             ics("BEGIN:VTODO\r\nUID:task\r\nDTSTAMP:20250101T000000Z\r\nSUMMARY:Call Bo\r\n"
                 "DESCRIPTION:old notes\r\nEND:VTODO\r\n"));
    auto s = open();
    auto e = dentist(*s);
    ASSERT_TRUE(e);
    auto occurrence = eventsBetween(*s, utc(2026, 3, 11), utc(2026, 3, 12)).at(0);
    std::shared_ptr<store::Reminder> task;
    foundation::dispatch::Semaphore fetched;
    // The result arrives through a callback that writes to locals by reference, so the test waits
    // on the semaphore, for up to 10 seconds, before it uses task.
    s->fetchRemindersMatchingPredicate(
        s->predicateForIncompleteRemindersWithDueDateStarting(std::nullopt, std::nullopt, std::nullopt),
        [&](auto reminders) {
            if (reminders && !reminders->empty())
                task = reminders->front();
            fetched.signal();
        });
    ASSERT_TRUE(fetched.waitFor(10));
    ASSERT_TRUE(task);

    std::string dentistTheirs = kDentist;
    // 15 is the length of "SUMMARY:Dentist". The title is what both sides change; the location is
    // changed by them alone.
    dentistTheirs.replace(dentistTheirs.find("SUMMARY:Dentist"), 15, "SUMMARY:Theirs");
    dentistTheirs.replace(dentistTheirs.find("Room 1"), 6, "Room 2");
    replaceByOther(root / "cal" / "dentist.ics", dentistTheirs);
    std::string standup = readAll(root / "cal" / "standup.ics");
    standup.replace(standup.find("SUMMARY:Standup"), 15, "SUMMARY:Daily");
    replaceByOther(root / "cal" / "standup.ics", standup);
    std::string taskText = readAll(root / "cal" / "task.ics");
    taskText.replace(taskText.find("SUMMARY:Call Bo"), 15, "SUMMARY:Call Bo at 5");
    taskText.replace(taskText.find("old notes"), 9, "their notes");
    replaceByOther(root / "cal" / "task.ics", taskText);

    e->setTitle("Mine");
    occurrence->setTitle("Standup in room 3");
    task->setTitle("Call Bo tomorrow");
    store::StoreError error;
    // Both sides changed the title, so the store cannot choose, and each save must fail before
    // their versions are asked for.
    ASSERT_FALSE(s->saveEvent(e, store::Span::ThisEvent, &error));
    EXPECT_EQ(error.code, Code::Conflict) << error.message;
    ASSERT_FALSE(s->saveEvent(occurrence, store::Span::ThisEvent, &error));
    EXPECT_EQ(error.code, Code::Conflict) << error.message;
    ASSERT_FALSE(s->saveReminder(task, true, &error));
    EXPECT_EQ(error.code, Code::Conflict) << error.message;

    auto theirs = s->storedVersionOfEvent(e);
    ASSERT_TRUE(theirs);
    EXPECT_EQ(theirs->title(), "Theirs");
    EXPECT_EQ(theirs->location(), "Room 2");
    auto theirOccurrence = s->storedVersionOfEvent(occurrence);
    ASSERT_TRUE(theirOccurrence);
    EXPECT_EQ(theirOccurrence->title(), "Daily");
    EXPECT_EQ(theirOccurrence->occurrenceDate(), occurrence->occurrenceDate());
    auto theirTask = s->storedVersionOfReminder(task);
    ASSERT_TRUE(theirTask);
    EXPECT_EQ(theirTask->title(), "Call Bo at 5");

    // Ours is changed in place, theirs is the new base. For the dentist, title Mine and location
    // Room 1 against Theirs and Room 2 gives Mine and Room 2.
    store::EventStore::rebaseEvent(e, theirs);
    store::EventStore::rebaseEvent(occurrence, theirOccurrence);
    store::EventStore::rebaseReminder(task, theirTask);
    EXPECT_TRUE(s->saveEvent(e, store::Span::ThisEvent, &error)) << error.message;
    EXPECT_TRUE(s->saveEvent(occurrence, store::Span::ThisEvent, &error)) << error.message;
    EXPECT_TRUE(s->saveReminder(task, true, &error)) << error.message;

    const std::string dentistNow = readAll(root / "cal" / "dentist.ics");
    EXPECT_NE(dentistNow.find("SUMMARY:Mine"), std::string::npos) << dentistNow;
    EXPECT_NE(dentistNow.find("LOCATION:Room 2"), std::string::npos) << dentistNow;
    const std::string standupNow = readAll(root / "cal" / "standup.ics");
    EXPECT_NE(standupNow.find("SUMMARY:Daily"), std::string::npos) << standupNow; // the series
    EXPECT_NE(standupNow.find("SUMMARY:Standup in room 3"), std::string::npos)
        << standupNow; // this occurrence
    const std::string taskNow = readAll(root / "cal" / "task.ics");
    EXPECT_NE(taskNow.find("SUMMARY:Call Bo tomorrow"), std::string::npos) << taskNow;
    EXPECT_NE(taskNow.find("their notes"), std::string::npos) << taskNow;
}

} // namespace
