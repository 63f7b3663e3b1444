#pragma once

#include "platform/ui/Window.h"
#include "platform/ui/controllers/Forward.h"

#include <functional>
#include <memory>

namespace ui {

// The keys a desktop user presses where a finger would tap a bar button, for
// the screen in front, whatever has the keyboard: Escape is its Cancel (or
// closes it, or goes back), Ctrl+Return its confirming button (Add, Done,
// Save), Return an alert's preferred button.
class ModalKeys {
public:
    // Acts on the front screen above `root`; false when the key means nothing there.
    static bool handle(const std::shared_ptr<ViewController>& root, const KeyEvent& key);
    // Routes the window's keys through handle() before the focused text input sees them.
    // With `quit`, Ctrl+Q quits too, after asking when an editor has changes.
    static void attach(Window& window, std::weak_ptr<ViewController> root, std::function<void()> quit = {});
};

} // namespace ui
