#include "platform/ui/PngWriter.h"

#include "platform/ui/Image.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace ui {

namespace {

void put32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void putChunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t size) {
    put32(out, static_cast<uint32_t>(size));
    const size_t at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    put32(out, static_cast<uint32_t>(crc32(0, out.data() + at, static_cast<uInt>(size + 4))));
}

// One row as PNG samples behind its filter byte. The Sub filter (each byte
// less the one a pixel to its left) turns paper's slow shading into runs of
// small numbers that the fastest deflate level still packs well.
void filterRow(const uint32_t* pixels, int width, bool opaque, uint8_t* out) {
    *out++ = 1; // Sub
    const int bpp = opaque ? 3 : 4;
    uint8_t previous[4] = {0, 0, 0, 0};
    for (int x = 0; x < width; ++x, out += bpp) {
        const uint32_t v = pixels[x];
        const uint32_t a = v >> 24;
        uint8_t px[4];
        if (a == 255 || a == 0) {
            px[0] = static_cast<uint8_t>(v >> 16), px[1] = static_cast<uint8_t>(v >> 8), px[2] = static_cast<uint8_t>(v);
            if (a == 0)
                px[0] = px[1] = px[2] = 0;
        } else {
            const auto un = [a](uint32_t c) { return static_cast<uint8_t>(std::min<uint32_t>(255, (c * 255 + a / 2) / a)); };
            px[0] = un((v >> 16) & 255), px[1] = un((v >> 8) & 255), px[2] = un(v & 255);
        }
        px[3] = static_cast<uint8_t>(a);
        for (int c = 0; c < bpp; ++c) {
            out[c] = static_cast<uint8_t>(px[c] - previous[c]);
            previous[c] = px[c];
        }
    }
}

struct Part {
    int firstRow = 0, rows = 0;
    bool last = false;
    std::vector<uint8_t> compressed;
    uLong adler = 1;
    size_t rawSize = 0;
    bool ok = false;
};

// Filters and deflates a band of rows as raw deflate blocks. A band that is
// not the last ends on a byte boundary without a final block, so the bands
// follow one another as one stream (each band starts without history).
void compressPart(const unsigned char* data, int width, int stride, bool opaque, Part& part) {
    const size_t rowBytes = 1 + static_cast<size_t>(width) * (opaque ? 3 : 4);
    std::vector<uint8_t> raw(rowBytes * static_cast<size_t>(part.rows));
    for (int r = 0; r < part.rows; ++r) {
        const auto* row = reinterpret_cast<const uint32_t*>(
            data + static_cast<size_t>(part.firstRow + r) * static_cast<size_t>(stride));
        filterRow(row, width, opaque, raw.data() + static_cast<size_t>(r) * rowBytes);
    }
    part.rawSize = raw.size();
    part.adler = adler32_z(1, raw.data(), raw.size());
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return;
    part.compressed.resize(deflateBound(&z, static_cast<uLong>(raw.size())) + 64);
    z.next_in = raw.data();
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = part.compressed.data();
    z.avail_out = static_cast<uInt>(part.compressed.size());
    const int flush = part.last ? Z_FINISH : Z_SYNC_FLUSH;
    const int status = deflate(&z, flush);
    part.ok = (part.last ? status == Z_STREAM_END : status == Z_OK) && z.avail_in == 0 && z.avail_out > 0;
    part.compressed.resize(z.total_out);
    deflateEnd(&z);
}

} // namespace

std::vector<uint8_t> encodeArgbPng(const unsigned char* data, int width, int height, int stride) {
    if (!data || width <= 0 || height <= 0 || stride < width * 4)
        return {};
    const bool opaque = argb32IsOpaque(data, width, height, stride);
    const size_t rowBytes = 1 + static_cast<size_t>(width) * (opaque ? 3 : 4);
    if (rowBytes * static_cast<size_t>(height) > 0x7FFFFFFFu)
        return {}; // past what one zlib input call and one chunk can carry
    // A band is at least a megabyte of samples: smaller ones cost more in
    // threads and lost history than they save.
    const unsigned cores = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    const int bands = static_cast<int>(std::clamp<size_t>(rowBytes * static_cast<size_t>(height) / (1u << 20), 1, cores));
    std::vector<Part> parts(static_cast<size_t>(bands));
    for (int i = 0; i < bands; ++i) {
        parts[static_cast<size_t>(i)].firstRow = height * i / bands;
        parts[static_cast<size_t>(i)].rows = height * (i + 1) / bands - height * i / bands;
        parts[static_cast<size_t>(i)].last = i == bands - 1;
    }
    std::vector<std::thread> helpers;
    size_t started = 1;
    try {
        for (; started < parts.size(); ++started)
            helpers.emplace_back([&, started] { compressPart(data, width, stride, opaque, parts[started]); });
    } catch (const std::system_error&) {
        // No more threads to be had: the rest are compressed here.
    }
    compressPart(data, width, stride, opaque, parts[0]);
    for (size_t i = started; i < parts.size(); ++i)
        compressPart(data, width, stride, opaque, parts[i]);
    for (auto& t : helpers)
        t.join();

    uLong adler = 1;
    size_t compressed = 0;
    for (const auto& p : parts) {
        if (!p.ok)
            return {};
        adler = adler32_combine(adler, p.adler, static_cast<z_off_t>(p.rawSize));
        compressed += p.compressed.size();
    }
    std::vector<uint8_t> out;
    out.reserve(compressed + 128);
    static const uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.insert(out.end(), std::begin(kSignature), std::end(kSignature));
    std::vector<uint8_t> header;
    put32(header, static_cast<uint32_t>(width));
    put32(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, static_cast<uint8_t>(opaque ? 2 : 6), 0, 0, 0}); // 8 bits, RGB(A), no interlace
    putChunk(out, "IHDR", header.data(), header.size());
    // The zlib header (32K window, fastest level) and each band as its own IDAT.
    static const uint8_t kZlibHeader[] = {0x78, 0x01};
    putChunk(out, "IDAT", kZlibHeader, sizeof kZlibHeader);
    for (const auto& p : parts)
        putChunk(out, "IDAT", p.compressed.data(), p.compressed.size());
    std::vector<uint8_t> trailer;
    put32(trailer, static_cast<uint32_t>(adler));
    putChunk(out, "IDAT", trailer.data(), trailer.size());
    putChunk(out, "IEND", nullptr, 0);
    return out;
}

bool writeArgbPng(const unsigned char* data, int width, int height, int stride, const std::string& path) {
    const auto png = encodeArgbPng(data, width, height, stride);
    if (png.empty())
        return false;
    const std::string temporary = path + ".part";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file)
        return false;
    bool ok = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    ok = std::fclose(file) == 0 && ok;
    std::error_code error;
    if (ok)
        std::filesystem::rename(temporary, path, error);
    if (!ok || error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

} // namespace ui
