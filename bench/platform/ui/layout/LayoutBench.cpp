// 200 labels placed by visual formats the way the day box places its entries
// (marker, label, stacked from the top, the box growing with its content):
// building the whole system from nothing against re-solving after one
// constant changes. The second must be far cheaper than the first.

#include "tests/platform/ui/layout/LayoutHarness.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace ui::layout;
using ui::layout::testing::LayoutHarness;

namespace {

constexpr int LabelCount = 200;
constexpr double LineHeight = 12;

struct Screen {
    std::unique_ptr<LayoutHarness> layout;
    std::vector<Constraint> heights; // each label's exact text height
};

Screen buildScreen(int labelCount = LabelCount)
{
    Screen screen;
    screen.layout = std::make_unique<LayoutHarness>(320, -1);
    LayoutHarness& layout = *screen.layout;
    std::string previous;
    for (int i = 0; i < labelCount; ++i) {
        std::string label = "label" + std::to_string(i), marker = "marker" + std::to_string(i);
        layout.addView(label);
        layout.addView(marker);
        double lines = 1 + i % 2;
        // Width: hugging and compression resistance around a long text.
        layout.setIntrinsicSize(label, 400, LineHeight * lines, 250, 750, 250, 750);
        Constraint height(layout.attribute(label, Attribute::Height) - LineHeight * lines, Relation::Equal);
        layout.add(height);
        screen.heights.push_back(height);
        layout.addFormat("V:[" + label + "(24@300)]");
        layout.addFormat("H:|-(12)-[" + marker + "(6)]-(2)-[" + label + "]-(20)-|");
        if (previous.empty()) {
            layout.addFormat("V:|[" + label + "]");
            layout.addFormat("V:|-(3)-[" + marker + "(6)]");
        } else {
            layout.addFormat("V:[" + previous + "][" + label + "]" + (i == labelCount - 1 ? "-5@750-|" : ""));
            layout.addFormat("V:[" + previous + "]-(3)-[" + marker + "(6)]");
        }
        previous = label;
    }
    layout.solver().updateVariables();
    return screen;
}

void BM_Build200Labels(benchmark::State& state)
{
    for (auto _ : state) {
        Screen screen = buildScreen(int(state.range(0)));
        benchmark::DoNotOptimize(screen.layout->superHeight());
    }
    auto statistics = buildScreen(int(state.range(0))).layout->solver().statistics();
    state.counters["constraints"] = double(statistics.constraints);
    state.counters["rows"] = double(statistics.rows);
    state.counters["cells"] = double(statistics.cells);
    state.counters["longestColumn"] = double(statistics.longestColumn);
    state.counters["objectiveCells"] = double(statistics.objectiveCells);
    state.counters["levels"] = double(statistics.levels);
}
// 200 is the screen of the goal; the smaller sizes show how building scales
// (a stack couples every label to those above it).
BENCHMARK(BM_Build200Labels)->Arg(200)->Arg(100)->Arg(50)->Unit(benchmark::kMillisecond);

// One label's text gets another line: every label below it moves.
void BM_ChangeOneLabelHeight(benchmark::State& state)
{
    Screen screen = buildScreen();
    const Constraint& height = screen.heights[LabelCount / 2];
    bool tall = false;
    for (auto _ : state) {
        tall = !tall;
        screen.layout->solver().changeConstant(height, tall ? -3 * LineHeight : -LineHeight);
        screen.layout->solver().updateVariables();
    }
    benchmark::DoNotOptimize(screen.layout->superHeight());
}
BENCHMARK(BM_ChangeOneLabelHeight)->Unit(benchmark::kMicrosecond);

// The box gets narrower or wider: every label's width changes.
void BM_ChangeSuperviewWidth(benchmark::State& state)
{
    Screen screen = buildScreen();
    bool narrow = false;
    for (auto _ : state) {
        narrow = !narrow;
        screen.layout->setSuperWidth(narrow ? 300 : 320);
        screen.layout->solver().updateVariables();
    }
    benchmark::DoNotOptimize(screen.layout->superHeight());
}
BENCHMARK(BM_ChangeSuperviewWidth)->Unit(benchmark::kMicrosecond);

} // namespace
