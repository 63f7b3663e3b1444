#pragma once

#include "platform/foundation/Date.h"

#include <optional>

namespace foundation {

// The one source of "now" for the whole process. The desktop's real clock
// by default; `--now` and tests move it.
class Clock {
public:
    static Date now();

    // Freezes now at `date` until reset.
    static void fix(Date date);
    // Lets now run from `date` onwards at the real clock's pace.
    static void startAt(Date date);
    // Back to the real clock.
    static void reset();
};

// Fixes the clock for one scope (tests).
class ScopedFixedClock {
public:
    explicit ScopedFixedClock(Date date) { Clock::fix(date); }
    ~ScopedFixedClock() { Clock::reset(); }
    ScopedFixedClock(const ScopedFixedClock&) = delete;
    ScopedFixedClock& operator=(const ScopedFixedClock&) = delete;
};

} // namespace foundation
