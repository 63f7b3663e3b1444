#pragma once

#include "platform/ui/controllers/Forward.h"

#include <functional>
#include <memory>
#include <string>

namespace ui {

// The one place that asks before typed input goes: every way of closing a
// presented screen (a click outside a popover, Escape, an editor's Cancel),
// the window's close and quitting come through here, so no screen can forget
// it. The screens only keep their modified state (EditingController).
//
// Work that would close or cover an editor (a URL handed over, a question of
// another part) waits here until the editor is dealt with.
class UnsavedChanges {
public:
    // The front-most editor with changes among the screens presented above
    // `root` (each with its navigation stack and children); null when none.
    // Screens on their way out do not count.
    static std::shared_ptr<ViewController> modifiedEditor(const std::shared_ptr<ViewController>& root);
    // The front-most editor presented above `root`, with or without changes.
    static std::shared_ptr<ViewController> openEditor(const std::shared_ptr<ViewController>& root);

    // Closes `screen` through `close`, unless an editor in it (or above it) has
    // changes: then asks whether to discard them first, and a discard closes the
    // editor through its own Cancel path (its presenter hears of it).
    static void closeScreen(const std::shared_ptr<ViewController>& screen, std::function<void()> close);
    // "Discard Changes?" over `editor` when it has changes: Keep Editing (the
    // preferred answer) leaves it as it is, Discard Changes runs `discard` once
    // the question has gone. Without changes `discard` runs at once.
    static void confirmDiscard(const std::shared_ptr<ViewController>& editor, std::function<void()> discard);
    // The window's close and quitting: with an editor with changes above `root`
    // asks Save / Discard / Cancel; `quit` runs at once without one, after a
    // discard, and after a save that closed the editor.
    static void confirmQuit(const std::shared_ptr<ViewController>& root, std::function<void()> quit);

    // Runs `action` once no editor with changes is presented above `root` (at
    // once when there is none); checked again after every dismissal. Actions
    // that wait run in the order they came.
    static void whenNoUnsavedChanges(const std::shared_ptr<ViewController>& root, std::function<void()> action);
    // The same, until no editor at all is presented above `root`.
    static void whenNoEditorOpen(const std::shared_ptr<ViewController>& root, std::function<void()> action);
    // The same, until `controller` presents nothing.
    static void whenNothingPresented(const std::shared_ptr<ViewController>& controller, std::function<void()> action);
    // How many actions wait (tests).
    static size_t waitingCount();
    // Tests: forget what waits.
    static void reset();

    // The presentation code reports every finished dismissal.
    static void presentationDidEnd();

    // The questions' words, in the user's language.
    static std::string text(const char* key);
};

} // namespace ui
