#pragma once

#include "platform/store/EventStore.h"
#include "platform/store/StoreTypes.h"
#include "platform/ui/controllers/AlertController.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace eventui {

// The one rule for every write the user makes (a save, removal, tick or move
// of an event or reminder): it lands on disk, or the screen they were on stays
// and an alert says what went wrong in words, with the ways on. A screen hands
// its write to `perform` and closes or shows the new value only in `landed`.
class WriteOutcome {
public:
    enum class Operation { SaveEvent, DeleteEvent, SaveReminder, DeleteReminder, TickReminder };
    // Try Again: the same write once more. Keep Editing: back to the editor, nothing lost.
    // Discard: the user's change is dropped and the screen shows what the disk holds.
    // Keep Theirs / Keep Mine: for a clash with another program's change.
    // Save Again: an item deleted elsewhere is written back.
    // ShowSaved: the write landed but reads back otherwise; the screen takes what the file holds.
    enum class Choice { TryAgain, KeepEditing, Discard, KeepTheirs, KeepMine, SaveAgain, ShowSaved };

    struct Alert {
        std::string title;
        std::string message;
        std::vector<Choice> choices; // the preferred one first
    };
    // What the user is told about a write that failed with `error`. `editing`: an
    // editor is open to go back to. For a clash, `theirs` and `ours` are the titles
    // each side has now.
    static Alert alertFor(Operation operation, const store::StoreError& error, bool editing,
                          const std::string& theirs = {}, const std::string& ours = {});
    static std::string choiceTitle(Operation operation, Choice choice);
    // Why an Io failure happened, in the user's words ("The disk is full. ...").
    static std::string reasonText(const store::StoreError& error);

    struct Steps {
        // The write itself (run again for Try Again).
        std::function<bool(store::StoreError&)> write;
        // It landed: close, or show what is now on disk.
        std::function<void()> landed;
        // The user let their change go (Discard, Keep Theirs): show what the disk holds.
        std::function<void()> discarded;
        // A clash: the title their version has now ...
        std::function<std::string()> theirTitle;
        // ... and Keep Mine: put ours on top of their current version (the write follows).
        std::function<void()> keepMine;
        // Save Again for an item deleted elsewhere (the write that brings it back).
        std::function<bool(store::StoreError&)> saveAgain;
        std::string ourTitle;
        // An editor is open: Keep Editing leaves it up.
        bool editing = false;
    };
    // The store's half of the steps for one item: the write, their title in a
    // clash and Keep Mine (ours put on top of their version, read afresh). The
    // screen adds what happens on its side (landed, discarded, editing).
    static Steps eventSave(std::shared_ptr<store::EventStore> store, std::shared_ptr<store::Event> event,
                           store::Span span);
    static Steps eventRemoval(std::shared_ptr<store::EventStore> store, std::shared_ptr<store::Event> event,
                              store::Span span);
    static Steps reminderSave(std::shared_ptr<store::EventStore> store,
                              std::shared_ptr<store::Reminder> reminder);
    static Steps reminderRemoval(std::shared_ptr<store::EventStore> store,
                                 std::shared_ptr<store::Reminder> reminder);
    // The screen a view is on, to present an alert from (the top of what it presents).
    static std::shared_ptr<ui::ViewController> presenterOf(const std::shared_ptr<ui::View>& view);

    // Runs the write; when it fails, `presenter` shows the alert and the chosen way
    // is followed (a Try Again that fails again asks again). True when it landed at once.
    static bool perform(const std::shared_ptr<ui::ViewController>& presenter, Operation operation,
                        Steps steps);

    // The alert `perform` would show, with its buttons bound (for the screens and tests).
    static std::shared_ptr<ui::AlertController>
    makeAlert(const std::shared_ptr<ui::ViewController>& presenter, Operation operation,
              const store::StoreError& error, std::shared_ptr<Steps> steps);

private:
    static bool run(const std::weak_ptr<ui::ViewController>& presenter, Operation operation,
                    std::shared_ptr<Steps> steps, const std::function<bool(store::StoreError&)>& write);
};

} // namespace eventui
