// quillmark-sync: sets up and runs the sync of the planner's calendars with a
// CalDAV server through vdirsyncer, and reports the result in words.

#include "SyncOptions.h"

#include "platform/sync/ChildProcess.h"
#include "platform/sync/RunLock.h"
#include "platform/sync/SyncAccount.h"
#include "platform/sync/SyncCollections.h"
#include "platform/sync/SyncConflicts.h"
#include "platform/sync/SyncFiles.h"
#include "platform/sync/SyncMemory.h"
#include "platform/sync/SyncPaths.h"
#include "platform/sync/SyncRunner.h"
#include "platform/sync/SyncStatus.h"

#include <unicode/locid.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace qmsync;

// Prefix of the error lines, which go to stderr as "quillmark-sync: message".
constexpr const char* Name = "quillmark-sync";
// These values become the process's exit status. A sync run's own exitCode is returned unchanged
// beside them and printOutcome compares it with a bare 1, so the numbers here have to stay in step
// with the runner's.
enum Exit { Done = 0, Failed = 1, ConflictsRemain = 2, NotSetUp = 3, BadUsage = 4 };

// Asks the kernel for the running binary, which gives the right path even when the shell found the
// program through PATH. argv[0] is only the fallback, resolved against the current folder, so this
// has to run before any change of folder.
std::string selfPath(const char* argv0) {
    std::error_code ec;
    auto p = fs::read_symlink("/proc/self/exe", ec);
    if (!ec)
        return p.string();
    return fs::absolute(argv0, ec).string();
}

// Gives a folder one spelling, because setup and now compare store paths as text. From /home,
// "cal/../plan/" becomes "/home/plan/" and then "/home/plan". The size check keeps the root "/"
// from being stripped to nothing. Symbolic links are not resolved.
std::string absoluteFolder(const std::string& dir) {
    std::error_code ec;
    fs::path p = fs::absolute(dir, ec).lexically_normal();
    std::string s = p.string();
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

// Prints the message and hands the code back, so that a caller can report and return in one
// statement.
int fail(const std::string& message, int code) {
    std::fprintf(stderr, "%s: %s\n", Name, message.c_str());
    return code;
}

// A failed run (exit code 1) reports on stderr, other outcomes on stdout. Errors that name no
// calendar are skipped in the list below the summary. Each conflict is printed with the command
// that settles it, and an item without a title shows its uid.
void printOutcome(const SyncRunner::Outcome& o) {
    FILE* out = o.exitCode == 1 ? stderr : stdout;
    std::fprintf(out, "%s\n", o.summary.c_str());
    for (const auto& e : o.status.errors) {
        if (!e.calendar.empty())
            std::fprintf(out, "  calendar %s: %s\n", e.calendar.c_str(), e.message.c_str());
    }
    for (const auto& c : o.status.conflicts) {
        std::fprintf(out, "  \"%s\" in %s: quillmark-sync resolve %s --keep local|server|both\n",
                     (c.title.empty() ? c.uid : c.title).c_str(), c.calendar.c_str(), c.id.c_str());
    }
}

// Holds the lock for as long as the caller keeps the returned pointer. Recovery runs only once the
// lock is held, as otherwise it could mistake another process's setup in progress for an
// interrupted one. On null the reason has already been printed, so callers just return Failed.
std::unique_ptr<RunLock> lockRuns() {
    std::string error;
    auto lock = RunLock::acquire(SyncPaths::lockFile(), true, &error);
    if (!lock)
        std::fprintf(stderr, "%s: %s\n", Name, error.c_str());
    else
        SyncMemory::recoverInterrupted(); // a setup stopped half-way
    return lock;
}

// Works in steps that can be undone: check the server, set the old memory aside, save the account,
// run once, then either restore or discard what was set aside. The arguments and the vdirsyncer
// program are checked before the lock is taken.
int setup(const SyncOptions& o, const std::string& self) {
    if (auto bad = SyncAccount::checkUrl(o.url); !bad.empty())
        return fail(bad + ".", BadUsage);
    SyncAccount account;
    account.url = o.url;
    account.user = o.user;
    if (o.passwordCommand) {
        // The split gives no value for unbalanced quotes, and an empty list means there is no
        // program to run; both are bad usage.
        auto words = SyncAccount::splitCommand(*o.passwordCommand);
        if (!words || words->empty())
            return fail("--password-command needs a command (with balanced quotes).", BadUsage);
        account.passwordCommand = *words;
    }
    account.store = absoluteFolder(o.store ? *o.store : SyncPaths::defaultStore().string());
    if (!ChildProcess::find("vdirsyncer"))
        return fail("vdirsyncer is not installed; install it with: sudo apt install vdirsyncer", Failed);

    auto lock = lockRuns();
    if (!lock)
        return Failed;
    SyncRunner::Settings settings;
    settings.program = self;
    SyncRunner runner(account, settings);
    // The new address and login first: a setup that cannot reach the server
    // changes nothing, so the next sync still knows what was deleted where.
    std::string failure;
    if (!runner.check(failure))
        return fail("Sync is not set up: " + failure, Failed);

    auto previousAccount = SyncAccount::load();
    // Address, user and store must all match for the memory to carry over. A changed password
    // command alone does not count as another server.
    const bool sameServer = previousAccount && previousAccount->url == account.url &&
                            previousAccount->user == account.user && previousAccount->store == account.store;
    // What vdirsyncer remembers of another server or store would read as
    // items deleted on one side: the new one starts afresh, the old memory
    // waits until this setup has worked.
    if (!sameServer && (previousAccount || SyncMemory::hasMemory()))
        std::printf("This computer's sync memory starts afresh for %s at %s; the old one is kept until this "
                    "setup has worked.\n",
                    account.user.c_str(), account.url.c_str());
    std::string error;
    if (!SyncMemory::setAside(!sameServer, &error))
        return fail("Sync is not set up: " + error, Failed);
    if (!account.save(SyncPaths::accountFile(), &error)) {
        // Restoring with null leaves error untouched, so the message below still tells why the
        // save failed.
        SyncMemory::restore(nullptr);
        return fail(error, Failed);
    }

    auto outcome = runner.run(true);
    // The test is discovery, not the exit code: a run that found the calendars but ended with
    // errors or conflicts still leaves sync set up, and its code is returned at the end.
    if (!outcome.discovered) {
        // The server's calendars were not found after all: everything as it was.
        std::string why;
        if (!SyncMemory::restore(&why))
            std::fprintf(stderr, "%s: the old sync memory could not be put back: %s\n", Name, why.c_str());
        return fail("Sync is not set up: " + outcome.summary, Failed);
    }
    // The point of no return: after this there is no old memory left to restore.
    SyncMemory::discard();
    std::printf("Sync is set up for %s at %s, with the calendars in %s.\n", account.user.c_str(),
                account.url.c_str(), account.store.c_str());
    if (auto cols = SyncCollections::load()) {
        std::string list;
        for (const auto& c : cols->collections) {
            std::string title = c.folder;
            // The calendar's title is the first line of its displayname file, so "Work\n" gives
            // "Work". A missing or empty file leaves the folder name in place.
            if (auto name = SyncFiles::read(fs::path(account.store) / c.folder / "displayname", 4096);
                name && !name->empty())
                title = name->substr(0, name->find('\n'));
            const char* kind = c.events && c.tasks ? "events and tasks" : c.events ? "events" : c.tasks ? "tasks" : "other";
            list += (list.empty() ? "" : ", ") + title + " (" + kind + ")";
        }
        std::printf("Calendars from the server: %s.\n", list.c_str());
    }
    if (!account.passwordCommand) {
        std::printf("The password comes from the secret service: secret-tool lookup service quillmark-sync "
                    "user %s server %s\n",
                    account.user.c_str(), account.host().c_str());
    }
    printOutcome(outcome);
    return outcome.exitCode;
}

// Tells a missing setup (NotSetUp, with the command to run) from an account that exists but cannot
// be loaded (Failed, with the loader's message). The code is written only when the result is
// empty.
std::optional<SyncAccount> accountOrExplain(int& code) {
    std::string error;
    auto account = SyncAccount::load(&error);
    if (!account) {
        code = SyncAccount::isSetUp() ? Failed : NotSetUp;
        if (code == NotSetUp)
            error = "sync is not set up; run: quillmark-sync setup URL --user NAME";
        fail(error, code);
    }
    return account;
}

int now(const SyncOptions& o, const std::string& self) {
    int code = Done;
    auto account = accountOrExplain(code);
    if (!account)
        return code;
    if (o.store) {
        std::error_code ec;
        // Either match is enough. The first sees through symbolic links but yields false when a
        // folder does not exist; the text comparison then decides.
        if (!fs::equivalent(absoluteFolder(*o.store), account->store, ec) &&
            absoluteFolder(*o.store) != account->store)
            return fail("sync is set up for the calendars in " + account->store + ", not " + *o.store, BadUsage);
    }
    auto lock = lockRuns();
    if (!lock)
        return Failed;
    SyncRunner::Settings settings;
    settings.program = self;
    auto outcome = SyncRunner(*account, settings).run(false);
    printOutcome(outcome);
    return outcome.exitCode;
}

int status() {
    auto s = SyncStatus::load();
    // Comes before the test of the loaded status, so a status left behind without an account still
    // reports NotSetUp.
    if (!SyncAccount::isSetUp()) {
        std::printf("Sync is not set up; run: quillmark-sync setup URL --user NAME\n");
        return NotSetUp;
    }
    if (!s) {
        std::printf("Sync is set up; no sync has run yet.\n");
        return Done;
    }
    std::fputs(s->describe().c_str(), stdout);
    switch (s->result) {
    case SyncStatus::Result::Failed: return Failed;
    case SyncStatus::Result::Conflicts: return ConflictsRemain;
    default: return Done;
    }
}

int resolve(const SyncOptions& o, const std::string& self) {
    int code = Done;
    auto account = accountOrExplain(code);
    if (!account)
        return code;
    auto keep = SyncConflicts::keepFromName(o.keep);
    auto lock = lockRuns();
    if (!lock)
        return Failed;
    SyncConflicts conflicts;
    auto record = conflicts.find(o.conflictId);
    std::string error;
    // A conflict that already carries a decision is no longer open and cannot be decided again.
    if (!record || !record->decision.empty())
        return fail("no open conflict " + o.conflictId + " (quillmark-sync status lists them)", Failed);
    if (!conflicts.decide(o.conflictId, *keep, account->store, &error))
        return fail(error, Failed);
    const char* what = *keep == SyncConflicts::Keep::Local    ? "this computer's version"
                       : *keep == SyncConflicts::Keep::Server ? "the server's version"
                                                               : "both versions";
    std::printf("Keeping %s of \"%s\".\n", what, record->title.c_str());
    SyncRunner::Settings settings;
    settings.program = self;
    // The decision is followed by a normal sync under the same lock, and that run's result becomes
    // the exit code.
    auto outcome = SyncRunner(*account, settings).run(false);
    printOutcome(outcome);
    return outcome.exitCode;
}

int recordConflict(const SyncOptions& o) {
    auto account = SyncAccount::load();
    if (!account)
        return 1; // vdirsyncer then leaves the item as it is on both sides
    const char* run = std::getenv("QM_SYNC_RUN_ID");
    // Without a run id in the environment an empty one is passed on.
    return SyncConflicts().handleFromVdirsyncer(account->store, o.files[0], o.files[1], run ? run : "");
}

} // namespace

int main(int argc, char** argv) {
    // Takes the locale from the environment; without this call the C library stays in the "C"
    // locale.
    std::setlocale(LC_ALL, "");
    std::string error;
    auto options = SyncOptions::parse(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "%s: %s\n%s", Name, error.c_str(), SyncOptions::usage());
        return BadUsage;
    }
    std::string self = selfPath(argv[0]);
    switch (options->command) {
    case SyncOptions::Command::Help:
        std::fputs(SyncOptions::usage(), stdout);
        return Done;
    case SyncOptions::Command::Version:
        std::printf("%s %s\n", Name, QM_VERSION);
        return Done;
    case SyncOptions::Command::Setup: return setup(*options, self);
    case SyncOptions::Command::Now: return now(*options, self);
    case SyncOptions::Command::Status: return status();
    case SyncOptions::Command::Resolve: return resolve(*options, self);
    case SyncOptions::Command::RecordConflict: return recordConflict(*options);
    }
    return BadUsage;
}
