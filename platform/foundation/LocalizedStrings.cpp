/*
 * Finds the text for a key in JSON tables that are loaded on first use and kept for the life of
 * the process. The public methods pass a language list and a file name prefix to lookup, which
 * turns each language into file names through candidates and gets each table from the shared cache
 * in table. The first table holding the key wins, with English tried last.
 */
#include "platform/foundation/LocalizedStrings.h"

#include "platform/foundation/Resources.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

namespace foundation {

namespace {

using Table = std::map<std::string, std::string, std::less<>>;

// Loads a table file once; a missing file is an empty table, a broken one is
// reported once and read as empty.
const Table& table(const std::filesystem::path& path) {
    static std::mutex mutex;
    static std::map<std::string, Table> tables;
    std::lock_guard lock(mutex);
    // The entry is made before the file is opened, so a missing or broken file is remembered as
    // empty and not tried again. References to map elements survive later insertions, and a table
    // is filled only under this lock, so callers may read the result after the lock is released.
    auto [it, inserted] = tables.try_emplace(path.string());
    if (!inserted)
        return it->second;
    std::ifstream in(path);
    if (!in)
        return it->second;
    // With exceptions turned off, a syntax error gives a discarded value, which fails the object
    // check below.
    nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
    if (!json.is_object()) {
        std::fprintf(stderr, "quillmark: the string table %s is not a JSON object; its texts are not used\n",
                     path.string().c_str());
        return it->second;
    }
    for (const auto& [key, value] : json.items()) {
        if (value.is_string())
            it->second.emplace(key, value.get<std::string>());
    }
    return it->second;
}

// "de-AT" -> {"de_AT", "de"}; file names never leave the strings folder.
std::vector<std::string> candidates(const std::string& language) {
    std::string name;
    for (char c : language) {
        if (c == '-')
            c = '_';
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok)
            return {};
        name += c;
    }
    if (name.empty())
        return {};
    std::vector<std::string> out{name};
    // Cuts at the first underscore, so "zh-Hant-TW" gives zh_Hant_TW and zh, with no zh_Hant in
    // between.
    if (auto underscore = name.find('_'); underscore != std::string::npos)
        out.push_back(name.substr(0, underscore));
    return out;
}

std::string lookup(std::string_view key, std::vector<std::string> languages, const char* prefix) {
    // The list is taken by value so that English can be added; if it is there already, the second
    // pass only meets cached tables.
    languages.push_back("en");
    auto folder = Resources::directory() / "strings";
    for (const auto& language : languages) {
        for (const auto& name : candidates(language)) {
            const Table& t = table(folder / (std::string(prefix) + name + ".json"));
            // An empty text still counts as found and ends the search.
            if (auto it = t.find(key); it != t.end())
                return it->second;
        }
    }
    return std::string(key);
}

} // namespace

// A missing, broken or empty table moves the search on. The result is the file name form: "de-AT"
// gives "de" when only de.json has texts.
std::string LocalizedStrings::interfaceLanguage() {
    auto folder = Resources::directory() / "strings";
    for (const auto& language : Locale::preferredLanguages())
        for (const auto& name : candidates(language))
            if (!table(folder / (name + ".json")).empty())
                return name;
    return "en";
}

bool LocalizedStrings::interfaceIsRightToLeft() {
    return icu::Locale(interfaceLanguage().c_str()).isRightToLeft();
}

std::string LocalizedStrings::localizedString(std::string_view key) {
    return lookup(key, Locale::preferredLanguages(), "");
}

std::string LocalizedStrings::toolkitString(std::string_view key) {
    return lookup(key, Locale::preferredLanguages(), "toolkit.");
}

std::string LocalizedStrings::localizedString(std::string_view key, const std::vector<std::string>& languages) {
    return lookup(key, languages, "");
}

std::string LocalizedStrings::toolkitString(std::string_view key, const std::vector<std::string>& languages) {
    return lookup(key, languages, "toolkit.");
}

} // namespace foundation
