// Writing a screenshot: the week spread of the large generated set drawn at 2x
// on a tablet (2048 x 1536 pixels), encoded as PNG by our encoder
// (ui::encodeArgbPng) and by libspng, at the same settings and at libspng's own
// defaults. Counters: the encoded size and the cores the machine offers.

#include "app/navigation/WeekModelController.h"
#include "app/shell/MainStoryboard.h"
#include "app/week/WeekViewController.h"
#include "core/EventStoreSingleton.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Platform.h"
#include "platform/store/Authorization.h"
#include "platform/store/EventStore.h"
#include "platform/ui/Image.h"
#include "platform/ui/PngWriter.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <spng.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using qmbench::kCache;

// The first week spread of the large set as one 2048 x 1536 ARGB32 image.
struct Spread {
    // Draws both pages and copies them side by side into pixels, which is all the benchmarks use
    // afterwards.
    Spread() {
        setenv("XDG_CONFIG_HOME", (kCache / "png-config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (kCache / "png-cache").c_str(), 1);
        foundation::Platform::setIdiom(foundation::DeviceIdiom::Tablet);
        foundation::Clock::fix(foundation::Date::fromSecondsSince1970(1718186400)); // 2024-06-12 10:00 UTC
        store::Authorization::record(true);
        EventStoreSingleton::setSharedInstanceForTesting(store::EventStore::create(qmbench::largeSet(), false));
        auto storyboard = std::make_shared<ui::Storyboard>("Bench");
        registerMainStoryboard(*storyboard);
        WeekModelController source(std::make_shared<PagesState>());
        // One row is 2048 * 4 = 8192 bytes, so the buffer holds 8192 * 1536 = 12,582,912 bytes.
        pixels.assign(static_cast<size_t>(stride) * height, 0);
        for (int32_t number : {0, 1}) {
            auto page = source.viewControllerAtIndex(number, storyboard);
            // 512 x 768 points drawn at 2x give 1024 x 1536 pixels, exactly half of the spread.
            page->view()->setFrame({0, 0, 512, 768});
            page->view()->layoutIfNeeded();
            auto image = page->view()->snapshotImage(2.0);
            cairo_surface_t* s = image->surface();
            // Cairo requires a flush before the surface's memory is read directly, so that pending
            // drawing has reached it.
            cairo_surface_flush(s);
            const unsigned char* src = cairo_image_surface_get_data(s);
            const int srcStride = cairo_image_surface_get_stride(s);
            // Copied row by row because cairo chooses its own stride. Page 0 starts at byte 0 of
            // each row and page 1 at 1 * 1024 * 4 = 4096. The second bound stops at the image's
            // last row if it is shorter than the spread.
            for (int y = 0; y < height && y < cairo_image_surface_get_height(s); ++y)
                std::memcpy(pixels.data() + static_cast<size_t>(y) * stride + number * 1024 * 4,
                            src + static_cast<size_t>(y) * srcStride, 1024 * 4);
        }
        // The pixels are a plain copy, so the store is no longer needed once both pages are drawn.
        EventStoreSingleton::setSharedInstanceForTesting(nullptr);
    }
    static constexpr int width = 2048, height = 1536, stride = width * 4;
    std::vector<unsigned char> pixels;
};

// Built on the first call and then shared, so all encoders get identical input. Callers fetch it
// before their timed loop, which keeps the drawing out of the figures.
const Spread& spread() {
    static const Spread s;
    return s;
}

// libspng takes straight (not premultiplied) RGB bytes: each row is turned
// into them and handed over as it is made, as a writer on it would.
std::vector<uint8_t> encodeWithSpng(const Spread& s, bool sameSettings) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    // Without these two options libspng keeps its own compression level and filter choice.
    if (sameSettings) {
        spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, 1);
        spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_SUB);
    }
    spng_ihdr ihdr{};
    ihdr.width = Spread::width;
    ihdr.height = Spread::height;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR; // the spread is opaque
    spng_set_ihdr(ctx, &ihdr);
    // Stays empty on every failure path, which report turns into a benchmark error.
    std::vector<uint8_t> out;
    // In progressive mode this call takes no pixels and only prepares the encoder; the rows follow
    // one at a time. The finalize flag has the end of the PNG written after the last row.
    if (spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE) == 0) {
        std::vector<uint8_t> row(Spread::width * 3);
        int status = 0;
        for (int y = 0; y < Spread::height && status == 0; ++y) {
            // Cairo's ARGB32 pixels are 32-bit words in the machine's byte order, so reading whole
            // words lets the shifts below work on either order.
            const auto* px = reinterpret_cast<const uint32_t*>(s.pixels.data() + static_cast<size_t>(y) * Spread::stride);
            for (int x = 0; x < Spread::width; ++x) {
                // At full alpha the premultiplied and straight values are equal, so no division is
                // needed: 0xFF1E88E5 becomes the bytes 1E, 88, E5.
                row[x * 3] = static_cast<uint8_t>(px[x] >> 16);
                row[x * 3 + 1] = static_cast<uint8_t>(px[x] >> 8);
                row[x * 3 + 2] = static_cast<uint8_t>(px[x]);
            }
            status = spng_encode_row(ctx, row.data(), row.size());
        }
        // libspng answers the last row with SPNG_EOI, not 0. That non-zero value is therefore the
        // success case here, and anything else means the image was not completed.
        if (status == SPNG_EOI) {
            size_t size = 0;
            int error = 0;
            // The buffer passes to the caller, so it is copied into the vector and then freed
            // here, separately from the context.
            if (void* png = spng_get_png_buffer(ctx, &size, &error)) {
                out.assign(static_cast<uint8_t*>(png), static_cast<uint8_t*>(png) + size);
                std::free(png);
            }
        }
    }
    spng_ctx_free(ctx);
    return out;
}

void report(benchmark::State& state, size_t bytes) {
    if (bytes == 0)
        state.SkipWithError("encoding failed");
    state.counters["PNG KiB"] = static_cast<double>(bytes) / 1024;
    // The standard lets this be 0 when the number of cores cannot be determined.
    state.counters["cores"] = std::thread::hardware_concurrency();
}

// Our encoder reads the ARGB buffer directly, whereas the libspng runs also include the conversion
// of each row to RGB in their time.
void BM_PngOurs(benchmark::State& state) {
    const Spread& s = spread();
    size_t bytes = 0;
    for (auto _ : state)
        bytes = ui::encodeArgbPng(s.pixels.data(), Spread::width, Spread::height, Spread::stride).size();
    report(state, bytes);
}

void BM_PngSpngSameSettings(benchmark::State& state) {
    const Spread& s = spread();
    size_t bytes = 0;
    for (auto _ : state)
        bytes = encodeWithSpng(s, true).size();
    report(state, bytes);
}

void BM_PngSpngDefaults(benchmark::State& state) {
    const Spread& s = spread();
    size_t bytes = 0;
    for (auto _ : state)
        bytes = encodeWithSpng(s, false).size();
    report(state, bytes);
}

} // namespace

// Wall-clock time is used because CPU time of the calling thread would miss work done on other
// threads. Three repetitions of at least a second each are reduced to their aggregates.
BENCHMARK(BM_PngOurs)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(3)->UseRealTime()->ReportAggregatesOnly(true);
BENCHMARK(BM_PngSpngSameSettings)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(3)->UseRealTime()->ReportAggregatesOnly(true);
BENCHMARK(BM_PngSpngDefaults)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(3)->UseRealTime()->ReportAggregatesOnly(true);
