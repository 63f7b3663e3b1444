// Building and drawing one day page (page, headings, the scrolling day box with
// 60 entries, layout and drawing at 2x), as a turn to a new day does. The
// store is one folder of 60 events on Wednesday 12 June 2024, written once to
// /tmp/quillmark-bench/day60.

#include "app/monthday/DayModelController.h"
#include "app/monthday/DayScreens.h"
#include "app/monthday/DayViewController.h"
#include "core/CalendarUtil.h"
#include "core/EventStoreSingleton.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Platform.h"
#include "platform/store/Authorization.h"
#include "platform/store/EventStore.h"
#include "platform/ui/Image.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Measures what turning to a new day costs, split into building, layout and drawing. daySet writes
// the calendar folder once, World opens it as the shared store under a fixed clock, and dayPage
// times whole pages made by DayModelController. The World must exist before the first page is
// asked for and must outlive the loop, because the pages are built from its storyboard and its
// shared store. The two entry points differ only in device idiom and page size.
const fs::path kCache = "/tmp/quillmark-bench";

// Three calendars, 60 events from 06:00 UTC every 12 minutes, titles of mixed length.
std::string daySet() {
    fs::path dir = kCache / "day60";
    // An existing folder is reused without looking inside, so a change to the events below takes
    // effect only once the folder has been deleted.
    if (fs::exists(dir))
        return dir.string();
    // The set is written under a temporary name and renamed at the end, so an interrupted run
    // leaves nothing under the final name that the check above would accept. Leftovers of such a
    // run are removed first.
    fs::path partial = kCache / "day60.partial";
    fs::remove_all(partial);
    const char* calendars[][3] = {{"work", "Work", "#1E88E5"}, {"home", "Home", "#E53935"}, {"sport", "Sport", "#43A047"}};
    for (const auto& cal : calendars) {
        fs::create_directories(partial / cal[0]);
        std::ofstream(partial / cal[0] / "displayname") << cal[1];
        std::ofstream(partial / cal[0] / "color") << cal[2];
    }
    const char* titles[] = {"Standup", "Review the quarterly plan with the whole team and write the notes",
                            "Lunch with Anna", "Call the plumber about the kitchen sink", "Swimming"};
    for (int i = 0; i < 60; ++i) {
        // Minutes since midnight UTC: i = 0 gives 360, or 06:00, and i = 59 gives 1068, or 17:48,
        // ending at 17:58. All 60 events therefore stay within the one day, and the ten-minute
        // length leaves two minutes before the next.
        const int minutes = 6 * 60 + i * 12;
        char uid[16], start[32], end[32];
        std::snprintf(uid, sizeof uid, "d%02d", i);
        std::snprintf(start, sizeof start, "20240612T%02d%02d00Z", minutes / 60, minutes % 60);
        std::snprintf(end, sizeof end, "20240612T%02d%02d00Z", (minutes + 10) / 60, (minutes + 10) % 60);
        // i % 3 gives each calendar 20 events, while i % 5 picks the title independently, so all
        // 15 pairings of calendar and title occur.
        std::ofstream(partial / calendars[i % 3][0] / (std::string(uid) + ".ics"))
            << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\nBEGIN:VEVENT\r\nUID:" << uid
            << "\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:" << start << "\r\nDTEND:" << end << "\r\nSUMMARY:"
            << titles[i % 5] << " " << i << "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    }
    fs::rename(partial, dir);
    return dir.string();
}

// Puts the process-wide state in place for one benchmark. The storyboard is declared last but has
// a default initializer, which runs before the constructor body, so registering screens on it
// there is valid.
struct World {
    explicit World(foundation::DeviceIdiom idiom) {
        fs::create_directories(kCache);
        setenv("XDG_CONFIG_HOME", (kCache / "day-config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (kCache / "day-cache").c_str(), 1);
        foundation::Platform::setIdiom(idiom);
        foundation::Clock::fix(foundation::Date::fromSecondsSince1970(1718186400)); // 2024-06-12 10:00 UTC
        store::Authorization::record(true);
        EventStoreSingleton::setSharedInstanceForTesting(store::EventStore::create(daySet(), false));
        registerDayScreens(*storyboard);
    }
    // Takes the store out of the singleton, so the next benchmark starts with the one its own
    // World installs.
    ~World() { EventStoreSingleton::setSharedInstanceForTesting(nullptr); }
    std::shared_ptr<ui::Storyboard> storyboard = std::make_shared<ui::Storyboard>("Bench");
};

void dayPage(benchmark::State& state, foundation::DeviceIdiom idiom, ui::Size size) {
    World world(idiom);
    const foundation::Date day = CalendarUtil::getTodayMidnight();
    size_t entries = 0;
    std::vector<double> times, builds, layouts;
    // The page on show while the next one is built, as in a turn: it keeps the paper images loaded.
    auto shown = DayModelController::viewControllerWithDate(day, true, world.storyboard);
    shown->view()->setFrame({0, 0, size.width, size.height});
    // Drawn once before the loop, so that the costs of a first drawing fall outside the measured
    // turns.
    benchmark::DoNotOptimize(shown->view()->snapshotImage(2.0));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto page = DayModelController::viewControllerWithDate(day, true, world.storyboard);
        page->view()->setFrame({0, 0, size.width, size.height});
        const auto built = std::chrono::steady_clock::now();
        page->view()->layoutIfNeeded();
        const auto laidOut = std::chrono::steady_clock::now();
        auto image = page->view()->snapshotImage(2.0);
        benchmark::DoNotOptimize(image);
        // The total is read after drawing, and only this value goes to the library as the
        // iteration's time. The bookkeeping below is not counted.
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.SetIterationTime(times.back());
        builds.push_back(std::chrono::duration<double>(built - start).count());
        layouts.push_back(std::chrono::duration<double>(laidOut - built).count());
        // Each entry contributes two subviews to the day box, hence the halving.
        entries = page->dayView()->subviews().size() / 2;
        // Letting go of the previous page here, after the clock was read, keeps its release out of
        // the measured time.
        shown = page;
    }
    state.counters["entries"] = static_cast<double>(entries);
    // Partly reorders the vector in place and returns milliseconds from seconds. With 60 samples
    // it picks index 30, the 31st smallest, without averaging the middle two.
    auto median = [](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2] * 1000;
    };
    // With no samples the median would read past the end of an empty vector.
    if (!times.empty()) {
        state.counters["median_ms"] = median(times);
        state.counters["build_ms"] = median(builds);
        state.counters["layout_ms"] = median(layouts);
    }
}

void BM_DayPageTablet(benchmark::State& state) { dayPage(state, foundation::DeviceIdiom::Tablet, {512, 704}); }
void BM_DayPagePhone(benchmark::State& state) { dayPage(state, foundation::DeviceIdiom::Phone, {390, 750}); }

} // namespace

BENCHMARK(BM_DayPageTablet)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(60);
BENCHMARK(BM_DayPagePhone)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(60);
BENCHMARK_MAIN();
