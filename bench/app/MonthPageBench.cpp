// Month pages on the large generated set (56,000 items) plus a calendar with
// twenty events on every day of June 2024. The set is generated once and
// cached in /tmp/quillmark-bench (generating it takes about a minute).

#include "app/monthday/MonthViewController.h"
#include "core/CalendarUtil.h"
#include "core/EventStoreSingleton.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/RunLoop.h"
#include "platform/store/Authorization.h"
#include "platform/store/EventStore.h"
#include "platform/ui/CairoGraphicsContext.h"
#include "platform/ui/Image.h"

#include "BenchSupport.h"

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

using qmbench::kCache;
using qmbench::run;

// The large set with one more calendar: 20 one-hour events on each day of June 2024.
std::string monthSet() {
    fs::path large = qmbench::largeSet();
    fs::path dir = kCache / "month-large";
    // Only the presence of the folder is checked. Deleting it is enough to have it made again,
    // from the cached large set.
    if (!fs::exists(dir)) {
        fs::path partial = kCache / "month-large.partial";
        fs::remove_all(partial);
        // run ends the process when the copy fails, so an incomplete copy does not reach the
        // rename below.
        run("cp -r '" + large.string() + "' '" + partial.string() + "'");
        fs::path cal = partial / "month-bench";
        fs::create_directories(cal);
        std::ofstream(cal / "displayname") << "Month bench";
        std::ofstream(cal / "color") << "#8E24AA";
        // 30 days with 20 events each add 600 files to the copied set.
        for (int day = 1; day <= 30; ++day)
            for (int k = 0; k < 20; ++k) {
                char uid[32], start[32], end[32];
                std::snprintf(uid, sizeof uid, "mb-%02d-%02d", day, k);
                // Starts are half an hour apart: k = 0 runs from 04:00 to 05:00, k = 1 from 04:30
                // to 05:30, and k = 19 from 13:30 to 14:30. Neighbouring events overlap by half an
                // hour, and none crosses midnight UTC.
                std::snprintf(start, sizeof start, "202406%02dT%02d%02d00Z", day, 4 + k / 2, (k % 2) * 30);
                std::snprintf(end, sizeof end, "202406%02dT%02d%02d00Z", day, 5 + k / 2, (k % 2) * 30);
                std::ofstream(cal / (std::string(uid) + ".ics"))
                    << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\nBEGIN:VEVENT\r\nUID:" << uid
                    << "\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:" << start << "\r\nDTEND:" << end
                    << "\r\nSUMMARY:Meeting " << k << "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
            }
        fs::rename(partial, dir);
    }
    return dir.string();
}

// Every benchmark here calls this first, so any one of them can be run alone through a filter. The
// first call does the work and the later ones share its store.
void openStore() {
    static bool done = false;
    if (done)
        return;
    done = true;
    fs::create_directories(kCache / "month-config");
    ::setenv("XDG_CONFIG_HOME", (kCache / "month-config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (kCache / "month-cache").c_str(), 1);
    foundation::RunLoop::main();
    store::Authorization::reload();
    store::Authorization::record(true);
    auto store = store::EventStore::create(monthSet(), false);
    // The result is dropped; the call is made here so that its first run falls outside the timed
    // loops.
    store->calendarsForEntityType(store::EntityType::Event);
    EventStoreSingleton::setSharedInstanceForTesting(store);
    // Warm: the first query builds the store's index.
    EventStoreSingleton::sharedInstance()->getEventsForDate(CalendarUtil::getDateWithDay(15, 6, 2024));
}

// The month is set before the view is first asked for, so that whatever the view does on loading
// finds June 2024 already in place.
std::shared_ptr<MonthViewController> newPage() {
    auto page = std::make_shared<MonthViewController>();
    page->setDateOfMonth(CalendarUtil::getDateWithDay(1, 6, 2024));
    page->view()->setFrame({0, 0, 1024, 768});
    return page;
}

// The dots are set on the main thread, so this thread has to keep running its loop; merely
// sleeping would leave the flag unset. It returns only once the page reports its events as loaded.
void waitForDots(const MonthViewController& page) {
    auto& loop = foundation::RunLoop::main();
    while (!page.eventsLoaded())
        loop.runOnce(0.001);
}

// From the page's view loading (which starts the background load) to its dots
// set on the main thread: the figure the month pages promise (50 ms median).
void BM_MonthPageDotsLoad(benchmark::State& state) {
    openStore();
    size_t dots = 0;
    std::vector<double> times;
    for (auto _ : state) {
        auto page = newPage();
        auto start = std::chrono::steady_clock::now();
        page->loadViewIfNeeded();
        waitForDots(*page);
        auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double>(end - start).count());
        state.SetIterationTime(times.back());
        // Reset on each pass, so the counter shows the dots of one page and not the sum over 30.
        // Counting comes after the end time was taken.
        dots = 0;
        for (const auto& row : page->getWeekArray())
            for (const auto& cell : row)
                dots += cell->monthViewDots()->eventsList().size();
    }
    state.counters["dots"] = static_cast<double>(dots);
    if (!times.empty()) {
        // Puts the middle sample in its place without a full sort. For 30 samples that is index
        // 15, the 16th smallest.
        std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
        state.counters["median_ms"] = times[times.size() / 2] * 1000;
    }
}
// With manual time the library reports the values given to SetIterationTime, so making the page
// and counting its dots do not enter the figure.
BENCHMARK(BM_MonthPageDotsLoad)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

// The 42 days' events alone, on the calling thread.
void BM_MonthGridEventFetch(benchmark::State& state) {
    openStore();
    auto events = EventStoreSingleton::sharedInstance();
    for (auto _ : state) {
        // 1 June 2024 is a Saturday, so the grid begins on Monday 27 May and its 42 days end on
        // Sunday 7 July. It covers all 30 days of the added calendar.
        foundation::Date d = CalendarUtil::getMondayOfWeekForDate(CalendarUtil::getDateWithDay(1, 6, 2024));
        size_t n = 0;
        for (int i = 0; i < 42; ++i, d = CalendarUtil::getNextDayForDate(d))
            n += events->getEventsForDate(d).size();
        // Using the sum keeps the compiler from discarding the fetches as dead work.
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_MonthGridEventFetch)->Unit(benchmark::kMillisecond);

// Drawing the loaded page with all its dots (tablet size, 2x).
void BM_MonthPageDraw(benchmark::State& state) {
    openStore();
    auto page = newPage();
    page->loadViewIfNeeded();
    // Waiting here ensures that every pass draws the full set of dots, not a page still being
    // filled.
    waitForDots(*page);
    // Layout is settled before the loop, which leaves the drawing as the thing measured.
    page->view()->layoutIfNeeded();
    for (auto _ : state) {
        // Marks every dot view as needing a redraw, so a pass cannot get by with what the previous
        // one drew.
        for (const auto& row : page->getWeekArray())
            for (const auto& cell : row)
                cell->monthViewDots()->setNeedsDisplay();
        auto image = page->view()->snapshotImage(2.0);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_MonthPageDraw)->Unit(benchmark::kMillisecond);

} // namespace
