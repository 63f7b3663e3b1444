// Building a whole week spread (two pages, seven day boxes, their layout and
// drawing at 2x) on the large generated set. The set is generated once and
// cached in /tmp/quillmark-bench (generating it takes about a minute).

#include "app/navigation/WeekModelController.h"
#include "app/shell/MainStoryboard.h"
#include "app/week/WeekViewController.h"
#include "core/EventStoreSingleton.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Platform.h"
#include "platform/store/Authorization.h"
#include "platform/store/EventStore.h"
#include "platform/ui/Image.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

using qmbench::kCache;
using qmbench::largeSet;

struct World {
    World(foundation::DeviceIdiom idiom) {
        setenv("XDG_CONFIG_HOME", (kCache / "spread-config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (kCache / "spread-cache").c_str(), 1);
        foundation::Platform::setIdiom(idiom);
        // A Wednesday in the middle of the set's ten years.
        foundation::Clock::fix(foundation::Date::fromSecondsSince1970(1718186400)); // 2024-06-12 10:00 UTC
        store::Authorization::record(true);
        EventStoreSingleton::setSharedInstanceForTesting(store::EventStore::create(largeSet(), false));
        registerMainStoryboard(*storyboard);
    }
    ~World() { EventStoreSingleton::setSharedInstanceForTesting(nullptr); }
    std::shared_ptr<ui::Storyboard> storyboard = std::make_shared<ui::Storyboard>("Bench");
    std::shared_ptr<PagesState> state = std::make_shared<PagesState>();
};

struct Phases {
    size_t events = 0, built = 0;
    double building = 0, layingOut = 0, drawing = 0;
};

// One spread: both pages made, laid out, drawn at 2x and destroyed.
void buildSpread(WeekModelController& source, World& world, ui::Size page, Phases& phases) {
    using Clock = std::chrono::steady_clock;
    const auto since = [](Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); };
    for (int32_t number : {0, 1}) {
        auto t = Clock::now();
        auto made = source.viewControllerAtIndex(number, world.storyboard);
        made->view()->setFrame({0, 0, page.width, page.height});
        phases.building += since(t);
        t = Clock::now();
        made->view()->layoutIfNeeded();
        phases.layingOut += since(t);
        t = Clock::now();
        auto image = made->view()->snapshotImage(2.0);
        phases.drawing += since(t);
        benchmark::DoNotOptimize(image);
        for (auto index : made->dayIndexes()) {
            phases.events += made->day(index).dayView->eventCount();
            phases.built += made->day(index).dayView->subviews().size() / 2;
        }
    }
}

void openFirstPage(WeekModelController& source, World& world) {
    // The store reads its files and lays out its query index at the first
    // query; that is start-up's share (bench/scripts/startup.sh), not a spread's.
    source.viewControllerAtIndex(0, world.storyboard)->view();
}

void spread(benchmark::State& state, foundation::DeviceIdiom idiom, ui::Size page) {
    World world(idiom);
    WeekModelController source(world.state);
    openFirstPage(source, world);
    Phases phases;
    for (auto _ : state)
        buildSpread(source, world, page, phases);
    const auto runs = static_cast<double>(state.iterations());
    state.counters["events per spread"] = static_cast<double>(phases.events) / runs;
    // Entries that can show in the boxes get a label and a marker.
    state.counters["entries built"] = static_cast<double>(phases.built) / runs;
    // Wall milliseconds per spread of each phase.
    state.counters["build ms"] = phases.building / runs;
    state.counters["layout ms"] = phases.layingOut / runs;
    state.counters["draw ms"] = phases.drawing / runs;
}

// On a machine whose speed drifts, instruction counts compare two builds
// better than times: `valgrind --tool=callgrind --toggle-collect=*countedSpreads*
// spread_bench --spreads 20 phone` counts 20 spreads after two to warm up.
__attribute__((noinline)) void countedSpreads(WeekModelController& source, World& world, ui::Size page, int count) {
    Phases phases;
    for (int i = 0; i < count; ++i)
        buildSpread(source, world, page, phases);
}

int spreadsOnly(int count, bool phone) {
    World world(phone ? foundation::DeviceIdiom::Phone : foundation::DeviceIdiom::Tablet);
    WeekModelController source(world.state);
    openFirstPage(source, world);
    const ui::Size page = phone ? ui::Size{195, 844} : ui::Size{512, 768};
    Phases warm;
    for (int i = 0; i < 2; ++i)
        buildSpread(source, world, page, warm);
    countedSpreads(source, world, page, count);
    std::printf("%d %s spreads built\n", count, phone ? "phone" : "tablet");
    return 0;
}

void BM_SpreadTablet(benchmark::State& state) { spread(state, foundation::DeviceIdiom::Tablet, {512, 768}); }
void BM_SpreadPhone(benchmark::State& state) { spread(state, foundation::DeviceIdiom::Phone, {195, 844}); }

} // namespace

BENCHMARK(BM_SpreadTablet)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_SpreadPhone)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(3)->ReportAggregatesOnly(true);
int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--spreads") == 0) {
        const int count = argc >= 3 ? std::atoi(argv[2]) : 20;
        const bool phone = argc >= 4 && std::strcmp(argv[3], "phone") == 0;
        return spreadsOnly(count > 0 ? count : 20, phone);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
