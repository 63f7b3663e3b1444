#pragma once

// Data shared by the planner's benchmarks: the large generated set, made once
// and cached in /tmp/quillmark-bench (generating it takes about a minute).

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace qmbench {

inline const std::filesystem::path kCache = "/tmp/quillmark-bench";

inline void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

inline std::string largeSet() {
    namespace fs = std::filesystem;
    fs::path large = kCache / "large";
    if (!fs::exists(large)) {
        fs::create_directories(kCache);
        fs::path partial = kCache / "large.partial";
        fs::remove_all(partial);
        run(std::string("python3 '") + QM_TOOLS_DIR + "/gen_vdir.py' --size large --out '" + partial.string() +
            "' >/dev/null");
        fs::rename(partial, large);
    }
    return large.string();
}

} // namespace qmbench
