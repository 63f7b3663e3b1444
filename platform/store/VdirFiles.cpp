#include "platform/store/VdirFiles.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <climits>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace store::detail::vdir {

namespace {

// A hook tests use to replace a file between our check and our rename.
std::function<void()> g_beforeRename;

bool writeAll(int fd, const std::string& content) {
    const char* p = content.data();
    size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

void syncDir(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// A rename replaces a file whatever its mode: a file its owner may not write
// (0444), or that we may not write, is left alone. The mode is checked as well
// as access(), which lets root write anything. Sets `gone` when the file
// was removed after `st` was taken.
bool writable(const std::string& path, const struct stat& st, bool& gone) {
    gone = false;
    if ((st.st_mode & S_IWUSR) == 0) {
        return false;
    }
    if (::access(path.c_str(), W_OK) == 0) {
        return true;
    }
    gone = errno == ENOENT;
    return false;
}

// Writes `content` to a new hidden temporary file in `dir`; returns its path or
// empty. With `like`, the file takes that file's mode and (where allowed) owner,
// so that a replace does not open up a private file.
std::string writeTemp(const std::string& dir, const std::string& base, const std::string& content,
                      std::string& error, const struct stat* like = nullptr) {
    // ".<base>.<32 hex>.tmp" within NAME_MAX: a long base is cut (its bytes
    // only name the file; the token makes it unique).
    const size_t room = NAME_MAX - (1 + 1 + 32 + 4);
    const std::string shortBase = base.substr(0, room);
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string path = dir + "/." + shortBase + "." + randomToken() + ".tmp";
        // A copy of another file starts private and takes that file's mode below.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, like ? 0600 : 0644);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            error = std::string("cannot write in ") + dir + ": " + std::strerror(errno);
            return {};
        }
        bool ok = true;
        if (like) {
            if ((like->st_uid != ::geteuid() || like->st_gid != ::getegid()) &&
                ::fchown(fd, like->st_uid, like->st_gid) != 0) {
                // Not ours to give away: the group alone, else the file becomes ours.
                [[maybe_unused]] int ignored = ::fchown(fd, static_cast<uid_t>(-1), like->st_gid);
            }
            ok = ::fchmod(fd, like->st_mode & 07777) == 0;
        }
        ok = ok && writeAll(fd, content) && ::fsync(fd) == 0;
        int savedErrno = errno;
        ::close(fd);
        if (!ok) {
            ::unlink(path.c_str());
            error = std::string("cannot write in ") + dir + ": " + std::strerror(savedErrno);
            return {};
        }
        return path;
    }
    error = "cannot find a temporary name in " + dir;
    return {};
}

// Whether another process still has `path` open for writing (a program that
// rewrites files in place, caught between its open and its write): a read
// lease is refused then. Where leases are not to be had (another user's
// file, some network file systems) this says no.
bool beingWritten(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool busy = ::fcntl(fd, F_SETLEASE, F_RDLCK) != 0 && errno == EAGAIN;
    if (!busy) {
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
    }
    ::close(fd);
    return busy;
}

int renameExchange(const std::string& from, const std::string& to) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE);
}

} // namespace

void setBeforeRenameHookForTesting(std::function<void()> hook) { g_beforeRename = std::move(hook); }

std::optional<FileStamp> stampOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return FileStamp{static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                     static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size)};
}

int openRegular(const std::string& path, bool noFollow) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer: the type is checked after.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0));
    if (fd < 0) {
        if (noFollow && errno == ELOOP) {
            std::fprintf(stderr, "quillmark: ignored %s: a link, not a file (it is left as it is)\n", path.c_str());
        }
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // Never destroyed: the store's workers may still read while the program exits.
        static auto* mutex = new std::mutex;
        static auto* said = new std::set<std::string>;
        std::lock_guard lock(*mutex);
        if (said->insert(path).second) {
            std::fprintf(stderr, "quillmark: ignored %s: not a regular file (it is left as it is)\n", path.c_str());
        }
        errno = EINVAL;
        return -1;
    }
    return fd;
}

namespace {

bool readOpened(int fd, std::string& out, int64_t maxBytes);

} // namespace

bool readFile(const std::string& path, std::string& out, int64_t maxBytes) {
    int fd = openRegular(path);
    if (fd < 0) {
        return false;
    }
    return readOpened(fd, out, maxBytes);
}

bool readMetadataFile(const std::string& path, std::string& out) {
    int fd = openRegular(path, true);
    if (fd < 0) {
        return false;
    }
    return readOpened(fd, out, kMaxMetadataBytes);
}

namespace {

// Reads what `fd` holds and closes it.
bool readOpened(int fd, std::string& out, int64_t maxBytes) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size > maxBytes) {
        ::close(fd);
        return false;
    }
    out.clear();
    out.reserve(static_cast<size_t>(st.st_size));
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ::close(fd);
            return false; // a part is not the file
        }
        if (n == 0) {
            break;
        }
        out.append(buffer, static_cast<size_t>(n));
        if (static_cast<int64_t>(out.size()) > maxBytes) {
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

} // namespace

bool writeFileAtomically(const std::string& path, const std::string& content, std::string& error) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp = writeTemp(dir, base, content, error);
    if (temp.empty()) {
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        error = std::string("cannot replace ") + path + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    syncDir(dir);
    return true;
}

bool isOwnTemporaryName(const std::string& name) {
    const size_t tokenLength = 32;
    if (name.size() < 1 + 1 + 1 + tokenLength + 4 || name[0] != '.' ||
        name.compare(name.size() - 4, 4, ".tmp") != 0) {
        return false;
    }
    size_t tokenStart = name.size() - 4 - tokenLength;
    if (name[tokenStart - 1] != '.') {
        return false;
    }
    for (size_t i = tokenStart; i < tokenStart + tokenLength; ++i) {
        char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

int removeStaleTemporaries(const std::string& dir, double maxAgeSeconds) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        return 0;
    }
    int removed = 0;
    const double now = static_cast<double>(std::time(nullptr));
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (!isOwnTemporaryName(name)) {
            continue;
        }
        std::string path = dir + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            now - static_cast<double>(st.st_mtim.tv_sec) > maxAgeSeconds && ::unlink(path.c_str()) == 0) {
            ++removed;
        }
    }
    ::closedir(d);
    return removed;
}

bool isItemName(const std::string& name) {
    return name.size() > 4 && name[0] != '.' && name.compare(name.size() - 4, 4, ".ics") == 0;
}

bool isTemporaryName(const std::string& name) {
    return name.empty() || name[0] == '.' || (name.size() >= 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) ||
           name.back() == '~';
}

std::string randomToken() {
    thread_local std::mt19937_64 rng{std::random_device{}() ^ static_cast<uint64_t>(::getpid())};
    static const char* kHex = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 2; ++i) {
        uint64_t v = rng();
        for (int j = 0; j < 16; ++j) {
            out.push_back(kHex[(v >> (j * 4)) & 0xF]);
        }
    }
    return out;
}

std::string fileNameForUid(const std::string& uid) {
    bool safe = !uid.empty() && uid.size() <= 200 && uid[0] != '.';
    for (char c : uid) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
              c == '+' || c == '-')) {
            safe = false;
            break;
        }
    }
    return (safe ? uid : randomToken()) + ".ics";
}

ReplaceResult replaceChecked(const std::string& dir, const std::string& name, const std::string& content,
                             const FileStamp& expected, std::string& theirs, FileStamp& theirsStamp,
                             FileStamp& written, std::string& error, const std::string* expectedContent) {
    const std::string path = dir + "/" + name;
    auto current = stampOf(path);
    if (!current) {
        error = "the file " + path + " was removed";
        return ReplaceResult::Gone;
    }
    if (!(*current == expected) || expectedContent) {
        if (!readFile(path, theirs)) {
            error = "the file " + path + " was removed or cannot be read";
            return stampOf(path) ? ReplaceResult::Failed : ReplaceResult::Gone;
        }
        if (!(*current == expected) || theirs != *expectedContent) {
            theirsStamp = *current;
            return ReplaceResult::Changed;
        }
    }
    // The item itself, not what a link names: a save through a link must not
    // copy the target's owner or mode into the store.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        const int savedErrno = errno;
        error = std::string("cannot read ") + path + ": " + std::strerror(savedErrno);
        return savedErrno == ENOENT ? ReplaceResult::Gone : ReplaceResult::Failed;
    }
    struct stat checked = st;
    if (S_ISLNK(st.st_mode)) {
        // A read-only target stays as read-only as it was; the new file is ours, like the folder's files.
        struct stat folder {};
        if (::stat(path.c_str(), &checked) != 0 || ::stat(dir.c_str(), &folder) != 0) {
            const int savedErrno = errno;
            error = std::string("cannot read ") + path + ": " + std::strerror(savedErrno);
            return savedErrno == ENOENT ? ReplaceResult::Gone : ReplaceResult::Failed;
        }
        st.st_uid = ::geteuid();
        st.st_gid = ::getegid();
        st.st_mode = S_IFREG | (folder.st_mode & 0666);
    }
    bool gone = false;
    if (!writable(path, checked, gone)) {
        if (gone) {
            error = "the file " + path + " was removed";
            return ReplaceResult::Gone;
        }
        error = "the file " + path + " is read-only; nothing written";
        return ReplaceResult::Failed;
    }
    std::string temp = writeTemp(dir, name, content, error, &st);
    if (temp.empty()) {
        return ReplaceResult::Failed;
    }
    if (g_beforeRename) {
        g_beforeRename();
    }
    // Swap rather than overwrite: whatever was at `path` lands at `temp`, so
    // a version written after our check is still there to be merged.
    if (renameExchange(temp, path) == 0) {
        written = stampOf(path).value_or(FileStamp{});
        // Their bytes may still be on their way into the version we displaced.
        for (int wait = 0; wait < 100 && beingWritten(temp); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        auto displaced = stampOf(temp);
        std::string foreign;
        const bool readDisplaced = expectedContent && readFile(temp, foreign);
        if (displaced && *displaced == expected && (!expectedContent || (readDisplaced && foreign == *expectedContent))) {
            ::unlink(temp.c_str());
            syncDir(dir);
            return ReplaceResult::Done;
        }
        // Another writer replaced or rewrote the file in the window: keep theirs
        // for the merge. One rewriting it in place may still be writing into it:
        // it is read again until it stops changing.
        if (!readDisplaced) {
            readFile(temp, foreign);
        }
        for (int wait = 0; wait < 25; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            auto now = stampOf(temp);
            if (!now || (displaced && *now == *displaced)) {
                break;
            }
            displaced = now;
            readFile(temp, foreign);
        }
        ::unlink(temp.c_str());
        syncDir(dir);
        theirs = foreign;
        theirsStamp = written; // ours is on disk now; the merged version replaces it
        return ReplaceResult::Changed;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        const int savedErrno = errno;
        error = std::string("cannot replace ") + path + ": " + std::strerror(savedErrno);
        ::unlink(temp.c_str());
        // Removed by another program since our check: nothing of theirs to keep.
        return savedErrno == ENOENT ? ReplaceResult::Gone : ReplaceResult::Failed;
    }
    // File systems without exchange: check again as late as possible.
    current = stampOf(path);
    if (!current || !(*current == expected)) {
        ::unlink(temp.c_str());
        if (!current || !readFile(path, theirs)) {
            error = "the file " + path + " was removed";
            return ReplaceResult::Gone;
        }
        theirsStamp = *current;
        return ReplaceResult::Changed;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        error = std::string("cannot replace ") + path + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return ReplaceResult::Failed;
    }
    written = stampOf(path).value_or(FileStamp{});
    syncDir(dir);
    return ReplaceResult::Done;
}

bool createNew(const std::string& dir, const std::string& name, const std::string& content, bool& exists,
               FileStamp& written, std::string& error) {
    exists = false;
    std::string temp = writeTemp(dir, name, content, error);
    if (temp.empty()) {
        return false;
    }
    const std::string path = dir + "/" + name;
    if (::link(temp.c_str(), path.c_str()) != 0) {
        int savedErrno = errno;
        ::unlink(temp.c_str());
        exists = savedErrno == EEXIST;
        error = std::string("cannot create ") + path + ": " + std::strerror(savedErrno);
        return false;
    }
    ::unlink(temp.c_str());
    written = stampOf(path).value_or(FileStamp{});
    syncDir(dir);
    return true;
}

ReplaceResult removeChecked(const std::string& dir, const std::string& name, const FileStamp& expected,
                            std::string& error) {
    const std::string path = dir + "/" + name;
    auto current = stampOf(path);
    if (!current) {
        return ReplaceResult::Done; // already gone
    }
    if (!(*current == expected)) {
        error = "the file " + path + " changed since it was read; not removed";
        return ReplaceResult::Changed;
    }
    if (::unlink(path.c_str()) != 0) {
        error = std::string("cannot remove ") + path + ": " + std::strerror(errno);
        return ReplaceResult::Failed;
    }
    syncDir(dir);
    return ReplaceResult::Done;
}

} // namespace store::detail::vdir
