/*
 * Stores as JSON which folders hold events and which hold tasks, and answers lookups by folder
 * name. Loading is lenient about single entries but gives null when the file as a whole cannot be
 * used, so callers can tell that from an empty list.
 */
#include "platform/sync/SyncCollections.h"

#include "platform/sync/SyncFiles.h"
#include "platform/sync/SyncPaths.h"

#include <nlohmann/json.hpp>

namespace qmsync {

using nlohmann::json;

std::optional<SyncCollections> SyncCollections::load(const std::filesystem::path& file) {
    auto text = SyncFiles::read(file, 4u << 20);
    if (!text)
        return std::nullopt;
    json j = json::parse(*text, nullptr, false);
    if (!j.is_object() || !j.contains("collections") || !j["collections"].is_array())
        return std::nullopt;
    SyncCollections out;
    for (const auto& c : j["collections"]) {
        // An entry without a usable folder name is dropped, and the others still load.
        if (!c.is_object() || !c.contains("folder") || !c["folder"].is_string())
            continue;
        Collection col;
        col.folder = c["folder"].get<std::string>();
        // A missing or non-boolean flag keeps the default of true, so the folder is not hidden for
        // lack of information.
        if (c.contains("events") && c["events"].is_boolean())
            col.events = c["events"].get<bool>();
        if (c.contains("tasks") && c["tasks"].is_boolean())
            col.tasks = c["tasks"].get<bool>();
        out.collections.push_back(col);
    }
    return out;
}

std::optional<SyncCollections> SyncCollections::load() { return load(SyncPaths::collectionsFile()); }

bool SyncCollections::save(const std::filesystem::path& file, std::string* error) const {
    json list = json::array();
    for (const auto& c : collections)
        list.push_back({{"folder", c.folder}, {"events", c.events}, {"tasks", c.tasks}});
    return SyncFiles::writeAtomically(file, json{{"collections", list}}.dump(2) + "\n", 0644, error);
}

// The pointer refers into collections and is valid only until that vector changes. If a folder is
// listed twice, the first entry wins.
const SyncCollections::Collection* SyncCollections::find(const std::string& folder) const {
    for (const auto& c : collections) {
        if (c.folder == folder)
            return &c;
    }
    return nullptr;
}

} // namespace qmsync
