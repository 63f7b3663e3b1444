#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace foundation {

// Settings and flags, one JSON object per file:
// the standard defaults in $XDG_CONFIG_HOME/quillmark/defaults.json, a named
// suite in $XDG_CONFIG_HOME/quillmark/group/<suite>.json (ConfigFolder). The
// place is worked out at every access, so a changed XDG_CONFIG_HOME or
// ConfigFolder override is followed.
//
// Every write goes to disk at once and atomically (temporary file in the same
// folder, fsync, rename, fsync of the folder). Before each read or write the
// file's identity (inode, size, mtime) is checked, so another process's writes
// are seen and merged with ours key by key; writers lock the folder (flock)
// so two processes writing at once lose nothing.
//
// A file that cannot be read or parsed keeps whatever entries could be read,
// is moved aside to <file>.corrupt-<time> (never overwritten) and one message
// goes to stderr. When it cannot be moved, changes stay in memory only.
//
// Thread-safe. Each change posts didChangeNotification on the default
// notification centre (object: this; userInfo: the key as std::string),
// after the write and outside any lock.
class UserDefaults {
public:
    using Value = std::variant<bool, int64_t, double, std::string, std::vector<std::string>>;

    static constexpr const char* didChangeNotification = "NSUserDefaultsDidChangeNotification";

    static UserDefaults& standardUserDefaults();
    // A named suite (the app-group suite is QM_APP_GROUP_SUITE). Characters
    // that would leave the group folder are replaced.
    explicit UserDefaults(std::string_view suiteName);
    // Defaults kept in a given file (tests, tools).
    static std::unique_ptr<UserDefaults> withFile(std::filesystem::path file);

    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    std::filesystem::path filePath() const;

    // Presence test and raw value. An entry of a type we do not write (an
    // object, say) is reported as its JSON text.
    std::optional<Value> objectForKey(std::string_view key);
    // Text as stored; numbers are given as text too.
    std::optional<std::string> stringForKey(std::string_view key);
    // 0 when absent; a stored text is read by its leading integer ("3" -> 3).
    int64_t integerForKey(std::string_view key);
    double doubleForKey(std::string_view key);
    // A text is true when it starts with Y, y, T, t or a non-zero number.
    bool boolForKey(std::string_view key);
    // Empty unless the entry is a list of texts.
    std::optional<std::vector<std::string>> stringArrayForKey(std::string_view key);

    void setObject(const Value& value, std::string_view key);
    void setString(std::string_view value, std::string_view key) { setObject(std::string(value), key); }
    void setInteger(int64_t value, std::string_view key) { setObject(value, key); }
    void setDouble(double value, std::string_view key) { setObject(value, key); }
    void setBool(bool value, std::string_view key) { setObject(value, key); }
    void setStringArray(const std::vector<std::string>& value, std::string_view key) { setObject(value, key); }
    void removeObjectForKey(std::string_view key);

    // Picks up changes on disk now. Writes are already on disk; returns false
    // when the last write could not be made.
    bool synchronize();

    // Settings files are small; a larger one is not read (nor replaced).
    static constexpr int64_t kMaxFileBytes = 1 << 20;

private:
    enum class Place { Standard, Suite, File };
    UserDefaults(Place place, std::string name);

    struct FileStamp {
        bool exists = false;
        uint64_t device = 0, inode = 0, size = 0;
        int64_t mtimeNs = 0;
        bool operator==(const FileStamp&) const = default;
    };

    std::optional<nlohmann::json> entry(std::string_view key);
    void change(std::string_view key, std::optional<nlohmann::json> value);
    const std::filesystem::path& currentPathLocked();
    void refreshLocked(const std::filesystem::path& path);
    void loadLocked(const std::filesystem::path& path, const FileStamp& stamp);
    bool writeLocked(const std::filesystem::path& path);
    static FileStamp stampOf(const std::filesystem::path& path);

    Place m_place;
    std::string m_name;
    std::mutex m_mutex;
    nlohmann::json m_values = nlohmann::json::object();
    std::filesystem::path m_loadedPath;
    // filePath() for the environment it was worked out in (it is read at every access).
    std::filesystem::path m_pathCache;
    std::optional<std::string> m_pathXdg, m_pathHome;
    uint64_t m_pathGeneration = 0;
    bool m_pathValid = false;
    FileStamp m_stamp;
    bool m_loaded = false;
    bool m_writeBlocked = false; // the file on disk could not be read nor moved aside
    bool m_lastWriteFailed = false;
    bool m_reportedWriteFailure = false;
};

} // namespace foundation
