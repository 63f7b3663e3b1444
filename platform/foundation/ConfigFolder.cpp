/*
 * Works out the settings folder: the override if one is set, else the programs' own folder below
 * the XDG or home configuration directory.
 */
#include "platform/foundation/ConfigFolder.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include <pwd.h>
#include <unistd.h>

namespace foundation {

namespace {

std::mutex g_mutex;
std::filesystem::path g_override;
std::atomic<uint64_t> g_generation{0};

std::filesystem::path configHome() {
    // Relative values are ignored, as the XDG base-directory rules say.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        return xdg;
    // HOME must be absolute; otherwise the user database is asked, and /tmp serves when HOME is
    // unset and that gives nothing.
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
            home = pw->pw_dir;
    }
    return std::filesystem::path(home ? home : "/tmp") / ".config";
}

} // namespace

std::filesystem::path ConfigFolder::path() {
    {
        std::lock_guard lock(g_mutex);
        if (!g_override.empty())
            return g_override;
    }
    return configHome() / "quillmark";
}

void ConfigFolder::setOverride(std::filesystem::path folder) {
    std::lock_guard lock(g_mutex);
    // Made absolute now, so a later change of working directory does not move the folder.
    g_override = folder.empty() ? folder : std::filesystem::absolute(folder).lexically_normal();
    g_generation.fetch_add(1);
}

uint64_t ConfigFolder::generation() { return g_generation.load(); }

} // namespace foundation
