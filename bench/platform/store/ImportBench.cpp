// Importing a large export: 100,000 events of different UIDs in one .ics file
// (about 48 MB, one VTIMEZONE, some series with overrides, alarms), read, cut
// into one item per UID and written into an empty store. Goal: under 20 s on
// two cores (run it as `taskset -c 0,1 qm_store_import_bench`).

#include "platform/store/Authorization.h"
#include "platform/store/CalendarFile.h"
#include "platform/store/EventStore.h"
#include "platform/foundation/Dispatch.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Generates one large calendar export and times how long a fresh event store takes to import it.
// The generator leaves its file on disk and hands back the path. The benchmark then parses that
// file into items, passes pointers to them to the store and counts the results reported as added.
// Export, settings and store all live under this one folder, and the store's part is wiped before
// each pass.
const fs::path kDir = "/tmp/quillmark-bench/import";
constexpr int kEvents = 100000;

// The same bytes every time: a seeded generator of our own, no dependence on Python.
std::string exportFile() {
    const fs::path file = kDir / "export-100000.ics";
    // An export already on disk is reused as it is, so a change to the generator or to kEvents
    // shows only after the old file is deleted.
    if (fs::exists(file))
        return file.string();
    fs::create_directories(kDir);
    std::ofstream out(file, std::ios::binary);
    out << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//Export//EN\r\nX-WR-CALNAME:Everything\r\n"
           "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nBEGIN:STANDARD\r\nDTSTART:19701025T030000\r\n"
           "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\n"
           "BEGIN:DAYLIGHT\r\nDTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\n"
           "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
    uint64_t seed = 1;
    auto next = [&seed] {
        // Unsigned overflow wraps modulo 2^64, which the recurrence relies on. The low bits of
        // such a generator repeat quickly, so the upper 31 are returned.
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(seed >> 33);
    };
    static const char* kTitles[] = {"Team meeting", "Dentist", "Lunch with Anna", "Choir", "Review", "Call mum",
                                    "Football", "Planning", "Yoga", "Doctor"};
    static const char* kPlaces[] = {"Room 4.12, east wing", "Café Rosa, Marktstraße 3", "Online", "Town hall"};
    char buffer[2048];
    for (int i = 0; i < kEvents; ++i) {
        // Days stop at 28 so that the date exists in every month, February included.
        const int day = 1 + static_cast<int>(next() % 28), month = 1 + static_cast<int>(next() % 12);
        // Hours run from 7 to 18, so even the moved occurrence's end, hour + 3, is 21 at most and
        // stays on the same day.
        const int year = 2018 + static_cast<int>(next() % 10), hour = 7 + static_cast<int>(next() % 12);
        const int minute = static_cast<int>(next() % 4) * 15;
        // Every hundredth event is a series: 1,000 of them, each with one override, giving 101,000
        // VEVENTs under 100,000 UIDs.
        const bool series = i % 100 == 0;
        int n = std::snprintf(
            buffer, sizeof buffer,
            "BEGIN:VEVENT\r\nUID:bench-%08d@export.example.org\r\nDTSTAMP:20260101T000000Z\r\n"
            "CREATED:20250101T120000Z\r\nLAST-MODIFIED:20251231T120000Z\r\nSEQUENCE:0\r\n"
            "DTSTART;TZID=Europe/Berlin:%04d%02d%02dT%02d%02d00\r\n"
            "DTEND;TZID=Europe/Berlin:%04d%02d%02dT%02d%02d00\r\nSUMMARY:%s %d\r\nLOCATION:%s\r\n"
            "DESCRIPTION:Notes for this event\\, written by the other program with a line\\nand another "
            "line that is long enough to be folded\r\n at seventy-five octets.\r\nCATEGORIES:Work,Bench\r\n"
            "X-OTHER-APP-COLOR:teal\r\n%s%s"
            "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Reminder\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\nEND:VEVENT\r\n",
            i, year, month, day, hour, minute, year, month, day, hour + 1, minute, kTitles[next() % 10], i,
            kPlaces[next() % 4], series ? "RRULE:FREQ=WEEKLY;COUNT=20\r\n" : "", i % 2 ? "TRANSP:OPAQUE\r\n" : "");
        out.write(buffer, n);
        // RECURRENCE-ID repeats the series' own start, so it is the first occurrence that moves,
        // two hours later: 09:15 to 10:15 becomes 11:15 to 12:15.
        if (series) {
            // One moved occurrence, after its series in the file.
            n = std::snprintf(buffer, sizeof buffer,
                              "BEGIN:VEVENT\r\nUID:bench-%08d@export.example.org\r\nDTSTAMP:20260101T000000Z\r\n"
                              "RECURRENCE-ID;TZID=Europe/Berlin:%04d%02d%02dT%02d%02d00\r\n"
                              "DTSTART;TZID=Europe/Berlin:%04d%02d%02dT%02d%02d00\r\n"
                              "DTEND;TZID=Europe/Berlin:%04d%02d%02dT%02d%02d00\r\nSUMMARY:Moved\r\nEND:VEVENT\r\n",
                              i, year, month, day, hour, minute, year, month, day, hour + 2, minute, year, month, day,
                              hour + 3, minute);
            out.write(buffer, n);
        }
    }
    out << "END:VCALENDAR\r\n";
    // The stream's destructor flushes and closes the file on return, before the caller can open
    // it.
    return file.string();
}

void BM_ImportLargeExport(benchmark::State& state) {
    const std::string file = exportFile();
    fs::create_directories(kDir / "config");
    ::setenv("XDG_CONFIG_HOME", (kDir / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (kDir / "cache").c_str(), 1);
    store::Authorization::reload();
    store::Authorization::record(true);
    size_t written = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path root = kDir / "store";
        fs::remove_all(root);
        fs::create_directories(root / "all");
        // The temporary stream closes at the end of this statement, so the name is on disk before
        // the store is created.
        std::ofstream(root / "all" / "displayname") << "All";
        auto store = store::EventStore::create(root.string(), false);
        store->calendarsForNewEvents(); // the (empty) store is read before the clock runs
        state.ResumeTiming();

        store::CalendarFile::Failure failure;
        std::string error;
        auto parsed = store::CalendarFile::read(file, failure, error);
        if (!parsed) {
            state.SkipWithError(error.c_str());
            return;
        }
        // These pointers refer into parsed->items, so parsed must stay alive and unchanged until
        // the import returns.
        std::vector<const store::CalendarFile::Item*> items;
        for (const auto& i : parsed->items)
            items.push_back(&i);
        auto results = store->importItems(items, "all", "all");
        written = 0;
        for (const auto& r : results)
            written += r.outcome == store::EventStore::ImportResult::Outcome::Added;
        // An override shares its series' UID and item, so the expected count is kEvents, not the
        // number of VEVENTs.
        if (written != static_cast<size_t>(kEvents)) {
            state.SkipWithError("not every event was added");
            return;
        }
        // Teardown stays off the clock and ends before the next pass removes the folder.
        state.PauseTiming();
        store.reset();
        foundation::dispatch::drainGlobal();
        state.ResumeTiming();
    }
    state.counters["events"] = static_cast<double>(written);
    state.counters["MB"] = static_cast<double>(fs::file_size(file)) / 1e6;
    // The count is for one pass; this flag scales it by the iterations before dividing by time. An
    // import of 20 s would show 5,000 events/s.
    state.counters["events/s"] = benchmark::Counter(static_cast<double>(written), benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

// Wall time is measured because the goal is elapsed time, and the main thread's CPU time would
// leave out work done on other threads.
BENCHMARK(BM_ImportLargeExport)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();


