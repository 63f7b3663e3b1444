#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ui {

// Encodes premultiplied ARGB32 pixels (Cairo's layout) as PNG: RGB when every
// pixel is opaque, RGBA otherwise. Large images are compressed on several
// threads into one zlib stream, at the fastest level: a window at 2x is about
// ten megabytes of pixels and a screenshot should not take longer than drawing it.
std::vector<uint8_t> encodeArgbPng(const unsigned char* data, int width, int height, int stride);

// Writes the encoding to `path` through a temporary file beside it; false,
// with nothing left behind, when any step fails.
bool writeArgbPng(const unsigned char* data, int width, int height, int stride, const std::string& path);

} // namespace ui
