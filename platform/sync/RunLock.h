#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace qmsync {

// One sync at a time: an flock on the lock file, held while the object lives
// (and let go by the kernel if the process dies).
class RunLock {
public:
    // `wait`: block until the lock is free; else null at once when it is held.
    static std::unique_ptr<RunLock> acquire(const std::filesystem::path& file, bool wait, std::string* error = nullptr);
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    // True while some process holds the lock.
    static bool isHeld(const std::filesystem::path& file);

private:
    explicit RunLock(int fd) : m_fd(fd) {}
    int m_fd;
};

} // namespace qmsync
