/*
 * Builds a small calendar folder with three events on one day, opens a store over it behind
 * EventStoreSingleton and checks what TodayFields derives from them. The events are read once and
 * then summarized for several moments, so only the moment passed in, and once the final count,
 * changes the outcome. Access is recorded before the events are read, and the shared store is
 * taken out again at the end. The second half checks the separate fields of each event.
 */
#include "widget/TodayFields.h"

#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

using qmtest::berlin;
using widgettest::CalendarFolder;

// The status bar's word for the day, and when the clock alone changes it.
TEST(TodayFieldsTest, TheDayIsBusyFreeOrOverdueAndChangesWhenAnEventStartsOrEnds) {
    qmtest::ScopedConfigHome config;
    qmtest::TempDir dir;
    foundation::ScopedEnvironment env{"en_GB", "Europe/Berlin"};
    foundation::ScopedFixedClock clock{berlin(2025, 10, 14, 7, 0)};
    store::Authorization::reload();
    store::Authorization::record(true);
    CalendarFolder folder{dir.path() / "calendars"};
    folder.addCalendar("home", "Home", "#3A7BD5");
    // The doubled backslash puts a literal \n escape into the calendar file, the iCalendar form of
    // a line break. It has to come out as a single space in the location below.
    folder.addEvent("home", "dentist",
                    CalendarFolder::timed("20251014T093000", "20251014T103000") + "LOCATION:Smile\\nDental\r\n",
                    "Dentist");
    folder.addEvent("home", "lunch", CalendarFolder::timed("20251014T100000", "20251014T110000"), "Lunch");
    folder.addEvent("home", "birthday", CalendarFolder::allDay("20251014", "20251015"), "Grandma's birthday");
    EventStoreSingleton::setSharedInstanceForTesting(store::EventStore::create(folder.root().string(), false));
    const auto events = TodayRows::eventsOfToday();
    ASSERT_TRUE(events);

    // An event counts from its start and no longer at its end. At 10:15 the next change is 10:30,
    // when the dentist ends, not 11:00, and at 10:30 sharp the lunch takes over the text.
    const struct {
        int hour, minute;
        const char* text;
        const char* state;
        int changesHour, changesMinute; // 0, 0: nothing changes before midnight
    } cases[] = {
        {7, 0, "09:30 Dentist", "free", 9, 30},
        {9, 30, "09:30 Dentist", "busy", 10, 0},  // starts now
        {10, 15, "09:30 Dentist", "busy", 10, 30}, // the first under way, the lunch beside it
        {10, 30, "10:00 Lunch", "busy", 11, 0},
        {11, 0, "Grandma's birthday", "free", 0, 0},
    };
    for (const auto& c : cases) {
        const auto now = berlin(2025, 10, 14, c.hour, c.minute);
        const auto summary = TodayFields::summarize(events, now, "14 October", 0);
        EXPECT_EQ(summary.text, c.text) << c.hour << ":" << c.minute;
        EXPECT_EQ(summary.state, c.state) << c.hour << ":" << c.minute;
        // Hour 0 stands for no change, so a case can't expect one between 00:00 and 00:59.
        const double expected = c.changesHour ? berlin(2025, 10, 14, c.changesHour, c.changesMinute).timeIntervalSince1970() : 0;
        EXPECT_EQ(summary.changesAt, expected) << c.hour << ":" << c.minute;
    }
    // The dentist is under way at 09:45, so a count of 0 would give busy; a count of 2 outranks
    // that.
    EXPECT_EQ(TodayFields::summarize(events, berlin(2025, 10, 14, 9, 45), "14 October", 2).state, "overdue");
    // No list at all differs from an empty one: the state says so and the text falls back to the
    // date passed in.
    const auto none = TodayFields::summarize(std::nullopt, berlin(2025, 10, 14, 9, 45), "14 October", 0);
    EXPECT_EQ(none.state, "no-access");
    EXPECT_EQ(none.text, "14 October");

    // Fields stay on one line; an all-day event has no times.
    std::vector<widgethost::WidgetTextEvent> fields;
    for (const auto& event : *events)
        fields.push_back(TodayFields::fieldsOf(*event));
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0].title, "Grandma's birthday");
    EXPECT_EQ(fields[0].startTime, "");
    EXPECT_EQ(fields[1].startTime, "09:30");
    EXPECT_EQ(fields[1].endTime, "10:30");
    EXPECT_EQ(fields[1].calendar, "Home");
    EXPECT_EQ(fields[1].location, "Smile Dental");

    EventStoreSingleton::setSharedInstanceForTesting(nullptr);
    store::Authorization::reload();
}
