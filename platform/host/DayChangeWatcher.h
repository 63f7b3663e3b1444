#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/RunLoop.h"

#include <functional>

namespace host {

// Tells a running program that the local day changed: at midnight, and when
// the wall clock jumps (a resume from suspend, the clock set by hand or by
// NTP), which the kernel reports through a cancelled real-time timer. The
// timer is re-armed from the clock at every check, and also wakes once an
// hour, so a clock that moves by other means (a changed zone, the settable
// clock of tests) is caught within that time, or at the next check().
class DayChangeWatcher {
public:
    static constexpr double MaxTickSeconds = 3600;

    // Main thread: `onNewDay` runs on the main run loop when the day differs
    // from the one seen before.
    explicit DayChangeWatcher(std::function<void()> onNewDay);
    ~DayChangeWatcher();
    DayChangeWatcher(const DayChangeWatcher&) = delete;
    DayChangeWatcher& operator=(const DayChangeWatcher&) = delete;

    // Looks at the clock now (focus came back, say) and re-arms.
    void check();

private:
    void arm();
    void armClockJumpTimer();

    std::function<void()> m_onNewDay;
    foundation::Date m_dayStart;
    foundation::RunLoop::Id m_timer = 0;
    foundation::RunLoop::Id m_watch = 0;
    int m_clockFd = -1;
};

} // namespace host
