#pragma once

#include "AlarmSchedule.h"
#include "AlarmState.h"
#include "NotificationClient.h"

#include <glib.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace store {
class EventStore;
}

namespace alarms {

// The program's life: sleeps until the next alarm (a real-time timer that
// the kernel also cancels when the clock is set or the machine resumes),
// wakes for changes to the store, the settings and the time zone, rings what
// is due as desktop notifications and records what became of each.
class AlarmNotifier {
public:
    struct Options {
        std::string storeRoot;
    };
    explicit AlarmNotifier(Options options);
    ~AlarmNotifier();

    // Runs until SIGTERM or SIGINT; the exit status. `holdLock` is called once
    // the bus is there; false from it ends the program (another one runs).
    int run(const std::function<bool()>& holdLock);

    // The alarms the shared selection shows in [from, to) (also for --list).
    static std::vector<store::RingingAlarm> alarmsBetween(const std::string& root, double from, double to);
    // The calendars the planner's and widget's selection shows; absent: all.
    static std::optional<std::vector<std::string>> selectedCalendars(store::EventStore& store);

private:
    struct Shown {
        AlarmSchedule::Due due;
        bool summaryOfMissed = false;
    };

    void schedulePass(unsigned delayMs);
    void pass();
    void ring(const AlarmSchedule::Due& due);
    void ringMissedCount(int count);
    void answered(uint32_t id, const std::string& action);
    void arm(double wakeAt);
    void timing(double nextWake, size_t alarms);
    void watchFolders();
    void readSettings();
    void saveState();
    void openPlanner(const std::string& url);
    static gboolean onTimer(gint fd, GIOCondition, gpointer self);
    static gboolean onInotify(gint fd, GIOCondition, gpointer self);

    Options m_options;
    std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
    GMainLoop* m_loop = nullptr;
    AlarmState m_state;
    bool m_stateProblemTold = false;
    NotificationClient m_client;
    bool m_toldNoServer = false;
    bool m_toldNoAccess = false;
    bool m_alertsOn = true;
    int m_snoozeMinutes = 10;
    int m_timerFd = -1;
    int m_inotifyFd = -1;
    guint m_timerSource = 0;
    guint m_inotifySource = 0;
    guint m_passSource = 0;
    std::map<int, std::string> m_watches;
    std::map<uint32_t, Shown> m_shown;  // by the server's id
    std::set<std::string> m_inFlight;   // asked to show, no answer yet
};

} // namespace alarms
