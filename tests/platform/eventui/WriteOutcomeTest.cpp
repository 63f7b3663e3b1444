/*
 * Checks what the user is told when a write to the store fails, and what each way on then does to
 * the screen and to the file. The first test is a table that calls WriteOutcome directly and needs
 * no screen. The others drive a real viewer and editor over an .ics file, which they make
 * read-only, rewrite or remove as another program would. They share one pattern: cause the
 * failure, press Done or Delete, settle, read the alert, choose a button, settle again, then
 * compare the viewer, the file and the actions reported to the delegate.
 */
#include "EventUiTestSupport.h"

#include "platform/eventui/EventEditViewController.h"
#include "platform/eventui/EventViewController.h"
#include "platform/eventui/WriteOutcome.h"
#include "platform/ui/controllers/NavigationController.h"

#include <sys/stat.h>

using namespace eventui;
using namespace qmtest;
using Op = WriteOutcome::Operation;
using Choice = WriteOutcome::Choice;
using Code = store::StoreError::Code;
using Reason = store::StoreError::Reason;

namespace {

// Keeps the order of the buttons, so comparing the whole vector fails on a missing, an extra or a
// moved button alike.
std::vector<std::string> titlesOf(const ui::AlertController& alert) {
    std::vector<std::string> out;
    for (auto& a : alert.actions())
        out.push_back(a->title());
    return out;
}

// Null when nothing is presented on the controller, and also when what is presented is not an
// alert. Callers therefore assert on the result before they use it.
std::shared_ptr<ui::AlertController> alertOn(ui::ViewController& vc) {
    return std::dynamic_pointer_cast<ui::AlertController>(vc.presentedViewController());
}

// Finds the button by its exact title, so callers pass the English words. It returns right after
// choosing and does not go on walking the actions of an alert that has just been answered. An
// absent title marks the test as failed but does not stop it.
void choose(ui::AlertController& alert, const std::string& title) {
    for (auto& a : alert.actions())
        if (a->title() == title) {
            alert.chooseAction(a);
            return;
        }
    ADD_FAILURE() << "no button " << title << " in the alert";
}

class WriteOutcomeTest : public EventScreensTest {};

// Each kind of failure gets its own words and the ways on that can help.
TEST_F(WriteOutcomeTest, EachFailureIsToldInWordsWithItsWaysOn) {
    // One failure and the alert expected for it. The title and choices must match exactly, choices
    // in order too; says is only a piece that the message has to contain.
    struct Case {
        const char* label;
        Op op;
        Code code;
        Reason reason;
        bool editing;
        std::string title, says;
        std::vector<Choice> choices;
    };
    // Keep Editing is expected just in the rows where editing is true, as a tick or a removal has
    // no form to go back to. TooBig lacks Try Again because the same content would fail again. The
    // two clashes offer Keep Mine and Keep Theirs in place of Try Again and Discard.
    const std::vector<Case> cases = {
        {"disk full", Op::SaveEvent, Code::Io, Reason::DiskFull, true, "Cannot Save Event", "The disk is full",
         {Choice::TryAgain, Choice::KeepEditing, Choice::Discard}},
        {"read-only folder", Op::SaveEvent, Code::Io, Reason::ReadOnly, true, "Cannot Save Event", "read-only",
         {Choice::TryAgain, Choice::KeepEditing, Choice::Discard}},
        {"no permission, a tick", Op::TickReminder, Code::Io, Reason::NoPermission, false, "Cannot Change Reminder",
         "no permission", {Choice::TryAgain, Choice::Discard}},
        {"too big: trying again cannot help", Op::SaveReminder, Code::Io, Reason::TooBig, true,
         "Cannot Save Reminder", "too big to be read back", {Choice::KeepEditing, Choice::Discard}},
        {"an unknown failure keeps the system's words", Op::DeleteReminder, Code::Io, Reason::Unknown, false,
         "Cannot Delete Reminder", "(cannot write in /x: Input/output error)", {Choice::TryAgain, Choice::Discard}},
        {"a clash shows both titles", Op::SaveEvent, Code::Conflict, Reason::Unknown, true,
         "Changed by Another Program", "Theirs: “Their lunch”\nYours: “My lunch”",
         {Choice::KeepMine, Choice::KeepTheirs, Choice::KeepEditing}},
        {"a clash on a removal", Op::DeleteEvent, Code::Conflict, Reason::Unknown, false,
         "Changed by Another Program", "“Their lunch”. Delete it all the same?", {Choice::KeepMine, Choice::KeepTheirs}},
        {"deleted elsewhere", Op::SaveEvent, Code::DeletedElsewhere, Reason::Unknown, true, "Event Deleted Elsewhere",
         "Save it again?", {Choice::SaveAgain, Choice::KeepEditing, Choice::Discard}},
    };
    for (const auto& c : cases) {
        // The same system text goes in with each row, but only the Unknown row requires it in the
        // message. The last two arguments are their title and ours, in that order; swapping them
        // would break the "Theirs"/"Yours" row.
        auto alert = WriteOutcome::alertFor(c.op, {c.code, "cannot write in /x: Input/output error", c.reason},
                                            c.editing, "Their lunch", "My lunch");
        EXPECT_EQ(alert.title, c.title) << c.label;
        EXPECT_NE(alert.message.find(c.says), std::string::npos) << c.label << ": " << alert.message;
        EXPECT_EQ(alert.choices, c.choices) << c.label;
    }
    // The words of a choice depend on the operation: KeepMine reads "Delete Anyway" for a removal,
    // but "Keep Mine" when a save clashes.
    EXPECT_EQ(WriteOutcome::choiceTitle(Op::DeleteEvent, Choice::KeepMine), "Delete Anyway");
    EXPECT_EQ(WriteOutcome::choiceTitle(Op::DeleteEvent, Choice::Discard), "Don’t Delete");

    // Every text of every alert in German and Dutch too.
    for (const char* language : {"de", "nl"}) {
        foundation::ScopedEnvironment local(language, "Europe/Berlin", std::vector<std::string>{language});
        for (const auto& c : cases) {
            // The detail is "x" here because the Unknown row quotes it as it is. With the English
            // detail from above, its says text would turn up in the German message as well and
            // fail the check below.
            auto alert = WriteOutcome::alertFor(c.op, {c.code, "x", c.reason}, c.editing, "A", "B");
            // Title, message and button titles are joined so that one search covers them all.
            std::string all = alert.title + alert.message;
            for (Choice choice : alert.choices)
                all += WriteOutcome::choiceTitle(c.op, choice);
            EXPECT_EQ(all.find("EKUI_"), std::string::npos) << language << " " << c.label << ": " << all;
            // Finding the English piece here would mean that the message had stayed in English.
            EXPECT_EQ(alert.message.find(c.says), std::string::npos) << language << " " << c.label;
        }
    }
}

// The viewer's editor: a Done that does not land keeps the editor up with the
// alert, and the viewer never shows the unsaved title.
class ViewerWrites : public EventScreensTest {
protected:
    // Records what the viewer reports, in order. An empty list means that the viewer has not told
    // its owner of any ending.
    struct Owner : EventViewDelegate {
        std::vector<EventViewAction> actions;
        void didCompleteWithAction(EventViewController&, EventViewAction action) override { actions.push_back(action); }
    };
    void SetUp() override {
        // Goes first: dir and eventStore, used below, come from the base fixture.
        EventScreensTest::SetUp();
        file = dir / "vdir" / "home" / "single.ics";
        auto events = eventsOn(2026, 3, 18);
        auto it = std::find_if(events.begin(), events.end(), [](auto& e) { return e->title() == "Dentist"; });
        // Stops before *it is read. A fatal failure in SetUp also makes GoogleTest skip the test
        // body, so no test runs with a null viewer.
        ASSERT_NE(it, events.end());
        owner = std::make_shared<Owner>();
        viewer = std::make_shared<EventViewController>();
        viewer->setEvent(*it);
        viewer->setEventStore(eventStore);
        viewer->setAllowsEditing(true);
        viewer->setDelegate(owner);
        show(ui::NavigationController::initWithRootViewController(viewer));
    }
    // Opens the editor, types a title and presses Done.
    std::shared_ptr<EventEditViewController> editTitle(const std::string& title) {
        // For tests where the file is already in its final state before the editor opens. A test
        // that has to change the file between opening and Done does these steps itself. The
        // returned pointer keeps the editor usable whether or not Done closed it.
        auto editor = viewer->edit();
        settle();
        editor->titleField()->setText(title);
        editor->done();
        settle();
        return editor;
    }
    // Reads the file afresh on each call and gives an empty string if it cannot be opened. Binary
    // mode keeps the "\r\n" that theyRetitle searches for.
    std::string onDisk() const {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Another program rewrites the title.
    void theyRetitle(const std::string& title) {
        std::string text = onDisk();
        auto at = text.find("SUMMARY:");
        // Replaces from "SUMMARY:" up to, but not including, the line end: for "SUMMARY:Dentist"
        // that is 15 characters, and the "\r\n" stays. Without a SUMMARY line, at is npos and
        // replace throws. The title goes in raw, so it must not hold characters that iCalendar
        // escapes, such as a comma.
        text.replace(at, text.find("\r\n", at) - at, "SUMMARY:" + title);
        // The unnamed stream is closed at the end of this statement, so the text is complete
        // before the rename puts it in place of the old file in one step.
        std::ofstream(dir / "vdir" / "home" / ".other.tmp", std::ios::binary) << text;
        fs::rename(dir / "vdir" / "home" / ".other.tmp", file);
    }
    fs::path file;
    std::shared_ptr<Owner> owner;
    std::shared_ptr<EventViewController> viewer;
};

TEST_F(ViewerWrites, AFailedDoneKeepsTheEditorUpAndTryAgainLandsOnceTheFileCanBeWritten) {
    // Kept to show that a failed save leaves the file as it was, byte for byte.
    const std::string before = onDisk();
    ::chmod(file.c_str(), 0444);
    auto editor = editTitle("Dentist, check-up");
    auto alert = alertOn(*editor);
    ASSERT_TRUE(alert) << "no alert on the editor";
    EXPECT_EQ(alert->title(), "Cannot Save Event");
    EXPECT_NE(alert->message().find("no permission"), std::string::npos) << alert->message();
    EXPECT_EQ(titlesOf(*alert), (std::vector<std::string>{"Try Again", "Keep Editing", "Discard"}));
    // The viewer presents the navigation controller around the editor, while the alert sits on the
    // editor itself. That is why the two are looked up on different controllers.
    EXPECT_EQ(viewer->presentedViewController(), editor->navigationController()) << "the editor stays up";
    EXPECT_EQ(viewer->displayedRows()[0][0], "Dentist") << "the viewer shows only what is on disk";
    EXPECT_EQ(onDisk(), before);

    // Still read-only: asked again.
    choose(*alert, "Try Again");
    settle();
    // Fetched again, since the first alert has been answered and the new failure presents its own.
    alert = alertOn(*editor);
    ASSERT_TRUE(alert) << "a Try Again that fails asks again";
    ::chmod(file.c_str(), 0644);
    choose(*alert, "Try Again");
    settle();
    EXPECT_EQ(viewer->presentedViewController(), nullptr) << "landed: the editor closed";
    // iCalendar escapes a comma in text, so the file holds "Dentist\, check-up" while the viewer's
    // row shows the plain comma.
    EXPECT_NE(onDisk().find("SUMMARY:Dentist\\, check-up"), std::string::npos);
    EXPECT_EQ(viewer->displayedRows()[0][0], "Dentist, check-up");
}

TEST_F(ViewerWrites, DiscardAndCancelAfterKeepEditingShowWhatIsOnDisk) {
    // The screen that opened the viewer (a search's results) shows this very object.
    const auto shown = viewer->event();
    ::chmod(file.c_str(), 0444);
    // The file stays read-only to the end of this test, so both rounds fail to save and differ
    // only in how the user leaves the editor.
    auto editor = editTitle("Never saved");
    auto alert = alertOn(*editor);
    ASSERT_TRUE(alert);
    choose(*alert, "Keep Editing");
    settle();
    EXPECT_EQ(viewer->presentedViewController(), editor->navigationController());
    EXPECT_EQ(editor->titleField()->text(), "Never saved") << "nothing typed is lost";
    editor->cancel();
    settle();
    // The form still holds what was typed: Cancel asks first.
    auto question = std::dynamic_pointer_cast<ui::AlertController>(editor->presentedViewController());
    ASSERT_TRUE(question);
    choose(*question, "Discard Changes");
    settle();
    EXPECT_EQ(viewer->presentedViewController(), nullptr);
    EXPECT_EQ(viewer->displayedRows()[0][0], "Dentist");
    EXPECT_EQ(viewer->event()->title(), "Dentist");

    // Second way out: Discard in the failure alert itself closes the editor at once, without the
    // question that Cancel asked.
    editor = editTitle("Never saved either");
    alert = alertOn(*editor);
    ASSERT_TRUE(alert);
    choose(*alert, "Discard");
    settle();
    EXPECT_EQ(viewer->presentedViewController(), nullptr);
    EXPECT_EQ(viewer->displayedRows()[0][0], "Dentist");
    // The pointer was taken before any editing, so this catches a typed title left behind in the
    // shared event even if the viewer had moved on to another object.
    EXPECT_EQ(shown->title(), "Dentist") << "the object others show holds the form's title";
    EXPECT_TRUE(owner->actions.empty()) << "the viewer stays";
}

TEST_F(ViewerWrites, AClashAsksAndEitherChoiceEndsWithItOnDisk) {
    // Keep Theirs: the viewer shows their title, which stays on disk.
    auto editor = viewer->edit();
    settle();
    // Has to come after the editor has opened and before Done, so that the form was filled from
    // the older version. This is why editTitle is not used here.
    theyRetitle("Dentist at 11");
    editor->titleField()->setText("Dentist with Bo");
    editor->done();
    settle();
    auto alert = alertOn(*editor);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Changed by Another Program");
    EXPECT_NE(alert->message().find("Theirs: “Dentist at 11”\nYours: “Dentist with Bo”"), std::string::npos)
        << alert->message();
    EXPECT_EQ(titlesOf(*alert), (std::vector<std::string>{"Keep Mine", "Keep Theirs", "Keep Editing"}));
    choose(*alert, "Keep Theirs");
    settle();
    EXPECT_EQ(viewer->presentedViewController(), nullptr);
    EXPECT_EQ(viewer->displayedRows()[0][0], "Dentist at 11");
    EXPECT_NE(onDisk().find("SUMMARY:Dentist at 11"), std::string::npos);

    // Keep Mine: ours lands over their newest version.
    editor = viewer->edit();
    settle();
    theyRetitle("Dentist at 12");
    editor->titleField()->setText("Dentist with Bo");
    editor->done();
    settle();
    alert = alertOn(*editor);
    ASSERT_TRUE(alert);
    // The alert was raised over "Dentist at 12". Keep Mine must still land on top of this newer
    // version and not raise a second clash.
    theyRetitle("Dentist at 13"); // they write once more while the question is up
    choose(*alert, "Keep Mine");
    settle();
    EXPECT_EQ(viewer->presentedViewController(), nullptr);
    EXPECT_NE(onDisk().find("SUMMARY:Dentist with Bo"), std::string::npos) << onDisk();
    EXPECT_EQ(viewer->displayedRows()[0][0], "Dentist with Bo");
}

TEST_F(ViewerWrites, AnEventDeletedElsewhereComesBackWithSaveAgainOrClosesWithDiscard) {
    auto editor = viewer->edit();
    settle();
    fs::remove(file);
    // Lets the store notice that the file is gone before Done is pressed, so the save meets a
    // deleted event and not a changed one.
    eventStore->refresh();
    editor->titleField()->setText("Dentist again");
    editor->done();
    settle();
    auto alert = alertOn(*editor);
    ASSERT_TRUE(alert);
    EXPECT_EQ(titlesOf(*alert), (std::vector<std::string>{"Save Again", "Keep Editing", "Discard"}));
    choose(*alert, "Save Again");
    settle();
    EXPECT_EQ(viewer->presentedViewController(), nullptr);
    // Looks at the same path as before the removal; a copy saved under a new file name would not
    // pass.
    ASSERT_TRUE(fs::exists(file)) << "brought back under its own name";
    EXPECT_NE(onDisk().find("SUMMARY:Dentist again"), std::string::npos);
    EXPECT_EQ(viewer->displayedRows()[0][0], "Dentist again");

    // Needs the first half to have succeeded: the event is back on disk and the viewer still shows
    // it, so it can be removed a second time.
    editor = viewer->edit();
    settle();
    fs::remove(file);
    eventStore->refresh();
    editor->titleField()->setText("Gone for good");
    editor->done();
    settle();
    alert = alertOn(*editor);
    ASSERT_TRUE(alert);
    choose(*alert, "Discard");
    settle();
    EXPECT_FALSE(fs::exists(file));
    // Exactly one action for the whole test, so Save Again in the first half must have reported
    // none. Discarding a save that merely failed leaves the viewer open; here there is no event
    // left to show.
    EXPECT_EQ(owner->actions, (std::vector<EventViewAction>{EventViewAction::Deleted})) << "the viewer of it closes";
}

TEST_F(ViewerWrites, ADeleteOfAnEventChangedElsewhereAsksFirst) {
    // Done before deleteEvent, so the viewer still holds the event under its old title when the
    // removal starts.
    theyRetitle("Dentist moved");
    viewer->deleteEvent();
    settle();
    auto sheet = alertOn(*viewer);
    ASSERT_TRUE(sheet);
    // The first alert is the ordinary confirmation, answered by position: its first button has to
    // be the one that deletes. The clash is asked about only after that, in a second alert on the
    // same viewer.
    sheet->chooseAction(sheet->actions()[0]);
    settle();
    auto alert = alertOn(*viewer);
    ASSERT_TRUE(alert) << "the removal did not land and nothing said so";
    EXPECT_NE(alert->message().find("“Dentist moved”"), std::string::npos) << alert->message();
    // While the question is up, nothing may have happened yet: no action reported and the file
    // still there. Both change only after Delete Anyway.
    EXPECT_TRUE(owner->actions.empty());
    EXPECT_TRUE(fs::exists(file));
    choose(*alert, "Delete Anyway");
    settle();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(owner->actions, (std::vector<EventViewAction>{EventViewAction::Deleted}));
}

} // namespace
