#pragma once

// Helpers shared by the foundation and core tests.

#include "platform/foundation/Calendar.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace qmtest {

// A fresh folder under the system's temporary directory, removed afterwards.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qm-test-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Sets one environment variable for a scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// XDG_CONFIG_HOME in a fresh temporary folder, so user defaults start empty; the
// cache (the store's index) goes to one of its own, never the user's.
class ScopedConfigHome {
public:
    ScopedConfigHome()
        : m_env("XDG_CONFIG_HOME", m_dir.path().string()), m_cacheEnv("XDG_CACHE_HOME", m_cacheDir.path().string()) {}
    const std::filesystem::path& path() const { return m_dir.path(); }

private:
    TempDir m_dir;
    TempDir m_cacheDir;
    ScopedEnv m_env;
    ScopedEnv m_cacheEnv;
};

// A wall-clock time in a zone, as an instant.
inline foundation::Date at(const char* zone, int year, int month, int day, int hour = 0, int minute = 0,
                           int second = 0) {
    foundation::DateComponents c;
    c.year = year;
    c.month = month;
    c.day = day;
    c.hour = hour;
    c.minute = minute;
    c.second = second;
    c.timeZone = zone;
    auto calendar = foundation::Calendar::withLocale(foundation::Locale::withIdentifier("en_US"),
                                                     foundation::TimeZone::utc(), true);
    return *calendar.dateFromComponents(c);
}

inline foundation::Date berlin(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return at("Europe/Berlin", year, month, day, hour, minute, second);
}

} // namespace qmtest
