/*
 * Finds a named colour in a cached JSON table and turns its hex texts into a light and dark pair.
 * colorNamed asks colorTable for the parsed file, which is read on first use under a mutex, then
 * passes each appearance through parseHex. Failures along the way become an empty optional, not an
 * exception.
 */
#include "platform/foundation/NamedColors.h"

#include "platform/foundation/Resources.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

namespace foundation {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const nlohmann::json& colorTable(const std::filesystem::path& path) {
    static std::mutex mutex;
    static std::map<std::string, nlohmann::json> tables;
    std::lock_guard lock(mutex);
    // Keyed by full path, so another resources folder gets its own table. The empty object stays
    // in place when the file is missing or broken.
    auto [it, inserted] = tables.try_emplace(path.string(), nlohmann::json::object());
    if (!inserted)
        return it->second;
    std::ifstream in(path);
    if (!in)
        return it->second;
    nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
    if (json.is_object())
        it->second = std::move(json);
    else
        std::fprintf(stderr, "quillmark: the colour table %s is not a JSON object; named colours are not used\n",
                     path.string().c_str());
    return it->second;
}

} // namespace

std::optional<RGBA> NamedColors::parseHex(std::string_view text) {
    if ((text.size() != 7 && text.size() != 9) || text[0] != '#')
        return std::nullopt;
    // Alpha starts at 255, so the six-digit form comes out opaque.
    double channels[4] = {0, 0, 0, 255};
    // Seven characters give three passes and nine give four. "#FF8000" yields 255, 128 and 0,
    // which become 1.0, about 0.502 and 0.0 below.
    for (size_t i = 0; i * 2 + 1 < text.size(); ++i) {
        int hi = hexDigit(text[1 + i * 2]);
        int lo = hexDigit(text[2 + i * 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        channels[i] = hi * 16 + lo;
    }
    return RGBA{channels[0] / 255.0, channels[1] / 255.0, channels[2] / 255.0, channels[3] / 255.0};
}

std::optional<Color> NamedColors::colorNamed(std::string_view name) {
    const nlohmann::json& table = colorTable(Resources::pathForResource("colors/colors.json"));
    auto it = table.find(std::string(name));
    if (it == table.end() || !it->is_object())
        return std::nullopt;
    auto read = [&](const char* appearance) -> std::optional<RGBA> {
        auto value = it->find(appearance);
        if (value == it->end() || !value->is_string())
            return std::nullopt;
        return parseHex(value->get<std::string>());
    };
    auto light = read("light");
    if (!light)
        return std::nullopt;
    // A dark value that is present but malformed also falls back to the light one, whereas a bad
    // light value rejects the whole colour.
    auto dark = read("dark");
    return Color::dynamic(*light, dark.value_or(*light));
}

} // namespace foundation
