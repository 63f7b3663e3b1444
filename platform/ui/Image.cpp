/*
 * Turns PNG, JPEG and SVG files into cairo image surfaces with a size in points, and finds them by
 * name in the resources folder. A named lookup tries a cache of weak references, then a per-folder
 * file index, then decodes the file and hands the result to a budgeted list that keeps it alive.
 * Every image is built through imageWithSurface, which adds its own reference, so loaders still
 * release theirs. The name cache and the index share one lock, while each image guards its
 * resampled copies with its own.
 */
#include "platform/ui/Image.h"

#include "platform/foundation/Platform.h"
#include "platform/foundation/Resources.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

namespace fs = std::filesystem;

namespace ui {

namespace {

// Keeps the leading dot, so "Photo.PNG" gives ".png". The unsigned char parameter matters because
// tolower is undefined for negative values, which non-ASCII bytes would be as plain char.
std::string lowerExtension(const fs::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

bool isImageExtension(const std::string& ext) { return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".svg"; }

// Copies row by row because the two strides can differ from each other and from width times
// channels. The caller owns the result, which may be a surface in an error state; imageWithSurface
// turns that into null.
cairo_surface_t* surfaceFromPixbuf(GdkPixbuf* pixbuf) {
    const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const int srcStride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* src = gdk_pixbuf_read_pixels(pixbuf);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
        return surface;
    cairo_surface_flush(surface);
    unsigned char* dst = cairo_image_surface_get_data(surface);
    const int dstStride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y) {
        const guchar* s = src + static_cast<size_t>(y) * srcStride;
        auto* d = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * dstStride);
        for (int x = 0; x < w; ++x, s += channels) {
            // Three-channel pixels have no fourth byte to read, so they count as fully opaque.
            // With alpha 128, a red of 200 becomes 200 * 128 / 255 = 100; the division rounds
            // down, so a colour never exceeds its alpha.
            uint32_t a = alpha ? s[3] : 255;
            // Cairo wants premultiplied native-endian ARGB.
            uint32_t r = s[0] * a / 255, g = s[1] * a / 255, b = s[2] * a / 255;
            d[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    // Cairo must be told that the pixels were written behind its back, just as the flush above was
    // needed before touching them.
    cairo_surface_mark_dirty(surface);
    return surface;
}

// Returns a surface the caller must destroy, or null if parsing or rendering fails. `scale` is
// written only once the file has parsed.
cairo_surface_t* loadSvg(const std::string& path, double& scale) {
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_file(path.c_str(), &error);
    if (!handle) {
        if (error)
            g_error_free(error);
        return nullptr;
    }
    double w = 0, h = 0;
    // A drawing without a usable pixel size, such as one sized in percentages, is given 64 x 64
    // points and so 128 x 128 pixels.
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h) || w <= 0 || h <= 0)
        w = h = 64;
    // Rendered at 2x so it stays sharp on HiDPI windows.
    scale = 2;
    // Limits each side to 4096 points, or 8192 pixels at 2x. Fractions round up so that no edge is
    // cut: 100.3 points need 200.6 pixels and get 201.
    w = std::min(w, 4096.0), h = std::min(h, 4096.0);
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(std::ceil(w * scale)), static_cast<int>(std::ceil(h * scale)));
    cairo_t* cr = cairo_create(surface);
    RsvgRectangle viewport{0, 0, w * scale, h * scale};
    bool ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
    cairo_destroy(cr);
    g_object_unref(handle);
    if (error)
        g_error_free(error);
    if (!ok) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return surface;
}

// File name -> path of every image under a resources folder, read once per folder
// (resources do not change while the program runs). Called with the lookup lock held.
const std::map<std::string, std::string>& resourceIndex(const std::string& root) {
    // Never destroyed: images may still be looked up on other threads while the program exits.
    static auto& indexes = *new std::map<std::string, std::map<std::string, std::string>>;
    // The entry is made before the scan, so a folder that cannot be read keeps an empty index and
    // is not scanned again. Map nodes stay put, so the returned reference survives later
    // insertions.
    auto [it, fresh] = indexes.try_emplace(root);
    if (!fresh)
        return it->second;
    std::error_code ec;
    std::vector<fs::path> files;
    for (fs::recursive_directory_iterator dir(root, fs::directory_options::skip_permission_denied, ec), end;
         !ec && dir != end; dir.increment(ec))
        if (dir->is_regular_file(ec) && isImageExtension(lowerExtension(dir->path())))
            files.push_back(dir->path());
    // Sorted, so that which of two equally named files wins does not depend on the disk.
    std::sort(files.begin(), files.end());
    // try_emplace keeps the first path for a name, so the earliest in sorted order wins. Folders
    // are dropped from the key, which makes a lookup match on the bare file name only.
    for (const auto& file : files)
        it->second.try_emplace(file.filename().string(), file.string());
    return it->second;
}

} // namespace

// Takes over a reference the caller has already added. The size divides by the corrected m_scale,
// not the argument: 300 pixels at scale 2 are 150 points, and a scale of zero or less counts as 1.
Image::Image(cairo_surface_t* surface, double scale, std::string name)
    : m_surface(surface), m_scale(scale > 0 ? scale : 1), m_name(std::move(name)) {
    m_size = {cairo_image_surface_get_width(surface) / m_scale, cairo_image_surface_get_height(surface) / m_scale};
}

// Threads that race here scan the same unchanging pixels and store the same answer, so relaxed
// ordering is enough and no lock is taken.
bool Image::isOpaque() const {
    int known = m_opaque.load(std::memory_order_relaxed);
    if (known < 0) {
        known = surfaceIsOpaque(m_surface) ? 1 : 0;
        m_opaque.store(known, std::memory_order_relaxed);
    }
    return known == 1;
}

// Drops only the image's own references; a resampled surface handed out earlier lives until its
// holder destroys it.
Image::~Image() {
    for (auto& r : m_resampled)
        cairo_surface_destroy(r.surface);
    cairo_surface_destroy(m_surface);
}

cairo_surface_t* Image::resampledSurface(int width, int height) const {
    constexpr int kMaxSide = 8192;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return nullptr;
    // Held through the resampling as well, so two threads asking for the same new size do the work
    // once.
    std::lock_guard lock(m_resampledMutex);
    for (auto it = m_resampled.begin(); it != m_resampled.end(); ++it)
        if (it->width == width && it->height == height) {
            // Copied out before the erase invalidates the iterator, then appended again so that
            // the back stays the most recently used.
            Resampled hit = *it;
            m_resampled.erase(it);
            m_resampled.push_back(hit);
            return cairo_surface_reference(hit.surface);
        }
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(out) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(out);
        return nullptr;
    }
    cairo_t* cr = cairo_create(out);
    const double sourceWidth = cairo_image_surface_get_width(m_surface);
    const double sourceHeight = cairo_image_surface_get_height(m_surface);
    // Maps the whole source onto the target, each axis on its own: a 200 pixel wide source drawn
    // to 50 is scaled by 0.25.
    cairo_scale(cr, width / sourceWidth, height / sourceHeight);
    // The source's own device scale would scale it a second time.
    cairo_surface_t* plain = cairo_image_surface_create_for_data(
        cairo_image_surface_get_data(m_surface), cairo_image_surface_get_format(m_surface),
        cairo_image_surface_get_width(m_surface), cairo_image_surface_get_height(m_surface),
        cairo_image_surface_get_stride(m_surface));
    cairo_set_source_surface(cr, plain, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    // Without padding, the filter would blend border pixels with the transparency outside the
    // source and leave soft, see-through edges.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    // This wrapper only borrows the pixels of m_surface, so destroying it leaves them intact.
    cairo_surface_destroy(plain);
    cairo_surface_flush(out);
    // Evicting before the append keeps at most two copies. The list holds one reference and the
    // caller gets another, so eviction cannot pull a surface from under a drawing in progress.
    if (m_resampled.size() >= 2) {
        cairo_surface_destroy(m_resampled.front().surface);
        m_resampled.erase(m_resampled.begin());
    }
    m_resampled.push_back({width, height, out});
    return cairo_surface_reference(out);
}

bool argb32IsOpaque(const unsigned char* data, int width, int height, int stride) {
    if (!data)
        return false;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * static_cast<size_t>(stride));
        // ANDing a row together leaves the top byte at 0xFF only if every alpha is 0xFF; a single
        // 0x80 turns it into 0x80. Checking per row allows an early exit without a branch per
        // pixel.
        uint32_t all = 0xFF000000u;
        for (int x = 0; x < width; ++x)
            all &= row[x];
        if ((all >> 24) != 0xFF)
            return false;
    }
    return true;
}

// Surfaces that are not images, and formats other than these two, are reported as not opaque,
// which is the cautious answer.
bool surfaceIsOpaque(cairo_surface_t* surface) {
    if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE)
        return false;
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    if (format == CAIRO_FORMAT_RGB24)
        return true;
    if (format != CAIRO_FORMAT_ARGB32)
        return false;
    cairo_surface_flush(surface);
    return argb32IsOpaque(cairo_image_surface_get_data(surface), cairo_image_surface_get_width(surface),
                          cairo_image_surface_get_height(surface), cairo_image_surface_get_stride(surface));
}

// The caller keeps its own reference and must still release it. The constructor is private, so
// make_shared cannot be used here.
std::shared_ptr<Image> Image::imageWithSurface(cairo_surface_t* surface, double scale, std::string name) {
    if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE)
        return nullptr;
    cairo_surface_reference(surface);
    return std::shared_ptr<Image>(new Image(surface, scale, std::move(name)));
}

std::shared_ptr<Image> Image::imageWithContentsOfFile(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return nullptr;
    const std::string name = fs::path(path).filename().string();
    double scale = 1;
    cairo_surface_t* surface = nullptr;
    if (lowerExtension(path) == ".svg") {
        surface = loadSvg(path, scale);
    } else {
        GError* error = nullptr;
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
        if (error)
            g_error_free(error);
        if (!pixbuf)
            return nullptr;
        // Applies the rotation stored in a photo's metadata, which may swap width and height. It
        // returns a new reference, so both pixbufs are released separately.
        GdkPixbuf* oriented = gdk_pixbuf_apply_embedded_orientation(pixbuf);
        g_object_unref(pixbuf);
        if (!oriented)
            return nullptr;
        surface = surfaceFromPixbuf(oriented);
        g_object_unref(oriented);
        // "name@2x.png" holds two pixels per point.
        if (fs::path(path).stem().string().ends_with("@2x"))
            scale = 2;
    }
    if (!surface)
        return nullptr;
    auto image = imageWithSurface(surface, scale, name);
    // The image now holds its own reference. If the surface was rejected, this releases the last
    // one.
    cairo_surface_destroy(surface);
    return image;
}

std::string Image::resourcesDirectory() { return foundation::Resources::directory().string(); }

namespace {

// Pages are rebuilt on every turn and decoding a page of paper costs
// milliseconds, so the most recently loaded resource images stay alive even
// when no view holds them, up to a budget of decoded bytes.
void keepRecent(const std::shared_ptr<Image>& image) {
    constexpr size_t kBudget = 96u << 20;
    static std::mutex mutex; // images may be loaded ahead on another thread
    static std::deque<std::pair<std::shared_ptr<Image>, size_t>> recent;
    static size_t bytes = 0;
    std::lock_guard lock(mutex);
    cairo_surface_t* surface = image->surface();
    const size_t size = surface ? static_cast<size_t>(cairo_image_surface_get_stride(surface)) *
                                      static_cast<size_t>(cairo_image_surface_get_height(surface))
                                : 0;
    recent.emplace_back(image, size);
    bytes += size;
    // Four pages of 2000 x 3000 pixels take 96,000,000 bytes and fit; a fifth pushes out the
    // oldest. The newest stays even if it exceeds the budget alone. Order is that of loading,
    // since cache hits do not come through here.
    while (bytes > kBudget && recent.size() > 1) {
        bytes -= recent.front().second;
        recent.pop_front();
    }
}

} // namespace

std::shared_ptr<Image> Image::imageNamed(const std::string& name) {
    if (name.empty() || name.find("..") != std::string::npos)
        return nullptr;
    // Never destroyed: images may still be decoded on other threads while the program exits.
    static auto& mutex = *new std::mutex;
    static auto& cache = *new std::map<std::string, std::weak_ptr<Image>>;
    const std::string root = resourcesDirectory();
    const bool dark = foundation::Platform::appearance() == foundation::Appearance::Dark;
    // The appearance is part of the key even when no dark file exists, so a plain image used in
    // both appearances is cached once for each.
    const std::string key = root + "\n" + name + (dark ? "\n@dark" : "");
    {
        std::lock_guard lock(mutex);
        if (auto it = cache.find(key); it != cache.end())
            if (auto image = it->second.lock())
                return image;
    }
    const bool hasExtension = isImageExtension(lowerExtension(name));
    // For each extension (the given one, or each known one): a dark-appearance
    // variant "stem@dark" first when dark, then "stem"; an @2x file wins over
    // its plain twin.
    std::vector<std::string> candidates;
    auto addStem = [&](const std::string& stem, const std::string& ext) {
        if (dark) {
            candidates.push_back(stem + "@dark@2x" + ext);
            candidates.push_back(stem + "@dark" + ext);
        }
        candidates.push_back(stem + "@2x" + ext);
        candidates.push_back(stem + ext);
    };
    // Only known image extensions are split off, so "v1.2" is treated as a whole stem. The
    // extension keeps its original case for the index lookup.
    if (hasExtension) {
        std::string ext = fs::path(name).extension().string();
        addStem(name.substr(0, name.size() - ext.size()), ext);
    } else {
        for (const char* ext : {".png", ".jpg", ".jpeg", ".svg"})
            addStem(name, ext);
    }
    std::string found;
    {
        std::lock_guard lock(mutex);
        const auto& index = resourceIndex(root);
        for (const auto& c : candidates)
            if (auto it = index.find(c); it != index.end()) {
                found = it->second;
                break;
            }
    }
    if (found.empty())
        return nullptr;
    // Decoded without the lock so that a slow file does not hold up other lookups. Two threads
    // missing the same name may both decode it, and the later one replaces the cache entry.
    auto image = imageWithContentsOfFile(found);
    if (image) {
        std::lock_guard lock(mutex);
        cache[key] = image;
        // The cache holds only a weak reference, so this is what keeps the image alive once its
        // users let go.
        keepRecent(image);
    }
    return image;
}

foundation::Color colorWithPatternImage(std::shared_ptr<const Image> image) {
    if (!image)
        return foundation::Color::clear();
    return foundation::Color::pattern(std::make_shared<ImagePattern>(std::move(image)));
}

// The cast yields null for a colour without a pattern and for a pattern that is not an
// ImagePattern.
std::shared_ptr<const Image> patternImageOfColor(const foundation::Color& color) {
    auto pattern = std::dynamic_pointer_cast<const ImagePattern>(color.patternImage());
    return pattern ? pattern->image() : nullptr;
}

} // namespace ui
