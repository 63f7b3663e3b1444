#pragma once

#include <optional>
#include <string>
#include <vector>

// The command line of quillmark-sync: a command and its options.
struct SyncOptions {
    enum class Command { Help, Version, Setup, Now, Status, Resolve, RecordConflict };

    Command command = Command::Help;
    std::string url;
    std::string user;
    std::optional<std::string> passwordCommand;
    std::optional<std::string> store;
    std::string conflictId;
    std::string keep;
    std::vector<std::string> files; // record-conflict: the two versions

    // Null with `error` set on bad usage.
    static std::optional<SyncOptions> parse(int argc, char** argv, std::string& error);
    static const char* usage();
};
