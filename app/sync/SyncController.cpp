/*
 * Runs the sync program as a child process and turns its exit code, its stderr and the status file
 * into state the planner can show. Requests go through queue() into m_queue, and startNext() takes
 * the first one when no child is running. The child's end wakes childEnded(), which works out the
 * outcome, announces it, may ask about a conflict and starts the next request. Separately, inotify
 * wakes filesChanged() when the account or status file changes. Callbacks hold weak pointers, so a
 * shared_ptr must own the controller before start().
 */
#include "app/sync/SyncController.h"

#include "platform/eventui/WriteOutcome.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/settings/SettingsSource.h"
#include "platform/settings/SettingsViewController.h"
#include "platform/store/EventStore.h"

#include <algorithm>
#include <any>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::shared_ptr<SyncController>& sharedSlot() {
    static std::shared_ptr<SyncController> controller;
    return controller;
}

// Compares resolved paths, so a symlink or a spelling such as "/a/../b" matches "/b". The weak
// form accepts folders that do not exist yet, and the error codes keep it from throwing.
bool sameFolder(const std::string& a, const std::string& b) {
    std::error_code ec1, ec2;
    return fs::weakly_canonical(a, ec1) == fs::weakly_canonical(b, ec2);
}

// The last line a program wrote, for a message.
std::string lastLine(const std::string& text) {
    // Trailing blanks and line ends are skipped first, so for "a\nboom\n" end is 5, the newline
    // before it is at 1, and the result is the four characters from 2: "boom".
    size_t end = text.find_last_not_of(" \t\r\n");
    if (end == std::string::npos)
        return {};
    size_t start = text.rfind('\n', end);
    start = start == std::string::npos ? 0 : start + 1;
    return text.substr(start, end - start + 1);
}

// One lasting empty list, so conflicts() can return a reference even when there is no status.
const std::vector<SyncConflict>& noConflicts() {
    static const std::vector<SyncConflict> none;
    return none;
}

} // namespace

SyncController::FileStamp SyncController::stampOf(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    // Seconds and nanoseconds become one number: 1 s and 5 ns give 1000000005. A file that cannot
    // be examined has the zero stamp, so its first appearance counts as a change.
    return {uint64_t(st.st_ino), int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

std::shared_ptr<SyncController> SyncController::shared() { return sharedSlot(); }

void SyncController::setShared(std::shared_ptr<SyncController> controller) { sharedSlot() = std::move(controller); }

SyncController::SyncController(std::string storeRoot) : m_storeRoot(std::move(storeRoot)) {}

SyncController::~SyncController() {
    stop();
    if (m_child.pid > 0) {
        // The run goes on by itself; only its exit status is collected.
        const pid_t pid = m_child.pid;
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
}

std::string SyncController::programPath() {
    // An empty variable counts as unset.
    if (const char* chosen = std::getenv("QM_SYNC_PROGRAM"); chosen && chosen[0])
        return chosen;
    char self[PATH_MAX];
    // readlink writes no terminating zero, so one byte is held back for it.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = '\0';
        const fs::path beside = fs::path(self).parent_path() / "quillmark-sync";
        if (::access(beside.c_str(), X_OK) == 0)
            return beside.string();
    }
    // Without a slash in the name, startNext() searches PATH for it.
    return "quillmark-sync";
}

int64_t SyncController::intervalMinutes() {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // Asked first because a missing setting must give the default, while a stored 0 means off.
    if (!defaults.objectForKey(IntervalKey))
        return DefaultIntervalMinutes;
    // A day at most: a larger number written by hand is no reason to never sync.
    return std::clamp<int64_t>(defaults.integerForKey(IntervalKey), 0, 24 * 60);
}

const std::vector<SyncConflict>& SyncController::conflicts() const {
    // The reference points into m_status, which readStatus() replaces. Copy what has to outlive
    // the next read.
    return m_status ? m_status->conflicts : noConflicts();
}

// ---------------------------------------------------------------- following

void SyncController::start() {
    if (m_started_)
        return;
    // Both are read before m_started_ is set, so readAccount() only records the setup here and
    // does not queue a sync of its own. The one sync of the start is queued further down.
    readAccount();
    readStatus(false);
    m_started_ = true;
    watchFiles();
    auto& center = foundation::NotificationCenter::defaultCenter();
    std::weak_ptr<SyncController> weak = weak_from_this();
    m_savedObserver = center.addObserver(store::EventStore::kSavedNotification, nullptr,
                                         [weak](const foundation::Notification&) {
                                             if (auto self = weak.lock())
                                                 self->armSaveDelay();
                                         });
    m_settingObserver = center.addObserver(settings::SettingsViewController::ValueChangedNotification, nullptr,
                                           [weak](const foundation::Notification& n) {
                                               // The pointer form of any_cast gives null for a
                                               // notification that carries something else, where
                                               // the reference form would throw.
                                               auto key = std::any_cast<std::string>(&n.userInfo);
                                               if (auto self = weak.lock(); self && key && *key == IntervalKey)
                                                   self->armInterval();
                                           });
    // queueSync() reaches startNext(), which announces whether or not the child could be started.
    // Only the other branch has to announce for itself.
    if (m_setup == Setup::Ready)
        queueSync();
    else
        announce();
    presentConflicts();
}

void SyncController::stop() {
    if (!m_started_)
        return;
    // Cleared first, since startNext() and armInterval() both check it and do nothing from here
    // on.
    m_started_ = false;
    auto& loop = foundation::RunLoop::main();
    loop.cancelTimer(m_intervalTimer);
    loop.cancelTimer(m_saveTimer);
    m_intervalTimer = m_saveTimer = 0;
    if (m_watch)
        loop.unwatchFd(m_watch);
    m_watch = 0;
    if (m_inotify >= 0)
        ::close(m_inotify);
    m_inotify = -1;
    m_savedObserver.reset();
    m_settingObserver.reset();
    m_queue.clear();
    // The child gets no signal. Only the planner's hold on it goes.
    releaseChild();
}

// Resetting m_child also makes isRunning() false, which startNext() needs before it can take the
// next request. Watches are removed before their descriptors are closed, so the loop never watches
// a closed number.
void SyncController::releaseChild() {
    auto& loop = foundation::RunLoop::main();
    if (m_child.pidWatch)
        loop.unwatchFd(m_child.pidWatch);
    if (m_child.errWatch)
        loop.unwatchFd(m_child.errWatch);
    loop.cancelTimer(m_child.poll);
    if (m_child.pidfd >= 0)
        ::close(m_child.pidfd);
    if (m_child.errFd >= 0)
        ::close(m_child.errFd);
    m_child = Child{};
}

void SyncController::readAccount() {
    std::string problem;
    auto account = syncstate::readAccount(problem);
    const Setup before = m_setup;
    m_account = account;
    if (!account)
        m_setup = Setup::NotSetUp;
    else
        m_setup = account->store.empty() || sameFolder(account->store, m_storeRoot) ? Setup::Ready : Setup::OtherStore;
    // The file is read again on each change, so a problem is printed only when its text differs
    // from the last one.
    if (!problem.empty() && problem != m_accountProblem)
        std::fprintf(stderr, "quillmark: sync: %s\n", problem.c_str());
    m_accountProblem = problem;
    // Only a change of setup while running has consequences. The same setup read again must
    // neither queue a sync nor cancel timers.
    if (!m_started_ || before == m_setup)
        return;
    if (m_setup == Setup::Ready) {
        // Set up while the planner runs: sync now and from then on.
        queueSync();
    } else {
        auto& loop = foundation::RunLoop::main();
        loop.cancelTimer(m_intervalTimer);
        loop.cancelTimer(m_saveTimer);
        m_intervalTimer = m_saveTimer = 0;
        // Waiting requests were meant for the setup that is gone. A child already running is left
        // to end normally.
        m_queue.clear();
    }
}

void SyncController::readStatus(bool announceChange) {
    std::string problem;
    auto status = syncstate::readStatus(problem);
    // The old values are compared before they are overwritten. Callers that announce anyway pass
    // false, so observers are not told twice.
    const bool changed = status != m_status || problem != m_statusProblem;
    m_status = std::move(status);
    m_statusProblem = problem;
    if (changed && announceChange)
        announce();
}

void SyncController::announce() {
    // An observer may drop the last reference to this controller during the first post, and the
    // second post still uses it.
    auto keep = shared_from_this();
    auto& center = foundation::NotificationCenter::defaultCenter();
    center.post(StateChangedNotification, this);
    center.post(settings::SettingsSource::ChangedNotification, this);
}

void SyncController::watchFiles() {
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify < 0)
        return; // the files are still read at every run's end
    // The folders are watched, not the files: a file replaced by rename is a new inode, and a
    // watch on the old one would miss it. The moves, creations and deletions in the mask cover
    // replacement and removal.
    const uint32_t mask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE;
    for (const fs::path& folder : {syncstate::statusFile().parent_path(), syncstate::accountFile().parent_path()}) {
        std::error_code ec;
        // A folder must exist to be watched, and before the first sync it may not.
        fs::create_directories(folder, ec);
        ::inotify_add_watch(m_inotify, folder.c_str(), mask);
    }
    std::weak_ptr<SyncController> weak = weak_from_this();
    m_watch = foundation::RunLoop::main().watchFd(m_inotify, [weak] {
        if (auto self = weak.lock())
            self->filesChanged();
    });
}

void SyncController::filesChanged() {
    // Events are read in place as structs, so the buffer needs their alignment.
    alignas(inotify_event) char buffer[4096];
    bool ours = false;
    for (;;) {
        // The descriptor does not block, so this reads until nothing is left and then ends with an
        // error result.
        const ssize_t n = ::read(m_inotify, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            auto* event = reinterpret_cast<inotify_event*>(buffer + at);
            const std::string name = event->len ? event->name : "";
            if (name == syncstate::statusFile().filename() || name == syncstate::accountFile().filename())
                ours = true;
            // Events vary in size. The name's padded length is part of the step: a 16-byte header
            // with len 16 moves on by 32.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    // Other files in these folders, such as temporary ones, cause no reading.
    if (!ours)
        return;
    const Setup before = m_setup;
    const auto account = m_account;
    readAccount();
    // The order matters: by the time url and user are compared, both accounts are known to be
    // present or both absent, so m_account can be dereferenced when account is set.
    const bool accountChanged = before != m_setup || (account.has_value() != m_account.has_value()) ||
                                (account && (account->url != m_account->url || account->user != m_account->user));
    // Stays silent when the account changed, because the announcement below then covers both.
    readStatus(!accountChanged);
    if (accountChanged)
        announce();
    presentConflicts();
}

// ---------------------------------------------------------------- scheduling

bool SyncController::syncNow() {
    if (m_setup != Setup::Ready)
        return false;
    queueSync();
    return true;
}

bool SyncController::resolve(const std::string& conflictId, Keep keep) {
    if (m_setup != Setup::Ready || conflictId.empty())
        return false;
    const char* side = keep == Keep::Local ? "local" : keep == Keep::Server ? "server" : "both";
    // The status file lists the conflict until a run rewrites it, so the id is marked now to keep
    // it from being asked again. childEnded() takes the mark back if the run fails.
    m_asked.insert(conflictId);
    queue({"resolve", conflictId, "--keep", side});
    // The choice reaches the server with the next sync.
    queueSync();
    return true;
}

void SyncController::queueSync() { queue({"now", "--store", m_storeRoot}); }

// Only waiting requests are compared, since the running one has left the queue. Three saves during
// a sync therefore add one more sync, which picks up what the running one may have missed.
void SyncController::queue(std::vector<std::string> args) {
    // Syncs waiting together are one sync.
    if (args.front() == "now" &&
        std::any_of(m_queue.begin(), m_queue.end(), [](const auto& q) { return q.front() == "now"; }))
        return;
    m_queue.push_back(std::move(args));
    startNext();
}

void SyncController::armSaveDelay() {
    if (m_setup != Setup::Ready)
        return;
    auto& loop = foundation::RunLoop::main();
    // Each save restarts the delay: saves at 0, 2 and 3 seconds lead to one sync at 7.
    loop.cancelTimer(m_saveTimer);
    std::weak_ptr<SyncController> weak = weak_from_this();
    m_saveTimer = loop.addTimer(SaveDelaySeconds, [weak] {
        if (auto self = weak.lock()) {
            // The timer has fired, so its id is forgotten before anything could try to cancel it.
            self->m_saveTimer = 0;
            self->queueSync();
        }
    });
}

// A one-shot timer, armed again by childEnded() after a sync. The interval thus runs from the end
// of one sync to the start of the next, and a long sync cannot pile up others. Cancelling first
// lets a changed setting take effect at once.
void SyncController::armInterval() {
    auto& loop = foundation::RunLoop::main();
    loop.cancelTimer(m_intervalTimer);
    m_intervalTimer = 0;
    const int64_t minutes = intervalMinutes();
    if (!m_started_ || m_setup != Setup::Ready || minutes <= 0)
        return;
    std::weak_ptr<SyncController> weak = weak_from_this();
    m_intervalTimer = loop.addTimer(double(minutes) * 60.0, [weak] {
        if (auto self = weak.lock()) {
            self->m_intervalTimer = 0;
            self->queueSync();
        }
    });
}

// ---------------------------------------------------------------- the child

void SyncController::startNext() {
    if (isRunning() || m_queue.empty() || !m_started_)
        return;
    std::vector<std::string> args = std::move(m_queue.front());
    m_queue.pop_front();
    const std::string program = programPath();

    int errPipe[2] = {-1, -1};
    // Without a pipe the run still goes ahead, and only its messages are not collected.
    if (::pipe2(errPipe, O_CLOEXEC) != 0)
        errPipe[0] = errPipe[1] = -1;
    posix_spawn_file_actions_t actions;
    // These actions run in the child in the order added: stderr must be put in place before
    // everything from 3 up is closed, the pipe's own number included.
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (errPipe[1] >= 0)
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // Nothing of the planner's (sockets, watches) is handed to the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Blocked and ignored signals are inherited across exec. An empty mask and default handling
    // let the child be stopped normally whatever the planner has set for itself.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD})
        sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> argvText;
    argvText.push_back(program);
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer into argvText, which must not change or go away before the spawn.
    for (auto& a : argvText)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // A run that leaves the status as it found it said nothing of its own.
    const FileStamp statusBefore = stampOf(syncstate::statusFile());
    // The stamp above has to be taken before the spawn, or a fast child could write its status
    // first and seem to have written nothing.
    pid_t pid = -1;
    const bool searchPath = program.find('/') == std::string::npos;
    const int rc = searchPath ? ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ)
                              : ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The planner's copy of the write end must go, or reading would never reach the end of the
    // pipe.
    if (errPipe[1] >= 0)
        ::close(errPipe[1]);
    if (rc != 0) {
        if (errPipe[0] >= 0)
            ::close(errPipe[0]);
        // posix_spawn returns the error number itself, so rc is used and not errno.
        m_runProblem = "cannot start " + program + ": " + std::strerror(rc);
        m_queue.clear(); // the others would fail the same way
        // No child means no childEnded(), so the next try is arranged here.
        if (args.front() == "now")
            armInterval();
        announce();
        return;
    }
    m_started.push_back(args);
    m_child = Child{};
    m_child.pid = pid;
    m_child.args = std::move(args);
    m_child.errFd = errPipe[0];
    m_child.statusBefore = statusBefore;
    std::weak_ptr<SyncController> weak = weak_from_this();
    auto& loop = foundation::RunLoop::main();
    if (m_child.errFd >= 0) {
        ::fcntl(m_child.errFd, F_SETFL, O_NONBLOCK);
        m_child.errWatch = loop.watchFd(m_child.errFd, [weak] {
            if (auto self = weak.lock())
                self->readChildErrors();
        });
    }
    // A pidfd becomes readable when the process ends, which lets the run loop report it without a
    // signal handler.
    m_child.pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    auto ended = [weak] {
        if (auto self = weak.lock())
            self->childEnded();
    };
    if (m_child.pidfd >= 0) {
        m_child.pidWatch = loop.watchFd(m_child.pidfd, ended);
    } else {
        // No pidfd (an old kernel): look for the end now and then.
        m_child.poll = loop.addTimer(0.25, ended, 0.25);
    }
    announce();
}

void SyncController::childEnded() {
    int status = 0;
    pid_t done = 0;
    do {
        // WNOHANG keeps the main thread from blocking; the polling timer in particular calls this
        // while the child still runs.
        done = ::waitpid(m_child.pid, &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done == 0)
        return; // still running
    // The last output may still be in the pipe. It is read, and the fields copied, before
    // releaseChild() closes the pipe and clears m_child.
    readChildErrors();
    const std::vector<std::string> args = m_child.args;
    const FileStamp before = m_child.statusBefore;
    const std::string errors = m_child.errors;
    releaseChild();

    const bool wroteStatus = !(stampOf(syncstate::statusFile()) == before);
    // -1 stands for a run with no exit code: ended by a signal, or waitpid itself failed.
    const int code = done > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::string program = programPath();
    const std::string said = lastLine(errors);
    std::string& problem = m_runProblem;
    problem.clear();
    readStatus(false);
    // A status still "running" after the run ended was left by a run that died.
    const bool unfinished = m_status && m_status->result == SyncRunStatus::Result::Running;
    // A problem is set only where the status file cannot speak for the run. Exit 1 with a newly
    // written, finished status leaves it empty, while exit 1 with an untouched status gives
    // "failed (exit 1)" and the last stderr line.
    if (code == 3) {
        readAccount(); // no longer set up
    } else if (done > 0 && WIFSIGNALED(status)) {
        problem = program + " stopped by signal " + std::to_string(WTERMSIG(status));
    } else if (code == 4) {
        problem = program + " refused the request" + (said.empty() ? "" : ": " + said);
    } else if ((code != 0 && !wroteStatus) || unfinished) {
        // It ended before it could say how in its status.
        problem = program + " failed (exit " + std::to_string(code) + ")" + (said.empty() ? "" : ": " + said);
    }
    if (args.front() == "resolve" && args.size() > 1) {
        // A choice that did not land is asked again, saying why; nothing of it is lost meanwhile.
        if (code != 0) {
            m_choiceFailed[args[1]] = said.empty() ? problem : said;
            m_asked.erase(args[1]);
        } else {
            m_choiceFailed.erase(args[1]);
        }
    }
    if (args.front() == "now")
        armInterval();
    announce();
    presentConflicts();
    startNext();
}

std::string SyncController::choiceFailure(const std::string& conflictId) const {
    auto it = m_choiceFailed.find(conflictId);
    if (it == m_choiceFailed.end())
        return {};
    // The store root is always a candidate. The folder of the conflict's calendar goes in front of
    // it when the conflict is still listed and names one.
    std::vector<std::string> folders{m_storeRoot};
    for (const auto& c : conflicts())
        if (c.id == conflictId && !c.calendar.empty())
            folders.insert(folders.begin(), m_storeRoot + "/" + c.calendar);
    store::StoreError error{store::StoreError::Code::Io, it->second,
                            store::EventStore::reasonOfFailure(it->second, folders)};
    return eventui::WriteOutcome::reasonText(error);
}

void SyncController::readChildErrors() {
    if (m_child.errFd < 0)
        return;
    char buffer[1024];
    for (;;) {
        const ssize_t n = ::read(m_child.errFd, buffer, sizeof buffer);
        if (n > 0) {
            m_child.errors.append(buffer, size_t(n));
            // Only the end is ever shown.
            if (m_child.errors.size() > 4096)
                m_child.errors.erase(0, m_child.errors.size() - 4096);
            continue;
        }
        // A pipe at its end stays readable, so a watch left on it would wake the loop again and
        // again. A negative result means nothing to read for now, and the watch stays.
        if (n == 0 && m_child.errWatch) {
            // The child closed its end: nothing more comes.
            foundation::RunLoop::main().unwatchFd(m_child.errWatch);
            m_child.errWatch = 0;
        }
        break;
    }
}

// ---------------------------------------------------------------- conflicts

void SyncController::askAboutConflicts() {
    m_asked.clear();
    presentConflicts();
}

void SyncController::presentConflicts() {
    // One question at a time. While m_asking is set, other calls return here, and the answer's
    // callback goes on to the next conflict.
    if (m_asking || !m_presenter || m_setup != Setup::Ready)
        return;
    const auto& listed = conflicts();
    auto next = std::find_if(listed.begin(), listed.end(), [this](const SyncConflict& c) { return !m_asked.count(c.id); });
    if (next == listed.end())
        return;
    // A copy, because the status holding the list may be replaced while the question is open.
    const SyncConflict conflict = *next;
    std::weak_ptr<SyncController> weak = weak_from_this();
    // Set before the presenter runs, since it may answer at once and the callback clears the flag.
    m_asking = true;
    const bool shown = m_presenter(conflict, [weak, id = conflict.id](std::optional<Keep> keep) {
        auto self = weak.lock();
        if (!self)
            return;
        self->m_asking = false;
        if (keep) {
            self->resolve(id, *keep);
        } else {
            // Later: not asked again until the user asks for it (the settings' button).
            for (const auto& c : self->conflicts())
                self->m_asked.insert(c.id);
            self->announce();
        }
        // After a choice this asks about the next unmarked conflict. After "later" the listed ones
        // are all marked, so it finds none.
        self->presentConflicts();
    });
    // Cleared so that the next change or finished run can try again with the same conflict, which
    // was not marked.
    if (!shown)
        m_asking = false;
}
