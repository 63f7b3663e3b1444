#pragma once

#include "platform/store/StoreTypes.h"

#include <functional>
#include <string>

namespace store {

// The user's decision about calendar access, kept in
// $XDG_CONFIG_HOME/quillmark/privacy.json (foundation::ConfigFolder) like a
// platform privacy setting.
class Authorization {
public:
    // Asks the user; calls `answer(granted)` once, on any thread.
    using Prompt = std::function<void(std::function<void(bool)> answer)>;

    static AuthorizationStatus status();
    // Records a decision ("--calendar-access granted|denied", a settings page, a prompt).
    static bool record(bool granted);
    // Installs the UI's prompt; without one a request is denied with a message.
    static void setPrompt(Prompt prompt);
    // Asks when nothing is decided yet; answers at once otherwise.
    static void request(std::function<void(bool)> completion);

    static std::string privacyFilePath();
    // Tests: forget the cached decision (the file is read again).
    static void reload();
};

} // namespace store
