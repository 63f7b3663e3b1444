/*
 * Command-line start of the gallery: it reads the options, then builds the same view tree into one
 * of two hosts. The headless host settles the content and can write it to a PNG, while the SDL
 * host opens a window and runs its loop until that ends. Exit code 2 means bad arguments, 1 that
 * the window or the picture failed, and 0 success.
 */
#include "platform/foundation/RunLoop.h"
#include "platform/host/HeadlessHost.h"
#include "platform/host/SdlHost.h"
#include "platform/host/gallery/GalleryView.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void usage() {
    std::fprintf(stderr, "usage: quillmark-gallery [--headless] [--screenshot FILE] [--size WxH] [--scale S]\n");
}

} // namespace

int main(int argc, char** argv) {
    host::SdlHost::noSessionBusLaunch();
    bool headless = false;
    std::string screenshot;
    ui::Size size{1024, 700};
    double scale = 1;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--headless") {
            // Options with a value also check that another argument follows; a trailing "--size"
            // therefore falls through to the usage text.
            headless = true;
        } else if (arg == "--screenshot" && i + 1 < argc) {
            screenshot = argv[++i];
        } else if (arg == "--size" && i + 1 < argc) {
            double w = 0, h = 0;
            // Both numbers must be read before their ranges count: "800x600" gives 800 and 600,
            // while "800" alone yields one and is refused.
            if (std::sscanf(argv[++i], "%lfx%lf", &w, &h) != 2 || w < 100 || h < 100 || w > 8000 || h > 8000) {
                std::fprintf(stderr, "quillmark-gallery: --size wants WxH in points, 100 to 8000\n");
                return 2;
            }
            size = {w, h};
        } else if (arg == "--scale" && i + 1 < argc) {
            scale = std::atof(argv[++i]);
            // atof gives 0 for text that is no number, which this range refuses. Written as a
            // negation, the test also turns away NaN, for which every comparison is false.
            if (!(scale >= 1 && scale <= 4)) {
                std::fprintf(stderr, "quillmark-gallery: --scale wants 1 to 4\n");
                return 2;
            }
        } else {
            usage();
            return 2;
        }
    }
    foundation::RunLoop::main();
    if (headless) {
        host::HeadlessHost host(size, scale);
        gallery::buildGallery(host.window());
        // Pending work has to finish before the picture is taken.
        host.runUntilIdle();
        if (screenshot.empty())
            return 0;
        if (!host.writePNG(screenshot)) {
            std::fprintf(stderr, "quillmark-gallery: cannot write %s\n", screenshot.c_str());
            return 1;
        }
        return 0;
    }
    host::SdlHost host(size, "Quillmark gallery");
    // A failed open leaves the host object usable for error() only, so this check precedes
    // building any content.
    if (!host.isOpen()) {
        std::fprintf(stderr, "quillmark-gallery: no window (%s); try --headless --screenshot FILE\n",
                     host.error().c_str());
        return 1;
    }
    gallery::buildGallery(host.window());
    host.run();
    return 0;
}
