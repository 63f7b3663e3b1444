/*
 * Turns a first SIGINT or SIGTERM into a callback on the main run loop. The signal handler sets a
 * flag and writes to a process-wide pipe; the watch made by the constructor empties that pipe and
 * runs the callback. Pipe and handlers are set up once and stay when a QuitSignals object goes.
 */
#include "platform/host/QuitSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace host {

namespace {

int g_pipe[2] = {-1, -1};
volatile std::sig_atomic_t g_received = 0;

extern "C" void onQuitSignal(int signal) {
    if (g_received) {
        // Asked twice: the user means now.
        std::signal(signal, SIG_DFL);
        // The signal is blocked while its handler runs, so this one arrives on return and meets
        // the default action.
        std::raise(signal);
        return;
    }
    g_received = 1;
    // write may change errno under the interrupted code.
    const int saved = errno;
    const char byte = 'q';
    [[maybe_unused]] auto written = write(g_pipe[1], &byte, 1);
    errno = saved;
}

bool installOnce() {
    static const bool installed = [] {
        if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            std::perror("quillmark: cannot watch for SIGINT and SIGTERM");
            return false;
        }
        struct sigaction action {};
        action.sa_handler = onQuitSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
        return true;
    }();
    return installed;
}

} // namespace

QuitSignals::QuitSignals(std::function<void()> onQuit) : m_onQuit(std::move(onQuit)) {
    if (!installOnce())
        return;
    m_watch = foundation::RunLoop::main().watchFd(g_pipe[0], [this] {
        char buffer[16];
        // The pipe is non-blocking, so read fails once it is empty and ends the loop.
        while (read(g_pipe[0], buffer, sizeof buffer) > 0) {
        }
        if (m_onQuit)
            m_onQuit();
    });
}

QuitSignals::~QuitSignals() {
    if (m_watch)
        foundation::RunLoop::main().unwatchFd(m_watch);
}

bool QuitSignals::received() { return g_received != 0; }

} // namespace host
