#pragma once

#include "platform/foundation/Date.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What the planner shows of sync: the account `quillmark-sync setup` wrote
// and the status file of the last run, read by the sync library's readers and
// made fit for the screen (times as instants, outside texts on one line).

struct SyncAccount {
    std::string url;
    std::string user;
    std::string store; // the vdir folder it keeps in step
};

struct SyncConflict {
    std::string id; // what `quillmark-sync resolve` takes
    std::string calendar;
    std::string uid;
    std::string title;

    bool operator==(const SyncConflict&) const = default;
};

struct SyncRunStatus {
    enum class Result { Running, Ok, Failed, Conflicts };
    Result result = Result::Ok;
    std::optional<foundation::Date> started, finished;
    std::string message; // one line in plain English
    int64_t up = 0, down = 0;
    std::vector<std::string> errors; // "calendar: message"
    std::vector<SyncConflict> conflicts;

    bool operator==(const SyncRunStatus&) const = default;
};

namespace syncstate {

// $XDG_CONFIG_HOME/quillmark/sync/account.json and $XDG_STATE_HOME/quillmark/sync-status.json.
std::filesystem::path accountFile();
std::filesystem::path statusFile();

// Nothing when the file is absent; nothing with a one-line `problem` when it cannot be read.
std::optional<SyncAccount> readAccount(std::string& problem);
std::optional<SyncRunStatus> readStatus(std::string& problem);
std::optional<SyncAccount> readAccount(const std::filesystem::path& file, std::string& problem);
std::optional<SyncRunStatus> readStatus(const std::filesystem::path& file, std::string& problem);

} // namespace syncstate
