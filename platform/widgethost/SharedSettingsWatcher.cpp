#include "platform/widgethost/SharedSettingsWatcher.h"

#include "platform/foundation/ConfigFolder.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace widgethost {

namespace {

// The files a change of which the widget cares about; temporary files of atomic
// writes and the user's own settings file are not among them.
bool matters(std::string_view name) {
    if (name.empty() || name[0] == '.' || !name.ends_with(".json"))
        return false;
    return name != "defaults.json";
}

} // namespace

std::string SharedSettingsWatcher::settingsFolder() { return foundation::ConfigFolder::path().string(); }

SharedSettingsWatcher::SharedSettingsWatcher(std::function<void()> onChange, double settleSeconds)
    : m_onChange(std::move(onChange)), m_settle(settleSeconds) {
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return;
    std::string folder = settingsFolder();
    // The folders exist once the planner or the host stored something; make them
    // (private, as the writers do) so a first selection is seen too.
    ::mkdir(folder.c_str(), 0700);
    ::mkdir((folder + "/group").c_str(), 0700);
    const uint32_t mask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_CREATE;
    for (const std::string& path : {folder, folder + "/group"})
        if (::inotify_add_watch(m_fd, path.c_str(), mask | IN_ONLYDIR) >= 0)
            ++m_watches;
    std::weak_ptr<bool> alive = m_alive;
    m_fdWatch = foundation::RunLoop::main().watchFd(m_fd, [this, alive] {
        if (alive.lock())
            drain();
    });
}

SharedSettingsWatcher::~SharedSettingsWatcher() {
    *m_alive = false;
    auto& loop = foundation::RunLoop::main();
    if (m_timer)
        loop.cancelTimer(m_timer);
    if (m_fd >= 0) {
        loop.unwatchFd(m_fdWatch);
        ::close(m_fd);
    }
}

void SharedSettingsWatcher::drain() {
    alignas(inotify_event) char buffer[4096];
    bool relevant = false;
    for (;;) {
        ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && matters(event->name))
                relevant = true;
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    if (!relevant)
        return;
    auto& loop = foundation::RunLoop::main();
    if (m_timer)
        loop.cancelTimer(m_timer);
    std::weak_ptr<bool> alive = m_alive;
    m_timer = loop.addTimer(m_settle, [this, alive] {
        if (!alive.lock())
            return;
        m_timer = 0;
        if (m_onChange)
            m_onChange();
    });
}

} // namespace widgethost
