#pragma once

#include "platform/ui/controllers/AlertController.h"

#include <functional>
#include <memory>

namespace settings {

// The platform's question when the application first asks for calendar access:
// an alert with Don't Allow and Allow over whatever the key window shows. The
// store records the answer in the privacy file and hands it to the request's
// completion on another thread.
class CalendarAccessPrompt {
public:
    // Makes this prompt the store's way of asking.
    static void install();
    static void uninstall();
    // The alert for one question; `answer` gets the choice (once).
    static std::shared_ptr<ui::AlertController> makeAlert(std::function<void(bool granted)> answer);
    // The alert shown right now, if any (for the window's key handling and tests).
    static std::shared_ptr<ui::AlertController> current();
};

} // namespace settings
