#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qmsync {

// The account sync is set up for (account.json). Its presence means "sync is
// set up". It never holds a password: vdirsyncer runs `passwordCommand` (or
// the secret-service lookup) to get one when it needs it.
struct SyncAccount {
    std::string url;
    std::string user;
    std::optional<std::vector<std::string>> passwordCommand;
    std::string store; // absolute path of the vdir

    // Null when the file is missing or broken; `error` says which.
    static std::optional<SyncAccount> load(const std::filesystem::path& file, std::string* error = nullptr);
    static std::optional<SyncAccount> load(std::string* error = nullptr);
    bool save(const std::filesystem::path& file, std::string* error = nullptr) const;
    static bool isSetUp();

    // The command vdirsyncer runs for the password: the account's, or the
    // desktop's secret service (`secret-tool lookup service quillmark-sync user U server H`).
    std::vector<std::string> effectivePasswordCommand() const;
    std::string host() const;

    // Empty when `url` can be a CalDAV address (http or https with a host),
    // else a one-line reason.
    static std::string checkUrl(const std::string& url);
    // Splits a command line into words: spaces separate, quotes group, a
    // backslash escapes; nothing is expanded. Null on an open quote.
    static std::optional<std::vector<std::string>> splitCommand(const std::string& line);
};

} // namespace qmsync
