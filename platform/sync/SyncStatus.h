#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qmsync {

// The result of the last run (sync-status.json), written atomically when a
// run starts ("running") and when it ends.
struct SyncStatus {
    enum class Result { Running, Ok, Failed, Conflicts };

    struct Error {
        std::string calendar; // the vdir folder; empty for the whole run
        std::string message;
    };
    struct Conflict {
        std::string id;
        std::string calendar;
        std::string uid;
        std::string title;
        std::string localFile;  // this computer's version
        std::string serverFile; // the server's version
    };

    Result result = Result::Running;
    std::string started;  // 2026-12-14T10:00:00Z
    std::string finished; // empty while running
    std::string message;  // one line in plain English, empty when ok
    int up = 0;
    int down = 0;
    std::vector<Error> errors;
    std::vector<Conflict> conflicts;

    static std::optional<SyncStatus> load(const std::filesystem::path& file);
    static std::optional<SyncStatus> load();
    bool save(const std::filesystem::path& file, std::string* error = nullptr) const;
    bool save(std::string* error = nullptr) const;

    // A status still "running" while no run holds the lock: that run was
    // stopped before it could write its end (the next run starts afresh).
    bool interrupted() const;

    static const char* resultName(Result result);
    static std::optional<Result> resultFromName(const std::string& name);
    // The status in words, a few lines for a terminal; times in the local
    // zone and numbers in the user's locale.
    std::string describe() const;
};

} // namespace qmsync
