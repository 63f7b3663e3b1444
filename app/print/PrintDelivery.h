#pragma once

#include <functional>
#include <optional>
#include <string>

// Hands a written PDF on: straight to the default printer when CUPS names one
// (`lpstat -d`), else to the desktop's PDF viewer (`xdg-open`). Programs are
// started with an argument vector, never through a shell, and the outcome is
// told in the user's words.
class PrintDelivery {
public:
    struct Outcome {
        bool delivered = false;
        // What happened, for the window (the file's place included when it failed).
        std::string message;
    };

    // Where prints are written: $XDG_RUNTIME_DIR/quillmark/print (private and gone at
    // logout), else $XDG_CACHE_HOME/quillmark/print; made with owner-only access.
    // Nothing, with `error` in words, when neither can be made.
    static std::optional<std::string> folder(std::string& error);

    // Starts the hand-off of `path` (shown as `title` in the printer's queue);
    // `done` runs on the main thread once the outcome is known. A viewer that is still
    // running after a moment counts as open (xdg-open may wait for it to close).
    static void deliver(const std::string& path, const std::string& title, std::function<void(Outcome)> done);

    // The printer `lpstat -d` names as the default; nothing without CUPS or a default.
    static std::optional<std::string> defaultPrinter();
    // The printer named in `lpstat -d`'s output (in the C locale); nothing when there is none.
    static std::optional<std::string> parseDefaultPrinter(const std::string& output);

    // How long a viewer may run before it counts as open, in seconds.
    static constexpr double ViewerSettleSeconds = 3;
};
