#pragma once

#include "AlarmState.h"

#include "platform/store/RingingAlarm.h"

#include <optional>
#include <string>
#include <vector>

namespace alarms {

// What to ring now and when to wake next, from the store's alarms around now
// and what became of each before. No clock, no files: the notifier calls it
// after every wake.
class AlarmSchedule {
public:
    // Alarms more than this late are shown marked as missed ...
    static constexpr double kLateSeconds = 60;
    // ... one by one up to this late, older ones counted in one notification.
    static constexpr double kMissedWindow = 24 * 3600.0;
    // How far back the store is asked at most (a machine off for a month).
    static constexpr double kLookBackLimit = 31 * 86400.0;
    // How far ahead it is asked; the notifier wakes at the end to ask again.
    static constexpr double kHorizon = 2 * 86400.0;

    struct Due {
        store::RingingAlarm alarm;
        bool missed = false;
        bool snoozed = false; // back after a snooze
    };
    struct Plan {
        std::vector<Due> ring;
        int olderMissed = 0;
        std::vector<std::string> forget; // snoozes whose alarm is gone (edited or deleted)
        double nextWake = 0;             // the next alarm or snooze, or the horizon
    };

    // The span the store is to be asked for at `now`.
    static void queryRange(const AlarmState& state, double now, double& from, double& to);
    // `alarms`: what the store gives for queryRange, by time.
    static Plan plan(const std::vector<store::RingingAlarm>& alarms, const AlarmState& state, double now);
};

} // namespace alarms
