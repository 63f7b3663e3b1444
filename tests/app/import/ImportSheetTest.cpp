/*
 * Takes the import sheet through its phases, Reading to Ready to Done or Refused, with real files
 * and a real store. The sheet moves on while the main run loop turns, so the tests spin that loop
 * until the wanted phase is reached. One test mixes new, known, unreadable and unsaveable items
 * and checks the German texts and the files left on disk; the other gives the sheet a file that is
 * not a calendar.
 */
#include "app/import/ImportSheetViewController.h"

#include "../AppTestSupport.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/controls/Button.h"

#include <chrono>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Turns the main loop in slices of 10 ms until the condition holds or the time is up. The
// condition is asked once more at the end, so success in the last slice counts; a timeout gives
// false.
bool spinUntil(const std::function<bool()>& done, double seconds = 10) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < until)
        foundation::RunLoop::main().runOnce(0.01);
    return done();
}

// Looks at the directory itself, not below it. The iterator throws if the directory does not
// exist, so a removed calendar has to be checked with fs::exists.
size_t icsCount(const fs::path& dir) {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir))
        n += e.path().extension() == ".ics";
    return n;
}

// One case per component: an event the store already has, a new all-day event, an event without a
// start, and a task without a date. METHOD:REQUEST is what makes the sheet speak of an invitation.
const char* kFile = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nMETHOD:REQUEST\r\n"
                    "BEGIN:VEVENT\r\nUID:known\r\nDTSTART:20261216T110000Z\r\nSUMMARY:Bekannt\r\nEND:VEVENT\r\n"
                    "BEGIN:VEVENT\r\nUID:fresh\r\nDTSTART;VALUE=DATE:20261218\r\nSUMMARY:Neu hier\r\nEND:VEVENT\r\n"
                    "BEGIN:VEVENT\r\nUID:broken\r\nSUMMARY:Ohne Beginn\r\nEND:VEVENT\r\n"
                    "BEGIN:VTODO\r\nUID:todo\r\nSUMMARY:Geschenke\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";

TEST(ImportSheetTest, ShowsTheItemsInTheUsersLanguageAndSaysWhatWasWrittenAndWhatFailed) {
    qmtest::PlannerWorld world(foundation::Date::fromSecondsSince1970(1797411600)); // 2026-12-16
    // Set after the world so that German texts and Berlin time hold for the sheet: 11:00 UTC in
    // the file shows as 12:00.
    foundation::ScopedEnvironment german("de_DE", "Europe/Berlin", {"de"});
    world.grantAccess();
    world.addEvent("known", "Bekannt", foundation::Date::fromSecondsSince1970(1797418800),
                   foundation::Date::fromSecondsSince1970(1797422400));
    world.addCalendar("gone", "Weg", "#C62828");
    world.addCalendar("lists", "Listen", "#2E7D32");
    world.addReminder("milk", "Milch", foundation::Date::fromSecondsSince1970(1797411600), "lists");
    const fs::path file = world.root().parent_path() / "einladung.ics";
    std::ofstream(file, std::ios::binary) << kFile;
    auto store = world.openStore();

    auto sheet = std::make_shared<ImportSheetViewController>(file.string(), store);
    sheet->loadViewIfNeeded();
    // The loop has not turned since the view was loaded, so reading cannot have been reported yet.
    EXPECT_EQ(sheet->phase(), ImportSheetViewController::Phase::Reading);
    EXPECT_FALSE(sheet->addButton()->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return sheet->phase() == ImportSheetViewController::Phase::Ready; }));
    // Four components, but the event without a start is not an item; it is named in the message
    // instead.
    ASSERT_EQ(sheet->file()->items.size(), 3u);
    EXPECT_EQ(sheet->detailFor(0), "Mi., 16. Dez. 2026, 12:00 · Schon in „Home“: wird aktualisiert");
    EXPECT_EQ(sheet->detailFor(1), "Fr., 18. Dez. 2026, ganztägig · Neu");
    EXPECT_EQ(sheet->detailFor(2), "Aufgabe · Ohne Datum · Neu");
    const std::string message = sheet->messageText();
    EXPECT_NE(message.find("Dies ist eine Einladung"), std::string::npos) << message;
    EXPECT_NE(message.find("1 Teil der Datei ist nicht lesbar"), std::string::npos) << message;
    EXPECT_NE(message.find("UID broken"), std::string::npos) << message;
    EXPECT_TRUE(sheet->addButton()->isEnabled());

    // New events go to the calendar that is gone by the time Add is pressed.
    while (sheet->eventCalendar()->calendarIdentifier() != "gone")
        sheet->nextEventCalendar();
    fs::remove_all(world.root() / "gone");
    sheet->add();
    ASSERT_TRUE(spinUntil([&] { return sheet->phase() == ImportSheetViewController::Phase::Done; }));
    const std::string done = sheet->messageText();
    // The task is the one added and the known event the one updated. The known event stays in its
    // own calendar, so the chosen one does not matter to it.
    EXPECT_NE(done.find("1 Eintrag hinzugefügt, 1 aktualisiert"), std::string::npos) << done;
    EXPECT_NE(done.find("1 Eintrag konnte nicht gespeichert werden"), std::string::npos) << done;
    EXPECT_NE(done.find("• Neu hier: er konnte nicht geschrieben werden"), std::string::npos) << done;
    EXPECT_EQ(sheet->detailFor(0), "Mi., 16. Dez. 2026, 12:00 · Aktualisiert");
    EXPECT_EQ(icsCount(world.root() / "home"), 1u); // the known one, updated
    EXPECT_EQ(icsCount(world.root() / "lists"), 2u); // and the task
    // A failed write must not bring the removed calendar back.
    EXPECT_FALSE(fs::exists(world.root() / "gone"));
}

TEST(ImportSheetTest, AFileThatIsNoCalendarIsRefusedInWords) {
    qmtest::PlannerWorld world(foundation::Date::fromSecondsSince1970(1797411600));
    world.grantAccess();
    const fs::path file = world.root().parent_path() / "letter.ics";
    std::ofstream(file) << "Dear Ann,\n";
    auto sheet = std::make_shared<ImportSheetViewController>(file.string(), world.openStore());
    sheet->loadViewIfNeeded();
    ASSERT_TRUE(spinUntil([&] { return sheet->phase() == ImportSheetViewController::Phase::Refused; }));
    // rfind with position 0 tests for a prefix, so more text may follow.
    EXPECT_EQ(sheet->messageText().rfind("“letter.ics” is not a calendar file.", 0), 0u) << sheet->messageText();
    EXPECT_TRUE(sheet->addButton()->isEnabled()); // Done
}

} // namespace
