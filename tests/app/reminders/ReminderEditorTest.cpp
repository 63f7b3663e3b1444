/*
 * Runs the real reminder editor in a headless window and checks what it shows, what it writes back
 * and what it tells its presenter. A test makes a reminder, hands it to show() and then works the
 * controls directly or by taps. Choices stay in the controls until doneAction() copies them into
 * the reminder; cancelling and deleting leave the reminder as it was. Tests that look at files
 * call saveReminder() themselves afterwards. Store and presenter outlive a single show(), so a
 * test that opens several editors clears the recorded actions before counting.
 */
#include "ReminderEditorTestSupport.h"

#include "app/reminders/ColorPickerControl.h"
#include "core/CalendarUtil.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TimeZone.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/BarButtonItem.h"
#include "platform/ui/controllers/NavigationItem.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/DatePicker.h"
#include "platform/ui/controls/KeyboardFocus.h"
#include "platform/ui/controls/Switch.h"

#include "platform/foundation/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

using foundation::Date;
using foundation::DeviceIdiom;
using qmtest::berlin;

namespace {

// Holds one planner world whose clock stands at 14:37 on 16 December 2026 in Berlin, and the
// editor on show in it. The device idiom goes in through the constructor because the world is
// built from it.
class ReminderEditor : public ::testing::Test {
protected:
    explicit ReminderEditor(DeviceIdiom idiom = DeviceIdiom::Tablet)
        : world(berlin(2026, 12, 16, 14, 37), idiom) {}

    // Opens the store on first use and keeps it, so files or access that the store needs must be
    // in place before the first call. Due and start get the same day and no time of day.
    std::shared_ptr<store::Reminder> newReminder(int64_t year = 2026, int64_t month = 12, int64_t day = 16) {
        if (!eventStore)
            eventStore = world.openStore();
        auto reminder = store::Reminder::reminderWithEventStore(eventStore);
        reminder->setCalendar(eventStore->defaultCalendarForNewReminders());
        reminder->setDueDateComponents(qmtest::dueComponents(year, month, day));
        reminder->setStartDateComponents(qmtest::dueComponents(year, month, day));
        return reminder;
    }

    // Shows an editor on the reminder, as a presenter does.
    void show(std::shared_ptr<store::Reminder> reminder, bool editMode, ui::Size size = {400, 1000}) {
        // Each call builds a new editor, window and host; those of the call before are let go as
        // the members are reassigned.
        board = qmtest::reminderStoryboard();
        editor = std::dynamic_pointer_cast<ReminderEditViewController>(
            board->instantiateViewControllerWithIdentifier("ReminderEditView"));
        // In a void helper this returns from show() alone: the calling test goes on, with the
        // editor null.
        ASSERT_TRUE(editor);
        editor->setDelegate(presenter);
        editor->setReminder(std::move(reminder));
        editor->setEditMode(editMode);
        nav = ui::NavigationController::initWithRootViewController(editor);
        window = std::make_shared<ui::AppWindow>(size, 1.0);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        host = std::make_unique<host::HeadlessHost>(window);
        // Layout, focus and presentation may be queued on the main loop; running it dry lets a
        // test read frames and the first responder at once.
        host->runUntilIdle();
    }

    // Converting to a null view gives window coordinates, which is what the host's tap() takes.
    // The view must already be laid out, as the point comes from its bounds.
    ui::Point centreOf(const std::shared_ptr<ui::View>& view) const {
        return view->convertPoint(ui::Point{view->bounds().midX(), view->bounds().midY()}, nullptr);
    }

    static std::string text(const char* key) { return foundation::localizedString(key); }

    // Members are destroyed from the last to the first: the host goes before the window, and the
    // world, which the store was opened from, goes last.
    qmtest::PlannerWorld world;
    std::shared_ptr<store::EventStore> eventStore;
    std::shared_ptr<qmtest::RecordingPresenter> presenter = std::make_shared<qmtest::RecordingPresenter>();
    std::shared_ptr<ui::Storyboard> board;
    std::shared_ptr<ReminderEditViewController> editor;
    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<ui::AppWindow> window;
    std::unique_ptr<host::HeadlessHost> host;
};

// The same fixture with the phone idiom; its tests pass a phone-sized window to show().
class ReminderEditorOnPhone : public ReminderEditor {
protected:
    ReminderEditorOnPhone() : ReminderEditor(DeviceIdiom::Phone) {}
};

} // namespace

TEST_F(ReminderEditor, NewReminderOffersAddFocusesTheTitleAndHasNoDeleteBar) {
    show(newReminder(), false);
    auto item = editor->navigationItem();
    EXPECT_EQ(item->title(), text("WTC_NEW_REMINDER"));
    ASSERT_TRUE(item->rightBarButtonItem());
    EXPECT_EQ(item->rightBarButtonItem()->displayTitle(), "Add");
    EXPECT_EQ(item->rightBarButtonItem()->style(), ui::BarButtonItemStyle::Done);
    ASSERT_TRUE(item->leftBarButtonItem());
    EXPECT_EQ(item->leftBarButtonItem()->systemItem(), ui::BarButtonSystemItem::Cancel);
    EXPECT_TRUE(editor->deleteBar()->isHidden());
    // Hiding a view need not free its space, so the height constraint has to be zero as well, and
    // the frame shows that layout has applied it.
    EXPECT_EQ(editor->deleteBarHeight()->constant(), 0);
    EXPECT_EQ(editor->deleteBar()->frame().height(), 0);
    EXPECT_TRUE(editor->titleField()->isFirstResponder());
    EXPECT_EQ(editor->titleField()->placeholder(), text("WTC_TITLE"));

    // Both pickers start closed; the repeat row shows "never", the date row the due day.
    EXPECT_FALSE(editor->datePickerIsShown());
    EXPECT_FALSE(editor->repeatPickerIsShown());
    EXPECT_EQ(editor->datePickerHeight()->constant(), 0);
    EXPECT_EQ(editor->repeatPickerHeight()->constant(), 0);
    EXPECT_EQ(editor->repeatValue()->text(), text("WTC_REPEAT_NEVER"));
    EXPECT_EQ(editor->dateValue()->text(), CalendarUtil::getDateFullStyle(berlin(2026, 12, 16)));
    // The tests below pick rows by number: 3 is every week, 4 every two weeks and 8, the last of
    // the nine, every year. Adding or moving a row shifts these numbers.
    EXPECT_EQ(editor->pickerData().size(), 9u);
    EXPECT_EQ(editor->notesTextField()->placeHolderLabel()->text(), text("WTC_NOTES"));
    EXPECT_TRUE(editor->notesTextField()->isPlaceHolderLabelVisible());
    EXPECT_FALSE(editor->alarmSwitch()->isOn());
    qmtest::renderIfAsked(*host, "reminder-editor-new-tablet");
}

TEST_F(ReminderEditor, EditModeShowsTheReminderAndItsDeleteBar) {
    auto reminder = newReminder(2026, 12, 3);
    reminder->setTitle("Call the plumber");
    reminder->setNotes("Ask about the boiler");
    // Priority 7 appears as colour item 3, since items 1 to 5 stand for priorities 9 down to 5: 10
    // - 7 = 3.
    reminder->setPriority(7);
    reminder->setAlarms({store::Alarm::alarmWithRelativeOffset(-600)});
    reminder->setRecurrenceRules(
        {store::RecurrenceRule::initRecurrenceWithFrequency(store::RecurrenceFrequency::Monthly, 2)});
    show(reminder, true);

    auto item = editor->navigationItem();
    EXPECT_EQ(item->title(), text("WTC_EDIT_REMINDER"));
    EXPECT_EQ(item->rightBarButtonItem()->systemItem(), ui::BarButtonSystemItem::Done);
    EXPECT_FALSE(editor->deleteBar()->isHidden());
    EXPECT_GT(editor->deleteBar()->frame().height(), 0);
    EXPECT_EQ(editor->deleteButton()->titleForState(ui::ControlStateNormal), "Delete");
    EXPECT_TRUE(editor->titleField()->isFirstResponder()); // typing goes to the title at once
    EXPECT_EQ(editor->titleField()->text(), "Call the plumber");
    EXPECT_EQ(editor->notesTextField()->text(), "Ask about the boiler");
    EXPECT_FALSE(editor->notesTextField()->isPlaceHolderLabelVisible());
    EXPECT_EQ(editor->colorPickerControl()->getSelectedIndex(), 3u);
    EXPECT_TRUE(editor->alarmSwitch()->isOn());
    EXPECT_EQ(editor->repeatValue()->text(), text("WTC_EVERY_2_MONTHS"));
    EXPECT_EQ(editor->dateValue()->text(), CalendarUtil::getDateFullStyle(berlin(2026, 12, 3)));
    qmtest::renderIfAsked(*host, "reminder-editor-edit-tablet");
}

TEST_F(ReminderEditor, PriorityChoosesTheColourItem) {
    // Priorities 5 to 9 map to item 10 - priority, so 6 gives 4 and 9 gives 1. The other values
    // tried, 0, 1 and 4, have no colour of their own and fall to item 0.
    const struct {
        int32_t priority;
        uint64_t index;
    } cases[] = {{0, 0}, {1, 0}, {4, 0}, {5, 5}, {6, 4}, {7, 3}, {8, 2}, {9, 1}};
    for (const auto& c : cases) {
        auto reminder = newReminder();
        reminder->setPriority(c.priority);
        show(reminder, true);
        EXPECT_EQ(editor->colorPickerControl()->getSelectedIndex(), c.index) << "priority " << c.priority;
    }
}

TEST_F(ReminderEditor, RepeatRowFollowsTheFirstRuleOrShowsNever) {
    using F = store::RecurrenceFrequency;
    // The row offers fixed pairs of frequency and interval. A pair outside them, such as every 3
    // days or every 2 years, is shown as the never text although the reminder does repeat.
    const struct {
        F frequency;
        int64_t interval;
        const char* key;
    } cases[] = {
        {F::Daily, 1, "WTC_EVERY_DAY"},     {F::Daily, 2, "WTC_EVERY_2_DAYS"},
        {F::Daily, 3, "WTC_REPEAT_NEVER"},  {F::Weekly, 2, "WTC_EVERY_2_WEEKS"},
        {F::Weekly, 3, "WTC_REPEAT_NEVER"}, {F::Weekly, 4, "WTC_EVERY_4_WEEKS"},
        {F::Monthly, 1, "WTC_EVERY_MONTH"}, {F::Yearly, 1, "WTC_EVERY_YEAR"},
        {F::Yearly, 2, "WTC_REPEAT_NEVER"},
    };
    for (const auto& c : cases) {
        auto reminder = newReminder();
        // Only the first rule counts.
        reminder->setRecurrenceRules(
            {store::RecurrenceRule::initRecurrenceWithFrequency(c.frequency, c.interval),
             store::RecurrenceRule::initRecurrenceWithFrequency(F::Daily, 1)});
        show(reminder, true);
        EXPECT_EQ(editor->repeatValue()->text(), text(c.key)) << c.key << " " << c.interval;
    }
}

TEST_F(ReminderEditor, ConfirmingWritesEveryChoiceIntoTheReminder) {
    // The reminder starts with values unlike those chosen below, so a field that doneAction()
    // skipped would show its old content.
    auto reminder = newReminder(2026, 12, 3);
    reminder->setTitle("Old");
    reminder->setNotes("old notes");
    reminder->setPriority(9);
    reminder->setAlarms(
        {store::Alarm::alarmWithRelativeOffset(-600), store::Alarm::alarmWithRelativeOffset(-60)});
    show(reminder, true);

    editor->titleField()->setText("Buy stamps");
    // The time 09:15:42 is there to show what becomes of it: hour and minute are replaced by
    // 23:59, while the seconds stay at 42.
    editor->datePicker()->setDate(berlin(2026, 12, 20, 9, 15, 42));
    editor->repeatPicker()->selectRow(4, 0, false); // every 2 weeks
    editor->colorPickerControl()->setSelectedIndex(5);
    // Emptied notes must be written as an empty text; treating empty as nothing to write would
    // leave the old notes in place.
    editor->notesTextField()->setText("");
    editor->doneAction();

    ASSERT_EQ(presenter->actions, std::vector<int64_t>{ReminderEditActionDone});
    EXPECT_EQ(reminder->title(), "Buy stamps");
    ASSERT_TRUE(reminder->dueDateComponents());
    const auto& due = *reminder->dueDateComponents();
    EXPECT_EQ(due.year, 2026);
    EXPECT_EQ(due.month, 12);
    EXPECT_EQ(due.day, 20);
    EXPECT_EQ(due.hour, 23);
    EXPECT_EQ(due.minute, 59);
    EXPECT_EQ(due.second, 42);
    EXPECT_EQ(due.timeZone, std::optional<std::string>("Europe/Berlin"));
    EXPECT_EQ(reminder->startDateComponents(), reminder->dueDateComponents());
    ASSERT_EQ(reminder->recurrenceRules().size(), 1u);
    EXPECT_EQ(reminder->recurrenceRules()[0].frequency(), store::RecurrenceFrequency::Weekly);
    EXPECT_EQ(reminder->recurrenceRules()[0].interval(), 2);
    // Two former alarms become one at 23:59 of the due day.
    ASSERT_EQ(reminder->alarms().size(), 1u);
    // The alarm is stored as a moment in time in place of the two offsets, with the same 42
    // seconds as the due time.
    EXPECT_EQ(reminder->alarms()[0].absoluteDate(), std::optional<Date>(berlin(2026, 12, 20, 23, 59, 42)));
    EXPECT_EQ(reminder->notes(), "");
    EXPECT_EQ(reminder->priority(), 5);
}

TEST_F(ReminderEditor, SavingEdgeCases) {
    // An empty title gets the default one. Three spaces are not empty, and they are kept
    // untrimmed.
    const struct {
        std::string title;
        std::string stored;
    } titles[] = {{"", "New reminder"}, {"   ", "   "}};
    for (const auto& t : titles) {
        auto reminder = newReminder();
        reminder->setPriority(3); // no item stands for it: shown as no colour, kept
        // Every 3 weeks has no row, so the form shows the never text. Confirming stores what is
        // shown, which removes the rule, whereas the priority is kept because the colour was not
        // changed.
        reminder->setRecurrenceRules(
            {store::RecurrenceRule::initRecurrenceWithFrequency(store::RecurrenceFrequency::Weekly, 3)});
        reminder->setAlarms({store::Alarm::alarmWithRelativeOffset(-600)});
        show(reminder, true);
        editor->titleField()->setText(t.title);
        editor->alarmSwitch()->setOn(false);
        editor->doneAction();
        EXPECT_EQ(reminder->title(), t.stored);
        EXPECT_EQ(reminder->priority(), 3);
        EXPECT_TRUE(reminder->recurrenceRules().empty())
            << "an unshown rule is dropped when confirmed unchanged";
        EXPECT_FALSE(reminder->hasAlarms());
    }
    // The title given to an untitled reminder is in the interface language, as the user's other texts are.
    foundation::ScopedEnvironment german("de_DE", "Europe/Berlin", {"de"});
    // Reminder and editor are made after the language has changed, and the override lasts to the
    // end of the test. The store is still the one opened in the loop.
    auto reminder = newReminder();
    show(reminder, true);
    editor->titleField()->setText("");
    editor->doneAction();
    EXPECT_EQ(reminder->title(), "Neue Erinnerung");
}

TEST_F(ReminderEditor, TheFormIsModifiedByEveryChangeAndCancelClosesAtOnceWithout) {
    // One action on an open editor and whether it should count as a change. The flag also settles
    // what Cancel does: a modified form asks first, an unmodified one reports at once.
    struct Case {
        const char* what;
        std::function<void(ReminderEditViewController&)> change;
        bool modified;
    };
    // Days are compared, not times, which fits the fixed 23:59 on saving: 18:00 on the 3rd is no
    // change, midnight of the 4th is one. Text still held by an input method counts as well.
    const Case cases[] = {
        {"nothing", [](ReminderEditViewController&) {}, false},
        {"the title", [](ReminderEditViewController& e) { e.titleField()->setText("Call back"); }, true},
        {"text still being composed", [](ReminderEditViewController& e) { e.titleField()->setMarkedText("ka"); }, true},
        {"the colour", [](ReminderEditViewController& e) { e.colorPickerControl()->setSelectedIndex(2); }, true},
        {"another time on the same day",
         [](ReminderEditViewController& e) { e.datePicker()->setDate(berlin(2026, 12, 3, 18, 0)); }, false},
        {"another day", [](ReminderEditViewController& e) { e.datePicker()->setDate(berlin(2026, 12, 4)); }, true},
        {"the repeat", [](ReminderEditViewController& e) { e.repeatPicker()->selectRow(3, 0, false); }, true},
        {"the alarm", [](ReminderEditViewController& e) { e.alarmSwitch()->setOn(true); }, true},
        {"the notes", [](ReminderEditViewController& e) { e.notesTextField()->setText("x"); }, true},
    };
    for (const auto& c : cases) {
        // The presenter is shared by all passes, so the report from an unmodified case before this
        // one would be counted again.
        presenter->actions.clear();
        show(newReminder(2026, 12, 3), true);
        // Filling the controls must not count as editing; without this check a form that is
        // modified from the start would pass the seven cases that expect true.
        EXPECT_FALSE(editor->isModified()) << c.what << ": as opened";
        c.change(*editor);
        EXPECT_EQ(editor->isModified(), c.modified) << c.what;
        editor->cancelAction();
        host->runUntilIdle();
        EXPECT_EQ(presenter->actions.size(), c.modified ? 0u : 1u) << c.what;
        auto question = std::dynamic_pointer_cast<ui::AlertController>(editor->presentedViewController());
        EXPECT_EQ(question != nullptr, c.modified) << c.what;
        if (!question)
            continue;
        // Keep Editing: nothing reported, the typing stays.
        question->chooseAction(question->preferredAction());
        host->runUntilIdle();
        EXPECT_TRUE(presenter->actions.empty()) << c.what;
        EXPECT_TRUE(editor->isModified()) << c.what;
    }
}

TEST_F(ReminderEditor, CancelLeavesTheReminderUntouched) {
    auto reminder = newReminder(2026, 12, 3);
    reminder->setTitle("Keep me");
    reminder->setPriority(8);
    show(reminder, true);
    // All six inputs get a new value before cancelling, so one that wrote straight through to the
    // reminder would be caught below.
    editor->titleField()->setText("Changed");
    editor->colorPickerControl()->setSelectedIndex(1);
    editor->repeatPicker()->selectRow(2, 0, false);
    editor->alarmSwitch()->setOn(true);
    editor->notesTextField()->setText("scribble");
    editor->datePicker()->setDate(berlin(2027, 1, 5));
    // A tap on the real bar button covers the path from the button to the editor, which calling
    // cancelAction() would skip.
    host->tap(
        centreOf(std::static_pointer_cast<ui::View>(editor->navigationItem()->leftBarButtonItem()->view())));
    auto question = std::dynamic_pointer_cast<ui::AlertController>(editor->presentedViewController());
    ASSERT_TRUE(question) << "Cancel with changes asks";
    question->chooseAction(question->actions()[0]); // Discard Changes
    host->runUntilIdle();

    EXPECT_EQ(presenter->actions, std::vector<int64_t>{ReminderEditActionCancelled});
    EXPECT_EQ(reminder->title(), "Keep me");
    EXPECT_EQ(reminder->priority(), 8);
    EXPECT_TRUE(reminder->recurrenceRules().empty());
    EXPECT_FALSE(reminder->hasAlarms());
    EXPECT_EQ(reminder->notes(), "");
    EXPECT_EQ(reminder->dueDateComponents()->day, 3);
}

TEST_F(ReminderEditor, DeleteSheetCancelKeepsTheEditorDeleteReportsTwo) {
    auto reminder = newReminder();
    reminder->setTitle("Doomed");
    show(reminder, true);

    host->tap(centreOf(editor->deleteButton()));
    host->runUntilIdle();
    auto sheet = std::dynamic_pointer_cast<ui::AlertController>(editor->presentedViewController());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->preferredStyle(), ui::AlertControllerStyle::ActionSheet);
    EXPECT_EQ(sheet->modalPresentationStyle(), ui::ModalPresentationStyle::Popover);
    // Actions are picked by position below, so their number and order are settled first: 0
    // deletes, 1 cancels.
    ASSERT_EQ(sheet->actions().size(), 2u);
    EXPECT_EQ(sheet->actions()[0]->title(), "Delete");
    EXPECT_EQ(sheet->actions()[1]->style(), ui::AlertActionStyle::Cancel);
    qmtest::renderIfAsked(*host, "reminder-editor-delete-sheet-tablet");

    sheet->chooseAction(sheet->actions()[1]);
    host->runUntilIdle();
    // Backing out of the sheet is not an outcome of the editor: nothing is reported and the form
    // stays open for a second try.
    EXPECT_TRUE(presenter->actions.empty());
    EXPECT_FALSE(editor->presentedViewController());

    host->tap(centreOf(editor->deleteButton()));
    host->runUntilIdle();
    sheet = std::dynamic_pointer_cast<ui::AlertController>(editor->presentedViewController());
    ASSERT_TRUE(sheet);
    // An unsaved edit made just before deleting must not reach the reminder.
    editor->titleField()->setText("Not written");
    sheet->chooseAction(sheet->actions()[0]);
    EXPECT_EQ(presenter->actions, std::vector<int64_t>{ReminderEditActionDeleteConfirmed});
    EXPECT_EQ(reminder->title(), "Doomed");
    // Let the sheet finish closing before the window goes.
    host->runUntilIdle();
}

TEST_F(ReminderEditorOnPhone, RowsToggleTheirPickersAndAtMostOneIsOpen) {
    show(newReminder(), true, {390, 844});
    const auto red = foundation::Color::systemRed();
    const auto standard = foundation::Color::label();

    host->tap(centreOf(editor->dateRow()));
    host->runUntilIdle();
    EXPECT_TRUE(editor->datePickerIsShown());
    EXPECT_FALSE(editor->datePicker()->isHidden());
    // The date picker may need more than the usual open height, so this is a lower bound; the
    // repeat picker below has a fixed 216.
    EXPECT_GE(editor->datePickerHeight()->constant(), ReminderEditViewController::PickerOpenHeight);
    EXPECT_EQ(editor->datePicker()->frame().height(), editor->datePickerHeight()->constant());
    EXPECT_EQ(editor->dateValue()->textColor(), red);
    qmtest::renderIfAsked(*host, "reminder-editor-date-phone");

    host->tap(centreOf(editor->repeatRow()));
    host->runUntilIdle();
    EXPECT_FALSE(editor->datePickerIsShown());
    EXPECT_TRUE(editor->datePicker()->isHidden());
    EXPECT_EQ(editor->datePickerHeight()->constant(), 0);
    EXPECT_EQ(editor->dateValue()->textColor(), standard);
    EXPECT_TRUE(editor->repeatPickerIsShown());
    EXPECT_EQ(editor->repeatPickerHeight()->constant(), 216);
    EXPECT_EQ(editor->repeatPicker()->frame().height(), 216);
    EXPECT_EQ(editor->repeatValue()->textColor(), red);
    qmtest::renderIfAsked(*host, "reminder-editor-repeat-phone");

    // Choosing a row shows its title at once.
    editor->didSelectRow(*editor->repeatPicker(), 8, 0);
    EXPECT_EQ(editor->repeatValue()->text(), text("WTC_EVERY_YEAR"));

    host->tap(centreOf(editor->repeatRow()));
    host->runUntilIdle();
    EXPECT_FALSE(editor->repeatPickerIsShown());
    EXPECT_EQ(editor->repeatPickerHeight()->constant(), 0);

    // Focusing the notes closes any open picker and lifts the placeholder away.
    editor->onDateRowClicked();
    host->runUntilIdle();
    // Without an open picker here, the checks that focusing the notes closes it would pass for no
    // reason.
    ASSERT_TRUE(editor->datePickerIsShown());
    EXPECT_TRUE(editor->notesTextField()->becomeFirstResponder());
    host->runUntilIdle();
    EXPECT_FALSE(editor->datePickerIsShown());
    EXPECT_EQ(editor->datePickerHeight()->constant(), 0);
    EXPECT_FALSE(editor->notesTextField()->isPlaceHolderLabelVisible());
    // The placeholder is moved 10 points up as well as hidden. When the still empty field loses
    // focus, it comes back.
    EXPECT_EQ(editor->notesTextField()->placeHolderLabel()->transform().ty, -10);
    editor->dismissKeyboard();
    host->runUntilIdle();
    EXPECT_FALSE(editor->notesTextField()->isFirstResponder());
    EXPECT_TRUE(editor->notesTextField()->isPlaceHolderLabelVisible());
}

TEST_F(ReminderEditorOnPhone, PickingADayShowsItAndSavesItAtEndOfDay) {
    show(newReminder(2026, 12, 16), false, {390, 844});
    qmtest::renderIfAsked(*host, "reminder-editor-new-phone");
    editor->onDateRowClicked();
    host->runUntilIdle();
    auto picker = editor->datePicker();
    // The day cell of the 24th in the month on show.
    int index = -1;
    // The grid holds 42 cells, six weeks of seven, and may begin in the month before. Starting on
    // Monday 30 November it would have the 24th at index 24, starting a day earlier at 25.
    // Searching for the day avoids depending on the first weekday.
    const auto start = picker->gridStartDate();
    for (int i = 0; i < 42 && index < 0; ++i) {
        // Steps a day at a time with the calendar helper; adding multiples of 86400 s would miss
        // midnight once a clock change lies between.
        Date day = start;
        for (int d = 0; d < i; ++d)
            day = CalendarUtil::getNextDayForDate(day);
        if (CalendarUtil::isSameDay(day, berlin(2026, 12, 24)))
            index = i;
    }
    // An index of -1 would ask for the rectangle of a cell that does not exist.
    ASSERT_GE(index, 0);
    const auto cell = picker->rectForDayAtIndex(index);
    host->tap(picker->convertPoint(ui::Point{cell.midX(), cell.midY()}, nullptr));
    EXPECT_EQ(editor->dateValue()->text(), CalendarUtil::getDateFullStyle(berlin(2026, 12, 24)));
    editor->doneAction();
    const auto& due = *editor->reminder()->dueDateComponents();
    EXPECT_EQ(due.day, 24);
    EXPECT_EQ(due.hour, 23);
    EXPECT_EQ(due.minute, 59);
}

TEST_F(ReminderEditor, PropertiesOtherClientsWroteSurviveAnEdit) {
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the store is opened. It carries fields that the form has no control for, such as
    // category and place.
    std::ofstream(world.root() / "home" / "todo1.ics")
        << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//todoman//EN\r\nBEGIN:VTODO\r\nUID:todo1\r\n"
           "DTSTAMP:20260101T000000Z\r\nSUMMARY:Water plants\r\nDUE;VALUE=DATE:20261210\r\n"
           "CATEGORIES:garden\r\nLOCATION:Balcony\r\nX-TODOMAN-FLAG:keep\r\nPERCENT-COMPLETE:40\r\n"
           "RRULE:FREQ=WEEKLY;INTERVAL=2;UNTIL=20270101\r\n"
           "END:VTODO\r\nEND:VCALENDAR\r\n";
    world.grantAccess();
    eventStore = world.openStore();
    auto reminder =
        std::dynamic_pointer_cast<store::Reminder>(eventStore->calendarItemWithIdentifier("todo1"));
    // If the lookup by UID gives nothing, the first of the due reminders is taken. That list may
    // be null or empty, and front() needs an element.
    if (!reminder) {
        auto all = EventStoreSingleton::sharedInstance()->getDueAndNotCompletedReminders();
        ASSERT_TRUE(all && !all->empty());
        reminder = all->front();
    }
    ASSERT_TRUE(reminder);
    show(reminder, true);
    // A rule with an end keeps its row. The end is not ours to edit, so an unchanged
    // frequency and interval leave the rule as the other client wrote it.
    EXPECT_EQ(editor->repeatValue()->text(), text("WTC_EVERY_2_WEEKS"));
    editor->titleField()->setText("Water the plants");
    editor->colorPickerControl()->setSelectedIndex(2);
    editor->doneAction();
    ASSERT_TRUE(eventStore->saveReminder(reminder, true));

    std::string file;
    // The folder is searched for the new title, so the test does not depend on the name under
    // which the store writes the file.
    for (const auto& entry : std::filesystem::directory_iterator(world.root() / "home"))
        if (entry.path().extension() == ".ics") {
            std::stringstream content;
            content << std::ifstream(entry.path()).rdbuf();
            if (content.str().find("Water the plants") != std::string::npos)
                file = content.str();
        }
    ASSERT_FALSE(file.empty());
    for (const char* kept :
         {"CATEGORIES:garden", "LOCATION:Balcony", "X-TODOMAN-FLAG:keep", "PERCENT-COMPLETE:40"})
        EXPECT_NE(file.find(kept), std::string::npos) << kept;
    EXPECT_NE(file.find("PRIORITY:8"), std::string::npos);
    // The text looked for includes UNTIL. Rebuilding the rule from the row, weekly and 2, would
    // lose the end.
    EXPECT_NE(file.find("RRULE:FREQ=WEEKLY;INTERVAL=2;UNTIL=20270101"), std::string::npos);
}

// A task todoman wrote: a title edited, or its day moved, changes only that in the file.
TEST_F(ReminderEditor, AnotherProgramsTaskKeepsWhatTheUserDidNotTouch) {
    // The two cases differ in whether the day is picked again. Both expect a due line of
    // VALUE=DATE form: a plain day stays a plain day even when moved, and does not turn into
    // 23:59.
    const struct {
        const char* name;
        int pickDay; // 0: the day is left as it is
        const char* due;
    } cases[] = {{"title only", 0, "DUE;VALUE=DATE:20270102\r\n"}, {"day moved", 5, "DUE;VALUE=DATE:20270105\r\n"}};
    for (const auto& c : cases) {
        // The same path is read back at the end, so the store has to write the change into the
        // file it found. Each pass overwrites it, which undoes the edit of the pass before.
        const auto path = world.root() / "home" / "todoman1.ics";
        std::ofstream(path) << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:io.barrera.todoman\r\nBEGIN:VTODO\r\n"
                               "DTSTAMP:20261201T000000Z\r\nDUE;VALUE=DATE:20270102\r\nPRIORITY:1\r\n"
                               "STATUS:NEEDS-ACTION\r\nSUMMARY:Renew passport\r\nUID:todoman1\r\n"
                               "END:VTODO\r\nEND:VCALENDAR\r\n";
        world.grantAccess();
        eventStore = world.openStore();
        std::shared_ptr<store::Reminder> reminder;
        // The result arrives through a callback, which may need turns of the main loop before it
        // is called.
        eventStore->fetchRemindersMatchingPredicate(
            eventStore->predicateForIncompleteRemindersWithDueDateStarting(std::nullopt, std::nullopt, std::nullopt),
            [&](auto found) {
                if (found && !found->empty())
                    reminder = found->front();
            });
        // Turns the loop at most 200 times with 0.01 s each, about two seconds, and stops as soon
        // as the reminder has arrived.
        for (int i = 0; i < 200 && !reminder; ++i)
            foundation::RunLoop::main().runOnce(0.01);
        ASSERT_TRUE(reminder) << c.name;
        show(reminder, true);
        EXPECT_EQ(editor->colorPickerControl()->getSelectedIndex(), 0u) << c.name << ": shown without a highlight";
        editor->titleField()->setText("Renew passport!");
        if (c.pickDay)
            editor->datePicker()->setDate(berlin(2027, 1, c.pickDay, 12));
        editor->doneAction();
        store::StoreError error;
        ASSERT_TRUE(eventStore->saveReminder(reminder, true, &error)) << c.name << ": " << error.message;
        std::stringstream content;
        content << std::ifstream(path).rdbuf();
        const std::string file = content.str();
        EXPECT_NE(file.find("SUMMARY:Renew passport!\r\n"), std::string::npos) << c.name << "\n" << file;
        // Priority 1 has no colour item, so the form shows item 0; writing that back as no
        // priority would change a value the user did not touch.
        EXPECT_NE(file.find("PRIORITY:1\r\n"), std::string::npos) << c.name << "\n" << file;
        EXPECT_NE(file.find(c.due), std::string::npos) << c.name << "\n" << file;
        // A date-only due needs no zone, and the file had no start, so none of these may appear
        // after saving.
        for (const char* added : {"DTSTART", "VTIMEZONE", "TZID"})
            EXPECT_EQ(file.find(added), std::string::npos) << c.name << ": " << added << " added\n" << file;
    }
}

TEST_F(ReminderEditor, ANewReminderSavedToTheStoreOpensAgainWithTheSameChoices) {
    world.grantAccess();
    show(newReminder(2026, 12, 16), false);
    editor->titleField()->insertText("Send cards");
    editor->colorPickerControl()->setSelectedIndex(4);
    editor->repeatPicker()->selectRow(3, 0, false); // every week
    editor->alarmSwitch()->setOn(true);
    editor->notesTextField()->setText("stamps first");
    editor->doneAction();
    ASSERT_EQ(presenter->actions, std::vector<int64_t>{ReminderEditActionDone});
    ASSERT_TRUE(eventStore->saveReminder(editor->reminder(), true));

    // A fresh store reads back what was written.
    auto reread = store::EventStore::create(world.root().string(), false);
    // Code that asks for the shared store must get the fresh one too, or it would answer from the
    // memory of the first.
    EventStoreSingleton::setSharedInstanceForTesting(reread);
    auto stored = std::dynamic_pointer_cast<store::Reminder>(
        reread->calendarItemWithIdentifier(editor->reminder()->calendarItemIdentifier()));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->title(), "Send cards");
    EXPECT_EQ(stored->priority(), 6);
    EXPECT_EQ(stored->notes(), "stamps first");
    ASSERT_TRUE(stored->dueDateComponents());
    // No date was picked here, so the seconds are 0: the reminder began with a day alone, and
    // confirming set 23:59.
    EXPECT_EQ(CalendarUtil::dateFromComponents(*stored->dueDateComponents()),
              std::optional<Date>(berlin(2026, 12, 16, 23, 59)));
    ASSERT_EQ(stored->alarms().size(), 1u);
    EXPECT_EQ(stored->alarms()[0].absoluteDate(), std::optional<Date>(berlin(2026, 12, 16, 23, 59)));

    presenter->actions.clear();
    eventStore = reread;
    show(stored, true);
    EXPECT_EQ(editor->titleField()->text(), "Send cards");
    EXPECT_EQ(editor->colorPickerControl()->getSelectedIndex(), 4u);
    EXPECT_EQ(editor->repeatValue()->text(), text("WTC_EVERY_WEEK"));
    EXPECT_TRUE(editor->alarmSwitch()->isOn());
    EXPECT_EQ(editor->notesTextField()->text(), "stamps first");
    EXPECT_EQ(editor->dateValue()->text(), CalendarUtil::getDateFullStyle(berlin(2026, 12, 16)));
}
