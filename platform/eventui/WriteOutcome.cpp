/*
 * Turns a failed store write into an alert whose buttons carry on from the failure. `perform` puts
 * the steps on the heap and hands them to `run`, which tries the write and then either calls
 * `landed` or presents what `makeAlert` builds. `makeAlert` takes its words and choices from
 * `alertFor` and binds the choices to actions, several of which call `run` again, so the cycle
 * lasts until a write lands or the user lets go. One shared `Steps` object travels through these
 * rounds, and a button may change it for later ones. The factory functions near the end fill in
 * the store's half of those steps.
 */
#include "platform/eventui/WriteOutcome.h"

#include "platform/eventui/EventTexts.h"

#include <algorithm>
#include <cstdio>

namespace eventui {

using Code = store::StoreError::Code;
using Reason = store::StoreError::Reason;

namespace {

// Ticking a reminder counts as a change, not a removal, so it gets the wording and conflict texts
// of a save.
bool isRemoval(WriteOutcome::Operation op) {
    return op == WriteOutcome::Operation::DeleteEvent || op == WriteOutcome::Operation::DeleteReminder;
}

bool isEvent(WriteOutcome::Operation op) {
    return op == WriteOutcome::Operation::SaveEvent || op == WriteOutcome::Operation::DeleteEvent;
}

std::string titleKey(WriteOutcome::Operation op) {
    switch (op) {
    case WriteOutcome::Operation::SaveEvent:
        return "EKUI_CANNOT_SAVE_TITLE";
    case WriteOutcome::Operation::DeleteEvent:
        return "EKUI_CANNOT_DELETE_TITLE";
    case WriteOutcome::Operation::SaveReminder:
        return "EKUI_CANNOT_SAVE_REMINDER_TITLE";
    case WriteOutcome::Operation::DeleteReminder:
        return "EKUI_CANNOT_DELETE_REMINDER_TITLE";
    case WriteOutcome::Operation::TickReminder:
        return "EKUI_CANNOT_CHANGE_REMINDER_TITLE";
    }
    // Reached only by a value outside the enumerators, since the cases above cover them all; the
    // function still has to return a key.
    return "EKUI_CANNOT_SAVE_TITLE";
}

// A title as the alert quotes it: an untitled item still shows as something.
std::string quoted(const std::string& title, WriteOutcome::Operation op) {
    if (!title.empty())
        return title;
    // An empty title also comes from `theirTitle` when the store holds no version of the item, so
    // that case shows the same placeholder.
    return texts::format(isEvent(op) ? "EKUI_NEW_EVENT" : "EKUI_WRITE_UNTITLED_REMINDER");
}

} // namespace

// The error code picks the text and the ways on; Io, TooBig and None leave the switch and are told
// apart by the reason instead. The order of `choices` matters, because `makeAlert` makes the first
// one it can offer the preferred button. The title set from the operation stands unless a case
// replaces it.
WriteOutcome::Alert WriteOutcome::alertFor(Operation op, const store::StoreError& error, bool editing,
                                           const std::string& theirs, const std::string& ours) {
    Alert alert;
    alert.title = texts::format(titleKey(op));
    // The ways on when the same write may land later (space freed, folder made writable).
    auto retry = [&] {
        alert.choices = {Choice::TryAgain};
        if (editing)
            alert.choices.push_back(Choice::KeepEditing);
        alert.choices.push_back(Choice::Discard);
    };
    // When trying again cannot help: back to the editor, or let it go.
    auto giveUp = [&] {
        // Appends, where `retry` assigns, so a case may put its own choice in front first. A
        // DeletedElsewhere error with an editor open ends up as SaveAgain, KeepEditing, Discard.
        if (editing)
            alert.choices.push_back(Choice::KeepEditing);
        alert.choices.push_back(Choice::Discard);
    };
    switch (error.code) {
    case Code::Conflict:
        alert.title = texts::format("EKUI_WRITE_CONFLICT_TITLE");
        // A removal has no text of its own to set against theirs, so its message quotes one title
        // where a save quotes two.
        if (isRemoval(op)) {
            alert.message = texts::format(isEvent(op) ? "EKUI_WRITE_CONFLICT_DELETE_EVENT"
                                                      : "EKUI_WRITE_CONFLICT_DELETE_REMINDER",
                                          {quoted(theirs, op)});
        } else {
            alert.message =
                texts::format(isEvent(op) ? "EKUI_WRITE_CONFLICT_EVENT" : "EKUI_WRITE_CONFLICT_REMINDER",
                              {quoted(theirs, op), quoted(ours, op)});
        }
        alert.choices = {Choice::KeepMine, Choice::KeepTheirs};
        if (editing)
            alert.choices.push_back(Choice::KeepEditing);
        return alert;
    case Code::DeletedElsewhere:
        alert.title = texts::format("EKUI_DELETED_ELSEWHERE_TITLE");
        alert.message = texts::format("EKUI_DELETED_ELSEWHERE_MESSAGE");
        alert.choices = {Choice::SaveAgain};
        giveUp();
        return alert;
    case Code::NotFound:
        alert.message = texts::format(isEvent(op) ? "EKUI_WRITE_GONE_EVENT" : "EKUI_WRITE_GONE_REMINDER");
        // No way back to the editor is offered here, even when `editing` is true. Removals that go
        // through `run` don't reach this case, as `run` counts NotFound as success for them.
        alert.choices = {Choice::Discard};
        return alert;
    case Code::NotAuthorized:
        alert.message = texts::format("EKUI_WRITE_NOT_AUTHORIZED");
        giveUp();
        return alert;
    case Code::Unsupported:
    case Code::InvalidItem:
        alert.message = texts::format("EKUI_WRITE_UNSUPPORTED", {error.message});
        giveUp();
        return alert;
    case Code::NotAsShown:
        alert.title = texts::format("EKUI_NOT_AS_SHOWN_TITLE");
        alert.message = texts::format(isEvent(op) ? "EKUI_WRITE_NOT_AS_SHOWN_EVENT" : "EKUI_WRITE_NOT_AS_SHOWN_REMINDER");
        alert.choices = {Choice::ShowSaved};
        return alert;
    case Code::TooBig:
    case Code::Io:
    case Code::None:
        break;
    }
    // Example: an Io error with reason DiskFull and an open editor gives the disk-full text with
    // TryAgain, KeepEditing, Discard. With reason TooBig the general text is replaced by one for
    // the kind of item, and TryAgain is left out.
    alert.message = reasonText(error);
    if (error.reason == Reason::TooBig) {
        alert.message =
            texts::format(isEvent(op) ? "EKUI_WRITE_TOO_BIG_EVENT" : "EKUI_WRITE_TOO_BIG_REMINDER");
        giveUp(); // the same text would be refused again
        return alert;
    }
    retry();
    return alert;
}

std::string WriteOutcome::reasonText(const store::StoreError& error) {
    switch (error.reason) {
    case Reason::DiskFull:
        return texts::format("EKUI_WRITE_DISK_FULL");
    case Reason::ReadOnly:
        return texts::format("EKUI_WRITE_READ_ONLY");
    case Reason::NoPermission:
        return texts::format("EKUI_WRITE_NO_PERMISSION");
    case Reason::TooBig:
        return texts::format("EKUI_WRITE_TOO_BIG");
    case Reason::Unknown:
        break;
    }
    // An unknown reason has no sentence of its own, so the store's message is put into the general
    // one.
    return texts::format("EKUI_WRITE_FAILED", {error.message});
}

// Discard and KeepMine read differently for a removal, because there the user's change is the
// deletion itself: dropping it means the item stays, and insisting on it means deleting anyway.
std::string WriteOutcome::choiceTitle(Operation op, Choice choice) {
    switch (choice) {
    case Choice::TryAgain:
        return texts::format("EKUI_TRY_AGAIN");
    case Choice::KeepEditing:
        return texts::format("EKUI_KEEP_EDITING");
    case Choice::Discard:
        return texts::format(isRemoval(op) ? "EKUI_DONT_DELETE" : "EKUI_DISCARD_CHANGES");
    case Choice::KeepTheirs:
        return texts::format("EKUI_KEEP_THEIRS");
    case Choice::KeepMine:
        return texts::format(isRemoval(op) ? "EKUI_DELETE_ANYWAY" : "EKUI_KEEP_MINE");
    case Choice::SaveAgain:
        return texts::format("EKUI_SAVE_AGAIN");
    case Choice::ShowSaved:
        return texts::format("EKUI_SHOW_SAVED");
    }
    return {};
}

// `steps` must not be null. The actions share ownership of it, so the steps live as long as a
// button that may need them.
std::shared_ptr<ui::AlertController>
WriteOutcome::makeAlert(const std::shared_ptr<ui::ViewController>& presenter, Operation op,
                        const store::StoreError& error, std::shared_ptr<Steps> steps) {
    std::string theirs;
    // Asked for only in a conflict, the one case whose text quotes their title, so other failures
    // cost no store lookup.
    if (error.code == Code::Conflict && steps->theirTitle)
        theirs = steps->theirTitle();
    Alert alert = alertFor(op, error, steps->editing, theirs, steps->ourTitle);
    // The actions hold the presenter weakly, so an alert doesn't keep its screen alive; `run`
    // checks whether it still exists.
    auto weakPresenter = std::weak_ptr<ui::ViewController>(presenter);
    auto controller = ui::AlertController::alertControllerWithTitle(alert.title, alert.message,
                                                                    ui::AlertControllerStyle::Alert);
    std::shared_ptr<ui::AlertAction> preferred;
    for (Choice choice : alert.choices) {
        // A choice whose step was not supplied gets no button, which is also what lets the
        // handlers below call `keepMine` and use `saveAgain` unchecked. For steps from
        // `reminderSave`, which leaves `saveAgain` empty, a DeletedElsewhere alert starts with
        // KeepEditing or Discard.
        if ((choice == Choice::KeepMine && !steps->keepMine) ||
            (choice == Choice::SaveAgain && !steps->saveAgain))
            continue;
        // Keep Theirs is marked destructive like Discard, since both give up the user's change.
        auto style = choice == Choice::Discard || choice == Choice::KeepTheirs
                         ? ui::AlertActionStyle::Destructive
                     : choice == Choice::KeepEditing ? ui::AlertActionStyle::Cancel
                                                     : ui::AlertActionStyle::Default;
        auto action = ui::AlertAction::actionWithTitle(
            choiceTitle(op, choice), style, [weakPresenter, op, steps, choice](ui::AlertAction&) {
                switch (choice) {
                case Choice::TryAgain:
                    run(weakPresenter, op, steps, steps->write);
                    return;
                case Choice::KeepEditing:
                    return; // the editor is still there, with everything typed
                case Choice::Discard:
                case Choice::KeepTheirs:
                case Choice::ShowSaved:
                    if (steps->discarded)
                        steps->discarded();
                    return;
                case Choice::KeepMine:
                    // Must come before the write: it brings the item up to their current version,
                    // and without it the same write would go out against the version that just
                    // clashed. If they change it again in between, `run` simply shows a new
                    // conflict.
                    steps->keepMine();
                    run(weakPresenter, op, steps, steps->write);
                    return;
                case Choice::SaveAgain:
                    // From here on the write brings it back: a Try Again after this repeats that.
                    steps->write = steps->saveAgain;
                    run(weakPresenter, op, steps, steps->write);
                    return;
                }
            });
        controller->addAction(action);
        // The first button actually added, not the first choice listed, so a skipped choice can't
        // leave the alert without a preferred action.
        if (!preferred)
            preferred = action;
    }
    if (preferred)
        controller->setPreferredAction(preferred);
    return controller;
}

// Returns true only if this attempt landed. A later success from a button reaches the caller
// through `landed` alone, after `perform` has already returned false, so closing a screen belongs
// in `landed` and not behind the return value.
bool WriteOutcome::run(const std::weak_ptr<ui::ViewController>& presenter, Operation op,
                       std::shared_ptr<Steps> steps, const std::function<bool(store::StoreError&)>& write) {
    store::StoreError error;
    // A removal of what is already gone leaves the disk as the user asked.
    if (write(error) || (isRemoval(op) && error.code == Code::NotFound)) {
        if (steps->landed)
            steps->landed();
        return true;
    }
    auto shown = presenter.lock();
    // With the presenter gone nobody can choose, so the failure goes to stderr and neither
    // `landed` nor `discarded` is called.
    if (!shown) {
        std::fprintf(stderr, "quillmark: a change was not saved and no screen is left to say so: %s\n",
                     error.message.c_str());
        return false;
    }
    shown->presentViewController(makeAlert(shown, op, error, steps), true);
    return false;
}

// The closures share ownership of the store and the event, so both outlive the screen while an
// alert is open. `ourTitle` is copied now; a title changed afterwards won't show in a conflict
// text, though the write itself uses the event object as it is when run.
WriteOutcome::Steps WriteOutcome::eventSave(std::shared_ptr<store::EventStore> store,
                                            std::shared_ptr<store::Event> event, store::Span span) {
    Steps steps;
    steps.ourTitle = event ? event->title() : std::string();
    steps.write = [store, event, span](store::StoreError& error) {
        return store->saveEvent(event, span, &error);
    };
    steps.theirTitle = [store, event] {
        auto stored = store->storedVersionOfEvent(event);
        return stored ? stored->title() : std::string();
    };
    steps.keepMine = [store, event] {
        // Their newest version, not the one the clash found: it may have changed since.
        store->refresh();
        store::EventStore::rebaseEvent(event, store->storedVersionOfEvent(event));
    };
    steps.saveAgain = [store, event, span](store::StoreError& error) {
        return store->restoreEvent(event, span, &error);
    };
    return steps;
}

// Sets no `saveAgain`, so a removal never offers to bring the item back.
WriteOutcome::Steps WriteOutcome::eventRemoval(std::shared_ptr<store::EventStore> store,
                                               std::shared_ptr<store::Event> event, store::Span span) {
    Steps steps;
    steps.ourTitle = event ? event->title() : std::string();
    steps.write = [store, event, span](store::StoreError& error) {
        return store->removeEvent(event, span, &error);
    };
    steps.theirTitle = [store, event] {
        auto stored = store->storedVersionOfEvent(event);
        return stored ? stored->title() : std::string();
    };
    // The removal goes by the version the store holds now, which the clash read afresh.
    steps.keepMine = [store] { store->refresh(); };
    return steps;
}

WriteOutcome::Steps WriteOutcome::reminderSave(std::shared_ptr<store::EventStore> store,
                                               std::shared_ptr<store::Reminder> reminder) {
    Steps steps;
    steps.ourTitle = reminder ? reminder->title() : std::string();
    steps.write = [store, reminder](store::StoreError& error) {
        return store->saveReminder(reminder, true, &error);
    };
    steps.theirTitle = [store, reminder] {
        auto stored = store->storedVersionOfReminder(reminder);
        return stored ? stored->title() : std::string();
    };
    steps.keepMine = [store, reminder] {
        // Refresh first: the lookup on the next line would otherwise hand over the version from
        // before the refresh.
        store->refresh();
        store::EventStore::rebaseReminder(reminder, store->storedVersionOfReminder(reminder));
    };
    return steps;
}

WriteOutcome::Steps WriteOutcome::reminderRemoval(std::shared_ptr<store::EventStore> store,
                                                  std::shared_ptr<store::Reminder> reminder) {
    Steps steps;
    steps.ourTitle = reminder ? reminder->title() : std::string();
    steps.write = [store, reminder](store::StoreError& error) {
        return store->removeReminder(reminder, true, &error);
    };
    steps.theirTitle = [store, reminder] {
        auto stored = store->storedVersionOfReminder(reminder);
        return stored ? stored->title() : std::string();
    };
    steps.keepMine = [store] { store->refresh(); };
    return steps;
}

// Climbs the responder chain from the view to the nearest view controller, then follows presented
// controllers to the topmost one. Gives null for a null view or a chain without a controller;
// `perform` still runs the write with that, but can show no alert.
std::shared_ptr<ui::ViewController> WriteOutcome::presenterOf(const std::shared_ptr<ui::View>& view) {
    std::shared_ptr<ui::Responder> next = view;
    std::shared_ptr<ui::ViewController> controller;
    while (next && !(controller = std::dynamic_pointer_cast<ui::ViewController>(next)))
        next = next->nextResponder();
    while (controller) {
        auto presented = controller->presentedViewController();
        // A controller that reports itself as presented would otherwise keep this loop going
        // forever.
        if (!presented || presented == controller)
            break;
        controller = presented;
    }
    return controller;
}

// The steps move into shared storage because the alert's buttons fire after this call has
// returned.
bool WriteOutcome::perform(const std::shared_ptr<ui::ViewController>& presenter, Operation op, Steps steps) {
    auto shared = std::make_shared<Steps>(std::move(steps));
    return run(presenter, op, shared, shared->write);
}

} // namespace eventui
