/*
 * Checks how a stored calendar selection decides which calendars, events and reminders are listed,
 * and when that selection is rewritten. Tests create folders and .ics files under a temporary
 * root, may store a selection in the app-group suite, and then call open, which installs a store
 * on that root as the shared instance. Calendars that change after open are picked up by
 * refreshing the store. Assertions look at the lists, at the stored arrays or the raw file, and at
 * a counter of change notifications, because an unwanted write or announcement is as much a
 * failure as a wrong list.
 */
#include "core/EventStoreSingleton.h"

#include "../platform/foundation/TestSupport.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ScopedEnvironment.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/Authorization.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

// Reads bytes without newline conversion, so two results compare exactly. A file that cannot be
// opened gives an empty text.
std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A vdir in a temporary folder, with access granted and an empty app-group suite.
class EventStoreSingletonTest : public ::testing::Test {
protected:
    void SetUp() override {
        store::Authorization::reload();
        // Recorded after the reload, so granted access is the state in which a test starts.
        store::Authorization::record(true);
        // The handler captures the fixture and so must not run after it is gone; the token is
        // therefore held as a member.
        token = foundation::NotificationCenter::defaultCenter().addObserver(
            CALENDAR_CHANGE_EVENT, nullptr, [this](const foundation::Notification&) { ++selectionPosts; });
    }
    void TearDown() override {
        // The shared instance would otherwise carry a store on this test's temporary folder into
        // the next test.
        EventStoreSingleton::setSharedInstanceForTesting(nullptr);
        store::Authorization::reload();
    }

    void addCalendar(const std::string& id, const std::string& title) {
        // The folder name serves as the identifier and the displayname file holds the title. The
        // folder has to exist before addItem is called, because an output stream does not create
        // directories.
        fs::create_directories(root / id);
        std::ofstream(root / id / "displayname") << title;
    }
    void addItem(const std::string& calendar, const std::string& uid, const std::string& body) {
        std::ofstream(root / calendar / (uid + ".ics"))
            << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" << body << "END:VCALENDAR\r\n";
    }
    // Calendars and items are usually written before this call. Each call installs a new store, so
    // the test that loops over several stored values starts afresh in each round.
    std::shared_ptr<EventStoreSingleton> open() {
        EventStoreSingleton::setSharedInstanceForTesting(store::EventStore::create(root.string(), false));
        return EventStoreSingleton::sharedInstance();
    }
    foundation::UserDefaults& suite() {
        // The object is static and outlives the settings folder of a single test. Synchronizing on
        // each access brings it into line with the file now on disk.
        static foundation::UserDefaults s(QM_APP_GROUP_SUITE);
        s.synchronize();
        return s;
    }
    // Identifiers and names belong together by position. Passing no names leaves that key
    // untouched, which is not the same as storing an empty list. The counter is cleared last, so a
    // test counts only the notifications that follow its own setup.
    void storeSelection(const std::vector<std::string>& ids, const std::optional<std::vector<std::string>>& names) {
        suite().setStringArray(ids, "selected_calendars");
        if (names)
            suite().setStringArray(*names, "selected_calendars_names");
        selectionPosts = 0;
    }
    static std::vector<std::string> ids(const std::vector<store::CalendarPtr>& calendars) {
        std::vector<std::string> out;
        for (const auto& c : calendars)
            out.push_back(c->calendarIdentifier());
        return out;
    }

    qmtest::ScopedConfigHome config;
    qmtest::TempDir dir;
    // Built from dir, so it must be declared after it: members are initialized in the order of
    // their declaration.
    fs::path root = dir.path() / "calendars";
    foundation::ScopedEnvironment env{"en_GB", "Europe/Berlin"};
    foundation::ObserverToken token;
    int selectionPosts = 0;
};

TEST_F(EventStoreSingletonTest, NothingStoredMeansEveryCalendarAndNothingIsWritten) {
    addCalendar("home", "Home");
    addCalendar("work", "Work");
    auto s = open();
    EXPECT_EQ(ids(s->getCalendarArray()), (std::vector<std::string>{"home", "work"}));
    s->checkCalendarsSavedOrSaveAll();
    // The key must still be absent. An empty array stored here would mean that no calendar is
    // selected.
    EXPECT_FALSE(suite().objectForKey("selected_calendars"));
    EXPECT_EQ(selectionPosts, 0);
}

TEST_F(EventStoreSingletonTest, StoredEmptySelectionIsEmptyUntilActivationSelectsAll) {
    addCalendar("home", "Home");
    addCalendar("work", "Work");
    addItem("home", "e1",
            "BEGIN:VEVENT\r\nUID:e1\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:20260305T100000Z\r\n"
            "DTEND:20260305T110000Z\r\nSUMMARY:Visible\r\nEND:VEVENT\r\n");
    // An empty list that is stored counts as a choice and hides everything, unlike a missing key,
    // which shows all calendars.
    storeSelection({}, std::vector<std::string>{});
    auto s = open();
    EXPECT_TRUE(s->getCalendarArray().empty());
    EXPECT_TRUE(s->getEventsForDate(qmtest::berlin(2026, 3, 5)).empty());
    EXPECT_EQ(s->getSingleCalendar(), nullptr);

    // Writes identifiers and names together and announces the change once. The event that was
    // hidden a moment ago is then listed without reopening the store.
    s->checkCalendarsSavedOrSaveAll();
    EXPECT_EQ(suite().stringArrayForKey("selected_calendars"), (std::vector<std::string>{"home", "work"}));
    EXPECT_EQ(suite().stringArrayForKey("selected_calendars_names"), (std::vector<std::string>{"Home", "Work"}));
    EXPECT_EQ(selectionPosts, 1);
    EXPECT_EQ(s->getEventsForDate(qmtest::berlin(2026, 3, 5)).size(), 1u);
}

TEST_F(EventStoreSingletonTest, RecreatedCalendarIsFoundByTitleAndItsNewIdentifierStoredOnce) {
    addCalendar("new-home", "Home");
    addCalendar("work", "Work");
    // No folder is called "old-home" any more, but the name at the same position is "Home", and
    // that title leads to "new-home".
    storeSelection({"old-home", "work"}, std::vector<std::string>{"Home", "Work"});
    auto s = open();
    EXPECT_EQ(ids(s->getCalendarArray()), (std::vector<std::string>{"new-home", "work"}));
    EXPECT_EQ(suite().stringArrayForKey("selected_calendars"), (std::vector<std::string>{"new-home", "work"}));
    EXPECT_EQ(selectionPosts, 1);
    // The first read has already stored the new identifier, so this one finds it directly and must
    // not announce anything again.
    EXPECT_EQ(ids(s->getCalendarArray()), (std::vector<std::string>{"new-home", "work"}));
    EXPECT_EQ(selectionPosts, 1);
}

// A selected folder not there at the moment (a sync under way, a disk not
// mounted) is left out of what shows but stays stored: nothing reading the
// selection rewrites it, and it is selected again when it comes back.
TEST_F(EventStoreSingletonTest, ACalendarMissingForAMomentStaysSelected) {
    addCalendar("home", "Home");
    addCalendar("work", "Work");
    auto s = open();
    EventStoreSingleton::saveCalendars({s->sharedEventStore()->calendarWithIdentifier("home"),
                                        s->sharedEventStore()->calendarWithIdentifier("work")});
    // The whole file is compared later, so a rewrite of any key would show, not only one of the
    // selection.
    const std::string before = fileText(suite().filePath());
    // Moved out of the root but kept, so the same folder can come back under its old identifier.
    fs::rename(root / "work", dir.path() / "work-away");
    s->sharedEventStore()->refresh();
    selectionPosts = 0;
    EXPECT_EQ(ids(s->getCalendarArray()), (std::vector<std::string>{"home"}));
    s->refreshSelectionTitles();
    s->checkCalendarsSavedOrSaveAll();
    EXPECT_EQ(fileText(suite().filePath()), before);
    EXPECT_EQ(selectionPosts, 0);
    // The user changes the selection meanwhile: the folder was not offered, so it stays selected.
    addCalendar("team", "Team");
    s->sharedEventStore()->refresh();
    // Two calendars are left out of this save with different results. "team" is present, so
    // leaving it out hides it; "work" is away and keeps its place. That is why the final list has
    // "home" and "work" but not "team".
    EventStoreSingleton::saveCalendars({s->sharedEventStore()->calendarWithIdentifier("home")});
    fs::rename(dir.path() / "work-away", root / "work");
    s->sharedEventStore()->refresh();
    EXPECT_EQ(ids(s->getCalendarArray()), (std::vector<std::string>{"home", "work"}));
}

// A calendar that first appears after the selection was stored (a new one
// arriving by sync) shows: the user never hid it. Once hidden it stays hidden.
TEST_F(EventStoreSingletonTest, ACalendarNewSinceTheSelectionShowsUntilTheUserHidesIt) {
    addCalendar("home", "Home");
    addCalendar("work", "Work");
    auto s = open();
    auto store = s->sharedEventStore();
    // "work" is present and left out, which makes it known and hidden. "team" does not exist yet,
    // so this save says nothing about it.
    EventStoreSingleton::saveCalendars({store->calendarWithIdentifier("home")});
    EXPECT_EQ(ids(s->getCalendarArray()), (std::vector<std::string>{"home"}));
    addCalendar("team", "Team");
    store->refresh();
    selectionPosts = 0;
    EXPECT_EQ(ids(s->getCalendarArray()), (std::vector<std::string>{"home", "team"}));
    EXPECT_EQ(s->getEventsForDate(qmtest::berlin(2026, 3, 5)).size(), 0u);
    EXPECT_EQ(selectionPosts, 0); // shown, not written
    // The same argument as in the first save, but "team" is now present, so leaving it out hides
    // it.
    EventStoreSingleton::saveCalendars({store->calendarWithIdentifier("home")}); // the user hides it
    EXPECT_EQ(ids(s->getCalendarArray()), (std::vector<std::string>{"home"}));
}

// Files from before the known calendars were kept: what is there at the first
// read counts as known (hidden stays hidden); later calendars show.
TEST_F(EventStoreSingletonTest, AnOlderSelectionFileLearnsTheCalendarsOfItsFirstRead) {
    addCalendar("home", "Home");
    addCalendar("work", "Work");
    // Writes only the identifiers and names, as in a file without a list of known calendars.
    storeSelection({"home"}, std::vector<std::string>{"Home"});
    auto s = open();
    EXPECT_EQ(ids(s->getCalendarArray()), (std::vector<std::string>{"home"}));
    EXPECT_EQ(suite().stringArrayForKey("selected_calendars"), (std::vector<std::string>{"home"}));
    // Learning which calendars exist changes neither the selection nor the counter. "work" is
    // there at this first read and stays hidden; "team" arrives afterwards and shows.
    EXPECT_EQ(selectionPosts, 0);
    addCalendar("team", "Team");
    s->sharedEventStore()->refresh();
    EXPECT_EQ(ids(s->getCalendarArray()), (std::vector<std::string>{"home", "team"}));
}

// A selection of the wrong type shows every calendar with one message naming
// the file, and nothing writes over it.
TEST_F(EventStoreSingletonTest, AWronglyTypedSelectionShowsEveryCalendarAndIsLeftAlone) {
    addCalendar("home", "Home");
    addCalendar("work", "Work");
    // A string, a number, a list with one wrong element, an object and null: one wrong element is
    // enough to make the whole list unusable.
    for (const std::string value : {R"("home")", "5", R"(["home", 3])", R"({"home": true})", "null"}) {
        const std::string text = R"({"selected_calendars": )" + value + R"(, "selected_calendars_names": ["Home"]})";
        // The file is written by hand because setStringArray can only store well-formed lists. Its
        // folder may not exist yet, and the synchronize call makes the suite take up the new text.
        fs::create_directories(suite().filePath().parent_path());
        std::ofstream(suite().filePath()) << text;
        suite().synchronize();
        auto s = open();
        selectionPosts = 0;
        testing::internal::CaptureStderr();
        EXPECT_EQ(ids(s->getCalendarArray()), (std::vector<std::string>{"home", "work"})) << value;
        // This call and the ones after it try the other ways to read or extend the selection. None
        // may replace the wrong value, not even the one that adds a calendar.
        s->getCalendarArray();
        s->checkCalendarsSavedOrSaveAll();
        s->refreshSelectionTitles();
        s->addCalendarToSavedListWithId("nope");
        const std::string messages = testing::internal::GetCapturedStderr();
        EXPECT_EQ(fileText(suite().filePath()), text) << value;
        EXPECT_EQ(selectionPosts, 0) << value;
        // Counting line ends limits all calls of one round to a single message between them, so a
        // repeated read must stay quiet.
        EXPECT_LE(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
        // Only the string case requires the message to appear and to contain the file path; for
        // the other values just the upper limit is checked.
        if (value == R"("home")") {
            EXPECT_NE(messages.find(suite().filePath().string()), std::string::npos) << messages;
        }
    }
}

TEST_F(EventStoreSingletonTest, IdentifiersBeyondTheNamesAreLeftOutButStayStored) {
    addCalendar("work", "Work");
    // "unknown" is at position 1, where there is no name, so it cannot be found by title either.
    // It is skipped in the list but not removed from what is stored.
    storeSelection({"work", "unknown"}, std::vector<std::string>{"Work"});
    auto s = open();
    EXPECT_EQ(ids(s->getCalendarArray()), (std::vector<std::string>{"work"}));
    EXPECT_EQ(suite().stringArrayForKey("selected_calendars"), (std::vector<std::string>{"work", "unknown"}));
    EXPECT_EQ(selectionPosts, 0);
}

TEST_F(EventStoreSingletonTest, NameLookupIsExactAndTakesTheFirstInStoreOrder) {
    // Two calendars share a title and a third differs only in case. The lookup must return "a",
    // the first of the two, and "FAMILY" must match none of them.
    addCalendar("a", "Family");
    addCalendar("b", "Family");
    addCalendar("c", "family");
    auto s = open();
    ASSERT_NE(s->lookupCalendarWithName("Family"), nullptr);
    EXPECT_EQ(s->lookupCalendarWithName("Family")->calendarIdentifier(), "a");
    EXPECT_EQ(s->lookupCalendarWithName("FAMILY"), nullptr);
    EXPECT_EQ(s->lookupCalendarWithName(std::string()), nullptr);
    EXPECT_EQ(s->lookupCalendarWithName(std::nullopt), nullptr);
}

TEST_F(EventStoreSingletonTest, AddingACalendarToTheSelectionOnlyWhenKnownAndNew) {
    addCalendar("home", "Home");
    addCalendar("work", "Work");
    storeSelection({"home"}, std::vector<std::string>{"Home"});
    auto s = open();
    // An identifier without a calendar and one already selected both change nothing, so no
    // notification may follow.
    s->addCalendarToSavedListWithId("nope");
    s->addCalendarToSavedListWithId("home");
    EXPECT_EQ(selectionPosts, 0);
    // A known calendar that is not yet selected is added after the existing ones and announced
    // once.
    s->addCalendarToSavedListWithId("work");
    EXPECT_EQ(suite().stringArrayForKey("selected_calendars"), (std::vector<std::string>{"home", "work"}));
    EXPECT_EQ(selectionPosts, 1);
}

TEST_F(EventStoreSingletonTest, DayListHoldsOverlappingAndAllDayEventsSortedByStart) {
    addCalendar("home", "Home");
    addItem("home", "night",
            "BEGIN:VEVENT\r\nUID:night\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:Night train\r\n"
            "DTSTART;TZID=Europe/Berlin:20260304T220000\r\nDTEND;TZID=Europe/Berlin:20260305T020000\r\nEND:VEVENT\r\n");
    addItem("home", "allday",
            "BEGIN:VEVENT\r\nUID:allday\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:Holiday\r\n"
            "DTSTART;VALUE=DATE:20260305\r\nDTEND;VALUE=DATE:20260306\r\nEND:VEVENT\r\n");
    addItem("home", "late",
            "BEGIN:VEVENT\r\nUID:late\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:Dinner\r\n"
            "DTSTART;TZID=Europe/Berlin:20260305T190000\r\nDTEND;TZID=Europe/Berlin:20260305T210000\r\nEND:VEVENT\r\n");
    addItem("home", "next",
            "BEGIN:VEVENT\r\nUID:next\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:Tomorrow\r\n"
            "DTSTART;TZID=Europe/Berlin:20260306T000000\r\nDTEND;TZID=Europe/Berlin:20260306T010000\r\nEND:VEVENT\r\n");
    auto s = open();
    // Noon stands for the whole day. The night train starts at 22:00 on the 4th but runs until
    // 02:00 on the 5th, so it overlaps and sorts first, before the all-day event at midnight.
    // "Tomorrow" starts exactly when the day ends and is left out.
    auto events = s->getEventsForDate(qmtest::berlin(2026, 3, 5, 12));
    std::vector<std::string> titles;
    for (const auto& e : events)
        titles.push_back(e->title());
    EXPECT_EQ(titles, (std::vector<std::string>{"Night train", "Holiday", "Dinner"}));
}

TEST_F(EventStoreSingletonTest, OverdueMeansIncompleteAndDueBeforeToday) {
    addCalendar("home", "Home");
    auto todo = [&](const std::string& uid, const std::string& extra) {
        addItem("home", uid,
                "BEGIN:VTODO\r\nUID:" + uid + "\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:" + uid + "\r\n" + extra +
                    "END:VTODO\r\n");
    };
    todo("yesterday", "DUE;TZID=Europe/Berlin:20260304T235900\r\n");
    todo("lastweek", "DUE;VALUE=DATE:20260225\r\n");
    todo("done", "DUE;TZID=Europe/Berlin:20260303T120000\r\nSTATUS:COMPLETED\r\nCOMPLETED:20260303T130000Z\r\n");
    // Due at 08:00 with the clock at 10:00, this one has passed but is not overdue: the limit is
    // the start of today, not the current time.
    todo("today", "DUE;TZID=Europe/Berlin:20260305T080000\r\n");
    todo("nodue", "");
    foundation::ScopedFixedClock clock(qmtest::berlin(2026, 3, 5, 10));
    auto s = open();
    auto overdue = s->getDueAndNotCompletedReminders();
    // The result may hold no list at all, so this is checked before it is dereferenced.
    ASSERT_TRUE(overdue);
    std::vector<std::string> titles;
    for (const auto& r : *overdue)
        titles.push_back(r->title());
    // Ordered by due date, although "yesterday" was created first. The completed reminder and the
    // one without a due date are missing.
    EXPECT_EQ(titles, (std::vector<std::string>{"lastweek", "yesterday"}));
}

TEST_F(EventStoreSingletonTest, OverdueCountFollowsTheStoreTheDayAndTheSelection) {
    addCalendar("home", "Home");
    addCalendar("work", "Work");
    auto todo = [&](const std::string& calendar, const std::string& uid, const std::string& due) {
        addItem(calendar, uid,
                "BEGIN:VTODO\r\nUID:" + uid + "\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:" + uid +
                    "\r\nDUE;TZID=Europe/Berlin:" + due + "\r\nEND:VTODO\r\n");
    };
    todo("home", "yesterday", "20260304T235900");
    todo("home", "lastweek", "20260226T090000");
    todo("home", "today", "20260305T080000");
    // Due long ago but in a calendar that is not selected at first, so it enters the count only
    // when the selection changes.
    todo("work", "report", "20260301T090000");
    storeSelection({"home"}, std::vector<std::string>{"Home"});
    // Fixed directly and not through a scope, so the last line of the test has to reset it.
    foundation::Clock::fix(qmtest::berlin(2026, 3, 5, 10));
    auto s = open();
    EXPECT_EQ(s->countDueAndNotCompletedReminders(), 2u);
    EXPECT_EQ(s->countDueAndNotCompletedReminders(), 2u); // unchanged: the same answer

    // A reminder checked off through the store.
    auto overdue = s->getDueAndNotCompletedReminders();
    ASSERT_TRUE(overdue && !overdue->empty());
    (*overdue)[0]->setCompleted(true);
    // Saving through the store must be enough to change the next count, without a refresh: one of
    // the two overdue reminders is done, which leaves one.
    ASSERT_TRUE(s->sharedEventStore()->saveReminder((*overdue)[0], true));
    EXPECT_EQ(s->countDueAndNotCompletedReminders(), 1u);

    // The next day, this morning's reminder is overdue too.
    foundation::Clock::fix(qmtest::berlin(2026, 3, 6, 10));
    // The reminder due at 08:00 on 5 March now lies before the start of the day: one left over
    // plus this one makes two.
    EXPECT_EQ(s->countDueAndNotCompletedReminders(), 2u);

    // Another calendar chosen.
    storeSelection({"home", "work"}, std::vector<std::string>{"Home", "Work"});
    // The earlier two plus "report" from the work calendar, due on 1 March, make three. The count
    // must notice a changed selection even though neither the store nor the clock has moved.
    EXPECT_EQ(s->countDueAndNotCompletedReminders(), 3u);
    // Counting and listing have to agree, whichever way the count is obtained.
    EXPECT_EQ(s->countDueAndNotCompletedReminders(), s->getDueAndNotCompletedReminders()->size());
    foundation::Clock::reset();
}

TEST_F(EventStoreSingletonTest, WithoutAccessTheDefaultCalendarIsAbsentAndNothingIsListed) {
    addCalendar("home", "Home");
    // Withdraws the access granted in SetUp before the store is opened. The calendar folder
    // exists, so the empty list comes from the missing access and not from missing data.
    store::Authorization::record(false);
    auto s = open();
    EXPECT_FALSE(EventStoreSingleton::isAuthorized());
    EXPECT_EQ(s->getDefaultCalendarFromStore(), nullptr);
    EXPECT_TRUE(s->getCalendarArray().empty());
}

} // namespace
