#include "platform/ui/controls/KeyboardFocus.h"

#include "platform/ui/controls/TextInputView.h"

#include <map>

namespace ui {

namespace {

struct FocusState {
    std::weak_ptr<TextInputView> current;
    std::map<const Window*, std::function<bool(const KeyEvent&)>> fallbacks;
};

FocusState& state() {
    static FocusState s;
    return s;
}

bool deliverKey(const Window* window, const KeyEvent& event) {
    if (auto input = state().current.lock()) {
        auto w = input->window();
        if ((!w || w.get() == window) && input->handleKey(event))
            return true;
    }
    auto& fallbacks = state().fallbacks;
    if (auto it = fallbacks.find(window); it != fallbacks.end() && it->second)
        return it->second(event);
    return false;
}

} // namespace

std::shared_ptr<TextInputView> KeyboardFocus::current() { return state().current.lock(); }

void KeyboardFocus::setCurrent(const std::shared_ptr<TextInputView>& input) { state().current = input; }

void KeyboardFocus::attach(Window& window) {
    const Window* key = &window;
    window.setKeyHandler([key](const KeyEvent& event) { return deliverKey(key, event); });
    window.setTextInputHandler([key](const std::string& text) {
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
    state().fallbacks[&window] = std::move(handler);
    attach(window);
}

bool KeyboardFocus::endEditing(const std::shared_ptr<View>& view, bool force) {
    auto input = current();
    if (!input)
        return true;
    if (view && input.get() != view.get() && !input->isDescendantOfView(view.get()))
        return true;
    if (input->resignFirstResponder())
        return true;
    if (force) {
        input->forceResign();
        return true;
    }
    return false;
}

} // namespace ui
