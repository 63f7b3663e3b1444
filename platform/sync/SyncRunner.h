#pragma once

#include "platform/sync/SyncAccount.h"
#include "platform/sync/SyncStatus.h"
#include "platform/sync/VdirsyncerOutput.h"

#include <filesystem>
#include <string>
#include <vector>

namespace qmsync {

// One sync with vdirsyncer: writes our configuration, discovers the
// server's collections when due, syncs items (retrying calendars that failed,
// as a save racing the sync does), syncs names and colours, records which
// collections hold events and which tasks, and writes the status file at the
// start and the end. The caller holds the run lock.
class SyncRunner {
public:
    struct Settings {
        std::string program;                 // this program, for vdirsyncer's conflict command
        std::string vdirsyncer = "vdirsyncer";
        double timeoutSeconds = 900;         // for each vdirsyncer call
        int discoverySeconds = 900;          // new server calendars, names and colours at most this late
        int retries = 2;                     // more tries for calendars that failed
    };
    struct Outcome {
        int exitCode = 1; // 0 done, 1 failed, 2 conflicts remain
        std::string summary;
        SyncStatus status;
        bool discovered = false; // the server's calendars were found in this run
    };

    SyncRunner(SyncAccount account, Settings settings);

    // First run after setup: always discovers.
    Outcome run(bool forceDiscovery);

    // Asks the server for its calendars with the account's address and login,
    // in a scratch folder of its own: no file of the store or of sync changes.
    // False with the reason in words.
    bool check(std::string& failure);

    // The words for a vdirsyncer failure, naming the account where it helps.
    std::string troubleMessage(VdirsyncerOutput::Trouble trouble, const std::string& detail) const;

    // The marker word of our conflict command in vdirsyncer's configuration.
    static constexpr const char* ConflictCommand = "record-conflict";

private:
    struct Call {
        bool started = false;
        bool timedOut = false;
        VdirsyncerOutput output;
    };
    Call vdirsyncer(const std::vector<std::string>& args, const std::string& answers,
                    const std::filesystem::path& config);
    Call vdirsyncer(const std::vector<std::string>& args, const std::string& answers);
    bool discover(std::string& failure);
    // The failure of a discovery, or empty when it found calendars.
    std::string discoveryFailure(const Call& call) const;
    void recordCollectionTypes(const std::vector<std::string>& collections);
    Outcome finish(SyncStatus& status, const std::string& failure);

    SyncAccount m_account;
    Settings m_settings;
    std::string m_runId;
    bool m_discovered = false;
    std::vector<std::string> m_collections; // as the last discovery found them
};

} // namespace qmsync
