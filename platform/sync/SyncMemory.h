#pragma once

#include <filesystem>
#include <string>

namespace qmsync {

// What this computer's sync remembers of its account while a setup replaces
// it: the account, our vdirsyncer configuration, the last status and, for a
// setup to another server (or user, or store), vdirsyncer's status, the kept
// conflicts and the calendars' kinds. `setAside` keeps all of it in one
// folder beside the state; `restore` puts it back exactly (a failed setup),
// `discard` drops it (a setup that worked). A setup stopped half-way is
// finished by `recoverInterrupted` under the next run's lock.
class SyncMemory {
public:
    // The folder the old memory waits in: $XDG_STATE_HOME/quillmark/sync-previous.
    static std::filesystem::path previousFolder();

    // `fresh`: the new setup starts with no memory (vdirsyncer's status,
    // conflicts and kinds move aside too). False with a reason when nothing
    // could be kept aside; then nothing was changed.
    static bool setAside(bool fresh, std::string* error);
    // Whether a setup is under way (something was set aside).
    static bool pending();
    static bool restore(std::string* error);
    static void discard();
    // A setup stopped before the new server's calendars were found is undone;
    // one stopped later is kept (its items may have moved already).
    static void recoverInterrupted();
    // Whether there is anything a fresh start would forget.
    static bool hasMemory();
};

} // namespace qmsync
