/*
 * Runs closures, timers and descriptor callbacks on one thread, turn by turn. Other threads hand
 * closures in through a mutex-guarded list and then wake the loop; timers, watches and observers
 * sit in unlocked maps meant for the loop's thread. runOnce() first makes a pass that does not
 * block, and waits if that pass did nothing, either in poll() or in an installed waiter. During a
 * waiter's wait a helper thread polls the watched descriptors and calls the waker. Callbacks may
 * change the maps while they run, so the runners work on copies and look each id up again before
 * calling.
 */
#include "platform/foundation/RunLoop.h"

#include <cstdio>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <optional>
#include <map>
#include <condition_variable>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace foundation {

namespace dispatch::detail {
// Work sent to the global queue that has not finished yet (Dispatch.cpp).
size_t globalInFlight();
} // namespace dispatch::detail

struct RunLoop::State {
    // Taken when the loop is constructed, so the constructing thread is the loop's thread.
    std::thread::id thread = std::this_thread::get_id();

    std::mutex postMutex;
    std::vector<std::function<void()>> posted;
    int wakeFd = -1;

    struct Timer {
        double due;
        double repeat;
        // Shared so that a callback which cancels its own timer is not destroyed while it runs.
        std::shared_ptr<std::function<void()>> fn;
    };
    std::map<Id, Timer> timers;
    struct Watch {
        int fd;
        std::shared_ptr<std::function<void()>> fn;
    };
    std::map<Id, Watch> watches;
    std::map<Id, std::shared_ptr<std::function<void()>>> observers;
    // Timers, watches and observers draw from this one counter. It starts at 1, which leaves 0
    // free for the wake descriptor's slot in pollFds().
    Id nextId = 1;

    bool stopped = false;
    bool manual = false;
    double manualNow = 0;

    std::function<void(double)> waiter;
    std::function<void()> waker;

    // A waiter (SDL's event wait) sleeps on its own source only: while it
    // waits, a helper thread polls the watched descriptors and wakes it.
    struct FdMonitor {
        std::thread thread;
        std::mutex mutex;
        std::condition_variable armedChanged;
        std::vector<int> fds;
        uint64_t generation = 0; // bumped by every arm and disarm: a wake belongs to one wait
        bool armed = false;
        bool quit = false;
        int controlFd = -1; // interrupts the helper's poll
        std::function<void()> waker;
    };
    std::shared_ptr<FdMonitor> monitor;

    // The helper thread's body: sleep until armed, copy the descriptors and the waker under the
    // lock, then poll without the lock so that arming and disarming never wait for a poll to end.
    static void monitorLoop(std::shared_ptr<FdMonitor> m) {
        for (;;) {
            std::vector<pollfd> fds;
            std::function<void()> waker;
            uint64_t generation = 0;
            {
                std::unique_lock lock(m->mutex);
                m->armedChanged.wait(lock, [&] { return m->quit || m->armed; });
                if (m->quit)
                    return;
                generation = m->generation;
                fds.push_back({m->controlFd, POLLIN, 0});
                for (int fd : m->fds)
                    fds.push_back({fd, POLLIN, 0});
                waker = m->waker;
            }
            // Blocks until a descriptor is ready or the loop disarms us; a signal just polls again.
            if (::poll(fds.data(), fds.size(), -1) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                uint64_t value;
                // The descriptor is non-blocking, so this empties it and then stops; left
                // readable, it would make the next poll return at once.
                while (read(m->controlFd, &value, sizeof value) > 0) {
                }
            }
            bool ready = false;
            for (size_t i = 1; i < fds.size(); ++i)
                ready |= (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
            if (!ready || !waker)
                continue;
            {
                // Once per wait: the loop polls the descriptors itself when it wakes.
                std::lock_guard lock(m->mutex);
                // Example: the helper copied generation 1, then the loop disarmed (2) and armed
                // again (3). Here 3 differs from 1, so the old result does not wake the new wait.
                if (!m->armed || m->generation != generation)
                    continue;
                m->armed = false;
            }
            // Called after the lock is released, so the waker may run while the loop's thread
            // takes the mutex to disarm.
            waker();
        }
    }

    // The descriptors are copied because the helper must not read the watches map, which the
    // loop's thread changes without a lock.
    void armMonitor() {
        if (!monitor) {
            monitor = std::make_shared<FdMonitor>();
            monitor->controlFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
            monitor->thread = std::thread(monitorLoop, monitor);
        }
        std::lock_guard lock(monitor->mutex);
        monitor->fds.clear();
        for (const auto& [id, w] : watches)
            monitor->fds.push_back(w.fd);
        monitor->waker = waker;
        monitor->armed = true;
        ++monitor->generation;
        monitor->armedChanged.notify_one();
    }

    void disarmMonitor() {
        if (!monitor)
            return;
        {
            std::lock_guard lock(monitor->mutex);
            // The helper clears the flag itself when it has found a ready descriptor. It has left
            // its poll by then and needs no interruption.
            if (!monitor->armed)
                return;
            monitor->armed = false;
            ++monitor->generation;
        }
        // Ends the helper's poll. If the helper has not reached poll() yet, the eventfd stays
        // readable and the poll returns immediately, so the signal is not lost.
        uint64_t one = 1;
        [[maybe_unused]] auto written = write(monitor->controlFd, &one, sizeof one);
    }

    void stopMonitor() {
        if (!monitor)
            return;
        {
            std::lock_guard lock(monitor->mutex);
            // The helper may be in either of two waits: the notification ends the one on the
            // condition variable, the write below ends the one in poll().
            monitor->quit = true;
            monitor->armedChanged.notify_one();
        }
        uint64_t one = 1;
        [[maybe_unused]] auto written = write(monitor->controlFd, &one, sizeof one);
        // Joined before the close, so the helper cannot poll a descriptor number that is already
        // closed.
        monitor->thread.join();
        close(monitor->controlFd);
        monitor.reset();
    }

    double realTime() const {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
    double now() const { return manual ? manualNow : realTime(); }

    // The earliest due timer, if any.
    std::optional<double> nextDue() const {
        std::optional<double> best;
        for (const auto& [id, t] : timers)
            if (!best || t.due < *best)
                best = t.due;
        return best;
    }

    bool runDueTimers() {
        bool did = false;
        double t = now();
        // Fire in due order; a timer cancelled by an earlier one does not fire.
        std::vector<std::pair<double, Id>> due;
        for (const auto& [id, timer] : timers)
            if (timer.due <= t)
                due.emplace_back(timer.due, id);
        // Pairs sort by due time and then by id, so timers due at the same moment fire in the
        // order they were added.
        std::sort(due.begin(), due.end());
        for (const auto& [when, id] : due) {
            auto it = timers.find(id);
            if (it == timers.end())
                continue;
            auto fn = it->second.fn;
            if (it->second.repeat > 0) {
                // A repeating timer stays on its grid unless it has fallen a whole period behind.
                // With due 10 and repeat 1, firing at 10.3 gives 11; firing at 13.5 gives 14.5,
                // and the missed firings are skipped. The new due time is set before the call, so
                // the callback can still cancel the timer.
                double next = it->second.due + it->second.repeat;
                it->second.due = next > t ? next : t + it->second.repeat;
            } else {
                timers.erase(it);
            }
            did = true;
            (*fn)();
        }
        return did;
    }

    bool runPosted() {
        std::vector<std::function<void()>> batch;
        {
            std::lock_guard lock(postMutex);
            // Swapping frees the lock before any closure runs, so closures may post. What they
            // post goes into the next batch, which keeps one turn finite.
            batch.swap(posted);
        }
        for (auto& fn : batch)
            if (fn)
                fn();
        return !batch.empty();
    }

    void drainWakeFd() {
        uint64_t value;
        while (read(wakeFd, &value, sizeof value) > 0) {
        }
    }

    // Polls the wake descriptor and the watched ones; runs the ready watches.
    bool pollFds(int timeoutMs) {
        std::vector<pollfd> fds;
        std::vector<Id> ids;
        fds.push_back({wakeFd, POLLIN, 0});
        // A placeholder that keeps ids and fds aligned index by index.
        ids.push_back(0);
        for (const auto& [id, w] : watches) {
            fds.push_back({w.fd, POLLIN, 0});
            ids.push_back(id);
        }
        int n = ::poll(fds.data(), fds.size(), timeoutMs);
        if (n <= 0)
            return false;
        bool did = false;
        // A wake by itself does not count as work; the caller finds the posted closures in
        // runPosted().
        if (fds[0].revents & POLLIN)
            drainWakeFd();
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            // An earlier callback in this pass may have removed this watch.
            auto it = watches.find(ids[i]);
            if (it == watches.end())
                continue;
            auto fn = it->second.fn;
            did = true;
            (*fn)();
        }
        return did;
    }

    void runObservers() {
        // The copy keeps each closure alive during its call. Observers added by an observer wait
        // for the next run, and removed ones are skipped by the lookup.
        std::vector<std::pair<Id, std::shared_ptr<std::function<void()>>>> list(observers.begin(), observers.end());
        for (auto& [id, fn] : list)
            if (observers.count(id))
                (*fn)();
    }

    bool hasPosted() {
        std::lock_guard lock(postMutex);
        return !posted.empty();
    }
};

RunLoop::RunLoop() : m_state(std::make_unique<State>()) {
    m_state->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

RunLoop::~RunLoop() {
    // The helper goes first, since it may call the waker or poll watched descriptors until it is
    // joined.
    m_state->stopMonitor();
    if (m_state->wakeFd >= 0)
        close(m_state->wakeFd);
}

RunLoop& RunLoop::main() {
    // Never destroyed: background threads may still post during exit.
    static RunLoop* loop = new RunLoop();
    return *loop;
}

// Calling this before anything else has used main() creates the loop and makes the caller's thread
// the main thread.
bool RunLoop::isMainThread() { return std::this_thread::get_id() == main().m_state->thread; }

void RunLoop::post(std::function<void()> fn) {
    {
        std::lock_guard lock(m_state->postMutex);
        m_state->posted.push_back(std::move(fn));
    }
    // The closure is in the list before the wake, so a loop that wakes up finds it.
    wake();
}

void RunLoop::wake() {
    // With a waker installed nothing is written to wakeFd, because the loop then sleeps in the
    // waiter and not in poll().
    if (m_state->waker) {
        m_state->waker();
        return;
    }
    uint64_t one = 1;
    [[maybe_unused]] auto written = write(m_state->wakeFd, &one, sizeof one);
}

RunLoop::Id RunLoop::addTimer(double delaySeconds, std::function<void()> fn, double repeatSeconds) {
    Id id = m_state->nextId++;
    // A negative delay counts as zero, so the timer is due at the loop's next check.
    m_state->timers[id] = {m_state->now() + std::max(0.0, delaySeconds), repeatSeconds,
                           std::make_shared<std::function<void()>>(std::move(fn))};
    return id;
}

void RunLoop::cancelTimer(Id id) { m_state->timers.erase(id); }

RunLoop::Id RunLoop::watchFd(int fd, std::function<void()> onReadable) {
    Id id = m_state->nextId++;
    m_state->watches[id] = {fd, std::make_shared<std::function<void()>>(std::move(onReadable))};
    return id;
}

void RunLoop::unwatchFd(Id id) { m_state->watches.erase(id); }

RunLoop::Id RunLoop::addBeforeWaitingObserver(std::function<void()> fn) {
    Id id = m_state->nextId++;
    m_state->observers[id] = std::make_shared<std::function<void()>>(std::move(fn));
    return id;
}

void RunLoop::removeObserver(Id id) { m_state->observers.erase(id); }

bool RunLoop::runOnce(double maxWaitSeconds) {
    State& s = *m_state;
    bool did = s.runDueTimers();
    did |= s.runPosted();
    if (!s.watches.empty())
        did |= s.pollFds(0);
    // Waiting is allowed if the first pass did nothing; otherwise the turn ends here so that
    // observers run promptly.
    if (!did && maxWaitSeconds > 0 && !s.stopped) {
        double wait = maxWaitSeconds;
        // On the manual clock a real wait brings no timer closer, so the next due time does not
        // shorten it.
        if (!s.manual) {
            if (auto due = s.nextDue())
                wait = std::min(wait, std::max(0.0, *due - s.now()));
        }
        if (s.waiter) {
            const bool watching = !s.watches.empty();
            if (watching)
                s.armMonitor();
            s.waiter(wait);
            if (watching)
                s.disarmMonitor();
            // The helper reports just that something is ready; the callbacks run here, on the
            // loop's thread.
            if (!s.watches.empty())
                did |= s.pollFds(0);
        } else {
            // Rounding up turns 0.0004 s into 1 ms; rounding down would give 0 and spin until the
            // timer is due. From 1e6 s on the wait has no limit, which also keeps the milliseconds
            // within an int.
            int ms = wait >= 1e6 ? -1 : static_cast<int>(std::ceil(wait * 1000.0));
            did |= s.pollFds(ms);
        }
        // The wait may have ended for a due timer or a post, so both are checked again within the
        // same turn.
        did |= s.runDueTimers();
        did |= s.runPosted();
    }
    if (did)
        s.runObservers();
    return did;
}

void RunLoop::run() {
    // Cleared on entry, so run() can be used again after a stop(), and a stop() made before run()
    // has no effect.
    m_state->stopped = false;
    while (!m_state->stopped)
        runOnce(1e9);
}

void RunLoop::stop() {
    // The flag is set before the wake, so the loop sees it when its wait returns.
    m_state->stopped = true;
    wake();
}

bool RunLoop::runUntilIdle(double horizonSeconds, double limitSeconds) {
    State& s = *m_state;
    double start = s.now();
    // Real time is tracked too, because the manual clock may stand still while closures keep the
    // loop busy.
    double realStart = s.realTime();
    for (;;) {
        while (runOnce(0)) {
            // Work that keeps asking for more (a layout that marks itself again) must not hang the caller.
            if (s.realTime() - realStart > limitSeconds) {
                std::fprintf(stderr, "run loop: still busy after %.0f s, giving up waiting for idle\n", limitSeconds);
                return false;
            }
        }
        if (s.hasPosted())
            continue;
        if (dispatch::detail::globalInFlight() > 0) {
            // Background work will post its results back here.
            if (s.realTime() - realStart > limitSeconds)
                return false;
            // Waits at most 5 ms at a time, so the limit is checked again even if nothing arrives.
            s.pollFds(5);
            continue;
        }
        auto due = s.nextDue();
        if (!due || *due > s.now() + horizonSeconds)
            return true;
        // Bounds repeating timers that keep falling inside the horizon. On the manual clock, with
        // repeat 0.5, horizon 1 and limit 10, the loop gives up when the next firing lies 10.5 s
        // after the start.
        if (*due - start > limitSeconds || s.realTime() - realStart > limitSeconds)
            return false;
        if (s.manual) {
            // Jumps straight to the due time and lets the next pass fire the timer. The maximum
            // keeps an overdue timer from moving the clock back.
            s.manualNow = std::max(s.manualNow, *due);
        } else {
            runOnce(std::max(0.0, *due - s.now()));
        }
    }
}

double RunLoop::time() const { return m_state->now(); }

void RunLoop::setManualTime(bool manual) {
    if (manual == m_state->manual)
        return;
    // Keep timers' remaining delays when switching clocks.
    double from = m_state->now();
    // The manual clock restarts at 0. A timer due at 503 when real time is 500 is moved by 0 - 500
    // to 3, so 3 s still remain.
    m_state->manualNow = manual ? 0.0 : m_state->manualNow;
    m_state->manual = manual;
    double to = m_state->now();
    for (auto& [id, t] : m_state->timers)
        t.due += to - from;
}

bool RunLoop::manualTime() const { return m_state->manual; }

void RunLoop::advance(double seconds) {
    State& s = *m_state;
    if (!s.manual)
        return;
    double target = s.manualNow + std::max(0.0, seconds);
    for (;;) {
        auto due = s.nextDue();
        if (!due || *due > target)
            break;
        // Moves from one due time to the next, so that a callback sees its own due time as the
        // current time and timers it adds before the target still fire. From 0, advance(2.5) fires
        // a 1 s repeating timer at 1 and 2, then ends at 2.5.
        s.manualNow = std::max(s.manualNow, *due);
        runOnce(0);
    }
    s.manualNow = target;
    while (runOnce(0)) {
    }
}

void RunLoop::setWaiter(std::function<void(double)> waiter, std::function<void()> waker) {
    // The helper holds a copy of the old waker, so it is stopped before the replacement; the next
    // wait with watches starts a new one.
    m_state->stopMonitor();
    m_state->waiter = std::move(waiter);
    m_state->waker = std::move(waker);
}

} // namespace foundation
