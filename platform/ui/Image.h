#pragma once

#include "platform/foundation/Color.h"
#include "platform/ui/Geometry.h"

#include <cairo.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ui {

// A decoded bitmap (PNG, JPEG, or an SVG rendered at twice its size) with a size in points.
// Immutable once made; shared.
class Image {
public:
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // A resource image by name, with or without extension ("left page_blue.png", "Page Left"),
    // looked up under the resources directory; null when there is none or it cannot be read.
    static std::shared_ptr<Image> imageNamed(const std::string& name);
    // An image file; null when it is missing or not an image.
    static std::shared_ptr<Image> imageWithContentsOfFile(const std::string& path);
    // Takes a reference to an ARGB32 image surface of `scale` pixels per point.
    static std::shared_ptr<Image> imageWithSurface(cairo_surface_t* surface, double scale, std::string name = {});

    // The resources directory (foundation::Resources): $QM_RESOURCES_DIR, an installed copy, or the source tree's.
    static std::string resourcesDirectory();

    Size size() const { return m_size; }
    double scale() const { return m_scale; }
    const std::string& name() const { return m_name; }
    cairo_surface_t* surface() const { return m_surface; }
    // Whether no pixel lets anything through; worked out once.
    bool isOpaque() const;

    // The bitmap resampled once to exactly width x height pixels and kept (the
    // last two sizes asked for), so that an image drawn at the same size again
    // is a plain copy. A new reference; null for sizes of zero or too large.
    cairo_surface_t* resampledSurface(int width, int height) const;

private:
    Image(cairo_surface_t* surface, double scale, std::string name);
    cairo_surface_t* m_surface;
    double m_scale;
    Size m_size;
    std::string m_name;
    struct Resampled {
        int width = 0, height = 0;
        cairo_surface_t* surface = nullptr;
    };
    mutable std::atomic<int> m_opaque{-1}; // -1: not known yet
    mutable std::mutex m_resampledMutex;
    mutable std::vector<Resampled> m_resampled; // most recent last
};

// Whether every pixel of premultiplied ARGB32 rows is opaque.
bool argb32IsOpaque(const unsigned char* data, int width, int height, int stride);
// Whether an image surface has no pixel that lets anything through: RGB24, or
// ARGB32 with every alpha at its full value.
bool surfaceIsOpaque(cairo_surface_t* surface);

// A colour that fills by tiling an image (the phone platform's pattern colour).
class ImagePattern : public foundation::ColorPattern {
public:
    explicit ImagePattern(std::shared_ptr<const Image> image) : m_image(std::move(image)) {}
    const std::shared_ptr<const Image>& image() const { return m_image; }

private:
    std::shared_ptr<const Image> m_image;
};

// The pattern colour of an image; a clear colour for a null image.
foundation::Color colorWithPatternImage(std::shared_ptr<const Image> image);
// The image a pattern colour tiles, or null.
std::shared_ptr<const Image> patternImageOfColor(const foundation::Color& color);

} // namespace ui
