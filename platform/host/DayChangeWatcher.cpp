#include "platform/host/DayChangeWatcher.h"

#include "platform/foundation/Calendar.h"
#include "platform/foundation/Clock.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

namespace host {

using foundation::Calendar;
using foundation::Clock;
using foundation::RunLoop;

DayChangeWatcher::DayChangeWatcher(std::function<void()> onNewDay)
    : m_onNewDay(std::move(onNewDay)), m_dayStart(Calendar::current().startOfDay(Clock::now())) {
    m_clockFd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_clockFd >= 0) {
        armClockJumpTimer();
        m_watch = RunLoop::main().watchFd(m_clockFd, [this] {
            uint64_t expirations = 0;
            // ECANCELED: the wall clock was set (or the machine resumed); either way, look again.
            while (read(m_clockFd, &expirations, sizeof expirations) > 0) {
            }
            armClockJumpTimer();
            check();
        });
    }
    arm();
}

DayChangeWatcher::~DayChangeWatcher() {
    auto& loop = RunLoop::main();
    loop.cancelTimer(m_timer);
    if (m_watch)
        loop.unwatchFd(m_watch);
    if (m_clockFd >= 0)
        close(m_clockFd);
}

// A timer far in the future that the kernel cancels whenever the real-time clock is set.
void DayChangeWatcher::armClockJumpTimer() {
    itimerspec farAway{};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    farAway.it_value.tv_sec = now.tv_sec + 365L * 24 * 3600;
    timerfd_settime(m_clockFd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &farAway, nullptr);
}

void DayChangeWatcher::arm() {
    auto& loop = RunLoop::main();
    loop.cancelTimer(m_timer);
    const auto now = Clock::now();
    const auto midnight = Calendar::current().startOfDayAddingDays(1, now);
    // A moment past midnight, so that the check sees the new day.
    const double delay = std::clamp(midnight.timeIntervalSinceDate(now) + 0.5, 0.5, MaxTickSeconds);
    m_timer = loop.addTimer(delay, [this] {
        m_timer = 0;
        check();
    });
}

void DayChangeWatcher::check() {
    const auto dayStart = Calendar::current().startOfDay(Clock::now());
    const bool changed = dayStart != m_dayStart;
    m_dayStart = dayStart;
    arm();
    if (changed && m_onNewDay)
        m_onNewDay();
}

} // namespace host
