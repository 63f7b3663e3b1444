#include "platform/foundation/Clock.h"

#include <atomic>
#include <chrono>

namespace foundation {

namespace {

enum class Mode { Real, Fixed, Offset };

// now() is read from any thread; the mode and value change rarely (tests, start-up).
std::atomic<Mode> g_mode{Mode::Real};
std::atomic<double> g_value{0}; // fixed instant, or offset from the real clock

double realSeconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

} // namespace

Date Clock::now() {
    switch (g_mode.load(std::memory_order_acquire)) {
    case Mode::Fixed:
        return Date::fromSecondsSince1970(g_value.load(std::memory_order_relaxed));
    case Mode::Offset:
        return Date::fromSecondsSince1970(realSeconds() + g_value.load(std::memory_order_relaxed));
    case Mode::Real:
        break;
    }
    return Date::fromSecondsSince1970(realSeconds());
}

void Clock::fix(Date date) {
    g_value.store(date.timeIntervalSince1970(), std::memory_order_relaxed);
    g_mode.store(Mode::Fixed, std::memory_order_release);
}

void Clock::startAt(Date date) {
    g_value.store(date.timeIntervalSince1970() - realSeconds(), std::memory_order_relaxed);
    g_mode.store(Mode::Offset, std::memory_order_release);
}

void Clock::reset() { g_mode.store(Mode::Real, std::memory_order_release); }

Date Date::now() { return Clock::now(); }

} // namespace foundation
