#include "app/shell/InstanceChannel.h"

#include "platform/foundation/FileURL.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// A folder that only this user can enter: ours, a real folder, no rights for others.
bool isPrivateFolder(const std::string& path) {
    // lstat examines the name itself, so a symbolic link fails the folder test even if it leads to
    // a private folder. The mask 077 covers all rights of group and others: 0700 passes, 0750 does
    // not.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

std::string socketFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && isPrivateFolder(runtime))
        return runtime;
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp && tmp[0] == '/') ? tmp : "/tmp";
    std::string folder = base + "/quillmark-" + std::to_string(::getuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    // Someone else may have made it first: then it is not ours and not used.
    return isPrivateFolder(folder) ? folder : std::string();
}

bool makeAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The array must also hold the closing zero, so a path as long as the array is refused. An
    // empty path, socketPath's sign that no folder is usable, ends here too.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool peerIsUs(int fd) {
    ucred credentials {};
    socklen_t length = sizeof credentials;
    // The kernel supplies these credentials; nothing the peer sends plays a part. A failed query
    // counts as another user.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::getuid();
}

// Waits until `fd` is ready for `events` or the deadline passes.
bool waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // Worked out anew in each round, so a signal that interrupts poll does not lengthen the
        // wait. Fractions of a millisecond are cut off, and stopping at 0 keeps a negative
        // timeout, which means no limit, away from poll.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, events, 0};
        int rc = ::poll(&p, 1, int(left.count()));
        // poll also reports errors and hang-ups that were not asked for, so true means only that
        // the next call on the descriptor will not wait.
        if (rc > 0)
            return true;
        if (rc < 0 && errno != EINTR)
            return false;
    }
}

void sendAnswer(int fd, bool taken) {
    const char* answer = taken ? "OK\n" : "NO\n";
    // Both answers are three bytes, the number the sender waits for. MSG_DONTWAIT keeps the run
    // loop from blocking, and MSG_NOSIGNAL turns a sender that has left into an error instead of a
    // SIGPIPE.
    [[maybe_unused]] ssize_t sent = ::send(fd, answer, 3, MSG_NOSIGNAL | MSG_DONTWAIT);
}

} // namespace

struct InstanceChannel::Client {
    foundation::RunLoop::Id watch = 0;
    foundation::RunLoop::Id timer = 0;
    uint64_t serial = 0;
    std::string buffer;
};

InstanceChannel::InstanceChannel() = default;

InstanceChannel::~InstanceChannel() {
    *m_alive = false;
    // Runs while the members still exist, since it needs them to withdraw the registrations and
    // remove the files.
    close();
}

std::string InstanceChannel::socketPath() {
    std::string folder = socketFolder();
    if (folder.empty())
        return {};
    return folder + "/quillmark-" + std::to_string(::getuid()) + ".socket";
}

bool InstanceChannel::isAcceptedURL(const std::string& url) {
    if (url.empty() || url.size() >= MaxMessageBytes)
        return false;
    // Schemes are case-insensitive: xdg-open hands over "quillmarknew://".
    auto startsWith = [&url](std::string_view prefix) {
        if (url.size() < prefix.size())
            return false;
        for (size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i])
                return false;
        return true;
    };
    // A local calendar file, to import, comes as a file: URL.
    if (!startsWith("quillmarknew:") && !startsWith("quillmarktoday:") &&
        !startsWith("quillmarkevent:") && !foundation::FileURL::toPath(url))
        return false;
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7F)
            return false;
    return true;
}

bool InstanceChannel::forwardToRunningInstance(const std::string& url) {
    if (!url.empty() && !isAcceptedURL(url))
        return false;
    sockaddr_un address;
    if (!makeAddress(socketPath(), address))
        return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(int(MessageTimeoutSeconds * 1000));
    bool taken = false;
    do {
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            if (errno != EINPROGRESS && errno != EAGAIN)
                break; // nobody listens (no socket, or a stale one)
            if (!waitFor(fd, POLLOUT, deadline))
                break;
            int error = 0;
            socklen_t length = sizeof error;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
                break;
        }
        // Only an instance of this user may receive the URL.
        if (!peerIsUs(fd))
            break;
        std::string message = url + "\n";
        size_t sent = 0;
        while (sent < message.size()) {
            ssize_t n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += size_t(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                if (!waitFor(fd, POLLOUT, deadline))
                    break;
            } else {
                break;
            }
        }
        if (sent < message.size())
            break;
        char answer[4] = {};
        size_t got = 0;
        while (got < 3) {
            if (!waitFor(fd, POLLIN, deadline))
                break;
            ssize_t n = ::recv(fd, answer + got, 3 - got, 0);
            if (n > 0)
                got += size_t(n);
            else if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            else
                break;
        }
        taken = got == 3 && std::string_view(answer, 3) == "OK\n";
    } while (false);
    ::close(fd);
    return taken;
}

InstanceChannel::Start InstanceChannel::startOrHandOver(const std::string& url,
                                                        std::function<void(std::string url)> onURL,
                                                        double waitSeconds) {
    // A URL the planner does not answer still brings the running one forward.
    const std::string message = isAcceptedURL(url) ? url : std::string();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(waitSeconds * 1000));
    for (;;) {
        if (forwardToRunningInstance(message))
            return Start::HandedOver;
        switch (tryListen(onURL)) {
        case Listen::Listening:
        case Listen::Failed:
            return Start::Run;
        case Listen::Busy:
            break; // another start holds the lock and listens in a moment
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return Start::Busy;
        ::usleep(50 * 1000);
    }
}

InstanceChannel::Listen InstanceChannel::tryListen(std::function<void(std::string url)> onURL) {
    if (isListening())
        return Listen::Listening;
    std::string path = socketPath();
    sockaddr_un address;
    if (!makeAddress(path, address)) {
        std::fprintf(stderr, "quillmark: no private folder for the instance socket; running without one\n");
        return Listen::Failed;
    }
    // One listener at a time, even when two planners start together.
    std::string lockPath = path + ".lock";
    int lockFd = -1;
    // The holder removes the lock file when it ends: a lock taken on a file
    // that was removed meanwhile locks nothing, so take it again on the new one.
    for (int attempt = 0; lockFd < 0 && attempt < 8; ++attempt) {
        lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lockFd < 0) {
            std::fprintf(stderr, "quillmark: cannot open %s: %s\n", lockPath.c_str(), std::strerror(errno));
            return Listen::Failed;
        }
        if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
            const bool held = errno == EWOULDBLOCK;
            ::close(lockFd);
            return held ? Listen::Busy : Listen::Failed;
        }
        struct stat held {}, named {};
        if (::fstat(lockFd, &held) != 0 || ::lstat(lockPath.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
            held.st_dev != named.st_dev) {
            ::close(lockFd);
            lockFd = -1;
        }
    }
    if (lockFd < 0)
        return Listen::Busy; // taken again and again by starts that end at once
    // With the lock held, a socket file left here belongs to an instance that is gone.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::getuid() || ::unlink(path.c_str()) != 0) {
            std::fprintf(stderr, "quillmark: %s is in the way of the instance socket\n", path.c_str());
            ::close(lockFd);
            return Listen::Failed;
        }
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        std::fprintf(stderr, "quillmark: cannot listen on %s: %s\n", path.c_str(), std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        ::unlink(path.c_str());
        ::close(lockFd);
        return Listen::Failed;
    }
    m_lockFd = lockFd;
    m_listenFd = fd;
    m_path = path;
    m_onURL = std::move(onURL);
    std::weak_ptr<bool> alive = m_alive;
    m_watch = foundation::RunLoop::main().watchFd(fd, [this, alive] {
        if (alive.lock())
            acceptClients();
    });
    return Listen::Listening;
}

void InstanceChannel::acceptClients() {
    for (;;) {
        int client = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client < 0)
            return; // EAGAIN: all taken
        if (!peerIsUs(client)) {
            ::close(client);
            continue;
        }
        // Full of connections that say nothing: the oldest goes, so a new start is always heard.
        if (m_clients.size() >= MaxClients) {
            auto oldest = std::min_element(m_clients.begin(), m_clients.end(), [](const auto& a, const auto& b) {
                return a.second->serial < b.second->serial;
            });
            closeClient(oldest->first);
        }
        auto entry = std::make_unique<Client>();
        entry->serial = ++m_accepted;
        auto& loop = foundation::RunLoop::main();
        std::weak_ptr<bool> alive = m_alive;
        entry->watch = loop.watchFd(client, [this, alive, client] {
            if (alive.lock())
                readClient(client);
        });
        // A connection that never finishes its line is closed.
        entry->timer = loop.addTimer(MessageTimeoutSeconds, [this, alive, client] {
            if (alive.lock())
                closeClient(client);
        });
        m_clients[client] = std::move(entry);
    }
}

void InstanceChannel::readClient(int fd) {
    auto it = m_clients.find(fd);
    if (it == m_clients.end())
        return;
    std::string& buffer = it->second->buffer;
    char chunk[1024];
    for (;;) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return; // more later
        if (n <= 0) {
            closeClient(fd); // closed without a whole line
            return;
        }
        buffer.append(chunk, size_t(n));
        Message message = readMessage(buffer);
        // The buffer stays bounded: at most 4095 bytes can be incomplete, and one more chunk makes
        // 5119 before readMessage must decide.
        if (message.state == Message::State::Incomplete)
            continue;
        const bool taken = message.state == Message::State::Taken;
        sendAnswer(fd, taken);
        // This erases the entry, so the iterator and the buffer reference are invalid from here
        // on; the message holds its own copy of the URL. Calling m_onURL afterwards means the
        // sender does not wait for its work.
        closeClient(fd);
        if (taken && m_onURL)
            m_onURL(std::move(message.url));
        return;
    }
}

InstanceChannel::Message InstanceChannel::readMessage(std::string_view buffer) {
    size_t newline = buffer.find('\n');
    if (newline == std::string_view::npos)
        return {buffer.size() >= MaxMessageBytes ? Message::State::Refused : Message::State::Incomplete, {}};
    // One line and nothing after it; an empty one is a plain start.
    std::string url(buffer.substr(0, newline));
    if (newline < MaxMessageBytes && newline + 1 == buffer.size() && (url.empty() || isAcceptedURL(url)))
        return {Message::State::Taken, std::move(url)};
    return {Message::State::Refused, {}};
}

void InstanceChannel::closeClient(int fd) {
    auto it = m_clients.find(fd);
    if (it == m_clients.end())
        return;
    auto& loop = foundation::RunLoop::main();
    // The registrations go before the descriptor is closed, because the system may give the same
    // number to the next connection.
    loop.unwatchFd(it->second->watch);
    loop.cancelTimer(it->second->timer);
    m_clients.erase(it);
    ::close(fd);
}

void InstanceChannel::close() {
    // closeClient erases the entry it is given, so taking the first one each time empties the map.
    while (!m_clients.empty())
        closeClient(m_clients.begin()->first);
    if (m_listenFd >= 0) {
        foundation::RunLoop::main().unwatchFd(m_watch);
        ::close(m_listenFd);
        m_listenFd = -1;
        // Only the lock holder made this socket, so it may take it away.
        ::unlink(m_path.c_str());
    }
    // The lock is given up last, after the socket file is gone; otherwise a new holder could have
    // its fresh socket removed by this one.
    if (m_lockFd >= 0) {
        // Removed while still held, so no later start can lock the old file.
        ::unlink((m_path + ".lock").c_str());
        ::close(m_lockFd);
        m_lockFd = -1;
    }
}
