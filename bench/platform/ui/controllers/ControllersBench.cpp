// Page-curl frame time and the memory of presenting and dismissing.
#include "platform/foundation/RunLoop.h"
#include "platform/ui/CairoGraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/controllers/AppWindow.h"
#include "platform/ui/controllers/PageCurl.h"
#include "platform/ui/controllers/ViewController.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <fstream>
#include <string>

using namespace ui;

namespace {

// A cached page like the diary's: paper, ruled lines, some text.
std::shared_ptr<Image> page(const char* title, double scale) {
    cairo_surface_t* s = CairoGraphicsContext::createImageSurface({512, 768}, scale);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0.99, 0.97, 0.92);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.6, 0.7, 0.85);
    // Collects 21 rules, from y = 96 to 736, into one path that a single stroke draws. The text
    // baselines below sit 6 above the rules: 90 over 96, 122 over 128.
    for (double y = 96; y < 750; y += 32) {
        cairo_move_to(cr, 24, y);
        cairo_line_to(cr, 488, y);
    }
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.2);
    cairo_set_font_size(cr, 17);
    for (int i = 0; i < 18; ++i) {
        cairo_move_to(cr, 40, 90 + 32 * i);
        cairo_show_text(cr, (std::string(title) + " entry " + std::to_string(i)).c_str());
    }
    cairo_destroy(cr);
    auto image = Image::imageWithSurface(s, scale);
    // Drops this function's reference; the returned image has to keep the surface alive by itself.
    cairo_surface_destroy(s);
    return image;
}

// Draws an open spread of two 512-wide pages. The right page turns about its left edge, the spine
// at x = 512: its front is the page being lifted, its back the next left page, and the page under
// it the next right one. With corner set, the finger also moves upwards, which tilts the fold.
void curlFrame(benchmark::State& state, bool corner) {
    const double scale = 2;
    auto left = page("Left", scale), right = page("Right", scale), nextLeft = page("Next left", scale),
         nextRight = page("Next right", scale);
    PageCurl curl({512, 0, 512, 768}, CurlHinge::Left);
    curl.setFront({right, {512, 0, 512, 768}});
    curl.setBack({nextLeft, {0, 0, 512, 768}});
    curl.setUnder({nextRight, {512, 0, 512, 768}});
    curl.setBounds({0, 0, 1024, 768});
    cairo_surface_t* out = CairoGraphicsContext::createImageSurface({1024, 768}, scale);
    double step = 0;
    for (auto _ : state) {
        // The finger moves a little every frame, as in a real drag.
        double t = 0.2 + 0.3 * (0.5 + 0.5 * std::sin(step += 0.05));
        Point grab{1020, corner ? 760.0 : 500.0};
        // At t = 0.2 the finger is at x = 816.8 and at t = 0.5 it is at 512, the spine. In a
        // corner drag y goes from 720 to 660 over the same range.
        Point finger{grab.x - t * 2 * 508, corner ? grab.y - 200 * t : grab.y};
        curl.setTouch(grab, finger);
        cairo_t* cr = cairo_create(out);
        // The page that stays flat, then the leaf.
        cairo_set_source_surface(cr, left->surface(), 0, 0);
        cairo_rectangle(cr, 0, 0, 512, 768);
        cairo_fill(cr);
        curl.draw(cr);
        cairo_destroy(cr);
        // cairo requires a flush before the pixels of an image surface are read directly.
        cairo_surface_flush(out);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(out));
    }
    // Tells which way the last frame was drawn, so that times from the two paths are not compared
    // by mistake.
    state.counters["in_place"] = curl.lastDrawnInPlace() ? 1 : 0;
    cairo_surface_destroy(out);
}

void BM_PageCurlFrame1024x768At2x(benchmark::State& state) { curlFrame(state, false); }
void BM_PageCurlFrameCornerDrag1024x768At2x(benchmark::State& state) { curlFrame(state, true); }
BENCHMARK(BM_PageCurlFrame1024x768At2x)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PageCurlFrameCornerDrag1024x768At2x)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The second field of statm is the resident size in pages; the factor assumes pages of 4 KiB.
long residentKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4;
}

// A thousand present/dismiss cycles of a fresh controller; resident memory is measured
// after a first thousand (warm caches) and after the next.
void BM_PresentDismissThousandCycles(benchmark::State& state) {
    // With manual time the loop's clock moves by advance(), so the half seconds below need not
    // pass in real time.
    foundation::RunLoop::main().setManualTime(true);
    auto window = std::make_shared<AppWindow>(Size{1024, 768}, 1.0);
    auto root = std::make_shared<ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto cycles = [&](int n) {
        for (int i = 0; i < n; ++i) {
            // The local pointer is released at the end of the pass, so a controller that stays in
            // memory is held by something else and shows up as growth.
            auto sheet = std::make_shared<ViewController>();
            sheet->setPreferredContentSize({400, 600});
            root->presentViewController(sheet, true);
            foundation::RunLoop::main().advance(0.5);
            root->dismissViewControllerAnimated(true);
            foundation::RunLoop::main().advance(0.5);
        }
    };
    cycles(1000);
    long before = residentKb();
    for (auto _ : state)
        cycles(1000);
    long after = residentKb();
    // Growth over all timed iterations together; with three of them, divide by 3,000 for the cost
    // of one cycle.
    state.counters["rss_growth_kb"] = double(after - before);
    state.counters["cycles"] = double(state.iterations() * 1000);
}
BENCHMARK(BM_PresentDismissThousandCycles)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
