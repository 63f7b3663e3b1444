/*
 * Turns calendar alarms into desktop notifications from a GLib main loop. Timer expiries, file
 * changes, a returning notification server and a snooze all lead to pass(), which asks the store
 * for the alarms around now, lets AlarmSchedule::plan() decide, rings what is due and arms the
 * timer for the next wake. The user's answers come back through answered(), which records them in
 * m_state so that later passes know what is settled. run() has to connect the bus, take the lock
 * and load the state in that order before the first pass, which builds on all three.
 */
#include "AlarmNotifier.h"

#include "AlarmTexts.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/ConfigFolder.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/Authorization.h"
#include "platform/store/EventStore.h"

#include <glib-unix.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <filesystem>
#include <malloc.h>
#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <unistd.h>

#ifndef QM_APP_GROUP_SUITE
// Only a fallback: a definition given by the build wins. selectedCalendars() looks for the
// selection in this suite.
#define QM_APP_GROUP_SUITE "group.quillmark"
#endif

// mimalloc's, when the program is linked with it.
extern "C" void mi_collect(bool force) __attribute__((weak));

namespace alarms {

namespace fs = std::filesystem;

namespace {

constexpr const char* kName = "quillmark-alarms";

// The machine's own clock, as opposed to foundation::Clock, which can be set apart from it. arm()
// needs this one because the kernel timer runs on CLOCK_REALTIME.
double realNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

bool contains(const std::vector<std::string>& list, const std::string& v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

// Letters, digits and "-_.~" pass through, every other byte becomes %XX from its high and low four
// bits: "/" is 0x2F, so "a/b" gives "a%2Fb". The loop variable is unsigned so that bytes from 0x80
// up neither index `hex` with a negative number nor reach isalnum() out of its range.
std::string percentEncoded(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The planner: beside this program (the build tree, an installed prefix), else on PATH.
std::string plannerProgram() {
    std::error_code ec;
    // The error_code overload does not throw for a failed lookup; the function then falls through
    // to the bare name, which openPlanner() has looked up on PATH.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path beside = self.parent_path() / "quillmark-app";
        if (::access(beside.c_str(), X_OK) == 0) {
            return beside.string();
        }
    }
    return "quillmark-app";
}

} // namespace

AlarmNotifier::AlarmNotifier(Options options)
    : m_options(std::move(options)), m_state(AlarmState::defaultPath()) {}

// The sources go before the descriptors are closed, so the loop is never left polling a closed
// one. An id of 0 means there is no source, which is why schedulePass() resets m_passSource once
// its timeout has run.
AlarmNotifier::~AlarmNotifier() {
    for (guint s : {m_timerSource, m_inotifySource, m_passSource}) {
        if (s) {
            g_source_remove(s);
        }
    }
    if (m_timerFd >= 0) {
        ::close(m_timerFd);
    }
    if (m_inotifyFd >= 0) {
        ::close(m_inotifyFd);
    }
    if (m_loop) {
        g_main_loop_unref(m_loop);
    }
}

// No value means that no filter applies, which differs from an empty list: that is a selection of
// which nothing could be found.
std::optional<std::vector<std::string>> AlarmNotifier::selectedCalendars(store::EventStore& store) {
    // The selection as the planner keeps it: the chosen calendars, found again by
    // name when recreated, and calendars that appeared since it was stored.
    foundation::UserDefaults suite(QM_APP_GROUP_SUITE);
    if (!suite.objectForKey("selected_calendars")) {
        return std::nullopt;
    }
    auto chosen = suite.stringArrayForKey("selected_calendars");
    if (!chosen) {
        return std::nullopt; // broken: every calendar shows, as in the planner
    }
    const auto names = suite.stringArrayForKey("selected_calendars_names");
    const auto known = suite.stringArrayForKey("selected_calendars_known");
    std::vector<std::string> out;
    std::vector<store::CalendarPtr> all = store.calendarsForEntityType(store::EntityType::Event);
    // Reminder lists are added to the event calendars, but an identifier found under both types is
    // taken once.
    for (const auto& c : store.calendarsForEntityType(store::EntityType::Reminder)) {
        if (std::none_of(all.begin(), all.end(), [&](const auto& a) { return a->calendarIdentifier() == c->calendarIdentifier(); })) {
            all.push_back(c);
        }
    }
    // `names` runs parallel to `chosen`. With chosen {A, B} and names {Home, Work}, a vanished B
    // is replaced by the first calendar titled "Work" that is not yet in `out`; that check lets
    // two lost calendars of the same title find two different successors.
    for (size_t i = 0; i < chosen->size(); ++i) {
        const auto& id = (*chosen)[i];
        if (store.calendarWithIdentifier(id)) {
            out.push_back(id);
        } else if (names && i < names->size()) {
            for (const auto& c : all) {
                if (c->title() == (*names)[i] && !contains(out, c->calendarIdentifier())) {
                    out.push_back(c->calendarIdentifier());
                    break;
                }
            }
        }
    }
    // A calendar that is in `known` but was not chosen has been deselected and stays out; one
    // missing from `known` is new and shows. Without the stored list the two cannot be told apart,
    // so nothing is added.
    if (known) {
        for (const auto& c : all) {
            if (!contains(*known, c->calendarIdentifier()) && !contains(out, c->calendarIdentifier())) {
                out.push_back(c->calendarIdentifier());
            }
        }
    }
    return out;
}

std::vector<store::RingingAlarm> AlarmNotifier::alarmsBetween(const std::string& root, double from, double to) {
    // A store of its own for each question: it reads only the part of the index
    // the span touches and is gone again before the program sleeps.
    std::vector<store::RingingAlarm> out;
    {
        auto s = store::EventStore::create(root, /*watch=*/false);
        auto calendars = selectedCalendars(*s);
        out = s->alarmsRingingBetween(foundation::Date::fromSecondsSince1970(from),
                                      foundation::Date::fromSecondsSince1970(to), calendars);
    }
    return out;
}

void AlarmNotifier::readSettings() {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.synchronize();
    // m_alertsOn starts as true, so the first call at startup never looks like switching on, and
    // alarms that came due while the program was not running are still owed.
    const bool wasOn = m_alertsOn;
    m_alertsOn = !defaults.objectForKey("pref_alertsEnabled") || defaults.boolForKey("pref_alertsEnabled");
    if (m_alertsOn && !wasOn) {
        // What came due while they were off stays silent.
        m_state.setCheckedUntil(foundation::Clock::now().timeIntervalSince1970());
    }
    const int64_t snooze = defaults.objectForKey("pref_snoozeMinutes") ? defaults.integerForKey("pref_snoozeMinutes") : 10;
    // Only 5, 10 and 15 are accepted; a stored 7 gives 10. The comparison comes before the
    // narrowing to int, so a huge number cannot wrap round into an accepted one.
    m_snoozeMinutes = snooze == 5 || snooze == 10 || snooze == 15 ? static_cast<int>(snooze) : 10;
    store::Authorization::reload();
}

// A failed save is told once and then only costs persistence: the state in memory stays as it is
// and ringing goes on from it.
void AlarmNotifier::saveState() {
    std::string problem;
    if (!m_state.save(problem) && !m_stateProblemTold) {
        m_stateProblemTold = true;
        std::fprintf(stderr, "%s: %s\n", kName, problem.c_str());
    }
}

// The first request sets the time. While one is pending, further calls are dropped whatever their
// delay, so schedulePass(0) after schedulePass(5) still waits for the rest of the 5 ms.
void AlarmNotifier::schedulePass(unsigned delayMs) {
    if (m_passSource) {
        return; // one pass for a burst of changes
    }
    m_passSource = g_timeout_add(delayMs, [](gpointer self) -> gboolean {
        auto* n = static_cast<AlarmNotifier*>(self);
        // Cleared before pass() runs, so that a change noticed during the pass can ask for another
        // one.
        n->m_passSource = 0;
        n->pass();
        return G_SOURCE_REMOVE;
    }, this);
}

void AlarmNotifier::pass() {
    const double now = foundation::Clock::now().timeIntervalSince1970();
    // Before the store is read: a change made during the read then raises an event and brings
    // another pass, where a watch added afterwards would miss it.
    watchFolders();
    if (!m_alertsOn) {
        // Off means nothing rings, also not later as missed.
        m_state.setCheckedUntil(now);
        saveState();
        arm(0);
        return;
    }
    // Unlike the branch above, this one leaves checkedUntil alone, so what comes due without
    // access is still owed when access is given.
    if (store::Authorization::status() != store::AuthorizationStatus::Authorized) {
        if (!m_toldNoAccess) {
            m_toldNoAccess = true;
            std::fprintf(stderr, "%s: %s\n", kName, foundation::localizedString("ALARMS_NO_ACCESS").c_str());
        }
        arm(0);
        return;
    }
    m_toldNoAccess = false;
    double from = 0, to = 0;
    AlarmSchedule::queryRange(m_state, now, from, to);
    const auto alarms = alarmsBetween(m_options.storeRoot, from, to);
    auto plan = AlarmSchedule::plan(alarms, m_state, now);
    // The snooze's alarm is gone, so its entry is turned into a dismissed one that plan() no
    // longer looks up. With a fire time of 0 it is older than the limit given to prune() below,
    // which removes it.
    for (const auto& key : plan.forget) {
        m_state.record(key, AlarmState::Entry{AlarmState::Outcome::Dismissed, 0, 0});
    }
    // Without a server nothing is shown and checkedUntil does not move, so a pass after the
    // server's return finds the same alarms due and rings them late.
    if (m_client.serverPresent()) {
        for (const auto& due : plan.ring) {
            ring(due);
        }
        if (plan.olderMissed > 0) {
            ringMissedCount(plan.olderMissed);
        }
        // Moves past the whole batch although replies may still be outstanding; one that arrives
        // later with a failure pulls it back in ring().
        m_state.setCheckedUntil(now);
        // 31 days plus one: records outlive the furthest point queryRange() reaches back to, so
        // none disappears while the store can still return its alarm.
        m_state.prune(now - AlarmSchedule::kLookBackLimit - 86400.0);
    }
    saveState();
    arm(plan.nextWake);
    timing(plan.nextWake, alarms.size());
    // The index a full read writes is finished before sleeping, after the alarms are set;
    // what that read took goes back to the system (mimalloc keeps it otherwise).
    foundation::dispatch::drainGlobal();
    // A weak symbol that nothing defines has a null address, so it must be tested before the call.
    if (mi_collect) {
        mi_collect(true);
    }
    ::malloc_trim(0);
}

void AlarmNotifier::timing(double nextWake, size_t alarms) {
    // QUILLMARK_TIMING=1: when each schedule was made, for bench/scripts/alarms.sh.
    static const bool enabled = std::getenv("QUILLMARK_TIMING") != nullptr;
    if (!enabled) {
        return;
    }
    const double sinceStart =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_started).count();
    std::fprintf(stderr, "timing: scheduled %zu alarms at %.6f (%.1f ms after the start), next wake in %.0f s\n",
                 alarms, realNow(), sinceStart, nextWake - foundation::Clock::now().timeIntervalSince1970());
}

void AlarmNotifier::ring(const AlarmSchedule::Due& due) {
    const std::string key = due.alarm.key;
    // The record that makes plan() skip an alarm is written when the server's reply arrives. A
    // pass in between plans the same alarm again, and this check keeps it from being sent twice.
    if (m_inFlight.count(key)) {
        return;
    }
    for (const auto& [id, shown] : m_shown) {
        if (!shown.summaryOfMissed && shown.due.alarm.key == key) {
            return; // on screen already (a snooze's return replaces nothing)
        }
    }
    NotificationClient::Notification n;
    const auto now = foundation::Clock::now();
    n.summary = AlarmTexts::summary(due.alarm);
    n.body = AlarmTexts::body(due.alarm, now, due.missed);
    // The first word of each pair comes back as `action` in answered(). "default" and "snooze" are
    // tested there; anything else, "dismiss" included, ends as dismissed.
    n.actions = {{"default", foundation::localizedString("ALARMS_OPEN")},
                 {"snooze", foundation::localizedString("ALARMS_SNOOZE")},
                 {"dismiss", foundation::localizedString("ALARMS_DISMISS")}};
    if (due.alarm.sound) {
        n.soundName = "alarm-clock-elapsed";
    }
    m_inFlight.insert(key);
    const double fire = due.alarm.fireDate.timeIntervalSince1970();
    // `due`, `key` and `fire` are captured by value: the reference passed in belongs to the plan
    // in pass(), which may be gone when the reply comes.
    m_client.notify(n, [this, due, key, fire](uint32_t id, const std::string& problem) {
        m_inFlight.erase(key);
        if (!id) {
            // Not shown: owed again at the next wake, as missed.
            std::fprintf(stderr, "%s: %s\n", kName,
                         AlarmTexts::format("ALARMS_NOT_SHOWN", {AlarmTexts::summary(due.alarm), problem}).c_str());
            // Pulled back, never forward: with checkedUntil at 1000 and an alarm due at 940 it
            // becomes 940, and plan() no longer skips that alarm as dealt with. Alarms after it
            // that did ring have their records and stay quiet.
            m_state.setCheckedUntil(std::min(m_state.checkedUntil().value_or(fire), fire));
            saveState();
            return;
        }
        m_shown[id] = Shown{due, false};
        // Also overwrites a Snoozed entry, so an alarm back from its snooze is not planned again
        // at the next pass.
        m_state.record(key, AlarmState::Entry{AlarmState::Outcome::Rang, fire, 0});
        saveState();
    });
}

// Nothing is recorded for the alarms counted here; they stay quiet afterwards because pass() moves
// checkedUntil beyond them.
void AlarmNotifier::ringMissedCount(int count) {
    NotificationClient::Notification n;
    n.summary = AlarmTexts::missedCount(count);
    n.body = foundation::localizedString("ALARMS_MISSED_OLDER");
    n.actions = {{"default", foundation::localizedString("ALARMS_OPEN")},
                 {"dismiss", foundation::localizedString("ALARMS_DISMISS")}};
    m_client.notify(n, [this](uint32_t id, const std::string&) {
        if (id) {
            // The empty Due is never to be read as an alarm; the flag makes ring() and answered()
            // pass over it.
            m_shown[id] = Shown{{}, true};
        }
    });
}

// Starts the planner without waiting for it. `program` is a full path or a bare name, and
// G_SPAWN_SEARCH_PATH covers the latter. A failure is only printed; by then the answer is already
// recorded.
void AlarmNotifier::openPlanner(const std::string& url) {
    const std::string program = plannerProgram();
    gchar* argv[] = {const_cast<gchar*>(program.c_str()), const_cast<gchar*>(url.c_str()), nullptr};
    GError* error = nullptr;
    // No shell: the URL is one argument whatever it holds.
    if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error)) {
        std::fprintf(stderr, "%s: %s\n", kName,
                     AlarmTexts::format("ALARMS_NO_PLANNER", {program, error ? error->message : ""}).c_str());
        g_clear_error(&error);
    }
}

void AlarmNotifier::answered(uint32_t id, const std::string& action) {
    // An id may be unknown because it was answered before or because m_shown was cleared when the
    // server went away.
    auto it = m_shown.find(id);
    if (it == m_shown.end()) {
        return;
    }
    // Copied because erase() destroys the entry. It is erased before close(), so the closed signal
    // that follows finds nothing and cannot record a second answer.
    Shown shown = it->second;
    m_shown.erase(it);
    m_client.close(id);
    if (shown.summaryOfMissed) {
        if (action == "default") {
            openPlanner("QuillmarkToday://");
        }
        return;
    }
    const auto& a = shown.due.alarm;
    const double fire = a.fireDate.timeIntervalSince1970();
    if (action == "snooze") {
        // Counted from the answer, not from the alarm: due at 9:00 and snoozed at 9:04 for 10
        // minutes, it returns at 9:14. `fire` is kept beside it because queryRange() needs it to
        // ask the store far enough back.
        const double until = foundation::Clock::now().timeIntervalSince1970() + m_snoozeMinutes * 60.0;
        m_state.record(a.key, AlarmState::Entry{AlarmState::Outcome::Snoozed, fire, until});
        saveState();
        // The timer was armed before this snooze existed, so a new pass has to work out the next
        // wake.
        schedulePass(0);
        return;
    }
    // Opening the planner settles the alarm just as dismissing does, and is recorded before the
    // program is started.
    m_state.record(a.key, AlarmState::Entry{AlarmState::Outcome::Dismissed, fire, 0});
    saveState();
    if (action == "default") {
        // The day it is on now (a moved occurrence's new one) and which occurrence it is.
        const double start = a.startDate.timeIntervalSince1970();
        // An alarm without an occurrence date uses its start for both parameters. Both are cut to
        // whole seconds with floor(), which also rounds down for dates before 1970, where the cast
        // alone would round towards zero.
        const double occurrence = a.occurrenceDate ? a.occurrenceDate->timeIntervalSince1970() : start;
        std::string url = "QuillmarkEvent://" + percentEncoded(a.itemIdentifier) + "?start=" +
                          std::to_string(static_cast<long long>(std::floor(start))) + "&occurrence=" +
                          std::to_string(static_cast<long long>(std::floor(occurrence)));
        openPlanner(url);
    }
}

// `wakeAt` is in foundation::Clock's time; 0 means no deadline. Each call replaces the previous
// one, so the last pass decides.
void AlarmNotifier::arm(double wakeAt) {
    itimerspec timer{};
    if (wakeAt > 0) {
        // The settable clock runs at the real clock's pace from its own start.
        const double target = realNow() + std::max(0.0, wakeAt - foundation::Clock::now().timeIntervalSince1970());
        timer.it_value.tv_sec = static_cast<time_t>(std::floor(target));
        timer.it_value.tv_nsec = static_cast<long>((target - std::floor(target)) * 1e9);
        // An all-zero it_value would disarm the timer instead of firing it, hence one nanosecond.
        if (timer.it_value.tv_sec == 0 && timer.it_value.tv_nsec == 0) {
            timer.it_value.tv_nsec = 1;
        }
    } else {
        // Nothing to wait for; still told when the clock is set.
        timespec real{};
        clock_gettime(CLOCK_REALTIME, &real);
        // A deadline a year away keeps the timer armed, which it must be for the kernel to report
        // a changed clock.
        timer.it_value.tv_sec = real.tv_sec + 365L * 86400;
    }
    // With an absolute time on CLOCK_REALTIME the second flag makes a jump of the clock wake the
    // descriptor, and the read in onTimer() then fails with ECANCELED.
    timerfd_settime(m_timerFd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &timer, nullptr);
}

// The descriptor is non-blocking and is read until that fails; left unread it would stay ready and
// the loop would call again at once. The pass arms the timer anew.
gboolean AlarmNotifier::onTimer(gint fd, GIOCondition, gpointer self) {
    uint64_t expirations = 0;
    // ECANCELED: the clock was set or the machine resumed; either way, look again.
    while (::read(fd, &expirations, sizeof expirations) > 0) {
    }
    static_cast<AlarmNotifier*>(self)->pass();
    return G_SOURCE_CONTINUE;
}

void AlarmNotifier::watchFolders() {
    // A path that cannot be watched is skipped and tried again at the next pass. For a folder
    // already watched the kernel returns the same number, so its entry is overwritten, not
    // doubled.
    auto add = [&](const std::string& path, uint32_t mask) {
        int wd = inotify_add_watch(m_inotifyFd, path.c_str(), mask);
        if (wd >= 0) {
            m_watches[wd] = path;
        }
    };
    const uint32_t files = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB |
                           IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    // Adding a watch again only renews it; folders made since are added.
    add(m_options.storeRoot, files);
    if (DIR* d = ::opendir(m_options.storeRoot.c_str())) {
        while (dirent* e = ::readdir(d)) {
            // Leaves out "." and ".." along with hidden folders. Plain files are refused by
            // IN_ONLYDIR, so only the root and the folders directly in it are watched.
            if (e->d_name[0] != '.') {
                add(m_options.storeRoot + "/" + e->d_name, files);
            }
        }
        ::closedir(d);
    }
    const std::string config = foundation::ConfigFolder::path().string();
    add(config, files);
    add(config + "/group", files);
    // The folder rather than the zone file: replacing a file or symlink shows up as an event of
    // the folder that holds it.
    add("/etc", IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ONLYDIR);
}

// Sorts all waiting events into three flags first and acts once afterwards, so that many events
// cost one reading of the settings and one pass.
gboolean AlarmNotifier::onInotify(gint fd, GIOCondition, gpointer self) {
    auto* n = static_cast<AlarmNotifier*>(self);
    alignas(inotify_event) char buffer[16 * 1024];
    bool settings = false, zone = false, store = false;
    for (;;) {
        ssize_t len = ::read(fd, buffer, sizeof buffer);
        if (len <= 0) {
            break;
        }
        for (char* p = buffer; p < buffer + len;) {
            auto* e = reinterpret_cast<inotify_event*>(p);
            // Events vary in length: `len` counts the name with its padding and is 0 when there is
            // none.
            p += sizeof(inotify_event) + e->len;
            auto it = n->m_watches.find(e->wd);
            // The kernel has dropped this watch, for instance because the folder was deleted. Its
            // number must go from the map; a folder made again gets a new one at the next pass.
            if (e->mask & IN_IGNORED) {
                if (it != n->m_watches.end()) {
                    n->m_watches.erase(it);
                }
                continue;
            }
            const std::string folder = it == n->m_watches.end() ? std::string() : it->second;
            const std::string name = e->len ? e->name : "";
            // Events were lost, so everything is taken as changed. This comes before the folder
            // tests because such an event belongs to no watch.
            if (e->mask & IN_Q_OVERFLOW) {
                settings = zone = store = true;
            } else if (folder == "/etc") {
                zone = zone || name == "localtime" || name == "timezone";
            } else if (folder.rfind(foundation::ConfigFolder::path().string(), 0) == 0) {
                settings = true;
            } else if (!name.empty() && name[0] == '.') {
                continue; // temporary files of atomic writes
            } else {
                // An event without a name concerns the watched folder itself and counts as a
                // change of the store.
                store = true;
            }
        }
    }
    // A TZ variable takes precedence over the system's zone, so a change in /etc then means
    // nothing. The C library and ICU each keep a zone of their own and both are renewed;
    // adoptDefault() takes ownership of the detected one.
    if (zone && !std::getenv("TZ")) {
        tzset();
        icu::TimeZone::adoptDefault(icu::TimeZone::detectHostTimeZone());
    }
    if (settings) {
        n->readSettings();
    }
    if (settings || zone || store) {
        n->schedulePass(5); // a burst of writes, one pass
    }
    return G_SOURCE_CONTINUE;
}

int AlarmNotifier::run(const std::function<bool()>& holdLock) {
    std::string problem;
    if (!m_client.connect(problem)) {
        std::fprintf(stderr, "%s: %s\n", kName, AlarmTexts::format("ALARMS_NO_BUS", {problem}).c_str());
        return 1;
    }
    // Taken before the state is loaded, so a second instance leaves without reading or writing it.
    // That is a normal end, hence 0.
    if (!holdLock()) {
        return 0;
    }
    if (!m_state.load(problem)) {
        // The problem is printed here, so saveState() does not tell it again.
        m_stateProblemTold = true;
        std::fprintf(stderr, "%s: %s\n", kName, problem.c_str());
    }
    readSettings();
    m_loop = g_main_loop_new(nullptr, FALSE);
    m_timerFd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    m_inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The timer is indispensable, the folder watches are not: without inotify the program still
    // wakes for its deadlines and the server, but hears of changes only then.
    if (m_timerFd < 0) {
        std::fprintf(stderr, "%s: timerfd: %s\n", kName, std::strerror(errno));
        return 1;
    }
    m_timerSource = g_unix_fd_add(m_timerFd, G_IO_IN, onTimer, this);
    if (m_inotifyFd >= 0) {
        m_inotifySource = g_unix_fd_add(m_inotifyFd, G_IO_IN, onInotify, this);
    }
    NotificationClient::Handlers handlers;
    handlers.serverChanged = [this](bool present) {
        if (present) {
            m_toldNoServer = false;
            schedulePass(0); // what came due meanwhile, as missed
        } else {
            // The ids were given out by the server that left; a new one may use the same numbers
            // for other notifications.
            m_shown.clear();
            if (!m_toldNoServer) {
                m_toldNoServer = true;
                std::fprintf(stderr, "%s: %s\n", kName, foundation::localizedString("ALARMS_NO_SERVER").c_str());
            }
        }
    };
    handlers.actionInvoked = [this](uint32_t id, const std::string& action) { answered(id, action); };
    handlers.closed = [this](uint32_t id, uint32_t reason) {
        // Closed by the user: dismissed. Expired or closed by us: nothing more to do.
        if (reason == 2) {
            answered(id, "dismiss");
        } else {
            m_shown.erase(id);
        }
    };
    m_client.setHandlers(std::move(handlers));
    auto quit = [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
    };
    // GLib delivers these from the main loop rather than inside a signal handler, so quitting the
    // loop here is allowed and run() goes on to its last save.
    g_unix_signal_add(SIGTERM, quit, m_loop);
    g_unix_signal_add(SIGINT, quit, m_loop);
    // The first pass waits for the bus to say whether a server is there.
    schedulePass(0);
    g_main_loop_run(m_loop);
    saveState();
    return 0;
}

} // namespace alarms
