/*
 * Turns a sync's status into JSON on disk and back, and into text for the user. save() and load()
 * share their key names and the words from resultName(), so a change to one needs the same change
 * in the other. load() gives nothing for a file without a usable result, but tolerates missing or
 * mistyped fields and skips bad list entries. describe() also looks at the run lock, through
 * interrupted(), to tell a running sync from one that died.
 */
#include "platform/sync/SyncStatus.h"

#include "platform/sync/RunLock.h"
#include "platform/sync/SyncFiles.h"
#include "platform/sync/SyncPaths.h"
#include "platform/sync/SyncWords.h"

#include <nlohmann/json.hpp>
#include <unicode/datefmt.h>
#include <unicode/unistr.h>

#include <ctime>
#include <memory>

namespace qmsync {

using nlohmann::json;

namespace {

// A missing key or a value of another type gives an empty string. The contains() test has to come
// first, because operator[] on a const json must not be used with a missing key.
std::string str(const json& j, const char* key) {
    if (j.contains(key) && j[key].is_string())
        return j[key].get<std::string>();
    return {};
}

// Read as long long and clamped before narrowing, so -5 becomes 0 and 3000000000 becomes
// 1000000000. A fraction or a string counts as 0.
int count(const json& j, const char* key) {
    if (j.contains(key) && j[key].is_number_integer()) {
        auto v = j[key].get<long long>();
        return v < 0 ? 0 : (v > 1000000000 ? 1000000000 : static_cast<int>(v));
    }
    return 0;
}

// 2026-12-14T10:00:00Z in the user's zone and locale; the text itself when it does not parse.
std::string localTime(const std::string& iso) {
    // strptime accepts text with something left over at the end; the length of exactly 20
    // characters rules that out.
    std::tm tm {};
    if (iso.size() != 20 || !::strptime(iso.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm))
        return iso;
    // timegm reads the fields as UTC, where mktime would take them as local time. ICU counts in
    // milliseconds, hence the factor.
    double millis = static_cast<double>(::timegm(&tm)) * 1000.0;
    std::unique_ptr<icu::DateFormat> f(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium,
                                                                               icu::DateFormat::kShort));
    if (!f)
        return iso;
    icu::UnicodeString out;
    f->format(millis, out);
    std::string s;
    out.toUTF8String(s);
    return s;
}

// The nouns end in a blank so that the direction can follow directly.
std::string items(int n, const char* direction) {
    return SyncWords::count(n, "item ", "items ") + direction;
}

} // namespace

// A run that is killed leaves "running" in the file. The lock tells the difference: if nobody
// holds it, no process is left to write the end.
bool SyncStatus::interrupted() const {
    return result == Result::Running && !RunLock::isHeld(SyncPaths::lockFile());
}

const char* SyncStatus::resultName(Result r) {
    switch (r) {
    case Result::Running: return "running";
    case Result::Ok: return "ok";
    case Result::Failed: return "failed";
    case Result::Conflicts: return "conflicts";
    }
    return "failed";
}

// Goes through resultName(), so the words are spelled in one place. A new Result must be added to
// this list as well as the switch, or files that hold it will not load.
std::optional<SyncStatus::Result> SyncStatus::resultFromName(const std::string& name) {
    for (Result r : {Result::Running, Result::Ok, Result::Failed, Result::Conflicts}) {
        if (name == resultName(r))
            return r;
    }
    return std::nullopt;
}

std::optional<SyncStatus> SyncStatus::load(const std::filesystem::path& file) {
    auto text = SyncFiles::read(file, 8u << 20);
    if (!text)
        return std::nullopt;
    json j = json::parse(*text, nullptr, false);
    if (!j.is_object())
        return std::nullopt;
    auto result = resultFromName(str(j, "result"));
    if (!result)
        return std::nullopt;
    SyncStatus s;
    s.result = *result;
    s.started = str(j, "started");
    s.finished = str(j, "finished");
    s.message = str(j, "message");
    s.up = count(j, "up");
    s.down = count(j, "down");
    if (j.contains("errors") && j["errors"].is_array()) {
        for (const auto& e : j["errors"]) {
            if (e.is_object())
                s.errors.push_back({str(e, "calendar"), str(e, "message")});
        }
    }
    if (j.contains("conflicts") && j["conflicts"].is_array()) {
        for (const auto& c : j["conflicts"]) {
            // A conflict is resolved by its id, so an entry without one is of no use and is
            // dropped.
            if (!c.is_object() || str(c, "id").empty())
                continue;
            s.conflicts.push_back({str(c, "id"), str(c, "calendar"), str(c, "uid"), str(c, "title"),
                                   str(c, "local_file"), str(c, "server_file")});
        }
    }
    return s;
}

std::optional<SyncStatus> SyncStatus::load() { return load(SyncPaths::statusFile()); }

bool SyncStatus::save(const std::filesystem::path& file, std::string* error) const {
    json j = {{"result", resultName(result)}, {"started", started}, {"message", message}, {"up", up}, {"down", down}};
    // Left out while the run is not over; load() gives an empty string for the missing key, so the
    // state survives the round trip.
    if (!finished.empty())
        j["finished"] = finished;
    // Starts as an array and not as null, so that an empty list is written as [].
    json errs = json::array();
    for (const auto& e : errors)
        errs.push_back({{"calendar", e.calendar}, {"message", e.message}});
    j["errors"] = errs;
    json cs = json::array();
    for (const auto& c : conflicts) {
        cs.push_back({{"id", c.id}, {"calendar", c.calendar}, {"uid", c.uid}, {"title", c.title},
                      {"local_file", c.localFile}, {"server_file", c.serverFile}});
    }
    j["conflicts"] = cs;
    // Titles and messages from outside may hold broken UTF-8: replace, never throw.
    std::string text = j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    return SyncFiles::writeAtomically(file, text, 0600, error);
}

bool SyncStatus::save(std::string* error) const { return save(SyncPaths::statusFile(), error); }

// The first sentence depends on the result; errors and conflicts follow for each result, one per
// line. A status without a finish time shows its start time instead.
std::string SyncStatus::describe() const {
    std::string out;
    switch (result) {
    case Result::Running:
        out = interrupted() ? "The sync started at " + localTime(started) + " was stopped before it ended.\n"
                            : "A sync is running since " + localTime(started) + ".\n";
        break;
    case Result::Ok:
        out = "Last sync: " + localTime(finished.empty() ? started : finished) + ", no problems; " +
              items(up, "up") + ", " + items(down, "down") + ".\n";
        break;
    case Result::Failed:
        out = "Last sync failed at " + localTime(finished.empty() ? started : finished) + ": " +
              (message.empty() ? std::string("see the errors below") : message) + "\n";
        break;
    case Result::Conflicts:
        out = "Last sync: " + localTime(finished.empty() ? started : finished) + "; " + items(up, "up") + ", " +
              items(down, "down") + "; " + SyncWords::count(static_cast<int64_t>(conflicts.size()), "item was", "items were") +
              " changed on both sides.\n";
        break;
    }
    for (const auto& e : errors)
        out += "  " + (e.calendar.empty() ? std::string("error") : "calendar " + e.calendar) + ": " + e.message + "\n";
    // An item without a title is shown by its uid, and the line gives the id to pass to resolve.
    for (const auto& c : conflicts) {
        out += "  changed here and on the server: \"" + (c.title.empty() ? c.uid : c.title) + "\" in " + c.calendar +
               " (quillmark-sync resolve " + c.id + " --keep local|server|both)\n";
    }
    return out;
}

} // namespace qmsync
