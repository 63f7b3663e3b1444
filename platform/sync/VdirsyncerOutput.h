#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qmsync {

// What one vdirsyncer run said, read from its log lines.
struct VdirsyncerOutput {
    enum class Trouble { None, Unreachable, UnknownHost, Unauthorized, NotCalDav, Certificate, PasswordCommand, Other };

    int up = 0;   // items written to the server (new, changed, deleted)
    int down = 0; // items written to the store
    std::set<std::string> synced;                            // collections vdirsyncer started on
    std::map<std::string, std::vector<std::string>> errors;  // collection -> messages (conflicts excluded)
    std::set<std::string> conflicted;                        // collections with an item kept for the user
    std::vector<std::string> general;                        // errors not tied to a collection
    std::vector<std::string> discovered;                     // collections the server offered (discover)
    Trouble trouble = Trouble::None;
    bool needsDiscovery = false; // the configuration changed since the last discover

    // `pair`: the pair name; `conflictMarker`: a word of our conflict command's argument vector.
    static VdirsyncerOutput parse(std::string_view text, const std::string& pair, const std::string& conflictMarker);

    // An error message of vdirsyncer in one plain line.
    static std::string plain(const std::string& message);
};

} // namespace qmsync
