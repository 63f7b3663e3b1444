#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qmsync {

// Small file helpers shared by the sync classes.
class SyncFiles {
public:
    // Temporary file in the same folder, fsync, rename, fsync of the folder;
    // the folder is made first. False with a one-line reason on failure.
    static bool writeAtomically(const std::filesystem::path& path, const std::string& text, unsigned mode = 0600,
                                std::string* error = nullptr);
    // The whole file, or nothing when it is missing, unreadable or larger than `limit`.
    static std::optional<std::string> read(const std::filesystem::path& path, size_t limit = 16u << 20);
    // A new file that must not replace one already there (link of a written temporary file).
    static bool createNew(const std::filesystem::path& path, const std::string& text, std::string* error = nullptr);
    // Now in UTC as 2026-12-14T10:00:00Z.
    static std::string utcNow();
};

} // namespace qmsync
