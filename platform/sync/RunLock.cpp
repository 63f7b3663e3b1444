/*
 * Takes an exclusive flock on a file and ties it to the life of a RunLock object, whose destructor
 * releases it by closing the descriptor. The file itself stays on disk, and its presence alone
 * means nothing.
 */
#include "platform/sync/RunLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qmsync {

std::unique_ptr<RunLock> RunLock::acquire(const std::filesystem::path& file, bool wait, std::string* error) {
    std::error_code ec;
    // A failure here is not reported by itself; the open below then fails and gives the reason.
    std::filesystem::create_directories(file.parent_path(), ec);
    // Close-on-exec matters for the lock: a started program that inherited the descriptor would
    // keep it held after this object is gone.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error)
            *error = "cannot open the sync lock " + file.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        if (error)
            *error = errno == EWOULDBLOCK ? "another sync is running" : std::string("cannot lock ") + file.string();
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<RunLock>(new RunLock(fd));
}

RunLock::~RunLock() { ::close(m_fd); }

bool RunLock::isHeld(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    // A shared lock is refused only while someone holds the exclusive one. As flock belongs to the
    // open file, this also detects a lock held by this same process.
    bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

} // namespace qmsync
