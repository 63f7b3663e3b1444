#pragma once

#include "platform/ui/Window.h"

#include <functional>
#include <memory>

namespace ui {

class TextInputView;

// Which text input has the keyboard (the first responder), and the window's
// key and text input routed to it. There is one focus per process: the
// planner and the widget host each have one window.
class KeyboardFocus {
public:
    static std::shared_ptr<TextInputView> current();
    // Routes the window's keys and committed text to the focused input. Keys the
    // focused input does not take (or all keys while nothing is focused) go to
    // the window's fallback handler.
    static void attach(Window& window);
    static void setFallbackKeyHandler(Window& window, std::function<bool(const KeyEvent&)> handler);
    // Keys that act on the screen in front (Escape, Ctrl+Return) come here
    // first, before the focused input.
    static void setShortcutHandler(Window& window, std::function<bool(const KeyEvent&)> handler);
    // Asks the focused input inside `view` (or `view` itself; null: anywhere) to give up focus; with
    // `force` it gives up even when its delegate objects. Returns whether nothing in
    // `view` has focus afterwards.
    static bool endEditing(const std::shared_ptr<View>& view, bool force);

private:
    friend class TextInputView;
    static void setCurrent(const std::shared_ptr<TextInputView>& input);
};

// The phone platform's view-level call: ends editing of whatever has focus in `view`.
inline bool endEditing(const std::shared_ptr<View>& view, bool force = true) { return KeyboardFocus::endEditing(view, force); }

} // namespace ui
