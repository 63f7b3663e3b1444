#pragma once

// What the fuzz targets share: a private folder for files and a way to stop
// on a broken promise so that libFuzzer keeps the input.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace fuzz {

// Stops the run with a message; libFuzzer saves the input as a crash.
[[noreturn]] inline void broken(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "fuzz: %s\n%.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

inline void expect(bool ok, const char* what, std::string_view detail = {}) {
    if (!ok) {
        broken(what, detail);
    }
}

// A folder of this process, made once, with XDG folders pointing into it. In
// memory where there is a tmpfs: settings writes sync every file they write.
inline const std::string& scratch() {
    static const std::string* const dir = [] {
        std::string pattern = std::filesystem::is_directory("/dev/shm") ? "/dev/shm/qm-fuzz-XXXXXX" : "/tmp/qm-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            broken("cannot make a temporary folder");
        }
        ::setenv("XDG_CONFIG_HOME", (pattern + "/config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (pattern + "/cache").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (pattern + "/data").c_str(), 1);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(*dir, ec);
        });
        return new std::string(pattern); // outlives the exit handler
    }();
    return *dir;
}

} // namespace fuzz
