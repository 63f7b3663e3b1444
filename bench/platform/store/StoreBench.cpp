// The store on the large generated set (56,000 items). The set is generated
// once and cached in /tmp/quillmark-bench/large (it takes about a minute).

#include "platform/store/Authorization.h"
#include "platform/store/EventStore.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

#include <benchmark/benchmark.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Outlives the process. The generated set, the config and the index cache sit side by side here,
// so the cache can be deleted without generating the set again.
const fs::path kCache = "/tmp/quillmark-bench";

// Returns the path of the set, generating it on first use. The script writes to "large.partial",
// which is renamed only after it has succeeded: the existence check accepts any "large" directory,
// so an interrupted run must not leave a half-filled one under that name.
std::string largeSet() {
    fs::path dir = kCache / "large";
    if (!fs::exists(dir)) {
        fs::create_directories(kCache);
        fs::path partial = kCache / "large.partial";
        // An earlier run that broke off may have left files here, and they would otherwise be
        // mixed into the new set.
        fs::remove_all(partial);
        std::string cmd = std::string("python3 '") + QM_TOOLS_DIR + "/gen_vdir.py' --size large --out '" +
                          partial.string() + "' >/dev/null";
        // Only stdout is discarded above, so the script's own error text still reaches the
        // terminal before the exit.
        if (std::system(cmd.c_str()) != 0) {
            std::fprintf(stderr, "cannot generate the large set\n");
            std::exit(1);
        }
        fs::rename(partial, dir);
    }
    return dir.string();
}

// Must run before the first store is created, since it sets the directories and records the
// access. Benchmarks that create their own stores call it themselves; openedStore() does it for
// the rest. The flag makes repeated calls free.
void grantAccess() {
    static bool done = false;
    if (!done) {
        fs::create_directories(kCache / "config");
        ::setenv("XDG_CONFIG_HOME", (kCache / "config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (kCache / "cache").c_str(), 1);
        store::Authorization::reload();
        store::Authorization::record(true);
        done = true;
    }
}

// Mondays of the generated set lie around its start date (today by default).
double mondayNear(double now) {
    // Rounds down to midnight UTC, then steps back to Monday. For 1772697900 the day number is
    // 20517; (20517 + 3) % 7 = 3 is Thursday, and three days back is day 20514, Monday 2 March
    // 2026. It needs a time from 1970 on, because % gives negative remainders for negative day
    // numbers.
    double day = std::floor(now / 86400.0) * 86400.0;
    // 1970-01-01 was a Thursday.
    int64_t weekday = (static_cast<int64_t>(day / 86400.0) + 3) % 7; // 0 = Monday
    return day - static_cast<double>(weekday) * 86400.0;
}

// One store shared by the benchmarks that only need it open. The first caller pays for opening it,
// before its own timed loop; the static pointer then keeps it alive until the process ends.
std::shared_ptr<store::EventStore> openedStore() {
    static std::shared_ptr<store::EventStore> s;
    if (!s) {
        grantAccess();
        foundation::RunLoop::main();
        s = store::EventStore::create(largeSet(), true);
        s->calendarsForEntityType(store::EntityType::Event);
    }
    return s;
}

// Linux reports ru_maxrss in KiB. It is the peak since the process started and never falls, so a
// benchmark that runs late also shows the peaks of those before it.
long maxRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Resident memory with the large store open (index on disk, query index laid
// out, the background check of every file done). Run it alone: the figure is
// the whole process's.
long statusKiB(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        // rfind with position 0 tests for a prefix. atol then skips the blanks and stops at the
        // unit: for "VmRSS:   2048 kB" it returns 2048. A key that is not found gives -1.
        if (line.rfind(key, 0) == 0) {
            return std::atol(line.c_str() + std::strlen(key));
        }
    }
    return -1;
}

void BM_OpenResidentMemory(benchmark::State& state) {
    grantAccess();
    std::string root = largeSet();
    // Building the index in this process would leave its mark on the memory figures. So when the
    // cache directory is absent, this run only writes the index and reports an error; after
    // SkipWithError the loop below runs no iterations.
    if (!fs::exists(kCache / "cache" / "quillmark")) {
        store::EventStore::create(root, false)->calendarsForEntityType(store::EntityType::Event); // the index on disk
        foundation::dispatch::drainGlobal();
        state.SkipWithError("the index was not on disk yet: run again");
    }
    // Declared outside the loop so that the store is still open when the counters are read.
    std::shared_ptr<store::EventStore> s;
    for (auto _ : state) {
        s = store::EventStore::create(root, true);
        auto week = mondayNear(foundation::Date::now().timeIntervalSince1970());
        auto p = s->predicateForEventsWithStartDate(foundation::Date::fromSecondsSince1970(week),
                                                    foundation::Date::fromSecondsSince1970(week + 7 * 86400), std::nullopt);
        benchmark::DoNotOptimize(s->eventsMatchingPredicate(p));
        // Background work has to finish before memory is read, or the figure would depend on how
        // far it had got.
        foundation::dispatch::drainGlobal();
    }
    state.counters["rss_MiB"] = static_cast<double>(statusKiB("VmRSS:")) / 1024.0;
    // VmHWM is the peak resident size and VmRSS the current one; the gap between them shows what
    // was needed for a while and then given back.
    state.counters["max_rss_MiB"] = static_cast<double>(statusKiB("VmHWM:")) / 1024.0;
}
BENCHMARK(BM_OpenResidentMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Every item read and parsed, and the query index built (no cache on disk).
void BM_ColdOpen(benchmark::State& state) {
    grantAccess();
    std::string root = largeSet();
    for (auto _ : state) {
        state.PauseTiming();
        // Work left over from the previous iteration is finished first, so that it cannot write
        // into the cache directory while that is being removed.
        foundation::dispatch::drainGlobal();
        fs::remove_all(kCache / "cache");
        state.ResumeTiming();
        auto s = store::EventStore::create(root, false);
        auto week = mondayNear(foundation::Date::now().timeIntervalSince1970());
        auto p = s->predicateForEventsWithStartDate(foundation::Date::fromSecondsSince1970(week),
                                                    foundation::Date::fromSecondsSince1970(week + 7 * 86400), std::nullopt);
        benchmark::DoNotOptimize(s->eventsMatchingPredicate(p));
    }
    state.counters["max_rss_MiB"] = static_cast<double>(maxRssKiB()) / 1024.0;
}
BENCHMARK(BM_ColdOpen)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Reopen with the index kept under $XDG_CACHE_HOME: until the calendars and
// their items are there (the query index and the check of every file follow
// in the background).
void BM_ReopenWithIndex(benchmark::State& state) {
    grantAccess();
    std::string root = largeSet();
    // Prepares the index on disk with a store that lives only for this statement; the drain then
    // lets its background work end before the first timed open.
    store::EventStore::create(root, false)->calendarsForEntityType(store::EntityType::Event);
    foundation::dispatch::drainGlobal();
    for (auto _ : state) {
        auto s = store::EventStore::create(root, false);
        benchmark::DoNotOptimize(s->calendarsForEntityType(store::EntityType::Event));
        state.PauseTiming();
        // Finishing the background work and releasing the store both happen off the clock. Without
        // the drain, one iteration's leftover work would compete with the next one's timed open.
        foundation::dispatch::drainGlobal();
        s.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReopenWithIndex)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// After a reopen with the index on disk: the first week's query, answered
// from the records while the query index is laid out in the background (the
// start-up's other share; "days_ms" adds the seven day queries of a spread).
void BM_FirstWeekAfterReopen(benchmark::State& state) {
    grantAccess();
    std::string root = largeSet();
    store::EventStore::create(root, false)->calendarsForEntityType(store::EntityType::Event);
    foundation::dispatch::drainGlobal();
    // Taken once, so that all iterations ask for the same week even if midnight passes during the
    // run.
    double week = mondayNear(foundation::Date::now().timeIntervalSince1970());
    std::vector<double> days;
    for (auto _ : state) {
        state.PauseTiming();
        auto s = store::EventStore::create(root, false);
        // Loads the calendars before timing resumes, which leaves the week's query as the timed
        // part. There is no drain here on purpose: the query is meant to run while the query index
        // is still being laid out.
        s->calendarsForEntityType(store::EntityType::Event);
        state.ResumeTiming();
        auto p = s->predicateForEventsWithStartDate(foundation::Date::fromSecondsSince1970(week),
                                                    foundation::Date::fromSecondsSince1970(week + 7 * 86400), std::nullopt);
        benchmark::DoNotOptimize(s->eventsMatchingPredicate(p));
        state.PauseTiming();
        // The benchmark's timer is paused, so the day queries are measured with a separate clock
        // and do not add to the reported time.
        auto t0 = std::chrono::steady_clock::now();
        for (int d = 0; d < 7; ++d) {
            auto day = s->predicateForEventsWithStartDate(foundation::Date::fromSecondsSince1970(week + d * 86400),
                                                          foundation::Date::fromSecondsSince1970(week + (d + 1) * 86400),
                                                          std::nullopt);
            benchmark::DoNotOptimize(s->eventsMatchingPredicate(day));
        }
        days.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        foundation::dispatch::drainGlobal();
        s.reset();
        state.ResumeTiming();
    }
    std::sort(days.begin(), days.end());
    // The median: the five fixed iterations give five samples, and index 5 / 2 = 2 is the middle
    // one after sorting.
    state.counters["days_ms"] = days[days.size() / 2];
}
BENCHMARK(BM_FirstWeekAfterReopen)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_SevenDayQuery(benchmark::State& state) {
    auto s = openedStore();
    double base = mondayNear(foundation::Date::now().timeIntervalSince1970());
    int64_t i = 0;
    size_t events = 0;
    for (auto _ : state) {
        // Steps through 105 different weeks so that one window's result is not simply asked for
        // again. i = 0 is 52 weeks back, i = 52 the current week, i = 104 is 52 weeks ahead, and i
        // = 105 starts over.
        double from = base + static_cast<double>((i++ % 105) - 52) * 7 * 86400;
        auto p = s->predicateForEventsWithStartDate(foundation::Date::fromSecondsSince1970(from),
                                                    foundation::Date::fromSecondsSince1970(from + 7 * 86400), std::nullopt);
        auto found = s->eventsMatchingPredicate(p);
        events += found.size();
        benchmark::DoNotOptimize(found);
    }
    // An average, because the weeks differ in how many events they hold.
    state.counters["events_per_query"] = static_cast<double>(events) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SevenDayQuery)->Unit(benchmark::kMicrosecond);

void BM_DayQuery(benchmark::State& state) {
    auto s = openedStore();
    // Passed to the predicate as an explicit list, where the seven-day query passes nullopt.
    auto calendars = s->calendarsForEntityType(store::EntityType::Event);
    double base = std::floor(foundation::Date::now().timeIntervalSince1970() / 86400.0) * 86400.0;
    int64_t i = 0;
    for (auto _ : state) {
        // Covers 60 days, from 30 back (i = 0) over today (i = 30) to 29 ahead (i = 59), then
        // repeats. Days begin at midnight UTC.
        double from = base + static_cast<double>((i++ % 60) - 30) * 86400;
        auto p = s->predicateForEventsWithStartDate(foundation::Date::fromSecondsSince1970(from),
                                                    foundation::Date::fromSecondsSince1970(from + 86400), calendars);
        benchmark::DoNotOptimize(s->eventsMatchingPredicate(p));
    }
}
BENCHMARK(BM_DayQuery)->Unit(benchmark::kMicrosecond);

// A title search over plus and minus one year: 105 seven-day windows.
void BM_SearchWalk(benchmark::State& state) {
    auto s = openedStore();
    double base = mondayNear(foundation::Date::now().timeIntervalSince1970());
    // Both sides are case-folded, so "Gym" and "GYM" match too. The needle is folded once here,
    // while the titles are converted and folded inside the loop and so count towards the time.
    icu::UnicodeString needle = icu::UnicodeString::fromUTF8("gym").foldCase();
    size_t hits = 0;
    for (auto _ : state) {
        for (int w = -52; w <= 52; ++w) {
            double from = base + w * 7 * 86400.0;
            auto p = s->predicateForEventsWithStartDate(foundation::Date::fromSecondsSince1970(from),
                                                        foundation::Date::fromSecondsSince1970(from + 7 * 86400), std::nullopt);
            // Hits are counted per window: an event returned by two neighbouring windows adds two.
            for (const auto& e : s->eventsMatchingPredicate(p)) {
                if (icu::UnicodeString::fromUTF8(e->title()).foldCase().indexOf(needle) >= 0) {
                    ++hits;
                }
            }
        }
    }
    state.counters["hits"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SearchWalk)->Unit(benchmark::kMillisecond);

// Seven-day windows over plus and minus ten years, from the far end backwards
// (as the search walks). "first_ms" is the first walk of a freshly opened store
// (its index read from disk and laid out before timing), "later_ms" the median
// of walks that follow on the same store.
void BM_TenYearWalk(benchmark::State& state) {
    grantAccess();
    std::string root = largeSet();
    double base = mondayNear(foundation::Date::now().timeIntervalSince1970());
    // Runs 1,041 queries, w = 520 down to -520, and returns the sum of their sizes. Ten times 52
    // weeks is 3,640 days, slightly short of ten calendar years.
    auto walk = [&](const std::shared_ptr<store::EventStore>& s) {
        size_t events = 0;
        for (int w = 10 * 52; w >= -10 * 52; --w) {
            double from = base + w * 7 * 86400.0;
            auto p = s->predicateForEventsWithStartDate(foundation::Date::fromSecondsSince1970(from),
                                                        foundation::Date::fromSecondsSince1970(from + 7 * 86400), std::nullopt);
            events += s->eventsMatchingPredicate(p).size();
        }
        return events;
    };
    auto seconds = [](auto since) { return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count(); };
    std::vector<double> first, later;
    size_t events = 0;
    for (auto _ : state) {
        state.PauseTiming();
        foundation::dispatch::drainGlobal();
        auto s = store::EventStore::create(root, false);
        auto p = s->predicateForEventsWithStartDate(foundation::Date::fromSecondsSince1970(base),
                                                    foundation::Date::fromSecondsSince1970(base + 7 * 86400), std::nullopt);
        // The result is dropped: this query and the drain after it get the store ready, so the
        // first walk does not include reading and laying out the index.
        s->eventsMatchingPredicate(p);
        foundation::dispatch::drainGlobal();
        state.ResumeTiming();
        // The first walk is measured twice, by the benchmark's timer and by this clock. The later
        // walks run while the timer is paused, so they appear only in "later_ms".
        auto t0 = std::chrono::steady_clock::now();
        events = walk(s);
        first.push_back(seconds(t0));
        state.PauseTiming();
        for (int i = 0; i < 3; ++i) {
            auto t1 = std::chrono::steady_clock::now();
            walk(s);
            later.push_back(seconds(t1));
        }
        s.reset();
        foundation::dispatch::drainGlobal();
        state.ResumeTiming();
    }
    std::sort(first.begin(), first.end());
    std::sort(later.begin(), later.end());
    // Two iterations give two first walks and six later ones. With an even number of samples this
    // index takes the upper of the middle pair: first[1], the slower of the two, and later[3].
    state.counters["first_ms"] = first[first.size() / 2] * 1000;
    state.counters["later_ms"] = later[later.size() / 2] * 1000;
    state.counters["events"] = static_cast<double>(events);
}
BENCHMARK(BM_TenYearWalk)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_OverdueReminders(benchmark::State& state) {
    auto s = openedStore();
    double today = std::floor(foundation::Date::now().timeIntervalSince1970() / 86400.0) * 86400.0;
    size_t count = 0;
    for (auto _ : state) {
        auto p = s->predicateForIncompleteRemindersWithDueDateStarting(
            std::nullopt, foundation::Date::fromSecondsSince1970(today), std::nullopt);
        // Atomic because the callback may run on another thread. It stores count before done, so
        // once the loop below sees done, count is safe to read. A null result counts as zero
        // reminders.
        std::atomic<bool> done{false};
        s->fetchRemindersMatchingPredicate(p, [&](auto reminders) {
            count = reminders ? reminders->size() : 0;
            done = true;
        });
        // Spins without sleeping, so no wake-up delay is added to the time. It must not leave
        // early: the callback writes to done and count through references to these locals.
        while (!done) {
        }
    }
    state.counters["reminders"] = static_cast<double>(count);
}
BENCHMARK(BM_OverdueReminders)->Unit(benchmark::kMillisecond);

// From another program's write to the notification on the main thread.
void BM_ChangeSeen(benchmark::State& state) {
    auto s = openedStore();
    auto calendars = s->calendarsForEntityType(store::EntityType::Event);
    // Needs at least one calendar in the set, since front() on an empty list is undefined.
    fs::path file = fs::path(s->root()) / calendars.front()->calendarIdentifier() / "zz-bench-change.ics";
    std::atomic<int> posts{0};
    auto token = foundation::NotificationCenter::defaultCenter().addObserver(
        store::EventStore::kChangedNotification, nullptr, [&](const foundation::Notification&) { ++posts; });
    int n = 0;
    for (auto _ : state) {
        // Read before the file is written; a post that arrived between the write and a later read
        // would be taken as old and waited for in vain.
        int before = posts;
        {
            // Written under a temporary name in the same directory and then renamed, so the .ics
            // name never shows a half-written file. The last digit of the start changes with n,
            // from 10:00:00 to 10:00:09, which makes the ten versions differ.
            fs::path temp = file.parent_path() / ".zz-bench.tmp";
            std::ofstream out(temp);
            out << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:zz-bench\r\nDTSTART:20260101T10000" << (n++ % 10)
                << "Z\r\nSUMMARY:Bench\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
            // Flushes the text to the file before the rename makes it visible.
            out.close();
            fs::rename(temp, file);
        }
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The main run loop has to be run here for the notification to be delivered. The deadline
        // keeps a lost notification from hanging the benchmark; such an iteration shows up as
        // about five seconds.
        while (posts == before && std::chrono::steady_clock::now() < until) {
            foundation::RunLoop::main().runOnce(0.002);
        }
    }
    // The generated set is kept for later runs, so the extra event must not stay in it.
    fs::remove(file);
    state.counters["max_rss_MiB"] = static_cast<double>(maxRssKiB()) / 1024.0;
}
BENCHMARK(BM_ChangeSeen)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

} // namespace
