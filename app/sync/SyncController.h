#pragma once

#include "app/sync/SyncState.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Runs `quillmark-sync` for the planner when sync is set up for its store: at
// start, a few seconds after the planner's own saves, every N minutes (the
// interval setting) and on demand; answers conflicts with `resolve`. One run
// at a time: what comes meanwhile waits for it, and waiting syncs fold into
// one. Children start from an argument vector, never through a shell. It
// follows the status file (runs started elsewhere too) and announces every
// change of what it knows with StateChangedNotification, on the main thread.
// Lives on the main thread.
class SyncController : public std::enable_shared_from_this<SyncController> {
public:
    static constexpr const char* StateChangedNotification = "QMSyncStateChangedNotification";
    // Minutes between syncs; 0 is off.
    static constexpr const char* IntervalKey = "pref_syncInterval";
    static constexpr int64_t DefaultIntervalMinutes = 15;
    // Quiet time after the planner's last save before its sync.
    static constexpr double SaveDelaySeconds = 4;

    enum class Setup { NotSetUp, OtherStore, Ready };
    enum class Keep { Local, Server, Both };

    // The planner's one controller; null before setShared.
    static std::shared_ptr<SyncController> shared();
    static void setShared(std::shared_ptr<SyncController> controller);

    explicit SyncController(std::string storeRoot);
    ~SyncController();
    SyncController(const SyncController&) = delete;
    SyncController& operator=(const SyncController&) = delete;

    // Reads the account and the last status, follows both files, the saves and
    // the interval setting; syncs once when set up.
    void start();
    // Stops following; a run under way finishes on its own.
    void stop();

    // On demand (Sync Now, the key). False when sync is not set up for this store.
    bool syncNow();
    // Ends a conflict; a sync follows so the choice reaches the server.
    bool resolve(const std::string& conflictId, Keep keep);

    Setup setup() const { return m_setup; }
    const std::optional<SyncAccount>& account() const { return m_account; }
    // The last status file read; nothing before the first run.
    const std::optional<SyncRunStatus>& status() const { return m_status; }
    // Why the last run gave no status of its own (the program missing, crashed,
    // its status unreadable); empty when it did.
    const std::string& problem() const { return m_runProblem.empty() ? m_statusProblem : m_runProblem; }
    bool isRunning() const { return m_child.pid > 0; }
    // Conflicts still listed, in the status's order.
    const std::vector<SyncConflict>& conflicts() const;

    // Minutes between syncs, from the setting.
    static int64_t intervalMinutes();
    // QM_SYNC_PROGRAM, else quillmark-sync beside this program, else on PATH.
    static std::string programPath();

    // Conflicts are shown by this (the planner's alert; tests swap it). It
    // returns false when it could not show one now; it is asked again later.
    using ConflictPresenter = std::function<bool(const SyncConflict&, std::function<void(std::optional<Keep>)> answer)>;
    void setConflictPresenter(ConflictPresenter presenter) { m_presenter = std::move(presenter); }
    // Asks again about conflicts put off with "later" (the settings' button).
    void askAboutConflicts();
    // Why the last answer to a conflict did not land, in the user's words; empty
    // when it did. Such a conflict is asked again with this said.
    std::string choiceFailure(const std::string& conflictId) const;

    // The argument vectors (after the program) of the runs started so far (tests, diagnosis).
    const std::vector<std::vector<std::string>>& started() const { return m_started; }

private:
    // One version of a file written by rename: a new run writes a new one.
    struct FileStamp {
        uint64_t inode = 0;
        int64_t mtime = 0;
        bool operator==(const FileStamp&) const = default;
    };
    static FileStamp stampOf(const std::filesystem::path& path);

    struct Child {
        pid_t pid = -1;
        int pidfd = -1;
        int errFd = -1;
        foundation::RunLoop::Id pidWatch = 0, errWatch = 0, poll = 0;
        std::string errors; // the tail of what it wrote to stderr
        std::vector<std::string> args;
        FileStamp statusBefore; // the status this run found
    };

    void readAccount();
    void readStatus(bool announce);
    void announce();
    void queue(std::vector<std::string> args);
    void queueSync();
    void startNext();
    void childEnded();
    // Stops watching the child and closes its descriptors.
    void releaseChild();
    void readChildErrors();
    void armInterval();
    void armSaveDelay();
    void watchFiles();
    void filesChanged();
    void presentConflicts();

    std::string m_storeRoot;
    bool m_started_ = false;
    Setup m_setup = Setup::NotSetUp;
    std::optional<SyncAccount> m_account;
    std::optional<SyncRunStatus> m_status;
    std::string m_runProblem;    // the last run of ours ended without a status of its own
    std::string m_statusProblem; // the status file cannot be read
    std::string m_accountProblem;
    std::deque<std::vector<std::string>> m_queue;
    Child m_child;
    std::vector<std::vector<std::string>> m_started;
    foundation::RunLoop::Id m_intervalTimer = 0, m_saveTimer = 0, m_watch = 0;
    int m_inotify = -1;
    foundation::ObserverToken m_savedObserver, m_settingObserver;
    ConflictPresenter m_presenter;
    std::set<std::string> m_asked; // conflicts answered or put off in this run of the planner
    std::map<std::string, std::string> m_choiceFailed; // conflict id: what its failed resolve said
    bool m_asking = false;
};
