#pragma once

#include "platform/foundation/RunLoop.h"

#include <functional>

namespace host {

// SIGINT and SIGTERM end a program through its main run loop. The handler only
// writes a byte to a pipe the loop watches; the program then leaves its loop
// as after a normal quit, so its files are written and its socket removed.
// A second signal while the first is being served ends the program at once.
class QuitSignals {
public:
    // Installs the handlers; `onQuit` runs on the main run loop at the first
    // signal (main thread; one object at a time).
    explicit QuitSignals(std::function<void()> onQuit);
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // Whether a signal came, for work that runs outside the loop (a headless start).
    static bool received();

private:
    foundation::RunLoop::Id m_watch = 0;
    std::function<void()> m_onQuit;
};

} // namespace host
