// Round trips with khal and todoman, run as the user would run them, on a
// temporary vdir with their own temporary configuration.

#include "StoreTestSupport.h"

#include "platform/foundation/Dispatch.h"

#include <nlohmann/json.hpp>

#include <cstdio>

using namespace storetest;

namespace {

class InteropTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // The shell returns non-zero as soon as either program is missing. GTEST_SKIP then leaves
        // SetUp() at once and keeps the test body from running, so a machine without the tools
        // reports a skip and not a failure.
        if (std::system("command -v khal >/dev/null 2>&1 && command -v todoman >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "khal and todoman are not installed (scripts/setup.sh installs them)";
        }
        makeCalendar("cal", "Cal", "#336699");
        // The date and time formats are pinned because the tests search khal's output for literal
        // text such as "2026-03-10 14:00". The zone is fixed for the same reason, and the database
        // path keeps khal's cache inside the temporary directory.
        writeAll(m_dir / "khal.conf",
                 "[calendars]\n[[cal]]\npath = " + (root / "cal").string() +
                     "\ntype = calendar\n[locale]\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\n"
                     "longdateformat = %Y-%m-%d\ndatetimeformat = %Y-%m-%d %H:%M\n"
                     "longdatetimeformat = %Y-%m-%d %H:%M\nlocal_timezone = Europe/Berlin\n"
                     "default_timezone = Europe/Berlin\n[sqlite]\npath = " + (m_dir / "khal.db").string() + "\n");
        writeAll(m_dir / "todoman.py", "path = \"" + root.string() + "/*\"\ndate_format = \"%Y-%m-%d\"\n"
                                       "time_format = \"%H:%M\"\ndefault_list = \"cal\"\ncache_path = \"" +
                                           (m_dir / "todoman.db").string() + "\"\n");
    }

    std::string run(const std::string& command) {
        std::string full = "cd '" + m_dir.string() + "' && HOME='" + m_dir.string() + "' TZ=Europe/Berlin " + command +
                           " 2>&1";
        std::string out;
        FILE* pipe = ::popen(full.c_str(), "r");
        if (!pipe) {
            return out;
        }
        char buffer[4096];
        size_t n;
        // Reads to the end of the output before closing, so that the tool can write more than a
        // pipe holds without blocking or losing its reader.
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            out.append(buffer, n);
        }
        int status = ::pclose(pipe);
        // A non-zero exit status marks the test as failed but does not stop it; the caller still
        // gets the output.
        EXPECT_EQ(status, 0) << command << "\n" << out;
        return out;
    }

    std::string khal(const std::string& args) { return run("khal -c khal.conf " + args); }
    nlohmann::json todos() {
        return nlohmann::json::parse(run("todoman --config todoman.py --porcelain list --status ANY"));
    }
};

// Covers three edits of data khal wrote: changing a single event, changing one occurrence of a
// series and removing another. The description is never touched by the store edits, yet must still
// be there at the end.
TEST_F(InteropTest, EventsWrittenByKhalSurviveOurEdits) {
    ScopedZone zone("Europe/Berlin");
    khal("new -a cal 2026-03-10 09:00 10:00 'Dentist' :: 'Bring the card'");
    khal("new -a cal 2026-03-02 18:00 19:00 'Choir' -r weekly -u 2026-04-01");
    auto s = open();
    // The window is the local day of 10 March: Berlin is one hour ahead of UTC in winter, so
    // midnight is 23:00 UTC of the day before. The 09:00 start is 08:00 UTC for the same reason.
    auto events = eventsBetween(*s, utc(2026, 3, 9, 23), utc(2026, 3, 10, 23));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->title(), "Dentist");
    EXPECT_EQ(events[0]->startDate().timeIntervalSince1970(), utc(2026, 3, 10, 8));
    events[0]->setTitle("Dentist (moved)");
    events[0]->setStartDate(foundation::Date::fromSecondsSince1970(utc(2026, 3, 10, 13)));
    events[0]->setEndDate(foundation::Date::fromSecondsSince1970(utc(2026, 3, 10, 14)));
    ASSERT_TRUE(s->saveEvent(events[0], store::Span::ThisEvent));

    // This is the local day of 9 March, the second Monday of the weekly series that began on 2
    // March. Saving with ThisEvent must leave the neighbouring weeks alone.
    auto choir = eventsBetween(*s, utc(2026, 3, 8, 23), utc(2026, 3, 9, 23));
    ASSERT_EQ(choir.size(), 1u);
    EXPECT_TRUE(choir[0]->hasRecurrenceRules());
    choir[0]->setTitle("Choir concert");
    choir[0]->setStartDate(foundation::Date::fromSecondsSince1970(utc(2026, 3, 9, 18)));
    choir[0]->setEndDate(foundation::Date::fromSecondsSince1970(utc(2026, 3, 9, 20)));
    ASSERT_TRUE(s->saveEvent(choir[0], store::Span::ThisEvent));
    // The third occurrence, 16 March, is removed on its own, so the series has to go on with 23
    // March.
    auto week3 = eventsBetween(*s, utc(2026, 3, 15, 23), utc(2026, 3, 16, 23));
    ASSERT_EQ(week3.size(), 1u);
    ASSERT_TRUE(s->removeEvent(week3[0], store::Span::ThisEvent));

    // The 30 days from 1 March take in the untouched, the changed and the removed occurrence as
    // well as the one after them. The concert was set to 18:00 to 20:00 UTC and therefore shows as
    // 19:00 to 21:00.
    std::string listed = khal("list --format '{start} {end} {title} | {description}' 2026-03-01 30d");
    EXPECT_NE(listed.find("2026-03-10 14:00 2026-03-10 15:00 Dentist (moved) | Bring the card"), std::string::npos)
        << listed;
    EXPECT_NE(listed.find("2026-03-02 18:00 2026-03-02 19:00 Choir |"), std::string::npos) << listed;
    EXPECT_NE(listed.find("2026-03-09 19:00 2026-03-09 21:00 Choir concert |"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("2026-03-16 18:00"), std::string::npos) << listed;
    EXPECT_NE(listed.find("2026-03-23 18:00 2026-03-23 19:00 Choir |"), std::string::npos) << listed;
}

TEST_F(InteropTest, TasksWrittenByTodomanSurviveOurEdits) {
    ScopedZone zone("Europe/Berlin");
    run("todoman --config todoman.py new -l cal --due 2026-03-09 --priority high "
        "--location 'Post office' 'Send parcel'");
    auto s = open();
    // No bound is given, so the task should be found whatever its due date.
    auto p = s->predicateForIncompleteRemindersWithDueDateStarting(std::nullopt, std::nullopt, std::nullopt);
    std::optional<std::vector<std::shared_ptr<store::Reminder>>> result;
    foundation::dispatch::Semaphore done;
    // The result arrives through a callback. It is stored before the semaphore is signalled, so
    // once waitFor() has succeeded the test can read it.
    s->fetchRemindersMatchingPredicate(p, [&](auto r) {
        result = std::move(r);
        done.signal();
    });
    ASSERT_TRUE(done.waitFor(10));
    ASSERT_TRUE(result && result->size() == 1u);
    auto r = result->front();
    EXPECT_EQ(r->title(), "Send parcel");
    EXPECT_EQ(r->priority(), 4);
    EXPECT_EQ(*r->dueDateComponents()->day, 9);
    r->setCompleted(true);
    r->setNotes("Tracking number 42");
    ASSERT_TRUE(s->saveReminder(r, true));

    auto listed = todos();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["summary"], "Send parcel");
    EXPECT_EQ(listed[0]["completed"], true);
    EXPECT_EQ(listed[0]["priority"], 4);
    EXPECT_EQ(listed[0]["location"], "Post office");
    EXPECT_EQ(listed[0]["description"], "Tracking number 42");
    EXPECT_EQ(listed[0]["due"], utc(2026, 3, 9, -1)); // local midnight
}

TEST_F(InteropTest, ItemsWeWriteAreReadByKhalAndTodoman) {
    ScopedZone zone("Europe/Berlin");
    auto s = open();
    auto e = store::Event::eventWithEventStore(s);
    e->setTitle("Written by us, with a comma");
    // Berlin is two hours ahead of UTC in July, so 07:00 to 08:30 UTC is what khal lists as 09:00
    // to 10:30.
    e->setStartDate(foundation::Date::fromSecondsSince1970(utc(2026, 7, 1, 7)));
    e->setEndDate(foundation::Date::fromSecondsSince1970(utc(2026, 7, 1, 8, 30)));
    e->addAlarm(store::Alarm::alarmWithRelativeOffset(-900));
    ASSERT_TRUE(s->saveEvent(e, store::Span::ThisEvent));
    auto allDay = store::Event::eventWithEventStore(s);
    allDay->setTitle("Holiday");
    allDay->setAllDay(true);
    // Hour -2 of 2 July is 22:00 UTC on 1 July, which is local midnight. The end is the next local
    // midnight and is exclusive, so the event covers 2 July alone and khal prints that date as
    // both start and end.
    allDay->setStartDate(foundation::Date::fromSecondsSince1970(utc(2026, 7, 2, -2)));
    allDay->setEndDate(foundation::Date::fromSecondsSince1970(utc(2026, 7, 3, -2)));
    ASSERT_TRUE(s->saveEvent(allDay, store::Span::ThisEvent));
    auto r = store::Reminder::reminderWithEventStore(s);
    r->setTitle("Our task");
    // The semicolon has a meaning of its own in iCalendar and must be escaped in text values; the
    // comma in the event title above tests the same.
    r->setNotes("Notes; with = signs");
    r->setPriority(1);
    foundation::DateComponents due;
    due.year = 2026;
    due.month = 7;
    due.day = 4;
    due.hour = 17;
    due.minute = 30;
    due.timeZone = "Europe/Berlin";
    r->setDueDateComponents(due);
    ASSERT_TRUE(s->saveReminder(r, true));

    std::string listed = khal("list --format '{start} {end} {title} {alarm-symbol}' 2026-07-01 3d");
    EXPECT_NE(listed.find("2026-07-01 09:00 2026-07-01 10:30 Written by us, with a comma"), std::string::npos) << listed;
    EXPECT_NE(listed.find("2026-07-02 2026-07-02 Holiday"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("2026-07-03"), std::string::npos) << listed; // one day only
    auto tasks = todos();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0]["summary"], "Our task");
    EXPECT_EQ(tasks[0]["description"], "Notes; with = signs");
    EXPECT_EQ(tasks[0]["priority"], 1);
    // 17:30 in Berlin is 15:30 UTC in July.
    EXPECT_EQ(tasks[0]["due"], utc(2026, 7, 4, 15, 30));
}

TEST_F(InteropTest, LocationNotesAndRepetitionTravelBothWays) {
    ScopedZone zone("Europe/Berlin");
    khal("new -a cal 2026-05-04 10:00 11:00 'Review' :: 'First line' -l 'Room 5, east' -r weekly -u 2026-06-01");
    auto s = open();
    auto review = eventsBetween(*s, utc(2026, 5, 4), utc(2026, 5, 5));
    ASSERT_EQ(review.size(), 1u);
    EXPECT_EQ(review[0]->location(), "Room 5, east");
    EXPECT_EQ(review[0]->notes(), "First line");
    ASSERT_EQ(review[0]->recurrenceRules().size(), 1u);
    EXPECT_EQ(review[0]->recurrenceRules()[0].frequency(), store::RecurrenceFrequency::Weekly);
    EXPECT_TRUE(review[0]->recurrenceRules()[0].recurrenceEnd());
    // The semicolon, the line break and the comma all need escaping in the file, and khal must
    // show them as they were entered.
    review[0]->setLocation("Room 6; west");
    review[0]->setNotes("Two\nlines, with a comma");
    // The occurrence edited is the first, so saving with FutureEvents reaches the whole series.
    // That is why the listing expects the new room on 25 May too.
    ASSERT_TRUE(s->saveEvent(review[0], store::Span::FutureEvents));

    auto e = store::Event::eventWithEventStore(s);
    e->setTitle("Course");
    e->setStartDate(foundation::Date::fromSecondsSince1970(utc(2026, 5, 6, 16)));
    e->setEndDate(foundation::Date::fromSecondsSince1970(utc(2026, 5, 6, 17)));
    e->setLocation("Hall A");
    // Three daily occurrences from 6 May fall on 6, 7 and 8 May, so the listing must have 8 May
    // and not 9 May.
    auto three = store::RecurrenceEnd::recurrenceEndWithOccurrenceCount(3);
    e->addRecurrenceRule(store::RecurrenceRule::initRecurrenceWithFrequency(store::RecurrenceFrequency::Daily, 1, &three));
    ASSERT_TRUE(s->saveEvent(e, store::Span::ThisEvent));

    std::string listed = khal("list --format '{start} {title} | {location} | {description} | {repeat-pattern}' 2026-05-04 30d");
    EXPECT_NE(listed.find("2026-05-04 10:00 Review | Room 6; west | Two\nlines, with a comma | FREQ=WEEKLY;UNTIL="),
              std::string::npos)
        << listed;
    EXPECT_NE(listed.find("2026-05-25 10:00 Review | Room 6; west"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("2026-06-08 10:00 Review"), std::string::npos) << listed;
    EXPECT_NE(listed.find("2026-05-08 18:00 Course | Hall A |  | FREQ=DAILY;COUNT=3"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("2026-05-09 18:00 Course"), std::string::npos) << listed;
}

// A repeating task ticked here: todoman lists that occurrence done and the
// next one open, as it does after its own `done`; ticked there, we read it alike.
TEST_F(InteropTest, ARepeatingTaskTickedIsReadAlikeByTodoman) {
    ScopedZone zone("Europe/Berlin");
    // The task is due one day after its start, on 2 January 2027, and repeats weekly without an
    // end, so there is always a next occurrence to open.
    writeIcs("cal", "water.ics",
             ics("BEGIN:VTODO\nUID:water\nSUMMARY:Water plants\nDTSTART;VALUE=DATE:20270101\n"
                 "DUE;VALUE=DATE:20270102\nRRULE:FREQ=WEEKLY\nSTATUS:NEEDS-ACTION\nEND:VTODO"));
    auto s = open();
    std::optional<std::vector<std::shared_ptr<store::Reminder>>> found;
    foundation::dispatch::Semaphore done;
    s->fetchRemindersMatchingPredicate(
        s->predicateForIncompleteRemindersWithDueDateStarting(std::nullopt, std::nullopt, std::nullopt), [&](auto all) {
            found = std::move(all);
            done.signal();
        });
    ASSERT_TRUE(done.waitFor(10));
    ASSERT_TRUE(found && found->size() == 1u);
    auto r = found->front();
    r->setCompleted(true);
    store::StoreError error;
    ASSERT_TRUE(s->saveReminder(r, true, &error)) << error.message;

    auto listed = todos();
    // One repeating task becomes two entries once ticked: the completed occurrence and the open
    // remainder. Their order is not relied on, so the loop below tells them apart by their
    // completed flag.
    ASSERT_EQ(listed.size(), 2u) << listed.dump();
    int open = 0, completed = 0;
    for (const auto& t : listed) {
        EXPECT_EQ(t["summary"], "Water plants");
        if (t["completed"] == true) {
            ++completed;
            EXPECT_EQ(t["due"], utc(2027, 1, 1, 23)); // the occurrence ticked: 2 January, local midnight
        } else {
            ++open;
            EXPECT_EQ(t["due"], utc(2027, 1, 8, 23)); // the next: 9 January
        }
    }
    EXPECT_EQ(open, 1);
    EXPECT_EQ(completed, 1);
}

} // namespace

namespace {

// The text defines its own zone, "Office Time", a name no system zone database has, with the same
// offsets as Berlin. On 10 March its standard offset of one hour applies, so the review must be
// listed at 09:00. The choir series comes with a separate entry that moves its second occurrence.
TEST_F(InteropTest, KhalReadsImportedItems) {
    ScopedZone zone("Europe/Berlin");
    const std::string text =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\nMETHOD:REQUEST\r\n"
        "BEGIN:VTIMEZONE\r\nTZID:Office Time\r\nBEGIN:STANDARD\r\nDTSTART:19701025T030000\r\n"
        "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\n"
        "BEGIN:DAYLIGHT\r\nDTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\n"
        "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n"
        "BEGIN:VEVENT\r\nUID:imported-review\r\nDTSTART;TZID=Office Time:20260310T090000\r\n"
        "DTEND;TZID=Office Time:20260310T100000\r\nSUMMARY:Review\r\n"
        "ATTENDEE;CN=Bob:mailto:bob@example.org\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:imported-choir\r\nDTSTART;TZID=Europe/Berlin:20260302T180000\r\n"
        "DTEND;TZID=Europe/Berlin:20260302T190000\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\nSUMMARY:Choir\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:imported-choir\r\nRECURRENCE-ID;TZID=Europe/Berlin:20260309T180000\r\n"
        "DTSTART;TZID=Europe/Berlin:20260309T200000\r\nDTEND;TZID=Europe/Berlin:20260309T210000\r\n"
        "SUMMARY:Choir late\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    store::CalendarFile::Failure failure;
    std::string error;
    auto file = store::CalendarFile::parse(text, failure, error);
    ASSERT_TRUE(file) << error;
    auto s = open();
    // The items are passed as pointers into file->items, so file has to stay alive and unchanged
    // until the import has returned.
    std::vector<const store::CalendarFile::Item*> items;
    for (const auto& i : file->items)
        items.push_back(&i);
    for (const auto& r : s->importItems(items, "cal", "cal"))
        ASSERT_EQ(r.outcome, store::EventStore::ImportResult::Outcome::Added) << r.error.message;
    std::string listed = khal("list --format '{start} {end} {title}' 2026-03-01 20d");
    EXPECT_NE(listed.find("2026-03-02 18:00 2026-03-02 19:00 Choir"), std::string::npos) << listed;
    EXPECT_NE(listed.find("2026-03-09 20:00 2026-03-09 21:00 Choir late"), std::string::npos) << listed;
    EXPECT_NE(listed.find("2026-03-16 18:00 2026-03-16 19:00 Choir"), std::string::npos) << listed;
    EXPECT_NE(listed.find("2026-03-10 09:00 2026-03-10 10:00 Review"), std::string::npos) << listed;
    // The entry with the RECURRENCE-ID replaces the 18:00 slot of 9 March. Seeing both 18:00 and
    // 20:00 would mean the override had lost its link to the series.
    EXPECT_EQ(listed.find("2026-03-09 18:00"), std::string::npos) << listed;
}

// A weekly series in Berlin time from Monday 2026-06-01 10:00, with week 2 and week 5 changed on
// their own and week 6 left out.
const char* const kWeekly =
    "BEGIN:VEVENT\nUID:sync\nDTSTAMP:20250101T000000Z\nDTSTART;TZID=Europe/Berlin:20260601T100000\n"
    "DTEND;TZID=Europe/Berlin:20260601T110000\nSUMMARY:Team standup\nLOCATION:Room 1\nRRULE:FREQ=WEEKLY\n"
    "EXDATE;TZID=Europe/Berlin:20260706T100000\nEND:VEVENT\n"
    "BEGIN:VEVENT\nUID:sync\nDTSTAMP:20250101T000000Z\nRECURRENCE-ID;TZID=Europe/Berlin:20260608T100000\n"
    "DTSTART;TZID=Europe/Berlin:20260608T100000\nDTEND;TZID=Europe/Berlin:20260608T110000\n"
    "SUMMARY:Standup with guests\nEND:VEVENT\n"
    "BEGIN:VEVENT\nUID:sync\nDTSTAMP:20250101T000000Z\nRECURRENCE-ID;TZID=Europe/Berlin:20260629T100000\n"
    "DTSTART;TZID=Europe/Berlin:20260629T140000\nDTEND;TZID=Europe/Berlin:20260629T150000\n"
    "SUMMARY:Team standup\nEND:VEVENT\n";

// Adds helpers for tests that edit a series from one occurrence onward: at() picks the occurrence,
// listed() shows khal's view, and files() shows how many series files are on disk.
class SeriesSpanTest : public InteropTest {
protected:
    // Looks in the 24 hours after the given time and expects exactly one event. For a daily series
    // the next occurrence can start right at the end of that window and must not be counted.
    // Returns null when nothing is found, so callers have to check before using the result.
    std::shared_ptr<store::Event> at(store::EventStore& s, double from) {
        auto events = eventsBetween(s, from, from + 86400);
        EXPECT_EQ(events.size(), 1u);
        return events.empty() ? nullptr : events.front();
    }
    // An event without a location ends in a bare "@", which is how the tests tell a missing
    // location from an inherited one.
    std::string listed() { return khal("list --format '{start} {title} @{location}' 2026-06-01 60d"); }
    std::vector<fs::path> files() {
        std::vector<fs::path> out;
        for (auto& f : fs::directory_iterator(root / "cal")) {
            if (f.path().extension() == ".ics") {
                out.push_back(f.path());
            }
        }
        return out;
    }
};

TEST_F(SeriesSpanTest, FutureFromALaterOccurrenceEndsTheSeriesAndStartsANewOneWithTheLaterChanges) {
    ScopedZone zone("Europe/Berlin");
    writeIcs("cal", "sync.ics", ics(kWeekly));
    auto s = open();
    // 22 June is the fourth occurrence after 1, 8 and 15 June. Its start moves from 10:00 to 11:00
    // local time, so what belongs to the later part has to move along with it.
    auto week4 = at(*s, utc(2026, 6, 22));
    ASSERT_TRUE(week4);
    week4->setTitle("Team sync");
    week4->setStartDate(foundation::Date::fromSecondsSince1970(utc(2026, 6, 22, 9)));
    week4->setEndDate(foundation::Date::fromSecondsSince1970(utc(2026, 6, 22, 10)));
    store::StoreError error;
    ASSERT_TRUE(s->saveEvent(week4, store::Span::FutureEvents, &error)) << error.message;

    std::string old = readAll(root / "cal" / "sync.ics");
    // The old series ends one second before the split: the occurrence originally started at 10:00
    // in Berlin, which is 08:00 UTC, giving 07:59:59 UTC. The original start counts here, not the
    // new one.
    EXPECT_NE(old.find("RRULE:FREQ=WEEKLY;UNTIL=20260622T075959Z"), std::string::npos) << old;
    EXPECT_EQ(old.find("20260629"), std::string::npos) << "the later override stays with the old series:\n" << old;
    ASSERT_EQ(files().size(), 2u);
    // The later part is a series of its own and needs its own identifier; the edited object now
    // refers to that one.
    EXPECT_NE(week4->calendarItemIdentifier(), "sync");
    std::string out = listed();
    for (const char* line : {"2026-06-01 10:00 Team standup @Room 1", "2026-06-08 10:00 Standup with guests @\n",
                             "2026-06-15 10:00 Team standup @Room 1", "2026-06-22 11:00 Team sync @Room 1",
                             // The override after the split keeps its own time and takes the new title.
                             "2026-06-29 14:00 Team sync @\n", "2026-07-13 11:00 Team sync @Room 1"}) {
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    }
    EXPECT_EQ(out.find("2026-07-06"), std::string::npos) << out; // still left out
    EXPECT_EQ(out.find("2026-06-22 10:00"), std::string::npos) << out;
    // The new series would have an ordinary occurrence at 11:00 on 29 June. It stays hidden only
    // if the override's RECURRENCE-ID was moved to that new slot; the excluded 6 July depends on
    // its EXDATE in the same way.
    EXPECT_EQ(out.find("2026-06-29 11:00"), std::string::npos) << out;

    // Deleting the rest from its second occurrence on leaves the first of the new series only.
    auto week5 = at(*s, utc(2026, 6, 29));
    ASSERT_TRUE(week5);
    // 29 June is the second occurrence of the new series. Removing from there on must shorten that
    // series only, so 15 June of the old one is still expected.
    ASSERT_TRUE(s->removeEvent(week5, store::Span::FutureEvents, &error)) << error.message;
    out = listed();
    EXPECT_NE(out.find("2026-06-22 11:00 Team sync"), std::string::npos) << out;
    EXPECT_EQ(out.find("2026-06-29"), std::string::npos) << out;
    EXPECT_EQ(out.find("2026-07-13"), std::string::npos) << out;
    EXPECT_NE(out.find("2026-06-15 10:00 Team standup"), std::string::npos) << out;
}

TEST_F(SeriesSpanTest, FutureFromTheFirstOccurrenceChangesOrRemovesTheWholeSeries) {
    ScopedZone zone("Europe/Berlin");
    writeIcs("cal", "sync.ics", ics(kWeekly));
    auto s = open();
    // With nothing before the first occurrence there is nothing to split off, so the series is
    // changed in place and stays in one file.
    auto first = at(*s, utc(2026, 6, 1));
    ASSERT_TRUE(first);
    first->setTitle("Team sync");
    first->setLocation("Room 2");
    first->setStartDate(foundation::Date::fromSecondsSince1970(utc(2026, 6, 1, 7)));
    first->setEndDate(foundation::Date::fromSecondsSince1970(utc(2026, 6, 1, 8)));
    store::StoreError error;
    ASSERT_TRUE(s->saveEvent(first, store::Span::FutureEvents, &error)) << error.message;
    ASSERT_EQ(files().size(), 1u);
    std::string text = readAll(root / "cal" / "sync.ics");
    // The series moves from 10:00 to 09:00, and the exclusion must move too: an EXDATE left at
    // 10:00 would match no occurrence and 6 July would come back.
    EXPECT_NE(text.find("EXDATE;TZID=Europe/Berlin:20260706T090000"), std::string::npos) << text;
    std::string out = listed();
    // The 8 June override still had the series' time and so follows it to 09:00, while the one on
    // 29 June had its own time and stays at 14:00. Both take the new title and location.
    for (const char* line : {"2026-06-01 09:00 Team sync @Room 2", "2026-06-08 09:00 Team sync @Room 2",
                             "2026-06-15 09:00 Team sync @Room 2", "2026-06-29 14:00 Team sync @Room 2",
                             "2026-07-13 09:00 Team sync @Room 2"}) {
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    }
    EXPECT_EQ(out.find("10:00"), std::string::npos) << out;
    EXPECT_EQ(out.find("2026-07-06"), std::string::npos) << out;
    EXPECT_EQ(out.find("2026-06-29 09:00"), std::string::npos) << out;

    auto again = at(*s, utc(2026, 6, 1));
    ASSERT_TRUE(again);
    ASSERT_TRUE(s->removeEvent(again, store::Span::FutureEvents, &error)) << error.message;
    // Removing from the first occurrence leaves nothing of the series, so its file must go as
    // well.
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(listed().find("Team"), std::string::npos);
}

// Splits a daily series at its fourth occurrence for three kinds of start: a plain date, a local
// time without a zone and a UTC time. iCalendar wants UNTIL to be of the same kind as DTSTART.
TEST_F(SeriesSpanTest, TheEndOfASplitSeriesTakesTheFormItsStartAsksFor) {
    ScopedZone zone("Europe/Berlin");
    struct Case {
        const char* start;
        const char* end;
        const char* rule;
        // Given in UTC seconds for at(). For the all-day case, 22:00 UTC on 3 June is local
        // midnight of 4 June.
        double split; // the fourth occurrence
        const char* until;
        const char* fourth; // as khal lists it
        int newCount;       // occurrences of the new series, 0: endless
    };
    // The all-day series ends on the day before the split, the timed ones one second before it.
    // The line ending after the second UNTIL proves that no Z follows. Of that series' six
    // occurrences three stay with the old part, which leaves three for the new one.
    const Case cases[] = {
        {"DTSTART;VALUE=DATE:20260601", "DTEND;VALUE=DATE:20260602", "FREQ=DAILY", utc(2026, 6, 3, 22), "UNTIL=20260603",
         "2026-06-04 Chores", 0},
        {"DTSTART:20260601T180000", "DTEND:20260601T190000", "FREQ=DAILY;COUNT=6", utc(2026, 6, 4, 16),
         "UNTIL=20260604T175959\r\n", "2026-06-04 18:00 Chores", 3},
        {"DTSTART:20260601T160000Z", "DTEND:20260601T170000Z", "FREQ=DAILY", utc(2026, 6, 4, 16), "UNTIL=20260604T155959Z",
         "2026-06-04 18:00 Chores", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        // Each case starts with an empty calendar; otherwise the series split off in the case
        // before would show up in the listing and in the count.
        fs::remove_all(root / "cal");
        makeCalendar("cal", "Cal");
        writeIcs("cal", "chores.ics",
                 ics(std::string("BEGIN:VEVENT\nUID:chores\nDTSTAMP:20250101T000000Z\n") + c.start + "\n" + c.end +
                     "\nSUMMARY:Chores\nRRULE:" + c.rule + "\nEND:VEVENT\n"));
        auto s = open();
        auto fourth = at(*s, c.split);
        ASSERT_TRUE(fourth);
        fourth->setTitle("Chores, new");
        store::StoreError error;
        ASSERT_TRUE(s->saveEvent(fourth, store::Span::FutureEvents, &error)) << error.message;
        std::string old = readAll(root / "cal" / "chores.ics");
        EXPECT_NE(old.find(c.until), std::string::npos) << old;
        std::string out = khal("list --format '{start} {title}' 2026-06-01 10d");
        EXPECT_NE(out.find(std::string(c.fourth) + ", new"), std::string::npos) << out;
        // The old title directly followed by a line end would mean that the fourth day is still
        // listed under the old series.
        EXPECT_EQ(out.find(std::string(c.fourth) + "\n"), std::string::npos) << out;
        size_t newOnes = 0;
        for (size_t at = out.find("Chores, new"); at != std::string::npos; at = out.find("Chores, new", at + 1)) {
            ++newOnes;
        }
        // The listing runs from 1 to 10 June, so an endless new series starting on 4 June shows
        // seven times.
        EXPECT_EQ(newOnes, c.newCount ? size_t(c.newCount) : 7u) << out;
    }
}


} // namespace
