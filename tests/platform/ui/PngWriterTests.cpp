/*
 * Pixel buffers are written with writeArgbPng, read back through Cairo and compared channel by
 * channel. The buffers are generated from a fixed seed, so each run sees the same data. A second
 * test gives the writer input it must refuse and checks that the folder stays empty.
 */
#include "platform/ui/PngWriter.h"

#include "UiTestSupport.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

// Reads a PNG back through libpng (Cairo's reader), premultiplied ARGB32.
struct Decoded {
    // Cairo hands back a surface in an error state, not null, when reading fails, so the
    // destructor can release it in either case. Check ok() before at(), because an error surface
    // has no pixel data.
    explicit Decoded(const std::string& path) : surface(cairo_image_surface_create_from_png(path.c_str())) {}
    ~Decoded() { cairo_surface_destroy(surface); }
    bool ok() const { return cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS; }
    uint32_t at(int x, int y) const {
        // The stride counts bytes, so the row offset is added to the byte pointer before the cast
        // to 32-bit pixels.
        return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface) +
                                                 y * cairo_image_surface_get_stride(surface))[x];
    }
    cairo_surface_t* surface;
};

// A linear congruential step modulo 2^32 that also advances the caller's seed. Callers take the
// top byte because the low bits of such a generator repeat quickly.
uint32_t noise(uint32_t& seed) { return seed = seed * 1664525u + 1013904223u; }

} // namespace

TEST(PngWriter, PixelsSurviveTheRoundTripWhetherOpaqueOrTranslucent) {
    uitest::TempDir dir;
    struct Case {
        const char* name;
        int width, height;
        bool translucent;
    } cases[] = {
        {"one pixel", 1, 1, false},
        {"window at 2x, written in bands", 1500, 900, false}, // several megabytes: more than one band
        {"translucent", 300, 200, true},
    };
    for (const auto& c : cases) {
        // A width of 1 gives a stride of 16 bytes for 4 bytes of pixels. A writer that took rows
        // to be width * 4 apart would read the padding as pixels.
        const int stride = c.width * 4 + 12; // rows padded, as Cairo may
        std::vector<unsigned char> pixels(static_cast<size_t>(stride) * c.height);
        uint32_t seed = 7;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                uint32_t r = noise(seed) >> 24, g = (x * 3) & 255, b = (y * 5) & 255, a = 255;
                if (c.translucent) {
                    // Every third diagonal is fully transparent. Elsewhere the low bit is forced
                    // on, so alpha is at least 1.
                    a = (x + y) % 3 == 0 ? 0 : (noise(seed) >> 24) | 1;
                    // Premultiplies with truncation: 200 at alpha 128 becomes 200 * 128 / 255 =
                    // 100. No channel can then exceed its alpha, as ARGB32 requires.
                    r = r * a / 255, g = g * a / 255, b = b * a / 255;
                }
                reinterpret_cast<uint32_t*>(pixels.data() + y * stride)[x] = a << 24 | r << 16 | g << 8 | b;
            }
        const auto path = (dir.path() / (std::string(c.name) + ".png")).string();
        ASSERT_TRUE(ui::writeArgbPng(pixels.data(), c.width, c.height, stride, path)) << c.name;
        // The partial file must be gone once the call reports success.
        EXPECT_FALSE(std::filesystem::exists(path + ".part")) << c.name;
        Decoded png(path);
        ASSERT_TRUE(png.ok()) << c.name;
        ASSERT_EQ(cairo_image_surface_get_width(png.surface), c.width);
        ASSERT_EQ(cairo_image_surface_get_height(png.surface), c.height);
        int wrong = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const uint32_t want = reinterpret_cast<const uint32_t*>(pixels.data() + y * stride)[x];
                const uint32_t got = png.at(x, y);
                // Translucent pixels go through straight alpha and back: within one step.
                for (int shift = 0; shift < 32; shift += 8) {
                    // Both sides become int first, since an unsigned difference would wrap to a
                    // huge number when got is larger.
                    const int d = static_cast<int>((want >> shift) & 255) - static_cast<int>((got >> shift) & 255);
                    // Counts bad channels over the whole picture, so a mismatch gives one failure
                    // with a total, not one for each pixel.
                    wrong += std::abs(d) > (c.translucent ? 1 : 0);
                }
            }
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

TEST(PngWriter, RefusesWhatItCannotWriteAndLeavesNothingBehind) {
    uitest::TempDir dir;
    uint32_t pixel = 0xFF336699u;
    const auto* data = reinterpret_cast<const unsigned char*>(&pixel);
    EXPECT_FALSE(ui::writeArgbPng(data, 1, 1, 4, (dir.path() / "missing" / "x.png").string()));
    EXPECT_FALSE(ui::writeArgbPng(nullptr, 1, 1, 4, (dir.path() / "null.png").string()));
    EXPECT_FALSE(ui::writeArgbPng(data, 0, 1, 4, (dir.path() / "empty.png").string()));
    // Two pixels need 8 bytes a row, so a stride of 4 is refused.
    EXPECT_FALSE(ui::writeArgbPng(data, 2, 1, 4, (dir.path() / "short-stride.png").string()));
    // This covers partial files too, and shows that the absent "missing" folder was not created.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}
