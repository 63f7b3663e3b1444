/*
 * Gives a calendar its colour, either parsed from text or, failing that, picked from a fixed
 * palette by a hash of its identifier.
 */
#include "platform/store/Calendar.h"

#include <array>
#include <cstdint>

namespace store {

foundation::Color Calendar::paletteColorFor(const std::string& identifier) {
    static const std::array<uint32_t, 8> kPalette = {0x1E88E5, 0x43A047, 0xE53935, 0xFB8C00,
                                                     0x8E24AA, 0x00ACC1, 0x6D4C41, 0xFDD835};
    // The 32-bit FNV-1a hash, wrapping on overflow. Unlike std::hash it is fixed by its
    // definition, so the colour survives a restart.
    uint32_t hash = 2166136261u;
    for (unsigned char c : identifier) {
        hash = (hash ^ c) * 16777619u;
    }
    uint32_t rgb = kPalette[hash % kPalette.size()];
    return foundation::Color::fromRGBA((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, 1.0);
}

std::optional<foundation::Color> Calendar::parseColor(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t\r\n");
    size_t end = text.find_last_not_of(" \t\r\n");
    // Tested before the subtraction below: blank text gives npos for both ends.
    if (begin == std::string::npos) {
        return std::nullopt;
    }
    std::string s = text.substr(begin, end - begin + 1);
    if (s.size() != 7 && s.size() != 9) {
        return std::nullopt;
    }
    if (s[0] != '#') {
        return std::nullopt;
    }
    uint32_t channels[4] = {0, 0, 0, 0};
    for (size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        int v;
        if (c >= '0' && c <= '9') {
            v = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            v = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            v = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        // Two digits make one channel: positions 1 and 2 fill channel 0, so "1E" gives 1 * 16 + 14
        // = 30.
        channels[(i - 1) / 2] = channels[(i - 1) / 2] * 16 + static_cast<uint32_t>(v);
    }
    // Without alpha digits the colour is opaque.
    if (s.size() == 7) {
        channels[3] = 255;
    }
    return foundation::Color::fromRGBA(channels[0], channels[1], channels[2], channels[3] / 255.0);
}

} // namespace store
