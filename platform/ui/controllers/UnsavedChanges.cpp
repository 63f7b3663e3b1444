/*
 * Finds the screen in front that is being edited and stands between the user's changes and
 * whatever would lose them. The search walks the chain of presented screens from the front back,
 * and inside each screen goes through the children before the screen itself. Closing or quitting
 * runs its callback at once when no modified editor is found, and otherwise puts up an alert whose
 * answer decides. Actions that must wait for editors or screens to go are held in one process-wide
 * list, tested again after a presentation ends.
 */
#include "platform/ui/controllers/UnsavedChanges.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/EditingController.h"
#include "platform/ui/controllers/ViewController.h"

#include <vector>

namespace ui {

namespace {

// An action held back until its condition is true. The condition may be tested many times, so it
// should have no side effects; the action runs at most once.
struct Waiter {
    std::function<bool()> ready;
    std::function<void()> action;
};

// Shared by the whole process without a lock. The waiters run on the main queue, so the functions
// that touch this list belong on that thread too.
std::vector<Waiter>& waiters() {
    static std::vector<Waiter> list;
    return list;
}

// The quit question while it is up: a second close of the window does not stack another.
std::weak_ptr<AlertController>& quitQuestion() {
    // Weak, so that remembering the question does not keep the alert alive once its presentation
    // has let go of it.
    static std::weak_ptr<AlertController> shown;
    return shown;
}

// Null for a null controller as well as for one that is no editor. The pointer is borrowed: use it
// only while a shared pointer to the controller is held.
EditingController* editingOf(const std::shared_ptr<ViewController>& vc) { return dynamic_cast<EditingController*>(vc.get()); }

// Within one screen: the controller itself or one of its children (the top of a
// navigation stack first).
std::shared_ptr<ViewController> editorWithin(const std::shared_ptr<ViewController>& vc, bool modifiedOnly) {
    if (!vc)
        return nullptr;
    // Children come before their parent, the last one first: with children list, form, detail, the
    // order is detail, form, list, then the container. The innermost match therefore wins over an
    // editor that contains it.
    const auto& children = vc->childViewControllers();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (auto found = editorWithin(*it, modifiedOnly))
            return found;
    if (auto editing = editingOf(vc); editing && (!modifiedOnly || editing->isModified()))
        return vc;
    return nullptr;
}

// The screens presented above `base`, the front one last; those leaving, and all above them, left out.
std::vector<std::shared_ptr<ViewController>> presentedAbove(const std::shared_ptr<ViewController>& base) {
    std::vector<std::shared_ptr<ViewController>> screens;
    // A null base gives an empty list. The limit of 64 ends the walk should the chain loop back on
    // itself; the comparison below catches a controller that reports itself as presented.
    for (auto p = base ? base->presentedViewController() : nullptr; p && screens.size() < 64;
         p = p->presentedViewController()) {
        if (p->isBeingDismissed() || (!screens.empty() && p == screens.back()))
            break;
        screens.push_back(p);
    }
    return screens;
}

std::shared_ptr<ViewController> frontEditor(const std::shared_ptr<ViewController>& base, bool includeBase,
                                            bool modifiedOnly) {
    auto screens = presentedAbove(base);
    // Put first so that the backward walk reaches it last: an editor presented above the base is
    // found before one inside it. A null base is harmless, as editorWithin returns null for it.
    if (includeBase)
        screens.insert(screens.begin(), base);
    for (auto it = screens.rbegin(); it != screens.rend(); ++it)
        if (auto found = editorWithin(*it, modifiedOnly))
            return found;
    return nullptr;
}

void addWaiter(std::function<bool()> ready, std::function<void()> action) {
    if (!action)
        return;
    // When the condition already holds, the action runs inside this call, before the caller's next
    // statement.
    if (ready()) {
        action();
        return;
    }
    waiters().push_back({std::move(ready), std::move(action)});
}

void runReadyWaiters() {
    // The size and the list are read afresh on each turn because an action may add waiters or
    // clear the list. After an erase the index stays put, since the next waiter has moved into its
    // place: with A waiting and B, C ready, B and then C both run at index 1.
    for (size_t i = 0; i < waiters().size();) {
        if (!waiters()[i].ready()) {
            ++i;
            continue;
        }
        // Taken out of the list before it is called, so an action that changes the list cannot
        // destroy itself while running, nor be run a second time.
        auto action = std::move(waiters()[i].action);
        waiters().erase(waiters().begin() + std::ptrdiff_t(i));
        action(); // may open a screen that makes later ones wait again
    }
}

} // namespace

std::string UnsavedChanges::text(const char* key) { return foundation::LocalizedStrings::toolkitString(key); }

// Looks only at screens presented above the root; changes in the root itself or its children do
// not count.
std::shared_ptr<ViewController> UnsavedChanges::modifiedEditor(const std::shared_ptr<ViewController>& root) {
    return frontEditor(root, false, true);
}

std::shared_ptr<ViewController> UnsavedChanges::openEditor(const std::shared_ptr<ViewController>& root) {
    return frontEditor(root, false, false);
}

// The callback runs only if neither this screen nor anything above it has changes. Otherwise it is
// dropped, and a confirmed discard goes to the editor's discardChanges instead.
void UnsavedChanges::closeScreen(const std::shared_ptr<ViewController>& screen, std::function<void()> close) {
    auto editor = frontEditor(screen, true, true);
    if (!editor) {
        if (close)
            close();
        return;
    }
    std::weak_ptr<ViewController> weakEditor = editor;
    confirmDiscard(editor, [weakEditor] {
        if (auto e = weakEditor.lock())
            if (auto editing = editingOf(e))
                editing->discardChanges();
    });
}

void UnsavedChanges::confirmDiscard(const std::shared_ptr<ViewController>& editor, std::function<void()> discard) {
    auto editing = editingOf(editor);
    if (!editing || !editing->isModified()) {
        if (discard)
            discard();
        return;
    }
    // Asked already (the question is up over it): one question is enough.
    if (std::dynamic_pointer_cast<AlertController>(editor->presentedViewController()))
        return;
    auto alert = AlertController::alertControllerWithTitle(text("Discard Changes?"), text("Your changes will be lost."),
                                                           AlertControllerStyle::Alert);
    // The handler belongs to an action the alert holds, so a strong pointer here would make the
    // alert keep itself alive.
    std::weak_ptr<AlertController> weakAlert = alert;
    alert->addAction(AlertAction::actionWithTitle(text("Discard Changes"), AlertActionStyle::Destructive,
                                                  [weakAlert, discard](AlertAction&) {
                                                      // The editor closes once the question has gone: while it is
                                                      // leaving, a dismissal from the editor would only end it.
                                                      if (auto shown = weakAlert.lock())
                                                          shown->dismissViewControllerAnimated(false, discard);
                                                      else if (discard)
                                                          discard();
                                                  }));
    auto keep = AlertAction::actionWithTitle(text("Keep Editing"), AlertActionStyle::Cancel);
    alert->addAction(keep);
    alert->setPreferredAction(keep);
    // Refused only while the editor shows something else above it: then it stays as it is.
    editor->presentViewController(alert, true);
}

void UnsavedChanges::confirmQuit(const std::shared_ptr<ViewController>& root, std::function<void()> quit) {
    auto editor = modifiedEditor(root);
    if (!editor) {
        if (quit)
            quit();
        return;
    }
    // An alert that still exists but is no longer presented does not block a new question.
    if (auto asked = quitQuestion().lock(); asked && asked->presentingViewController())
        return;
    // What the editor shows above itself (a message, the discard question) makes way for this one.
    if (editor->presentedViewController())
        editor->dismissViewControllerAnimated(false);
    auto alert = AlertController::alertControllerWithTitle(text("Save Changes Before Quitting?"),
                                                           text("Your changes will be lost if you quit without saving."),
                                                           AlertControllerStyle::Alert);
    std::weak_ptr<AlertController> weakAlert = alert;
    std::weak_ptr<ViewController> weakEditor = editor, weakRoot = root;
    auto save = AlertAction::actionWithTitle(text("Save"), AlertActionStyle::Default, [=](AlertAction&) {
        // Runs after the alert has gone, so that a further question can be presented. With changes
        // in two editors, the front one is saved first, then the lower one is asked about; quit
        // runs when none is left.
        auto afterwards = [weakEditor, weakRoot, quit] {
            auto e = weakEditor.lock();
            auto r = weakRoot.lock();
            auto editing = editingOf(e);
            if (!e || !r || !editing)
                return;
            // A form that cannot be kept stays with its message; nothing quits under it.
            if (!editing->saveChanges() || modifiedEditor(r) == e)
                return;
            confirmQuit(r, quit); // another editor below may have changes too
        };
        if (auto shown = weakAlert.lock())
            shown->dismissViewControllerAnimated(false, afterwards);
        else
            afterwards();
    });
    alert->addAction(save);
    // Quits straight away, without asking about other modified editors, unlike Save, which goes
    // round again.
    alert->addAction(AlertAction::actionWithTitle(text("Discard"), AlertActionStyle::Destructive,
                                                  [quit](AlertAction&) {
                                                      if (quit)
                                                          quit();
                                                  }));
    alert->addAction(AlertAction::actionWithTitle(text("Cancel"), AlertActionStyle::Cancel));
    alert->setPreferredAction(save);
    if (editor->presentViewController(alert, true))
        quitQuestion() = alert;
}

// If the root no longer exists the condition counts as met, so the action runs rather than waiting
// forever. Saving alone does not release a waiter; it is tested again only after a presentation
// ends.
void UnsavedChanges::whenNoUnsavedChanges(const std::shared_ptr<ViewController>& root, std::function<void()> action) {
    std::weak_ptr<ViewController> weak = root;
    addWaiter([weak] {
        auto r = weak.lock();
        return !r || !modifiedEditor(r);
    }, std::move(action));
}

void UnsavedChanges::whenNoEditorOpen(const std::shared_ptr<ViewController>& root, std::function<void()> action) {
    std::weak_ptr<ViewController> weak = root;
    addWaiter([weak] {
        auto r = weak.lock();
        return !r || !openEditor(r);
    }, std::move(action));
}

// A screen already being dismissed counts as gone, together with those above it.
void UnsavedChanges::whenNothingPresented(const std::shared_ptr<ViewController>& controller,
                                          std::function<void()> action) {
    std::weak_ptr<ViewController> weak = controller;
    addWaiter([weak] {
        auto c = weak.lock();
        return !c || presentedAbove(c).empty();
    }, std::move(action));
}

size_t UnsavedChanges::waitingCount() { return waiters().size(); }

// Drops the waiting actions without running them, and forgets the quit question without dismissing
// it.
void UnsavedChanges::reset() {
    waiters().clear();
    quitQuestion().reset();
}

// Must be called when a presentation ends, or the waiters stay in the list. Their conditions are
// tested when the queued block runs, so a screen opened in the meantime can still hold them back.
void UnsavedChanges::presentationDidEnd() {
    if (waiters().empty())
        return;
    // After the dismissal's own completions, on a clean stack.
    foundation::dispatch::main().async([] { runReadyWaiters(); });
}

} // namespace ui
