/*
 * Routes a window's key presses, typed text and marked text to the one text input that has focus.
 * A key press is offered to the window's shortcut handler, then to the focused input, then to the
 * fallback handler, and stops at the first that returns true. Handlers are kept per window, while
 * the focus is a single value shared by all windows, so each route checks that the input belongs
 * to the window the event came from.
 */
#include "platform/ui/controls/KeyboardFocus.h"

#include "platform/ui/controls/TextInputView.h"

#include <map>

namespace ui {

namespace {

struct FocusState {
    // Weak, so an input that is destroyed simply reads as no focus.
    std::weak_ptr<TextInputView> current;
    std::map<const Window*, std::function<bool(const KeyEvent&)>> fallbacks;
    std::map<const Window*, std::function<bool(const KeyEvent&)>> shortcuts;
    // A key taken as a command (F for the search) also arrives as typed text
    // right after it; that text is not meant for the field the command focused.
    std::map<const Window*, bool> swallowText;
};

// Built on first use, so it does not depend on the order in which static objects are set up.
FocusState& state() {
    static FocusState s;
    return s;
}

bool deliverCommand(const std::map<const Window*, std::function<bool(const KeyEvent&)>>& handlers,
                    const Window* window, const KeyEvent& event) {
    auto it = handlers.find(window);
    // An empty function counts as no handler, so storing one switches the handler off; calling it
    // would throw.
    if (it == handlers.end() || !it->second)
        return false;
    auto handler = it->second; // the handler may replace itself
    return handler(event);
}

bool deliverKey(const Window* window, const KeyEvent& event) {
    // Releases go to the fallback alone; shortcuts and the focused input see only presses.
    if (!event.down)
        return deliverCommand(state().fallbacks, window, event);
    // A command key may produce no text, Escape for one. Without this reset its mark would remain
    // and eat the text of the next key.
    state().swallowText[window] = false;
    if (deliverCommand(state().shortcuts, window, event)) {
        state().swallowText[window] = true;
        return true;
    }
    if (auto input = state().current.lock()) {
        auto w = input->window();
        // An input that is in no window yet is accepted from whichever window sent the key.
        if ((!w || w.get() == window) && input->handleKey(event))
            return true;
    }
    if (deliverCommand(state().fallbacks, window, event)) {
        state().swallowText[window] = true;
        return true;
    }
    return false;
}

bool takeSwallowedText(const Window* window) {
    auto it = state().swallowText.find(window);
    if (it == state().swallowText.end() || !it->second)
        return false;
    // One mark covers one piece of text; the next one goes through.
    it->second = false;
    return true;
}

} // namespace

std::shared_ptr<TextInputView> KeyboardFocus::current() { return state().current.lock(); }

void KeyboardFocus::setCurrent(const std::shared_ptr<TextInputView>& input) { state().current = input; }

void KeyboardFocus::attach(Window& window) {
    const Window* key = &window;
    // Captures only the address and looks up the state on each event, so attaching again after a
    // handler changes is harmless.
    window.setKeyHandler([key](const KeyEvent& event) { return deliverKey(key, event); });
    window.setTextInputHandler([key](const std::string& text) {
        if (takeSwallowedText(key))
            return true;
        auto input = state().current.lock();
        if (!input || (input->window() && input->window().get() != key))
            return false;
        input->insertText(text);
        return true;
    });
    window.setMarkedTextHandler([key](const std::string& text) {
        auto input = state().current.lock();
        if (!input || (input->window() && input->window().get() != key))
            return false;
        input->setMarkedText(text);
        return true;
    });
}

void KeyboardFocus::setFallbackKeyHandler(Window& window, std::function<bool(const KeyEvent&)> handler) {
    // Replaces the window's earlier handler.
    state().fallbacks[&window] = std::move(handler);
    attach(window);
}

void KeyboardFocus::setShortcutHandler(Window& window, std::function<bool(const KeyEvent&)> handler) {
    state().shortcuts[&window] = std::move(handler);
    attach(window);
}

bool KeyboardFocus::endEditing(const std::shared_ptr<View>& view, bool force) {
    auto input = current();
    if (!input)
        return true;
    // Focus outside `view` is left alone and counts as success.
    if (view && input.get() != view.get() && !input->isDescendantOfView(view.get()))
        return true;
    if (input->resignFirstResponder())
        return true;
    // The polite request always comes first; force matters only after the input has refused.
    if (force) {
        input->forceResign();
        return true;
    }
    return false;
}

} // namespace ui
