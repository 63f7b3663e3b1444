/*
 * Writes and reads whole files for the sync classes, so that a reader finds either the old content
 * or the complete new one. Both writers put the text into a flushed temporary file beside the
 * target and differ in the last step: writeAtomically renames it over the target, createNew links
 * it and fails when the name is taken. The folder is flushed last, since the new name is an entry
 * in it.
 */
#include "platform/sync/SyncFiles.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace qmsync {

namespace fs = std::filesystem;

namespace {

std::string randomSuffix() {
    // One generator per thread, seeded once, so concurrent writers need no lock.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    // Sixteen hex digits and the closing zero.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(rng()));
    return buf;
}

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        // write may take only part of the text, so each pass goes on from done; an interrupted
        // call is repeated.
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

void syncFolder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure here is not reported: the file is already in place by now.
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Writes `text` to a fresh dot-file beside `path` (vdir readers skip dot files).
std::optional<fs::path> writeTemporary(const fs::path& path, const std::string& text, unsigned mode,
                                       std::string* error) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    fs::path tmp = path.parent_path() / ("." + path.filename().string() + "." + randomSuffix() + ".tmp");
    // O_EXCL refuses a name that exists, so two writers never share a temporary file; the umask
    // may narrow mode.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        if (error)
            *error = "cannot write " + path.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
    // Kept before close and unlink can change errno.
    int saved = errno;
    ::close(fd);
    if (!ok) {
        ::unlink(tmp.c_str());
        if (error)
            *error = "cannot write " + path.string() + ": " + std::strerror(saved);
        return std::nullopt;
    }
    return tmp;
}

} // namespace

bool SyncFiles::writeAtomically(const fs::path& path, const std::string& text, unsigned mode, std::string* error) {
    auto tmp = writeTemporary(path, text, mode, error);
    if (!tmp)
        return false;
    if (::rename(tmp->c_str(), path.c_str()) != 0) {
        int saved = errno;
        ::unlink(tmp->c_str());
        if (error)
            *error = "cannot replace " + path.string() + ": " + std::strerror(saved);
        return false;
    }
    syncFolder(path.parent_path());
    return true;
}

bool SyncFiles::createNew(const fs::path& path, const std::string& text, std::string* error) {
    auto tmp = writeTemporary(path, text, 0644, error);
    if (!tmp)
        return false;
    // link fails with EEXIST when the path exists, where rename would replace it. The temporary
    // name goes either way; on success the content stays under path.
    int rc = ::link(tmp->c_str(), path.c_str());
    int saved = errno;
    ::unlink(tmp->c_str());
    if (rc != 0) {
        if (error)
            *error = "cannot create " + path.string() + ": " + std::strerror(saved);
        return false;
    }
    syncFolder(path.parent_path());
    return true;
}

std::optional<std::string> SyncFiles::read(const fs::path& path, size_t limit) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    // The size is tested before reading, and again in the loop as the file may grow meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > limit) {
        ::close(fd);
        return std::nullopt;
    }
    std::string text;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buf, static_cast<size_t>(n));
        if (text.size() > limit) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return text;
}

std::string SyncFiles::utcNow() {
    std::time_t t = std::time(nullptr);
    std::tm tm {};
    ::gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

} // namespace qmsync
