/*
 * Checks what becomes of an open editor when the user clicks outside its popover, when the app is
 * asked to quit, and when other work waits for the editor to go. The fixture presents the editor
 * inside a navigation controller. The tests then look for an alert over the editor, choose one of
 * its actions and read the outcome from root's presented controller and from counters. Taps and
 * answers take effect through settle(), so checks that depend on them come after it. An answer
 * that keeps the editor open leaves it ready for the next question in the same test.
 */
#include "ControllerTestSupport.h"

#include "platform/foundation/ScopedEnvironment.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/EditingController.h"
#include "platform/ui/controllers/NavigationController.h"
#include "platform/ui/controllers/PresentationController.h"
#include "platform/ui/controllers/UnsavedChanges.h"

using namespace ui;
using namespace qmtest;
using foundation::DeviceIdiom;

namespace {

// An editor as a form would be: modified or not, closing itself when discarded or saved.
class FakeEditor : public ViewController, public EditingController {
public:
    bool modified = false;
    // Decides both what saveChanges() returns and whether it closes the editor: with false the
    // editor stays presented and only the counter moves.
    bool saves = true;
    int discarded = 0, saved = 0;
    bool isModified() const override { return modified; }
    void discardChanges() override {
        ++discarded;
        dismissViewControllerAnimated(true);
    }
    bool saveChanges() override {
        ++saved;
        if (saves)
            dismissViewControllerAnimated(true);
        return saves;
    }
};

// Gives null when nothing is presented and also when the presented controller is not an alert, so
// a test can use it as "is a question showing".
std::shared_ptr<AlertController> questionOver(ViewController& vc) {
    return std::dynamic_pointer_cast<AlertController>(vc.presentedViewController());
}

// Takes the first exact match, so the title must be in the language the alert was built in; an
// unknown title gives null.
std::shared_ptr<AlertAction> actionTitled(AlertController& alert, const std::string& title) {
    for (const auto& a : alert.actions())
        if (a->title() == title)
            return a;
    return nullptr;
}

class UnsavedChangesTest : public ControllerTest {
protected:
    // A root with an editor in a navigation controller, presented as a popover.
    void SetUp() override {
        ControllerTest::SetUp();
        root = spy("R");
        window = shownWindow(root);
        editor = std::make_shared<FakeEditor>();
        nav = NavigationController::initWithRootViewController(editor);
        nav->setPreferredContentSize({400, 500});
        nav->setModalPresentationStyle(ModalPresentationStyle::Popover);
        nav->popoverPresentationController()->setSourceView(root->view());
        // The anchor spans x 900 to 944 and y 20 to 64, far from the point (100, 700) that
        // clickOutside() taps, which leaves room for the 400 by 500 popover between them.
        nav->popoverPresentationController()->setSourceRect({900, 20, 44, 44});
        ASSERT_TRUE(root->presentViewController(nav, false));
        settle();
    }
    void clickOutside() {
        tap(*window, {100, 700});
        settle();
    }
    // Being a member, this is in force before SetUp() presents the popover, and as the first one
    // declared it is destroyed after the controllers below.
    foundation::ScopedPlatform platform{DeviceIdiom::Tablet};
    std::shared_ptr<SpyController> root;
    std::shared_ptr<AppWindow> window;
    std::shared_ptr<FakeEditor> editor;
    std::shared_ptr<NavigationController> nav;
};

TEST_F(UnsavedChangesTest, AClickOutsideClosesAnUnchangedEditorAtOnceAndAsksAboutAChangedOne) {
    editor->modified = true;
    clickOutside();
    auto question = questionOver(*editor);
    ASSERT_TRUE(question) << "the click outside asked";
    EXPECT_EQ(question->title(), "Discard Changes?");
    EXPECT_EQ(question->preferredAction()->title(), "Keep Editing");
    // The question lies above the editor and does not replace it: root still presents the same
    // navigation controller.
    EXPECT_EQ(root->presentedViewController(), nav);

    question->chooseAction(question->preferredAction());
    settle();
    EXPECT_EQ(root->presentedViewController(), nav) << "Keep Editing keeps the editor";
    EXPECT_FALSE(questionOver(*editor));
    EXPECT_EQ(editor->discarded, 0);

    // Nothing has reset the modified flag, so a second click has to ask again after the first
    // question was declined.
    clickOutside();
    question = questionOver(*editor);
    ASSERT_TRUE(question);
    question->chooseAction(actionTitled(*question, "Discard Changes"));
    settle();
    EXPECT_EQ(editor->discarded, 1) << "a discard goes through the editor's own Cancel";
    EXPECT_EQ(root->presentedViewController(), nullptr);

    // Unchanged: gone with the first click.
    auto calm = std::make_shared<FakeEditor>();
    // The first popover is gone by now, which lets root present another one.
    auto calmNav = NavigationController::initWithRootViewController(calm);
    calmNav->setModalPresentationStyle(ModalPresentationStyle::Popover);
    calmNav->popoverPresentationController()->setSourceView(root->view());
    ASSERT_TRUE(root->presentViewController(calmNav, false));
    settle();
    clickOutside();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // An unchanged editor is closed without a call to discardChanges(), which would have counted
    // here.
    EXPECT_EQ(calm->discarded, 0);
}

TEST_F(UnsavedChangesTest, QuittingAsksSaveDiscardOrCancelOnlyWithChanges) {
    struct Case {
        const char* what;
        bool modified;
        const char* answer; // nullptr: no question expected
        bool saves;
        int quits;
        bool editorStays;
    };
    // The discard row expects the editor to stay: FakeEditor closes itself in discardChanges(), so
    // the quit is meant to go ahead without that call. The save row does close it, since
    // saveChanges() dismisses on success.
    const Case cases[] = {
        {"no changes", false, nullptr, true, 1, true},
        {"cancel", true, "Cancel", true, 0, true},
        {"discard", true, "Discard", true, 1, true},
        {"save", true, "Save", true, 1, false},
        {"a save the form refuses", true, "Save", false, 0, true},
    };
    for (const auto& c : cases) {
        editor->modified = c.modified;
        editor->saves = c.saves;
        // The callbacks hold a reference to this round's counter, so they must have run by the
        // time the loop body ends.
        int quits = 0;
        UnsavedChanges::confirmQuit(window->rootViewController(), [&quits] { ++quits; });
        settle();
        auto question = questionOver(*editor);
        // Both sides become booleans: a question must show exactly when the row names an answer.
        ASSERT_EQ(question != nullptr, c.answer != nullptr) << c.what;
        if (question) {
            EXPECT_EQ(question->preferredAction()->title(), "Save") << c.what;
            // A second close of the window while asking adds no second question.
            UnsavedChanges::confirmQuit(window->rootViewController(), [&quits] { ++quits; });
            question->chooseAction(actionTitled(*question, c.answer));
            settle();
        }
        // Both confirmQuit calls share the counter, so the 1 in the discard row also shows that
        // the second call added no run of its own; two runs would give 2.
        EXPECT_EQ(quits, c.quits) << c.what;
        EXPECT_EQ(root->presentedViewController() == nav, c.editorStays) << c.what;
        if (!c.editorStays)
            break; // the last case closed it
    }
}

TEST_F(UnsavedChangesTest, WaitingWorkRunsOnceTheEditorIsDealtWith) {
    std::vector<std::string> ran;
    // Without changes a URL need not wait; a question that must not cover an editor still does.
    UnsavedChanges::whenNoUnsavedChanges(window->rootViewController(), [&ran] { ran.push_back("url 1"); });
    UnsavedChanges::whenNoEditorOpen(window->rootViewController(), [&ran] { ran.push_back("question"); });
    // There is no settle() before this check: with an unmodified editor the URL work runs inside
    // the call itself, while the other closure waits because an editor is open at all.
    EXPECT_EQ(ran, (std::vector<std::string>{"url 1"}));

    editor->modified = true;
    UnsavedChanges::whenNoUnsavedChanges(window->rootViewController(), [&ran] { ran.push_back("url 2"); });
    EXPECT_EQ(UnsavedChanges::waitingCount(), 2u);
    // Another presentation ending (the discard question kept) changes nothing.
    clickOutside();
    questionOver(*editor)->chooseAction(questionOver(*editor)->preferredAction());
    settle();
    EXPECT_EQ(ran.size(), 1u);

    // FakeEditor leaves its modified flag set when it saves, so it is the closing of the editor
    // that releases both waiting closures.
    editor->saveChanges();
    settle();
    // The two closures waited for different conditions, yet they run in the order they were handed
    // in.
    EXPECT_EQ(ran, (std::vector<std::string>{"url 1", "question", "url 2"}));
    EXPECT_EQ(UnsavedChanges::waitingCount(), 0u);
}

} // namespace

namespace {

TEST_F(UnsavedChangesTest, TheQuestionsSpeakTheUsersLanguage) {
    struct Case {
        const char* locale;
        const char* language;
        const char* discardTitle;
        const char* keepEditing;
        const char* save;
    };
    const Case cases[] = {
        {"de_DE", "de", "Änderungen verwerfen?", "Weiter bearbeiten", "Sichern"},
        {"nl_NL", "nl", "Wijzigingen weggooien?", "Verder bewerken", "Bewaar"},
    };
    editor->modified = true;
    for (const auto& c : cases) {
        // Lives for one round, so both questions must be asked and answered before the loop moves
        // on to the next language.
        foundation::ScopedEnvironment environment(c.locale, "Europe/Berlin", {c.language});
        UnsavedChanges::confirmDiscard(editor, [] {});
        settle();
        auto question = questionOver(*editor);
        ASSERT_TRUE(question) << c.language;
        EXPECT_EQ(question->title(), c.discardTitle);
        EXPECT_EQ(question->preferredAction()->title(), c.keepEditing);
        // Keeping the editor closes this question, which frees the editor for the quit question
        // below.
        question->chooseAction(question->preferredAction());
        settle();
        UnsavedChanges::confirmQuit(window->rootViewController(), [] {});
        settle();
        question = questionOver(*editor);
        ASSERT_TRUE(question) << c.language;
        EXPECT_EQ(question->preferredAction()->title(), c.save);
        // The last action is found by position because its title is translated too; choosing it
        // leaves the editor open for the next language.
        question->chooseAction(actionTitled(*question, question->actions().back()->title())); // Cancel
        settle();
    }
}

} // namespace
