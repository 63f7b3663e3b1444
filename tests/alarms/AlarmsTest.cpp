/*
 * Checks alarms from the calendar file to the text a user reads. The store tests write iCalendar
 * items, open a store and compare what rings in a time window; a store opened without watching
 * must give the same answers from the index that an earlier full read left on disk. The schedule
 * tests hand a list of alarms and the remembered outcomes to the planner, with no store involved.
 * The last tests cover how outcomes survive a save and a load, and the wording in three languages.
 */
#include "AlarmSchedule.h"
#include "AlarmState.h"
#include "AlarmTexts.h"

#include "StoreTestSupport.h"

#include "platform/store/IndexCache.h"

#include "platform/foundation/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace storetest;
using alarms::AlarmSchedule;
using alarms::AlarmState;

// Rings a quarter of an hour before the item's reference time: 09:45 for an event at 10:00, 11:45
// for a task due at 12:00. The cases wrap it in std::string because a string literal and a char
// pointer cannot be joined with +.
const char* kAlarm15 = "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:x\nTRIGGER:-PT15M\nEND:VALARM\n";

// Starts each test with one calendar folder, "home", and turns the store's answer into short texts
// that can be compared as a list.
class StoreAlarmsTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        makeCalendar("home", "Home");
    }
    // "HH:MM" texts in UTC of every ringing in the window, with "!" for a sound.
    std::vector<std::string> ringings(double from, double to, bool watch = true) {
        // Each call opens its own store, so files written just before are read, and a later call
        // does not reuse the store object of an earlier one.
        auto s = open(watch);
        // The texts stay in the order the store returns them, so the expected lists check the
        // order as well as the times.
        std::vector<std::string> out;
        for (const auto& a : s->alarmsRingingBetween(foundation::Date::fromSecondsSince1970(from),
                                                     foundation::Date::fromSecondsSince1970(to), std::nullopt)) {
            const auto t = static_cast<time_t>(a.fireDate.timeIntervalSince1970());
            std::tm tm{};
            // UTC keeps the texts independent of the local zone, which the zone test changes
            // between two calls.
            gmtime_r(&t, &tm);
            char buf[32];
            std::strftime(buf, sizeof buf, "%m-%d %H:%M", &tm);
            out.push_back(std::string(buf) + (a.sound ? "!" : "") + " " + a.title);
        }
        return out;
    }
};

// Each case: the item's lines and the ringings on 2027-01-04 and the days after (UTC).
TEST_F(StoreAlarmsTest, AlarmKindsRingAtTheirTimes) {
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> expected;
    };
    // The repeating alarm rings at 08:00 and twice more ten minutes apart, 08:10 and 08:20, though
    // its event is six days later and outside the window. The daily series covers 4 to 7 January:
    // the 5th is taken out by EXDATE, the 6th is replaced by an item at 14:00 that rings at 13:45,
    // and the 4th and 7th keep 09:45.
    const std::vector<Case> cases = {
        {"relative to the start",
         "BEGIN:VEVENT\nUID:a\nSUMMARY:A\nDTSTART:20270104T100000Z\nDTEND:20270104T110000Z\n" + std::string(kAlarm15) +
             "END:VEVENT\n",
         {"01-04 09:45 A"}},
        {"relative to the end, after it",
         "BEGIN:VEVENT\nUID:b\nSUMMARY:B\nDTSTART:20270104T100000Z\nDTEND:20270104T110000Z\n"
         "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER;RELATED=END:PT5M\nEND:VALARM\nEND:VEVENT\n",
         {"01-04 11:05 B"}},
        {"absolute, with a sound and two repetitions",
         "BEGIN:VEVENT\nUID:c\nSUMMARY:C\nDTSTART:20270110T100000Z\nDTEND:20270110T110000Z\n"
         "BEGIN:VALARM\nACTION:AUDIO\nTRIGGER;VALUE=DATE-TIME:20270104T080000Z\nREPEAT:2\nDURATION:PT10M\n"
         "END:VALARM\nEND:VEVENT\n",
         {"01-04 08:00! C", "01-04 08:10! C", "01-04 08:20! C"}},
        {"email and procedure are not ours",
         "BEGIN:VEVENT\nUID:d\nSUMMARY:D\nDTSTART:20270104T100000Z\nDTEND:20270104T110000Z\n"
         "BEGIN:VALARM\nACTION:EMAIL\nTRIGGER:-PT15M\nEND:VALARM\n"
         "BEGIN:VALARM\nACTION:PROCEDURE\nTRIGGER:-PT15M\nEND:VALARM\nEND:VEVENT\n",
         {}},
        {"a cancelled event rings not",
         "BEGIN:VEVENT\nUID:e\nSUMMARY:E\nSTATUS:CANCELLED\nDTSTART:20270104T100000Z\nDTEND:20270104T110000Z\n" +
             std::string(kAlarm15) + "END:VEVENT\n",
         {}},
        {"every occurrence, but not the one taken out, and a moved one at its new time",
         "BEGIN:VEVENT\nUID:f\nSUMMARY:F\nDTSTART:20270104T100000Z\nDTEND:20270104T103000Z\n"
         "RRULE:FREQ=DAILY;COUNT=4\nEXDATE:20270105T100000Z\n" + std::string(kAlarm15) + "END:VEVENT\n"
         "BEGIN:VEVENT\nUID:f\nSUMMARY:F moved\nRECURRENCE-ID:20270106T100000Z\nDTSTART:20270106T140000Z\n"
         "DTEND:20270106T143000Z\n" + std::string(kAlarm15) + "END:VEVENT\n",
         {"01-04 09:45 F", "01-06 13:45 F moved", "01-07 09:45 F"}},
        {"a cancelled occurrence rings not",
         "BEGIN:VEVENT\nUID:g\nSUMMARY:G\nDTSTART:20270104T100000Z\nDTEND:20270104T103000Z\n"
         "RRULE:FREQ=DAILY;COUNT=2\n" + std::string(kAlarm15) + "END:VEVENT\n"
         "BEGIN:VEVENT\nUID:g\nSUMMARY:G\nSTATUS:CANCELLED\nRECURRENCE-ID:20270105T100000Z\n"
         "DTSTART:20270105T100000Z\nDTEND:20270105T103000Z\n" + std::string(kAlarm15) + "END:VEVENT\n",
         {"01-04 09:45 G"}},
        {"a task by its due; a completed one not",
         "BEGIN:VTODO\nUID:h\nSUMMARY:H\nDUE:20270104T120000Z\n" + std::string(kAlarm15) + "END:VTODO\n",
         {"01-04 11:45 H"}},
        {"a completed task rings not",
         "BEGIN:VTODO\nUID:i\nSUMMARY:I\nSTATUS:COMPLETED\nDUE:20270104T120000Z\n" + std::string(kAlarm15) +
             "END:VTODO\n",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // Clearing the folder keeps the last case's item from ringing in this one. The overload
        // with an error code reports a failed removal there instead of throwing.
        fs::remove_all(root / "home", ec);
        makeCalendar("home", "Home");
        writeIcs("home", "item.ics", ics(c.body));
        // The window runs from midnight on the 4th to midnight on the 8th, wide enough for all
        // four days of the longest series.
        EXPECT_EQ(ringings(utc(2027, 1, 4), utc(2027, 1, 8)), c.expected);
    }
}

// Zoned series keep their wall time over a DST change; floating ones follow the local zone.
TEST_F(StoreAlarmsTest, ZonesDstAndFloatingTimes) {
    writeIcs("home", "z.ics", ics("BEGIN:VEVENT\nUID:z\nSUMMARY:Z\nDTSTART;TZID=Europe/Berlin:20270327T090000\n"
                                  "DTEND;TZID=Europe/Berlin:20270327T100000\nRRULE:FREQ=DAILY;COUNT=2\n" +
                                  std::string(kAlarm15) + "END:VEVENT\n"));
    // With neither a Z nor a TZID the time is floating: noon in whatever zone is local, so the
    // alarm is at 11:45 local time.
    writeIcs("home", "f.ics", ics("BEGIN:VEVENT\nUID:f\nSUMMARY:F\nDTSTART:20270327T120000\nDTEND:20270327T130000\n" +
                                  std::string(kAlarm15) + "END:VEVENT\n"));
    {
        // The braces end this zone's lifetime before the New York one is made, so the two never
        // overlap.
        ScopedZone zone("Europe/Berlin");
        // 08:45 in Berlin is 07:45 UTC before the change and 06:45 after it.
        EXPECT_EQ(ringings(utc(2027, 3, 27), utc(2027, 3, 29)),
                  (std::vector<std::string>{"03-27 07:45 Z", "03-27 10:45 F", "03-28 06:45 Z"}));
    }
    // Only the floating event moves: 11:45 in New York, four hours behind UTC on this date, is
    // 15:45 UTC. The Berlin series names its own zone and gives the same times as before.
    ScopedZone zone("America/New_York");
    EXPECT_EQ(ringings(utc(2027, 3, 27), utc(2027, 3, 29)),
              (std::vector<std::string>{"03-27 07:45 Z", "03-27 15:45 F", "03-28 06:45 Z"}));
}

// A store that does not watch answers from the index on disk: alarms and tasks must be in it.
TEST_F(StoreAlarmsTest, TheIndexKeepsEveryAlarmAndTasksWithAlarms) {
    // Measured from the end: 11:00 less ten minutes is 10:50, and AUDIO gives the "!".
    writeIcs("home", "e.ics", ics("BEGIN:VEVENT\nUID:e\nSUMMARY:E\nDTSTART:20270104T100000Z\nDTEND:20270104T110000Z\n"
                                  "BEGIN:VALARM\nACTION:AUDIO\nTRIGGER;RELATED=END:-PT10M\nEND:VALARM\nEND:VEVENT\n"));
    writeIcs("home", "t.ics", ics("BEGIN:VTODO\nUID:t\nSUMMARY:T\nDUE:20270104T120000Z\n" + std::string(kAlarm15) +
                                  "END:VTODO\n"));
    // Two weeks ahead, with an alarm two weeks before it: found by the day it rings.
    writeIcs("home", "far.ics", ics("BEGIN:VEVENT\nUID:far\nSUMMARY:Far\nDTSTART:20270118T130000Z\n"
                                    "DTEND:20270118T140000Z\nBEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-P14D\nEND:VALARM\n"
                                    "END:VEVENT\n"));
    // The far event starts on the 18th at 13:00, and fourteen days earlier is the 4th at 13:00,
    // inside a window that ends long before the event itself.
    const std::vector<std::string> expected = {"01-04 10:50! E", "01-04 11:45 T", "01-04 13:00 Far"};
    EXPECT_EQ(ringings(utc(2027, 1, 4), utc(2027, 1, 5)), expected); // a full read writes the index
    // Lets the queued background work finish, so that the index file is in place before it is
    // looked for.
    foundation::dispatch::drainGlobal();
    ASSERT_TRUE(fs::exists(store::detail::IndexCache::pathFor(root.string())));
    EXPECT_EQ(ringings(utc(2027, 1, 4), utc(2027, 1, 5), /*watch=*/false), expected);
}

// Another program changes a folder after the index was written: that folder is
// checked file by file (new, edited and deleted items), the rest still read by parts.
TEST_F(StoreAlarmsTest, AFolderChangedSinceTheIndexIsCheckedFileByFile) {
    makeCalendar("work", "Work");
    // The uid doubles as the title, so the expected texts name the file they came from. The shared
    // end of 23:00 lies after every start used here.
    auto item = [](const char* uid, const char* start) {
        return ics(std::string("BEGIN:VEVENT\nUID:") + uid + "\nSUMMARY:" + uid + "\nDTSTART:" + start +
                   "\nDTEND:20270104T230000Z\n" + kAlarm15 + "END:VEVENT\n");
    };
    writeIcs("home", "edited.ics", item("edited", "20270104T100000Z"));
    writeIcs("home", "deleted.ics", item("deleted", "20270104T110000Z"));
    writeIcs("work", "untouched.ics", item("untouched", "20270104T120000Z"));
    // The result is dropped; the call is made for the index it leaves behind.
    ringings(utc(2027, 1, 4), utc(2027, 1, 5)); // a full read writes the index
    foundation::dispatch::drainGlobal();
    const auto indexPath = store::detail::IndexCache::pathFor(root.string());
    // Kept for the comparison at the end: a second full read would write the index again. An empty
    // text would make that comparison prove nothing, so the test stops there.
    const std::string index = readAll(indexPath);
    ASSERT_FALSE(index.empty());

    // Moving the start from 10:00 to 13:00 must replace the 09:45 ringing with 12:45, and the
    // deleted item's 10:45 must vanish.
    writeIcs("home", "edited.ics", item("edited", "20270104T130000Z"));
    fs::remove(root / "home" / "deleted.ics");
    writeIcs("home", "added.ics", item("added", "20270104T140000Z"));
    EXPECT_EQ(ringings(utc(2027, 1, 4), utc(2027, 1, 5), /*watch=*/false),
              (std::vector<std::string>{"01-04 11:45 untouched", "01-04 12:45 edited", "01-04 13:45 added"}));
    // Drained before comparing, so that an index write still waiting in the queue cannot be
    // overlooked.
    foundation::dispatch::drainGlobal();
    EXPECT_EQ(readAll(indexPath), index) << "the store was read in full";
}

// The key serves as the title too, and the event starts and ends at the moment it rings, since the
// planner tests tell alarms apart by key and ring time alone.
store::RingingAlarm alarmAt(const std::string& key, double at) {
    store::RingingAlarm a;
    a.key = key;
    a.title = key;
    a.fireDate = a.startDate = a.endDate = foundation::Date::fromSecondsSince1970(at);
    return a;
}

TEST(AlarmScheduleTest, WhatRingsAndWhenToWake) {
    const double now = utc(2027, 1, 4, 12);
    const std::vector<store::RingingAlarm> alarms = {
        alarmAt("long-ago", now - 3 * 86400), alarmAt("yesterday", now - 20 * 3600), alarmAt("dismissed", now - 600),
        alarmAt("just-now", now - 10),        alarmAt("snoozed-due", now - 1200),   alarmAt("snoozed-later", now - 300),
        alarmAt("soon", now + 900),           alarmAt("later", now + 7200)};
    // The state is neither loaded nor saved here, so the path need not exist.
    AlarmState state("/nonexistent/alarms.json");
    state.setCheckedUntil(now - 4 * 86400); // off for four days
    // The three values are the outcome, the time the alarm rang and the end of its snooze, with 0
    // where there is none.
    state.record("dismissed", {AlarmState::Outcome::Dismissed, now - 600, 0});
    state.record("snoozed-due", {AlarmState::Outcome::Snoozed, now - 1200, now - 1});
    state.record("snoozed-later", {AlarmState::Outcome::Snoozed, now - 300, now + 300});
    // No alarm in the list has this key, so the record is handed back to be forgotten. Its snooze
    // would end at now + 60, yet it must not set the next wake, which stays at now + 300.
    state.record("gone", {AlarmState::Outcome::Snoozed, now - 100, now + 60});
    const auto plan = AlarmSchedule::plan(alarms, state, now);
    std::vector<std::string> rung;
    for (const auto& d : plan.ring) {
        rung.push_back(d.alarm.key + (d.missed ? " missed" : "") + (d.snoozed ? " snoozed" : ""));
    }
    // Sorted by ring time, not by place in the input, where "just-now" comes before "snoozed-due".
    EXPECT_EQ(rung, (std::vector<std::string>{"yesterday missed", "snoozed-due snoozed", "just-now"}));
    // "long-ago" is three days old and is only counted, while "yesterday", twenty hours old, still
    // rings as missed.
    EXPECT_EQ(plan.olderMissed, 1);
    EXPECT_EQ(plan.forget, std::vector<std::string>{"gone"});
    EXPECT_EQ(plan.nextWake, now + 300); // the later snooze comes before the next alarm

    // Once checked up to now, only what is still to come or snoozed counts.
    state.setCheckedUntil(now);
    // Replacing the snooze removes the wake at now + 300, so the next one is "soon" at now + 900.
    state.record("snoozed-later", {AlarmState::Outcome::Rang, now - 300, 0});
    const auto next = AlarmSchedule::plan(alarms, state, now + 1);
    // "just-now" has no record but lies before the checked time, so it does not ring again.
    // "snoozed-due" does, because planning left its record as snoozed.
    ASSERT_EQ(next.ring.size(), 1u);
    EXPECT_EQ(next.ring[0].alarm.key, "snoozed-due");
    EXPECT_EQ(next.olderMissed, 0);
    EXPECT_EQ(next.nextWake, now + 900);

    // A first start owes nothing from before it but the last moment's.
    AlarmState fresh("/nonexistent/alarms.json");
    // Without records nothing is dismissed or snoozed, so age alone decides: ten seconds is recent
    // enough to ring, three hundred is not.
    const auto first = AlarmSchedule::plan(alarms, fresh, now);
    ASSERT_EQ(first.ring.size(), 1u);
    EXPECT_EQ(first.ring[0].alarm.key, "just-now");
    EXPECT_FALSE(first.ring[0].missed);
    EXPECT_EQ(first.nextWake, now + 900);
}

TEST(AlarmStateTest, KeepsOutcomesAndLeavesABrokenFileAlone) {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/qm-alarm-state-XXXXXX";
    const fs::path dir = ::mkdtemp(pattern);
    // The folder between the temporary directory and the file is not created here, so save has to
    // make it.
    const fs::path file = dir / "quillmark" / "alarms.json";
    {
        AlarmState state(file);
        std::string problem;
        ASSERT_TRUE(state.load(problem)); // none yet: a first start
        state.setCheckedUntil(1000);
        state.record("a", {AlarmState::Outcome::Snoozed, 900, 1500});
        state.record("b", {AlarmState::Outcome::Dismissed, 950, 0});
        ASSERT_TRUE(state.save(problem)) << problem;
    }
    // A second object has only the file to learn from, so the values below must have gone through
    // the disk.
    AlarmState again(file);
    std::string problem;
    ASSERT_TRUE(again.load(problem));
    EXPECT_EQ(again.checkedUntil(), 1000);
    ASSERT_TRUE(again.find("a"));
    EXPECT_EQ(again.find("a")->outcome, AlarmState::Outcome::Snoozed);
    EXPECT_EQ(again.find("a")->snoozedUntil, 1500);
    EXPECT_EQ(again.find("b")->outcome, AlarmState::Outcome::Dismissed);

    // The closing brace is missing, so this does not parse as JSON.
    writeAll(file, "{\"alarms\": [1, 2]");
    AlarmState broken(file);
    EXPECT_FALSE(broken.load(problem));
    EXPECT_NE(problem.find("left as it is"), std::string::npos) << problem;
    // Recording still works in memory after the failed load, but save must refuse, or the
    // unreadable file would be lost.
    broken.record("c", {AlarmState::Outcome::Rang, 1, 0});
    EXPECT_FALSE(broken.save(problem));
    EXPECT_EQ(readAll(file), "{\"alarms\": [1, 2]"); // never written over
    fs::remove_all(dir);
}

TEST(AlarmTextsTest, BodyAndPluralsInEachLanguage) {
    struct Case {
        const char* lang;
        const char* body;
        const char* one;
        const char* five;
    };
    const Case cases[] = {
        {"en_GB", "10:00–11:00, in 15 minutes\nRoom 4", "1 missed alert", "5 missed alerts"},
        {"de_DE", "10:00–11:00 Uhr, in 15 Minuten\nRoom 4", "1 verpasster Hinweis", "5 verpasste Hinweise"},
        {"nl_NL", "10:00–11:00, over 15 minuten\nRoom 4", "1 gemiste melding", "5 gemiste meldingen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        // The language list takes the first two letters of the locale, "de" from "de_DE".
        foundation::ScopedEnvironment env(c.lang, "Europe/Berlin", {std::string(c.lang).substr(0, 2)});
        // Berlin is an hour ahead of UTC in January, so 08:45 rings at 09:45 local time, fifteen
        // minutes before the 10:00 start that the body shows.
        store::RingingAlarm a = alarmAt("k", utc(2027, 1, 4, 8, 45));
        a.startDate = foundation::Date::fromSecondsSince1970(utc(2027, 1, 4, 9));
        a.endDate = foundation::Date::fromSecondsSince1970(utc(2027, 1, 4, 10));
        a.location = "Room 4";
        EXPECT_EQ(alarms::AlarmTexts::body(a, a.fireDate, false), c.body);
        EXPECT_EQ(alarms::AlarmTexts::missedCount(1), c.one);
        EXPECT_EQ(alarms::AlarmTexts::missedCount(5), c.five);
    }
}

} // namespace
