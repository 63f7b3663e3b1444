/*
 * Checks what saving and removing through the store does to calendar files on disk. A typical test
 * writes a file, opens a store on it, edits an item read from there, saves, and then looks at the
 * bytes, the folder listing and what a newly opened store reads back. Edits by another program are
 * played by renaming a new file over the stored one, before the save or from a hook that runs just
 * before the store's own rename. That hook, the declared folders and the missing-root setting are
 * not tied to one store, so the tests that change them set them back.
 */
#include "StoreTestSupport.h"

#include "platform/store/VdirFiles.h"

#include <set>
#include <tuple>

#include <sys/stat.h>
#include <unistd.h>

using namespace storetest;

namespace {

// The helpers work on raw text and file names, because a comparison through the store would not
// show each changed byte.
class WritingTest : public StoreTest {
protected:
    // Lines of a file with the given properties left out, to compare the rest byte for byte.
    static std::string without(const std::string& text, const std::vector<std::string>& names) {
        std::string out;
        std::istringstream in(text);
        std::string line;
        // Carries the decision for a property over to its folded lines, which start with a space
        // or tab and have no name of their own.
        bool skipping = false;
        while (std::getline(in, line)) {
            bool continuation = !line.empty() && (line[0] == ' ' || line[0] == '\t');
            if (continuation) {
                if (!skipping) {
                    out += line + "\n";
                }
                continue;
            }
            skipping = false;
            for (const auto& n : names) {
                // The ":" or ";" after the name makes it a whole-name match: SUMMARY drops
                // "SUMMARY;LANGUAGE=de:" but would keep "SUMMARYX:".
                if (line.rfind(n + ":", 0) == 0 || line.rfind(n + ";", 0) == 0) {
                    skipping = true;
                }
            }
            if (!skipping) {
                // getline takes off the "\n" and leaves the "\r", so a lost carriage return still
                // shows as a difference.
                out += line + "\n";
            }
        }
        return out;
    }

    static size_t count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) {
            ++n;
        }
        return n;
    }

    // Sorted, because a directory is listed in no fixed order. Dot files are included, which is
    // how the tests notice a temporary left behind.
    std::vector<std::string> filesIn(const fs::path& dir) {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) {
            out.push_back(e.path().filename().string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // Replaces a file the way other programs do: a new file renamed over it.
    void replaceByOther(const fs::path& path, const std::string& text) {
        fs::path temp = path.parent_path() / ".other.tmp";
        writeAll(temp, text);
        fs::rename(temp, path);
    }

    // A single event on 10 March 2026, 09:00 to 10:00 UTC. Tests replace exact pieces of it by
    // search and fixed length, so a changed line here can break them. Its ATTENDEE line is folded,
    // which gives without() a continuation line to handle.
    static const std::string kForeign;
};

// A file another program wrote, with things we do not model.
const std::string WritingTest::kForeign =
    "BEGIN:VCALENDAR\r\n"
    "VERSION:2.0\r\n"
    "PRODID:-//Other//Writer 1.0//EN\r\n"
    "X-WR-CALNAME:Keep me\r\n"
    "BEGIN:VEVENT\r\n"
    "UID:foreign-1\r\n"
    "DTSTAMP:20250101T000000Z\r\n"
    "DTSTART:20260310T090000Z\r\n"
    "DTEND:20260310T100000Z\r\n"
    "SUMMARY;LANGUAGE=de;X-FOO=bar:Zahnarzt\r\n"
    "FOOBAR-UNKNOWN:some value\r\n"
    "X-EMPTY:\r\n"
    "ATTENDEE;CN=\"Müller, Project\";PARTSTAT=NEEDS-ACTION;ROLE=REQ-PARTICIPANT;X\r\n"
    " -NUM-GUESTS=0:mailto:mller@example.org\r\n"
    "LOCATION:Praxis\\, Raum 2\r\n"
    "BEGIN:VALARM\r\n"
    "ACTION:EMAIL\r\n"
    "TRIGGER;RELATED=END:PT5M\r\n"
    "DESCRIPTION:after\r\n"
    "END:VALARM\r\n"
    "END:VEVENT\r\n"
    "END:VCALENDAR\r\n";

TEST_F(WritingTest, AnUnchangedSaveWritesNothing) {
    makeCalendar("cal", "Cal");
    writeIcs("cal", "f.ics", kForeign);
    // Taken before the store opens, so that a change made by opening counts as well as one made by
    // saving.
    auto before = store::detail::vdir::stampOf((root / "cal" / "f.ics").string());
    auto s = open();
    auto events = eventsBetween(*s, utc(2026, 3, 10), utc(2026, 3, 11));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(s->saveEvent(events[0], store::Span::ThisEvent));
    EXPECT_EQ(store::detail::vdir::stampOf((root / "cal" / "f.ics").string()), before);
    EXPECT_EQ(readAll(root / "cal" / "f.ics"), kForeign);
}

TEST_F(WritingTest, AnEditChangesOnlyWhatWasEdited) {
    makeCalendar("cal", "Cal");
    writeIcs("cal", "f.ics", kForeign);
    auto s = open();
    auto e = eventsBetween(*s, utc(2026, 3, 10), utc(2026, 3, 11)).at(0);
    EXPECT_EQ(e->title(), "Zahnarzt");
    e->setTitle("Zahnarzt, neu; mit Text");
    store::StoreError error;
    ASSERT_TRUE(s->saveEvent(e, store::Span::ThisEvent, &error)) << error.message;
    std::string after = readAll(root / "cal" / "f.ics");
    // DTSTAMP may change with an edit, so it is left out on both sides along with the title. The
    // rest must match in bytes and in order.
    EXPECT_EQ(without(after, {"SUMMARY", "DTSTAMP"}), without(kForeign, {"SUMMARY", "DTSTAMP"}));
    // Comma and semicolon are escaped as text values require. The colon straight after SUMMARY
    // means that the old LANGUAGE and X-FOO parameters are gone with the old value.
    EXPECT_NE(after.find("SUMMARY:Zahnarzt\\, neu\\; mit Text\r\n"), std::string::npos);
    // And everyone reads the new title.
    auto again = eventsBetween(*open(), utc(2026, 3, 10), utc(2026, 3, 11));
    EXPECT_EQ(again.at(0)->title(), "Zahnarzt, neu; mit Text");
    EXPECT_EQ(again.at(0)->calendarItemIdentifier(), e->calendarItemIdentifier());
    // No temporary file stays behind.
    EXPECT_EQ(filesIn(root / "cal"), (std::vector<std::string>{"color", "displayname", "f.ics"}));
}

TEST_F(WritingTest, TimesAndAlarmsKeepTheZoneOfTheFile) {
    // With the machine in UTC, a Berlin time in the saved file has to come from the file's own
    // zone.
    ScopedZone zone("UTC");
    makeCalendar("cal", "Cal");
    writeIcs("cal", "z.ics", ics("BEGIN:VEVENT\nUID:z\nDTSTART;TZID=Europe/Berlin:20260310T090000\n"
                                 "DURATION:PT1H\nSUMMARY:Z\nEND:VEVENT"));
    auto s = open();
    auto e = eventsBetween(*s, utc(2026, 3, 10), utc(2026, 3, 11)).at(0);
    // 09:00 in Berlin is 08:00 UTC in March; one hour of DURATION makes the end 09:00 UTC.
    EXPECT_EQ(e->endDate().timeIntervalSince1970(), utc(2026, 3, 10, 9));
    // In July Berlin is two hours ahead of UTC, so 07:00 and 08:30 UTC must be written as 09:00
    // and 10:30. A fixed offset kept from March would give 08:00 and 09:30.
    e->setStartDate(foundation::Date::fromSecondsSince1970(utc(2026, 7, 1, 7)));
    e->setEndDate(foundation::Date::fromSecondsSince1970(utc(2026, 7, 1, 8, 30)));
    e->setAlarms({store::Alarm::alarmWithRelativeOffset(-600)});
    ASSERT_TRUE(s->saveEvent(e, store::Span::ThisEvent));
    std::string text = readAll(root / "cal" / "z.ics");
    EXPECT_NE(text.find("DTSTART;TZID=Europe/Berlin:20260701T090000\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("DTEND;TZID=Europe/Berlin:20260701T103000\r\n"), std::string::npos) << text;
    // An event may have DTEND or DURATION but not both, so the new end has to push the old
    // duration out.
    EXPECT_EQ(text.find("DURATION"), std::string::npos);
    EXPECT_NE(text.find("TRIGGER:-PT10M\r\n"), std::string::npos);
    auto back = eventsBetween(*open(), utc(2026, 7, 1), utc(2026, 7, 2)).at(0);
    EXPECT_EQ(back->startDate().timeIntervalSince1970(), utc(2026, 7, 1, 7));
    EXPECT_EQ(back->alarms(), std::vector<store::Alarm>{store::Alarm::alarmWithRelativeOffset(-600)});
}

// Six Mondays at 09:00 in Berlin, from 2 March to 6 April 2026. That is 08:00 UTC up to 23 March
// and 07:00 UTC from 30 March, after the change to summer time. X-KEEP shows whether an extra
// property survives an edit.
const char* kSeries = "BEGIN:VEVENT\nUID:series-1\nDTSTART;TZID=Europe/Berlin:20260302T090000\n"
                      "DTEND;TZID=Europe/Berlin:20260302T100000\nRRULE:FREQ=WEEKLY;COUNT=6\n"
                      "X-KEEP:yes\nSUMMARY:Choir\nEND:VEVENT";

TEST_F(WritingTest, ThisOccurrenceOnlyWritesOneOverride) {
    makeCalendar("cal", "Cal");
    writeIcs("cal", "s.ics", ics(kSeries));
    const std::string original = readAll(root / "cal" / "s.ics");
    auto s = open();
    auto week2 = eventsBetween(*s, utc(2026, 3, 9), utc(2026, 3, 10)).at(0);
    week2->setTitle("Choir (moved)");
    week2->setStartDate(foundation::Date::fromSecondsSince1970(utc(2026, 3, 9, 17)));
    week2->setEndDate(foundation::Date::fromSecondsSince1970(utc(2026, 3, 9, 18)));
    ASSERT_TRUE(s->saveEvent(week2, store::Span::ThisEvent));
    std::string text = readAll(root / "cal" / "s.ics");
    // The series itself keeps its bytes; the override follows it.
    size_t masterEnd = text.find("END:VEVENT\r\n") + 12;
    // 12 is the length of "END:VEVENT" with its CRLF, so both sides end just after the first
    // component.
    EXPECT_EQ(text.substr(0, masterEnd), original.substr(0, original.find("END:VEVENT\r\n") + 12));
    // The override is tied to the slot by its original start, 09:00 in Berlin, and not by the new
    // time.
    EXPECT_NE(text.find("RECURRENCE-ID;TZID=Europe/Berlin:20260309T090000\r\n"), std::string::npos) << text;
    // The override must not take the rule along, or it would repeat by itself. The X- property is
    // copied, hence once in the series and once in the override.
    EXPECT_EQ(count(text, "RRULE"), 1u);
    EXPECT_EQ(count(text, "X-KEEP:yes"), 2u);

    // Again on the same occurrence: the override is edited, not doubled.
    auto moved = eventsBetween(*s, utc(2026, 3, 9), utc(2026, 3, 10)).at(0);
    EXPECT_TRUE(moved->isDetached());
    moved->setTitle("Choir (moved twice)");
    ASSERT_TRUE(s->saveEvent(moved, store::Span::ThisEvent));
    text = readAll(root / "cal" / "s.ics");
    EXPECT_EQ(count(text, "RECURRENCE-ID"), 1u);

    auto all = eventsBetween(*open(), utc(2026, 3, 1), utc(2026, 4, 30));
    ASSERT_EQ(all.size(), 6u);
    for (const auto& e : all) {
        // occurrenceDate keeps the original slot, 08:00 UTC, although the event now starts at
        // 17:00. That makes it the steady key for finding the moved one.
        bool isMoved = e->occurrenceDate()->timeIntervalSince1970() == utc(2026, 3, 9, 8);
        EXPECT_EQ(e->title(), isMoved ? "Choir (moved twice)" : "Choir");
        if (isMoved) {
            EXPECT_EQ(e->startDate().timeIntervalSince1970(), utc(2026, 3, 9, 17));
        }
    }
}

// A line that is only "END" (left by a broken writer) closes nothing for the
// reader: an edit must not take it for the series' end and put the change
// inside the series, where the reader does not look for it.
TEST_F(WritingTest, ABareEndLineIsNotTheEndOfTheSeries) {
    makeCalendar("cal", "Cal");
    writeIcs("cal", "s.ics",
             ics("BEGIN:VEVENT\nUID:series-1\nDTSTART;TZID=Europe/Berlin:20260302T090000\nRRULE:FREQ=WEEKLY;COUNT=6\n"
                 "SUMMARY:Choir\nEND\nEND:VEVENT"));
    auto s = open();
    auto week2 = eventsBetween(*s, utc(2026, 3, 9), utc(2026, 3, 10));
    ASSERT_EQ(week2.size(), 1u);
    week2[0]->setTitle("Choir (moved)");
    ASSERT_TRUE(s->saveEvent(week2[0], store::Span::ThisEvent));
    const std::string text = readAll(root / "cal" / "s.ics");
    // The first END:VEVENT closes the series, so the override has to come after it. Taking the
    // bare END for the end would put RECURRENCE-ID before it.
    EXPECT_LT(text.find("END:VEVENT"), text.find("RECURRENCE-ID")) << text;
    auto all = eventsBetween(*open(), utc(2026, 3, 1), utc(2026, 4, 30));
    ASSERT_EQ(all.size(), 6u) << text;
    for (const auto& e : all) {
        EXPECT_EQ(e->title(), e->occurrenceDate()->timeIntervalSince1970() == utc(2026, 3, 9, 8) ? "Choir (moved)" : "Choir");
    }
}

TEST_F(WritingTest, RemovingOccurrencesLeavesTheRestOfTheSeries) {
    makeCalendar("cal", "Cal");
    writeIcs("cal", "s.ics", ics(kSeries));
    auto s = open();
    // Change week 3 on its own, then remove it and week 2.
    auto week3 = eventsBetween(*s, utc(2026, 3, 16), utc(2026, 3, 17)).at(0);
    week3->setTitle("Special");
    ASSERT_TRUE(s->saveEvent(week3, store::Span::ThisEvent));
    for (double day : {utc(2026, 3, 9), utc(2026, 3, 16)}) {
        auto e = eventsBetween(*s, day, day + 86400).at(0);
        store::StoreError error;
        ASSERT_TRUE(s->removeEvent(e, store::Span::ThisEvent, &error)) << error.message;
    }
    std::string text = readAll(root / "cal" / "s.ics");
    // A removed occurrence becomes an EXDATE with its original start in the series' zone. For week
    // 3 the override must go as well, or it would bring the occurrence back.
    EXPECT_NE(text.find("EXDATE;TZID=Europe/Berlin:20260309T090000\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("EXDATE;TZID=Europe/Berlin:20260316T090000\r\n"), std::string::npos) << text;
    EXPECT_EQ(count(text, "RECURRENCE-ID"), 0u);
    auto left = eventsBetween(*open(), utc(2026, 3, 1), utc(2026, 4, 30));
    EXPECT_EQ(left.size(), 4u);

    // This and future from week 5: weeks 1 and 4 stay.
    auto week5 = eventsBetween(*s, utc(2026, 3, 30), utc(2026, 3, 31)).at(0);
    // 30 March and 6 April go. Of the four left before, 2 and 23 March remain.
    ASSERT_TRUE(s->removeEvent(week5, store::Span::FutureEvents));
    left = eventsBetween(*open(), utc(2026, 3, 1), utc(2026, 4, 30));
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[1]->startDate().timeIntervalSince1970(), utc(2026, 3, 23, 8));
}

TEST_F(WritingTest, AnEditIsReappliedToAVersionWrittenMeanwhile) {
    makeCalendar("cal", "Cal");
    writeIcs("cal", "f.ics", kForeign);
    auto s = open();
    auto e = eventsBetween(*s, utc(2026, 3, 10), utc(2026, 3, 11)).at(0);
    // Another program changes the location after we read the event.
    std::string theirs = kForeign;
    // 24 is the length of the text replaced. They change the location and we change the title, so
    // both edits can be kept.
    theirs.replace(theirs.find("LOCATION:Praxis\\, Raum 2"), 24, "LOCATION:Anderswo");
    replaceByOther(root / "cal" / "f.ics", theirs);
    e->setTitle("Mine");
    ASSERT_TRUE(s->saveEvent(e, store::Span::ThisEvent));
    std::string text = readAll(root / "cal" / "f.ics");
    EXPECT_NE(text.find("LOCATION:Anderswo\r\n"), std::string::npos);
    EXPECT_NE(text.find("SUMMARY:Mine\r\n"), std::string::npos);
}

// When another program changed the same field between our read and our
// save, the save reports a conflict and their version stays on disk; so it
// does when the change lands during the replace itself.
TEST_F(WritingTest, TheSameFieldChangedByAnotherProgramIsAConflict) {
    // One way for their change to collide with ours: the text they replace, and when they do it.
    struct Case {
        const char* label;
        std::string from, to; // their change to the file
        // True puts their change in after the store has begun the save; false before the save is
        // called.
        bool duringReplace;
    };
    const std::vector<Case> cases = {
        {"title before the save", "SUMMARY;LANGUAGE=de;X-FOO=bar:Zahnarzt", "SUMMARY:Theirs", false},
        {"title during the replace", "SUMMARY;LANGUAGE=de;X-FOO=bar:Zahnarzt", "SUMMARY:Theirs", true},
        {"location before the save", "LOCATION:Praxis\\, Raum 2", "LOCATION:Anderswo", false},
    };
    for (const auto& c : cases) {
        makeCalendar("cal", "Cal");
        writeIcs("cal", "f.ics", kForeign);
        auto s = open();
        auto e = eventsBetween(*s, utc(2026, 3, 10), utc(2026, 3, 11)).at(0);
        std::string theirs = kForeign;
        theirs.replace(theirs.find(c.from), c.from.size(), c.to);
        int calls = 0;
        if (c.duringReplace) {
            // Runs just before the store renames its new file into place. Acting on the first call
            // alone gives one clash; a repeated attempt then meets a file that stays put.
            store::detail::vdir::setBeforeRenameHookForTesting([&] {
                if (calls++ == 0) {
                    replaceByOther(root / "cal" / "f.ics", theirs);
                }
            });
        } else {
            replaceByOther(root / "cal" / "f.ics", theirs);
        }
        // We edit both title and location, so whichever one they changed collides.
        e->setTitle("Mine");
        e->setLocation("Mine too");
        store::StoreError error;
        const bool saved = s->saveEvent(e, store::Span::ThisEvent, &error);
        // The hook holds references to locals of this round, so it is taken out before they go,
        // and before anything is checked.
        store::detail::vdir::setBeforeRenameHookForTesting(nullptr);
        EXPECT_FALSE(saved) << c.label;
        EXPECT_EQ(error.code, store::StoreError::Code::Conflict) << c.label << ": " << error.message;
        // Their file must be there to the byte, without a partial merge of our other edit.
        EXPECT_EQ(readAll(root / "cal" / "f.ics"), theirs) << c.label;
        EXPECT_EQ(filesIn(root / "cal"), (std::vector<std::string>{"color", "displayname", "f.ics"})) << c.label;
        fs::remove_all(root);
    }
}

TEST_F(WritingTest, AVersionWrittenDuringTheReplaceIsNotLost) {
    makeCalendar("cal", "Cal");
    writeIcs("cal", "f.ics", kForeign);
    auto s = open();
    auto e = eventsBetween(*s, utc(2026, 3, 10), utc(2026, 3, 11)).at(0);
    std::string theirs = kForeign;
    // They touch a property we do not edit, so this race can be settled by merging where the test
    // above ends in a conflict.
    theirs.replace(theirs.find("X-EMPTY:"), 8, "X-THEIRS:racing");
    int calls = 0;
    store::detail::vdir::setBeforeRenameHookForTesting([&] {
        if (calls++ == 0) {
            replaceByOther(root / "cal" / "f.ics", theirs);
        }
    });
    e->setTitle("Mine");
    bool saved = s->saveEvent(e, store::Span::ThisEvent);
    store::detail::vdir::setBeforeRenameHookForTesting(nullptr);
    ASSERT_TRUE(saved);
    // The first attempt is spoiled by their file. The save has to notice that, merge our title
    // into the new text and rename again, which calls the hook a second time.
    EXPECT_GE(calls, 2);
    std::string text = readAll(root / "cal" / "f.ics");
    EXPECT_NE(text.find("X-THEIRS:racing\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("SUMMARY:Mine\r\n"), std::string::npos) << text;
    EXPECT_EQ(filesIn(root / "cal"), (std::vector<std::string>{"color", "displayname", "f.ics"}));
}

// An edit keeps the file's mode and owner; a file without write permission
// for its user is not replaced, and the save says why.
TEST_F(WritingTest, AnEditKeepsTheFilesModeAndOwnerAndLeavesAReadOnlyFileAlone) {
    struct Case {
        const char* name;
        mode_t mode;
        bool writable;
    };
    // 0466 lets group and others write but not the owner. For an ordinary owner the system checks
    // the owner's bits alone, so this file counts as read-only too.
    const std::vector<Case> cases = {{"private.ics", 0600, true}, {"group.ics", 0640, true}, {"open.ics", 0666, true},
                                     {"read-only.ics", 0444, false}, {"owner-read-only.ics", 0466, false}};
    makeCalendar("cal", "Cal");
    for (size_t i = 0; i < cases.size(); ++i) {
        std::string text = kForeign;
        // Each copy needs its own UID to be a separate event. Start hours 00:00 to 04:00 put the
        // events in the order of cases, so that events[i] belongs to cases[i].
        text.replace(text.find("UID:foreign-1"), 13, "UID:f" + std::to_string(i));
        text.replace(text.find("DTSTART:20260310T090000Z"), 24, "DTSTART:20260310T0" + std::to_string(i) + "0000Z");
        writeIcs("cal", cases[i].name, text);
        ASSERT_EQ(::chmod((root / "cal" / cases[i].name).c_str(), cases[i].mode), 0);
    }
    // Someone else's file in a shared calendar keeps its owner (only root can give a file away).
    const bool root_ = ::geteuid() == 0;
    if (root_) {
        ASSERT_EQ(::chown((root / "cal" / "group.ics").c_str(), 4321, 4322), 0);
    }
    auto s = open();
    auto events = eventsBetween(*s, utc(2026, 3, 10), utc(2026, 3, 11));
    ASSERT_EQ(events.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const fs::path path = root / "cal" / cases[i].name;
        const std::string before = readAll(path);
        events[i]->setTitle("Mine");
        store::StoreError error;
        const bool saved = s->saveEvent(events[i], store::Span::ThisEvent, &error);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // The mask drops the file type and keeps the permission, set-id and sticky bits. Checked
        // for refused saves too.
        EXPECT_EQ(st.st_mode & 07777, cases[i].mode) << cases[i].name;
        if (cases[i].writable) {
            EXPECT_TRUE(saved) << cases[i].name << ": " << error.message;
            EXPECT_NE(readAll(path).find("SUMMARY:Mine\r\n"), std::string::npos) << cases[i].name;
        } else {
            EXPECT_FALSE(saved) << cases[i].name;
            EXPECT_EQ(error.code, store::StoreError::Code::Io) << cases[i].name;
            EXPECT_NE(error.message.find("read-only"), std::string::npos) << error.message;
            EXPECT_EQ(readAll(path), before) << cases[i].name;
        }
        if (root_ && std::string(cases[i].name) == "group.ics") {
            // A new file renamed into place would belong to whoever saved it, so the owner and
            // group have to be carried over.
            EXPECT_EQ(st.st_uid, 4321u);
            EXPECT_EQ(st.st_gid, 4322u);
        }
    }
    for (const auto& name : filesIn(root / "cal")) {
        EXPECT_NE(name[0], '.') << name; // no temporary left behind
    }
}

TEST_F(WritingTest, ItemsWithTheLongestFileNamesCanBeEdited) {
    makeCalendar("cal", "Cal");
    // 251 characters plus ".ics" is 255, the longest name allowed. A temporary built as a dot,
    // this name, a dot, 32 characters and ".tmp" would need 293, so the store has to find a
    // shorter one.
    const std::string name = std::string(251, 'n') + ".ics"; // NAME_MAX
    writeIcs("cal", name, kForeign);
    auto s = open();
    auto e = eventsBetween(*s, utc(2026, 3, 10), utc(2026, 3, 11)).at(0);
    e->setTitle("Mine");
    store::StoreError error;
    ASSERT_TRUE(s->saveEvent(e, store::Span::ThisEvent, &error)) << error.message;
    EXPECT_NE(readAll(root / "cal" / name).find("SUMMARY:Mine\r\n"), std::string::npos);
    EXPECT_EQ(filesIn(root / "cal"), (std::vector<std::string>{"color", "displayname", name}));
}

// Removed meanwhile and nothing kept of it: the save says so; saving again keeps what the user sees as a new event.
TEST_F(WritingTest, AnEditOfAFileRemovedMeanwhileIsKeptAsANewItemWhenAsked) {
    makeCalendar("cal", "Cal");
    writeIcs("cal", "f.ics", kForeign);
    auto s = open();
    auto e = eventsBetween(*s, utc(2026, 3, 10), utc(2026, 3, 11)).at(0);
    fs::remove(root / "cal" / "f.ics");
    e->setTitle("Still wanted");
    store::StoreError error;
    EXPECT_FALSE(s->saveEvent(e, store::Span::ThisEvent, &error));
    EXPECT_EQ(error.code, store::StoreError::Code::DeletedElsewhere);
    // The refused save must not bring the file back by itself; that takes the explicit
    // restoreEvent.
    EXPECT_EQ(filesIn(root / "cal"), (std::vector<std::string>{"color", "displayname"}));
    ASSERT_TRUE(s->restoreEvent(e, store::Span::ThisEvent, &error)) << error.message;
    auto events = eventsBetween(*open(), utc(2026, 3, 10), utc(2026, 3, 11));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->title(), "Still wanted");
}

TEST_F(WritingTest, ARemovalNeverDeletesAVersionItHasNotSeen) {
    makeCalendar("cal", "Cal");
    writeIcs("cal", "f.ics", kForeign);
    auto s = open();
    auto e = eventsBetween(*s, utc(2026, 3, 10), utc(2026, 3, 11)).at(0);
    std::string theirs = kForeign;
    // Even a property the edit tests leave alone makes it another version. A save could merge
    // here; a removal has nothing to merge and must refuse.
    theirs.replace(theirs.find("X-EMPTY:"), 8, "X-THEIRS:edited");
    replaceByOther(root / "cal" / "f.ics", theirs);
    store::StoreError error;
    EXPECT_FALSE(s->removeEvent(e, store::Span::ThisEvent, &error));
    EXPECT_EQ(error.code, store::StoreError::Code::Conflict);
    EXPECT_EQ(readAll(root / "cal" / "f.ics"), theirs);
    // Once seen, it can go.
    auto fresh = eventsBetween(*s, utc(2026, 3, 10), utc(2026, 3, 11)).at(0);
    // The event read again belongs to their version. It is the only item in the file, so the file
    // goes with it.
    EXPECT_TRUE(s->removeEvent(fresh, store::Span::ThisEvent));
    EXPECT_FALSE(fs::exists(root / "cal" / "f.ics"));
}

TEST_F(WritingTest, NewEventsGetSafeFilesInsideTheirCalendar) {
    ScopedZone zone("Europe/Berlin");
    makeCalendar("cal", "Cal");
    auto s = open();
    const auto rootBefore = filesIn(root);
    auto timed = store::Event::eventWithEventStore(s);
    timed->setTitle("New, timed");
    timed->setStartDate(foundation::Date::fromSecondsSince1970(utc(2026, 7, 1, 7)));
    timed->setEndDate(foundation::Date::fromSecondsSince1970(utc(2026, 7, 1, 8)));
    timed->addAlarm(store::Alarm::alarmWithRelativeOffset(-3600));
    auto allDay = store::Event::eventWithEventStore(s);
    allDay->setTitle("Holiday");
    allDay->setAllDay(true);
    // Berlin is at UTC+2 in July, so hour -2 of 1 July is 22:00 UTC on 30 June, the moment the day
    // begins there.
    allDay->setStartDate(foundation::Date::fromSecondsSince1970(utc(2026, 7, 1, -2)));   // local midnight
    allDay->setEndDate(foundation::Date::fromSecondsSince1970(utc(2026, 7, 1, 21, 59, 59))); // end of that day
    ASSERT_TRUE(s->saveEvent(timed, store::Span::ThisEvent));
    ASSERT_TRUE(s->saveEvent(allDay, store::Span::ThisEvent));
    EXPECT_FALSE(timed->isNew());
    EXPECT_EQ(filesIn(root), rootBefore);
    // Plain means something before ".ics", no leading dot, and letters, digits and _ . + - alone.
    // That rules out a slash, so a name cannot point outside its folder.
    auto safe = [](const std::string& name) {
        bool plain = name.size() > 4 && name.compare(name.size() - 4, 4, ".ics") == 0 && name[0] != '.';
        for (char c : name) {
            // isalnum is undefined for negative values, which a plain char can have for bytes
            // above 127; hence the cast.
            plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '+' || c == '-');
        }
        return plain;
    };
    std::string allDayText;
    for (const auto& name : filesIn(root / "cal")) {
        if (name == "color" || name == "displayname") {
            continue;
        }
        EXPECT_TRUE(safe(name)) << name;
        std::string text = readAll(root / "cal" / name);
        if (text.find("Holiday") != std::string::npos) {
            allDayText = text;
        } else {
            // A TZID needs the matching VTIMEZONE in the same file, so both are looked for.
            EXPECT_NE(text.find("DTSTART;TZID=Europe/Berlin:20260701T090000"), std::string::npos) << text;
            EXPECT_NE(text.find("BEGIN:VTIMEZONE"), std::string::npos);
            EXPECT_NE(text.find("TZID:Europe/Berlin"), std::string::npos);
        }
    }
    EXPECT_NE(allDayText.find("DTSTART;VALUE=DATE:20260701\r\n"), std::string::npos) << allDayText;
    // DTEND is exclusive for dates: an event that ends at 23:59:59 on 1 July is written with 2
    // July.
    EXPECT_NE(allDayText.find("DTEND;VALUE=DATE:20260702\r\n"), std::string::npos) << allDayText;
    // 1 July in Berlin, from midnight to midnight. The all-day event starts at that first midnight
    // and so comes before the timed one at 09:00.
    auto back = eventsBetween(*open(), utc(2026, 6, 30, 22), utc(2026, 7, 1, 22));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_TRUE(back[0]->isAllDay());
    EXPECT_EQ(back[1]->title(), "New, timed");
    EXPECT_EQ(back[1]->calendarItemIdentifier(), timed->calendarItemIdentifier());
}

TEST_F(WritingTest, RemindersRoundTripAndWaitForCommit) {
    makeCalendar("cal", "Cal");
    auto s = open();
    auto r = store::Reminder::reminderWithEventStore(s);
    r->setTitle("Pay invoice");
    r->setNotes("Two lines\nof notes");
    // No hour is set, so the due date has to come back as a day without a time.
    foundation::DateComponents due;
    due.year = 2026;
    due.month = 3;
    due.day = 9;
    r->setDueDateComponents(due);
    r->setPriority(7);
    // Every second month: due 9 March, the next one is 9 May, which is the month 5 checked at the
    // end.
    r->addRecurrenceRule(store::RecurrenceRule::initRecurrenceWithFrequency(store::RecurrenceFrequency::Monthly, 2));
    r->addAlarm(store::Alarm::alarmWithAbsoluteDate(foundation::Date::fromSecondsSince1970(utc(2026, 3, 9, 8))));
    // false holds the write back until commit(). The two files counted next are color and
    // displayname; the reminder makes three.
    ASSERT_TRUE(s->saveReminder(r, false));
    EXPECT_EQ(filesIn(root / "cal").size(), 2u); // nothing yet
    ASSERT_TRUE(s->commit());
    ASSERT_EQ(filesIn(root / "cal").size(), 3u);
    ASSERT_FALSE(r->isNew());

    // Read through a new store, so the values come from the file and not from r.
    auto back = std::dynamic_pointer_cast<store::Reminder>(open()->calendarItemWithIdentifier(r->calendarItemIdentifier()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->title(), "Pay invoice");
    EXPECT_EQ(back->notes(), "Two lines\nof notes");
    EXPECT_EQ(back->priority(), 7);
    EXPECT_FALSE(back->isCompleted());
    ASSERT_TRUE(back->dueDateComponents());
    EXPECT_EQ(*back->dueDateComponents()->day, 9);
    EXPECT_FALSE(back->dueDateComponents()->hasTime());
    ASSERT_EQ(back->recurrenceRules().size(), 1u);
    EXPECT_EQ(back->recurrenceRules()[0].frequency(), store::RecurrenceFrequency::Monthly);
    EXPECT_EQ(back->recurrenceRules()[0].interval(), 2);
    ASSERT_EQ(back->alarms().size(), 1u);
    EXPECT_EQ(back->alarms()[0].absoluteDate()->timeIntervalSince1970(), utc(2026, 3, 9, 8));

    // A repeating one ticked moves on to its next occurrence (done in a file of its own).
    r->setCompleted(true);
    ASSERT_TRUE(s->saveReminder(r, true));
    auto again = std::dynamic_pointer_cast<store::Reminder>(open()->calendarItemWithIdentifier(r->calendarItemIdentifier()));
    EXPECT_FALSE(again->isCompleted());
    EXPECT_EQ(*again->dueDateComponents()->month, 5);
    // Four files are color, displayname, the repeating reminder and the finished occurrence.
    // Removing the reminder leaves the finished one, hence three.
    EXPECT_EQ(filesIn(root / "cal").size(), 4u);
    ASSERT_TRUE(s->removeReminder(r, true));
    EXPECT_EQ(filesIn(root / "cal").size(), 3u);
}

TEST_F(WritingTest, TemporariesOfASaveCutShortAreIgnoredThenCleaned) {
    makeCalendar("cal", "Cal");
    writeIcs("cal", "a.ics", ics("BEGIN:VEVENT\nUID:a\nDTSTART:20260310T090000Z\nSUMMARY:A\nEND:VEVENT"));
    // The tokens differ in their letter: "a" is a hexadecimal digit and "g" is not, which makes
    // the last case somebody else's file in spite of its length.
    const std::string token(32, 'a');
    // old sets the age of the file; removed says whether it has to be gone after a store was
    // opened and read. Being old is not enough, the name has to fit as well.
    struct Case {
        std::string name;
        bool old;
        bool removed;
    };
    const std::vector<Case> cases = {
        {".a.ics." + token + ".tmp", true, true},     // ours, an hour old: a save that died
        {".b.ics." + token + ".tmp", false, false},   // ours, fresh: maybe a save running now
        {".other.tmp", true, false},                  // someone else's
        {"half.ics.tmp", true, false},                // someone else's
        {".a.ics." + std::string(32, 'g') + ".tmp", true, false},
    };
    for (const auto& c : cases) {
        // Half a calendar: were one of these files read, it could show up as a load problem or as
        // a second event.
        writeAll(root / "cal" / c.name, "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\n");
        if (c.old) {
            fs::last_write_time(root / "cal" / c.name, fs::file_time_type::clock::now() - std::chrono::hours(2));
        }
    }
    auto s = open();
    EXPECT_EQ(eventsBetween(*s, utc(2026, 3, 10), utc(2026, 3, 11)).size(), 1u);
    EXPECT_TRUE(s->loadProblems().empty());
    for (const auto& c : cases) {
        EXPECT_EQ(fs::exists(root / "cal" / c.name), !c.removed) << c.name;
    }
}

TEST_F(WritingTest, WithoutAccessNothingIsReadOrWritten) {
    makeCalendar("cal", "Cal");
    writeIcs("cal", "f.ics", kForeign);
    // Recorded before the store opens, so that neither calendars nor events can have been read
    // earlier.
    store::Authorization::record(false);
    auto s = open();
    EXPECT_TRUE(s->calendarsForEntityType(store::EntityType::Event).empty());
    EXPECT_FALSE(s->defaultCalendarForNewEvents());
    EXPECT_TRUE(eventsBetween(*s, utc(2026, 3, 10), utc(2026, 3, 11)).empty());
    auto e = store::Event::eventWithEventStore(s);
    store::StoreError error;
    EXPECT_FALSE(s->saveEvent(e, store::Span::ThisEvent, &error));
    EXPECT_EQ(error.code, store::StoreError::Code::NotAuthorized);
}

} // namespace

namespace {

// Adds nothing of its own; it gives the test below a suite name while keeping WritingTest's
// helpers.
class DeletedElsewhereTest : public WritingTest {};

// An event whose file was deleted elsewhere while it was edited: the save
// says so and writes nothing; saving again brings the file back under its
// name and UID with every property it had (attendees, organizer, categories,
// X- properties, an alarm related to the end, the original zone) and the edit.
TEST_F(DeletedElsewhereTest, SavingAgainRestoresTheWholeFileWithTheEdit) {
    // The machine's zone differs from the file's, so a start rewritten in local time would be
    // noticed.
    ScopedZone zone("Europe/Amsterdam");
    makeCalendar("work", "Work");
    const std::string text = ics(
        "BEGIN:VEVENT\nUID:board-42@example.org\nDTSTAMP:20260301T080000Z\n"
        "DTSTART;TZID=America/New_York:20260310T090000\nDTEND;TZID=America/New_York:20260310T100000\n"
        "SUMMARY:Board\nORGANIZER;CN=Ann:mailto:ann@example.org\nATTENDEE;PARTSTAT=ACCEPTED:mailto:bob@example.org\n"
        "CATEGORIES:Board,Quarterly\nX-MOZ-GENERATION:7\n"
        "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER;RELATED=END:-PT5M\nDESCRIPTION:Ends\nEND:VALARM\nEND:VEVENT");
    // Three ways it goes: gone before the save looks, gone and already noticed, and gone with the folder.
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        fs::remove_all(root);
        makeCalendar("work", "Work");
        writeIcs("work", "board.ics", text);
        auto s = open();
        auto e = eventsBetween(*s, utc(2026, 3, 10), utc(2026, 3, 11)).at(0);
        // Called while the file still exists: restoreEvent needs the whole text later, when there
        // is nothing left to read.
        s->keepFileForRestoring(e);
        e->setTitle("Board, moved");
        // New York is at UTC-4 from 8 March 2026, so 15:00 UTC is 11:00 there, the start expected
        // in the saved file.
        e->setStartDate(foundation::Date::fromSecondsSince1970(utc(2026, 3, 10, 15)));
        e->setEndDate(foundation::Date::fromSecondsSince1970(utc(2026, 3, 10, 16)));
        fs::remove(root / "work" / "board.ics");
        // For ways 1 and 2 the store learns of the deletion before the save; for way 0 the save
        // has to find out.
        if (way >= 1) {
            s->refresh();
        }
        if (way == 2) {
            // With its own folder gone, the event needs another calendar to return to.
            makeCalendar("home", "Home");
            fs::remove_all(root / "work");
            s->refresh();
        }
        store::StoreError error;
        EXPECT_FALSE(s->saveEvent(e, store::Span::ThisEvent, &error));
        EXPECT_EQ(error.code, store::StoreError::Code::DeletedElsewhere) << error.message;
        EXPECT_FALSE(fs::exists(root / "work" / "board.ics"));
        ASSERT_TRUE(s->restoreEvent(e, store::Span::ThisEvent, &error)) << error.message;
        const fs::path back = root / (way == 2 ? "home" : "work") / "board.ics";
        ASSERT_TRUE(fs::exists(back)) << filesIn(root / (way == 2 ? "home" : "work")).size();
        const std::string saved = readAll(back);
        for (const char* kept : {"UID:board-42@example.org", "ORGANIZER;CN=Ann:mailto:ann@example.org",
                                 "ATTENDEE;PARTSTAT=ACCEPTED:mailto:bob@example.org", "CATEGORIES:Board,Quarterly",
                                 "X-MOZ-GENERATION:7", "TRIGGER;RELATED=END:-PT5M",
                                 "DTSTART;TZID=America/New_York:20260310T110000", "SUMMARY:Board\\, moved"}) {
            EXPECT_NE(saved.find(kept), std::string::npos) << kept << "\n" << saved;
        }
        auto again = eventsBetween(*open(), utc(2026, 3, 10), utc(2026, 3, 11));
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(again[0]->calendarItemIdentifier(), e->calendarItemIdentifier());
    }
}

// A calendar that holds only tasks (a server's task list) is never offered
// for new events nor their default; declared by the sync set-up or seen.
TEST_F(WritingTest, TaskListsAreNotOfferedForNewEvents) {
    // declared lists the folders said to hold no events; offered is what must remain, in order.
    struct Case {
        std::string label;
        std::set<std::string> declared;
        std::vector<std::string> offered;
    };
    makeCalendar("a-tasks", "A tasks");    // only tasks
    makeCalendar("b-empty", "B empty");    // nothing yet: could be either
    makeCalendar("c-mixed", "C mixed");    // both
    makeCalendar("d-work", "D work");      // events
    writeIcs("a-tasks", "t.ics", ics("BEGIN:VTODO\nUID:t\nSUMMARY:Task\nEND:VTODO"));
    writeIcs("c-mixed", "t.ics", ics("BEGIN:VTODO\nUID:t2\nSUMMARY:Task\nEND:VTODO"));
    writeIcs("c-mixed", "e.ics", ics("BEGIN:VEVENT\nUID:e2\nDTSTART:20260310T090000Z\nEND:VEVENT"));
    writeIcs("d-work", "e.ics", ics("BEGIN:VEVENT\nUID:e\nDTSTART:20260310T090000Z\nEND:VEVENT"));
    // In the first case a-tasks drops out because of what it holds, while an empty calendar stays
    // in. In the last, each calendar is ruled out by contents or declaration, so the undeclared
    // task list is offered after all.
    const std::vector<Case> cases = {
        {"seen", {}, {"b-empty", "c-mixed", "d-work"}},
        {"declared", {"b-empty", "c-mixed"}, {"d-work"}},
        {"every event calendar declared away: what is left, task list or not", {"b-empty", "c-mixed", "d-work"}, {"a-tasks"}},
    };
    auto s = open();
    for (const auto& c : cases) {
        // The function refers to the current case, so it is replaced in each round and cleared
        // after the loop. The store stays open, so the new answer has to take effect without
        // reopening.
        store::EventStore::setFoldersWithoutEvents([&] { return c.declared; });
        std::vector<std::string> offered;
        for (const auto& cal : s->calendarsForNewEvents()) {
            offered.push_back(cal->calendarIdentifier());
        }
        EXPECT_EQ(offered, c.offered) << c.label;
        auto fallback = s->defaultCalendarForNewEvents();
        EXPECT_EQ(fallback ? fallback->calendarIdentifier() : "", c.offered.empty() ? "" : c.offered.front()) << c.label;
    }
    store::EventStore::setFoldersWithoutEvents(nullptr);
    // Only task lists and nothing declared: they are all there is, so they are offered.
    fs::remove_all(root / "b-empty");
    fs::remove_all(root / "c-mixed");
    fs::remove_all(root / "d-work");
    s->refresh();
    ASSERT_TRUE(s->defaultCalendarForNewEvents());
    EXPECT_EQ(s->defaultCalendarForNewEvents()->calendarIdentifier(), "a-tasks");
}

// A folder given as the store must be one we can read; what it is instead is said in words.
TEST_F(WritingTest, AStoreRootIsCheckedAndAMissingOneMadeOnlyAsAsked) {
    fs::create_directories(m_dir / "folder");
    writeAll(m_dir / "file", "x");
    // The two links point at each other, so following either one never ends at a file.
    fs::create_symlink(m_dir / "loop-b", m_dir / "loop-a");
    fs::create_symlink(m_dir / "loop-a", m_dir / "loop-b");
    fs::create_directories(m_dir / "locked");
    ::chmod((m_dir / "locked").c_str(), 0);
    // Root may read a folder whatever its mode, so for root the locked one is accepted and no
    // reason is expected.
    const bool root_user = ::geteuid() == 0;
    const std::vector<std::pair<fs::path, std::string>> cases = {
        {m_dir / "folder", ""},
        {m_dir / "missing", "does not exist"},
        {m_dir / "file", "is not a folder"},
        {m_dir / "file" / "below", "does not exist (a part of the path is not a folder)"},
        {m_dir / "loop-a", "is a loop of symbolic links"},
        {m_dir / "locked", root_user ? "" : "cannot be read (permission denied)"},
    };
    for (const auto& [path, reason] : cases) {
        std::string got;
        EXPECT_EQ(store::EventStore::checkRoot(path.string(), got), reason.empty()) << path;
        EXPECT_EQ(got, reason) << path;
    }
    ::chmod((m_dir / "locked").c_str(), 0700);

    using M = store::EventStore::MissingRoot;
    // Each entry is a setting, whether opening makes the folder, and whether a calendar is made in
    // it.
    for (auto [what, made, calendar] : {std::tuple{M::CreateWithCalendar, true, true}, std::tuple{M::CreateEmpty, true, false},
                                        std::tuple{M::LeaveAlone, false, false}}) {
        fs::remove_all(root);
        store::EventStore::setMissingRoot(what);
        auto s = open();
        EXPECT_EQ(fs::is_directory(root), made);
        EXPECT_EQ(fs::exists(root / "calendar"), calendar);
        EXPECT_EQ(s->calendarsForEntityType(store::EntityType::Event).size(), calendar ? 1u : 0u);
    }
    // The setting outlasts this test, so it is put back for the ones that follow.
    store::EventStore::setMissingRoot(M::CreateWithCalendar);
}

} // namespace
