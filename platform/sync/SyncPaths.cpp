/*
 * Builds each path from the environment at the time of the call; nothing is cached, created or
 * checked for existence. The three XDG bases come first, and the config, state and store paths are
 * joined onto them, so changing a folder here moves the files below it.
 */
#include "platform/sync/SyncPaths.h"

#include <cstdlib>

namespace qmsync {

namespace fs = std::filesystem;

namespace {

fs::path home() {
    // An empty HOME counts as unset; the paths then start at the root folder.
    const char* h = std::getenv("HOME");
    return (h && *h) ? fs::path(h) : fs::path("/");
}

// A relative XDG value is not a place: fall back as if it were unset.
fs::path xdg(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    if (v && *v == '/')
        return fs::path(v);
    return home() / fallback;
}

} // namespace

fs::path SyncPaths::configHome() { return xdg("XDG_CONFIG_HOME", ".config"); }
fs::path SyncPaths::stateHome() { return xdg("XDG_STATE_HOME", ".local/state"); }
fs::path SyncPaths::dataHome() { return xdg("XDG_DATA_HOME", ".local/share"); }

fs::path SyncPaths::configFolder() { return configHome() / "quillmark" / "sync"; }
fs::path SyncPaths::accountFile() { return configFolder() / "account.json"; }
fs::path SyncPaths::vdirsyncerConfigFile() { return configFolder() / "vdirsyncer.conf"; }
fs::path SyncPaths::collectionsFile() { return configFolder() / "collections.json"; }

fs::path SyncPaths::stateFolder() { return stateHome() / "quillmark"; }
fs::path SyncPaths::statusFile() { return stateFolder() / "sync-status.json"; }
fs::path SyncPaths::vdirsyncerStatusFolder() { return stateFolder() / "vdirsyncer"; }
fs::path SyncPaths::conflictsFolder() { return stateFolder() / "sync-conflicts"; }

fs::path SyncPaths::lockFile() {
    // The same absolute-path rule as in xdg, but the fallback is our own state folder, where the
    // lock has another name.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/')
        return fs::path(runtime) / "quillmark-sync.lock";
    return stateFolder() / "sync.lock";
}

fs::path SyncPaths::defaultStore() { return dataHome() / "quillmark" / "calendars"; }

} // namespace qmsync
