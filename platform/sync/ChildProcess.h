#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qmsync {

// Runs a program with an argument vector (posix_spawnp, never a shell),
// feeds it `input`, and collects what it writes.
class ChildProcess {
public:
    struct Result {
        bool started = false;
        int spawnError = 0;  // errno when it did not start (ENOENT: not installed)
        int exitCode = -1;   // -1 when it was killed by a signal
        bool timedOut = false;
        std::string out;
        std::string err;
    };

    std::vector<std::string> argv;
    // Variables added to (or, with no value, removed from) this process's environment.
    std::map<std::string, std::optional<std::string>> environment;
    std::string input;
    double timeoutSeconds = 0; // 0: no limit
    size_t outputLimit = 16u << 20;

    Result run() const;

    // The program's full path when `name` is found on PATH (or is a path to an executable).
    static std::optional<std::string> find(const std::string& name);
};

} // namespace qmsync
