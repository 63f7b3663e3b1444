// Calendar files brought into the store: cut by UID, written whole, updated rather than duplicated.

#include "StoreTestSupport.h"

#include "platform/store/CalendarFile.h"

using namespace storetest;

namespace {

// Imports calendar texts into a store and checks the outcome per item, the files on disk and the
// events shown. The texts are built in memory as lists of lines and joined with CR LF;
// CalendarFile::parse cuts them into one item per UID, and importItems takes pointers to those
// items with one target folder for events and one for tasks. Results come back in the order of the
// items, so tests pick them by index. Repeating an import on the same store exercises what it
// already knows about a UID: unchanged, updated where it lies, or refused because the file on disk
// is different by now.
std::string crlf(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines)
        out += l + "\r\n";
    return out;
}

// "Office Time" is no name from the zone database, so its offsets can come from this block alone:
// one hour ahead of UTC in winter and two from the last Sunday of March to the last Sunday of
// October. 09:00 on 10 March is therefore 08:00 UTC.
const std::vector<std::string> kCustomZone = {
    "BEGIN:VTIMEZONE", "TZID:Office Time", "BEGIN:STANDARD", "DTSTART:19701025T030000",
    "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU", "TZOFFSETFROM:+0200", "TZOFFSETTO:+0100", "END:STANDARD",
    "BEGIN:DAYLIGHT", "DTSTART:19700329T020000", "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU", "TZOFFSETFROM:+0100",
    "TZOFFSETTO:+0200", "END:DAYLIGHT", "END:VTIMEZONE"};

// Joins lists of lines so that a shared block can be put in the middle of a file. The left side is
// taken by value and serves as the result.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An export: a custom zone, an event in it, one in a named zone, a series with two overrides and a task.
std::string exportFile() {
    // The order matters to the tests: items are numbered by the first appearance of their UID,
    // which gives 0 review-1, 1 choir, 2 the stand-up and 3 taxes. Choir's number comes from an
    // override that stands before its series.
    return crlf(std::vector<std::string>{"BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Other//Export//EN",
                                         "X-WR-CALNAME:Work"} +
                kCustomZone +
                std::vector<std::string>{
                    "BEGIN:VEVENT", "UID:review-1", "DTSTAMP:20260101T000000Z",
                    "DTSTART;TZID=Office Time:20260310T090000", "DTEND;TZID=Office Time:20260310T100000",
                    "SUMMARY:Review", "X-OTHER-APP:keep me", "FOOBAR-UNKNOWN:kept too", "BEGIN:VALARM",
                    "ACTION:DISPLAY", "TRIGGER:-PT15M", "END:VALARM", "END:VEVENT",
                    // Overrides before their series: they still join it.
                    "BEGIN:VEVENT", "UID:choir", "RECURRENCE-ID;TZID=Europe/Berlin:20260309T180000",
                    "DTSTART;TZID=Europe/Berlin:20260309T190000", "DTEND;TZID=Europe/Berlin:20260309T200000",
                    "SUMMARY:Choir (late)", "END:VEVENT",
                    "BEGIN:VEVENT", "UID:standup/../../etc", "DTSTART:20260311T080000Z", "DURATION:PT15M",
                    "SUMMARY:Stand-up", "END:VEVENT",
                    "BEGIN:VEVENT", "UID:choir", "DTSTART;TZID=Europe/Berlin:20260302T180000",
                    "DTEND;TZID=Europe/Berlin:20260302T190000", "RRULE:FREQ=WEEKLY;COUNT=6", "SUMMARY:Choir",
                    "END:VEVENT",
                    "BEGIN:VEVENT", "UID:choir", "RECURRENCE-ID;TZID=Europe/Berlin:20260316T180000",
                    "DTSTART;TZID=Europe/Berlin:20260316T170000", "DTEND;TZID=Europe/Berlin:20260316T180000",
                    "SUMMARY:Choir (early)", "END:VEVENT",
                    "BEGIN:VTODO", "UID:taxes", "DUE;VALUE=DATE:20260331", "SUMMARY:Taxes", "PRIORITY:1",
                    "END:VTODO", "END:VCALENDAR"});
}

// Gives each test an empty event calendar and a task list, with helpers to parse a text, import it
// and look at the resulting folders.
class ImportTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        makeCalendar("home", "Home");
        makeCalendar("tasks", "Tasks");
        // The task already in the folder is what makes it a task list: a folder with no items is
        // offered for events as well.
        writeIcs("tasks", "old.ics", crlf({"BEGIN:VCALENDAR", "VERSION:2.0", "BEGIN:VTODO", "UID:old",
                                           "SUMMARY:Old", "END:VTODO", "END:VCALENDAR"}));
    }

    // For texts that should be readable. A refusal marks the test failed with the parser's message
    // and yields a file without items, so size checks in the test still have something to work on.
    store::CalendarFile parse(const std::string& text) {
        store::CalendarFile::Failure failure;
        std::string error;
        auto file = store::CalendarFile::parse(text, failure, error);
        EXPECT_TRUE(file) << error;
        return file ? std::move(*file) : store::CalendarFile{};
    }

    // Passes addresses of the items and no copies, so the file has to outlive the call; a
    // temporary given as the argument does, since it lives until the end of the full expression.
    std::vector<store::EventStore::ImportResult> import(store::EventStore& s, const store::CalendarFile& file,
                                                        const std::string& events = "home",
                                                        const std::string& tasks = "tasks") {
        std::vector<const store::CalendarFile::Item*> items;
        for (const auto& i : file.items)
            items.push_back(&i);
        return s.importItems(items, events, tasks);
    }

    std::vector<std::string> icsFiles(const std::string& calendar) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(root / calendar))
            if (e.path().extension() == ".ics")
                names.push_back(e.path().filename().string());
        // Sorted because directory order is unspecified and callers compare whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    static size_t occurrencesOf(const std::string& text, const std::string& what) {
        size_t n = 0;
        // The search resumes one character after each match, so overlapping matches would be
        // counted too; the markers searched for here cannot overlap themselves.
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
};

TEST_F(ImportTest, AnExportBecomesOneFilePerUidWithItsZonesAndEveryLine) {
    ScopedZone zone("Europe/Berlin");
    auto file = parse(exportFile());
    // Six components make four items, because the three with the UID "choir" are joined into one.
    ASSERT_EQ(file.items.size(), 4u);
    EXPECT_TRUE(file.problems.empty());
    EXPECT_FALSE(file.invitation);
    EXPECT_EQ(file.count(store::EntityType::Event), 3u);
    EXPECT_EQ(file.count(store::EntityType::Reminder), 1u);

    auto s = open();
    std::vector<const store::CalendarFile::Item*> items;
    for (const auto& i : file.items)
        items.push_back(&i);
    // The callback may be called from another thread or with numbers out of order, so the test
    // keeps the highest count reported in an atomic.
    std::atomic<size_t> reported{0};
    auto results = s->importItems(items, "home", "tasks", [&](size_t done) {
        // When the exchange fails it loads the current value into `seen`, so the loop tries again
        // only while this call's number is still the higher one. A late call with a smaller number
        // changes nothing.
        size_t seen = reported.load();
        while (done > seen && !reported.compare_exchange_weak(seen, done)) {
        }
    });
    EXPECT_EQ(reported.load(), items.size());
    for (const auto& r : results)
        EXPECT_EQ(r.outcome, store::EventStore::ImportResult::Outcome::Added) << r.error.message;
    // The task goes to the task folder although both kinds were handed over in one call.
    EXPECT_EQ(results[3].calendarIdentifier, "tasks");

    auto home = icsFiles("home");
    ASSERT_EQ(home.size(), 3u);
    EXPECT_EQ(std::count(home.begin(), home.end(), "choir.ics"), 1);
    EXPECT_EQ(std::count(home.begin(), home.end(), "review-1.ics"), 1);
    // A UID that is no safe name gets a random one, inside the calendar's folder.
    std::erase_if(home, [](const std::string& n) { return n == "choir.ics" || n == "review-1.ics"; });
    // After the two known names are erased one remains: 32 characters and ".ics". The stand-up's
    // UID contains slashes and "..", which as a path would lead out of the calendar's folder.
    EXPECT_EQ(home[0].size(), 32u + 4u);
    EXPECT_FALSE(fs::exists(root / "etc"));
    EXPECT_EQ(icsFiles("tasks"), (std::vector<std::string>{"old.ics", "taxes.ics"}));

    const std::string review = readAll(root / "home" / "review-1.ics");
    EXPECT_EQ(occurrencesOf(review, "BEGIN:VEVENT"), 1u);
    // The export's other named zone is not copied along; the file holds just the zone its event
    // uses.
    EXPECT_EQ(occurrencesOf(review, "BEGIN:VTIMEZONE"), 1u);
    EXPECT_NE(review.find("TZID:Office Time"), std::string::npos);
    // Properties the store has no field for are carried over as they are, with their line ends.
    // That includes X-WR-CALNAME, which stands in the calendar's header and not in the event.
    EXPECT_NE(review.find("X-OTHER-APP:keep me\r\n"), std::string::npos);
    EXPECT_NE(review.find("FOOBAR-UNKNOWN:kept too\r\n"), std::string::npos);
    EXPECT_NE(review.find("TRIGGER:-PT15M"), std::string::npos);
    EXPECT_NE(review.find("X-WR-CALNAME:Work"), std::string::npos);
    // The series keeps its overrides in its own file, with a VTIMEZONE for the named zone.
    const std::string choir = readAll(root / "home" / "choir.ics");
    // The series itself and its two overrides.
    EXPECT_EQ(occurrencesOf(choir, "BEGIN:VEVENT"), 3u);
    EXPECT_EQ(occurrencesOf(choir, "BEGIN:VTIMEZONE"), 1u);
    // The export has no VTIMEZONE for Europe/Berlin, so the import had to add one to make the file
    // complete by itself.
    EXPECT_NE(choir.find("TZID:Europe/Berlin"), std::string::npos);
    // `home` is down to the stand-up's file here. Its start is in UTC, which needs no zone
    // description.
    EXPECT_EQ(occurrencesOf(readAll(root / "home" / home[0]), "BEGIN:VTIMEZONE"), 0u);
    // No temporary file is left behind.
    for (const auto& e : fs::directory_iterator(root / "home"))
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();

    // The store shows them at once and after reading the folder again.
    for (auto store : {s, open()}) {
        auto events = eventsBetween(*store, utc(2026, 3, 9), utc(2026, 3, 12));
        // Three and not four: the late choir at 19:00 replaces the regular one at 18:00 on 9
        // March. It is compared in UTC, where 19:00 in Berlin is 18:00.
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[0]->title(), "Choir (late)");
        EXPECT_EQ(events[0]->startDate().timeIntervalSince1970(), utc(2026, 3, 9, 18));
        EXPECT_EQ(events[1]->title(), "Review");
        EXPECT_EQ(events[1]->startDate().timeIntervalSince1970(), utc(2026, 3, 10, 8));
        EXPECT_EQ(events[2]->title(), "Stand-up");
        auto week3 = eventsBetween(*store, utc(2026, 3, 16), utc(2026, 3, 17));
        // The second override moves 16 March from 18:00 to 17:00 and again stands in for the
        // regular occurrence.
        ASSERT_EQ(week3.size(), 1u);
        EXPECT_EQ(week3[0]->title(), "Choir (early)");
    }
    // What the sheet shows of them.
    EXPECT_EQ(file.items[0].title, "Review");
    // Resolved through the file's own VTIMEZONE during parsing, before anything was written to the
    // store.
    EXPECT_EQ(file.items[0].start->timeIntervalSince1970(), utc(2026, 3, 10, 8));
    EXPECT_EQ(file.items[1].uid, "choir");
    EXPECT_TRUE(file.items[1].recurring);
    EXPECT_EQ(file.items[1].overrides, 2u);
    // The task has a due date without a time, which counts as all day.
    EXPECT_TRUE(file.items[3].allDay);
}

TEST_F(ImportTest, ASecondImportUpdatesInPlaceAndDuplicatesNothing) {
    ScopedZone zone("Europe/Berlin");
    auto s = open();
    import(*s, parse(exportFile()));
    // Compared again at the end, to show that an update keeps the file names and adds no file.
    const auto before = icsFiles("home");

    // The same file again: nothing to write.
    auto again = import(*s, parse(exportFile()), "home", "tasks");
    for (const auto& r : again)
        EXPECT_EQ(r.outcome, store::EventStore::ImportResult::Outcome::Unchanged);

    // A newer version, chosen for another calendar: replaced where it is.
    makeCalendar("work", "Work");
    // The store is opened again so that it knows the calendar just made.
    s = open();
    std::string newer = exportFile();
    // 14 is the length of "SUMMARY:Review". The first match is in the event review-1, so the other
    // items keep their text.
    newer.replace(newer.find("SUMMARY:Review"), 14, "SUMMARY:Review (moved)");
    auto file = parse(newer);
    const std::vector<std::string> uids{"review-1", "choir", "unknown"};
    // The answer lines up with the question: one entry per UID in the same order, and null for a
    // UID that no calendar holds.
    auto holders = s->calendarsHoldingUids(uids);
    ASSERT_TRUE(holders[0] && holders[1]);
    EXPECT_EQ(holders[0]->calendarIdentifier(), "home");
    EXPECT_FALSE(holders[2]);
    auto results = import(*s, file, "work", "tasks");
    EXPECT_EQ(results[0].outcome, store::EventStore::ImportResult::Outcome::Updated);
    // The result names the calendar where the item really is, not the one asked for. Writing to
    // "work" would leave two files with one UID.
    EXPECT_EQ(results[0].calendarIdentifier, "home");
    // Each item is compared by itself, so a change in one does not cause the others to be written.
    EXPECT_EQ(results[1].outcome, store::EventStore::ImportResult::Outcome::Unchanged);
    EXPECT_EQ(icsFiles("home"), before);
    EXPECT_TRUE(icsFiles("work").empty());
    EXPECT_NE(readAll(root / "home" / "review-1.ics").find("SUMMARY:Review (moved)"), std::string::npos);
    auto events = eventsBetween(*s, utc(2026, 3, 10), utc(2026, 3, 11));
    // A second copy would show up here as another event on the same day.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->title(), "Review (moved)");
}

TEST_F(ImportTest, AFileChangedByAnotherProgramSinceReadingIsNotReplaced) {
    auto s = open();
    import(*s, parse(exportFile()));
    // khal edits the file after our snapshot was taken.
    std::string theirs = readAll(root / "home" / "review-1.ics");
    theirs.replace(theirs.find("SUMMARY:Review"), 14, "SUMMARY:Review (theirs)");
    writeAll(root / "home" / "review-1.ics", theirs + " ");
    std::string newer = exportFile();
    newer.replace(newer.find("SUMMARY:Review"), 14, "SUMMARY:Review (ours)");
    // The same store is used without opening it again, so what it remembers of the file is older
    // than the file. The import has to notice this before it replaces anything.
    auto results = import(*s, parse(newer));
    EXPECT_EQ(results[0].outcome, store::EventStore::ImportResult::Outcome::Failed);
    // Conflict is a code of its own, so a caller can tell a file changed elsewhere from other
    // failures.
    EXPECT_EQ(results[0].error.code, store::StoreError::Code::Conflict);
    EXPECT_NE(readAll(root / "home" / "review-1.ics").find("Review (theirs)"), std::string::npos);
}

TEST_F(ImportTest, AnInvitationIsAnEventWithoutItsMethod) {
    // METHOD:REQUEST in the header marks the file as an invitation. It belongs to the message and
    // not to a stored event, so the file written below must not contain it.
    auto file = parse(crlf({"BEGIN:VCALENDAR", "PRODID:-//Mail//EN", "VERSION:2.0", "METHOD:REQUEST",
                            "BEGIN:VEVENT", "UID:invite-42@example.org", "DTSTART:20260312T130000Z",
                            "DTEND:20260312T140000Z", "SUMMARY:Planning",
                            "ORGANIZER;CN=Ann:mailto:ann@example.org",
                            "ATTENDEE;CN=Bob;PARTSTAT=NEEDS-ACTION;RSVP=TRUE:mailto:bob@example.org",
                            "ATTENDEE;CN=Carl;PARTSTAT=ACCEPTED:mailto:carl@example.org", "END:VEVENT",
                            "END:VCALENDAR"}));
    EXPECT_TRUE(file.invitation);
    auto s = open();
    auto results = import(*s, file);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, store::EventStore::ImportResult::Outcome::Added);
    ASSERT_EQ(icsFiles("home").size(), 1u);
    // The file name is looked up and not assumed, since the test does not depend on how this UID
    // is turned into a name.
    const std::string text = readAll(root / "home" / icsFiles("home")[0]);
    EXPECT_EQ(text.find("METHOD"), std::string::npos);
    // Bob's answer is still open and stays so: importing an invitation does not accept it. The
    // line has 70 characters, below the limit for folding, so it can be searched for whole.
    EXPECT_NE(text.find("ATTENDEE;CN=Bob;PARTSTAT=NEEDS-ACTION;RSVP=TRUE:mailto:bob@example.org"), std::string::npos);
    EXPECT_NE(text.find("ORGANIZER;CN=Ann:mailto:ann@example.org"), std::string::npos);
}

TEST_F(ImportTest, BrokenFilesAreRefusedAndBrokenPartsNamed) {
    struct Case {
        const char* what;
        std::string text;
        store::CalendarFile::Failure failure;
    };
    // The first three are no calendar at all; the last two are calendars without one usable item.
    // The binary text begins like a calendar and is given with its length, 19 bytes, because it
    // would otherwise end at the zero byte.
    const std::vector<Case> refused{
        {"empty", "", store::CalendarFile::Failure::NotCalendar},
        {"a letter", "Dear Ann,\nsee you Tuesday.\n", store::CalendarFile::Failure::NotCalendar},
        {"binary", std::string("BEGIN:VCALENDAR\r\n\0\x01", 19), store::CalendarFile::Failure::NotCalendar},
        {"no items", crlf({"BEGIN:VCALENDAR", "VERSION:2.0", "END:VCALENDAR"}),
         store::CalendarFile::Failure::NothingReadable},
        {"only broken items", crlf({"BEGIN:VCALENDAR", "BEGIN:VEVENT", "UID:a", "SUMMARY:No start", "END:VEVENT",
                                    "END:VCALENDAR"}),
         store::CalendarFile::Failure::NothingReadable},
    };
    for (const auto& c : refused) {
        store::CalendarFile::Failure failure;
        std::string error;
        EXPECT_FALSE(store::CalendarFile::parse(c.text, failure, error)) << c.what;
        EXPECT_EQ(failure, c.failure) << c.what;
        // A refusal has to fill in both the kind of failure and a message.
        EXPECT_FALSE(error.empty()) << c.what;
    }
    store::CalendarFile::Failure failure;
    std::string error;
    // A path that cannot be opened is told apart from a file that was read but is no calendar.
    EXPECT_FALSE(store::CalendarFile::read((m_dir / "missing.ics").string(), failure, error));
    EXPECT_EQ(failure, store::CalendarFile::Failure::Unreadable);

    // The readable parts of a damaged file come through; the others are named.
    auto file = parse(crlf({"BEGIN:VCALENDAR", "VERSION:2.0",
                            "BEGIN:VEVENT", "UID:good", "DTSTART:20260312T130000Z", "SUMMARY:Good", "END:VEVENT",
                            "BEGIN:VEVENT", "UID:nostart", "SUMMARY:No start", "END:VEVENT",
                            "BEGIN:VEVENT", "UID:nested", "DTSTART:20260312T130000Z", "BEGIN:VALARM", "END:VEVENT",
                            "SUMMARY:stray", "END:VALARM",
                            "BEGIN:VJOURNAL", "UID:j", "END:VJOURNAL",
                            "BEGIN:VEVENT", "UID:also-good", "DTSTART:20260313T130000Z", "SUMMARY:Also good",
                            "END:VEVENT",
                            "BEGIN:VEVENT", "UID:cut", "DTSTART:20260314T130000Z", "SUMMARY:Cut"}));
    // Left out are an event without a start, one whose alarm is still open at its END, a journal,
    // and one that the end of the text cuts off.
    ASSERT_EQ(file.items.size(), 2u);
    EXPECT_EQ(file.items[0].uid, "good");
    EXPECT_EQ(file.items[1].uid, "also-good");
    // After the badly nested event the parser is between items, so the loose SUMMARY line must not
    // end up in the next one.
    EXPECT_EQ(file.items[1].text.find("stray"), std::string::npos);
    // One problem per broken part; the loose lines after the nested event are not reported
    // separately.
    ASSERT_EQ(file.problems.size(), 4u);
    auto mentions = [&](const std::string& what) {
        return std::any_of(file.problems.begin(), file.problems.end(),
                           [&](const std::string& p) { return p.find(what) != std::string::npos; });
    };
    EXPECT_TRUE(mentions("nostart"));
    EXPECT_TRUE(mentions("nested"));
    EXPECT_TRUE(mentions("VJOURNAL"));
    EXPECT_TRUE(mentions("cut off"));
}

TEST_F(ImportTest, EventsGoToEventCalendarsAndTasksToTaskLists) {
    // One event in the folder is enough to make it an event calendar, which is then no longer
    // offered for new tasks.
    writeIcs("home", "dentist.ics", crlf({"BEGIN:VCALENDAR", "VERSION:2.0", "BEGIN:VEVENT", "UID:dentist",
                                          "DTSTART:20260312T130000Z", "SUMMARY:Dentist", "END:VEVENT",
                                          "END:VCALENDAR"}));
    makeCalendar("empty", "Empty");
    auto s = open();
    auto titles = [](const std::vector<store::CalendarPtr>& calendars) {
        std::vector<std::string> out;
        for (const auto& c : calendars)
            out.push_back(c->calendarIdentifier());
        return out;
    };
    // What a folder holds decides: "home" has an event, "tasks" has a task, and "empty" has
    // neither and so appears in both lists.
    EXPECT_EQ(titles(s->calendarsForNewEvents()), (std::vector<std::string>{"empty", "home"}));
    EXPECT_EQ(titles(s->calendarsForNewReminders()), (std::vector<std::string>{"empty", "tasks"}));
    // Names folders that must not take tasks even though their content would allow it. It takes
    // effect on the store already open.
    store::EventStore::setFoldersWithoutTasks([] { return std::set<std::string>{"empty"}; });
    EXPECT_EQ(titles(s->calendarsForNewReminders()), (std::vector<std::string>{"tasks"}));
    // The setting is static and shared by all stores in the process, so it is cleared before it
    // can reach other tests.
    store::EventStore::setFoldersWithoutTasks(nullptr);

    // The event folder does not exist but the task folder does. The events fail with NotFound, and
    // the task in the same call is still written.
    auto results = import(*s, parse(exportFile()), "nowhere", "tasks");
    EXPECT_EQ(results[0].outcome, store::EventStore::ImportResult::Outcome::Failed);
    EXPECT_EQ(results[0].error.code, store::StoreError::Code::NotFound);
    EXPECT_EQ(results[3].outcome, store::EventStore::ImportResult::Outcome::Added);
    EXPECT_EQ(icsFiles("tasks"), (std::vector<std::string>{"old.ics", "taxes.ics"}));
}

} // namespace
