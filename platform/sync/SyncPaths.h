#pragma once

#include <filesystem>

namespace qmsync {

// Where sync keeps its files, after the XDG base directories (an unset or
// relative variable falls back to the usual folder under $HOME).
class SyncPaths {
public:
    static std::filesystem::path configHome();
    static std::filesystem::path stateHome();
    static std::filesystem::path dataHome();

    // $XDG_CONFIG_HOME/quillmark/sync: account.json, vdirsyncer.conf, collections.json.
    static std::filesystem::path configFolder();
    static std::filesystem::path accountFile();
    static std::filesystem::path vdirsyncerConfigFile();
    static std::filesystem::path collectionsFile();

    // $XDG_STATE_HOME/quillmark: the status of the last run, vdirsyncer's own
    // status and the versions kept for conflicts.
    static std::filesystem::path stateFolder();
    static std::filesystem::path statusFile();
    static std::filesystem::path vdirsyncerStatusFolder();
    static std::filesystem::path conflictsFolder();

    // The run lock: in $XDG_RUNTIME_DIR when it is set, else in the state folder.
    static std::filesystem::path lockFile();

    // The planner's default store: $XDG_DATA_HOME/quillmark/calendars.
    static std::filesystem::path defaultStore();
};

} // namespace qmsync
