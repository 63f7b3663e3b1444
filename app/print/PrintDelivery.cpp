/*
 * Finds a private folder for print files and delivers a finished PDF, either to the default
 * printer or, when none is found, to the desktop's viewer. deliver() returns at once: lpstat and
 * lp run on a background queue because they can block, and the viewer is started and watched from
 * the main run loop. Either way the outcome reaches the callback on the main queue. For the
 * viewer, the first of two events decides the outcome: its process ending or a settle time running
 * out.
 */
#include "app/print/PrintDelivery.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/NumberFormatter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/sync/ChildProcess.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Fills the placeholders from left to right. The search resumes after each inserted value, so a
// "%@" inside a path is left alone: "%@ on %@" with "a%@" and "b" gives "a%@ on b". Values beyond
// the last placeholder are dropped.
std::string filled(const char* key, std::initializer_list<std::string> values) {
    std::string text = foundation::localizedString(key);
    size_t from = 0;
    for (const auto& value : values) {
        const size_t at = text.find("%@", from);
        if (at == std::string::npos)
            break;
        text.replace(at, 2, value);
        from = at + value.size();
    }
    return text;
}

// A folder of ours with owner-only access; false when it cannot be made or is not ours.
bool privateFolder(const fs::path& dir) {
    // The error code is not read, because the lstat below decides whether a usable folder exists.
    std::error_code ec;
    fs::create_directories(dir, ec);
    struct stat st {};
    // lstat does not follow a symbolic link, so a link in the folder's place is refused even if it
    // points to a directory. The chmod below also narrows a folder that already existed with wider
    // access.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    return ::chmod(dir.c_str(), 0700) == 0;
}

// Trailing blanks and line ends go first, then everything from the first remaining newline.
// "Office\n" gives "Office", and text of only blanks gives an empty string, which callers treat as
// no answer.
std::string firstLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (auto end = text.find('\n'); end != std::string::npos)
        text = text.substr(0, end);
    return text;
}

// A running viewer: reaped when it ends, reported when it ends or after a moment.
struct Viewer : std::enable_shared_from_this<Viewer> {
    // The run loop callbacks hold the shared pointers that keep this object alive, so it lasts
    // until checkEnded() removes them, even after the outcome has been reported.
    pid_t pid = -1;
    int pidfd = -1;
    foundation::RunLoop::Id watch = 0, settle = 0, poll = 0;
    bool reported = false;
    std::string path;
    std::function<void(PrintDelivery::Outcome)> done;

    // The settle timer and the process end can both arrive here. Only the first reaches done,
    // which is then released along with what it captured.
    void report(PrintDelivery::Outcome outcome) {
        if (reported)
            return;
        reported = true;
        if (done)
            done(std::move(outcome));
        done = nullptr;
    }
    void checkEnded() {
        int status = 0;
        pid_t ended = 0;
        do {
            ended = ::waitpid(pid, &status, WNOHANG);
        } while (ended < 0 && errno == EINTR);
        if (ended == 0)
            return; // still running
        // Removing the callbacks below may drop the last other references to this object,
        // including the one held by the callback now running.
        auto keep = shared_from_this();
        auto& loop = foundation::RunLoop::main();
        if (watch)
            loop.unwatchFd(watch);
        if (poll)
            loop.cancelTimer(poll);
        if (settle)
            loop.cancelTimer(settle);
        watch = poll = settle = 0;
        if (pidfd >= 0)
            ::close(pidfd);
        pidfd = -1;
        // If the settle timer has already reported success, this report is ignored and the call
        // has only reaped the process and freed its watchers.
        if (ended > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            report({true, filled("PRINT_OPENED", {path})});
        else {
            // -1 stands for a viewer ended by a signal or a failed waitpid, where there is no exit
            // status to show.
            const int code = ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            // xdg-open's 3: no program for the file's type.
            report({false, code == 3 ? filled("PRINT_FAILED_NO_HANDLER", {path})
                                     : filled("PRINT_FAILED_VIEWER",
                                              {foundation::NumberFormatter::localizedStringFromInteger(code), path})});
        }
    }
};

void openInViewer(const std::string& path, std::function<void(PrintDelivery::Outcome)> done) {
    auto viewer = std::make_shared<Viewer>();
    viewer->path = path;
    viewer->done = std::move(done);
    std::string program = "xdg-open";
    std::string argument = path; // absolute: it cannot read as an option
    std::vector<char*> argv{program.data(), argument.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const int rc = ::posix_spawnp(&viewer->pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error number instead of setting errno, so rc itself is compared and
    // turned into text.
    if (rc != 0) {
        viewer->report({false, rc == ENOENT ? filled("PRINT_FAILED_NO_VIEWER", {path})
                                            : filled("PRINT_FAILED_VIEWER", {std::strerror(rc), path})});
        return;
    }
    auto& loop = foundation::RunLoop::main();
    // A pidfd becomes readable when its process ends, so the loop can wait for it without polling.
    viewer->pidfd = int(::syscall(SYS_pidfd_open, viewer->pid, 0));
    if (viewer->pidfd >= 0)
        viewer->watch = loop.watchFd(viewer->pidfd, [viewer] { viewer->checkEnded(); });
    else
        viewer->poll = loop.addTimer(0.25, [viewer] { viewer->checkEnded(); }, 0.25); // no pidfd: an old kernel
    // A viewer may run for as long as the document is open, so one still running after this delay
    // counts as opened. Clearing settle keeps checkEnded() from cancelling a timer that has
    // already fired.
    viewer->settle = loop.addTimer(PrintDelivery::ViewerSettleSeconds, [viewer] {
        viewer->settle = 0;
        viewer->report({true, filled("PRINT_OPENED", {viewer->path})});
    });
}

} // namespace

std::optional<std::string> PrintDelivery::folder(std::string& error) {
    // Tried in order: the runtime folder, then the cache folder, with HOME used only when
    // XDG_CACHE_HOME is not an absolute path. Relative values are skipped, so the returned path is
    // absolute, as openInViewer() needs.
    std::vector<fs::path> candidates;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
        candidates.push_back(fs::path(runtime) / "quillmark" / "print");
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/')
        candidates.push_back(fs::path(cache) / "quillmark" / "print");
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        candidates.push_back(fs::path(home) / ".cache" / "quillmark" / "print");
    for (const auto& dir : candidates)
        if (privateFolder(dir))
            return dir.string();
    error = candidates.empty() ? std::string("no folder for it (neither XDG_RUNTIME_DIR nor HOME is set)")
                               : "cannot make " + candidates.back().string();
    return std::nullopt;
}

// "system default destination: Office\n" gives "Office". Output without that prefix, or with no
// name after it, means there is no default printer.
std::optional<std::string> PrintDelivery::parseDefaultPrinter(const std::string& output) {
    static const std::string prefix = "system default destination: ";
    const size_t at = output.find(prefix);
    if (at == std::string::npos)
        return std::nullopt;
    std::string name = firstLine(output.substr(at + prefix.size()));
    if (name.empty())
        return std::nullopt;
    return name;
}

std::optional<std::string> PrintDelivery::defaultPrinter() {
    qmsync::ChildProcess lpstat;
    lpstat.argv = {"lpstat", "-d"};
    // Its words are read, so they must be the C locale's.
    lpstat.environment = {{"LC_ALL", "C"}, {"LANG", "C"}, {"LANGUAGE", std::nullopt}};
    lpstat.timeoutSeconds = 10;
    const auto result = lpstat.run();
    // A missing lpstat or a failed run counts as having no printer, which sends the file to the
    // viewer.
    if (!result.started || result.exitCode != 0)
        return std::nullopt;
    return parseDefaultPrinter(result.out);
}

void PrintDelivery::deliver(const std::string& path, const std::string& title, std::function<void(Outcome)> done) {
    // Asking CUPS may wait for its server; the window goes on meanwhile.
    foundation::dispatch::global().async([path, title, done = std::move(done)]() mutable {
        auto printer = defaultPrinter();
        if (!printer) {
            foundation::dispatch::main().async([path, done = std::move(done)]() mutable { openInViewer(path, std::move(done)); });
            return;
        }
        qmsync::ChildProcess lp;
        lp.argv = {"lp", "-d", *printer, "-t", title, path};
        lp.timeoutSeconds = 60;
        const auto result = lp.run();
        Outcome outcome;
        if (result.started && result.exitCode == 0) {
            outcome = {true, filled("PRINT_SENT", {*printer, path})};
        } else {
            std::string why = firstLine(result.err);
            // With nothing on lp's error output, the reason comes from how the run went. A failed
            // start is tested first, since only then does spawnError explain the failure.
            if (why.empty())
                why = !result.started ? std::string(std::strerror(result.spawnError))
                      : result.timedOut ? std::string("lp did not answer")
                                        : "lp ended with status " + std::to_string(result.exitCode);
            outcome = {false, filled("PRINT_FAILED_PRINTER", {*printer, why, path})};
        }
        foundation::dispatch::main().async([outcome = std::move(outcome), done = std::move(done)] { done(outcome); });
    });
}
