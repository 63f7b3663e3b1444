#pragma once

#include <filesystem>
#include <string_view>

namespace foundation {

// Where the application's resources (string tables, colours, images) live:
// QM_RESOURCES_DIR when set, else <exe dir>/../share/quillmark/resources when
// present (an installed program; the path follows the install layout), else
// the source tree's resources/ folder.
// Read at every call.
class Resources {
public:
    static std::filesystem::path directory();
    // `relative` below the resources folder ("strings/en.json").
    static std::filesystem::path pathForResource(std::string_view relative);
};

} // namespace foundation
