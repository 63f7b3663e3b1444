#pragma once

#include "platform/foundation/RunLoop.h"

#include <functional>
#include <memory>
#include <string>

namespace widgethost {

// Tells the host when the planner, another process, changed what the widget
// shows besides the calendars: the shared app-group suite (the calendar
// selection) or the calendar-access decision. Follows
// $XDG_CONFIG_HOME/quillmark/ and its group/ folder with inotify on the main
// run loop; a burst of writes gives one call, a moment after the last.
class SharedSettingsWatcher {
public:
    explicit SharedSettingsWatcher(std::function<void()> onChange, double settleSeconds = 0.25);
    ~SharedSettingsWatcher();
    SharedSettingsWatcher(const SharedSettingsWatcher&) = delete;
    SharedSettingsWatcher& operator=(const SharedSettingsWatcher&) = delete;

    // False when nothing can be watched (no such folder yet, no inotify).
    bool isWatching() const { return m_fd >= 0 && m_watches > 0; }
    // foundation::ConfigFolder: $XDG_CONFIG_HOME/quillmark (or ~/.config/quillmark).
    static std::string settingsFolder();

private:
    void drain();

    std::function<void()> m_onChange;
    double m_settle;
    int m_fd = -1;
    int m_watches = 0;
    foundation::RunLoop::Id m_fdWatch = 0;
    foundation::RunLoop::Id m_timer = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace widgethost
