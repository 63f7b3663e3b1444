#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace foundation {

// The main thread's event loop: posted closures, timers, readable file
// descriptors, and observers that run once per turn before the loop blocks
// (the UI's display cycle). An idle loop blocks in poll(); it never spins.
//
// A window backend that must wait in its own event call (SDL) replaces the
// wait step with setWaiter(); it must return when wake() is called.
class RunLoop {
public:
    using Id = uint64_t;

    // The loop of the main thread. The first caller's thread becomes the main thread.
    static RunLoop& main();
    static bool isMainThread();

    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // Any thread: runs `fn` on the loop's thread at its next turn, in posting order.
    void post(std::function<void()> fn);
    // Any thread: makes a blocked loop return from its wait.
    void wake();

    // Loop thread only. A timer fires once after `delaySeconds`, or every
    // `repeatSeconds` when that is above zero. Cancelling an unknown or fired id is harmless.
    Id addTimer(double delaySeconds, std::function<void()> fn, double repeatSeconds = 0);
    void cancelTimer(Id id);

    // Loop thread only: `onReadable` runs whenever `fd` can be read.
    Id watchFd(int fd, std::function<void()> onReadable);
    void unwatchFd(Id id);

    // Loop thread only: runs at the end of every turn that did work, before waiting.
    Id addBeforeWaitingObserver(std::function<void()> fn);
    void removeObserver(Id id);

    // One turn: run due timers, posted closures and ready descriptors, then the
    // before-waiting observers; block at most `maxWaitSeconds` when nothing was ready.
    // Returns true when any work was done.
    bool runOnce(double maxWaitSeconds);
    // Turns until stop() is called.
    void run();
    void stop();

    // Tests: turns until nothing is posted and no timer is due within
    // `horizonSeconds` of the loop's time; gives up after `limitSeconds` of loop time.
    // Returns false when it gave up.
    bool runUntilIdle(double horizonSeconds = 0.0, double limitSeconds = 10.0);

    // The loop's monotonic time in seconds; timers are measured on it.
    double time() const;
    // Tests: a manual clock that moves only by advance(), so long presses and
    // animations run instantly and deterministically. advance() fires what falls due.
    void setManualTime(bool manual);
    bool manualTime() const;
    void advance(double seconds);

    // Replaces the blocking wait; `waiter(timeoutSeconds)` (negative = no limit)
    // returns when woken or timed out; `waker` interrupts it from any thread.
    void setWaiter(std::function<void(double)> waiter, std::function<void()> waker);

    ~RunLoop();

private:
    RunLoop();
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace foundation
