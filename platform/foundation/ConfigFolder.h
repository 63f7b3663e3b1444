#pragma once

#include <cstdint>
#include <filesystem>

namespace foundation {

// The folder of the programs' own settings: defaults.json, group/<suite>.json
// and privacy.json. $XDG_CONFIG_HOME/quillmark (~/.config/quillmark when that
// is unset or relative), unless the program chose another folder for this run:
// the demo keeps its settings apart from the user's.
class ConfigFolder {
public:
    static std::filesystem::path path();
    // From now on settings live in `folder` (absolute); an empty path goes
    // back to the user's folder. Set it before anything reads a setting.
    static void setOverride(std::filesystem::path folder);
    // Changes whenever the override does, so a cached path can tell it is stale.
    static uint64_t generation();
};

} // namespace foundation
