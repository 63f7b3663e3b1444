/*
 * Drives the overdue list and the list of all open reminders with taps on a headless window, on
 * Tuesday 10 March 2026 at 15:00. A test first writes to-dos as .ics files, then show or showAll
 * opens a store on them and puts the controller on screen. After an action, settle lets background
 * work, the main loop and the layout catch up before anything is read. Results are checked in the
 * controller, in its cells and often in the calendar file, because a change counts only once it is
 * on disk.
 */
#include "ReminderEditorTestSupport.h"

#include "app/reminders/OverdueTableViewController.h"
#include "app/reminders/OverdueTaskCell.h"
#include "app/reminders/RemindersTableViewController.h"
#include "core/CalendarUtil.h"
#include "core/Theme.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/settings/SettingsViewController.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/BarButtonItem.h"
#include "platform/ui/controllers/NavigationItem.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/DatePicker.h"
#include "platform/ui/controls/TableView.h"
#include "platform/ui/controls/TextField.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using foundation::Date;
using foundation::DeviceIdiom;
using qmtest::berlin;

namespace {

// Tests fill this with positional braces, so the order of the fields matters. The uid also names
// the file, so writing the same uid again replaces the to-do.
struct Todo {
    std::string uid, title;
    std::string due; // the DUE line's value part, e.g. ";VALUE=DATE:20260303" or
                     // ";TZID=Europe/Berlin:20260310T080000"
    int priority = 0;
    bool completed = false;
    bool weekly = false;
};

class OverdueList : public ::testing::Test {
protected:
    explicit OverdueList(DeviceIdiom idiom = DeviceIdiom::Tablet) : world(berlin(2026, 3, 10, 15), idiom) {}

    void write(const Todo& todo) {
        // Optional properties are left out altogether when unset. With due ";VALUE=DATE:20260303"
        // the line becomes "DUE;VALUE=DATE:20260303"; an empty due writes no DUE line and priority
        // 0 no PRIORITY line. Lines end in CRLF, as iCalendar asks.
        std::ofstream(world.root() / "home" / (todo.uid + ".ics"))
            << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VTODO\r\nUID:" << todo.uid
            << "\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:" << todo.title << "\r\n"
            << (todo.due.empty() ? "" : "DUE" + todo.due + "\r\n")
            << (todo.priority ? "PRIORITY:" + std::to_string(todo.priority) + "\r\n" : "")
            << (todo.completed ? "STATUS:COMPLETED\r\nCOMPLETED:20260301T100000Z\r\n" : "")
            << (todo.weekly ? "RRULE:FREQ=WEEKLY\r\n" : "") << "END:VTODO\r\nEND:VCALENDAR\r\n";
    }

    // The usual week: two due on 3 March, one on 5 March, one yesterday late, and
    // some that are not overdue.
    void writeWeek() {
        write({"a", "Pay rent", ";VALUE=DATE:20260303"});
        write({"b", "Return books", ";TZID=Europe/Berlin:20260303T180000", 9, false, true});
        write({"c", "Call mum", ";VALUE=DATE:20260305", 4});
        // Due seven hours before the world's 15:00 and still not overdue: the day has to be over,
        // not just the time.
        write({"d", "Today at eight", ";TZID=Europe/Berlin:20260310T080000"});
        // One minute before midnight yesterday, the closest a due time here comes to today while
        // still being overdue.
        write({"e", "Late yesterday", ";TZID=Europe/Berlin:20260309T235900", 5});
        write({"f", "Done already", ";VALUE=DATE:20260302", 0, true});
        write({"g", "Some day", ""});
    }

    void show(ui::Size size = {400, 1000}) {
        // Access is settled and the to-do files are in place before the store opens and the list
        // loads from it.
        world.grantAccess();
        eventStore = world.openStore();
        board = qmtest::reminderStoryboard();
        list = std::dynamic_pointer_cast<OverdueTableViewController>(
            board->instantiateViewControllerWithIdentifier("DueView"));
        ASSERT_TRUE(list);
        list->setDelegate(opener);
        // The editor opened from this list is expected to have the same size, see
        // EditorOpensOnARowAndItsOutcomeReachesTheStore.
        list->setPreferredContentSize({400, 1000});
        nav = ui::NavigationController::initWithRootViewController(list);
        window = std::make_shared<ui::AppWindow>(size, 1.0);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        host = std::make_unique<host::HeadlessHost>(window);
        settle();
    }

    // The order matters: finishing the background queue first lets the main loop handle whatever
    // that work posted, and the frame then lays out the result. A test must call this before it
    // reads cells or positions.
    void settle() {
        foundation::dispatch::drainGlobal();
        host->runUntilIdle();
        host->renderFrame();
    }

    // Reads the controller's array rather than cells, so the result does not depend on which rows
    // are on screen.
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto& r : list->taskArray())
            out.push_back(r->title());
        return out;
    }

    // The calendar file that holds a title.
    std::string fileOf(const std::string& title) const {
        for (const auto& entry : std::filesystem::directory_iterator(world.root() / "home")) {
            std::stringstream content;
            content << std::ifstream(entry.path()).rdbuf();
            // The CRLF makes this a match on the whole title: "Pay rent" does not find a file
            // whose summary is "Pay rent twice".
            if (content.str().find("SUMMARY:" + title + "\r\n") != std::string::npos)
                return content.str();
        }
        // With no match the result is empty, and a search in it finds nothing. A check that some
        // text is absent therefore also passes when no file has the title.
        return {};
    }

    // Gives null when the row has no cell or one of another class, so tests assert the result
    // before leaning on it.
    std::shared_ptr<OverdueTaskCell> cell(int64_t row) {
        return std::dynamic_pointer_cast<OverdueTaskCell>(
            list->tableView()->cellForRowAtIndexPath(ui::IndexPath::indexPathForRow(row, 0)));
    }

    // A null target converts to window coordinates, which is what the host's tap takes. The point
    // starts from bounds, not frame, because the conversion begins in the view's own coordinates.
    ui::Point centreOf(const std::shared_ptr<ui::View>& view) const {
        return view->convertPoint(ui::Point{view->bounds().midX(), view->bounds().midY()}, nullptr);
    }

    // Taps the title rather than the checkbox, since a tap on the box ticks the reminder and opens
    // nothing. The result is null if no editor came up.
    std::shared_ptr<ReminderEditViewController> openEditorOnRow(int64_t row) {
        host->tap(centreOf(cell(row)->titleLabel()));
        settle();
        return std::dynamic_pointer_cast<ReminderEditViewController>(nav->topViewController());
    }

    // Counts how often a list reports that it is finished. Both list controllers use it as their
    // delegate.
    struct Opener : OverdueTableViewDelegate {
        void overdueViewDidFinish(ui::ViewController&) override { ++finished; }
        int finished = 0;
    };

    // Members are destroyed in reverse order, so the host and window go first and the world, with
    // the folder the store works on, goes last.
    qmtest::PlannerWorld world;
    std::shared_ptr<store::EventStore> eventStore;
    std::shared_ptr<Opener> opener = std::make_shared<Opener>();
    std::shared_ptr<ui::Storyboard> board;
    std::shared_ptr<OverdueTableViewController> list;
    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<ui::AppWindow> window;
    std::unique_ptr<host::HeadlessHost> host;
};

class OverdueListOnPhone : public OverdueList {
protected:
    OverdueListOnPhone() : OverdueList(DeviceIdiom::Phone) {}
};

} // namespace

TEST_F(OverdueList, ListsOnlyOverdueRemindersOldestFirstWithOneBandPerDay) {
    writeWeek();
    show();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Pay rent", "Return books", "Call mum", "Late yesterday"}));
    EXPECT_EQ(list->navigationItem()->title(), foundation::localizedString("OVERDUE_TITLE"));
    EXPECT_EQ(list->tableView()->separatorStyle(), ui::TableViewCellSeparatorStyle::None);

    // The first row of each day carries a 28 point band and later rows of that day have 0. Row 1
    // shares 3 March with row 0, so its band is closed although its heading text is still set.
    const struct {
        int64_t row;
        double band;
        Date day;
    } rows[] = {{0, 28, berlin(2026, 3, 3)},
                {1, 0, berlin(2026, 3, 3)},
                {2, 28, berlin(2026, 3, 5)},
                {3, 28, berlin(2026, 3, 9)}};
    for (const auto& r : rows) {
        auto shown = cell(r.row);
        ASSERT_TRUE(shown) << r.row;
        EXPECT_EQ(shown->heightConstraint()->constant(), r.band) << r.row;
        // The constraint holds the wanted height and the frame the laid-out one; checking both
        // shows that the layout really ran with the new value.
        EXPECT_EQ(shown->headingView()->frame().height(), r.band) << r.row;
        EXPECT_EQ(shown->headingLabel()->text(), CalendarUtil::getDateFullStyle(r.day)) << r.row;
        // The box carries the reminder's identifier, so it has to match the reminder at the same
        // index or a tick would hit another one.
        EXPECT_EQ(shown->taskCheckbox()->reminderIdentifier(),
                  list->taskArray()[size_t(r.row)]->calendarItemIdentifier());
        EXPECT_EQ(shown->taskCheckbox()->spaceBetweenFill, 5);
        EXPECT_EQ(shown->taskCheckbox()->colorFill, foundation::Color::fromRGBA(53, 170, 242, 1));
    }
    qmtest::renderIfAsked(*host, "overdue-list-tablet");
}

TEST(OverdueTitle, ArrowStrikeAndBaseMarkerColour) {
    qmtest::PlannerWorld world(berlin(2026, 3, 10, 15));
    auto eventStore = world.openStore();
    const Theme base(0, "-");
    // The arrow brings its own leading space, so a weekly title reads "Plants", a space, then the
    // sign.
    const std::string arrow = " \u21BB";
    const struct {
        int priority;
        bool weekly, completed;
        // Priorities 9 down to 5 each have a marker colour; 4 and 0 have none, which is expected
        // as no background run at all.
        std::optional<foundation::Color> background;
    } cases[] = {
        {9, true, false, base.markerColorBlue},
        {8, false, false, base.markerColorGreen},
        {7, false, false, base.markerColorYellow},
        {6, false, true, base.markerColorOrange},
        {5, false, false, base.markerColorPink},
        {4, true, false, std::nullopt},
        {0, false, true, std::nullopt},
    };
    for (const auto& c : cases) {
        auto reminder = store::Reminder::reminderWithEventStore(eventStore);
        reminder->setTitle("Plants");
        reminder->setPriority(c.priority);
        reminder->setCompleted(c.completed);
        if (c.weekly)
            reminder->setRecurrenceRules(
                {store::RecurrenceRule::initRecurrenceWithFrequency(store::RecurrenceFrequency::Weekly, 1)});
        auto text = OverdueTableViewController::makeAttributedTextForReminder(*reminder);
        EXPECT_EQ(text.string(), c.weekly ? "Plants" + arrow : "Plants") << c.priority;
        // Both results start afresh for each case, so a title without a run ends with no colour
        // and no strike.
        std::optional<foundation::Color> background;
        bool struck = false;
        for (const auto& run : text.runs()) {
            if (run.name == ui::AttributeName::BackgroundColor) {
                background = std::get<foundation::Color>(run.value);
                // "Plants" has six characters, so the highlight ends before the space and arrow of
                // a recurring title.
                EXPECT_EQ(run.range, (ui::Range{0, 6})) << "the arrow stays clear";
            }
            if (run.name == ui::AttributeName::StrikethroughStyle) {
                // Counts as struck only when the line is thick and spans the whole text; a thin or
                // partial strike would fail the completed cases.
                struck = std::get<ui::UnderlineStyle>(run.value) == ui::UnderlineStyle::Thick &&
                         run.range == ui::Range{0, text.length()};
            }
        }
        EXPECT_EQ(background, c.background) << c.priority;
        EXPECT_EQ(struck, c.completed) << c.priority;
    }
}

TEST_F(OverdueList, CheckingARowOffCompletesItAndDropsItFromTheList) {
    writeWeek();
    show();
    ASSERT_EQ(list->taskArray().size(), 4u);
    // Row 2 is "Call mum", the only reminder due on 5 March, so its day's band leaves with it.
    host->tap(centreOf(cell(2)->taskCheckbox()));
    settle();
    // A second round, because handling the tap can queue further background work after the first
    // round has already emptied that queue.
    settle();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Pay rent", "Return books", "Late yesterday"}));
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 3);
    EXPECT_EQ(nav->topViewController(), list) << "a tap on the box does not open the editor";
    EXPECT_NE(fileOf("Call mum").find("STATUS:COMPLETED"), std::string::npos);
}

TEST_F(OverdueList, EditorOpensOnARowAndItsOutcomeReachesTheStore) {
    writeWeek();
    show();
    // A copy of the pointers, not of the reminders. Comparing it after Cancel shows that the list
    // still holds the very same objects, which a reload from the store would have replaced.
    const auto before = list->taskArray();

    // Cancel: back to the list, nothing reloaded.
    auto editor = openEditorOnRow(0);
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->editMode());
    EXPECT_EQ(editor->reminder(), before[0]);
    EXPECT_EQ(editor->preferredContentSize(), (ui::Size{400, 1000}));
    editor->cancelAction();
    settle();
    EXPECT_EQ(nav->topViewController(), list);
    EXPECT_EQ(list->taskArray(), before);

    // Done: saved with the new title, the list reloaded from the store.
    editor = openEditorOnRow(2);
    ASSERT_TRUE(editor);
    editor->titleField()->setText("Call mum back");
    // From 5 to 4 March the row keeps its place between 3 and 9 March, so the new heading is what
    // shows that the date was saved.
    editor->datePicker()->setDate(berlin(2026, 3, 4));
    editor->doneAction();
    settle();
    EXPECT_EQ(nav->topViewController(), list);
    EXPECT_EQ(titles(),
              (std::vector<std::string>{"Pay rent", "Return books", "Call mum back", "Late yesterday"}));
    EXPECT_EQ(cell(2)->heightConstraint()->constant(), 28);
    EXPECT_EQ(cell(2)->headingLabel()->text(), CalendarUtil::getDateFullStyle(berlin(2026, 3, 4)));

    // Delete: gone from the store and the list.
    editor = openEditorOnRow(1);
    ASSERT_TRUE(editor);
    // Copied before the delete, because afterwards the store is asked for this identifier and must
    // no longer know it.
    const std::string identifier = editor->reminder()->calendarItemIdentifier();
    editor->deleteButtonClicked(*editor->deleteButton());
    auto sheet = std::dynamic_pointer_cast<ui::AlertController>(editor->presentedViewController());
    ASSERT_TRUE(sheet);
    // The first action of the sheet confirms the delete.
    sheet->chooseAction(sheet->actions()[0]);
    settle();
    EXPECT_EQ(nav->topViewController(), list);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Pay rent", "Call mum back", "Late yesterday"}));
    EXPECT_FALSE(eventStore->calendarItemWithIdentifier(identifier));
    // "Return books" was the second row of 3 March, so "Pay rent" keeps that day's band. The 4
    // March row moves up to index 1 and still opens a day of its own.
    EXPECT_EQ(cell(0)->heightConstraint()->constant(), 28);
    EXPECT_EQ(cell(1)->heightConstraint()->constant(), 28);
}

TEST_F(OverdueListOnPhone, DoneAndSettingsButtons) {
    writeWeek();
    show({390, 844});
    qmtest::renderIfAsked(*host, "overdue-list-phone");
    // On this screen the right button is the one that ends the list: it calls the delegate once
    // and leaves the closing to it.
    list->navigationItem()->rightBarButtonItem()->perform();
    EXPECT_EQ(opener->finished, 1);

    ASSERT_TRUE(list->settingsButton());
    EXPECT_EQ(list->navigationItem()->leftBarButtonItem(), list->settingsButton());
    EXPECT_TRUE(list->settingsButton()->image());
    list->settingsButton()->perform();
    settle();
    auto settingsScreen =
        std::dynamic_pointer_cast<settings::SettingsViewController>(nav->topViewController());
    ASSERT_TRUE(settingsScreen);
    EXPECT_EQ(settingsScreen->preferredContentSize(), (ui::Size{400, 620}));
}

TEST_F(OverdueList, WithoutAccessTheListStaysEmpty) {
    writeWeek();
    // Access is refused before the store opens, so the list never gets reminders although the
    // files hold overdue ones.
    world.grantAccess(false);
    eventStore = world.openStore();
    board = qmtest::reminderStoryboard();
    list = std::dynamic_pointer_cast<OverdueTableViewController>(
        board->instantiateViewControllerWithIdentifier("DueView"));
    ASSERT_TRUE(list);
    // Loading the view is enough here, so neither a window nor a host is made; settle and the tap
    // helpers cannot be used in this test.
    list->loadViewIfNeeded();
    EXPECT_TRUE(list->taskArray().empty());
    // A change notice asks for a reload, and that too must leave the list empty without access.
    list->eventStoreChanged();
    EXPECT_TRUE(list->taskArray().empty());
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 0);
}

namespace {

// The list of every open reminder, in the overdue list's world (Tuesday 10 March 2026, 15:00).
class RemindersList : public OverdueList {
protected:
    // The counterpart of show for the other controller. It fills `all` and leaves `list` null, so
    // tests built on it use group and row, not titles, cell or openEditorOnRow.
    void showAll() {
        world.grantAccess();
        eventStore = world.openStore();
        board = qmtest::reminderStoryboard();
        all = std::dynamic_pointer_cast<RemindersTableViewController>(
            board->instantiateViewControllerWithIdentifier("RemindersView"));
        ASSERT_TRUE(all);
        all->setDelegate(opener);
        nav = ui::NavigationController::initWithRootViewController(all);
        window = std::make_shared<ui::AppWindow>(ui::Size{400, 1000}, 1.0);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        host = std::make_unique<host::HeadlessHost>(window);
        settle();
    }
    std::vector<std::string> group(RemindersTableViewController::Group g) const {
        std::vector<std::string> out;
        for (const auto& r : all->remindersInGroup(g))
            out.push_back(r->title());
        return out;
    }
    // Takes the section first, unlike indexPathForRow. It returns the plain cell type because the
    // row of an empty group shows only a text; tests cast it when they expect a reminder.
    std::shared_ptr<ui::TableViewCell> row(int64_t section, int64_t r) {
        return all->tableView()->cellForRowAtIndexPath(ui::IndexPath::indexPathForRow(r, section));
    }
    std::shared_ptr<RemindersTableViewController> all;
};

using Group = RemindersTableViewController::Group;

} // namespace

TEST_F(RemindersList, GroupsEveryOpenReminderAndSaysWhenAGroupIsEmpty) {
    writeWeek();
    // A week ahead of the world's Tuesday, it gives the upcoming group its only member; writeWeek
    // has none.
    write({"h", "Next week", ";VALUE=DATE:20260317"});
    showAll();
    EXPECT_EQ(group(Group::Overdue), (std::vector<std::string>{"Pay rent", "Return books", "Call mum", "Late yesterday"}));
    EXPECT_EQ(group(Group::Today), (std::vector<std::string>{"Today at eight"}));
    EXPECT_EQ(group(Group::Upcoming), (std::vector<std::string>{"Next week"}));
    EXPECT_EQ(group(Group::NoDate), (std::vector<std::string>{"Some day"}));
    auto table = all->tableView();
    // The sections run overdue, today, upcoming, no date, so index 1 is today and index 2 upcoming
    // in the checks below.
    EXPECT_EQ(table->numberOfSections(), 4);
    EXPECT_EQ(all->titleForHeaderInSection(*table, 1), "Today");
    // Due days band the overdue and upcoming rows.
    auto upcoming = std::dynamic_pointer_cast<OverdueTaskCell>(row(2, 0));
    ASSERT_TRUE(upcoming);
    EXPECT_EQ(upcoming->headingLabel()->text(), CalendarUtil::getDateFullStyle(berlin(2026, 3, 17)));
    qmtest::renderIfAsked(*host, "reminders-list");

    // Ticking the one due today empties its group, which then says so.
    auto today = std::dynamic_pointer_cast<OverdueTaskCell>(row(1, 0));
    ASSERT_TRUE(today);
    host->tap(centreOf(today->taskCheckbox()));
    settle();
    settle();
    EXPECT_TRUE(group(Group::Today).empty());
    // The group holds no reminders but its section keeps one row for the text, so row counts and
    // group sizes differ here.
    EXPECT_EQ(table->numberOfRowsInSection(1), 1);
    EXPECT_EQ(row(1, 0)->textLabel()->text(), RemindersTableViewController::emptyText(Group::Today));
    EXPECT_NE(fileOf("Today at eight").find("STATUS:COMPLETED"), std::string::npos);
}

TEST_F(RemindersList, AReminderEditedToAnotherDayMovesAtOnce) {
    writeWeek();
    showAll();
    host->tap(centreOf(std::dynamic_pointer_cast<OverdueTaskCell>(row(1, 0))->titleLabel()));
    settle();
    auto editor = std::dynamic_pointer_cast<ReminderEditViewController>(nav->topViewController());
    ASSERT_TRUE(editor);
    // 20 March lies after today, so the reminder must leave the today group and appear under
    // upcoming without the list being opened again.
    editor->datePicker()->setDate(berlin(2026, 3, 20, 9));
    editor->doneAction();
    settle();
    EXPECT_EQ(nav->topViewController(), all);
    EXPECT_TRUE(group(Group::Today).empty());
    EXPECT_EQ(group(Group::Upcoming), (std::vector<std::string>{"Today at eight"}));
    all->navigationItem()->rightBarButtonItem()->perform();
    EXPECT_EQ(opener->finished, 1);
}

TEST_F(OverdueList, AnEmptyListSaysSoAndLeadsToAllReminders) {
    // A reminder without a due date is never overdue, so the overdue list is empty while the list
    // of all reminders still has one entry.
    write({"g", "Some day", ""});
    show();
    ASSERT_TRUE(list->emptyLabel());
    EXPECT_FALSE(list->emptyLabel()->isHidden());
    EXPECT_EQ(list->emptyLabel()->text(), foundation::localizedString("REMINDERS_NONE_OVERDUE"));
    // Pushed on the same navigation controller, so the full list becomes the top controller and
    // the overdue list stays beneath it.
    list->allRemindersAction();
    settle();
    auto pushed = std::dynamic_pointer_cast<RemindersTableViewController>(nav->topViewController());
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->remindersInGroup(Group::NoDate).size(), 1u);
}

// A tick or an edit that cannot be written keeps the screen the user is on,
// with an alert; nothing shows as done until it is on disk.
TEST_F(OverdueList, ATickOrAnEditThatCannotBeWrittenIsToldOnTheScreenItCameFrom) {
    writeWeek();
    show();
    // c.ics belongs to "Call mum", row 2. Only writing is taken away, so fileOf can still read the
    // file and show that it did not change.
    const auto file = world.root() / "home" / "c.ics";
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
    // Gives null when nothing is presented or when it is not an alert, so one assert covers both.
    auto alertOn = [](ui::ViewController& vc) {
        return std::dynamic_pointer_cast<ui::AlertController>(vc.presentedViewController());
    };
    auto titlesOf = [](const ui::AlertController& alert) {
        std::vector<std::string> out;
        for (auto& a : alert.actions())
            out.push_back(a->title());
        return out;
    };

    host->tap(centreOf(cell(2)->taskCheckbox()));
    settle();
    auto alert = alertOn(*list);
    ASSERT_TRUE(alert) << "a tick that did not land said nothing";
    EXPECT_EQ(alert->title(), "Cannot Change Reminder");
    // The order is checked because the test picks actions by index: 0 is Try Again here.
    EXPECT_EQ(titlesOf(*alert), (std::vector<std::string>{"Try Again", "Discard"}));
    EXPECT_EQ(fileOf("Call mum").find("STATUS:COMPLETED"), std::string::npos);
    EXPECT_EQ(titles()[2], "Call mum");
    // Adds the owner's write bit and keeps the read bits, so the same tick can succeed when it is
    // tried again.
    std::filesystem::permissions(file, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    alert->chooseAction(alert->actions()[0]); // Try Again
    settle();
    settle();
    EXPECT_NE(fileOf("Call mum").find("STATUS:COMPLETED"), std::string::npos);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Pay rent", "Return books", "Late yesterday"}));

    // The editor stays up with the alert; leaving it goes back to the list as the disk has it.
    std::filesystem::permissions(world.root() / "home" / "a.ics", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    auto editor = openEditorOnRow(0);
    ASSERT_TRUE(editor);
    editor->titleField()->setText("Pay rent twice");
    editor->doneAction();
    settle();
    // A failed save must not pop the editor, or the typed title would be lost before the user has
    // chosen what to do with it.
    EXPECT_EQ(nav->topViewController(), editor) << "the editor closed on a failed save";
    alert = alertOn(*editor);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Cannot Save Reminder");
    // Unlike a tick, a form has typed text to return to, hence the extra Keep Editing at index 1,
    // which moves Discard to index 2.
    EXPECT_EQ(titlesOf(*alert), (std::vector<std::string>{"Try Again", "Keep Editing", "Discard"}));
    // Keep Editing, then Cancel: the list shows the title on disk, not the form's.
    alert->chooseAction(alert->actions()[1]);
    settle();
    EXPECT_EQ(nav->topViewController(), editor);
    // The title field still holds "Pay rent twice", which differs from the stored reminder, so
    // Cancel asks first instead of leaving at once.
    editor->cancelAction();
    settle();
    auto question = std::dynamic_pointer_cast<ui::AlertController>(editor->presentedViewController());
    ASSERT_TRUE(question) << "Cancel with changes asks";
    question->chooseAction(question->actions()[0]); // Discard Changes
    settle();
    EXPECT_EQ(nav->topViewController(), list);
    // The reminder object must not keep the title of the failed save; the list goes by the one on
    // disk.
    EXPECT_EQ(titles()[0], "Pay rent");

    // The second way out: a.ics is still read-only, so the save fails again, and this time Discard
    // is chosen in the alert itself, without Keep Editing and Cancel.
    editor = openEditorOnRow(0);
    ASSERT_TRUE(editor);
    editor->titleField()->setText("Pay rent twice");
    editor->doneAction();
    settle();
    alert = alertOn(*editor);
    ASSERT_TRUE(alert);
    alert->chooseAction(alert->actions()[2]); // Discard
    settle();
    EXPECT_EQ(nav->topViewController(), list);
    EXPECT_EQ(titles()[0], "Pay rent");
    // The line break right after the title shows that the file holds the old one in full, not the
    // start of "Pay rent twice".
    EXPECT_NE(fileOf("Pay rent").find("SUMMARY:Pay rent\r\n"), std::string::npos);
}
