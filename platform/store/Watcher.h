#pragma once

// Private to the store: follows changes in the store folders with inotify on a
// thread of its own, ignores temporary and hidden files, and hands bursts of
// changes over together.

#include "platform/store/StoreState.h"

#include <atomic>
#include <functional>
#include <thread>

namespace store::detail {

class Watcher {
public:
    // `onChanges` runs on the watcher's thread; `full` when events were lost.
    using Handler = std::function<void(const ChangeSet& changes, bool full)>;
    Watcher(std::string root, Handler handler);
    ~Watcher();
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    bool active() const { return m_inotify >= 0; }
    // Watches exactly these calendar folders (and the root).
    void watchCalendars(const std::vector<std::string>& ids);

private:
    void run();
    std::string m_root;
    Handler m_handler;
    int m_inotify = -1;
    int m_wake = -1;
    std::mutex m_mutex;
    std::map<int, std::string> m_byWd; // "" is the root
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace store::detail
