/*
 * Keeps a way back while sync is set up again: the old settings are copied, and for a fresh setup
 * the sync state folders are moved, into one folder under the state folder. A manifest there
 * records what existed, and both putting back and cleaning up go by it. Setting aside comes first;
 * afterwards the kept folder is either restored or discarded. When neither happened, the recovery
 * step chooses between them from the manifest and the time of the discovery stamp.
 */
#include "platform/sync/SyncMemory.h"

#include "platform/sync/SyncFiles.h"
#include "platform/sync/SyncPaths.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <vector>

namespace qmsync {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// `name` is both the entry's name in the kept folder and its key in the manifest. `place` is a
// function, so the live path is asked for at each use, not fixed when the static lists are built.
struct Kept {
    const char* name;
    fs::path (*place)();
};

// Small files: copied, since the config and state homes may be on different disks.
const std::vector<Kept>& keptFiles() {
    static const std::vector<Kept> files = {{"account.json", &SyncPaths::accountFile},
                                            {"vdirsyncer.conf", &SyncPaths::vdirsyncerConfigFile},
                                            {"sync-status.json", &SyncPaths::statusFile},
                                            {"collections.json", &SyncPaths::collectionsFile}};
    return files;
}

// Folders beside the previous one in the state folder: moved whole.
const std::vector<Kept>& keptFolders() {
    static const std::vector<Kept> folders = {{"vdirsyncer", &SyncPaths::vdirsyncerStatusFolder},
                                              {"sync-conflicts", &SyncPaths::conflictsFolder}};
    return folders;
}

fs::path manifestFile() {
    return SyncMemory::previousFolder() / "manifest.json";
}

// Lies inside a folder that a fresh setup moves away, so the old stamp goes with it and one found
// there later is new.
fs::path discoveryStamp() {
    return SyncPaths::vdirsyncerStatusFolder() / "quillmark-discovered";
}

unsigned modeOf(const fs::path& file) {
    std::error_code ec;
    auto perms = fs::status(file, ec).permissions();
    return ec ? 0600u : static_cast<unsigned>(perms) & 0777u;
}

// Does not follow links, so a dangling link counts as there; a path that cannot be examined counts
// as absent.
bool isThere(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

} // namespace

fs::path SyncMemory::previousFolder() {
    return SyncPaths::stateFolder() / "sync-previous";
}

// The manifest is written last and arrives with the rename of the whole folder, so its presence
// means the file copies are complete.
bool SyncMemory::pending() {
    return isThere(manifestFile());
}

bool SyncMemory::hasMemory() {
    for (const auto& f : keptFolders()) {
        if (isThere(f.place()))
            return true;
    }
    return isThere(SyncPaths::collectionsFile());
}

// With `fresh`, the state folders and the collections file leave their places; otherwise only
// copies are made and the live state stays as it is. On false, `error` holds the reason.
bool SyncMemory::setAside(bool fresh, std::string* error) {
    std::error_code ec;
    const fs::path previous = previousFolder();
    const fs::path building = SyncPaths::stateFolder() / ".sync-previous.tmp";
    fs::remove_all(building, ec);
    if (isThere(previous)) {
        // An older setup's leftovers: settle them first.
        recoverInterrupted();
        fs::remove_all(previous, ec);
    }
    fs::create_directories(building, ec);
    if (ec) {
        if (error)
            *error = "cannot write in " + SyncPaths::stateFolder().string() + ": " + ec.message();
        return false;
    }
    // Absent files are recorded as well: "collections.json": false tells restore() to delete one
    // that the setup created.
    json manifest = {{"fresh", fresh}, {"files", json::object()}, {"folders", json::object()}};
    for (const auto& f : keptFiles()) {
        const fs::path place = f.place();
        const bool there = isThere(place);
        manifest["files"][f.name] = there;
        if (!there)
            continue;
        auto text = SyncFiles::read(place);
        if (!text || !SyncFiles::writeAtomically(building / f.name, *text, modeOf(place), error)) {
            if (error && !text)
                *error = "cannot read " + place.string();
            fs::remove_all(building, ec);
            return false;
        }
    }
    for (const auto& f : keptFolders())
        manifest["folders"][f.name] = fresh && isThere(f.place());
    if (!SyncFiles::writeAtomically(building / "manifest.json", manifest.dump(2) + "\n", 0600, error)) {
        fs::remove_all(building, ec);
        return false;
    }
    // From here on the old state can be put back. The folders move only after this, so a stop
    // halfway through the moves still leaves a manifest to recover by.
    fs::rename(building, previous, ec);
    if (ec) {
        if (error)
            *error = "cannot keep the old sync memory: " + ec.message();
        fs::remove_all(building, ec);
        return false;
    }
    if (!fresh)
        return true;
    for (const auto& f : keptFolders()) {
        if (!manifest["folders"][f.name].get<bool>())
            continue;
        fs::rename(f.place(), previous / f.name, ec);
        if (ec) {
            std::string reason = ec.message();
            // Folders not moved yet are skipped there, so this undoes just the moves that were
            // made.
            restore(nullptr);
            if (error)
                *error = "cannot keep the old sync memory: " + reason;
            return false;
        }
    }
    // The new server's kinds are found again.
    fs::remove(SyncPaths::collectionsFile(), ec);
    return true;
}

// Can be run again after a partial failure: files are copied back rather than moved, and a folder
// already put back is no longer in `previous`, so it is skipped.
bool SyncMemory::restore(std::string* error) {
    const fs::path previous = previousFolder();
    auto text = SyncFiles::read(manifestFile());
    // Parsing without exceptions: broken text gives a discarded value, which fails the object
    // check below just as a missing file does.
    json manifest = text ? json::parse(*text, nullptr, false) : json();
    if (!manifest.is_object()) {
        if (error)
            *error = "the old sync memory in " + previous.string() + " cannot be read";
        return false;
    }
    bool ok = true;
    std::error_code ec;
    const json files = manifest.value("files", json::object());
    for (const auto& f : keptFiles()) {
        const fs::path place = f.place();
        if (files.value(f.name, false)) {
            auto kept = SyncFiles::read(previous / f.name);
            std::string why;
            if (!kept || !SyncFiles::writeAtomically(place, *kept, modeOf(previous / f.name), &why)) {
                ok = false;
                if (error)
                    *error = why.empty() ? "cannot read " + (previous / f.name).string() : why;
            }
        } else {
            fs::remove(place, ec);
        }
    }
    if (manifest.value("fresh", false)) {
        const json folders = manifest.value("folders", json::object());
        for (const auto& f : keptFolders()) {
            const fs::path place = f.place();
            const fs::path kept = previous / f.name;
            if (folders.value(f.name, false)) {
                // Not moved yet when a setup stopped early: then it is still the old one.
                if (!isThere(kept))
                    continue;
                // A rename cannot replace a folder that has entries, so what the new setup made
                // goes first.
                fs::remove_all(place, ec);
                fs::rename(kept, place, ec);
                if (ec) {
                    ok = false;
                    if (error)
                        *error = "cannot put back " + place.string() + ": " + ec.message();
                }
            } else {
                fs::remove_all(place, ec);
            }
        }
    }
    // After a failure the kept folder and its manifest stay, so pending() remains true.
    if (ok)
        fs::remove_all(previous, ec);
    return ok;
}

void SyncMemory::discard() {
    std::error_code ec;
    fs::remove_all(previousFolder(), ec);
}

void SyncMemory::recoverInterrupted() {
    if (!pending()) {
        discard(); // a folder without its manifest holds nothing to put back
        return;
    }
    auto text = SyncFiles::read(manifestFile());
    json manifest = text ? json::parse(*text, nullptr, false) : json();
    const bool fresh = manifest.is_object() && manifest.value("fresh", false);
    std::error_code ec1, ec2;
    auto stamp = fs::last_write_time(discoveryStamp(), ec1);
    auto begun = fs::last_write_time(manifestFile(), ec2);
    // The new server answered after the setup began: what it brought stays.
    const bool found = !ec1 && !ec2 && stamp >= begun;
    // A manifest from 10:00 with a stamp from 10:05 means the fresh setup got through, so the old
    // state is dropped; a stamp from 09:50, or none, brings the old state back. A setup that was
    // not fresh moved no folders, so its copies are simply dropped.
    if (fresh ? found : true) {
        discard();
        return;
    }
    restore(nullptr);
}

} // namespace qmsync
