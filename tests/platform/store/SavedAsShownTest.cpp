// A save writes what the user was shown and reads it back; the store writes
// nothing it would not read; a repeating reminder ticked moves on; links in a
// calendar folder are not followed into other files.

#include "StoreTestSupport.h"

#include "platform/foundation/Dispatch.h"
#include "platform/store/VdirFiles.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace storetest;

namespace {

class SavedAsShownTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        makeCalendar("cal", "Cal");
    }

    std::shared_ptr<store::Reminder> reminderOf(store::EventStore& s, const std::string& identifier) {
        return std::dynamic_pointer_cast<store::Reminder>(s.calendarItemWithIdentifier(identifier));
    }

    std::vector<std::shared_ptr<store::Reminder>> openReminders(store::EventStore& s) {
        std::optional<std::vector<std::shared_ptr<store::Reminder>>> result;
        foundation::dispatch::Semaphore done;
        s.fetchRemindersMatchingPredicate(
            s.predicateForIncompleteRemindersWithDueDateStarting(std::nullopt, std::nullopt, std::nullopt),
            [&](auto r) {
                result = std::move(r);
                done.signal();
            });
        EXPECT_TRUE(done.waitFor(10));
        return result.value_or(std::vector<std::shared_ptr<store::Reminder>>{});
    }

    std::vector<fs::path> icsFiles() {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(root / "cal")) {
            if (e.path().extension() == ".ics") {
                out.push_back(e.path());
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    static size_t count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) {
            ++n;
        }
        return n;
    }
};

// An occurrence changed on its own (its own title and location), given no
// repetition: the event left is the occurrence the user saw, wherever in its
// series it was.
TEST_F(SavedAsShownTest, AChangedOccurrenceSavedWithoutRepetitionKeepsItsOwnValues) {
    ScopedZone zone("Europe/Berlin");
    const struct {
        const char* name;
        const char* recurrenceId;
        const char* start;
        double day;
    } cases[] = {{"first", "20260302T090000", "20260302T100000", utc(2026, 3, 2)},
                 {"third", "20260316T090000", "20260316T100000", utc(2026, 3, 16)}};
    for (const auto& c : cases) {
        writeIcs("cal", "s.ics",
                 ics(std::string("BEGIN:VEVENT\nUID:s\nDTSTART;TZID=Europe/Berlin:20260302T090000\n"
                                 "DTEND;TZID=Europe/Berlin:20260302T100000\nRRULE:FREQ=WEEKLY;COUNT=6\n"
                                 "SUMMARY:Choir\nEND:VEVENT\nBEGIN:VEVENT\nUID:s\nRECURRENCE-ID;TZID=Europe/Berlin:") +
                     c.recurrenceId + "\nDTSTART;TZID=Europe/Berlin:" + c.start +
                     "\nDURATION:PT1H\nSUMMARY:Concert\nLOCATION:Town hall\nEND:VEVENT"));
        auto s = open();
        auto shown = eventsBetween(*s, c.day, c.day + 86400).at(0);
        ASSERT_TRUE(shown->isDetached()) << c.name;
        ASSERT_EQ(shown->title(), "Concert") << c.name;
        const double start = shown->startDate().timeIntervalSince1970();
        shown->setRecurrenceRules({});
        store::StoreError error;
        ASSERT_TRUE(s->saveEvent(shown, store::Span::ThisEvent, &error)) << c.name << ": " << error.message;

        // The file, a new reader and the event the viewer holds agree.
        auto reread = open();
        auto there = eventsBetween(*reread, c.day, c.day + 86400);
        ASSERT_EQ(there.size(), 1u) << c.name;
        EXPECT_EQ(there[0]->title(), "Concert") << c.name;
        EXPECT_EQ(there[0]->location(), "Town hall") << c.name;
        EXPECT_EQ(there[0]->startDate().timeIntervalSince1970(), start) << c.name;
        EXPECT_FALSE(there[0]->hasRecurrenceRules()) << c.name;
        EXPECT_EQ(shown->title(), "Concert") << c.name;
        EXPECT_EQ(shown->location(), "Town hall") << c.name;
        EXPECT_FALSE(shown->hasRecurrenceRules()) << c.name;
        for (const auto& f : icsFiles()) {
            fs::remove(f);
        }
    }
}

// What cannot be written as shown (an alert half a second before the start)
// is written as near as the file allows and said, with its own kind.
TEST_F(SavedAsShownTest, ASaveThatReadsBackOtherwiseIsAnError) {
    writeIcs("cal", "e.ics", ics("BEGIN:VEVENT\nUID:e\nDTSTART:20260310T090000Z\nDTEND:20260310T100000Z\n"
                                 "SUMMARY:Dentist\nEND:VEVENT"));
    auto s = open();
    auto e = eventsBetween(*s, utc(2026, 3, 10), utc(2026, 3, 11)).at(0);
    e->setAlarms({store::Alarm::alarmWithRelativeOffset(-0.5)});
    e->setTitle("Dentist at ten "); // a blank at the end, which no file keeps, is no difference
    store::StoreError error;
    EXPECT_FALSE(s->saveEvent(e, store::Span::ThisEvent, &error));
    EXPECT_EQ(error.code, store::StoreError::Code::NotAsShown) << error.message;
    EXPECT_NE(error.message.find("alerts"), std::string::npos) << error.message;
    EXPECT_EQ(error.message.find("title"), std::string::npos) << error.message;
    EXPECT_NE(readAll(root / "cal" / "e.ics").find("SUMMARY:Dentist at ten \r\n"), std::string::npos);
}

// One limit: what the store would not read it does not write, and the item
// stays as it was and readable.
TEST_F(SavedAsShownTest, AnItemTheStoreWouldNotReadIsNotWritten) {
    const std::string big(store::detail::vdir::kMaxItemBytes - 300, 'x');
    writeIcs("cal", "big.ics", ics("BEGIN:VEVENT\nUID:big\nDTSTART:20260310T090000Z\nSUMMARY:Big\nDESCRIPTION:" + big +
                                   "\nEND:VEVENT"));
    const std::string before = readAll(root / "cal" / "big.ics");
    auto s = open();
    auto e = eventsBetween(*s, utc(2026, 3, 10), utc(2026, 3, 11)).at(0);
    e->setNotes(e->notes() + std::string(400, 'y'));
    store::StoreError error;
    EXPECT_FALSE(s->saveEvent(e, store::Span::ThisEvent, &error));
    EXPECT_EQ(error.code, store::StoreError::Code::TooBig) << error.message;
    EXPECT_EQ(readAll(root / "cal" / "big.ics"), before);
    EXPECT_EQ(eventsBetween(*open(), utc(2026, 3, 10), utc(2026, 3, 11)).size(), 1u);

    auto fresh = store::Event::eventWithEventStore(s);
    fresh->setTitle("Huge");
    fresh->setStartDate(foundation::Date::fromSecondsSince1970(utc(2026, 3, 12, 9)));
    fresh->setEndDate(foundation::Date::fromSecondsSince1970(utc(2026, 3, 12, 10)));
    fresh->setNotes(std::string(store::detail::vdir::kMaxItemBytes, 'z'));
    EXPECT_FALSE(s->saveEvent(fresh, store::Span::ThisEvent, &error));
    EXPECT_EQ(error.code, store::StoreError::Code::TooBig) << error.message;
    EXPECT_EQ(icsFiles().size(), 1u);
}

// A value on one unfolded line far longer than any writer folds reads whole,
// characters of several bytes included.
TEST_F(SavedAsShownTest, AValueOnOneVeryLongLineReadsWhole) {
    std::string notes;
    for (int i = 0; i < 20000; ++i) {
        notes += "Ümlaut 東京 ";
    }
    notes += "end";
    writeIcs("cal", "long.ics", ics("BEGIN:VEVENT\nUID:long\nDTSTART:20260310T090000Z\nSUMMARY:Long\nDESCRIPTION:" +
                                    notes + "\nEND:VEVENT"));
    auto s = open();
    auto e = eventsBetween(*s, utc(2026, 3, 10), utc(2026, 3, 11)).at(0);
    // Compared as a whole, without printing a quarter of a megabyte on failure.
    auto firstDifference = [&](const std::string& read) {
        size_t i = 0;
        while (i < read.size() && i < notes.size() && read[i] == notes[i]) {
            ++i;
        }
        return i == read.size() && i == notes.size() ? std::string::npos : i;
    };
    EXPECT_EQ(firstDifference(e->notes()), std::string::npos) << e->notes().size() << " of " << notes.size();
    e->setTitle("Long, edited");
    ASSERT_TRUE(s->saveEvent(e, store::Span::ThisEvent));
    const std::string again = eventsBetween(*open(), utc(2026, 3, 10), utc(2026, 3, 11)).at(0)->notes();
    EXPECT_EQ(firstDifference(again), std::string::npos) << again.size() << " of " << notes.size();
}

// Ticking an occurrence of a repeating reminder completes that occurrence:
// the series comes due again on its next date, in the forms it was written.
TEST_F(SavedAsShownTest, TickingARepeatingReminderCompletesOneOccurrence) {
    ScopedZone zone("Europe/Berlin");
    const struct {
        const char* name;
        const char* lines;
        std::vector<const char*> next; // lines of the series after the tick
    } cases[] = {
        {"dates", "DTSTART;VALUE=DATE:20270101\nDUE;VALUE=DATE:20270102\nRRULE:FREQ=WEEKLY",
         {"DTSTART;VALUE=DATE:20270108\r\n", "DUE;VALUE=DATE:20270109\r\n", "RRULE:FREQ=WEEKLY\r\n"}},
        {"due only, zoned", "DUE;TZID=Europe/Berlin:20270102T180000\nRRULE:FREQ=DAILY;INTERVAL=3",
         {"DUE;TZID=Europe/Berlin:20270105T180000\r\n"}},
        {"counted", "DUE;VALUE=DATE:20270102\nRRULE:FREQ=MONTHLY;COUNT=3",
         {"DUE;VALUE=DATE:20270202\r\n", "RRULE:FREQ=MONTHLY;COUNT=2\r\n"}},
    };
    for (const auto& c : cases) {
        for (const auto& f : icsFiles()) {
            fs::remove(f);
        }
        writeIcs("cal", "r.ics", ics(std::string("BEGIN:VTODO\nUID:r\nSUMMARY:Water plants\nSTATUS:NEEDS-ACTION\n") +
                                     c.lines + "\nEND:VTODO"));
        auto s = open();
        auto r = openReminders(*s).at(0);
        r->setCompleted(true);
        store::StoreError error;
        ASSERT_TRUE(s->saveReminder(r, true, &error)) << c.name << ": " << error.message;
        EXPECT_FALSE(r->isCompleted()) << c.name;

        const std::string series = readAll(root / "cal" / "r.ics");
        for (const char* line : c.next) {
            EXPECT_NE(series.find(line), std::string::npos) << c.name << ": " << line << "\n" << series;
        }
        EXPECT_EQ(series.find("COMPLETED"), std::string::npos) << c.name << "\n" << series;
        if (std::string(c.lines).find("DTSTART") == std::string::npos) {
            EXPECT_EQ(series.find("DTSTART"), std::string::npos) << c.name << ": a start added\n" << series;
        }
        auto files = icsFiles();
        ASSERT_EQ(files.size(), 2u) << c.name;
        const std::string done = readAll(files[0] == root / "cal" / "r.ics" ? files[1] : files[0]);
        EXPECT_NE(done.find("STATUS:COMPLETED\r\n"), std::string::npos) << c.name << "\n" << done;
        EXPECT_EQ(done.find("RRULE"), std::string::npos) << c.name << "\n" << done;
        EXPECT_EQ(done.find("UID:r\r\n"), std::string::npos) << c.name << "\n" << done;
        EXPECT_NE(done.find("SUMMARY:Water plants\r\n"), std::string::npos) << c.name << "\n" << done;

        // A reader sees the next occurrence open, as the reminder now says.
        auto open_ = openReminders(*open());
        ASSERT_EQ(open_.size(), 1u) << c.name;
        EXPECT_EQ(open_[0]->dueDateComponents(), r->dueDateComponents()) << c.name;
    }
}

// The last occurrence ticked ends the series.
TEST_F(SavedAsShownTest, TickingTheLastOccurrenceCompletesTheReminder) {
    writeIcs("cal", "r.ics", ics("BEGIN:VTODO\nUID:r\nSUMMARY:Twice\nDUE;VALUE=DATE:20270102\n"
                                 "RRULE:FREQ=DAILY;COUNT=1\nEND:VTODO"));
    auto s = open();
    auto r = openReminders(*s).at(0);
    r->setCompleted(true);
    ASSERT_TRUE(s->saveReminder(r, true));
    EXPECT_TRUE(r->isCompleted());
    EXPECT_EQ(icsFiles().size(), 1u);
    EXPECT_NE(readAll(root / "cal" / "r.ics").find("STATUS:COMPLETED\r\n"), std::string::npos);
    EXPECT_TRUE(openReminders(*open()).empty());
}

// An item that is a link to a file elsewhere: the save puts a file of the
// store's own in its place, modelled on the folder, and leaves the target
// (its owner, mode and bytes) alone.
TEST_F(SavedAsShownTest, ASaveThroughALinkTakesNothingFromItsTarget) {
    const fs::path target = m_dir / "elsewhere" / "t.ics";
    writeAll(target, ics("BEGIN:VEVENT\nUID:t\nDTSTART:20260310T090000Z\nSUMMARY:Linked\nEND:VEVENT"));
    ASSERT_EQ(::chmod(target.c_str(), 0606), 0);
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        ASSERT_EQ(::chown(target.c_str(), 4321, 4322), 0);
    }
    ASSERT_EQ(::chmod((root / "cal").c_str(), 0750), 0);
    fs::create_symlink(target, root / "cal" / "t.ics");
    const std::string before = readAll(target);
    auto s = open();
    auto e = eventsBetween(*s, utc(2026, 3, 10), utc(2026, 3, 11)).at(0);
    e->setTitle("Linked, edited");
    store::StoreError error;
    ASSERT_TRUE(s->saveEvent(e, store::Span::ThisEvent, &error)) << error.message;
    struct stat st {};
    ASSERT_EQ(::lstat((root / "cal" / "t.ics").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0640u); // the folder's read and write bits
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_gid, ::getegid());
    EXPECT_EQ(readAll(target), before);
    EXPECT_NE(readAll(root / "cal" / "t.ics").find("SUMMARY:Linked\\, edited"), std::string::npos);
}

// A calendar's name and colour come from regular files of its folder, never
// through a link, and never more than a line's worth.
TEST_F(SavedAsShownTest, CalendarMetadataIsReadOnlyFromSmallRegularFiles) {
    const fs::path secret = m_dir / "secret";
    writeAll(secret, "root:$6$hash:19000:0:99999:7:::");
    const struct {
        const char* folder;
        std::function<void(const fs::path&)> make;
        const char* title;
    } cases[] = {
        {"linked", [&](const fs::path& d) { fs::create_symlink(secret, d / "displayname"); }, "linked"},
        {"large", [&](const fs::path& d) { writeAll(d / "displayname", std::string(2000, 'n')); }, "large"},
        {"plain", [&](const fs::path& d) { writeAll(d / "displayname", "Work\n"); }, "Work"},
    };
    for (const auto& c : cases) {
        fs::create_directories(root / c.folder);
        c.make(root / c.folder);
    }
    fs::create_symlink(secret, root / "linked" / "color");
    auto s = open();
    for (const auto& c : cases) {
        auto calendar = s->calendarWithIdentifier(c.folder);
        ASSERT_TRUE(calendar) << c.folder;
        EXPECT_EQ(calendar->title(), c.title) << c.folder;
    }
}

} // namespace
