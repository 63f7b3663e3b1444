/*
 * Builds the text of a vdirsyncer configuration from an account and puts it on disk when it
 * differs. text() assembles the string, with one section per pair and storage; write() compares
 * such a string with the file and replaces it if needed. Side a is the local folder and side b the
 * CalDAV server in both pairs, so "from b" and "b wins" both refer to the server.
 */
#include "platform/sync/VdirsyncerConfig.h"

#include "platform/sync/SyncFiles.h"

#include <nlohmann/json.hpp>

namespace qmsync {

using nlohmann::json;

namespace {

// ASCII-only JSON on one line: vdirsyncer reads each value with json.loads.
std::string value(const json& j) { return j.dump(-1, ' ', true, json::error_handler_t::replace); }

} // namespace

std::string VdirsyncerConfig::text(const SyncAccount& account, const std::filesystem::path& statusFolder,
                                   const std::vector<std::string>& conflictCommand) {
    std::string statusPath = statusFolder.string();
    // The empty test comes first because back() on an empty string is undefined. "/x/status"
    // becomes "/x/status/".
    if (statusPath.empty() || statusPath.back() != '/')
        statusPath += '/';
    // Becomes one JSON list with the word command in front: a program p with argument q gives
    // ["command","p","q"].
    json conflict = json::array({"command"});
    for (const auto& w : conflictCommand)
        conflict.push_back(w);
    json password = json::array({"command"});
    for (const auto& w : account.effectivePasswordCommand())
        password.push_back(w);

    std::string t;
    t += "# Written by quillmark-sync setup; changes here are overwritten.\n";
    t += "[general]\n";
    t += "status_path = " + value(statusPath) + "\n\n";
    t += std::string("[pair ") + SyncPair + "]\n";
    t += "a = " + value(LocalStorage) + "\n";
    t += "b = " + value(ServerStorage) + "\n";
    t += "collections = [\"from b\"]\n";
    t += "conflict_resolution = " + value(conflict) + "\n\n";
    t += std::string("[pair ") + MetaPair + "]\n";
    t += "a = " + value(LocalStorage) + "\n";
    t += "b = " + value(ServerStorage) + "\n";
    t += "collections = [\"from b\"]\n";
    t += "metadata = [\"displayname\", \"color\"]\n";
    t += "conflict_resolution = \"b wins\"\n\n";
    t += std::string("[storage ") + LocalStorage + "]\n";
    t += "type = \"filesystem\"\n";
    t += "path = " + value(account.store) + "\n";
    t += "fileext = \".ics\"\n\n";
    t += std::string("[storage ") + ServerStorage + "]\n";
    t += "type = \"caldav\"\n";
    t += "url = " + value(account.url) + "\n";
    t += "username = " + value(account.user) + "\n";
    t += "password.fetch = " + value(password) + "\n";
    return t;
}

bool VdirsyncerConfig::write(const std::filesystem::path& file, const std::string& text, std::string* error) {
    // A file that cannot be read counts as changed and is written anew; an equal one is left
    // alone, so its modification time stays.
    if (auto old = SyncFiles::read(file); old && *old == text)
        return true;
    return SyncFiles::writeAtomically(file, text, 0600, error);
}

} // namespace qmsync
