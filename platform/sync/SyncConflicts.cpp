/*
 * Keeps both versions of an item that vdirsyncer reports as conflicting, and applies the user's
 * choice when the same conflict is reported again. Each conflict has a folder named by its id,
 * with two copies and a record.json. The handler first stores an open record, decide() writes the
 * choice into it, and a later handler call carries it out and deletes the folder. Conflicts that
 * no longer turn up are cleared by dropVanished().
 */
#include "platform/sync/SyncConflicts.h"

#include "platform/sync/IcsText.h"
#include "platform/sync/SyncFiles.h"
#include "platform/sync/SyncPaths.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

namespace qmsync {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct Found {
    std::string calendar;
    fs::path path;
};

// The store file vdirsyncer read as this computer's version: same bytes, or
// failing that (changed meanwhile) the same UID.
std::optional<Found> findInStore(const fs::path& store, const std::string& content, const std::string& uid) {
    std::error_code ec;
    std::optional<Found> byUid;
    for (fs::directory_iterator cal(store, ec), end; !ec && cal != end; cal.increment(ec)) {
        std::string name = cal->path().filename().string();
        if (name.empty() || name[0] == '.' || !cal->is_directory(ec))
            continue;
        // Each level has its own error code, so an unreadable calendar or a file that vanishes
        // meanwhile is skipped without ending the whole search.
        std::error_code ec2;
        for (fs::directory_iterator item(cal->path(), ec2), iend; !ec2 && item != iend; item.increment(ec2)) {
            const auto& p = item->path();
            std::string file = p.filename().string();
            if (p.extension() != ".ics" || file[0] == '.')
                continue;
            std::error_code ec3;
            auto size = fs::file_size(p, ec3);
            if (ec3)
                continue;
            // Comparing sizes first saves reading files that cannot be equal.
            if (size == content.size()) {
                if (auto text = SyncFiles::read(p); text && *text == content)
                    return Found{name, p};
            }
            // The first UID match is only remembered, since a file with the exact bytes may still
            // follow and is the better answer.
            if (!byUid && !uid.empty()) {
                if (auto text = SyncFiles::read(p); text && IcsText::firstValue(*text, "UID") == uid)
                    byUid = Found{name, p};
            }
        }
    }
    return byUid;
}

} // namespace

SyncConflicts::SyncConflicts(fs::path folder) : m_folder(std::move(folder)) {}
SyncConflicts::SyncConflicts() : m_folder(SyncPaths::conflictsFolder()) {}

// The id must come out the same in every run, because a repeated conflict finds its earlier record
// and decision by it. The line break keeps the parts apart: "ab" with "c" differs from "a" with
// "bc". Sixteen hex digits and the end mark fill the buffer exactly.
std::string SyncConflicts::makeId(const std::string& calendar, const std::string& uid) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : calendar + "\n" + uid) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

std::optional<SyncConflicts::Keep> SyncConflicts::keepFromName(const std::string& name) {
    if (name == "local")
        return Keep::Local;
    if (name == "server")
        return Keep::Server;
    if (name == "both")
        return Keep::Both;
    return std::nullopt;
}

std::vector<SyncConflicts::Record> SyncConflicts::all() const {
    std::vector<Record> out;
    std::error_code ec;
    for (fs::directory_iterator it(m_folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (auto r = find(it->path().filename().string()))
            out.push_back(*r);
    }
    // Directory order is unspecified; sorting gives callers a steady order.
    std::sort(out.begin(), out.end(), [](const Record& a, const Record& b) { return a.id < b.id; });
    return out;
}

std::optional<SyncConflicts::Record> SyncConflicts::find(const std::string& id) const {
    // The id becomes a folder name, so only lowercase hex digits are let through; "..", slashes
    // and stray files seen by all() are turned away here.
    if (id.empty() || id.size() > 64 || id.find_first_not_of("0123456789abcdef") != std::string::npos)
        return std::nullopt;
    fs::path folder = m_folder / id;
    auto text = SyncFiles::read(folder / "record.json", 1u << 20);
    if (!text)
        return std::nullopt;
    json j = json::parse(*text, nullptr, false);
    if (!j.is_object())
        return std::nullopt;
    // A missing or non-string field reads as empty, and an empty decision means the conflict is
    // still open.
    auto get = [&](const char* k) {
        return j.contains(k) && j[k].is_string() ? j[k].get<std::string>() : std::string();
    };
    Record r;
    r.id = id;
    r.folder = folder;
    r.calendar = get("calendar");
    r.uid = get("uid");
    r.title = get("title");
    r.localPath = get("local_path");
    r.decision = get("decision");
    r.lastRun = get("last_run");
    return r;
}

std::vector<SyncStatus::Conflict> SyncConflicts::open() const {
    std::vector<SyncStatus::Conflict> out;
    for (const auto& r : all()) {
        if (r.decision.empty())
            out.push_back({r.id, r.calendar, r.uid, r.title, r.localCopy().string(), r.serverCopy().string()});
    }
    return out;
}

bool SyncConflicts::writeRecord(const Record& r, std::string* error) const {
    json j = {{"calendar", r.calendar}, {"uid", r.uid},           {"title", r.title},
              {"local_path", r.localPath}, {"decision", r.decision}, {"last_run", r.lastRun}};
    // Titles come from calendar files and may hold invalid UTF-8; such bytes are replaced, where
    // the default handling would throw.
    return SyncFiles::writeAtomically(r.folder / "record.json",
                                      j.dump(2, ' ', false, json::error_handler_t::replace) + "\n", 0600, error);
}

// Returns 0 when an earlier decision was applied by giving both temporary files the same content,
// KeptExitCode when the conflict was stored for the user, and 1 on failure.
int SyncConflicts::handleFromVdirsyncer(const fs::path& store, const fs::path& localTemp, const fs::path& serverTemp,
                                        const std::string& runId) const {
    auto local = SyncFiles::read(localTemp);
    auto server = SyncFiles::read(serverTemp);
    if (!local || !server)
        return 1; // vdirsyncer leaves the item alone and reports the failure
    std::string uid = IcsText::firstValue(*server, "UID");
    if (uid.empty())
        uid = IcsText::firstValue(*local, "UID");
    auto found = findInStore(store, *local, uid);
    std::string calendar = found ? found->calendar : std::string();
    std::string id = makeId(calendar, uid);

    if (auto existing = find(id); existing && !existing->decision.empty()) {
        auto keptLocal = SyncFiles::read(existing->localCopy());
        auto keptServer = SyncFiles::read(existing->serverCopy());
        // Only the losing side is compared with its kept copy, as that is the text about to be
        // overwritten. With "local" chosen, a changed server text blocks the decision, while a
        // newer local text simply wins as it is now.
        bool applied = false;
        // A decision holds for the versions the user saw; a side that changed
        // again since makes it a new conflict.
        if (existing->decision == "local" && keptServer && *keptServer == *server)
            applied = SyncFiles::writeAtomically(serverTemp, *local, 0600);
        else if (existing->decision == "server" && keptLocal && *keptLocal == *local)
            applied = SyncFiles::writeAtomically(localTemp, *server, 0600);
        // The folder goes only after the write succeeded. Otherwise the code falls through and
        // stores the conflict afresh, without the old decision.
        if (applied) {
            std::error_code ec;
            fs::remove_all(existing->folder, ec);
            return 0;
        }
    }

    Record r;
    r.id = id;
    r.folder = m_folder / id;
    r.calendar = calendar;
    r.uid = uid;
    // The title is only for showing to the user, so the server's serves when the local one is
    // empty.
    r.title = IcsText::firstValue(*local, "SUMMARY");
    if (r.title.empty())
        r.title = IcsText::firstValue(*server, "SUMMARY");
    r.localPath = found ? found->path.string() : std::string();
    r.lastRun = runId;
    // The record is written last, after both copies: find() goes by record.json, so a conflict new
    // to this folder does not show up with a copy missing.
    bool ok = SyncFiles::writeAtomically(r.localCopy(), *local, 0600) &&
              SyncFiles::writeAtomically(r.serverCopy(), *server, 0600) && writeRecord(r);
    return ok ? KeptExitCode : 1;
}

bool SyncConflicts::decide(const std::string& id, Keep keep, const fs::path& store, std::string* error) const {
    auto r = find(id);
    if (!r) {
        if (error)
            *error = "no conflict " + id + " (quillmark-sync status lists them)";
        return false;
    }
    // Keeping both means adding this computer's version as a separate item and letting the
    // server's version win on the original one.
    if (keep == Keep::Both) {
        // This computer's version as it is now, else the copy kept at the conflict.
        std::optional<std::string> mine;
        if (!r->localPath.empty()) {
            // The file may have been changed or reused since the conflict, so it counts only while
            // it still carries the same UID.
            if (auto text = SyncFiles::read(r->localPath); text && IcsText::firstValue(*text, "UID") == r->uid)
                mine = text;
        }
        if (!mine)
            mine = SyncFiles::read(r->localCopy());
        if (!mine) {
            if (error)
                *error = "this computer's version of \"" + r->title + "\" is missing";
            return false;
        }
        // The calendar name becomes part of a path, so it must be one visible folder name. It is
        // empty when the item was not found in the store.
        if (r->calendar.empty() || r->calendar.find('/') != std::string::npos || r->calendar[0] == '.') {
            if (error)
                *error = "the calendar of \"" + r->title + "\" is not known; keep local or server instead";
            return false;
        }
        std::string uid = IcsText::newUid();
        fs::path target = store / r->calendar / (uid + ".ics");
        // The new item must exist before the decision is recorded; if creating it fails, the
        // conflict stays as it was and this computer's version is not given up.
        if (!SyncFiles::createNew(target, IcsText::replaceUid(*mine, uid), error))
            return false;
    }
    Record updated = *r;
    // Both is stored as "server", since the local version now lives on under its new UID. Nothing
    // in the original item changes until the handler runs again.
    updated.decision = keep == Keep::Local ? "local" : "server";
    return writeRecord(updated, error);
}

void SyncConflicts::dropVanished(const std::set<std::string>& cleanCalendars, const std::string& runId) const {
    for (const auto& r : all()) {
        // A record not refreshed in this run is dropped only if its calendar is in the given set;
        // for other calendars its absence proves nothing, so the record stays.
        if (r.lastRun != runId && cleanCalendars.count(r.calendar)) {
            std::error_code ec;
            fs::remove_all(r.folder, ec);
        }
    }
}

} // namespace qmsync
