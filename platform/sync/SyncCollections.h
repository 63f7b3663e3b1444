#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qmsync {

// Which server collections hold events and which tasks (collections.json);
// vdir has no place for it. A folder with events == false is never offered
// for new events.
struct SyncCollections {
    struct Collection {
        std::string folder;
        bool events = true;
        bool tasks = true;
    };
    std::vector<Collection> collections;

    static std::optional<SyncCollections> load(const std::filesystem::path& file);
    static std::optional<SyncCollections> load();
    bool save(const std::filesystem::path& file, std::string* error = nullptr) const;
    const Collection* find(const std::string& folder) const;
};

} // namespace qmsync
