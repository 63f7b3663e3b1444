/*
 * Drives the event editor, the event viewer and the calendar chooser through a window, mostly with
 * taps and typed text, and checks what reaches the calendar store. Each screen is shown inside a
 * navigation controller, which is also where the tests look for its alerts. A small delegate
 * records what the screen reports; the editor's delegate also writes to the store, so results are
 * read back with fresh queries. Questions and dismissals need settle() before they are looked up.
 * Some tests add calendar files and must refresh or recreate the store before reading them.
 */
#include "EventUiTestSupport.h"

#include "platform/eventui/CalendarChooser.h"
#include "platform/eventui/EventEditViewController.h"
#include "platform/eventui/EventViewController.h"
#include "platform/ui/controllers/NavigationController.h"
#include "platform/ui/controllers/NavigationItem.h"
#include "platform/ui/controls/KeyboardFocus.h"

#include <cairo.h>

using namespace eventui;
using namespace qmtest;

// Renders the window into an image at scale 1 and writes it as a PNG. Without QM_SCREENSHOT_DIR it
// returns before the layout pass, so a test must not rely on a screenshot call to lay out the
// window.
void EventScreensTest::screenshot(const std::string& name) {
    const char* out = std::getenv("QM_SCREENSHOT_DIR");
    if (!out)
        return;
    window->layoutIfNeeded();
    cairo_surface_t* s = ui::CairoGraphicsContext::createImageSurface(window->bounds().size, 1.0);
    cairo_t* cr = cairo_create(s);
    {
        // The inner block ends the drawing context before the cairo_t it draws on is destroyed.
        // The surface has to live longer still, as the PNG is written from it.
        ui::CairoGraphicsContext ctx(cr, 1.0);
        window->render(ctx);
    }
    cairo_destroy(cr);
    ui::CairoGraphicsContext::writePNG(s, (fs::path(out) / (name + ".png")).string());
    cairo_surface_destroy(s);
}

namespace {

// Plays the day box: saves or removes the editor's event for the occurrences the editor asked for.
struct EditorOwner : EventEditViewDelegate {
    std::shared_ptr<store::EventStore> store;
    store::CalendarPtr preferred;
    std::vector<EventEditViewAction> actions;
    int calendarQuestions = 0;
    // Records the action first, then carries it out with the span the editor settled on. Canceled
    // touches nothing in the store. The write happens inside the callback, so tests can query the
    // store as soon as the action has been reported.
    void didCompleteWithAction(EventEditViewController& editor, EventEditViewAction action) override {
        actions.push_back(action);
        if (action == EventEditViewAction::Saved)
            store->saveEvent(editor.event(), editor.span());
        if (action == EventEditViewAction::Deleted)
            store->removeEvent(editor.event(), editor.span());
    }
    // Counts the calls so tests can tell a new event, which asks once, from an existing one, which
    // must not ask.
    store::CalendarPtr defaultCalendarForNewEvents(EventEditViewController&) override {
        ++calendarQuestions;
        return preferred;
    }
};

struct ViewerOwner : EventViewDelegate {
    std::vector<EventViewAction> actions;
    void didCompleteWithAction(EventViewController&, EventViewAction action) override { actions.push_back(action); }
};

// Null both when nothing is presented and when the presented controller isn't an alert, so the
// result serves for checking either presence or absence.
std::shared_ptr<ui::AlertController> presentedAlert(ui::ViewController& vc) {
    return std::dynamic_pointer_cast<ui::AlertController>(vc.presentedViewController());
}

class EditorTest : public EventScreensTest {
protected:
    // Builds a new owner each time, so the recorded actions and the question count start from zero
    // for each editor. Store, event and delegate are set before the editor is shown, since the
    // delegate may be asked for a calendar. The owner stays in the fixture for the tests to read.
    std::shared_ptr<EventEditViewController> showEditor(std::shared_ptr<store::Event> event, ui::Size size = {1024, 768}) {
        owner = std::make_shared<EditorOwner>();
        owner->store = eventStore;
        owner->preferred = eventStore->calendarWithIdentifier("work");
        auto editor = std::make_shared<EventEditViewController>();
        editor->setEventStore(eventStore);
        editor->setEvent(std::move(event));
        editor->setEditViewDelegate(owner);
        show(ui::NavigationController::initWithRootViewController(editor), size);
        return editor;
    }
    // Taps a row of the editor's table by what it is.
    void tapRow(EventEditViewController& editor, EventEditViewController::Row row) {
        auto ip = editor.indexPathOfRow(row);
        ASSERT_TRUE(ip);
        auto table = editor.tableView();
        table->scrollToRowAtIndexPath(*ip, ui::TableViewScrollPosition::Middle, false);
        window->layoutIfNeeded();
        ui::Rect r = table->convertRect(table->rectForRowAtIndexPath(*ip), nullptr);
        tap({r.x() + 30, r.midY()});
    }
    std::shared_ptr<EditorOwner> owner;
};

// The editor's own words and the toolkit's come from the same language's tables:
// no English "Add" or "Cancel" in a German or Dutch editor.
TEST_F(EditorTest, ANewEventEditorSpeaksTheInterfaceLanguage) {
    struct Case {
        std::string locale, language, title, add, cancel;
    };
    for (const auto& c : std::vector<Case>{{"de_DE", "de", "Neuer Termin", "Hinzufügen", "Abbrechen"},
                                           {"nl_NL", "nl", "Nieuwe afspraak", "Voeg toe", "Annuleer"}}) {
        // Must come before the editor is built, as its texts are expected in this language. It
        // ends with the loop pass, so the next language starts from the surrounding environment.
        foundation::ScopedEnvironment language(c.locale, "Europe/Berlin", {c.language});
        auto event = store::Event::eventWithEventStore(eventStore);
        event->setStartDate(at(2026, 3, 18, 15, 0));
        event->setEndDate(at(2026, 3, 18, 16, 0));
        auto editor = showEditor(event);
        auto item = editor->navigationItem();
        EXPECT_EQ(item->title(), c.title);
        ASSERT_TRUE(item->rightBarButtonItem() && item->leftBarButtonItem());
        EXPECT_EQ(item->rightBarButtonItem()->displayTitle(), c.add);
        EXPECT_EQ(item->leftBarButtonItem()->displayTitle(), c.cancel);
    }
}

TEST_F(EditorTest, NewEventIsSavedWithTheFieldsEntered) {
    auto event = store::Event::eventWithEventStore(eventStore);
    event->setStartDate(at(2026, 3, 18, 15, 0));
    event->setEndDate(at(2026, 3, 18, 16, 0));
    auto editor = showEditor(event);
    EXPECT_EQ(owner->calendarQuestions, 1) << "a new event asks its delegate for the calendar";
    EXPECT_EQ(editor->calendar()->calendarIdentifier(), "work");
    EXPECT_EQ(editor->navigationItem()->rightBarButtonItem()->displayTitle(), "Add");
    EXPECT_FALSE(editor->indexPathOfRow(EventEditViewController::Row::Delete)) << "nothing to delete yet";

    // The field has to be first responder before text is sent, because sendText goes to the window
    // and not to a particular field.
    tapView(editor->titleField());
    ASSERT_TRUE(editor->titleField()->isFirstResponder());
    window->sendText("piano lesson");
    EXPECT_EQ(editor->titleField()->text(), "Piano lesson") << "sentences start with a capital";

    // Start: the 19th at 17:00 through the inline picker; the end follows, keeping the hour.
    tapRow(*editor, EventEditViewController::Row::Start);
    EXPECT_FALSE(editor->titleField()->isFirstResponder()) << "opening a picker ends typing";
    auto picker = editor->startPicker();
    ASSERT_TRUE(picker->window());
    // Counts calendar days from the first cell of the grid until the 19th is reached, so the test
    // doesn't depend on where the grid begins. Stepping through the calendar also stays right
    // across days that aren't 24 hours long.
    int index = 0;
    while (foundation::Calendar::current().startOfDayAddingDays(index, picker->gridStartDate()) <
           foundation::Calendar::current().startOfDay(at(2026, 3, 19, 0, 0)))
        ++index;
    ui::Rect day = picker->convertRect(picker->rectForDayAtIndex(index), nullptr);
    tap({day.midX(), day.midY()});
    auto hours = picker->hourWheel();
    ui::Rect wheel = hours->convertRect(hours->bounds(), nullptr);
    // A tap two rows below the middle turns the wheel from 15 to 17. The event was 15:00 to 16:00,
    // so with its hour kept the end must move to 18:00 on the 19th.
    tap({wheel.midX(), wheel.midY() + 2 * hours->rowHeight()});
    EXPECT_EQ(editor->startDate(), at(2026, 3, 19, 17, 0));
    EXPECT_EQ(editor->endDate(), at(2026, 3, 19, 18, 0));
    screenshot("editor_new_tablet");

    // Alert: 15 minutes before, picked on the alert wheel.
    tapRow(*editor, EventEditViewController::Row::Alert);
    auto alerts = editor->alertPicker();
    ASSERT_TRUE(alerts->window());
    // Offsets are seconds before the start, so 15 minutes is 900, while the saved alarm below
    // holds -900. Choices without a value never equal 900. If none matched, the index would be the
    // list's size and the selection check would fail.
    size_t fifteen = 0;
    while (fifteen < editor->alertOffsets().size() && editor->alertOffsets()[fifteen] != std::optional<double>(900))
        ++fifteen;
    ui::Rect aw = alerts->convertRect(alerts->bounds(), nullptr);
    // The wheel turns two rows per tap below its middle.
    for (int guard = 0; editor->selectedAlert() < fifteen && guard < 10; ++guard)
        tap({aw.midX(), aw.midY() + double(std::min<size_t>(2, fifteen - editor->selectedAlert())) * alerts->rowHeight()});
    EXPECT_EQ(editor->selectedAlert(), fifteen);

    editor->navigationItem()->rightBarButtonItem()->perform();
    ASSERT_EQ(owner->actions, (std::vector<EventEditViewAction>{EventEditViewAction::Saved}));
    // Queries the new day, not the 18th, so the event is found only if the moved start was saved.
    auto saved = eventsOn(2026, 3, 19);
    auto it = std::find_if(saved.begin(), saved.end(), [](auto& e) { return e->title() == "Piano lesson"; });
    ASSERT_NE(it, saved.end());
    EXPECT_EQ((*it)->startDate(), at(2026, 3, 19, 17, 0));
    EXPECT_EQ((*it)->endDate(), at(2026, 3, 19, 18, 0));
    EXPECT_FALSE((*it)->isAllDay());
    EXPECT_EQ((*it)->calendar()->calendarIdentifier(), "work");
    ASSERT_EQ((*it)->alarms().size(), 1u);
    EXPECT_EQ((*it)->alarms()[0].relativeOffset(), -900);
}

// An event from the 20th at 10:00 to the 21st at 11:00 covers two days once its times are dropped.
// The stored end is exclusive, hence midnight on the 22nd. Looking it up on the 21st shows that
// the second day is covered.
TEST_F(EditorTest, AllDayEventsSpanWholeDays) {
    auto event = store::Event::eventWithEventStore(eventStore);
    event->setStartDate(at(2026, 3, 20, 10, 0));
    event->setEndDate(at(2026, 3, 21, 11, 0));
    auto editor = showEditor(event);
    editor->titleField()->setText("Trip");
    // Tapped rather than set, so the form hears of the change the way it does from a user and
    // switches the pickers to dates.
    tapView(editor->allDaySwitch());
    EXPECT_TRUE(editor->allDaySwitch()->isOn());
    EXPECT_EQ(editor->startPicker()->datePickerMode(), ui::DatePickerMode::Date);
    ASSERT_TRUE(editor->done());
    auto saved = eventsOn(2026, 3, 21);
    auto it = std::find_if(saved.begin(), saved.end(), [](auto& e) { return e->title() == "Trip"; });
    ASSERT_NE(it, saved.end());
    EXPECT_TRUE((*it)->isAllDay());
    EXPECT_EQ((*it)->startDate(), at(2026, 3, 20, 0, 0));
    EXPECT_EQ((*it)->endDate(), at(2026, 3, 22, 0, 0)) << "the two days, up to the midnight after the last";
}

TEST_F(EditorTest, StartAfterEndIsRefusedWithAMessage) {
    auto event = store::Event::eventWithEventStore(eventStore);
    event->setStartDate(at(2026, 3, 18, 15, 0));
    event->setEndDate(at(2026, 3, 18, 16, 0));
    auto editor = showEditor(event);
    editor->titleField()->setText("Backwards");
    tapRow(*editor, EventEditViewController::Row::End);
    editor->endPicker()->selectDayAtIndex(0); // 1 March, before the start
    // Makes sure the form really holds a reversed range; without it the refusal below could have
    // another cause.
    ASSERT_LT(editor->endDate(), editor->startDate());
    // A refusal returns false and reports nothing to the delegate, so the owner never writes. The
    // message is available at once, but the alert is looked up after settle().
    EXPECT_FALSE(editor->done());
    EXPECT_TRUE(owner->actions.empty());
    EXPECT_EQ(editor->lastErrorMessage(), "The start date must be before the end date.");
    settle();
    auto alert = presentedAlert(*editor->navigationController());
    ASSERT_TRUE(alert) << "the message is on screen";
    EXPECT_EQ(alert->title(), "Cannot Save Event");
    screenshot("editor_refused");
    EXPECT_TRUE(eventsOn(2026, 3, 1).empty());
}

TEST_F(EditorTest, CancelSavesNothingAndDeleteOfAnExistingEventIsReported) {
    auto existing = eventsOn(2026, 3, 18);
    auto it = std::find_if(existing.begin(), existing.end(), [](auto& e) { return e->title() == "Dentist"; });
    ASSERT_NE(it, existing.end());
    // Taken before editing, so the stored item can be found whatever its title has become.
    const std::string id = (*it)->calendarItemIdentifier();
    auto editor = showEditor(*it);
    EXPECT_EQ(owner->calendarQuestions, 0) << "an existing event keeps its calendar";
    EXPECT_EQ(editor->calendar()->calendarIdentifier(), "home");
    editor->titleField()->setText("Changed");
    editor->navigationItem()->leftBarButtonItem()->perform();
    settle();
    auto question = presentedAlert(*editor->navigationController());
    ASSERT_TRUE(question) << "Cancel with changes asks";
    question->chooseAction(question->actions()[0]); // Discard Changes
    settle();
    EXPECT_EQ(owner->actions, (std::vector<EventEditViewAction>{EventEditViewAction::Canceled}));
    // The title is read through the store rather than from the event given to the editor, which
    // shows that the discarded text never arrived there.
    ASSERT_TRUE(eventStore->calendarItemWithIdentifier(id));
    EXPECT_EQ(eventStore->calendarItemWithIdentifier(id)->title(), "Dentist");

    // The same editor can still be used: the owner only records Canceled and doesn't dismiss it.
    // That is also why the next check looks at the last action, since Canceled is still in the
    // list.
    tapRow(*editor, EventEditViewController::Row::Delete);
    settle();
    auto sheet = presentedAlert(*editor->navigationController());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->actions()[0]->title(), "Delete Event");
    // The deletion is reported when the sheet's action is chosen, not when the row is tapped.
    sheet->chooseAction(sheet->actions()[0]);
    EXPECT_EQ(owner->actions.back(), EventEditViewAction::Deleted);
    EXPECT_EQ(eventStore->calendarItemWithIdentifier(id), nullptr);
}

// Each case opens the same event in a new editor, makes one change and compares isModified. This
// relies on the form leaving the event alone until it is saved: if "Dentist again" from the second
// case reached it, typing "Dentist" in the third would count as a change.
TEST_F(EditorTest, TheFormIsModifiedByEveryChangeAndOnlyThen) {
    auto existing = eventsOn(2026, 3, 18);
    auto it = std::find_if(existing.begin(), existing.end(), [](auto& e) { return e->title() == "Dentist"; });
    ASSERT_NE(it, existing.end());
    struct Case {
        const char* what;
        std::function<void(EventEditViewController&)> change;
        bool modified;
    };
    const Case cases[] = {
        {"nothing", [](EventEditViewController&) {}, false},
        {"the title", [](EventEditViewController& e) { e.titleField()->setText("Dentist again"); }, true},
        {"the title typed and taken back",
         [](EventEditViewController& e) {
             // Two changes that end at the opening value must count as none, so the form has to
             // compare with what it opened with; a flag set on the first keystroke would fail
             // here.
             e.titleField()->setText("Dentistx");
             e.titleField()->setText("Dentist");
         },
         false},
        {"text still being composed", [](EventEditViewController& e) { e.titleField()->setMarkedText("ka"); }, true},
        {"the location", [](EventEditViewController& e) { e.locationField()->setText("Main Street"); }, true},
        {"the notes", [](EventEditViewController& e) { e.notesView()->setText("bring the card"); }, true},
        {"all day",
         [](EventEditViewController& e) {
             // The event is sent by hand after setting the switch, as no tap is involved. The
             // picker cases call the delegate directly for the same reason.
             e.allDaySwitch()->setOn(true);
             e.allDaySwitch()->sendActionsForControlEvents(ui::ControlEventValueChanged);
         },
         true},
        {"the alert", [](EventEditViewController& e) { e.alertPicker()->delegate()->didSelectRow(*e.alertPicker(), 3, 0); }, true},
        {"the repeat", [](EventEditViewController& e) { e.repeatPicker()->delegate()->didSelectRow(*e.repeatPicker(), 2, 0); }, true},
    };
    for (const auto& c : cases) {
        auto editor = showEditor(*it);
        EXPECT_FALSE(editor->isModified()) << c.what << ": as opened";
        c.change(*editor);
        EXPECT_EQ(editor->isModified(), c.modified) << c.what;
        // Without changes Cancel closes at once; with them it asks and reports nothing yet.
        editor->cancel();
        settle();
        // Unmodified: one action, Canceled, and no alert. Modified: an alert and no action yet,
        // because the user hasn't answered.
        EXPECT_EQ(owner->actions.size(), c.modified ? 0u : 1u) << c.what;
        EXPECT_EQ(presentedAlert(*editor->navigationController()) != nullptr, c.modified) << c.what;
        // Drops the window along with any question still open, so the next case starts with no
        // alert on screen.
        window.reset();
    }
}

TEST_F(EditorTest, KeepEditingKeepsWhatWasTypedAndDiscardCancels) {
    auto event = store::Event::eventWithEventStore(eventStore);
    event->setStartDate(at(2026, 3, 18, 15, 0));
    event->setEndDate(at(2026, 3, 18, 16, 0));
    auto editor = showEditor(event);
    tapView(editor->titleField());
    window->sendText("Typed at midnight");
    ASSERT_TRUE(editor->isModified());

    editor->navigationItem()->leftBarButtonItem()->perform();
    settle();
    auto question = presentedAlert(*editor->navigationController());
    ASSERT_TRUE(question);
    EXPECT_EQ(question->title(), "Discard Changes?");
    ASSERT_TRUE(question->preferredAction());
    EXPECT_EQ(question->preferredAction()->title(), "Keep Editing");
    EXPECT_EQ(question->preferredAction()->style(), ui::AlertActionStyle::Cancel) << "Escape keeps editing too";
    screenshot("editor_discard_question");
    // A second Cancel while asking does not stack another question.
    editor->cancel();
    // Answers one question. Had the second cancel stacked another, an alert would still be
    // presented after this and the next check would fail.
    question->chooseAction(question->preferredAction());
    settle();
    EXPECT_FALSE(presentedAlert(*editor->navigationController()));
    EXPECT_TRUE(owner->actions.empty());
    EXPECT_EQ(editor->titleField()->text(), "Typed at midnight");

    // Keeping the text also keeps the form modified, so a later Cancel has to ask again instead of
    // closing.
    editor->cancel();
    settle();
    question = presentedAlert(*editor->navigationController());
    ASSERT_TRUE(question);
    auto discard = question->actions()[0];
    EXPECT_EQ(discard->title(), "Discard Changes");
    EXPECT_EQ(discard->style(), ui::AlertActionStyle::Destructive);
    question->chooseAction(discard);
    settle();
    EXPECT_EQ(owner->actions, (std::vector<EventEditViewAction>{EventEditViewAction::Canceled}));
    for (const auto& e : eventsOn(2026, 3, 18))
        EXPECT_NE(e->title(), "Typed at midnight");
}

// A weekly series starts on Monday 2 March. Saving a new title from 16 March for future events
// splits it: the 9th keeps the old title and the 23rd has the new one. Deleting from the 30th then
// leaves the 23rd and removes the 30th and 6 April.
TEST_F(EditorTest, AnOccurrenceOfASeriesAsksForWhichOccurrencesAndCancelKeepsTheEditor) {
    writeIcs("home", "sync.ics",
             "UID:sync-1\r\nDTSTART;TZID=Europe/Berlin:20260302T100000\r\nDTEND;TZID=Europe/Berlin:20260302T110000\r\n"
             "SUMMARY:Team sync\r\nRRULE:FREQ=WEEKLY\r\n");
    // The file was written behind the store's back, so it has to be read before the lookups below.
    eventStore->refresh();
    // Matches by prefix, so it finds the occurrence under the old and the new title alike. The
    // result is null when the day has none, which the deletion checks use.
    auto sync = [&](int month, int day) {
        for (auto& e : eventsOn(2026, month, day))
            if (e->title().rfind("Team sync", 0) == 0)
                return e;
        return std::shared_ptr<store::Event>();
    };
    auto later = [&] { return sync(3, 16); };
    auto editor = showEditor(later());
    editor->titleField()->setText("Team sync, new room");
    // True means the form was accepted, not that anything was saved: for an occurrence the
    // question about the span comes first, and the owner hears nothing until it is answered.
    ASSERT_TRUE(editor->done());
    settle();
    auto sheet = presentedAlert(*editor->navigationController());
    ASSERT_TRUE(sheet);
    std::vector<std::string> titles;
    for (auto& a : sheet->actionsInDisplayOrder())
        titles.push_back(a->title());
    EXPECT_EQ(titles, (std::vector<std::string>{"Save for This Event Only", "Save for Future Events", "Cancel"}));
    screenshot("editor_span_question");
    // The last action in display order is Cancel. Further down, actions() is indexed instead,
    // where 1 is the choice for future events; the two lists need not share an order.
    sheet->chooseAction(sheet->actionsInDisplayOrder().back());
    settle();
    EXPECT_TRUE(owner->actions.empty()) << "Cancel keeps the editor";
    EXPECT_EQ(later()->title(), "Team sync");

    ASSERT_TRUE(editor->done());
    settle();
    sheet = presentedAlert(*editor->navigationController());
    ASSERT_TRUE(sheet);
    sheet->chooseAction(sheet->actions()[1]);
    EXPECT_EQ(owner->actions, (std::vector<EventEditViewAction>{EventEditViewAction::Saved}));
    EXPECT_EQ(editor->span(), store::Span::FutureEvents);
    // Both sides of the split must exist before their titles are read, since the lookup may return
    // null.
    ASSERT_TRUE(sync(3, 9) && sync(3, 23));
    EXPECT_EQ(sync(3, 9)->title(), "Team sync");
    EXPECT_EQ(sync(3, 23)->title(), "Team sync, new room");

    // Deleting from there: both answers offered; the future ones go.
    auto editorOfRest = showEditor(sync(3, 30));
    tapRow(*editorOfRest, EventEditViewController::Row::Delete);
    settle();
    sheet = presentedAlert(*editorOfRest->navigationController());
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->actions().size(), 3u);
    EXPECT_EQ(sheet->actions()[0]->title(), "Delete This Event Only");
    EXPECT_EQ(sheet->actions()[1]->title(), "Delete All Future Events");
    sheet->chooseAction(sheet->actions()[1]);
    EXPECT_TRUE(sync(3, 23));
    EXPECT_FALSE(sync(3, 30));
    EXPECT_FALSE(sync(4, 6));
}

TEST_F(EditorTest, EndRepeatOnADateEndsANewSeriesAfterThatDay) {
    auto event = store::Event::eventWithEventStore(eventStore);
    event->setStartDate(at(2026, 3, 18, 15, 0));
    event->setEndDate(at(2026, 3, 18, 16, 0));
    auto editor = showEditor(event);
    editor->titleField()->setText("Course");
    EXPECT_FALSE(editor->indexPathOfRow(EventEditViewController::Row::EndRepeat)) << "no end without a repetition";
    // Moves the wheel and then tells the delegate, which together stand for a user's choice. Row 2
    // is the weekly rule, and it makes the End Repeat row appear.
    editor->repeatPicker()->selectRow(2, 0, false); // Every Week
    editor->repeatPicker()->delegate()->didSelectRow(*editor->repeatPicker(), 2, 0);
    ASSERT_TRUE(editor->indexPathOfRow(EventEditViewController::Row::EndRepeat));
    EXPECT_EQ(editor->endRepeatText(), "Never");
    tapRow(*editor, EventEditViewController::Row::EndRepeat);
    ASSERT_TRUE(editor->endRepeatPicker()->window());
    // Row 1 ends the series on a date, and with it the row for the date picker appears.
    editor->endRepeatPicker()->selectRow(1, 0, false);
    editor->endRepeatPicker()->delegate()->didSelectRow(*editor->endRepeatPicker(), 1, 0);
    ASSERT_TRUE(editor->indexPathOfRow(EventEditViewController::Row::EndRepeatDatePicker));

    // Before the start: refused with a message, nothing saved.
    editor->endRepeatDatePicker()->setDate(at(2026, 3, 10, 12, 0));
    editor->endRepeatDatePicker()->sendActionsForControlEvents(ui::ControlEventValueChanged);
    EXPECT_FALSE(editor->done());
    EXPECT_FALSE(editor->lastErrorMessage().empty());
    ASSERT_TRUE(presentedAlert(*editor->navigationController()));
    // The alert is closed first, so the second attempt starts without the refusal still on screen.
    presentedAlert(*editor->navigationController())->chooseAction(presentedAlert(*editor->navigationController())->actions()[0]);
    settle();

    editor->endRepeatDatePicker()->setDate(at(2026, 4, 1, 12, 0));
    editor->endRepeatDatePicker()->sendActionsForControlEvents(ui::ControlEventValueChanged);
    EXPECT_EQ(editor->endRepeatText(), "1 Apr 2026");
    screenshot("editor_end_repeat");
    ASSERT_TRUE(editor->done());
    ASSERT_EQ(owner->actions, (std::vector<EventEditViewAction>{EventEditViewAction::Saved}));
    // The 1st of April is the last day; Berlin's summer time makes its end 21:59:59 UTC.
    std::string text;
    // The store names the new file itself, so the folder is searched by title. Binary mode keeps
    // the line endings the next check includes. If no file matches, the text stays empty and the
    // check fails.
    for (auto& f : fs::directory_iterator(dir / "vdir" / "work")) {
        std::ifstream in(f.path(), std::ios::binary);
        std::string t((std::istreambuf_iterator<char>(in)), {});
        if (t.find("SUMMARY:Course") != std::string::npos)
            text = t;
    }
    EXPECT_NE(text.find("RRULE:FREQ=WEEKLY;UNTIL=20260401T215959Z\r\n"), std::string::npos) << text;
    // Weekly from 18 March gives 25 March, 1 April and 8 April. The chosen day itself still counts
    // and the following week doesn't.
    EXPECT_EQ(eventsOn(2026, 4, 1).size(), 1u);
    EXPECT_TRUE(eventsOn(2026, 4, 8).empty());
}

class ViewerTest : public EventScreensTest {
protected:
    // Opens the named event of a day in March 2026. The lookup uses EXPECT because ASSERT can't be
    // used in a function that returns a value. A missing event therefore fails the test but goes
    // on with null instead of dereferencing the end iterator.
    std::shared_ptr<EventViewController> showViewer(const std::string& title, int day, ui::Size size = {1024, 768}) {
        auto events = eventsOn(2026, 3, day);
        auto it = std::find_if(events.begin(), events.end(), [&](auto& e) { return e->title() == title; });
        EXPECT_NE(it, events.end());
        owner = std::make_shared<ViewerOwner>();
        auto viewer = std::make_shared<EventViewController>();
        viewer->setEvent(it == events.end() ? nullptr : *it);
        viewer->setEventStore(eventStore);
        viewer->setAllowsEditing(true);
        viewer->setDelegate(owner);
        show(ui::NavigationController::initWithRootViewController(viewer), size);
        return viewer;
    }
    std::shared_ptr<ViewerOwner> owner;
};

TEST_F(ViewerTest, ShowsTheEventAndDeletesOnlyThisOccurrenceOfASeries) {
    auto viewer = showViewer("Stand-up", 23);
    auto rows = viewer->displayedRows();
    ASSERT_GE(rows.size(), 4u);
    // Rows are grouped by section: the first holds title, times and repetition, the second the
    // calendar, the third the alerts.
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Stand-up", "Monday, 23 March 2026", "from 09:00 to 09:30", "Every Week, 4 times"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"Work"}));
    EXPECT_EQ(rows[2], (std::vector<std::string>{"15 minutes before"}));
    screenshot("viewer_tablet");

    viewer->deleteEvent();
    settle();
    auto sheet = presentedAlert(*viewer->navigationController());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->actions()[0]->title(), "Delete This Event Only");
    sheet->chooseAction(sheet->actions()[0]);
    EXPECT_EQ(owner->actions, (std::vector<EventViewAction>{EventViewAction::Deleted}));
    EXPECT_TRUE(eventsOn(2026, 3, 23).empty());
    // The weeks on both sides must survive, which tells deleting one occurrence from deleting the
    // series or its rest.
    for (int day : {16, 30}) {
        auto rest = eventsOn(2026, 3, day);
        ASSERT_EQ(rest.size(), 1u) << day;
        EXPECT_EQ(rest[0]->title(), "Stand-up");
    }
}

// One rule mixes both forms: INTERVAL=2 needs the plural "2 days", while COUNT=1 must read "once".
// The two alarms lie one minute before and one minute after the start, so both directions are
// checked in the singular.
TEST_F(ViewerTest, CountsOfOneAreSaidInTheSingular) {
    writeIcs("home", "counts.ics",
             "UID:counts-1\r\nDTSTART:20260319T090000Z\r\nDTEND:20260319T100000Z\r\nRRULE:FREQ=DAILY;INTERVAL=2;COUNT=1\r\n"
             "SUMMARY:Counts\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:x\r\nTRIGGER:-PT1M\r\nEND:VALARM\r\n"
             "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:x\r\nTRIGGER:PT1M\r\nEND:VALARM\r\n");
    // A new store over the same folder picks up the added file. The viewers below receive this
    // one, since showViewer reads the fixture's member.
    eventStore = store::EventStore::create((dir / "vdir").string(), false);
    struct Case {
        const char* locale;
        const char* language;
        std::vector<std::string> repeat, alerts;
    } cases[] = {
        {"en_GB", "en", {"Every 2 days, once"}, {"1 minute before", "1 minute after"}},
        {"de_DE", "de", {"Alle 2 Tage, einmal"}, {"1 Minute vorher", "1 Minute danach"}},
        {"nl_NL", "nl", {"Elke 2 dagen, eenmaal"}, {"1 minuut ervoor", "1 minuut erna"}},
    };
    for (const auto& c : cases) {
        foundation::ScopedEnvironment language(c.locale, "Europe/Berlin", {c.language});
        auto rows = showViewer("Counts", 19)->displayedRows();
        ASSERT_GE(rows.size(), 3u) << c.language;
        // The repetition is the last line of the first section, so back() finds it however many
        // lines come before.
        EXPECT_EQ(rows[0].back(), c.repeat[0]) << c.language;
        EXPECT_EQ(rows[2], c.alerts) << c.language;
        window.reset();
    }
}

// Done, the first of the right-hand buttons, only reports. An edit goes another way: no
// EditorOwner is involved, so the viewer itself has to have the change saved, dismiss the editor
// and show the new title.
TEST_F(ViewerTest, DoneReportsZeroAndEditSavesThroughTheViewer) {
    auto viewer = showViewer("Dentist", 18, {390, 844});
    ASSERT_TRUE(viewer->event());
    screenshot("viewer_phone");
    const std::string id = viewer->event()->calendarItemIdentifier();
    EXPECT_EQ(viewer->displayedRows()[0][2], "from 10:00 to 11:00");
    viewer->navigationItem()->rightBarButtonItems()[0]->perform();
    EXPECT_EQ(owner->actions, (std::vector<EventViewAction>{EventViewAction::Done}));

    auto editor = viewer->edit();
    ASSERT_TRUE(editor);
    settle();
    window->layoutIfNeeded();
    // An existing event gets "Done" where a new one has "Add".
    EXPECT_EQ(editor->navigationItem()->rightBarButtonItem()->displayTitle(), "Done");
    editor->titleField()->setText("Dentist, check-up");
    ASSERT_TRUE(editor->done());
    settle();
    EXPECT_EQ(viewer->presentedViewController(), nullptr) << "the editor is gone";
    ASSERT_TRUE(eventStore->calendarItemWithIdentifier(id));
    EXPECT_EQ(eventStore->calendarItemWithIdentifier(id)->title(), "Dentist, check-up");
    EXPECT_EQ(viewer->displayedRows()[0][0], "Dentist, check-up");
}

class ChooserTest : public EventScreensTest {};

struct ChooserSpy : CalendarChooserDelegate {
    std::vector<std::vector<std::string>> changes;
    int finished = 0;
    // Copies the identifiers during the callback, so a later toggle can't alter what was recorded
    // for an earlier one.
    void calendarChooserSelectionDidChange(CalendarChooser& c) override {
        std::vector<std::string> ids;
        for (auto& cal : c.selectedCalendars())
            ids.push_back(cal->calendarIdentifier());
        changes.push_back(ids);
    }
    void calendarChooserDidFinish(CalendarChooser&) override { ++finished; }
};

TEST_F(ChooserTest, ListsEveryCalendarAndReportsEachToggle) {
    auto chooser = CalendarChooser::initWithSelectionStyle(CalendarChooserSelectionStyle::Multiple,
                                                           CalendarChooserDisplayStyle::AllCalendars,
                                                           store::EntityType::Event, eventStore);
    chooser->setShowsDoneButton(true);
    chooser->setShowsCancelButton(false);
    chooser->setSelectedCalendars({eventStore->calendarWithIdentifier("work")});
    auto spy = std::make_shared<ChooserSpy>();
    chooser->setDelegate(spy);
    show(ui::NavigationController::initWithRootViewController(chooser), {390, 844});
    EXPECT_TRUE(chooser->navigationItem()->rightBarButtonItem());
    EXPECT_FALSE(chooser->navigationItem()->leftBarButtonItem());

    auto table = chooser->tableView();
    ASSERT_EQ(table->numberOfRowsInSection(0), 2);
    auto home = table->cellForRowAtIndexPath({0, 0});
    ASSERT_TRUE(home);
    EXPECT_EQ(home->textLabel()->text(), "Home");
    EXPECT_EQ(home->accessoryType(), ui::TableViewCellAccessoryType::None);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->accessoryType(), ui::TableViewCellAccessoryType::Checkmark);
    screenshot("chooser_phone");

    // Converts a row to window coordinates when called, so each tap uses the table's current
    // layout.
    auto rowAt = [&](int r) { return table->convertRect(table->rectForRowAtIndexPath({0, r}), nullptr); };
    tap({rowAt(0).midX(), rowAt(0).midY()});
    tap({rowAt(1).midX(), rowAt(1).midY()});
    // Starting from "work", tapping Home gives both and tapping Work leaves "home". Home comes
    // first although Work was selected earlier, so the order is the list's and not that of
    // selection.
    EXPECT_EQ(spy->changes, (std::vector<std::vector<std::string>>{{"home", "work"}, {"home"}}));
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->accessoryType(), ui::TableViewCellAccessoryType::Checkmark);
    chooser->navigationItem()->rightBarButtonItem()->perform();
    EXPECT_EQ(spy->finished, 1);
}

TEST_F(EditorTest, LocationNotesAndRepeatAreTypedChosenAndSaved) {
    auto event = store::Event::eventWithEventStore(eventStore);
    event->setStartDate(at(2026, 3, 18, 15, 0));
    event->setEndDate(at(2026, 3, 18, 16, 0));
    auto editor = showEditor(event);
    EXPECT_EQ(editor->repeatTitles(),
              (std::vector<std::string>{"None", "Every Day", "Every Week", "Every 2 Weeks", "Every Month", "Every Year"}));
    editor->titleField()->setText("Choir");

    tapView(editor->locationField());
    ASSERT_TRUE(editor->locationField()->isFirstResponder());
    window->sendText("St. Mary's, hall 2; upstairs");
    // Tapping the notes row must move the focus from the location to the notes, or the text sent
    // next would end up in the wrong field.
    tapRow(*editor, EventEditViewController::Row::Notes);
    ASSERT_TRUE(editor->notesView()->isFirstResponder());
    window->sendText("bring the scores");
    // The line break starts a new sentence, which is why "and a pencil" is expected with a capital
    // A.
    window->sendKey({"Return"});
    window->sendText("and a pencil");

    tapRow(*editor, EventEditViewController::Row::Repeat);
    auto repeat = editor->repeatPicker();
    ASSERT_TRUE(repeat->window()) << "the repeat choices open inline";
    ui::Rect wheel = repeat->convertRect(repeat->bounds(), nullptr);
    // Two rows down per tap below the middle: "Every 2 Weeks" is the fourth choice.
    for (int guard = 0; editor->selectedRepeat() < 3 && guard < 5; ++guard)
        tap({wheel.midX(), wheel.midY() + double(std::min<size_t>(2, 3 - editor->selectedRepeat())) * repeat->rowHeight()});
    ASSERT_EQ(editor->selectedRepeat(), 3u);
    screenshot("editor_all_fields_tablet");

    ASSERT_TRUE(editor->done());
    // Fourteen days after 18 March is 1 April. That day must have the event and 25 March must not,
    // which shows the interval of 2 in the expanded dates as well as in the rule.
    auto saved = eventsOn(2026, 4, 1);
    ASSERT_EQ(saved.size(), 1u) << "every two weeks from 18 March";
    EXPECT_EQ(saved[0]->title(), "Choir");
    EXPECT_EQ(saved[0]->location(), "St. Mary's, hall 2; upstairs");
    EXPECT_EQ(saved[0]->notes(), "Bring the scores\nAnd a pencil");
    ASSERT_EQ(saved[0]->recurrenceRules().size(), 1u);
    EXPECT_EQ(saved[0]->recurrenceRules()[0].frequency(), store::RecurrenceFrequency::Weekly);
    EXPECT_EQ(saved[0]->recurrenceRules()[0].interval(), 2);
    EXPECT_TRUE(eventsOn(2026, 3, 25).empty());

    // Opened again (on a phone), the form shows what was saved.
    auto again = showEditor(saved[0], {390, 844});
    // Reads the saved occurrence back into a new form, so text and rule must survive the way
    // through the store. The rule has to select its existing choice and not add a seventh.
    EXPECT_EQ(again->locationField()->text(), "St. Mary's, hall 2; upstairs");
    EXPECT_EQ(again->notesView()->text(), "Bring the scores\nAnd a pencil");
    EXPECT_EQ(again->selectedRepeat(), 3u);
    EXPECT_EQ(again->repeatTitles().size(), 6u) << "no Custom choice for a rule the choices express";
    screenshot("editor_all_fields_phone");
}

// The rule names two weekdays, which none of the six fixed choices can say, so it appears as an
// extra last choice and is selected. 19 March 2026 is a Thursday and the 21st a Saturday, so these
// two days show whether both weekdays are still there.
TEST_F(EditorTest, ARuleTheChoicesCannotExpressStaysUnlessChanged) {
    writeIcs("home", "custom.ics",
             "UID:custom-1\r\nDTSTART:20260319T170000Z\r\nDTEND:20260319T180000Z\r\nSUMMARY:Yoga\r\n"
             "RRULE:FREQ=WEEKLY;BYDAY=TH,SA;UNTIL=20260430T235959Z\r\nLOCATION:Gym\r\n");
    eventStore->refresh();
    // Looks the day up anew on each call, so after a save the caller gets the event as it is
    // stored then.
    auto find = [&](int day) {
        auto events = eventsOn(2026, 3, day);
        auto it = std::find_if(events.begin(), events.end(), [](auto& e) { return e->title() == "Yoga"; });
        return it == events.end() ? nullptr : *it;
    };
    auto yoga = find(19);
    ASSERT_TRUE(yoga);
    auto editor = showEditor(yoga, {390, 844});
    ASSERT_EQ(editor->repeatTitles().back(), "Weekly on Thursday and Saturday");
    EXPECT_EQ(editor->selectedRepeat(), editor->repeatTitles().size() - 1);
    EXPECT_EQ(editor->locationField()->text(), "Gym");
    ASSERT_TRUE(editor->indexPathOfRow(EventEditViewController::Row::EndRepeat)) << "the rule's end is shown";
    screenshot("editor_custom_phone");

    // Other edits leave the rule as it was written.
    editor->notesView()->setText("Mat");
    ASSERT_TRUE(editor->done());
    settle();
    auto sheet = presentedAlert(*editor->navigationController());
    ASSERT_TRUE(sheet) << "an occurrence of a series asks first";
    ASSERT_EQ(sheet->actions()[1]->title(), "Save for Future Events");
    sheet->chooseAction(sheet->actions()[1]);
    // Reads the file that was written at the start, so the series must have been saved in place.
    // The whole rule line is compared, down to its UNTIL, because a rewritten rule could mean the
    // same and still differ.
    std::ifstream in(dir / "vdir" / "home" / "custom.ics", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("RRULE:FREQ=WEEKLY;BYDAY=TH,SA;UNTIL=20260430T235959Z\r\n"), std::string::npos) << text;
    ASSERT_TRUE(find(21)) << "Saturdays still";

    // Choosing "None" from the first occurrence ends the repetition; the end goes with it.
    yoga = find(19);
    editor = showEditor(yoga);
    editor->repeatPicker()->selectRow(0, 0, false);
    editor->repeatPicker()->delegate()->didSelectRow(*editor->repeatPicker(), 0, 0);
    EXPECT_FALSE(editor->indexPathOfRow(EventEditViewController::Row::EndRepeat));
    ASSERT_TRUE(editor->done());
    settle();
    sheet = presentedAlert(*editor->navigationController());
    ASSERT_TRUE(sheet);
    // A new repetition is for the series from here on: nothing else is offered.
    ASSERT_EQ(sheet->actions().size(), 2u);
    EXPECT_EQ(sheet->actions()[0]->title(), "Save for Future Events");
    sheet->chooseAction(sheet->actions()[0]);
    // The first occurrence stays as a single event, while the Saturday after it and the next
    // Thursday are gone.
    EXPECT_TRUE(find(19));
    EXPECT_FALSE(find(21));
    EXPECT_FALSE(find(26));
}

// The rule runs every three months from 20 March: 20 June, 20 September and 20 December. The text
// names that last occurrence, not the rule's limit, which is already 1 January 2027 in Berlin.
// 17:00 UTC reads 18:00, as summer time hasn't begun on 20 March. The escaped commas and line
// breaks must come out plain.
TEST_F(ViewerTest, ShowsLocationRepetitionAndNotes) {
    writeIcs("home", "full.ics",
             "UID:full-1\r\nDTSTART:20260320T170000Z\r\nDTEND:20260320T180000Z\r\nSUMMARY:Board meeting\r\n"
             "LOCATION:Room 4\\, floor 2\r\nRRULE:FREQ=MONTHLY;INTERVAL=3;UNTIL=20261231T230000Z\r\n"
             "DESCRIPTION:Agenda:\\n1. Budget\\n2. Hiring\\, interns and a very long line that has to wrap "
             "on a narrow phone screen\r\nURL:https://example.org/board\r\n");
    eventStore->refresh();
    auto viewer = showViewer("Board meeting", 20, {390, 844});
    auto rows = viewer->displayedRows();
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Board meeting", "Room 4, floor 2", "Friday, 20 March 2026",
                                                 "from 18:00 to 19:00", "Every 3 months, until 20 Dec 2026"}));
    EXPECT_EQ(rows[2], (std::vector<std::string>{
                           "Agenda:\n1. Budget\n2. Hiring, interns and a very long line that has to wrap on a narrow phone screen",
                           "https://example.org/board"}));
    auto table = viewer->tableView();
    // Section 2 holds the notes. On a phone 390 points wide, three written lines with a long last
    // one must take more than 72 points, so a row with a fixed height or cut text would fail.
    EXPECT_GT(table->rectForRowAtIndexPath({2, 0}).height(), 4 * 18.0) << "the notes get the lines they need";
    screenshot("viewer_all_fields_phone");
    viewer = showViewer("Board meeting", 20);
    screenshot("viewer_all_fields_tablet");
}

TEST_F(EditorTest, PhoneLayoutRendersTheEditor) {
    auto existing = eventsOn(2026, 3, 23);
    ASSERT_FALSE(existing.empty());
    auto editor = showEditor(existing[0], {390, 844});
    // Position 4 in the list of alert choices is 15 minutes before, so the form must find the
    // choice from the stored alarm.
    EXPECT_EQ(editor->selectedAlert(), 4u) << "the stored 15-minute alert is selected";
    screenshot("editor_existing_phone");
}

} // namespace
