// Files that are valid but heavy: hundreds of thousands of RDATEs, and a
// rule that repeats every second of two days a week. Each must cost little
// per query.

#include "platform/store/Authorization.h"
#include "platform/store/EventStore.h"
#include "platform/store/ItemRecord.h"
#include "platform/store/Recurrence.h"
#include "platform/store/ZoneResolver.h"
#include "platform/foundation/Dispatch.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Holds one subdirectory per storeWith name, with the config and cache directories beside them, so
// one benchmark's items never land in another's store.
const fs::path kDir = "/tmp/quillmark-bench-hostile";

// timegm reads the fields as UTC, so the result does not shift with TZ. struct tm counts years
// from 1900 and months from 0: (2020, 3, 2) is stored as 120, 2, 2 and gives 1583107200.
double utcSeconds(int y, int mo, int d) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    return static_cast<double>(timegm(&tm));
}

// 300,000 hourly RDATEs from 2000 (6.9 MB).
std::string manyRdates() {
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\nBEGIN:VEVENT\r\nUID:rdates\r\n"
                       "DTSTART:20000101T000000Z\r\nDURATION:PT30M\r\nSUMMARY:Listed\r\n";
    char line[64];
    // Starts at 1 because DTSTART already supplies hour 0. The last entry, k = 300000, lies 12,500
    // days later, on 23 March 2034, so the week queried in March 2020 falls well inside the list.
    for (int64_t k = 1; k <= 300000; ++k) {
        std::time_t t = static_cast<std::time_t>(946684800 + k * 3600);
        std::tm tm{};
        gmtime_r(&t, &tm);
        std::snprintf(line, sizeof line, "RDATE:%04d%02d%02dT%02d%02d00Z\r\n", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min);
        text += line;
    }
    return text + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

// Wipes the named root, then writes one calendar with one item file. The unnamed ofstreams close
// at the end of their statements, so both files are complete on disk before the store is created.
// The XDG variables are redirected before the first store call, so that lookups through them land
// under kDir and not in the user's home.
std::shared_ptr<store::EventStore> storeWith(const std::string& name, const std::string& text) {
    const fs::path root = kDir / name;
    fs::remove_all(root);
    fs::create_directories(root / "cal");
    std::ofstream(root / "cal" / "displayname") << "Cal";
    std::ofstream(root / "cal" / (name + ".ics"), std::ios::binary) << text;
    fs::create_directories(kDir / "config");
    ::setenv("XDG_CONFIG_HOME", (kDir / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (kDir / "cache").c_str(), 1);
    store::Authorization::reload();
    store::Authorization::record(true);
    return store::EventStore::create(root.string(), false);
}

size_t query(store::EventStore& s, double from, double to) {
    auto p = s.predicateForEventsWithStartDate(foundation::Date::fromSecondsSince1970(from),
                                               foundation::Date::fromSecondsSince1970(to), std::nullopt);
    return s.eventsMatchingPredicate(p).size();
}

void BM_ManyRdatesParse(benchmark::State& state) {
    const std::string text = manyRdates();
    for (auto _ : state) {
        std::string error;
        auto item = store::detail::parseItem(text, error);
        benchmark::DoNotOptimize(item);
    }
}
BENCHMARK(BM_ManyRdatesParse)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Opening the store and the first week's query: the whole series is laid out once.
void BM_ManyRdatesOpenAndWeek(benchmark::State& state) {
    const std::string text = manyRdates();
    size_t found = 0;
    for (auto _ : state) {
        auto s = storeWith("rdates", text);
        // The week holds 7 * 24 = 168 hourly starts, counted from its first instant up to its
        // last, which gives a yardstick for the "events" counter.
        found = query(*s, utcSeconds(2020, 3, 2), utcSeconds(2020, 3, 9));
        for (int k = 0; k < 10; ++k) { // past the first pages: the index
            found = query(*s, utcSeconds(2020, 3, 2), utcSeconds(2020, 3, 9));
        }
        // Drained inside the timed loop, so work still queued at this point is charged to the
        // iteration that caused it.
        foundation::dispatch::drainGlobal();
    }
    state.counters["events"] = static_cast<double>(found);
}
BENCHMARK(BM_ManyRdatesOpenAndWeek)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// FREQ=SECONDLY;BYDAY=MO,TU from 2000: a week and 400 days in 2026, each on a fresh store.
void BM_SecondlyByDay(benchmark::State& state) {
    const std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\nBEGIN:VEVENT\r\nUID:secondly\r\n"
                             "DTSTART:20000103T000000Z\r\nRRULE:FREQ=SECONDLY;BYDAY=MO,TU\r\nSUMMARY:Seconds\r\n"
                             "END:VEVENT\r\nEND:VCALENDAR\r\n";
    const double days = static_cast<double>(state.range(0));
    size_t found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Writing the file and creating the store stay off the clock; the ten queries below are
        // what is timed.
        auto s = storeWith("secondly", text);
        state.ResumeTiming();
        for (int k = 0; k < 10; ++k) { // from the records, then from the index
            // 2 March 2026 is a Monday. Seven days hold one Monday and one Tuesday, for which the
            // rule names 2 * 86,400 = 172,800 seconds; 400 days hold 57 weeks and one more Monday,
            // so 115 matching days.
            found = query(*s, utcSeconds(2026, 3, 2), utcSeconds(2026, 3, 2) + days * 86400.0);
        }
        state.PauseTiming();
        foundation::dispatch::drainGlobal();
        state.ResumeTiming();
    }
    state.counters["events"] = static_cast<double>(found);
}
BENCHMARK(BM_SecondlyByDay)->Arg(7)->Arg(400)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
