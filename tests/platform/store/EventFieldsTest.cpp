// Location, notes, link and repetition of events, through real vdir folders.

#include "StoreTestSupport.h"

#include "platform/store/ItemEditor.h"
#include "platform/store/ZoneResolver.h"

using namespace storetest;
using store::RecurrenceFrequency;

namespace {

// Drives events through a store and checks both the text left in the .ics files and what a later
// read gives back. A test saves a new event or drops in a series from another program, fetches
// occurrences by time window, edits them and saves with a span. Span, rule and the occurrence's
// place in its series decide whether the file is edited in place, gains an override or is split in
// two. Expected times are UTC seconds while the zone is pinned to Berlin, so local time is one
// hour ahead in winter and two in summer. A second open() shows what reached the disk.
foundation::Date at(double seconds) { return foundation::Date::fromSecondsSince1970(seconds); }

// Starts each test with two empty calendars, so file counts in a folder are exact. "work" serves
// as the target when an item is moved out of "home".
class EventFieldsTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        makeCalendar("home", "Home");
        makeCalendar("work", "Work");
    }

    // The file's lines without the ones a save always touches and without `also`.
    static std::string untouched(const std::string& text, std::vector<std::string> also = {}) {
        // These three change on a save whatever was edited, so a comparison that kept them would
        // fail on an otherwise identical file. The parameter is a copy, so the caller's list stays
        // as it was.
        also.insert(also.end(), {"DTSTAMP", "SEQUENCE", "LAST-MODIFIED"});
        std::string out;
        std::istringstream in(text);
        std::string line;
        bool skipping = false;
        while (std::getline(in, line)) {
            // A line that starts with a blank or tab continues the folded line before it, so it
            // shares that line's fate: kept if the property was kept, dropped if it was skipped.
            // Testing it by name would leave the tail of a dropped property behind.
            if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
                if (!skipping) {
                    out += line + "\n";
                }
                continue;
            }
            skipping = false;
            for (const auto& n : also) {
                // The name has to be followed by ':' or ';', so "LOCATION" matches both
                // "LOCATION:Hall" and "LOCATION;LANGUAGE=de:Hall" but no longer name that merely
                // begins the same way.
                skipping = skipping || line.rfind(n + ":", 0) == 0 || line.rfind(n + ";", 0) == 0;
            }
            if (!skipping) {
                out += line + "\n";
            }
        }
        return out;
    }

    // Directory order is unspecified, so the result is good for counting, for searching through,
    // or for taking the first entry once the size is known to be 1.
    std::vector<fs::path> icsFiles(const std::string& calendar) {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(root / calendar)) {
            if (e.path().extension() == ".ics") {
                out.push_back(e.path());
            }
        }
        return out;
    }

    std::shared_ptr<store::Event> only(const std::vector<std::shared_ptr<store::Event>>& events) {
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. With no event the result is null, so check it before use; with several
        // the test is marked failed but goes on with the first.
        EXPECT_EQ(events.size(), 1u);
        return events.empty() ? nullptr : events.front();
    }
};

TEST_F(EventFieldsTest, ANewEventKeepsEveryFieldEscapedAndFolded) {
    ScopedZone zone("Europe/Berlin");
    auto s = open();
    auto e = store::Event::eventWithEventStore(s);
    e->setCalendar(s->calendarWithIdentifier("home"));
    e->setTitle("Planning");
    e->setStartDate(at(utc(2026, 5, 4, 8)));
    e->setEndDate(at(utc(2026, 5, 4, 9)));
    // Holds the three characters that iCalendar text must escape: comma, semicolon and backslash.
    // The notes below add line breaks, a line long enough to be folded and letters of more than
    // one byte.
    const std::string location = "Room 4, floor 2; east wing \\ annex";
    const std::string notes = "Agenda:\n1. budget, the long version of it that needs more than seventy-five octets\n2. Ümläute";
    e->setLocation(location);
    e->setNotes(notes);
    // A raw line break in the value would end the URL line in the file and make the rest a
    // property of its own.
    e->setUrl("https://example.org/meet?id=1,2\r\nX-INJECTED:1");
    auto end = store::RecurrenceEnd::recurrenceEndWithOccurrenceCount(5);
    e->addRecurrenceRule(store::RecurrenceRule::initRecurrenceWithFrequency(RecurrenceFrequency::Weekly, 2, &end));
    ASSERT_TRUE(s->saveEvent(e, store::Span::ThisEvent));

    auto files = icsFiles("home");
    ASSERT_EQ(files.size(), 1u);
    std::string text = readAll(files[0]);
    // The escaped line is short enough not to be folded, so it can be searched for whole, with its
    // line end. The description is folded, so the next check looks at its beginning alone.
    EXPECT_NE(text.find("LOCATION:Room 4\\, floor 2\\; east wing \\\\ annex\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("DESCRIPTION:Agenda:\\n1. budget\\,"), std::string::npos) << text;
    EXPECT_NE(text.find("RRULE:FREQ=WEEKLY;INTERVAL=2;COUNT=5\r\n"), std::string::npos) << text;
    // A link cannot smuggle in a property of its own.
    EXPECT_EQ(text.find("\r\nX-INJECTED"), std::string::npos) << text;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 76u) << line; // 75 octets and the CR
    }

    auto again = open();
    // The identifier comes from the event of the first store and is looked up in a second one, so
    // it has to stay the same when the folder is read again.
    auto read = std::dynamic_pointer_cast<store::Event>(again->calendarItemWithIdentifier(e->calendarItemIdentifier()));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->location(), location);
    EXPECT_EQ(read->notes(), notes);
    // The line break is taken out and the two halves are joined, while the comma stays unescaped:
    // a link is not written as escaped text.
    EXPECT_EQ(read->url(), "https://example.org/meet?id=1,2X-INJECTED:1");
    ASSERT_EQ(read->recurrenceRules().size(), 1u);
    const auto& rule = read->recurrenceRules()[0];
    EXPECT_EQ(rule.frequency(), RecurrenceFrequency::Weekly);
    EXPECT_EQ(rule.interval(), 2);
    ASSERT_TRUE(rule.recurrenceEnd());
    EXPECT_EQ(rule.recurrenceEnd()->occurrenceCount(), 5);
    // Frequency, interval and count are parts the rule class can express, so nothing marks this
    // rule as custom.
    EXPECT_FALSE(rule.isCustom());
    auto all = eventsBetween(*again, utc(2026, 5, 1), utc(2026, 9, 1));
    ASSERT_EQ(all.size(), 5u);
    // Every second Monday from 4 May gives 4 May, 18 May, 1 June, 15 June and 29 June, so index 4
    // is 29 June. All of them lie in summer time, so the UTC hour stays 8. The window runs on to
    // September and would show a sixth.
    EXPECT_EQ(all[4]->startDate().timeIntervalSince1970(), utc(2026, 6, 29, 8));
    EXPECT_EQ(all[4]->location(), location);
}

TEST_F(EventFieldsTest, RuleTextsAreReadAndWritten) {
    ScopedZone zone("Europe/Berlin");
    auto berlin = store::detail::ZoneResolver::named("Europe/Berlin");
    ASSERT_TRUE(berlin);
    struct Case {
        const char* text;
        bool known;
        RecurrenceFrequency frequency;
        int64_t interval;
        int64_t count;
        double until; // 0: no end date
        bool custom;
    } cases[] = {
        {"FREQ=DAILY", true, RecurrenceFrequency::Daily, 1, 0, 0, false},
        {"freq=weekly;interval=2;wkst=MO", true, RecurrenceFrequency::Weekly, 2, 0, 0, false},
        {"FREQ=MONTHLY;BYDAY=1MO", true, RecurrenceFrequency::Monthly, 1, 0, 0, true},
        {"FREQ=WEEKLY;BYDAY=MO,WE;COUNT=4", true, RecurrenceFrequency::Weekly, 1, 4, 0, true},
        {"FREQ=YEARLY;INTERVAL=0;COUNT=3", true, RecurrenceFrequency::Yearly, 1, 3, 0, false},
        {"FREQ=DAILY;UNTIL=20260105T120000Z", true, RecurrenceFrequency::Daily, 1, 0, utc(2026, 1, 5, 12), false},
        // A date ends after that day, in the local zone.
        {"FREQ=DAILY;UNTIL=20260105", true, RecurrenceFrequency::Daily, 1, 0, utc(2026, 1, 5, 23) - 1, false},
        {"FREQ=DAILY;UNTIL=garbage", true, RecurrenceFrequency::Daily, 1, 0, 0, true},
        {"FREQ=HOURLY;INTERVAL=2", false, RecurrenceFrequency::Daily, 1, 0, 0, false},
        {"", false, RecurrenceFrequency::Daily, 1, 0, 0, false},
    };
    // The table pairs a rule text with what is read from it. Details worth knowing: names are
    // accepted in lower case, INTERVAL=0 is read as 1, BYDAY makes a rule custom while WKST=MO
    // does not, and an unreadable UNTIL leaves no end date but also marks the rule custom.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto rule = store::detail::ruleFromText(c.text, *berlin);
        // An hourly rule has no matching frequency and gives no rule at all; its other columns are
        // fillers that are not compared.
        ASSERT_EQ(rule.has_value(), c.known);
        if (!rule) {
            continue;
        }
        EXPECT_EQ(rule->frequency(), c.frequency);
        EXPECT_EQ(rule->interval(), c.interval);
        EXPECT_EQ(rule->isCustom(), c.custom);
        EXPECT_EQ(rule->recurrenceEnd() ? rule->recurrenceEnd()->occurrenceCount() : 0, c.count);
        // A rule may have no end, or an end by count without a date; both come out as 0 here, the
        // table's mark for no end date.
        double until = rule->recurrenceEnd() && rule->recurrenceEnd()->endDate()
                           ? rule->recurrenceEnd()->endDate()->timeIntervalSince1970()
                           : 0;
        EXPECT_EQ(until, c.until);
        // A rule that was read is written back as it was.
        EXPECT_EQ(store::detail::ItemEditor::ruleText(*rule, false, *berlin), c.text);
    }
    // 23:00 UTC less one second is 22:59:59 UTC, which in Berlin's winter time is 23:59:59 on 5
    // January, the last second of that day. It is also what the table expects from the bare date
    // 20260105, so the date form written below reads back to the same moment.
    auto endDate = store::RecurrenceEnd::recurrenceEndWithEndDate(at(utc(2026, 1, 5, 23) - 1));
    auto made = store::RecurrenceRule::initRecurrenceWithFrequency(RecurrenceFrequency::Monthly, 3, &endDate);
    // Unlike the rules in the table this one was built from values and has no earlier text to
    // repeat, so these checks cover the text made from its fields.
    EXPECT_EQ(store::detail::ItemEditor::ruleText(made, false, *berlin), "FREQ=MONTHLY;INTERVAL=3;UNTIL=20260105T225959Z");
    // The flag selects a bare date without time or zone. The calls further down pass the kind of
    // the start time instead and choose between the local and the UTC form.
    EXPECT_EQ(store::detail::ItemEditor::ruleText(made, true, *berlin), "FREQ=MONTHLY;INTERVAL=3;UNTIL=20260105");
    // A floating start takes a floating end, in local time; a zoned one UTC.
    using Kind = store::detail::TimeValue::Kind;
    EXPECT_EQ(store::detail::ItemEditor::ruleText(made, Kind::Floating, *berlin), "FREQ=MONTHLY;INTERVAL=3;UNTIL=20260105T235959");
    EXPECT_EQ(store::detail::ItemEditor::ruleText(made, Kind::Zoned, *berlin), "FREQ=MONTHLY;INTERVAL=3;UNTIL=20260105T225959Z");
}

// A series another program wrote, with a rule we only show and parts we do not model.
const std::string kSeries = ics(
    "BEGIN:VEVENT\n"
    "UID:series-1\n"
    "DTSTAMP:20250101T000000Z\n"
    "DTSTART;TZID=Europe/Berlin:20260302T180000\n"
    "DTEND;TZID=Europe/Berlin:20260302T190000\n"
    "SUMMARY:Choir\n"
    "LOCATION;LANGUAGE=de:Kirche\\, Saal 2\n"
    "DESCRIPTION:Bring the\\nscores\n"
    "RRULE:FREQ=WEEKLY;BYDAY=MO,TH;WKST=MO\n"
    "EXDATE;TZID=Europe/Berlin:20260305T180000\n"
    "ATTENDEE;CN=Ann:mailto:ann@example.org\n"
    "X-OTHER-APP:keep\n"
    "BEGIN:VALARM\n"
    "ACTION:AUDIO\n"
    "TRIGGER;RELATED=END:PT5M\n"
    "END:VALARM\n"
    "END:VEVENT\n");

TEST_F(EventFieldsTest, EditingAForeignSeriesChangesOnlyWhatChanged) {
    ScopedZone zone("Europe/Berlin");
    writeIcs("home", "series.ics", kSeries);
    auto s = open();
    // The window is a UTC day. 18:00 in Berlin in March is 17:00 UTC, so it holds just the
    // occurrence of 2 March.
    auto first = only(eventsBetween(*s, utc(2026, 3, 2), utc(2026, 3, 3)));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->location(), "Kirche, Saal 2");
    EXPECT_EQ(first->notes(), "Bring the\nscores");
    ASSERT_EQ(first->recurrenceRules().size(), 1u);
    EXPECT_TRUE(first->recurrenceRules()[0].isCustom());

    // The whole series, from its first occurrence: the rule is kept byte for byte.
    first->setLocation("Kirche, Saal 3");
    // Setting a rule must not by itself count as changing it: a rewrite from the known fields
    // would lose BYDAY and WKST.
    first->setRecurrenceRules(first->recurrenceRules()); // the same rule, set again
    ASSERT_TRUE(s->saveEvent(first, store::Span::FutureEvents));
    std::string text = readAll(root / "home" / "series.ics");
    // Everything except the location has to match the original text, including the attendee, the
    // alarm, the foreign property and the left-out date.
    EXPECT_EQ(untouched(text, {"LOCATION"}), untouched(kSeries, {"LOCATION"}));
    // The changed line is written anew without the LANGUAGE parameter, which described the old
    // text.
    EXPECT_NE(text.find("LOCATION:Kirche\\, Saal 3\r\n"), std::string::npos) << text;

    // This occurrence only: an override with its own values; the series keeps its rule.
    auto third = only(eventsBetween(*s, utc(2026, 3, 9), utc(2026, 3, 10)));
    ASSERT_TRUE(third);
    third->setNotes("Concert; dress code: black");
    third->setLocation("Town hall");
    ASSERT_TRUE(s->saveEvent(third, store::Span::ThisEvent));
    text = readAll(root / "home" / "series.ics");
    EXPECT_NE(text.find("RRULE:FREQ=WEEKLY;BYDAY=MO,TH;WKST=MO\r\n"), std::string::npos) << text;
    // The override names the date it replaces by the series' original start, 18:00, in the zone
    // form the series uses.
    EXPECT_NE(text.find("RECURRENCE-ID;TZID=Europe/Berlin:20260309T180000"), std::string::npos) << text;
    EXPECT_NE(text.find("DESCRIPTION:Concert\\; dress code: black"), std::string::npos) << text;

    auto again = open();
    auto week = eventsBetween(*again, utc(2026, 3, 9), utc(2026, 3, 16));
    // Monday 9 and Thursday 12 March. The override takes the place of the regular Monday
    // occurrence; if both were shown there would be three.
    ASSERT_EQ(week.size(), 2u);
    EXPECT_EQ(week[0]->location(), "Town hall");
    EXPECT_EQ(week[0]->notes(), "Concert; dress code: black");
    EXPECT_TRUE(week[0]->isDetached());
    ASSERT_EQ(week[0]->recurrenceRules().size(), 1u); // an override still belongs to its series
    // Thursday has no override, so it shows the series' values: the location saved for the whole
    // series and the notes from the original file.
    EXPECT_EQ(week[1]->location(), "Kirche, Saal 3");
    EXPECT_EQ(week[1]->notes(), "Bring the\nscores");
}

TEST_F(EventFieldsTest, RepetitionIsAddedChangedAndRemoved) {
    ScopedZone zone("Europe/Berlin");
    auto s = open();
    auto e = store::Event::eventWithEventStore(s);
    // No calendar is set here, so the store picks one. The file checks below therefore ask the
    // event for its calendar and do not assume a folder.
    e->setTitle("Standup");
    e->setStartDate(at(utc(2026, 4, 6, 7)));
    e->setEndDate(at(utc(2026, 4, 6, 7, 15)));
    ASSERT_TRUE(s->saveEvent(e, store::Span::ThisEvent));
    EXPECT_FALSE(e->hasRecurrenceRules());

    // A single event starts repeating.
    auto single = only(eventsBetween(*s, utc(2026, 4, 6), utc(2026, 4, 7)));
    ASSERT_TRUE(single);
    single->setRecurrenceRules({store::RecurrenceRule::initRecurrenceWithFrequency(RecurrenceFrequency::Daily, 1)});
    ASSERT_TRUE(s->saveEvent(single, store::Span::ThisEvent));
    EXPECT_TRUE(single->hasRecurrenceRules());
    // Daily from 6 April at 07:00 UTC: 6 to 12 April make seven. The window ends at midnight on
    // the 13th, before that day's occurrence.
    EXPECT_EQ(eventsBetween(*s, utc(2026, 4, 6), utc(2026, 4, 13)).size(), 7u);

    // Changed from a later occurrence: the earlier ones keep the old rule, this and later ones the new.
    auto thursday = only(eventsBetween(*s, utc(2026, 4, 9), utc(2026, 4, 10)));
    ASSERT_TRUE(thursday);
    thursday->setRecurrenceRules({store::RecurrenceRule::initRecurrenceWithFrequency(RecurrenceFrequency::Weekly, 1)});
    // The span says this event, yet a changed rule cannot hold for a single occurrence, so the
    // save splits the series at Thursday.
    ASSERT_TRUE(s->saveEvent(thursday, store::Span::ThisEvent));
    auto starts = [&](double from, double to) {
        std::vector<double> out;
        for (auto& x : eventsBetween(*s, from, to)) {
            out.push_back(x->startDate().timeIntervalSince1970());
        }
        return out;
    };
    // The daily part gives 6, 7 and 8 April and stops before the 9th. The weekly part starts on
    // the 9th and adds the 16th and 23rd. A daily part without an end would show up as extra dates
    // from the 10th on.
    EXPECT_EQ(starts(utc(2026, 4, 6), utc(2026, 4, 24)),
              (std::vector<double>{utc(2026, 4, 6, 7), utc(2026, 4, 7, 7), utc(2026, 4, 8, 7), utc(2026, 4, 9, 7),
                                   utc(2026, 4, 16, 7), utc(2026, 4, 23, 7)}));
    // One file for the shortened daily series and one for the weekly series that starts on
    // Thursday.
    EXPECT_EQ(icsFiles(thursday->calendar()->calendarIdentifier()).size(), 2u);

    // "None" from the first occurrence: one event again, its left-out dates and overrides gone.
    auto monday = only(eventsBetween(*s, utc(2026, 4, 6), utc(2026, 4, 7)));
    ASSERT_TRUE(monday);
    auto tuesday = only(eventsBetween(*s, utc(2026, 4, 7), utc(2026, 4, 8)));
    ASSERT_TRUE(tuesday);
    // A renamed Tuesday and a removed Wednesday give the daily series an override and a left-out
    // date, so there is something to clear when the repetition goes.
    tuesday->setTitle("Standup (late)");
    ASSERT_TRUE(s->saveEvent(tuesday, store::Span::ThisEvent));
    auto wednesday = only(eventsBetween(*s, utc(2026, 4, 8), utc(2026, 4, 9)));
    ASSERT_TRUE(s->removeEvent(wednesday, store::Span::ThisEvent));
    // Fetched again because the series has been changed twice since the first fetch.
    monday = only(eventsBetween(*s, utc(2026, 4, 6), utc(2026, 4, 7)));
    monday->setRecurrenceRules({});
    ASSERT_TRUE(s->saveEvent(monday, store::Span::ThisEvent));
    EXPECT_FALSE(monday->hasRecurrenceRules());
    // With the rule gone neither the renamed Tuesday nor another daily date may remain. The window
    // stops before 9 April, where the weekly series begins.
    EXPECT_EQ(starts(utc(2026, 4, 6), utc(2026, 4, 9)), (std::vector<double>{utc(2026, 4, 6, 7)}));
    int withRule = 0, withExceptions = 0;
    for (auto& p : icsFiles(monday->calendar()->calendarIdentifier())) {
        std::string t = readAll(p);
        // (the zone's own rules in VTIMEZONE do not count)
        withRule += t.find("RRULE:FREQ=DAILY") != std::string::npos || t.find("RRULE:FREQ=WEEKLY") != std::string::npos;
        withExceptions += t.find("EXDATE") != std::string::npos || t.find("RECURRENCE-ID") != std::string::npos;
    }
    EXPECT_EQ(withRule, 1); // the weekly part only
    EXPECT_EQ(withExceptions, 0);
}

TEST_F(EventFieldsTest, ThisAndFutureFromALaterOccurrenceKeepsWhatWasLeftOut) {
    ScopedZone zone("Europe/Berlin");
    writeIcs("home", "weekly.ics",
             ics("BEGIN:VEVENT\nUID:weekly\nDTSTAMP:20250101T000000Z\nDTSTART;TZID=Europe/Berlin:20260601T100000\n"
                 "DTEND;TZID=Europe/Berlin:20260601T110000\nSUMMARY:Lesson\nRRULE:FREQ=WEEKLY\n"
                 "EXDATE;TZID=Europe/Berlin:20260622T100000\nEND:VEVENT\n"));
    auto s = open();
    auto second = only(eventsBetween(*s, utc(2026, 6, 8), utc(2026, 6, 9)));
    ASSERT_TRUE(second);
    second->setTitle("Lesson, room 2");
    second->setLocation("Room 2");
    ASSERT_TRUE(s->saveEvent(second, store::Span::FutureEvents));
    std::vector<std::string> titles;
    for (auto& e : eventsBetween(*s, utc(2026, 6, 1), utc(2026, 7, 4))) {
        // Days since 1 June; the cast drops the hours. 10:00 in Berlin is 08:00 UTC, so 8 June
        // gives 7 days and 8 hours, which becomes 7.
        titles.push_back(e->title() + "@" + std::to_string(int((e->startDate().timeIntervalSince1970() - utc(2026, 6, 1)) / 86400)));
    }
    // Day 21 is 22 June, the date left out in the original file. The split has to carry EXDATE
    // into the new series, or that lesson would come back. Day 0 lies before the split and keeps
    // the old title.
    EXPECT_EQ(titles, (std::vector<std::string>{"Lesson@0", "Lesson, room 2@7", "Lesson, room 2@14", "Lesson, room 2@28"}));
    EXPECT_EQ(icsFiles("home").size(), 2u);
    // After the split the event in hand stands for the new series and shows its values.
    EXPECT_EQ(second->location(), "Room 2");
    EXPECT_TRUE(second->hasRecurrenceRules());
}

TEST_F(EventFieldsTest, ACountedSeriesSplitsItsCountAtALaterOccurrence) {
    ScopedZone zone("Europe/Berlin");
    writeIcs("home", "counted.ics",
             ics("BEGIN:VEVENT\nUID:counted\nDTSTAMP:20250101T000000Z\nDTSTART:20260601T080000Z\n"
                 "DTEND:20260601T090000Z\nSUMMARY:Course\nRRULE:FREQ=WEEKLY;COUNT=6\n"
                 "EXDATE:20260608T080000Z\nEND:VEVENT\n"));
    auto s = open();
    auto third = only(eventsBetween(*s, utc(2026, 6, 15), utc(2026, 6, 16)));
    ASSERT_TRUE(third);
    third->setTitle("Course (new room)");
    store::StoreError error;
    // Splitting has to divide COUNT=6. The first two dates, 1 and 8 June, stay with the old
    // series, so the new one gets four: 15, 22 and 29 June and 6 July.
    ASSERT_TRUE(s->saveEvent(third, store::Span::FutureEvents, &error)) << error.message;
    std::vector<std::string> titles;
    // The window reaches to August to catch a wrong count: a new series that kept all six would
    // run until 20 July and add two more titles.
    for (auto& e : eventsBetween(*s, utc(2026, 6, 1), utc(2026, 8, 1))) {
        titles.push_back(e->title());
    }
    // The left-out second one still counts against the six.
    EXPECT_EQ(titles, (std::vector<std::string>{"Course", "Course (new room)", "Course (new room)", "Course (new room)",
                                                "Course (new room)"}));
    EXPECT_EQ(icsFiles("home").size(), 2u);

    // Saved again for the future ones without a change: no third series.
    auto fifth = only(eventsBetween(*s, utc(2026, 6, 29), utc(2026, 6, 30)));
    ASSERT_TRUE(fifth);
    ASSERT_TRUE(s->saveEvent(fifth, store::Span::FutureEvents, &error)) << error.message;
    EXPECT_EQ(icsFiles("home").size(), 2u);
}

TEST_F(EventFieldsTest, MovingToAnotherCalendarKeepsTheItemWhole) {
    ScopedZone zone("Europe/Berlin");
    writeIcs("home", "series.ics", kSeries);
    auto s = open();
    auto first = only(eventsBetween(*s, utc(2026, 3, 2), utc(2026, 3, 3)));
    ASSERT_TRUE(first);
    first->setCalendar(s->calendarWithIdentifier("work"));
    first->setNotes("Moved along");
    ASSERT_TRUE(s->saveEvent(first, store::Span::FutureEvents));
    // The file leaves the old folder and keeps its name in the new one, so no second copy with the
    // same UID stays behind.
    EXPECT_FALSE(fs::exists(root / "home" / "series.ics"));
    ASSERT_TRUE(fs::exists(root / "work" / "series.ics"));
    std::string moved = readAll(root / "work" / "series.ics");
    EXPECT_EQ(untouched(moved, {"DESCRIPTION"}), untouched(kSeries, {"DESCRIPTION"}));
    EXPECT_EQ(first->calendar()->calendarIdentifier(), "work");
    auto week = eventsBetween(*s, utc(2026, 3, 2), utc(2026, 3, 9));
    ASSERT_EQ(week.size(), 1u); // Thursday is left out
    EXPECT_EQ(week[0]->calendar()->calendarIdentifier(), "work");
    EXPECT_EQ(week[0]->notes(), "Moved along");
    auto reread = open();
    // Read from disk, the series shows 2, 9 and 12 March; 5 March is still left out after the
    // move.
    EXPECT_EQ(eventsBetween(*reread, utc(2026, 3, 2), utc(2026, 3, 16)).size(), 3u);

    // The target folder vanished: the move fails and the item stays where it is.
    auto back = eventsBetween(*s, utc(2026, 3, 2), utc(2026, 3, 3)).front();
    back->setCalendar(s->calendarWithIdentifier("home"));
    // The folder goes away after the store was opened and the calendar set, so the failure comes
    // up only when the save tries to write there.
    fs::remove_all(root / "home");
    store::StoreError error;
    EXPECT_FALSE(s->saveEvent(back, store::Span::ThisEvent, &error));
    EXPECT_TRUE(error);
    // Byte for byte the same as after the first move: a failed move must neither remove the source
    // nor write part of the change into it.
    EXPECT_EQ(readAll(root / "work" / "series.ics"), moved);
}

} // namespace
