#pragma once

#include "platform/sync/SyncAccount.h"

#include <filesystem>
#include <string>
#include <vector>

namespace qmsync {

// Our own vdirsyncer configuration: the store (side a) and the server
// (side b). Collections come from the server only, so a local folder never
// creates a server collection. Every value is written as JSON, so an address
// or user name cannot add settings of its own.
class VdirsyncerConfig {
public:
    static constexpr const char* SyncPair = "quillmark";
    static constexpr const char* MetaPair = "quillmark_meta"; // names and colours: the server's win
    static constexpr const char* LocalStorage = "quillmark_local";
    static constexpr const char* ServerStorage = "quillmark_server";

    // `conflictCommand`: what vdirsyncer runs with the two versions of an
    // item changed on both sides (it appends the two file names).
    static std::string text(const SyncAccount& account, const std::filesystem::path& statusFolder,
                            const std::vector<std::string>& conflictCommand);
    // Writes the file when its text changed; false with a reason on failure.
    static bool write(const std::filesystem::path& file, const std::string& text, std::string* error = nullptr);
};

} // namespace qmsync
