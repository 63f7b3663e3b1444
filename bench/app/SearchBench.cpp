// The title search on the large generated set (56,000 items over 2020-2029),
// with today fixed in the middle of it. The set is generated once and cached
// in /tmp/quillmark-bench (generating it takes about a minute).
//
// Figures: the first window's results shown after a keystroke, a whole search
// over plus and minus one and ten years (keystroke to the spinner stopping),
// and ten characters typed at once (how many searches ran to the end).

#include "app/search/SearchTableViewController.h"
#include "core/EventStoreSingleton.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/Authorization.h"
#include "platform/store/EventStore.h"
#include "platform/ui/controllers/AppWindow.h"
#include "platform/ui/controllers/NavigationController.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using qmbench::kCache;
using qmbench::largeSet;

void openStore() {
    static bool done = false;
    if (done)
        return;
    done = true;
    fs::create_directories(kCache / "search-config");
    ::setenv("XDG_CONFIG_HOME", (kCache / "search-config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (kCache / "search-cache").c_str(), 1);
    ::setenv("TZ", "Europe/Berlin", 1);
    ::setenv("LANG", "en_US.UTF-8", 1);
    foundation::Clock::fix(foundation::Date::fromSecondsSince1970(1735732800)); // 2025-01-01 12:00 UTC
    foundation::RunLoop::main();
    store::Authorization::reload();
    store::Authorization::record(true);
    auto store = store::EventStore::create(largeSet(), false);
    store->calendarsForEntityType(store::EntityType::Event);
    EventStoreSingleton::setSharedInstanceForTesting(store);
    // Warm: the first query builds the store's index.
    EventStoreSingleton::sharedInstance()->getEventsForDate(foundation::Date::fromSecondsSince1970(1735732800));
}

// The screen in its navigation container in a tablet-sized window.
struct Stage {
    std::shared_ptr<SearchTableViewController> screen = std::make_shared<SearchTableViewController>();
    std::shared_ptr<ui::NavigationController> nav = ui::NavigationController::initWithRootViewController(screen);
    std::shared_ptr<ui::AppWindow> window = std::make_shared<ui::AppWindow>(ui::Size{400, 1000}, 1.0);
    Stage() {
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
        foundation::RunLoop::main().runUntilIdle();
    }
    ~Stage() { waitUntil([&] { return screen->runningSearches() == 0; }); }
    void type(const std::string& text) {
        auto bar = screen->searchBar();
        bar->setText(text);
        screen->textDidChange(*bar, text);
    }
    template <class Done> void waitUntil(Done done) {
        auto& loop = foundation::RunLoop::main();
        while (!done())
            loop.runOnce(0.0005);
    }
};

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

void setYears(int64_t years) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setInteger(years, "pref_search_back");
    defaults.setInteger(years, "pref_search_ahead");
}

// Keystroke to the first window's matches on the main thread (the promise: 5 ms).
void BM_SearchFirstWindow(benchmark::State& state) {
    openStore();
    setYears(1);
    Stage stage;
    std::vector<double> times;
    int i = 0;
    for (auto _ : state) {
        // Alternate texts so every keystroke is a change.
        auto start = Clock::now();
        stage.type(++i % 2 ? "dentist" : "Dentist");
        const int64_t n = stage.screen->searchCount();
        stage.waitUntil([&] {
            const auto& shown = stage.screen->publishingSearches();
            return !shown.empty() && shown.back() == n;
        });
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        state.SetIterationTime(times.back());
        stage.waitUntil([&] { return stage.screen->runningSearches() == 0; });
    }
    state.counters["median_ms"] = median(times) * 1000;
}
BENCHMARK(BM_SearchFirstWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

// Keystroke to the whole range searched and shown (the promise: 50 ms for one
// year each way, 500 ms for ten).
void BM_SearchWholeRange(benchmark::State& state) {
    openStore();
    setYears(state.range(0));
    // A rare word, or a letter in most titles; the case alternates so that every keystroke changes the text.
    const std::string lower = state.range(1) ? "e" : "dentist";
    const std::string upper = state.range(1) ? "E" : "Dentist";
    Stage stage;
    std::vector<double> times;
    int i = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        stage.type(++i % 2 ? lower : upper);
        int64_t n = stage.screen->searchCount();
        stage.waitUntil([&] { return stage.screen->lastCompletedSearch() == n && stage.screen->runningSearches() == 0; });
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        state.SetIterationTime(times.back());
    }
    state.counters["median_ms"] = median(times) * 1000;
    state.counters["results"] = double(stage.screen->searchResultArray().size());
    state.counters["windows"] = double(stage.screen->publishedWindows());
}
BENCHMARK(BM_SearchWholeRange)
    ->ArgNames({"years", "common"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({10, 0})
    ->Args({10, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(15);

// Ten characters at once: only the last search may run to the end and show anything.
void BM_SearchTenQuickKeystrokes(benchmark::State& state) {
    openStore();
    setYears(10);
    const std::string word = "dentist ap";
    Stage stage;
    std::vector<double> times;
    size_t staleShown = 0;
    for (auto _ : state) {
        int64_t before = stage.screen->searchCount();
        auto start = Clock::now();
        for (size_t n = 1; n <= word.size(); ++n)
            stage.type(word.substr(0, n));
        int64_t last = stage.screen->searchCount();
        stage.waitUntil([&] { return stage.screen->runningSearches() == 0; });
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        state.SetIterationTime(times.back());
        for (int64_t shown : stage.screen->publishingSearches())
            if (shown > before && shown != last)
                ++staleShown;
        if (stage.screen->lastCompletedSearch() != last)
            state.SkipWithError("the newest search did not complete");
        stage.type("");
        stage.waitUntil([&] { return stage.screen->runningSearches() == 0; });
    }
    state.counters["stale_published"] = double(staleShown);
    state.counters["median_ms"] = median(times) * 1000;
}
BENCHMARK(BM_SearchTenQuickKeystrokes)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// Parts of one window, on the calling thread: the calendar selection, the store fetch.
void BM_SearchWindowParts(benchmark::State& state) {
    openStore();
    auto access = EventStoreSingleton::sharedInstance();
    auto store = access->sharedEventStore();
    foundation::Date end = foundation::Date::fromSecondsSince1970(1735732800);
    for (auto _ : state) {
        if (state.range(0) == 0) {
            benchmark::DoNotOptimize(access->getCalendarArray());
        } else {
            auto calendars = access->getCalendarArray();
            foundation::Date start = foundation::Date::fromSecondsSince1970(end.timeIntervalSince1970() - 7 * 86400);
            benchmark::DoNotOptimize(store->eventsMatchingPredicate(store->predicateForEventsWithStartDate(start, end, calendars)));
        }
    }
}
BENCHMARK(BM_SearchWindowParts)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
