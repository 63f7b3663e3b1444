/*
 * Starts a program directly with posix_spawnp, feeds its standard input and gathers both output
 * streams in one poll loop, then reaps it. Three pipes join the two processes, and the parent
 * gives up the child's ends right after the spawn so that end of file can be seen. The loop runs
 * until both outputs close, the time limit passes or poll fails; after that the child is waited
 * for and its exit code read. A program that cannot be started is reported through spawnError,
 * with started left false.
 */
#include "platform/sync/ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qmsync {

namespace {

// Owns both ends of a pipe and marks a closed end with -1, so closing twice is harmless and early
// returns leak nothing. Close-on-exec keeps the parent's ends out of the child; a child holding
// the write end of its own input would never see it end.
struct Pipe {
    int fd[2] = {-1, -1};
    bool open() { return ::pipe2(fd, O_CLOEXEC) == 0; }
    void close(int i) {
        if (fd[i] >= 0) {
            ::close(fd[i]);
            fd[i] = -1;
        }
    }
    ~Pipe() {
        close(0);
        close(1);
    }
};

bool executable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

std::optional<std::string> ChildProcess::find(const std::string& name) {
    if (name.empty())
        return std::nullopt;
    // A name with a slash is taken as a path and not searched for, as a shell does.
    if (name.find('/') != std::string::npos)
        return executable(name) ? std::optional<std::string>(name) : std::nullopt;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // An empty PATH entry is skipped, not read as the current folder: "/a::/b" tries only /a and
    // /b. The last entry has no colon, so end becomes the size and the next start lies past it,
    // which ends the loop.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (!dir.empty()) {
            std::string candidate = dir + "/" + name;
            if (executable(candidate))
                return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

ChildProcess::Result ChildProcess::run() const {
    Result r;
    if (argv.empty()) {
        r.spawnError = EINVAL;
        return r;
    }
    // A child that exits before reading its input must not end this process.
    static const bool ignored = [] {
        ::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)ignored;

    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string entry(*e);
        std::string key = entry.substr(0, entry.find('='));
        // Every key named in environment is left out here, whether it is to be replaced or
        // removed, so the child never gets two entries for it.
        if (environment.count(key) == 0)
            env.push_back(entry);
    }
    for (const auto& [key, value] : environment) {
        if (value)
            env.push_back(key + "=" + *value);
    }
    // These pointers refer into the strings of env, which must not grow or change before the
    // spawn.
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& a : args)
        argp.push_back(a.data());
    argp.push_back(nullptr);

    Pipe in, out, err;
    if (!in.open() || !out.open() || !err.open()) {
        r.spawnError = errno;
        return r;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.fd[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    // An ignored signal stays ignored across exec, so SIGPIPE is put back to its default for the
    // child.
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, argp[0], &actions, &attr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // While the parent holds a write end of out or err, reading them never reaches end of file and
    // the loop below would not finish.
    in.close(0);
    out.close(1);
    err.close(1);
    if (rc != 0) {
        r.spawnError = rc;
        return r;
    }
    r.started = true;

    size_t written = 0;
    // Without input the child sees end of file at once. Otherwise writes must not block: a child
    // stuck on a full output pipe would wait for us while we wait for it to read.
    if (input.empty())
        in.close(1);
    else
        ::fcntl(in.fd[1], F_SETFL, O_NONBLOCK);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    char buf[65536];
    while (out.fd[0] >= 0 || err.fd[0] >= 0) {
        pollfd fds[3];
        int n = 0;
        int outAt = -1, errAt = -1, inAt = -1;
        if (out.fd[0] >= 0) {
            fds[n] = {out.fd[0], POLLIN, 0};
            outAt = n++;
        }
        if (err.fd[0] >= 0) {
            fds[n] = {err.fd[0], POLLIN, 0};
            errAt = n++;
        }
        if (in.fd[1] >= 0) {
            fds[n] = {in.fd[1], POLLOUT, 0};
            inAt = n++;
        }
        int wait = 200;
        if (timeoutSeconds > 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                r.timedOut = true;
                ::kill(pid, SIGTERM);
                break;
            }
            // Waits for the time left but at most 200 ms: with 50 ms left poll gets 50, with 3 s
            // left it gets 200.
            wait = static_cast<int>(std::min<long long>(left.count(), 200));
        }
        int ready = ::poll(fds, static_cast<nfds_t>(n), wait);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        auto drain = [&](int at, Pipe& p, std::string& into) {
            // A closed pipe with nothing left reports POLLHUP without POLLIN, so that must lead to
            // a read too; the read returns 0 and closes our end.
            if (at < 0 || !(fds[at].revents & (POLLIN | POLLHUP | POLLERR)))
                return;
            ssize_t got = ::read(p.fd[0], buf, sizeof buf);
            if (got > 0) {
                // Past the limit bytes are still read but dropped, so the child does not block on
                // a full pipe. The size is checked before appending, so the last piece may go over
                // the limit.
                if (into.size() < outputLimit)
                    into.append(buf, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                p.close(0);
            }
        };
        drain(outAt, out, r.out);
        drain(errAt, err, r.err);
        if (inAt >= 0 && (fds[inAt].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t put = ::write(in.fd[1], input.data() + written, input.size() - written);
            if (put > 0)
                written += static_cast<size_t>(put);
            // EAGAIN and EINTR are tried again on the next round; another error, such as EPIPE
            // from a child that stopped reading, ends the input without failing the run.
            if ((put < 0 && errno != EAGAIN && errno != EINTR) || written >= input.size())
                in.close(1);
        }
    }
    in.close(1);
    int status = 0;
    if (r.timedOut) {
        // A few moments to end cleanly, then for good.
        for (int i = 0; i < 20; ++i) {
            if (::waitpid(pid, &status, WNOHANG) == pid)
                goto reaped;
            ::usleep(50000);
        }
        ::kill(pid, SIGKILL);
    }
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
reaped:
    if (WIFEXITED(status))
        r.exitCode = WEXITSTATUS(status);
    return r;
}

} // namespace qmsync
