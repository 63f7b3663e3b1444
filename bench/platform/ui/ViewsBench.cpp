// A screen of 200 wrapping labels placed by visual formats, laid out and drawn at 2x.
#include "platform/ui/CairoGraphicsContext.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/View.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace ui;

namespace {

// 8 columns of 25 rows make the 200 labels in the benchmark names.
constexpr int Columns = 8, Rows = 25;
constexpr double Width = 1024, Height = 768;

// The views hang as root, content, columns, labels. The content view between root and columns
// exists so that forgetLayout() can detach everything in one step; topGap keeps the one constraint
// that BM_ResolveAfterOneConstant changes.
struct Screen {
    std::shared_ptr<View> root = std::make_shared<View>(Rect{0, 0, Width, Height});
    std::shared_ptr<View> content = std::make_shared<View>(Rect{0, 0, Width, Height});
    std::vector<std::shared_ptr<Label>> labels;
    std::shared_ptr<LayoutConstraint> topGap;

    Screen() {
        root->addSubview(content);
        // Eight columns leave nine gaps of 8: (1024 - 72) / 8 = 119. The labels need this as their
        // wrapping width.
        const double columnWidth = (Width - 8.0 * (Columns + 1)) / Columns;
        std::vector<std::shared_ptr<View>> columns;
        ViewsDictionary columnViews;
        std::string row = "H:|-";
        for (int c = 0; c < Columns; ++c) {
            auto column = std::make_shared<View>();
            column->setTranslatesAutoresizingMaskIntoConstraints(false);
            content->addSubview(column);
            std::string name = std::string("c").append(std::to_string(c));
            columnViews[name] = column;
            // Builds one format for the whole row: "H:|-[c0]-[c1(==c0)]-" and so on to
            // "[c7(==c0)]-|". c0 gets no width relation since it is the one the others refer to.
            row.append("[").append(name).append(c ? "(==c0)" : "").append("]-");
            content->addConstraints(
                LayoutConstraint::constraintsWithVisualFormat("V:|-[col]-|", 0, {}, {{"col", column}}));
            std::shared_ptr<Label> previous;
            for (int r = 0; r < Rows; ++r) {
                auto label = std::make_shared<Label>();
                label->setTranslatesAutoresizingMaskIntoConstraints(false);
                label->setNumberOfLines(2);
                label->setFont(Font::systemFontOfSize(10));
                // Hugging and compression resistance at 1000 hold a label to the height of its
                // text, so wrapped titles take two lines and short ones one. Nothing ties the last
                // label to the column's bottom, which leaves the rows free to stack at these
                // heights.
                label->setContentHuggingPriority(1000, LayoutConstraintAxis::Vertical);
                label->setContentCompressionResistancePriority(1000, LayoutConstraintAxis::Vertical);
                label->setPreferredMaxLayoutWidth(columnWidth);
                // The hour runs from 9 to 18 and starts over at r = 10; the entry number c * Rows
                // + r runs from 0 to 199, so no two labels share a text.
                std::string text = std::to_string(9 + r % 10);
                text.append(":00 Entry ").append(std::to_string(c * Rows + r));
                if (r % 3 == 0)
                    text.append(" with a longer title that wraps onto a second line and then some");
                label->setText(text);
                column->addSubview(label);
                ViewsDictionary views{{"label", label}};
                column->addConstraints(LayoutConstraint::constraintsWithVisualFormat("H:|[label]|", 0, {}, views));
                if (previous) {
                    views["previous"] = previous;
                    column->addConstraints(
                        LayoutConstraint::constraintsWithVisualFormat("V:[previous][label]", 0, {}, views));
                } else {
                    // Only the first label of a column is pinned to its top, 4 below it; the
                    // others follow the label above without a gap. Changing this constant
                    // therefore moves the whole column.
                    auto list = LayoutConstraint::constraintsWithVisualFormat("V:|-(4)-[label]", 0, {}, views);
                    if (c == 0)
                        topGap = list.front();
                    column->addConstraints(list);
                }
                labels.push_back(label);
                previous = label;
            }
        }
        row.append("|");
        // Added after the loop because the format names all eight columns, which must be in
        // columnViews by then.
        content->addConstraints(LayoutConstraint::constraintsWithVisualFormat(row, 0, {}, columnViews));
    }

    // Forgets the solver so the next layout starts from nothing.
    void forgetLayout() {
        // The content member keeps the subtree alive while it has no superview.
        content->removeFromSuperview();
        root->addSubview(content);
    }
};

void draw(View& root, cairo_surface_t* surface) {
    cairo_t* cr = cairo_create(surface);
    CairoGraphicsContext ctx(cr, 2);
    // Gives up this function's reference before drawing, so ctx has to hold its own.
    cairo_destroy(cr);
    root.drawViewHierarchy(ctx);
}

// Solve from nothing, then draw every label at 2x.
void BM_LayoutAndDraw200Labels(benchmark::State& state) {
    // Set before Screen is built, because its constructor already creates fonts and the variable
    // must be in place when fontconfig loads its configuration.
    setenv("FONTCONFIG_FILE", QM_BENCH_FONTS, 1);
    Screen screen;
    cairo_surface_t* surface = CairoGraphicsContext::createImageSurface({Width, Height}, 2);
    for (auto _ : state) {
        screen.forgetLayout();
        for (auto& l : screen.labels)
            l->setNeedsDisplay();
        screen.root->layoutIfNeeded();
        draw(*screen.root, surface);
    }
    cairo_surface_destroy(surface);
    state.counters["labels"] = double(screen.labels.size());
}
BENCHMARK(BM_LayoutAndDraw200Labels)->Unit(benchmark::kMillisecond);

// Drawing alone: every label redrawn into its layer and composited at 2x.
void BM_Draw200Labels(benchmark::State& state) {
    setenv("FONTCONFIG_FILE", QM_BENCH_FONTS, 1);
    Screen screen;
    // Layout is solved before the loop, so the timed part holds only the redraw.
    screen.root->layoutIfNeeded();
    cairo_surface_t* surface = CairoGraphicsContext::createImageSurface({Width, Height}, 2);
    for (auto _ : state) {
        for (auto& l : screen.labels)
            l->setNeedsDisplay();
        draw(*screen.root, surface);
    }
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_Draw200Labels)->Unit(benchmark::kMillisecond);

// Building the layout from nothing (no drawing), the reference for the incremental case.
void BM_BuildLayout200Labels(benchmark::State& state) {
    setenv("FONTCONFIG_FILE", QM_BENCH_FONTS, 1);
    Screen screen;
    for (auto _ : state) {
        screen.forgetLayout();
        screen.root->layoutIfNeeded();
    }
}
BENCHMARK(BM_BuildLayout200Labels)->Unit(benchmark::kMicrosecond);

// One constant changes; the solver adjusts in place.
void BM_ResolveAfterOneConstant(benchmark::State& state) {
    setenv("FONTCONFIG_FILE", QM_BENCH_FONTS, 1);
    Screen screen;
    screen.root->layoutIfNeeded();
    double gap = 4;
    for (auto _ : state) {
        // Alternates 12, 4, 12 and so on, so that a pass never sets the value already in place and
        // the solver has a real change to work through.
        gap = gap == 4 ? 12 : 4;
        screen.topGap->setConstant(gap);
        screen.root->layoutIfNeeded();
    }
    // Checks that the work took effect: the first label's y within its column must equal the last
    // gap set, or the benchmark would have timed a layout that did nothing.
    if (screen.labels.front()->frame().y() != gap)
        state.SkipWithError("the constant change did not move the column");
}
BENCHMARK(BM_ResolveAfterOneConstant)->Unit(benchmark::kMicrosecond);

} // namespace
