/*
 * Keeps to one notifier per user with flock on a file in a folder open to that user alone. path
 * picks the folder, acquire locks the file and leaves the descriptor open in m_fd, and the
 * destructor closes it, which ends the lock. heldByAnother opens the file separately and only
 * tries the lock.
 */
#include "AlarmsLock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace alarms {

namespace {

// Uses lstat, so a link to a folder is refused, and rejects any group or other permission: 0700
// passes, 0750 does not.
bool isPrivateFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

} // namespace

std::string AlarmsLock::path() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && isPrivateFolder(runtime)) {
        return std::string(runtime) + "/quillmark-alarms.lock";
    }
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/quillmark-" + std::to_string(::getuid());
    ::mkdir(folder.c_str(), 0700);
    // A folder someone else made first is not ours.
    return isPrivateFolder(folder) ? folder + "/quillmark-alarms.lock" : std::string();
}

bool AlarmsLock::acquire(std::string& problem) {
    const std::string file = path();
    if (file.empty()) {
        problem = "no private folder for the lock (XDG_RUNTIME_DIR)";
        return false;
    }
    m_fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0) {
        problem = file + ": " + std::strerror(errno);
        return false;
    }
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        // Reads errno before close can change it. main compares the text "already running" word
        // for word.
        problem = errno == EWOULDBLOCK ? "already running" : file + ": " + std::strerror(errno);
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    return true;
}

bool AlarmsLock::heldByAnother() {
    const std::string file = path();
    int fd = file.empty() ? -1 : ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false; // never ran, or no place for one
    }
    // A shared lock lets several askers test at once, while an exclusive holder refuses it.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

AlarmsLock::~AlarmsLock() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

} // namespace alarms
