/*
 * Checks how a folder of iCalendar files is read into calendars, events and reminders. The fixture
 * tests write calendars and item files under root, open a store, query a time range and compare
 * the results with UTC instants worked out by hand. The RecurrenceTest cases leave the store out:
 * they parse one event into a record and expand it in two ways, or against known counts. Folder,
 * index on disk, clock, time zone and captured stderr are shared state, so tests set them before
 * opening a store and restore them afterwards. Where a second store has to start from the index,
 * background work is drained first.
 */
#include "StoreTestSupport.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/store/IndexCache.h"
#include "platform/store/ItemRecord.h"
#include "platform/store/StoreState.h"
#include "platform/store/Recurrence.h"
#include "platform/store/ZoneResolver.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace storetest;

namespace {

// Adds nothing to StoreTest but a suite name of its own, so these tests can be filtered together.
class ReadingTest : public StoreTest {};

struct Expected {
    // Seconds since 1970 in UTC. Whole seconds are exact in a double, which is why the tests can
    // compare with equality instead of a tolerance.
    double start;
    std::string title;
};

// Keeps the order the store returned, so a comparison with an expected list tests the order as
// well as the content.
std::vector<Expected> listOf(const std::vector<std::shared_ptr<store::Event>>& events) {
    std::vector<Expected> out;
    for (const auto& e : events) {
        out.push_back({e->startDate().timeIntervalSince1970(), e->title()});
    }
    return out;
}

// The size check is an ASSERT because the loop indexes both lists. It leaves this helper alone,
// not the calling test, so a caller that indexes the events afterwards needs a size check of its
// own.
void expectEvents(const std::vector<std::shared_ptr<store::Event>>& events, const std::vector<Expected>& expected,
                  const std::string& label) {
    auto got = listOf(events);
    ASSERT_EQ(got.size(), expected.size()) << label;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].start, expected[i].start) << label << " #" << i;
        EXPECT_EQ(got[i].title, expected[i].title) << label << " #" << i;
    }
}

// Summer time runs from the last Sunday of March, 02:00, to the last Sunday of October, 03:00: in
// 2026 from 29 March to 25 October. The text ends with a line break, so a BEGIN:VEVENT can be
// appended directly.
const char* kBerlinZone = R"(BEGIN:VTIMEZONE
TZID:Europe/Berlin
BEGIN:DAYLIGHT
TZOFFSETFROM:+0100
TZOFFSETTO:+0200
DTSTART:19700329T020000
RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU
END:DAYLIGHT
BEGIN:STANDARD
TZOFFSETFROM:+0200
TZOFFSETTO:+0100
DTSTART:19701025T030000
RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU
END:STANDARD
END:VTIMEZONE
)";

TEST_F(ReadingTest, CalendarsTakeTitleAndColourFromTheirFolder) {
    // The position in the list becomes part of the folder name and of the title, so row 2 is
    // folder c2 with the title "Cal 2".
    struct Case {
        std::string color; // "-" for no file
        std::optional<foundation::RGBA> expected; // absent: a palette colour
    };
    // Six digits give an opaque colour and eight put alpha last: 80 is 128, so alpha is 128/255.
    // Lower case and a trailing line break are accepted. Three digits, colour names and letters
    // beyond F fall back to the palette, just as having no colour does.
    const std::vector<Case> cases = {
        {"#1E88E5", foundation::RGBA{0x1E / 255.0, 0x88 / 255.0, 0xE5 / 255.0, 1}},
        {"#1e88e5\n", foundation::RGBA{0x1E / 255.0, 0x88 / 255.0, 0xE5 / 255.0, 1}},
        {"#FF000080", foundation::RGBA{1, 0, 0, 128 / 255.0}},
        {"#fff", std::nullopt},
        {"red", std::nullopt},
        {"#GG0000", std::nullopt},
        {"-", std::nullopt},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // A row marked "-" hands over an empty colour, which stands for a calendar without a
        // colour file.
        makeCalendar("c" + std::to_string(i), "Cal " + std::to_string(i), cases[i].color == "-" ? "" : cases[i].color);
    }
    // Neither a hidden folder nor a loose file at the top level may count as a calendar; the size
    // check below would see one too many.
    fs::create_directories(root / ".hidden");
    writeAll(root / "stray.ics", "not a calendar");
    auto s = open();
    auto calendars = s->calendarsForEntityType(store::EntityType::Event);
    ASSERT_EQ(calendars.size(), cases.size());
    // A second store on the same folder shows that the palette colour follows from the identifier
    // and does not change from one opening to the next.
    auto again = open();
    for (size_t i = 0; i < cases.size(); ++i) {
        auto cal = s->calendarWithIdentifier("c" + std::to_string(i));
        ASSERT_TRUE(cal) << i;
        EXPECT_EQ(cal->title(), "Cal " + std::to_string(i));
        if (cases[i].expected) {
            // The file's colour is compared in resolved form, as plain RGBA parts, since that is
            // how the table gives it.
            EXPECT_EQ(cal->CGColor().resolved(), *cases[i].expected) << cases[i].color;
        } else {
            EXPECT_EQ(cal->CGColor(), store::Calendar::paletteColorFor(cal->calendarIdentifier())) << cases[i].color;
            EXPECT_EQ(cal->CGColor(), again->calendarWithIdentifier(cal->calendarIdentifier())->CGColor());
        }
    }
    EXPECT_FALSE(s->calendarWithIdentifier(".hidden"));
    // A relative path that climbs out of the root is not an identifier, whatever folder it would
    // lead to.
    EXPECT_FALSE(s->calendarWithIdentifier("../vdir"));
}

TEST_F(ReadingTest, DisplayNameWithBrokenUtf8IsRepaired) {
    // \xe9 opens a three-byte sequence but is followed by a space, and \xff cannot occur in UTF-8
    // at all, so the name holds two different kinds of broken input.
    makeCalendar("x", std::string("Caf\xe9 \xff") + "\n");
    auto s = open();
    auto cal = s->calendarWithIdentifier("x");
    ASSERT_TRUE(cal);
    // ICU replaces ill-formed bytes while converting, so the text survives the round trip
    // unchanged only if the title was well-formed already. This tests validity without fixing
    // which replacement the store uses.
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(cal->title());
    std::string back;
    u.toUTF8String(back);
    EXPECT_EQ(back, cal->title());
    EXPECT_EQ(cal->title().substr(0, 3), "Caf");
}

TEST_F(ReadingTest, MissingRootIsCreatedWithOneCalendar) {
    // Nothing is written before this, so the one calendar found below can only come from opening
    // the store.
    auto s = open();
    auto calendars = s->calendarsForEntityType(store::EntityType::Event);
    ASSERT_EQ(calendars.size(), 1u);
    EXPECT_EQ(calendars[0]->title(), "Calendar");
    EXPECT_EQ(s->defaultCalendarForNewEvents(), calendars[0]);
}

// One row of the table below: a single file, the zone the machine is taken to be in, and what a
// query from one instant to another must return. An occurrence belongs to the range when it
// overlaps it, even if it starts earlier, as the night event from 22:00 to 02:00 shows.
struct RecurrenceCase {
    std::string label;
    // Decides what floating times and all-day dates mean. 09:00 without a zone is 00:00 UTC read
    // in Tokyo and 08:00 UTC read in Berlin in winter.
    const char* zone;
    std::string body;
    double from, to;
    std::vector<Expected> expected;
};

// Each row is independent: its file is the only item in the store, so a wrong result points at one
// rule of the format. Expected starts are in UTC, and the offsets behind them have to be worked
// out for the date in question, summer time included.
TEST_F(ReadingTest, OccurrencesOverARange) {
    // In the first row COUNT=4 yields 16, 23 and 30 March and 6 April. The EXDATE removes the 23rd
    // without adding a later date, and the RDATE adds the 25th. 09:00 in Berlin is 08:00 UTC
    // before 29 March and 07:00 after it. In the second row 20 March is given once in UTC and once
    // in Berlin time; both are the same instant, so it shows once. The date of 1 March comes first
    // although it lies before DTSTART. An overridden day leaves its old slot, even when its new
    // time is outside the range.
    const std::vector<RecurrenceCase> cases = {
        {"weekly in a zone across DST, EXDATE and RDATE", "UTC",
         std::string(kBerlinZone) + R"(BEGIN:VEVENT
UID:w1
DTSTART;TZID=Europe/Berlin:20260316T090000
DTEND;TZID=Europe/Berlin:20260316T100000
RRULE:FREQ=WEEKLY;COUNT=4
EXDATE;TZID=Europe/Berlin:20260323T090000
RDATE;TZID=Europe/Berlin:20260325T090000
SUMMARY:Weekly
END:VEVENT)",
         utc(2026, 3, 1), utc(2026, 5, 1),
         {{utc(2026, 3, 16, 8), "Weekly"}, {utc(2026, 3, 25, 8), "Weekly"}, {utc(2026, 3, 30, 7), "Weekly"},
          {utc(2026, 4, 6, 7), "Weekly"}}},
        {"RDATEs out of order, repeated, on the rule's own slots and in several forms", "UTC",
         std::string(kBerlinZone) + R"(BEGIN:VEVENT
UID:r1
DTSTART;TZID=Europe/Berlin:20260302T090000
DTEND;TZID=Europe/Berlin:20260302T093000
RRULE:FREQ=WEEKLY;COUNT=2
RDATE:20260320T080000Z,20260305T080000Z
RDATE;TZID=Europe/Berlin:20260320T090000,20260309T090000,20260302T090000
RDATE:20260305T080000Z
RDATE;TZID=Europe/Berlin:20260301T120000
SUMMARY:Listed
END:VEVENT)",
         utc(2026, 3, 1), utc(2026, 4, 1),
         {{utc(2026, 3, 1, 11), "Listed"}, {utc(2026, 3, 2, 8), "Listed"}, {utc(2026, 3, 5, 8), "Listed"},
          {utc(2026, 3, 9, 8), "Listed"}, {utc(2026, 3, 20, 8), "Listed"}}},
        {"overrides moving out of and within the range", "UTC",
         R"(BEGIN:VEVENT
UID:d1
DTSTART:20260301T100000Z
DURATION:PT1H
RRULE:FREQ=DAILY;COUNT=5
SUMMARY:Daily
END:VEVENT
BEGIN:VEVENT
UID:d1
RECURRENCE-ID:20260302T100000Z
DTSTART:20260310T100000Z
DTEND:20260310T110000Z
SUMMARY:Moved away
END:VEVENT
BEGIN:VEVENT
UID:d1
RECURRENCE-ID:20260304T100000Z
DTSTART:20260304T150000Z
DTEND:20260304T160000Z
SUMMARY:Later that day
END:VEVENT)",
         utc(2026, 3, 1), utc(2026, 3, 6),
         {{utc(2026, 3, 1, 10), "Daily"}, {utc(2026, 3, 3, 10), "Daily"}, {utc(2026, 3, 4, 15), "Later that day"},
          {utc(2026, 3, 5, 10), "Daily"}}},
        {"an override moved into the range", "UTC",
         R"(BEGIN:VEVENT
UID:d2
DTSTART:20260301T100000Z
RRULE:FREQ=DAILY;COUNT=3
SUMMARY:Daily
END:VEVENT
BEGIN:VEVENT
UID:d2
RECURRENCE-ID:20260302T100000Z
DTSTART:20260310T100000Z
SUMMARY:Moved here
END:VEVENT)",
         utc(2026, 3, 10), utc(2026, 3, 11), {{utc(2026, 3, 10, 10), "Moved here"}}},
        {"TZID without VTIMEZONE", "UTC",
         "BEGIN:VEVENT\nUID:n1\nDTSTART;TZID=America/New_York:20260710T090000\nSUMMARY:NY\nEND:VEVENT\n",
         utc(2026, 7, 10), utc(2026, 7, 11), {{utc(2026, 7, 10, 13), "NY"}}},
        {"Windows zone name", "UTC",
         "BEGIN:VEVENT\nUID:n2\nDTSTART;TZID=W. Europe Standard Time:20260110T090000\nSUMMARY:Win\nEND:VEVENT\n",
         utc(2026, 1, 10), utc(2026, 1, 11), {{utc(2026, 1, 10, 8), "Win"}}},
        {"prefixed zone name", "UTC",
         "BEGIN:VEVENT\nUID:n3\nDTSTART;TZID=/freeassociation.sourceforge.net/Europe/Berlin:20260710T090000\n"
         "SUMMARY:Prefixed\nEND:VEVENT\n",
         utc(2026, 7, 10), utc(2026, 7, 11), {{utc(2026, 7, 10, 7), "Prefixed"}}},
        {"floating time read in Tokyo", "Asia/Tokyo",
         "BEGIN:VEVENT\nUID:f1\nDTSTART:20260310T090000\nSUMMARY:Float\nEND:VEVENT\n", utc(2026, 3, 9),
         utc(2026, 3, 11), {{utc(2026, 3, 10, 0), "Float"}}},
        {"floating time read in Berlin", "Europe/Berlin",
         "BEGIN:VEVENT\nUID:f1\nDTSTART:20260310T090000\nSUMMARY:Float\nEND:VEVENT\n", utc(2026, 3, 9),
         utc(2026, 3, 11), {{utc(2026, 3, 10, 8), "Float"}}},
        {"all-day with an end date, local midnight", "America/New_York",
         "BEGIN:VEVENT\nUID:a1\nDTSTART;VALUE=DATE:20260310\nDTEND;VALUE=DATE:20260311\nSUMMARY:Day\nEND:VEVENT\n",
         utc(2026, 3, 10, 4), utc(2026, 3, 11, 4), {{utc(2026, 3, 10, 4), "Day"}}},
        {"all-day without an end is one day, not two", "UTC",
         "BEGIN:VEVENT\nUID:a2\nDTSTART;VALUE=DATE:20260310\nSUMMARY:One day\nEND:VEVENT\n", utc(2026, 3, 11),
         utc(2026, 3, 12), {}},
        {"three-day event seen on its middle day", "UTC",
         "BEGIN:VEVENT\nUID:a3\nDTSTART;VALUE=DATE:20260310\nDTEND;VALUE=DATE:20260313\nSUMMARY:Trip\nEND:VEVENT\n",
         utc(2026, 3, 11), utc(2026, 3, 12), {{utc(2026, 3, 10), "Trip"}}},
        {"from 22:00 the day before to 02:00", "UTC",
         "BEGIN:VEVENT\nUID:m1\nDTSTART:20260309T220000Z\nDTEND:20260310T020000Z\nSUMMARY:Night\nEND:VEVENT\n",
         utc(2026, 3, 10), utc(2026, 3, 11), {{utc(2026, 3, 9, 22), "Night"}}},
        {"ending exactly at the range start is not in it", "UTC",
         "BEGIN:VEVENT\nUID:m2\nDTSTART:20260309T220000Z\nDTEND:20260310T000000Z\nSUMMARY:Before\nEND:VEVENT\n",
         utc(2026, 3, 10), utc(2026, 3, 11), {}},
        {"yearly all-day series far from its start", "UTC",
         "BEGIN:VEVENT\nUID:y1\nDTSTART;VALUE=DATE:19800310\nRRULE:FREQ=YEARLY\nSUMMARY:Birthday\nEND:VEVENT\n",
         utc(2026, 3, 9), utc(2026, 3, 12), {{utc(2026, 3, 10), "Birthday"}}},
    };
    for (const auto& c : cases) {
        // Set before the store is opened, because floating and all-day values are turned into
        // instants by this zone.
        ScopedZone zone(c.zone);
        // Each row starts from an empty folder; otherwise a file or an identifier of an earlier
        // row could show up in this one.
        fs::remove_all(root);
        makeCalendar("cal", "Cal");
        writeIcs("cal", "item.ics", ics(c.body));
        auto s = open();
        // A file may give the right events and still have been complained about, so the absence of
        // problems is checked separately.
        EXPECT_TRUE(s->loadProblems().empty()) << c.label << ": " << (s->loadProblems().empty() ? "" : s->loadProblems()[0]);
        expectEvents(eventsBetween(*s, c.from, c.to), c.expected, c.label);
    }
}

// By start the four events are the series on 1 March at 10:00, the single event on 2 March at
// 12:00, the moved occurrence at 18:00 that day, and the series on 3 March. The indexes below rely
// on that order.
TEST_F(ReadingTest, EachOccurrenceKnowsWhichOneItIs) {
    makeCalendar("cal", "Cal");
    writeIcs("cal", "s.ics", ics(R"(BEGIN:VEVENT
UID:series
DTSTART:20260301T100000Z
RRULE:FREQ=DAILY;COUNT=3
SUMMARY:S
END:VEVENT
BEGIN:VEVENT
UID:series
RECURRENCE-ID:20260302T100000Z
DTSTART:20260302T180000Z
SUMMARY:S moved
END:VEVENT)"));
    writeIcs("cal", "single.ics", ics("BEGIN:VEVENT\nUID:one\nDTSTART:20260302T120000Z\nSUMMARY:One\nEND:VEVENT"));
    auto s = open();
    auto events = eventsBetween(*s, utc(2026, 3, 1), utc(2026, 3, 4));
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0]->occurrenceDate()->timeIntervalSince1970(), utc(2026, 3, 1, 10));
    EXPECT_FALSE(events[0]->isDetached());
    EXPECT_EQ(events[1]->title(), "One");
    // An event that does not repeat has no occurrence date, which tells it apart from a member of
    // a series.
    EXPECT_FALSE(events[1]->occurrenceDate());
    EXPECT_EQ(events[2]->title(), "S moved");
    EXPECT_TRUE(events[2]->isDetached());
    // The occurrence date stays the slot the rule gave, 10:00, although the event now starts at
    // 18:00. That slot is what names the occurrence within its series.
    EXPECT_EQ(events[2]->occurrenceDate()->timeIntervalSince1970(), utc(2026, 3, 2, 10));
    // The identifier names the item, not the occurrence: an unchanged day and a detached one share
    // it, so it cannot tell two days of a series apart.
    EXPECT_EQ(events[0]->calendarItemIdentifier(), events[2]->calendarItemIdentifier());
}

// Events that start together come in one order every time, from the records,
// from the index and after a reopen: by end, then by calendar and file.
TEST_F(ReadingTest, EventsStartingTogetherHaveOneOrder) {
    makeCalendar("cal", "Cal");
    // Titles and file names are paired so that they sort differently: Alpha is in z.ics and Zeta
    // in y.ics. An order by title would therefore fail the test.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"x.ics", "DTEND:20260301T120000Z\nSUMMARY:Long"},
        {"y.ics", "DTEND:20260301T110000Z\nSUMMARY:Zeta"},
        {"z.ics", "DTEND:20260301T110000Z\nSUMMARY:Alpha"},
        {"w.ics", "DTEND:20260301T110000Z\nSUMMARY:Beta"},
    };
    for (const auto& [name, rest] : files) {
        writeIcs("cal", name, ics("BEGIN:VEVENT\nUID:" + name + "\nDTSTART:20260301T100000Z\n" + rest + "\nEND:VEVENT"));
    }
    // A daily series and a change of one of its days, at the same time as the others.
    writeIcs("cal", "s.ics", ics("BEGIN:VEVENT\nUID:s\nDTSTART:20260228T100000Z\nDTEND:20260228T110000Z\n"
                                 "RRULE:FREQ=DAILY\nSUMMARY:Series\nEND:VEVENT\nBEGIN:VEVENT\nUID:s\n"
                                 "RECURRENCE-ID:20260228T100000Z\nDTSTART:20260301T100000Z\nDTEND:20260301T110000Z\n"
                                 "SUMMARY:Moved\nEND:VEVENT"));
    // Long ends an hour later and comes last. The others all end at 11:00 and follow their file
    // names s, w, y, z. Both events of s.ics tie on that too; the one moved from 28 February comes
    // before the series' own occurrence of 1 March.
    const std::vector<std::string> expected = {"Moved", "Series", "Beta", "Zeta", "Alpha", "Long"};
    for (int reopen = 0; reopen < 2; ++reopen) { // the second time from the index on disk
        auto s = open();
        for (int pass = 0; pass < 10; ++pass) { // from the records first, then from the index
            std::vector<std::string> titles;
            for (const auto& e : eventsBetween(*s, utc(2026, 3, 1), utc(2026, 3, 2))) {
                titles.push_back(e->title());
            }
            EXPECT_EQ(titles, expected) << reopen << " " << pass;
        }
        // Lets background work end before the next store opens, so the second round finds the
        // index the first one kept.
        foundation::dispatch::drainGlobal();
    }
}

// Both files carry the same UID, so the UID by itself cannot serve as the identifier; the two
// events must still be told apart.
TEST_F(ReadingTest, IdentifiersAreStableAndNeverPaths) {
    makeCalendar("cal", "Cal");
    writeIcs("cal", "file-name.ics", ics("BEGIN:VEVENT\nUID:u-1\nDTSTART:20260302T120000Z\nSUMMARY:One\nEND:VEVENT"));
    writeIcs("cal", "dup.ics", ics("BEGIN:VEVENT\nUID:u-1\nDTSTART:20260303T120000Z\nSUMMARY:Two\nEND:VEVENT"));
    // The store is a temporary that goes at the end of this statement. The events are used long
    // after it, so they have to stay readable without the caller holding the store.
    auto first = eventsBetween(*open(), utc(2026, 3, 1), utc(2026, 3, 5));
    auto second = eventsBetween(*open(), utc(2026, 3, 1), utc(2026, 3, 5));
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_NE(first[0]->calendarItemIdentifier(), first[1]->calendarItemIdentifier());
    for (size_t i = 0; i < 2; ++i) {
        const auto& id = first[i]->calendarItemIdentifier();
        // Two separate openings have to agree, since an identifier kept by a caller must still
        // find its item later.
        EXPECT_EQ(id, second[i]->calendarItemIdentifier());
        EXPECT_EQ(id.find('/'), std::string::npos);
        EXPECT_EQ(id.find(".ics"), std::string::npos);
    }
    auto s = open();
    // A third store, which has not been asked for any events, resolves an identifier handed out by
    // the first.
    auto item = s->calendarItemWithIdentifier(first[0]->calendarItemIdentifier());
    ASSERT_TRUE(item);
    EXPECT_EQ(item->title(), first[0]->title());
    // A file's own relative path finds nothing even though that file exists, so callers cannot
    // reach items by path.
    EXPECT_FALSE(s->calendarItemWithIdentifier("cal/file-name.ics"));
    EXPECT_FALSE(s->calendarItemWithIdentifier("../../etc/passwd"));
}

TEST_F(ReadingTest, BrokenFilesAreSkippedNamedAndLeftAlone) {
    // Each entry fails for a reason of its own: cut off, no content, a zero byte, an unknown zone,
    // no start, an impossible date, two UIDs or two calendars in one file, no iCalendar at all, or
    // sheer size, with a description of 9,437,184 characters. The changed task has no task it
    // belongs to and is refused, whereas events in that situation are shown, as a later test
    // checks. Binary text needs its length spelled out: without it the string would end at the
    // first zero byte, after 8 of 16 bytes.
    const std::vector<std::pair<std::string, std::string>> broken = {
        {"truncated.ics", "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:t\r\nDTSTART:20260301T100000Z\r\n"},
        {"empty.ics", ""},
        {"nul.ics", std::string("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:n\r\nSUMMARY:a\0b\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n", 68)},
        {"unknown-zone.ics", ics("BEGIN:VEVENT\nUID:z\nDTSTART;TZID=Mars/Olympus:20260301T100000\nEND:VEVENT")},
        {"empty-start.ics", ics("BEGIN:VEVENT\nUID:e\nDTSTART:\nSUMMARY:x\nEND:VEVENT")},
        {"month13.ics", ics("BEGIN:VEVENT\nUID:m\nDTSTART:20261345T250000Z\nEND:VEVENT")},
        {"two-uids.ics", ics("BEGIN:VEVENT\nUID:a\nDTSTART:20260301T100000Z\nEND:VEVENT\nBEGIN:VEVENT\nUID:b\n"
                             "DTSTART:20260301T100000Z\nEND:VEVENT")},
        {"two-calendars.ics", ics("BEGIN:VEVENT\nUID:a\nDTSTART:20260301T100000Z\nEND:VEVENT") +
                                  ics("BEGIN:VEVENT\nUID:a2\nDTSTART:20260301T100000Z\nEND:VEVENT")},
        {"orphan-task-override.ics", ics("BEGIN:VTODO\nUID:o\nRECURRENCE-ID:20260301T100000Z\n"
                                         "DUE:20260301T110000Z\nEND:VTODO")},
        {"binary.ics", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
        {"huge.ics", ics("BEGIN:VEVENT\nUID:h\nDTSTART:20260301T100000Z\nDESCRIPTION:" + std::string(9 << 20, 'x') +
                         "\nEND:VEVENT")},
    };
    makeCalendar("cal", "Cal");
    writeIcs("cal", "good.ics", ics("BEGIN:VEVENT\nUID:good\nDTSTART:20260301T100000Z\nSUMMARY:Good\nEND:VEVENT"));
    // A byte order mark and bare line feeds must not count as damage. The literal is split after
    // \xBF because a hex escape takes in every hex digit that follows, and the B and E of BEGIN
    // are such digits.
    writeIcs("cal", "lf-bom.ics", "\xEF\xBB\xBF" "BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VEVENT\nUID:lf\n"
                                  "DTSTART:20260301T120000Z\nSUMMARY:LF only\nEND:VEVENT\nEND:VCALENDAR\n");
    for (const auto& [name, text] : broken) {
        writeIcs("cal", name, text);
    }
    // Capturing begins before the store opens, as files may be reported while it loads or when it
    // is first queried. It ends before the first ASSERT, so that a failing one cannot leave stderr
    // captured.
    testing::internal::CaptureStderr();
    auto s = open();
    auto events = eventsBetween(*s, utc(2026, 3, 1), utc(2026, 3, 2));
    std::string messages = testing::internal::GetCapturedStderr();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]->title(), "Good");
    EXPECT_EQ(events[1]->title(), "LF only");
    auto problems = s->loadProblems();
    // One problem per broken file, and none for the two good ones.
    EXPECT_EQ(problems.size(), broken.size());
    for (const auto& [name, text] : broken) {
        // Counts every place the name appears in the output. A new entry must not have a name
        // contained in another one's, or that name would be counted twice.
        size_t mentions = 0;
        for (size_t pos = messages.find(name); pos != std::string::npos; pos = messages.find(name, pos + 1)) {
            ++mentions;
        }
        EXPECT_EQ(mentions, 1u) << name;
    }
    // Saving another item and reopening never touches them.
    events[0]->setTitle("Good, edited");
    // This writes into the same calendar folder the broken files are in, the moment at which a
    // store might tidy up or rewrite its neighbours.
    ASSERT_TRUE(s->saveEvent(events[0], store::Span::ThisEvent));
    s->refresh();
    for (const auto& [name, text] : broken) {
        // Compares whole contents byte for byte, including the zero bytes and the nine megabytes
        // of description.
        EXPECT_EQ(readAll(root / "cal" / name), text) << name;
    }
}

// Outlook's zone for Berlin's rules, in a file of its own.
const std::string kCustomZone = R"(BEGIN:VTIMEZONE
TZID:Customized Time Zone
BEGIN:STANDARD
DTSTART:16010101T030000
TZOFFSETFROM:+0200
TZOFFSETTO:+0100
RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10
END:STANDARD
BEGIN:DAYLIGHT
DTSTART:16010101T020000
TZOFFSETFROM:+0100
TZOFFSETTO:+0200
RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3
END:DAYLIGHT
END:VTIMEZONE
)";

// Valid files other programs write and show: a zone only the file's own
// VTIMEZONE describes (Outlook's "Customized Time Zone"), and the last day a
// date can name.
TEST_F(ReadingTest, UnusualButValidFilesAreShown) {
    makeCalendar("cal", "Cal");
    // The zone's name contains spaces, is quoted in the event and is in no zone database, so the
    // offsets must come from the VTIMEZONE in the file. 5 March is in standard time at +0100, so
    // 10:00 is 09:00 UTC.
    writeIcs("cal", "custom-zone.ics", ics(kCustomZone + R"(BEGIN:VEVENT
UID:custom
DTSTART;TZID="Customized Time Zone":20260305T100000
DTEND;TZID="Customized Time Zone":20260305T110000
SUMMARY:Custom zone
END:VEVENT)"));
    writeIcs("cal", "last-hour.ics", ics("BEGIN:VEVENT\nUID:last\nDTSTART:99991231T230000\nSUMMARY:Last hour\nEND:VEVENT"));
    // DTEND is exclusive for dates, so this event covers 30 December and its end is the last date
    // four digits of year can express.
    writeIcs("cal", "last-day.ics", ics("BEGIN:VEVENT\nUID:lastday\nDTSTART;VALUE=DATE:99991230\n"
                                        "DTEND;VALUE=DATE:99991231\nSUMMARY:Last day\nEND:VEVENT"));
    testing::internal::CaptureStderr();
    auto s = open();
    auto custom = eventsBetween(*s, utc(2026, 3, 2), utc(2026, 3, 9));
    auto last = eventsBetween(*s, utc(9999, 12, 27), utc(9999, 12, 31, 23, 59, 59));
    std::string messages = testing::internal::GetCapturedStderr();
    // The captured output is attached to each check, since a refused file would explain its reason
    // there.
    EXPECT_TRUE(s->loadProblems().empty()) << messages;
    ASSERT_EQ(custom.size(), 1u) << messages;
    EXPECT_EQ(custom[0]->title(), "Custom zone");
    EXPECT_EQ(custom[0]->startDate().timeIntervalSince1970(), utc(2026, 3, 5, 9));
    EXPECT_EQ(custom[0]->endDate().timeIntervalSince1970(), utc(2026, 3, 5, 10));
    ASSERT_EQ(last.size(), 2u) << messages;
}

// Lets readers blocked on FIFOs go after a while (a writer that opens and
// closes gives them an end of file), so that a fault fails the test, not hangs it.
class FifoWatchdog {
public:
    // The thread starts here, in the initialiser list, so the time allowed runs from construction.
    // Construct the watchdog just before the calls it guards.
    explicit FifoWatchdog(std::vector<std::string> fifos)
        : m_fifos(std::move(fifos)), m_thread([this] {
              // Twenty seconds is the time limit for everything between construction and stop().
              // The watchdog fires on time alone, so work that takes longer counts as waiting even
              // if no FIFO was involved.
              auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
              // Once the limit has passed, every round opens all the paths again, about every 10
              // ms, because a released reader may go on to block on the next FIFO.
              while (!m_done) {
                  if (std::chrono::steady_clock::now() > until) {
                      m_fired = true;
                      for (const auto& path : m_fifos) {
                          // With O_NONBLOCK, opening a FIFO for writing fails at once when nobody
                          // is reading it. Without the flag the watchdog itself would block here,
                          // and stop() would wait for it without end.
                          int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
                          if (fd >= 0) {
                              ::close(fd);
                          }
                      }
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          }) {}
    // Joins the thread when a test leaves early through an ASSERT; destroying a thread that is
    // still joinable would end the whole program.
    ~FifoWatchdog() { stop(); }
    // True when the readers had to be let go.
    bool stop() {
        // The flag must be set before the join, as the loop ends on nothing else. A second call
        // skips the join, so the destructor may follow an explicit stop().
        m_done = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return m_fired;
    }

private:
    std::vector<std::string> m_fifos;
    std::atomic<bool> m_done{false}, m_fired{false};
    // Declared last on purpose: members are initialised in the order of declaration, and the
    // thread reads the paths and both flags as soon as it starts.
    std::thread m_thread;
};

// A FIFO (or other special file) in place of a file the store reads is
// refused with a message, never opened in a way that waits for a writer.
TEST_F(ReadingTest, SpecialFilesInPlaceOfFilesAreRefusedWithoutWaiting) {
    makeCalendar("cal", "Cal");
    writeIcs("cal", "e.ics", ics("BEGIN:VEVENT\nUID:e\nDTSTART:20260301T100000Z\nSUMMARY:E\nEND:VEVENT"));
    { open()->calendarsForEntityType(store::EntityType::Event); } // an index on disk to stand in for
    // Lets outstanding work finish first, so that nothing still pending replaces the FIFO that is
    // about to take the index's place.
    foundation::dispatch::drainGlobal();
    const std::string privacy = store::Authorization::privacyFilePath();
    const std::string index = store::detail::IndexCache::pathFor(root.string());
    // Two files of different kinds: the calendar's name, read while loading, and the index, which
    // the store can do without.
    const std::vector<std::string> fifos = {(root / "cal" / "displayname").string(), index};
    for (const auto& path : fifos) {
        fs::create_directories(fs::path(path).parent_path());
        // mkfifo fails if the path exists, so the regular file has to go first.
        fs::remove(path);
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
    }
    testing::internal::CaptureStderr();
    std::vector<std::string> titles;
    size_t events = 0;
    bool waited = false;
    {
        // Has to exist before open(), since the very first read may be the one that blocks.
        FifoWatchdog watchdog(fifos);
        auto s = open();
        for (const auto& c : s->calendarsForEntityType(store::EntityType::Event)) {
            titles.push_back(c->title());
        }
        events = eventsBetween(*s, utc(2026, 3, 1), utc(2026, 3, 2)).size();
        // The store is closed and its background work drained while the watchdog is still running,
        // so a wait while the index is being saved is caught too.
        s.reset();
        foundation::dispatch::drainGlobal();
        waited = watchdog.stop();
    }
    std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(waited) << "the store waited on a FIFO";
    // The calendar was made with the title "Cal", so the lower-case folder name proves that the
    // title was not taken from the displayname path.
    EXPECT_EQ(titles, std::vector<std::string>{"cal"}); // the folder's name stands in
    EXPECT_EQ(events, 1u);
    for (const auto& path : fifos) {
        EXPECT_NE(messages.find(path), std::string::npos) << path << "\n" << messages;
    }
    // Whether access was granted is not read from a FIFO either.
    fs::remove(privacy);
    ASSERT_EQ(::mkfifo(privacy.c_str(), 0600), 0);
    store::Authorization::reload();
    testing::internal::CaptureStderr();
    // Starts from the answer the test rejects, so a status that was not assigned cannot pass for a
    // refusal.
    store::AuthorizationStatus status = store::AuthorizationStatus::Authorized;
    {
        FifoWatchdog watchdog({privacy});
        status = store::Authorization::status();
        waited = watchdog.stop();
    }
    messages = testing::internal::GetCapturedStderr();
    // Removed as soon as the output is collected, so the FIFO is not left for whatever asks about
    // access next.
    fs::remove(privacy);
    EXPECT_FALSE(waited) << "the access check waited on a FIFO";
    // Access that cannot be read counts as not granted; the exact status is left open.
    EXPECT_NE(status, store::AuthorizationStatus::Authorized);
    EXPECT_NE(messages.find(privacy), std::string::npos) << messages;
}

TEST_F(ReadingTest, HostileRulesCostBoundedTime) {
    // The rules strain the expansion in different ways: a start every second since 1900, a hundred
    // million counted minutes that reach to about 2090, a 30 February that does not exist, an end
    // ten years before the start, and a position within every hour.
    const std::vector<std::string> rules = {
        "DTSTART:19000101T000000Z\nRRULE:FREQ=SECONDLY",
        "DTSTART:19000101T000000Z\nRRULE:FREQ=MINUTELY;COUNT=100000000",
        "DTSTART:20260101T000000Z\nRRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30",
        "DTSTART:20300101T000000Z\nRRULE:FREQ=DAILY;UNTIL=20200101T000000Z",
        "DTSTART:19000101T000000Z\nRRULE:FREQ=HOURLY;BYSETPOS=-1;BYDAY=MO,TU",
    };
    makeCalendar("cal", "Cal");
    for (size_t i = 0; i < rules.size(); ++i) {
        writeIcs("cal", "r" + std::to_string(i) + ".ics",
                 ics("BEGIN:VEVENT\nUID:r" + std::to_string(i) + "\n" + rules[i] + "\nSUMMARY:R\nEND:VEVENT"));
    }
    auto s = open();
    // The clock starts after open(), so the limit applies to the query, which expands the rules.
    auto began = std::chrono::steady_clock::now();
    auto events = eventsBetween(*s, utc(2030, 3, 4), utc(2030, 3, 11));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // A hang shows as minutes; the budget per rule is a fraction of a second.
    EXPECT_LT(seconds, 30.0);
    EXPECT_GT(events.size(), 0u);                        // the secondly rule still shows something
    // The bound is 4010. Without a cap the secondly rule alone would put 604800 starts into this
    // week and the minutely one 10080.
    EXPECT_LE(events.size(), 2u * 2000u + 10u);           // but capped per item
}

// Whether a series shows depends on its rule, never on how busy the machine
// is: dense rules from long ago show in today's weeks, and a series cut short
// by a limit says so once, naming its file.
TEST_F(ReadingTest, DenseSeriesShowWhateverTheLoadAndACutOneSaysSo) {
    // Fixes today, so that the weeks queried below keep their distance from it whatever the date
    // on which the test runs.
    foundation::Clock::fix(foundation::Date::fromSecondsSince1970(utc(2026, 3, 1)));
    // Resets the clock in a destructor, because a failing ASSERT returns from the middle of the
    // test and later tests would otherwise run with the fixed date.
    struct ResetClock {
        ~ResetClock() { foundation::Clock::reset(); }
    } resetClock;
    makeCalendar("cal", "Cal");
    writeIcs("cal", "thrice-daily.ics", ics("BEGIN:VEVENT\nUID:t\nDTSTART:20000101T080000Z\n"
                                            "RRULE:FREQ=DAILY;BYHOUR=8,12,16\nSUMMARY:Thrice\nEND:VEVENT"));
    // Three starts in every hour, at minutes 1, 2 and 3: 72 a day, and more than two years of them
    // lie before the first week queried.
    writeIcs("cal", "minutes.ics", ics("BEGIN:VEVENT\nUID:m\nDTSTART:20240101T000100Z\n"
                                       "RRULE:FREQ=HOURLY;BYMINUTE=1,2,3\nSUMMARY:Minutes\nEND:VEVENT"));
    // COUNT ties each occurrence to its number from DTSTART on. Between 1900 and March 2026 lie
    // some 66 million minutes, which is why this series runs into a limit.
    writeIcs("cal", "counted-forever.ics", ics("BEGIN:VEVENT\nUID:c\nDTSTART:19000101T000000Z\n"
                                               "RRULE:FREQ=MINUTELY;COUNT=100000000\nSUMMARY:Counted\nEND:VEVENT"));
    // A busy machine: both cores kept at work while the store reads.
    std::atomic<bool> stop{false};
    std::vector<std::thread> load;
    for (int i = 0; i < 2; ++i) {
        load.emplace_back([&] {
            // volatile keeps the compiler from removing the loop's work, so the threads really
            // occupy their cores.
            volatile uint64_t x = 0;
            while (!stop) {
                x = x + 1;
            }
        });
    }
    testing::internal::CaptureStderr();
    auto s = open();
    std::map<std::string, size_t> counts;
    // Repeating the query also shows that the warning below is given once for the file and not
    // once per query.
    for (int pass = 0; pass < 12; ++pass) { // from the records first, then from the index
        for (double week : {utc(2026, 3, 2), utc(2030, 3, 4)}) {
            counts.clear();
            for (const auto& e : eventsBetween(*s, week, week + 7 * 86400.0)) {
                ++counts[e->title()];
            }
            // Three a day over seven days make 21; the other series gives 7 * 24 * 3 = 504. Exact
            // counts mean that not one occurrence may be dropped under load.
            EXPECT_EQ(counts["Thrice"], 21u) << pass << " " << week;
            EXPECT_EQ(counts["Minutes"], 7u * 24 * 3) << pass << " " << week;
        }
    }
    // The threads are stopped and joined before the first ASSERT. An early return with running
    // threads would destroy joinable thread objects and end the program.
    stop = true;
    for (auto& t : load) {
        t.join();
    }
    foundation::dispatch::drainGlobal();
    std::string messages = testing::internal::GetCapturedStderr();
    // The two series that are complete must not be mentioned: a warning is reserved for one that
    // was cut short.
    EXPECT_EQ(messages.find("thrice-daily.ics"), std::string::npos) << messages;
    EXPECT_EQ(messages.find("minutes.ics"), std::string::npos) << messages;
    const size_t first = messages.find("counted-forever.ics");
    ASSERT_NE(first, std::string::npos) << messages;
    EXPECT_EQ(messages.find("counted-forever.ics", first + 1), std::string::npos) << messages;
    // A single line break in the whole output means that the warning about the counted series is
    // all that was written.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
}

// Far from today (the clock at 2026-03-01): a series without an end, one that
// ends, and one too dense to keep a year at a time are all expanded right, and
// a change of the file is seen there too.
TEST_F(ReadingTest, SeriesFarFromTodayAndTheirChanges) {
    // The index is laid out relative to today, so "far" has a meaning only while the clock is
    // fixed.
    foundation::Clock::fix(foundation::Date::fromSecondsSince1970(utc(2026, 3, 1)));
    struct ResetClock {
        ~ResetClock() { foundation::Clock::reset(); }
    } resetClock;
    makeCalendar("cal", "Cal");
    // Writes the same file each time, so calling it again changes the existing item instead of
    // adding another.
    auto weekly = [&](const std::string& days) {
        writeIcs("cal", "weekly.ics", ics("BEGIN:VEVENT\nUID:w\nDTSTART:20260302T090000Z\nDTEND:20260302T100000Z\n"
                                          "RRULE:FREQ=WEEKLY;BYDAY=" + days + "\nSUMMARY:Weekly\nEND:VEVENT"));
    };
    weekly("MO,TH");
    writeIcs("cal", "counted.ics", ics("BEGIN:VEVENT\nUID:c\nDTSTART:20400106T100000Z\nRRULE:FREQ=DAILY;COUNT=3\n"
                                       "SUMMARY:Counted\nEND:VEVENT"));
    // Every ten minutes makes 144 occurrences a day and 1008 in a week.
    writeIcs("cal", "dense.ics", ics("BEGIN:VEVENT\nUID:d\nDTSTART:20400101T000000Z\nRRULE:FREQ=MINUTELY;INTERVAL=10\n"
                                     "SUMMARY:Dense\nEND:VEVENT"));
    auto s = open();
    // Collects the starts of one title in the week from the given instant, in the order returned,
    // so order and duplicates are tested too.
    auto count = [&](double from, const std::string& title) {
        std::vector<double> starts;
        for (const auto& e : eventsBetween(*s, from, from + 7 * 86400.0)) {
            if (e->title() == title) {
                starts.push_back(e->startDate().timeIntervalSince1970());
            }
        }
        return starts;
    };
    // All three are Mondays. 2016 lies before every series begins and 2045 after the counted one
    // has ended on 8 January 2040.
    const double week2040 = utc(2040, 1, 2), week2045 = utc(2045, 1, 2), week2016 = utc(2016, 1, 4);
    for (int pass = 0; pass < 2; ++pass) { // the second pass reads what the first one kept
        EXPECT_EQ(count(week2040, "Weekly"), (std::vector<double>{utc(2040, 1, 2, 9), utc(2040, 1, 5, 9)}));
        EXPECT_EQ(count(week2040, "Counted"),
                  (std::vector<double>{utc(2040, 1, 6, 10), utc(2040, 1, 7, 10), utc(2040, 1, 8, 10)}));
        EXPECT_EQ(count(week2040, "Dense").size(), 7u * 144u);
        EXPECT_EQ(count(week2045, "Weekly").size(), 2u);
        EXPECT_EQ(count(week2045, "Counted").size(), 0u);
        EXPECT_EQ(count(week2045, "Dense").size(), 7u * 144u);
        EXPECT_TRUE(eventsBetween(*s, week2016, week2016 + 7 * 86400.0).empty());
    }
    weekly("TH");
    // refresh() has to report that something changed. The queries after it go to the same store,
    // which has already answered for these weeks and must now drop what it kept.
    ASSERT_TRUE(s->refresh());
    // With Monday gone from the rule only Thursday 5 January remains; the Monday of the earlier
    // answer would betray a stale result.
    EXPECT_EQ(count(week2040, "Weekly"), std::vector<double>{utc(2040, 1, 5, 9)});
    EXPECT_EQ(count(week2045, "Weekly").size(), 1u);
    EXPECT_EQ(count(utc(2026, 3, 9), "Weekly"), std::vector<double>{utc(2026, 3, 12, 9)});
}

// Plain rules (daily and weekly, counted, monthly and yearly) are computed
// directly; they must give what libical's iterator gives, near and far,
// across DST and week starts.
namespace {

// A file of one event with the given DTSTART and RRULE lines.
std::optional<store::detail::ItemRecord> seriesOf(const std::string& lines, std::string& error) {
    // A text that cannot be parsed gives no record, and the callers print the error with the rule
    // that caused it.
    return store::detail::parseItem(ics("BEGIN:VEVENT\nUID:x\n" + lines + "\nSUMMARY:S\nEND:VEVENT"), error);
}

// The occurrences' starts from `from` on, in order.
std::vector<double> startsOf(const std::vector<store::detail::Occurrence>& occurrences,
                             double from = -std::numeric_limits<double>::infinity()) {
    std::vector<double> out;
    for (const auto& o : occurrences) {
        // Selects by start, not by overlap: an occurrence that began before the limit is left out
        // even if it is still running at that time.
        if (o.start >= from) {
            out.push_back(o.start);
        }
    }
    // The two ways of expanding a series may produce their results in different orders, so lists
    // are sorted before they are compared.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

// Each rule is parsed once and the same record expanded twice per window, first with the default
// limits and then with direct computation switched off. libical is thus the reference, and a new
// rule needs no expected dates.
TEST(RecurrenceTest, PlainRulesComputedDirectlyMatchLibical) {
    // Some rules come in pairs that differ in one detail. Every second week on Saturday and Sunday
    // from Saturday 7 March: with weeks starting on Sunday the next dates are 15 and 21 March,
    // with weeks starting on Monday they are 8, 21 and 22 March. For the Monday and Thursday
    // series, 09:00 in Berlin on 2 April is 07:00 UTC, so UNTIL at 07:00:00 keeps that day and one
    // second less drops it.
    const std::vector<std::string> rules = {
        "DTSTART;TZID=Europe/Berlin:20260302T090000\nRRULE:FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR",
        "DTSTART;TZID=America/New_York:20260305T233000\nRRULE:FREQ=WEEKLY;INTERVAL=3;BYDAY=TH,SU;WKST=SU",
        "DTSTART;TZID=Europe/Berlin:20260301T023000\nRRULE:FREQ=WEEKLY;BYDAY=SU", // 29 March 02:30 does not exist
        "DTSTART;TZID=Europe/Berlin:20260307T100000\nRRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=SU,SA;WKST=SU",
        "DTSTART;TZID=Europe/Berlin:20260307T100000\nRRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=SU,SA;WKST=MO",
        "DTSTART;VALUE=DATE:20260304\nRRULE:FREQ=WEEKLY;BYDAY=MO",                 // DTSTART off the rule
        "DTSTART:20260310T120000Z\nRRULE:FREQ=DAILY;INTERVAL=3\nEXDATE:20260313T120000Z",
        "DTSTART:20260310T080000\nDTEND:20260311T090000\nRRULE:FREQ=DAILY",
        "DTSTART:20260310T080000\nRRULE:FREQ=WEEKLY;INTERVAL=2;WKST=SU",
        "DTSTART;TZID=Europe/Berlin:20260302T090000\nRRULE:FREQ=WEEKLY;BYDAY=MO,TH;UNTIL=20260402T070000Z",
        "DTSTART;TZID=Europe/Berlin:20260302T090000\nRRULE:FREQ=WEEKLY;BYDAY=MO,TH;UNTIL=20260402T065959Z",
        "DTSTART;TZID=America/New_York:20260305T233000\nRRULE:FREQ=DAILY;UNTIL=20260320T033000Z",
        "DTSTART;VALUE=DATE:20260304\nRRULE:FREQ=WEEKLY;BYDAY=MO,WE;UNTIL=20260408",
        "DTSTART;VALUE=DATE:20260304\nRRULE:FREQ=DAILY;INTERVAL=2;UNTIL=20260312T120000Z",
        "DTSTART:20260310T120000Z\nRRULE:FREQ=DAILY;UNTIL=20260315T120000Z",
        "DTSTART:20260310T080000\nRRULE:FREQ=WEEKLY;UNTIL=20260331",
        "DTSTART:20260310T080000\nRRULE:FREQ=DAILY;UNTIL=20260312T080000",
        "DTSTART:20260310T080000Z\nRRULE:FREQ=DAILY;UNTIL=20260301T000000Z",       // ends before it starts
        "DTSTART;VALUE=DATE:20260304\nRRULE:FREQ=WEEKLY;BYDAY=TU;UNTIL=20260301",   // DTSTART off the rule, past UNTIL
        "DTSTART;TZID=Europe/Berlin:20260302T090000\nRRULE:FREQ=DAILY;COUNT=40",
        "DTSTART;TZID=America/New_York:20260305T233000\nRRULE:FREQ=WEEKLY;INTERVAL=2;COUNT=300",
        "DTSTART;VALUE=DATE:20260304\nRRULE:FREQ=DAILY;INTERVAL=3;COUNT=10\nEXDATE;VALUE=DATE:20260307",
        "DTSTART;TZID=Europe/Berlin:20251215T090000\nRRULE:FREQ=MONTHLY;COUNT=5",
        "DTSTART;TZID=America/New_York:20260305T233000\nRRULE:FREQ=MONTHLY;INTERVAL=5;UNTIL=20300101T000000Z",
        "DTSTART;TZID=Europe/Berlin:20260131T090000\nRRULE:FREQ=MONTHLY", // months without a 31st
        "DTSTART;TZID=Europe/Berlin:20200329T023000\nRRULE:FREQ=YEARLY",  // 29 March 2026 02:30 does not exist
        "DTSTART;VALUE=DATE:19900410\nRRULE:FREQ=YEARLY",
        "DTSTART:20240301T100000Z\nRRULE:FREQ=YEARLY;INTERVAL=2;UNTIL=20400101T000000Z",
        "DTSTART;VALUE=DATE:19900401\nRRULE:FREQ=YEARLY;COUNT=37",
        "DTSTART;TZID=Europe/Berlin:20260302T090000\nRRULE:FREQ=WEEKLY;COUNT=23;BYDAY=MO,WE,FR",
        "DTSTART;TZID=Europe/Berlin:20260304T090000\nRRULE:FREQ=WEEKLY;INTERVAL=2;COUNT=15;BYDAY=MO,WE,FR;WKST=MO",
        "DTSTART;TZID=America/New_York:20260307T100000\nRRULE:FREQ=WEEKLY;INTERVAL=3;COUNT=9;BYDAY=SA,SU;WKST=SU",
        "DTSTART;VALUE=DATE:20260303\nRRULE:FREQ=WEEKLY;COUNT=5;BYDAY=MO",            // DTSTART off the rule
        "DTSTART;TZID=Europe/Berlin:20260128T090000\nRRULE:FREQ=MONTHLY;BYMONTHDAY=28",
        "DTSTART;TZID=Europe/Berlin:20260110T090000\nRRULE:FREQ=MONTHLY;INTERVAL=2;COUNT=6;BYMONTHDAY=10",
        "DTSTART;TZID=Europe/Berlin:20260105T090000\nRRULE:FREQ=MONTHLY;BYMONTHDAY=20", // DTSTART off the rule
        "DTSTART;TZID=Europe/Berlin:20260131T180000\nRRULE:FREQ=MONTHLY;BYDAY=-1SA",
        "DTSTART;TZID=Europe/Berlin:20260210T090000\nRRULE:FREQ=MONTHLY;INTERVAL=2;COUNT=8;BYDAY=2TU",
        "DTSTART;TZID=Europe/Berlin:20260329T023000\nRRULE:FREQ=MONTHLY;UNTIL=20270101T000000Z;BYDAY=-1SU",
        "DTSTART;VALUE=DATE:20260303\nRRULE:FREQ=MONTHLY;COUNT=12;BYDAY=1TU",
    };
    // One window before most of the series begin, one across the spring changes of New York (8
    // March) and Berlin (29 March 2026), one across their autumn changes (25 October and 1
    // November), and two far ahead, where counted and limited series have to have ended.
    const std::vector<std::pair<double, double>> windows = {
        {utc(2025, 1, 1), utc(2025, 2, 1)},   {utc(2026, 2, 20), utc(2026, 4, 20)},
        {utc(2026, 10, 20), utc(2026, 11, 3)}, {utc(2031, 6, 1), utc(2031, 6, 15)},
        {utc(2040, 10, 20), utc(2040, 11, 10)}};
    // Stands for the user's zone, in which floating times and dates are read. It is passed in
    // explicitly, so the result does not depend on the machine's setting.
    auto local = store::detail::ZoneResolver::named("Europe/Berlin");
    ASSERT_TRUE(local);
    for (const auto& rule : rules) {
        std::string error;
        auto item = seriesOf(rule, error);
        ASSERT_TRUE(item) << rule << ": " << error;
        for (const auto& [from, to] : windows) {
            std::vector<store::detail::Occurrence> direct, iterated;
            store::detail::ExpansionLimits viaLibical;
            // Sends plain rules through libical's iterator as well; all other limits keep their
            // defaults, so this is the one difference between the two calls.
            viaLibical.plainRulesDirectly = false;
            EXPECT_TRUE(store::detail::expandSeries(*item, 0, *local, from, to, direct));
            EXPECT_TRUE(store::detail::expandSeries(*item, 0, *local, from, to, iterated, viaLibical));
            // Compares ends as well as starts, which matters for the daily event that runs for 25
            // hours across a clock change.
            auto key = [](std::vector<store::detail::Occurrence> v) {
                std::vector<std::pair<double, double>> out;
                for (const auto& o : v) {
                    out.emplace_back(o.start, o.end);
                }
                std::sort(out.begin(), out.end());
                return out;
            };
            EXPECT_EQ(key(direct), key(iterated)) << rule << " from " << from;
            // Two empty lists are equal too, so this window must hold something for every rule.
            // That includes the series whose UNTIL lies before its DTSTART: its own first start
            // still counts.
            if (from == utc(2026, 2, 20)) {
                EXPECT_FALSE(direct.empty()) << rule;
            }
        }
    }
}

// Rules with BY parts and without COUNT start libical's iterator near the
// window; that must give what a walk from DTSTART gives.
TEST(RecurrenceTest, AJumpAheadMatchesAWalkFromTheStart) {
    // Many of the rules have an INTERVAL above one. A jump must then land on a period the walk
    // from DTSTART would also reach, or all later dates are shifted: with every third day,
    // starting one day off gives entirely different days.
    const std::vector<std::string> rules = {
        "DTSTART:20260101T080000Z\nRRULE:FREQ=DAILY;BYHOUR=8,12,16",
        "DTSTART;TZID=Europe/Berlin:20260101T001730\nRRULE:FREQ=HOURLY;BYMINUTE=1,2,3",
        "DTSTART;TZID=Europe/Berlin:20260105T090000\nRRULE:FREQ=WEEKLY;INTERVAL=3;BYDAY=MO,FR;BYHOUR=9,17;WKST=SU",
        "DTSTART:20260301T101010Z\nRRULE:FREQ=MINUTELY;INTERVAL=5;BYHOUR=10",
        "DTSTART;TZID=America/New_York:20260102T070000\nRRULE:FREQ=DAILY;INTERVAL=3;BYMONTH=3,4",
        "DTSTART;TZID=Europe/Berlin:20260101T050000\nRRULE:FREQ=HOURLY;INTERVAL=5;BYDAY=TU;UNTIL=20260401T000000Z",
        "DTSTART:20260305T000000Z\nRRULE:FREQ=SECONDLY;INTERVAL=20;BYDAY=MO;BYHOUR=9;BYMINUTE=0,30",
        "DTSTART;TZID=Europe/Berlin:20260101T093000\nRRULE:FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=1",
        // Finer rules on some days only start on the first such day.
        "DTSTART:20260302T000000Z\nRRULE:FREQ=SECONDLY;INTERVAL=120;BYDAY=MO,TU",
        "DTSTART;TZID=Europe/Berlin:20260301T000700\nRRULE:FREQ=MINUTELY;INTERVAL=15;BYMONTHDAY=10,-1",
        "DTSTART;TZID=America/New_York:20260301T003000\nRRULE:FREQ=HOURLY;INTERVAL=3;BYMONTH=4;BYDAY=WE,TH",
        // libical skips what is left of the day it starts on for these: the jump must start a day early.
        "DTSTART:20001216T140000\nRRULE:FREQ=HOURLY;BYMONTH=3;BYMONTHDAY=10,29,30;BYHOUR=14",
        "DTSTART;TZID=Europe/Berlin:20200101T080000\nRRULE:FREQ=HOURLY;BYHOUR=14,23",
        "DTSTART;TZID=Europe/Berlin:20250101T080000\nRRULE:FREQ=MINUTELY;INTERVAL=30;BYDAY=MO,TU;BYHOUR=14",
    };
    auto local = store::detail::ZoneResolver::named("Europe/Berlin");
    ASSERT_TRUE(local);
    for (const auto& rule : rules) {
        std::string error;
        auto item = seriesOf(rule, error);
        ASSERT_TRUE(item) << rule << ": " << error;
        // The walk begins at the series' own start, so its window leaves nothing to skip.
        const double seriesStart = item->master.start->instant(*local);
        // The first instant is in the middle of a day and an hour. The second is midnight of 29
        // March in Berlin, two hours before the clocks go forward, and the third lies just after
        // that change.
        for (double from : {utc(2026, 3, 9, 13, 7), utc(2026, 3, 28, 23), utc(2026, 3, 30, 1)}) {
            const double to = from + 5 * 86400.0;
            std::vector<store::detail::Occurrence> jumped, walked;
            EXPECT_TRUE(store::detail::expandSeries(*item, 0, *local, from, to, jumped));
            store::detail::ExpansionLimits limits;
            // The walk collects everything since DTSTART, which for the denser rules is thousands
            // of starts. With the ordinary limit it could be cut off before it reaches the window.
            limits.maxOccurrences = 100000;
            EXPECT_TRUE(store::detail::expandSeries(*item, 0, *local, seriesStart, to, walked, limits));
            // What the walk found before the window is filtered out by start. That is valid
            // because none of these events has an end or a duration; an occurrence reaching into
            // the window from before it would be in the first list and not in the second.
            EXPECT_EQ(startsOf(jumped), startsOf(walked, from)) << rule << " from " << from;
        }
    }
}

// Finer rules with day parts have their days judged apart from libical; that
// must give what libical's own iterator gives, positions and negative days
// (which libical never matches on such rules), COUNT and DST included.
TEST(RecurrenceTest, FinerRulesJudgedByDayMatchLibical) {
    // The finer rules step in hours, minutes or seconds, while their BY parts name days. INTERVAL
    // counts in the fine unit across the days left out: every 8 hours from 10:30 gives 10:30,
    // 18:30 and 02:30, and BYHOUR then keeps the hour 2.
    const std::vector<std::string> rules = {
        "DTSTART;TZID=Europe/Berlin:20260105T103000\nRRULE:FREQ=HOURLY;BYDAY=MO,TU",
        "DTSTART;TZID=Europe/Berlin:20260110T000000\nRRULE:FREQ=HOURLY;BYDAY=1MO,TU",
        "DTSTART;TZID=America/New_York:20260105T103000\nRRULE:FREQ=MINUTELY;INTERVAL=15;BYDAY=WE;BYHOUR=9,10",
        "DTSTART;TZID=Europe/Berlin:20260110T000000\nRRULE:FREQ=HOURLY;INTERVAL=3;BYMONTHDAY=1,-1",
        "DTSTART;TZID=Europe/Berlin:20260105T103000\nRRULE:FREQ=MINUTELY;INTERVAL=90;BYMONTH=2,3;BYDAY=SA,SU",
        "DTSTART:20250301T230000\nRRULE:FREQ=HOURLY;BYMONTH=2;BYMONTHDAY=29",
        "DTSTART;TZID=Europe/Berlin:20260110T000000\nRRULE:FREQ=SECONDLY;INTERVAL=1800;BYDAY=FR,SU;BYMINUTE=0",
        "DTSTART;TZID=Europe/Berlin:20260105T103000\nRRULE:FREQ=HOURLY;INTERVAL=8;BYDAY=SU,MO;BYHOUR=1,2,9,17",
        "DTSTART;TZID=America/New_York:20250301T230000\nRRULE:FREQ=MINUTELY;INTERVAL=720;BYMONTHDAY=31,29",
        "DTSTART;TZID=Europe/Berlin:20260301T020000\nRRULE:FREQ=HOURLY;COUNT=700;BYDAY=SU",
        "DTSTART:20260302T090000Z\nRRULE:FREQ=MINUTELY;INTERVAL=30;BYMONTH=3;UNTIL=20260330T120000Z",
        "DTSTART;VALUE=DATE:20260302\nRRULE:FREQ=HOURLY;BYDAY=TU",
    };
    // The last window contains 29 February 2028. The rule for that day has nothing to show in the
    // other two, as neither 2025 nor 2026 has such a date.
    const std::vector<std::pair<double, double>> windows = {
        {utc(2025, 1, 1), utc(2025, 2, 1)}, {utc(2026, 2, 20), utc(2026, 4, 20)}, {utc(2028, 2, 26), utc(2028, 3, 3)}};
    auto local = store::detail::ZoneResolver::named("Europe/Berlin");
    ASSERT_TRUE(local);
    for (const auto& rule : rules) {
        std::string error;
        auto item = seriesOf(rule, error);
        ASSERT_TRUE(item) << rule << ": " << error;
        // Gathered over all windows, unlike the check for plain rules, since some of these rules
        // are rightly empty in two of the three.
        bool any = false;
        for (const auto& [from, to] : windows) {
            std::vector<store::detail::Occurrence> byDays, iterated;
            store::detail::ExpansionLimits viaLibical;
            // Lets libical judge the days as well, which gives the reference for the comparison
            // below.
            viaLibical.finerRulesByDays = false;
            EXPECT_TRUE(store::detail::expandSeries(*item, 0, *local, from, to, byDays));
            EXPECT_TRUE(store::detail::expandSeries(*item, 0, *local, from, to, iterated, viaLibical));
            EXPECT_EQ(startsOf(byDays), startsOf(iterated)) << rule << " from " << from;
            any = any || !byDays.empty();
        }
        EXPECT_TRUE(any) << rule;
    }
}

// Rules whose days come seldom or never are not stepped through by the
// period: each of the finer ones would take libical's iterator minutes to
// hours in one call (every hour or second to the year 2582), and shows its
// few occurrences; a monthly rule on a sixth Monday is only its DTSTART.
TEST(RecurrenceTest, RulesOnRareOrNoDaysAreNotSteppedThrough) {
    struct Case {
        std::string rule;
        // Counts the starts within the four years, so a DTSTART in 2000 or earlier does not appear
        // in it.
        size_t occurrences; // in 2028 to 2031
    };
    // 29 February 2028 is a Tuesday and the only such date in the four years; with hour 9 and
    // minute 0 fixed, its 60 seconds remain. No month has a sixth Monday, so the last row shows
    // nothing but its DTSTART of 1 January 2029, while the row before it started in 2000 and shows
    // nothing.
    const std::vector<Case> cases = {
        {"DTSTART;VALUE=DATE:10130101\nRRULE:FREQ=HOURLY;BYDAY=-5SU;BYMONTH=3", 0},
        {"DTSTART:19000101T000000Z\nRRULE:FREQ=SECONDLY;BYMONTHDAY=-1", 0},
        {"DTSTART:20000101T000000Z\nRRULE:FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=29;BYDAY=TU;BYHOUR=9;BYMINUTE=0", 60},
        {"DTSTART:20000101T000000Z\nRRULE:FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=30", 0},
        {"DTSTART:20000101T000000Z\nRRULE:FREQ=MONTHLY;BYDAY=6MO,-6TU;UNTIL=20522462", 0},
        {"DTSTART:20290101T120000Z\nRRULE:FREQ=MONTHLY;BYDAY=6MO", 1},
    };
    auto local = store::detail::ZoneResolver::named("Europe/Berlin");
    ASSERT_TRUE(local);
    for (const auto& c : cases) {
        std::string error;
        auto item = seriesOf(c.rule, error);
        ASSERT_TRUE(item) << c.rule << ": " << error;
        std::vector<store::detail::Occurrence> out;
        // No time is measured here. A rule that was stepped through would be noticed by the test
        // running for minutes or by a false result from this call.
        EXPECT_TRUE(store::detail::expandSeries(*item, 0, *local, utc(2028, 1, 1), utc(2032, 1, 1), out)) << c.rule;
        EXPECT_EQ(out.size(), c.occurrences) << c.rule;
    }
}

// A zone only a file describes keeps its yearly rules after 2582, where
// libical stops keeping its changes (and would work out every change since
// 1601 again for each time it reads): a daily series in 4052 is read at once,
// in summer and winter time as the rules say.
TEST(RecurrenceTest, AFilesOwnZoneKeepsItsRulesFarAhead) {
    std::string error;
    // The year is far beyond any change listed for the zone, so the offset must be worked out from
    // the two yearly rules in the file.
    auto item = store::detail::parseItem(ics(kCustomZone + "BEGIN:VEVENT\nUID:far\n"
                                                    "DTSTART;TZID=\"Customized Time Zone\":40520610T100000\n"
                                                    "RRULE:FREQ=DAILY\nSUMMARY:Far\nEND:VEVENT"),
                                         error);
    ASSERT_TRUE(item) << error;
    auto local = store::detail::ZoneResolver::named("Europe/Berlin");
    ASSERT_TRUE(local);
    std::vector<store::detail::Occurrence> out;
    EXPECT_TRUE(store::detail::expandSeries(*item, 0, *local, utc(4052, 6, 1), utc(4054, 6, 1), out));
    // Two full years from 10 June are 730 days; the window ends on 1 June 4054, which takes off
    // the nine days from 1 to 9 June.
    ASSERT_EQ(out.size(), 721u); // 10 June 4052 to the end of May 4054
    // Collected in a set so that single instants can be looked up; starts are whole seconds and
    // match exactly.
    std::set<double> starts;
    for (const auto& o : out) {
        starts.insert(o.start);
    }
    // Berlin's rules today: summer time from the last Sunday of March to the last of October.
    for (double instant : {utc(4052, 6, 10, 8),    // 10:00 summer time
                           utc(4052, 10, 26, 8),   // the day before the change (27 October)
                           utc(4052, 10, 27, 9),   // winter time
                           utc(4053, 3, 29, 9),    // the day before the change
                           utc(4053, 3, 30, 8)}) { // summer time again
        // 10:00 local time is 08:00 UTC in summer and 09:00 in winter. A start found at the
        // expected hour on both sides of a change proves the day of the change as well.
        EXPECT_TRUE(starts.count(instant)) << std::fixed << instant;
    }
}

TEST_F(ReadingTest, IncompleteRemindersDueBeforeAnInstant) {
    // A due date without a time begins at local midnight, so the zone decides whether such a task
    // is due before the bound.
    ScopedZone zone("Europe/Berlin");
    makeCalendar("cal", "Cal");
    // The description holds a backslash and an n, the format's escape for a line break; the notes
    // read further down must contain a real one.
    writeIcs("cal", "yesterday.ics", ics("BEGIN:VTODO\nUID:y\nDUE;VALUE=DATE:20260309\nSUMMARY:Yesterday\nPRIORITY:5\n"
                                         "DESCRIPTION:Line one\\nLine two\nEND:VTODO"));
    writeIcs("cal", "timed.ics", ics("BEGIN:VTODO\nUID:t\nDUE;TZID=America/New_York:20260308T090000\n"
                                     "SUMMARY:Timed\nBEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT15M\nEND:VALARM\nEND:VTODO"));
    writeIcs("cal", "done.ics", ics("BEGIN:VTODO\nUID:d\nDUE;VALUE=DATE:20260308\nSTATUS:COMPLETED\nSUMMARY:Done\nEND:VTODO"));
    // Due on 10 March, which begins exactly at the bound used below; the bound itself is excluded,
    // so this task must not be returned.
    writeIcs("cal", "today.ics", ics("BEGIN:VTODO\nUID:o\nDUE;VALUE=DATE:20260310\nSUMMARY:Today\nEND:VTODO"));
    writeIcs("cal", "nodue.ics", ics("BEGIN:VTODO\nUID:n\nSUMMARY:No due\nEND:VTODO"));
    auto s = open();
    // Start of 2026-03-10 in Berlin.
    auto p = s->predicateForIncompleteRemindersWithDueDateStarting(
        std::nullopt, foundation::Date::fromSecondsSince1970(utc(2026, 3, 9, 23)), std::nullopt);
    // The fetch answers through a callback on another thread. Each callback stores its result
    // first and signals last, so what the test reads after waiting is complete.
    foundation::dispatch::Semaphore done;
    std::optional<std::vector<std::shared_ptr<store::Reminder>>> result;
    std::thread::id completionThread;
    s->fetchRemindersMatchingPredicate(p, [&](auto reminders) {
        result = std::move(reminders);
        completionThread = std::this_thread::get_id();
        done.signal();
    });
    ASSERT_TRUE(done.waitFor(10));
    // The callback must not run on the caller's thread; a caller that holds a lock across the
    // fetch would otherwise meet it in its own callback.
    EXPECT_NE(completionThread, std::this_thread::get_id());
    ASSERT_TRUE(result);
    std::map<std::string, std::shared_ptr<store::Reminder>> byTitle;
    for (auto& r : *result) {
        byTitle[r->title()] = r;
    }
    // Done is left out because it is completed, Today because it is due at the bound, and No due
    // because a bound asks for a due date.
    ASSERT_EQ(byTitle.size(), 2u);
    auto y = byTitle.at("Yesterday");
    EXPECT_EQ(y->priority(), 5);
    EXPECT_EQ(y->notes(), "Line one\nLine two");
    ASSERT_TRUE(y->dueDateComponents());
    EXPECT_EQ(*y->dueDateComponents()->day, 9);
    // A date without a time must stay one; midnight must not be filled in as if it had been
    // written in the file.
    EXPECT_FALSE(y->dueDateComponents()->hasTime());
    auto t = byTitle.at("Timed");
    // The components keep the wall clock and zone of the file, 9 o'clock in New York, although the
    // local zone is Berlin.
    EXPECT_EQ(*t->dueDateComponents()->hour, 9);
    EXPECT_EQ(*t->dueDateComponents()->timeZone, "America/New_York");
    ASSERT_EQ(t->alarms().size(), 1u);
    // The trigger of minus 15 minutes becomes seconds: -15 * 60 = -900, negative for before the
    // due time.
    EXPECT_EQ(t->alarms()[0].relativeOffset(), -900);

    // Without bounds: every incomplete reminder, also those without a due date.
    auto all = s->predicateForIncompleteRemindersWithDueDateStarting(std::nullopt, std::nullopt, std::nullopt);
    s->fetchRemindersMatchingPredicate(all, [&](auto reminders) {
        result = std::move(reminders);
        done.signal();
    });
    ASSERT_TRUE(done.waitFor(10));
    // Of the five tasks written only the completed one is left out.
    EXPECT_EQ(result->size(), 4u);
}

} // namespace

// Before the index is laid out, a week or a month is answered from the
// records; both ways must find the same occurrences, near today and far
// from it, across DST, for every kind of item.
TEST_F(ReadingTest, RecordsAndIndexFindTheSameOccurrences) {
    ScopedZone zone("Europe/Berlin");
    // Sets today, around which the index is laid out, to 1 March 2026, so that the windows below
    // fall both near to it and far from it.
    foundation::Clock::startAt(foundation::Date::fromSecondsSince1970(utc(2026, 3, 1, 12)));
    // The position in this list gives the file its name, and e14.ics and e15.ics are changed by
    // name further down. New items therefore belong at the end, or those changes would hit other
    // events.
    const std::vector<std::string> items = {
        "DTSTART;TZID=Europe/Berlin:20260302T090000\nDTEND;TZID=Europe/Berlin:20260302T100000",
        "DTSTART;VALUE=DATE:20260325\nDTEND;VALUE=DATE:20260402",             // all-day over the DST change
        "DTSTART:20260329T013000\nDURATION:PT3H",                              // floating, through the gap
        "DTSTART:20260327T220000Z\nDTEND:20260403T080000Z",                    // multi-day
        "DTSTART;TZID=America/New_York:20260308T013000\nDTEND;TZID=Asia/Tokyo:20260308T230000",
        "DTSTART;VALUE=DATE:20250101\nDTEND;VALUE=DATE:20260501",              // longer than a year
        "DTSTART;TZID=Europe/Berlin:20240105T080000\nDTEND;TZID=Europe/Berlin:20240105T090000\n"
        "RRULE:FREQ=WEEKLY;BYDAY=MO,FR\nEXDATE;TZID=Europe/Berlin:20260302T080000",
        "DTSTART;VALUE=DATE:20200229\nRRULE:FREQ=YEARLY",
        "DTSTART;VALUE=DATE:20260320\nDTEND;VALUE=DATE:20260323\nRRULE:FREQ=WEEKLY;COUNT=10",
        "DTSTART:20260301T230000Z\nDTEND:20260302T010000Z\nRRULE:FREQ=DAILY;UNTIL=20260410T000000Z\n"
        "RDATE:20260501T230000Z",
        "DTSTART;TZID=Europe/Berlin:20210115T180000\nDTEND;TZID=Europe/Berlin:20210115T190000\n"
        "RRULE:FREQ=MONTHLY;BYDAY=-1FR",
        "DTSTART:20260301T000000Z\nRRULE:FREQ=HOURLY;INTERVAL=5",
        "DTSTART;VALUE=DATE:20240101\nDTEND;VALUE=DATE:20240301\nRRULE:FREQ=YEARLY",  // long occurrences
        // Of many lengths: each length class looks back only as far as its longest.
        "DTSTART;VALUE=DATE:20260312\nDTEND;VALUE=DATE:20260317",
        "DTSTART;VALUE=DATE:20260301\nDTEND;VALUE=DATE:20260321",
        "DTSTART:20251215T100000Z\nDTEND:20260325T100000Z",
        "DTSTART;VALUE=DATE:20230101\nDTEND;VALUE=DATE:20270101",
    };
    makeCalendar("cal", "Cal");
    for (size_t i = 0; i < items.size(); ++i) {
        writeIcs("cal", "e" + std::to_string(i) + ".ics",
                 ics("BEGIN:VEVENT\nUID:e" + std::to_string(i) + "\n" + items[i] + "\nSUMMARY:E\nEND:VEVENT"));
    }
    // Overrides: one moved into another week, one moved out of its own.
    writeIcs("cal", "o.ics", ics("BEGIN:VEVENT\nUID:o\nDTSTART;TZID=Europe/Berlin:20250106T120000\n"
                                 "DTEND;TZID=Europe/Berlin:20250106T130000\nRRULE:FREQ=WEEKLY\nSUMMARY:O\nEND:VEVENT\n"
                                 "BEGIN:VEVENT\nUID:o\nRECURRENCE-ID;TZID=Europe/Berlin:20260302T120000\n"
                                 "DTSTART;TZID=Europe/Berlin:20260319T070000\nDTEND;TZID=Europe/Berlin:20260319T080000\n"
                                 "SUMMARY:Moved in\nEND:VEVENT\n"
                                 "BEGIN:VEVENT\nUID:o\nRECURRENCE-ID;TZID=Europe/Berlin:20260323T120000\n"
                                 "DTSTART;TZID=Europe/Berlin:20270101T070000\nDTEND;TZID=Europe/Berlin:20270101T080000\n"
                                 "SUMMARY:Moved out\nEND:VEVENT"));
    std::vector<std::shared_ptr<const store::detail::ItemRecord>> records;
    // The directory may be listed in any order, so an item's number can differ between runs. That
    // does no harm, because both ways of searching use the same snapshot and so the same numbers.
    for (const auto& entry : fs::directory_iterator(root / "cal")) {
        // The folder also holds the calendar's displayname file, which is not an item.
        if (entry.path().extension() != ".ics") {
            continue;
        }
        std::string error;
        auto record = store::detail::recordFromText("cal", entry.path().filename().string(), readAll(entry.path()),
                                                    {}, error);
        ASSERT_TRUE(record) << entry.path() << ": " << error;
        records.push_back(record);
    }
    // Built straight from the records, without a store, so that the test itself can choose between
    // the two ways of searching.
    auto snap = store::detail::makeSnapshot({store::detail::loadCalendar(root.string(), "cal")}, records);
    auto local = store::detail::ZoneResolver::local();
    // The key holds everything that identifies an occurrence: item, override, times, original slot
    // and whether it recurs. An occurrence with the right time but credited to the wrong override
    // would still be seen.
    auto key = [](std::vector<store::detail::Occurrence> v) {
        std::vector<std::tuple<uint32_t, int32_t, double, double, double, bool>> out;
        for (const auto& o : v) {
            out.emplace_back(o.item, o.overrideIndex, o.start, o.end, o.originalStart, o.recurring);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    // Runs nine starting points with three lengths each, a day, a week and six weeks, so 27
    // windows for every snapshot. It is called again for the derived snapshot, so both must pass
    // the same windows.
    auto compare = [&](const store::detail::Snapshot& s, const char* which) {
        size_t seen = 0;
        // The starts include a week with 29 February, the hour of the clock change on 29 March
        // 2026, the week into which one override was moved, and years far before and after today.
        for (double from : {utc(2026, 2, 23), utc(2026, 3, 16), utc(2026, 3, 23), utc(2026, 3, 29, 1),
                            utc(2026, 4, 27), utc(2026, 12, 28), utc(2020, 2, 24), utc(2031, 6, 2), utc(2050, 1, 3)}) {
            for (double length : {86400.0, 7 * 86400.0, 42 * 86400.0}) {
                auto fromRecords = key(s.occurrencesFromRecords(*local, from, from + length));
                EXPECT_EQ(fromRecords, key(s.occurrencesFromIndex(local, from, from + length)))
                    << which << " from " << from << " for " << length;
                seen += fromRecords.size();
            }
        }
        // Guards against agreement on nothing: if neither way found anything, all the comparisons
        // would pass.
        EXPECT_GT(seen, 200u) << which;
    };
    compare(*snap, "laid out");
    // A change lays out only the changed items again: a long event grows into
    // another length class, one goes, a new one comes.
    auto changed = [&](const std::string& file, const std::string& times) {
        // Builds the record for a changed or new file just as the originals were built; the
        // calendar and file name together say which item it replaces.
        std::string error;
        auto record = store::detail::recordFromText(
            "cal", file, ics("BEGIN:VEVENT\nUID:" + file + "\n" + times + "\nSUMMARY:E\nEND:VEVENT"), {}, error);
        EXPECT_TRUE(record) << error;
        return store::detail::ItemChange{{"cal", file}, record};
    };
    // e14.ics grows from 20 to 50 days, e15.ics is given no record and so disappears, and new.ics
    // is a name the snapshot does not have yet.
    auto derived = store::detail::deriveSnapshot(
        snap, {changed("e14.ics", "DTSTART;VALUE=DATE:20260301\nDTEND;VALUE=DATE:20260420"),
               store::detail::ItemChange{{"cal", "e15.ics"}, nullptr},
               changed("new.ics", "DTSTART:20260314T100000Z\nDTEND:20260323T100000Z")});
    // Comparing the derived snapshot against its own records shows that index entries of replaced
    // and removed items are gone and not just outnumbered.
    compare(*derived, "derived");
    foundation::Clock::reset();
}

namespace {

// Incomplete reminders of a store, fetched synchronously (every due date).
std::vector<std::string> incompleteTitles(store::EventStore& s) {
    foundation::dispatch::Semaphore done;
    std::vector<std::string> titles;
    // With neither a start nor an end and no calendars named, the predicate leaves the task's
    // status as the only thing that decides.
    s.fetchRemindersMatchingPredicate(
        s.predicateForIncompleteRemindersWithDueDateStarting(std::nullopt, std::nullopt, std::nullopt),
        [&](auto reminders) {
            // A fetch that yields no list is treated as an empty one, so the caller's comparison
            // fails with readable output.
            for (const auto& r : reminders.value_or(std::vector<std::shared_ptr<store::Reminder>>{})) {
                titles.push_back(r->title());
            }
            // Signalled after the last title is added, because the waiting thread reads the list
            // as soon as it wakes.
            done.signal();
        });
    EXPECT_TRUE(done.waitFor(10));
    // Sorted so that callers can compare with a fixed list whatever order the fetch uses.
    std::sort(titles.begin(), titles.end());
    return titles;
}

} // namespace

// A task another program cancelled (todoman's cancel) is not to be done: never overdue, also after a reopen from the index.
TEST_F(ReadingTest, CancelledTasksAreNeverIncomplete) {
    // All three tasks have the same due date, so nothing but STATUS can make the difference.
    makeCalendar("tasks", "Tasks");
    writeIcs("tasks", "cancelled.ics", ics("BEGIN:VTODO\nUID:c\nDUE;VALUE=DATE:20260309\nSTATUS:CANCELLED\nSUMMARY:Cancelled\nEND:VTODO"));
    writeIcs("tasks", "open.ics", ics("BEGIN:VTODO\nUID:o\nDUE;VALUE=DATE:20260309\nSTATUS:NEEDS-ACTION\nSUMMARY:Open\nEND:VTODO"));
    writeIcs("tasks", "done.ics", ics("BEGIN:VTODO\nUID:d\nDUE;VALUE=DATE:20260309\nSTATUS:COMPLETED\nSUMMARY:Done\nEND:VTODO"));
    for (int run = 0; run < 2; ++run) { // the second from the index kept by the first
        auto s = open();
        EXPECT_EQ(incompleteTitles(*s), std::vector<std::string>{"Open"}) << "run " << run;
        foundation::dispatch::drainGlobal();
    }
}

// A file holding only changed occurrences (an invitation to one occurrence of
// a series the user does not have) shows each as an event on its own day.
TEST_F(ReadingTest, ChangedOccurrencesWithoutTheirSeriesShowOnTheirDays) {
    // One of the two occurrences is written in Berlin time and the other in UTC, and the expected
    // starts are in UTC: 14:00 in Berlin on 18 March is 13:00.
    ScopedZone zone("Europe/Berlin");
    makeCalendar("cal", "Cal");
    writeIcs("cal", "invite.ics",
             ics(std::string(kBerlinZone) +
                 "BEGIN:VEVENT\nUID:series-elsewhere\nRECURRENCE-ID;TZID=Europe/Berlin:20260317T100000\n"
                 "DTSTART;TZID=Europe/Berlin:20260318T140000\nDTEND;TZID=Europe/Berlin:20260318T150000\n"
                 "SUMMARY:Moved review\nEND:VEVENT\n"
                 "BEGIN:VEVENT\nUID:series-elsewhere\nRECURRENCE-ID:20260310T090000Z\n"
                 "DTSTART:20260310T090000Z\nDTEND:20260310T100000Z\nSUMMARY:Review\nEND:VEVENT"));
    for (int run = 0; run < 2; ++run) {
        auto s = open();
        EXPECT_TRUE(s->loadProblems().empty()) << (s->loadProblems().empty() ? "" : s->loadProblems()[0]);
        auto events = eventsBetween(*s, utc(2026, 3, 9), utc(2026, 3, 23));
        // The first occurrence of the file is listed second: its RECURRENCE-ID names 17 March, but
        // it shows at its own DTSTART on the 18th.
        expectEvents(events, {{utc(2026, 3, 10, 9), "Review"}, {utc(2026, 3, 18, 13), "Moved review"}},
                     "run " + std::to_string(run));
        // Checked again here because a size mismatch inside expectEvents returns from that helper
        // only, and the lines below index the list.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_FALSE(events[1]->hasRecurrenceRules()); // shown and edited as a single event
        EXPECT_EQ(events[1]->endDate().timeIntervalSince1970(), utc(2026, 3, 18, 14));
        // Both occurrences share a file and a UID, yet the identifier has to lead back to this
        // very one, with its own title and start.
        auto item = std::dynamic_pointer_cast<store::Event>(s->calendarItemWithIdentifier(events[0]->calendarItemIdentifier()));
        ASSERT_TRUE(item);
        EXPECT_EQ(item->title(), "Review");
        EXPECT_EQ(item->startDate().timeIntervalSince1970(), utc(2026, 3, 10, 9));
        foundation::dispatch::drainGlobal();
    }
}

TEST_F(ReadingTest, ChangedOccurrencesWithoutTheirSeriesAreEditedAndRemovedOneByOne) {
    ScopedZone zone("UTC");
    makeCalendar("cal", "Cal");
    // The ATTENDEE line belongs to the first occurrence, which is not the one edited first; it
    // shows whether saving keeps properties of its neighbour.
    const std::string text = ics(
        "BEGIN:VEVENT\nUID:s\nRECURRENCE-ID:20260310T090000Z\nDTSTART:20260310T090000Z\nDTEND:20260310T100000Z\n"
        "SUMMARY:First\nATTENDEE:mailto:a@example.org\nEND:VEVENT\n"
        "BEGIN:VEVENT\nUID:s\nRECURRENCE-ID:20260317T090000Z\nDTSTART:20260317T090000Z\nDTEND:20260317T100000Z\n"
        "SUMMARY:Second\nEND:VEVENT");
    writeIcs("cal", "s.ics", text);
    auto s = open();
    auto events = eventsBetween(*s, utc(2026, 3, 9), utc(2026, 3, 23));
    ASSERT_EQ(events.size(), 2u);
    events[1]->setTitle("Second renamed");
    store::StoreError error;
    // Saving rewrites the file both occurrences live in, so the checks after it look at the file
    // and not at the objects.
    ASSERT_TRUE(s->saveEvent(events[1], store::Span::ThisEvent, &error)) << error.message;
    std::string saved = readAll(root / "cal" / "s.ics");
    EXPECT_NE(saved.find("SUMMARY:Second renamed"), std::string::npos);
    EXPECT_NE(saved.find("SUMMARY:First"), std::string::npos);
    EXPECT_NE(saved.find("ATTENDEE:mailto:a@example.org"), std::string::npos);
    // The saved file must still hold plain changed occurrences; a rule would turn them into a
    // series the user does not have.
    EXPECT_EQ(saved.find("RRULE"), std::string::npos);
    // A repetition cannot be given to one occurrence of a series kept elsewhere.
    events = eventsBetween(*s, utc(2026, 3, 9), utc(2026, 3, 23));
    ASSERT_EQ(events.size(), 2u);
    events[0]->setRecurrenceRules({store::RecurrenceRule::initRecurrenceWithFrequency(store::RecurrenceFrequency::Daily, 1)});
    EXPECT_FALSE(s->saveEvent(events[0], store::Span::ThisEvent, &error));
    // The error code is checked as well, since a save refused for another reason, such as a failed
    // write, would also return false.
    EXPECT_EQ(error.code, store::StoreError::Code::Unsupported);

    events = eventsBetween(*s, utc(2026, 3, 9), utc(2026, 3, 23));
    // Asks for this and all future events, but each occurrence stands alone here: the one of 10
    // March goes and the later one of 17 March stays, as the file shows below.
    ASSERT_TRUE(s->removeEvent(events[0], store::Span::FutureEvents, &error)) << error.message;
    saved = readAll(root / "cal" / "s.ics");
    EXPECT_EQ(saved.find("SUMMARY:First"), std::string::npos);
    EXPECT_NE(saved.find("SUMMARY:Second renamed"), std::string::npos);
    events = eventsBetween(*s, utc(2026, 3, 9), utc(2026, 3, 23));
    ASSERT_EQ(events.size(), 1u);
    ASSERT_TRUE(s->removeEvent(events[0], store::Span::ThisEvent, &error)) << error.message;
    EXPECT_FALSE(fs::exists(root / "cal" / "s.ics")); // the last one takes the file with it
    EXPECT_TRUE(eventsBetween(*s, utc(2026, 3, 9), utc(2026, 3, 23)).empty());
}

// An index path that is a folder (or otherwise unusable) is said once, and the store works without it.
TEST_F(ReadingTest, AnUnusableIndexPathIsReportedAndTheStoreWorksWithoutIt) {
    makeCalendar("cal", "Cal");
    writeIcs("cal", "a.ics", ics("BEGIN:VEVENT\nUID:a\nDTSTART:20260301T100000Z\nSUMMARY:Shown\nEND:VEVENT"));
    const std::string path = store::detail::IndexCache::pathFor(root.string());
    // A folder that is not empty cannot be cleared away by an ordinary remove, so the store has to
    // cope with it being there.
    fs::create_directories(fs::path(path) / "inside");
    testing::internal::CaptureStderr();
    for (int run = 0; run < 2; ++run) {
        auto s = open();
        auto events = eventsBetween(*s, utc(2026, 3, 1), utc(2026, 3, 2));
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0]->title(), "Shown");
        // Closing the store and draining belongs to each run, so whatever is said about saving the
        // index falls within the captured output.
        s.reset();
        foundation::dispatch::drainGlobal();
    }
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find(path), std::string::npos) << messages;
    // Counting line breaks limits all output of both runs, so an extra message about something
    // else would be noticed too.
    EXPECT_LE(std::count(messages.begin(), messages.end(), '\n'), 2) << messages; // once per run at most
    EXPECT_TRUE(fs::is_directory(fs::path(path) / "inside")); // left as it is

    // Its folder a file: nothing can be kept, which is said once.
    fs::remove_all(fs::path(path).parent_path());
    // A regular file where the folder should be means that no index can be created beneath it, a
    // different failure from a folder in the index's own place.
    writeAll(fs::path(path).parent_path(), "not a folder");
    testing::internal::CaptureStderr();
    for (int run = 0; run < 2; ++run) {
        auto s = open();
        EXPECT_EQ(eventsBetween(*s, utc(2026, 3, 1), utc(2026, 3, 2)).size(), 1u);
        s.reset();
        foundation::dispatch::drainGlobal();
    }
    const std::string unwritable = testing::internal::GetCapturedStderr();
    // The message has to name the full index path, so the user learns which file is meant.
    EXPECT_NE(unwritable.find(path + " cannot be written"), std::string::npos) << unwritable;
    // Stricter than the first half: the count covers both runs, so the second store must stay
    // silent about what the first has already reported.
    EXPECT_EQ(std::count(unwritable.begin(), unwritable.end(), '\n'), 1) << unwritable;
}
