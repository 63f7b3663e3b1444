/*
 * Works out what rings now and when to wake next, from the store's alarms and the recorded
 * outcomes. The caller asks the store for the span queryRange() gives and hands the result to
 * plan(); a narrower list would make snoozed alarms look deleted. The state is only read here, and
 * recording what follows is left to the caller.
 */
#include "AlarmSchedule.h"

#include <algorithm>
#include <unordered_map>

namespace alarms {

namespace {

// Before the first run nothing is owed but what came due in the last moment
// (a start at 09:45:20 still rings the alarm of 09:45).
double checkedUntil(const AlarmState& state, double now) {
    // Capped at `now`: after the clock is set back, a later stored time would otherwise hide the
    // alarms due until then.
    return std::min(state.checkedUntil().value_or(now - AlarmSchedule::kLateSeconds), now);
}

} // namespace

void AlarmSchedule::queryRange(const AlarmState& state, double now, double& from, double& to) {
    from = checkedUntil(state, now);
    for (const auto& [key, e] : state.entries()) {
        if (e.outcome == AlarmState::Outcome::Snoozed) {
            // A snoozed alarm was due before the last check, so the span reaches back to it.
            from = std::min(from, e.fireTime);
        }
    }
    from = std::max(from, now - kLookBackLimit);
    to = now + kHorizon;
}

AlarmSchedule::Plan AlarmSchedule::plan(const std::vector<store::RingingAlarm>& alarms, const AlarmState& state,
                                        double now) {
    Plan p;
    double from = 0;
    queryRange(state, now, from, p.nextWake);
    const double checked = checkedUntil(state, now);
    std::unordered_map<std::string, const store::RingingAlarm*> byKey;
    for (const auto& a : alarms) {
        byKey.emplace(a.key, &a);
        const double at = a.fireDate.timeIntervalSince1970();
        if (state.find(a.key)) {
            continue; // rang, dismissed, or snoozed (below)
        }
        if (at > now) {
            p.nextWake = std::min(p.nextWake, at);
            continue;
        }
        if (at < checked) {
            continue; // dealt with at an earlier wake (or before the first start)
        }
        // 30 s late rings normally, 2 h late rings as missed, 25 h late is only counted.
        if (now - at > kMissedWindow) {
            ++p.olderMissed;
        } else {
            p.ring.push_back(Due{a, now - at > kLateSeconds, false});
        }
    }
    for (const auto& [key, e] : state.entries()) {
        if (e.outcome != AlarmState::Outcome::Snoozed) {
            continue;
        }
        auto it = byKey.find(key);
        if (it == byKey.end()) {
            p.forget.push_back(key);
        } else if (e.snoozedUntil <= now) {
            p.ring.push_back(Due{*it->second, false, true});
        } else {
            p.nextWake = std::min(p.nextWake, e.snoozedUntil);
        }
    }
    // Oldest first, with returned snoozes sorted in by their original time.
    std::stable_sort(p.ring.begin(), p.ring.end(), [](const Due& a, const Due& b) {
        return a.alarm.fireDate < b.alarm.fireDate;
    });
    return p;
}

} // namespace alarms
