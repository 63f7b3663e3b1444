#include "platform/foundation/Resources.h"

#include <cstdlib>

// Where an installed program's resources lie, seen from its own folder
// (set by the build from the install layout).
#ifndef QM_INSTALLED_RESOURCES_FROM_BIN
#define QM_INSTALLED_RESOURCES_FROM_BIN "../share/quillmark/resources"
#endif

namespace foundation {

std::filesystem::path Resources::directory() {
    if (const char* env = std::getenv("QM_RESOURCES_DIR"); env && *env)
        return env;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        auto installed = exe.parent_path() / QM_INSTALLED_RESOURCES_FROM_BIN;
        if (std::filesystem::is_directory(installed, ec))
            return installed.lexically_normal();
    }
    return QM_SOURCE_RESOURCES_DIR;
}

std::filesystem::path Resources::pathForResource(std::string_view relative) {
    return directory() / std::filesystem::path(relative);
}

} // namespace foundation
