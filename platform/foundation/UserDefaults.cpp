/*
 * Keeps a JSON object in memory in step with one settings file. A getter goes through entry(),
 * which takes the mutex, works out the path, reloads if the file's stamp differs and hands back a
 * copy to convert. A setter goes through change(), which also locks the folder, reloads, edits
 * m_values, replaces the file and then posts the notification. The methods ending in Locked share
 * m_values, m_stamp and the path cache, so the caller must hold m_mutex. Loading a damaged file
 * salvages what it can, or sets m_writeBlocked so that later writes leave the file alone.
 */
#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/ConfigFolder.h"
#include "platform/foundation/NotificationCenter.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace foundation {

namespace {

using json = nlohmann::json;

// Turns a suite name into a single path component. Separators and NUL become '_', then an empty
// result or a leading dot gets a '_' in front: "../x" becomes ".._x" and then "_.._x". The cut
// comes last, so the added '_' counts towards the 200 bytes.
std::string safeFileName(std::string_view name) {
    std::string out;
    for (char c : name)
        out += (c == '/' || c == '\0' || c == '\\') ? '_' : c;
    if (out.empty() || out[0] == '.')
        out.insert(out.begin(), '_');
    if (out.size() > 200)
        out.resize(200);
    return out;
}

// Builds the document like the DOM parser, but only puts a value into its
// parent once it is complete, so after a syntax error the top-level object
// holds exactly the entries that were read in full.
class SalvagingParser : public nlohmann::json_sax<json> {
public:
    json root;
    bool complete = false;
    std::string error;

    // After a syntax error the bottom of m_stack is the outermost container with its finished
    // entries. For {"a":1,"b":[2, the array is still open on the stack, so the result is {"a":1}.
    // An outermost array or plain value gives an empty object.
    json salvaged() const {
        if (complete)
            return root.is_object() ? root : json::object();
        if (!m_stack.empty() && m_stack.front().is_object())
            return m_stack.front();
        return json::object();
    }

    bool null() override { return put(nullptr); }
    bool boolean(bool v) override { return put(v); }
    bool number_integer(number_integer_t v) override { return put(v); }
    bool number_unsigned(number_unsigned_t v) override { return put(v); }
    bool number_float(number_float_t v, const string_t&) override { return put(v); }
    bool string(string_t& v) override { return put(v); }
    bool binary(binary_t& v) override { return put(json::binary(v)); }
    bool start_object(std::size_t) override { return open(json::object()); }
    bool key(string_t& k) override {
        m_keys.back() = k;
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(json::array()); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
        error = ex.what();
        (void)position;
        return false;
    }

private:
    // m_stack and m_keys grow and shrink together, one entry per open container; an array's key
    // stays blank and unused. The size is tested before the push, so 65 open levels are accepted
    // and the 66th stops the parse.
    bool open(json container) {
        if (m_stack.size() > 64) {
            error = "nested too deeply";
            return false;
        }
        m_stack.push_back(std::move(container));
        m_keys.emplace_back();
        return true;
    }
    // The container leaves both stacks before put() runs, so that the top is its parent, or the
    // stack is empty and it becomes the root.
    bool close() {
        json done = std::move(m_stack.back());
        m_stack.pop_back();
        m_keys.pop_back();
        return put(std::move(done));
    }
    bool put(json value) {
        if (m_stack.empty()) {
            root = std::move(value);
            complete = true;
            return true;
        }
        json& parent = m_stack.back();
        if (parent.is_object())
            parent[m_keys.back()] = std::move(value);
        else
            parent.push_back(std::move(value));
        return true;
    }
    std::vector<json> m_stack;
    std::vector<std::string> m_keys;
};

// Name for a damaged file, next to the original: its path, ".corrupt-" and the UTC time to the
// second. When that is taken, "-1", "-2" and so on are tried.
std::string asideName(const std::filesystem::path& path) {
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
    std::string base = path.string() + ".corrupt-" + stamp;
    std::string candidate = base;
    for (int n = 1; std::filesystem::exists(candidate) && n < 1000; ++n)
        candidate = base + "-" + std::to_string(n);
    return candidate;
}

// An exclusive advisory lock on a folder, held for a scope.
class FolderLock {
public:
    // The lock belongs to this open descriptor, so it also keeps out another UserDefaults object
    // of this process that uses the same folder. A signal can cut flock() short, hence the retry.
    explicit FolderLock(const std::filesystem::path& dir) : m_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (m_fd >= 0) {
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~FolderLock() {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int m_fd;
};

// write() may take fewer bytes than asked for, so the loop goes on from what is done; a call
// stopped by a signal is repeated.
bool writeAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads a settings file whole; the reason when it cannot be (empty on success).
// A FIFO is opened without waiting for a writer and refused like any file
// that is not a regular one; a file over the limit is not read at all.
std::string readSettingsFile(const std::filesystem::path& path, std::string& out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::string("it could not be opened: ") + std::strerror(errno);
    struct stat st{};
    std::string problem;
    if (::fstat(fd, &st) != 0)
        problem = std::string("it could not be read: ") + std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        problem = "it is not a regular file";
    else if (st.st_size > UserDefaults::kMaxFileBytes)
        problem = "it is larger than " + std::to_string(UserDefaults::kMaxFileBytes >> 20) + " MB";
    char buffer[16384];
    while (problem.empty()) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            problem = std::string("it could not be read: ") + std::strerror(errno);
        if (n <= 0)
            break;
        out.append(buffer, static_cast<size_t>(n));
        // Checked again while reading, as the file may grow after fstat(). Exactly 1048576 bytes
        // still pass. On failure `out` may hold part of the text, which the caller must not use.
        if (static_cast<int64_t>(out.size()) > UserDefaults::kMaxFileBytes)
            problem = "it is larger than " + std::to_string(UserDefaults::kMaxFileBytes >> 20) + " MB";
    }
    ::close(fd);
    return problem;
}

// The leading number of a text, as the platform reads numbers from texts.
int64_t leadingInteger(const std::string& text) {
    // strtoll() sets errno on overflow but does not clear it, so an older ERANGE would be taken
    // for this one. "12px" gives 12, "abc" gives 0, and a number out of range gives 0, not the
    // nearest limit.
    errno = 0;
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    return errno == ERANGE ? 0 : value;
}

} // namespace

UserDefaults& UserDefaults::standardUserDefaults() {
    static UserDefaults defaults(Place::Standard, "defaults");
    return defaults;
}

UserDefaults::UserDefaults(std::string_view suiteName) : UserDefaults(Place::Suite, safeFileName(suiteName)) {}

UserDefaults::UserDefaults(Place place, std::string name) : m_place(place), m_name(std::move(name)) {}

// std::make_unique cannot reach the private constructor. For Place::File the name holds the whole
// path, used as given.
std::unique_ptr<UserDefaults> UserDefaults::withFile(std::filesystem::path file) {
    return std::unique_ptr<UserDefaults>(new UserDefaults(Place::File, file.string()));
}

std::filesystem::path UserDefaults::filePath() const {
    switch (m_place) {
    case Place::Standard: return ConfigFolder::path() / "defaults.json";
    case Place::Suite: return ConfigFolder::path() / "group" / (m_name + ".json");
    case Place::File: break;
    }
    return m_name;
}

// Rebuilds the path when XDG_CONFIG_HOME, HOME or the ConfigFolder generation differs from what
// the cache was made with; an unset variable and an empty one count as different. The result
// refers to m_pathCache and can change at the next call.
const std::filesystem::path& UserDefaults::currentPathLocked() {
    auto env = [](const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    auto xdg = env("XDG_CONFIG_HOME");
    auto home = env("HOME");
    const uint64_t generation = ConfigFolder::generation();
    if (!m_pathValid || xdg != m_pathXdg || home != m_pathHome || generation != m_pathGeneration) {
        m_pathCache = filePath();
        m_pathXdg = std::move(xdg);
        m_pathHome = std::move(home);
        m_pathGeneration = generation;
        m_pathValid = true;
    }
    return m_pathCache;
}

// A file that stat() cannot reach gives the default stamp, which equals any other such stamp. Size
// and mtime catch edits in place; device and inode catch a file replaced by rename.
UserDefaults::FileStamp UserDefaults::stampOf(const std::filesystem::path& path) {
    struct stat st{};
    FileStamp stamp;
    if (::stat(path.c_str(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = static_cast<uint64_t>(st.st_size);
    stamp.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

void UserDefaults::refreshLocked(const std::filesystem::path& path) {
    // Taken before the file is read. If another program writes in between, the stored stamp is
    // older than the content, so the next access sees a difference and loads again.
    FileStamp stamp = stampOf(path);
    if (m_loaded && path == m_loadedPath && stamp == m_stamp)
        return;
    loadLocked(path, stamp);
}

// Replaces m_values as a whole, so changes held in memory only are dropped once the file gets a
// new stamp. The write block is lifted first and set again if this file can be neither read nor
// moved.
void UserDefaults::loadLocked(const std::filesystem::path& path, const FileStamp& stamp) {
    m_loaded = true;
    m_loadedPath = path;
    m_stamp = stamp;
    m_writeBlocked = false;
    if (!stamp.exists) {
        // Deleted by someone else (or never written): nothing is set.
        m_values = json::object();
        return;
    }

    std::string text;
    if (std::string unreadable = readSettingsFile(path, text); !unreadable.empty()) {
        // Nothing of it can be known: it is not ours to replace or move. The
        // program runs on defaults, its changes in memory only.
        m_values = json::object();
        m_writeBlocked = true;
        std::fprintf(stderr,
                     "quillmark: the settings file %s cannot be read (%s). It is left untouched; defaults are used "
                     "and changes to settings are kept in memory only.\n",
                     path.c_str(), unreadable.c_str());
        return;
    }
    std::string problem;
    json values = json::object();
    if (problem.empty()) {
        SalvagingParser parser;
        // The last argument lets the parser stop after the first complete value, so text behind it
        // is ignored.
        json::sax_parse(text, &parser, json::input_format_t::json, false);
        if (parser.complete && parser.root.is_object()) {
            m_values = std::move(parser.root);
            return;
        }
        values = parser.salvaged();
        problem = parser.complete ? "it does not hold a JSON object" : "it is not valid JSON (" + parser.error + ")";
    }

    // Keep what could be read and put the file out of the way, so no later
    // write replaces the user's data without a trace.
    m_values = std::move(values);
    std::string aside = asideName(path);
    std::error_code ec;
    std::filesystem::rename(path, aside, ec);
    if (!ec) {
        // The path is now free, so the stamp must say that no file exists. With the old stamp the
        // next access would load the missing file as empty and lose the salvaged entries. They
        // reach the disk with the next successful change().
        m_stamp = FileStamp{};
        std::fprintf(stderr,
                     "quillmark: the settings file %s could not be used (%s). It was moved to %s; "
                     "%zu setting(s) that could be read are kept.\n",
                     path.c_str(), problem.c_str(), aside.c_str(), m_values.size());
    } else {
        // m_stamp still describes the damaged file, so it is not parsed and reported again until
        // it changes.
        m_writeBlocked = true;
        std::fprintf(stderr,
                     "quillmark: the settings file %s could not be used (%s) and could not be moved aside (%s). "
                     "It is left untouched; changes to settings are kept in memory only.\n",
                     path.c_str(), problem.c_str(), ec.message().c_str());
    }
}

// Writes a new file and renames it over the old one, so a reader finds either the old text or the
// new. On failure m_values and m_stamp stay as they are, and later reads still see the change in
// memory.
bool UserDefaults::writeLocked(const std::filesystem::path& path) {
    if (m_writeBlocked)
        return false;
    std::filesystem::path dir = path.parent_path();
    // Bytes that are not valid UTF-8 are written as the replacement character; by default dump()
    // would throw.
    std::string data = m_values.dump(2, ' ', false, json::error_handler_t::replace) + "\n";

    static std::atomic<uint64_t> counter{0};
    // In the same folder, because rename() cannot cross file systems. The process id and the
    // counter keep concurrent writers apart.
    std::filesystem::path temp =
        dir / ("." + path.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    if (ok) {
        // The data must be on disk before the rename, or a crash could leave the final name with
        // missing content. close() is called whatever came before, and its failure counts too.
        ok = writeAll(fd, data) && ::fsync(fd) == 0;
        ok = (::close(fd) == 0) && ok;
    }
    if (ok)
        ok = ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        int error = errno;
        ::unlink(temp.c_str());
        if (!m_reportedWriteFailure) {
            std::fprintf(stderr, "quillmark: could not save settings to %s (%s); changes are kept in memory only.\n",
                         path.c_str(), std::strerror(error));
            m_reportedWriteFailure = true;
        }
        return false;
    }
    int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    // Without this our own write would look like another program's and be loaded again at the next
    // access.
    m_stamp = stampOf(path);
    m_reportedWriteFailure = false;
    return true;
}

// The value is copied out, so the caller converts it without holding the mutex. A stored null
// counts as present.
std::optional<json> UserDefaults::entry(std::string_view key) {
    std::lock_guard lock(m_mutex);
    refreshLocked(currentPathLocked());
    auto it = m_values.find(std::string(key));
    if (it == m_values.end())
        return std::nullopt;
    return *it;
}

// nullopt removes the key. Removing an absent key, or setting the value it already has, still
// writes and posts.
void UserDefaults::change(std::string_view key, std::optional<json> value) {
    {
        std::lock_guard lock(m_mutex);
        auto path = currentPathLocked();
        // Other processes writing the same file take the same lock on its
        // folder, so reading their changes and writing ours is one step.
        std::error_code ec;
        // The folder has to exist before FolderLock can open it. An error is left to the write
        // that follows, which fails if the folder is really missing.
        std::filesystem::create_directories(path.parent_path(), ec);
        FolderLock folderLock(path.parent_path());
        // Take in another process's changes first, so ours lands on top of them.
        refreshLocked(path);
        if (value)
            m_values[std::string(key)] = std::move(*value);
        else
            m_values.erase(std::string(key));
        m_lastWriteFailed = !writeLocked(path);
    }
    // Posted after the mutex is released, so an observer can call back into this object without a
    // deadlock. It is sent even when the write failed, since the new value holds in memory.
    NotificationCenter::defaultCenter().post(didChangeNotification, this, std::string(key));
}

std::optional<UserDefaults::Value> UserDefaults::objectForKey(std::string_view key) {
    auto value = entry(key);
    if (!value)
        return std::nullopt;
    if (value->is_boolean())
        return Value(value->get<bool>());
    // Tested before is_number_integer(), which is true for unsigned numbers as well.
    // 9223372036854775807 still fits int64_t; one more is given as a double and may lose digits.
    if (value->is_number_unsigned()) {
        auto u = value->get<uint64_t>();
        if (u <= static_cast<uint64_t>(INT64_MAX))
            return Value(static_cast<int64_t>(u));
        return Value(static_cast<double>(u));
    }
    if (value->is_number_integer())
        return Value(value->get<int64_t>());
    if (value->is_number_float())
        return Value(value->get<double>());
    if (value->is_string())
        return Value(value->get<std::string>());
    // Items that are not texts are given as their JSON, so [1,"a"] yields "1" and "a";
    // stringArrayForKey() refuses such a list.
    if (value->is_array()) {
        std::vector<std::string> list;
        for (const auto& item : *value)
            list.push_back(item.is_string() ? item.get<std::string>()
                                            : item.dump(-1, ' ', false, json::error_handler_t::replace));
        return Value(std::move(list));
    }
    return Value(value->dump(-1, ' ', false, json::error_handler_t::replace));
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) {
    auto value = entry(key);
    if (!value)
        return std::nullopt;
    if (value->is_string())
        return value->get<std::string>();
    if (value->is_number())
        return value->dump();
    return std::nullopt;
}

int64_t UserDefaults::integerForKey(std::string_view key) {
    auto value = entry(key);
    if (!value)
        return 0;
    if (value->is_number_unsigned()) {
        auto u = value->get<uint64_t>();
        return u <= static_cast<uint64_t>(INT64_MAX) ? static_cast<int64_t>(u) : 0;
    }
    if (value->is_number_integer())
        return value->get<int64_t>();
    if (value->is_number_float()) {
        double d = value->get<double>();
        // A cast out of range is undefined, so the bound sits just under 2^63, about 9.223e18. The
        // fraction is dropped: 2.9 gives 2 and -2.9 gives -2.
        return (std::isfinite(d) && std::fabs(d) < 9.2e18) ? static_cast<int64_t>(d) : 0;
    }
    if (value->is_boolean())
        return value->get<bool>() ? 1 : 0;
    if (value->is_string())
        return leadingInteger(value->get<std::string>());
    return 0;
}

double UserDefaults::doubleForKey(std::string_view key) {
    auto value = entry(key);
    if (!value)
        return 0;
    if (value->is_number())
        return value->get<double>();
    if (value->is_boolean())
        return value->get<bool>() ? 1 : 0;
    if (value->is_string()) {
        // "1e999" overflows to infinity and "nan" is not finite, so both give 0, as does a text
        // without a leading number.
        double d = std::strtod(value->get<std::string>().c_str(), nullptr);
        return std::isfinite(d) ? d : 0;
    }
    return 0;
}

bool UserDefaults::boolForKey(std::string_view key) {
    auto value = entry(key);
    if (!value)
        return false;
    if (value->is_boolean())
        return value->get<bool>();
    if (value->is_number())
        return value->get<double>() != 0;
    if (value->is_string()) {
        std::string text = value->get<std::string>();
        size_t i = text.find_first_not_of(" \t\n");
        if (i == std::string::npos)
            return false;
        char c = text[i];
        if (c == 'Y' || c == 'y' || c == 'T' || c == 't')
            return true;
        // Reads whole numbers: the text "0.5" counts as 0 and gives false, while the stored number
        // 0.5 gives true above.
        return leadingInteger(text) != 0;
    }
    return false;
}

// An empty list is returned as such, not as nothing; a single item of another type rejects the
// whole list.
std::optional<std::vector<std::string>> UserDefaults::stringArrayForKey(std::string_view key) {
    auto value = entry(key);
    if (!value || !value->is_array())
        return std::nullopt;
    std::vector<std::string> list;
    for (const auto& item : *value) {
        if (!item.is_string())
            return std::nullopt;
        list.push_back(item.get<std::string>());
    }
    return list;
}

void UserDefaults::setObject(const Value& value, std::string_view key) {
    json stored = std::visit(
        [](const auto& v) -> json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, double>)
                return std::isfinite(v) ? json(v) : json(0.0); // JSON has no NaN or infinity
            else
                return json(v);
        },
        value);
    change(key, std::move(stored));
}

void UserDefaults::removeObjectForKey(std::string_view key) { change(key, std::nullopt); }

// Reloading does not clear m_lastWriteFailed; that takes a successful change(). A blocked file
// also gives false, even when no write was tried.
bool UserDefaults::synchronize() {
    std::lock_guard lock(m_mutex);
    refreshLocked(currentPathLocked());
    return !m_lastWriteFailed && !m_writeBlocked;
}

} // namespace foundation
