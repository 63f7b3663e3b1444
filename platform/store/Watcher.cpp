/*
 * Turns inotify events on a root folder and its calendar folders into batches for a handler. The
 * constructor watches the root and starts a thread in run(), which maps watch descriptors to
 * folders through m_byWd, drops temporary names and collects the rest until the burst ends.
 * watchCalendars() edits the same map from the caller's thread, so both sides take m_mutex. The
 * destructor wakes the thread through an eventfd and joins it before closing the descriptors.
 */
#include "platform/store/Watcher.h"

#include "platform/store/VdirFiles.h"

#include <chrono>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace store::detail {

namespace {
// IN_MOVED_TO catches saves that rename a finished file into place; IN_CLOSE_WRITE reports files
// written in place once the writer closes them.
constexpr uint32_t kDirMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE | IN_DELETE_SELF |
                              IN_MOVE_SELF;
// Quiet time that ends a burst, and the longest a burst is held back.
constexpr int kQuietMs = 60;
constexpr int kMaxHoldMs = 120;
} // namespace

Watcher::Watcher(std::string root, Handler handler) : m_root(std::move(root)), m_handler(std::move(handler)) {
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_inotify < 0 || m_wake < 0) {
        return;
    }
    int wd = ::inotify_add_watch(m_inotify, m_root.c_str(), kDirMask | IN_ONLYDIR);
    if (wd >= 0) {
        m_byWd[wd] = "";
    }
    m_thread = std::thread([this] { run(); });
}

Watcher::~Watcher() {
    // Set before the write to m_wake, so that the thread woken from poll() already sees it and
    // leaves the loop.
    m_stop = true;
    if (m_wake >= 0) {
        uint64_t one = 1;
        (void)!::write(m_wake, &one, sizeof one);
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_inotify >= 0) {
        ::close(m_inotify);
    }
    if (m_wake >= 0) {
        ::close(m_wake);
    }
}

void Watcher::watchCalendars(const std::vector<std::string>& ids) {
    if (m_inotify < 0) {
        return;
    }
    std::lock_guard lock(m_mutex);
    std::set<std::string> wanted(ids.begin(), ids.end());
    for (auto it = m_byWd.begin(); it != m_byWd.end();) {
        if (!it->second.empty() && !wanted.count(it->second)) {
            ::inotify_rm_watch(m_inotify, it->first);
            it = m_byWd.erase(it);
        } else {
            // Already watched, so not added again below. The root's "" entry also lands here and
            // is never removed.
            wanted.erase(it->second);
            ++it;
        }
    }
    for (const auto& id : wanted) {
        int wd = ::inotify_add_watch(m_inotify, (m_root + "/" + id).c_str(), kDirMask | IN_ONLYDIR);
        if (wd >= 0) {
            m_byWd[wd] = id;
        }
    }
}

void Watcher::run() {
    using Clock = std::chrono::steady_clock;
    ChangeSet changes;
    bool full = false;
    std::optional<Clock::time_point> firstEvent;
    alignas(struct inotify_event) char buffer[16384];
    while (!m_stop) {
        int timeout = -1;
        if (firstEvent) {
            auto held = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *firstEvent).count();
            // Waits for the quiet time, but not past the hold limit: 30 ms after the first event
            // the timeout is 60, after 100 ms it is 20, after 130 ms it is 0.
            timeout = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(kQuietMs, kMaxHoldMs - held)));
        }
        pollfd fds[2] = {{m_inotify, POLLIN, 0}, {m_wake, POLLIN, 0}};
        int n = ::poll(fds, 2, timeout);
        if (m_stop) {
            break;
        }
        if (n > 0 && (fds[0].revents & POLLIN)) {
            for (;;) {
                // The descriptor is non-blocking, so the loop drains the queue and ends when
                // read() returns -1.
                ssize_t len = ::read(m_inotify, buffer, sizeof buffer);
                if (len <= 0) {
                    break;
                }
                for (char* p = buffer; p < buffer + len;) {
                    auto* ev = reinterpret_cast<struct inotify_event*>(p);
                    // Advances past the header and the padded name first, so that each continue
                    // below moves on to the next event.
                    p += sizeof(struct inotify_event) + ev->len;
                    if (ev->mask & IN_Q_OVERFLOW) {
                        full = true;
                        continue;
                    }
                    std::string folder;
                    {
                        std::lock_guard lock(m_mutex);
                        // Events still queued for a watch that watchCalendars() has dropped find
                        // no entry and are skipped.
                        auto it = m_byWd.find(ev->wd);
                        if (it == m_byWd.end()) {
                            continue;
                        }
                        folder = it->second;
                    }
                    std::string name = ev->len ? std::string(ev->name) : std::string();
                    if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                        // A folder that vanished is reported as an entry of the root, under its
                        // own name.
                        changes.insert({"", folder});
                    } else if (!vdir::isTemporaryName(name)) {
                        changes.insert({folder, name});
                    } else {
                        continue;
                    }
                    if (!firstEvent) {
                        firstEvent = Clock::now();
                    }
                }
            }
            if (!firstEvent || Clock::now() - *firstEvent < std::chrono::milliseconds(kMaxHoldMs)) {
                continue; // wait for the burst to go quiet
            }
        }
        if (firstEvent && (!changes.empty() || full)) {
            // Runs without m_mutex held, so the handler may call watchCalendars().
            m_handler(changes, full);
            changes.clear();
            full = false;
        }
        firstEvent.reset();
    }
}

} // namespace store::detail
