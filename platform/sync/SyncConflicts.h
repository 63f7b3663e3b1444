#pragma once

#include "platform/sync/SyncStatus.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qmsync {

// Items changed here and on the server between two syncs. vdirsyncer hands
// both versions to our conflict command; we keep a copy of each and leave
// both sides as they are until the user decides, so nothing is lost. The
// decision is applied by vdirsyncer itself in the next run, with its own
// checks that neither side changed meanwhile.
class SyncConflicts {
public:
    enum class Keep { Local, Server, Both };

    struct Record {
        std::string id;
        std::string calendar;
        std::string uid;
        std::string title;
        std::string localPath; // the item's file in the store when found
        std::string decision;  // empty, "local" or "server"
        std::string lastRun;
        std::filesystem::path folder;
        std::filesystem::path localCopy() const { return folder / "local.ics"; }
        std::filesystem::path serverCopy() const { return folder / "server.ics"; }
    };

    // What the conflict command returns to vdirsyncer when it kept both
    // versions and left the item alone (any other failure also leaves it alone).
    static constexpr int KeptExitCode = 75;

    explicit SyncConflicts(std::filesystem::path folder);
    SyncConflicts();

    std::vector<Record> all() const;
    std::optional<Record> find(const std::string& id) const;
    // The records still waiting for the user, as the status file lists them.
    std::vector<SyncStatus::Conflict> open() const;

    // vdirsyncer's conflict command: `localTemp` and `serverTemp` hold the two
    // versions. Applies a decision the user made for this item (the winner is
    // written into the other file, return 0) or keeps both versions
    // (returns KeptExitCode).
    int handleFromVdirsyncer(const std::filesystem::path& store, const std::filesystem::path& localTemp,
                             const std::filesystem::path& serverTemp, const std::string& runId) const;

    // The user's choice; with Both this computer's version is first saved as a
    // new item (new UID) in the same calendar. False with a one-line reason.
    bool decide(const std::string& id, Keep keep, const std::filesystem::path& store, std::string* error) const;

    // Conflicts of calendars that synced cleanly in run `runId` without
    // vdirsyncer asking about them again have ended (e.g. resolved elsewhere).
    void dropVanished(const std::set<std::string>& cleanCalendars, const std::string& runId) const;

    static std::string makeId(const std::string& calendar, const std::string& uid);
    static std::optional<Keep> keepFromName(const std::string& name);

private:
    bool writeRecord(const Record& r, std::string* error = nullptr) const;
    std::filesystem::path m_folder;
};

} // namespace qmsync
