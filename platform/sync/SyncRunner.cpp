/*
 * Runs vdirsyncer as a child process to sync an account's calendars, and turns its output into a
 * status file, an exit code and a sentence for the user. run() writes the configuration, discovers
 * collections when due, syncs items with retries and returns through finish(), which saves the
 * final status. discover() fills m_collections, which recordCollectionTypes() then reads, so
 * discovery has to come first. Kinds and metadata are handled on two threads beside the item sync,
 * and both are joined before run() returns. check() tries an account in a scratch folder and
 * touches neither m_collections nor the discovery stamp.
 */
#include "platform/sync/SyncRunner.h"

#include "platform/sync/ChildProcess.h"
#include "platform/sync/SyncCollections.h"
#include "platform/sync/SyncConflicts.h"
#include "platform/sync/SyncFiles.h"
#include "platform/sync/SyncPaths.h"
#include "platform/sync/SyncWords.h"
#include "platform/sync/VdirsyncerConfig.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <random>
#include <thread>
#include <unistd.h>

namespace qmsync {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Asks the server, through vdirsyncer's own modules and its reading of our
// configuration (so the password stays with vdirsyncer), which components
// each collection takes: CalDAV's supported-calendar-component-set. Prints
// {"collection": ["VEVENT", ...] or null when the server does not say}.
constexpr const char* ComponentScript = R"PY(
import asyncio, json, sys
from xml.etree import ElementTree as ET
import aiohttp
from vdirsyncer.cli.config import load_config
from vdirsyncer.cli.discover import collections_for_pair
from vdirsyncer.storage.dav import DAVSession

BODY = ('<?xml version="1.0" encoding="utf-8"?><d:propfind xmlns:d="DAV:" '
        'xmlns:c="urn:ietf:params:xml:ns:caldav"><d:prop>'
        '<c:supported-calendar-component-set/></d:prop></d:propfind>').encode()
C = "{urn:ietf:params:xml:ns:caldav}"
KEYS = ("url", "username", "password", "verify", "auth", "useragent", "verify_fingerprint", "auth_cert")

async def main(path, pair_name):
    config = load_config(path)
    pair = config.get_pair(pair_name)
    out = {}
    async with aiohttp.TCPConnector(limit_per_host=8) as connector:
        found = await collections_for_pair(config.general["status_path"], pair, connector=connector)
        for name, (_, b) in found:
            comps = None
            try:
                session = DAVSession(connector=connector, **{k: v for k, v in b.items() if k in KEYS})
                headers = session.get_default_headers()
                headers["Depth"] = "0"
                response = await session.request("PROPFIND", "", headers=headers, data=BODY)
                root = ET.fromstring(await response.read())
                for propstat in root.iter("{DAV:}propstat"):
                    status = propstat.find("{DAV:}status")
                    if status is not None and " 200 " not in (status.text or ""):
                        continue
                    for element in propstat.iter(C + "supported-calendar-component-set"):
                        comps = [c.get("name", "").upper() for c in element.iter(C + "comp")]
            except Exception as e:
                print("component query failed for %s: %r" % (name, e), file=sys.stderr)
            out[name] = comps
    json.dump(out, sys.stdout)

asyncio.run(main(sys.argv[1], sys.argv[2]))
)PY";

// The interpreter vdirsyncer runs with: its script's #! line.
std::vector<std::string> interpreterOf(const std::string& program) {
    // The script has to run where vdirsyncer's modules can be imported, which its own interpreter
    // ensures. The line is split at blanks, so "#!/usr/bin/env python3" gives the two words
    // "/usr/bin/env" and "python3", ready to be the start of an argv. Without a newline, substr
    // runs to the end of the text.
    auto text = SyncFiles::read(program, 1u << 20);
    if (text && text->rfind("#!", 0) == 0) {
        std::string first = text->substr(2, text->find('\n') - 2);
        std::vector<std::string> words;
        size_t pos = 0;
        while (pos < first.size()) {
            size_t start = first.find_first_not_of(" \t", pos);
            if (start == std::string::npos)
                break;
            size_t end = first.find_first_of(" \t", start);
            words.push_back(first.substr(start, end == std::string::npos ? std::string::npos : end - start));
            pos = end == std::string::npos ? first.size() : end;
        }
        if (!words.empty())
            return words;
    }
    // Reached when the program cannot be read, has no #! line (a binary, say) or has nothing after
    // it.
    return {"python3"};
}

// What the store's items say when the server does not: tasks only -> no events.
SyncCollections::Collection guessFromItems(const fs::path& folder, const std::string& name) {
    // Both kinds start as true, so a missing, empty or unreadable folder hides nothing from the
    // user.
    SyncCollections::Collection c{name, true, true};
    bool anyEvent = false, anyTask = false;
    std::error_code ec;
    int looked = 0;
    // The limit counts directory entries of whatever name, not only .ics files, which bounds the
    // work in a large store. An error while listing ends the loop and the guess rests on what was
    // seen so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end && looked < 200; it.increment(ec), ++looked) {
        if (it->path().extension() != ".ics")
            continue;
        if (auto text = SyncFiles::read(it->path(), 1u << 20)) {
            anyEvent = anyEvent || text->find("BEGIN:VEVENT") != std::string::npos;
            anyTask = anyTask || text->find("BEGIN:VTODO") != std::string::npos;
        }
    }
    // Only events are ever ruled out: a folder with events and no tasks still counts as taking
    // both.
    if (anyTask && !anyEvent)
        c.events = false;
    return c;
}

// Two 32-bit values of eight hex digits each make 16 characters; the buffer's 17th is for the
// terminating zero.
std::string randomId() {
    std::random_device rd;
    char buf[17];
    std::snprintf(buf, sizeof buf, "%08x%08x", rd(), rd());
    return buf;
}

std::string plural(int n, const char* one, const char* many) { return SyncWords::count(n, one, many); }

// The file's modification time tells when the last discovery succeeded. It sits in vdirsyncer's
// status folder, so when that folder is moved away or deleted the stamp goes too and the next run
// discovers again.
fs::path discoveryStamp() { return SyncPaths::vdirsyncerStatusFolder() / "quillmark-discovered"; }

} // namespace

// The run id is drawn once per object, so all vdirsyncer calls of one runner carry the same id,
// retries included.
SyncRunner::SyncRunner(SyncAccount account, Settings settings)
    : m_account(std::move(account)), m_settings(std::move(settings)), m_runId(randomId()) {}

// `detail` is used only by the fallback at the end; the known troubles have their own wording
// built from the account.
std::string SyncRunner::troubleMessage(VdirsyncerOutput::Trouble trouble, const std::string& detail) const {
    using T = VdirsyncerOutput::Trouble;
    switch (trouble) {
    case T::Unreachable:
        return "Cannot reach the server at " + m_account.host() + "; check the address and the network.";
    case T::UnknownHost:
        return "The server name " + m_account.host() + " is not known; check the address.";
    case T::Unauthorized:
        return "The server refused the user name or password for " + m_account.user + ".";
    case T::NotCalDav:
        return "No CalDAV calendars at " + m_account.url + "; check the address.";
    case T::Certificate:
        return "The certificate of " + m_account.host() + " is not trusted; check the address.";
    case T::PasswordCommand:
        // Three causes are told apart: no command of the user's own and no secret-tool,
        // secret-tool present but without a usable entry, and a command of the user's own that
        // failed. The first test must come before the second, which would otherwise suggest
        // running a tool that is not there.
        if (!m_account.passwordCommand && !ChildProcess::find("secret-tool")) {
            return "secret-tool is missing (sudo apt install libsecret-tools); or run setup again with "
                   "--password-command";
        }
        if (!m_account.passwordCommand) {
            return "No password in the secret service; store it with: secret-tool store --label=Quillmark "
                   "service quillmark-sync user " + m_account.user + " server " + m_account.host();
        }
        return "The password command failed; run setup again with a working --password-command.";
    case T::Other:
    case T::None:
        break;
    }
    return detail.empty() ? std::string("vdirsyncer failed.") : "vdirsyncer: " + detail;
}

SyncRunner::Call SyncRunner::vdirsyncer(const std::vector<std::string>& args, const std::string& answers) {
    return vdirsyncer(args, answers, SyncPaths::vdirsyncerConfigFile());
}

// Changes no member, which lets run() call it from the metadata thread while the item sync is
// going on. `answers` is fed to standard input for vdirsyncer's yes/no questions. The timeout
// holds for each call, so a run with retries can last several times as long.
SyncRunner::Call SyncRunner::vdirsyncer(const std::vector<std::string>& args, const std::string& answers,
                                        const fs::path& config) {
    ChildProcess child;
    child.argv = {m_settings.vdirsyncer, "-c", config.string()};
    child.argv.insert(child.argv.end(), args.begin(), args.end());
    child.environment["QM_SYNC_RUN_ID"] = m_runId;
    child.environment["PYTHONUTF8"] = "1";
    child.environment["VDIRSYNCER_CONFIG"] = std::nullopt;
    child.input = answers;
    child.timeoutSeconds = m_settings.timeoutSeconds;
    auto r = child.run();
    Call call;
    call.started = r.started;
    call.timedOut = r.timedOut;
    // Both streams are parsed as one text; the newline between them keeps the last line of stderr
    // from running into the first of stdout.
    call.output = VdirsyncerOutput::parse(r.err + "\n" + r.out, VdirsyncerConfig::SyncPair, ConflictCommand);
    return call;
}

// The order matters: a child that never started or was stopped also has no discovered collections,
// and would be reported as "No calendars found" if that test came first.
std::string SyncRunner::discoveryFailure(const Call& d) const {
    if (!d.started)
        return "vdirsyncer could not be started.";
    if (d.timedOut)
        return "vdirsyncer took too long to find the calendars and was stopped.";
    if (d.output.trouble != VdirsyncerOutput::Trouble::None)
        return troubleMessage(d.output.trouble, d.output.general.empty() ? "" : d.output.general.front());
    if (d.output.discovered.empty())
        return "No calendars found at " + m_account.url + "; check the address.";
    return {};
}

bool SyncRunner::check(std::string& failure) {
    if (!ChildProcess::find(m_settings.vdirsyncer)) {
        failure = "vdirsyncer is not installed; install it with: sudo apt install vdirsyncer";
        return false;
    }
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "quillmark-sync-check-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable, zero-terminated copy of the
    // pattern.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) {
        failure = "Cannot make a scratch folder to check the server: " + std::string(std::strerror(errno));
        return false;
    }
    const fs::path scratch = buf.data();
    // Declared only once the folder exists, so it is removed on each return below, after a failure
    // as well as a success.
    struct Remove {
        fs::path folder;
        ~Remove() {
            std::error_code ec;
            fs::remove_all(folder, ec);
        }
    } remove{scratch};
    // A copy of the account with its store moved into the scratch folder: discovery creates local
    // collection folders, and these must not appear in the user's store.
    SyncAccount trial = m_account;
    trial.store = (scratch / "calendars").string();
    fs::create_directories(trial.store, ec);
    std::string error;
    const fs::path config = scratch / "vdirsyncer.conf";
    if (!VdirsyncerConfig::write(config, VdirsyncerConfig::text(trial, scratch / "status", {m_settings.program, ConflictCommand}),
                                 &error)) {
        failure = "Cannot write the sync configuration: " + error;
        return false;
    }
    std::string yes;
    for (int i = 0; i < 500; ++i)
        yes += "y\n";
    // Calls vdirsyncer directly instead of discover(), which would write the stamp and make the
    // next run believe its collections are known.
    failure = discoveryFailure(vdirsyncer({"discover"}, yes, config));
    return failure.empty();
}

// On failure the stamp, m_discovered and m_collections stay as they were, so the next run finds
// discovery still due. On success `failure` is left empty, which run() relies on when it passes
// the same string to finish().
bool SyncRunner::discover(std::string& failure) {
    std::string yes;
    for (int i = 0; i < 500; ++i)
        yes += "y\n"; // only ever asked for local folders: collections come from the server
    auto d = vdirsyncer({"discover"}, yes);
    failure = discoveryFailure(d);
    if (!failure.empty())
        return false;
    m_discovered = true;
    SyncFiles::writeAtomically(discoveryStamp(), SyncFiles::utcNow() + "\n", 0600);
    m_collections = d.output.discovered;
    return true;
}

// Asks the server once for all collections and then decides for each name: the server's answer
// where there is one, else guessFromItems(). A script that fails or times out therefore costs
// precision but does not fail the sync.
void SyncRunner::recordCollectionTypes(const std::vector<std::string>& collections) {
    std::map<std::string, std::optional<std::vector<std::string>>> answers;
    auto program = ChildProcess::find(m_settings.vdirsyncer);
    if (program) {
        ChildProcess child;
        child.argv = interpreterOf(*program);
        child.argv.insert(child.argv.end(), {"-c", ComponentScript, SyncPaths::vdirsyncerConfigFile().string(),
                                             VdirsyncerConfig::SyncPair});
        child.environment["PYTHONUTF8"] = "1";
        child.timeoutSeconds = 120;
        auto r = child.run();
        // With exceptions turned off, broken output gives a discarded value, which is not an
        // object and so fails the test below.
        json j = json::parse(r.out, nullptr, false);
        if (r.exitCode == 0 && j.is_object()) {
            for (auto& [name, comps] : j.items()) {
                // A null means the server did not say; leaving the name out of `answers` sends it
                // to the guess. An empty list is an answer and is kept.
                if (!comps.is_array())
                    continue;
                std::vector<std::string> list;
                for (const auto& c : comps) {
                    if (c.is_string())
                        list.push_back(c.get<std::string>());
                }
                answers[name] = list;
            }
        }
    }
    SyncCollections out;
    for (const auto& name : collections) {
        auto it = answers.find(name);
        if (it != answers.end() && it->second) {
            const auto& comps = *it->second;
            // For example, ["VTODO"] gives a collection with tasks and no events. The script has
            // already put the names in upper case, so a plain comparison is enough.
            auto has = [&](const char* c) { return std::find(comps.begin(), comps.end(), c) != comps.end(); };
            out.collections.push_back({name, has("VEVENT"), has("VTODO")});
        } else {
            // The server did not say (or could not be asked): what the items hold.
            out.collections.push_back(guessFromItems(fs::path(m_account.store) / name, name));
        }
    }
    out.save(SyncPaths::collectionsFile());
}

// Each way out goes through finish(), so the status written at the start is followed by a final
// one. The caller must hold the run lock, since the status, configuration and stamp are shared
// with other runs.
SyncRunner::Outcome SyncRunner::run(bool forceDiscovery) {
    SyncConflicts conflicts;
    SyncStatus status;
    // Saved before any work, with a start time and no finish time, so that others can see this run
    // while it lasts.
    status.started = SyncFiles::utcNow();
    status.conflicts = conflicts.open();
    status.save();

    auto program = ChildProcess::find(m_settings.vdirsyncer);
    if (!program)
        return finish(status, "vdirsyncer is not installed; install it with: sudo apt install vdirsyncer");
    std::string error;
    std::error_code ec;
    fs::create_directories(m_account.store, ec);
    std::string conf = VdirsyncerConfig::text(m_account, SyncPaths::vdirsyncerStatusFolder(),
                                              {m_settings.program, ConflictCommand});
    if (!VdirsyncerConfig::write(SyncPaths::vdirsyncerConfigFile(), conf, &error))
        return finish(status, "Cannot write the sync configuration: " + error);

    bool due = forceDiscovery;
    if (!due) {
        // A stamp that cannot be read sets ec and makes discovery due, as on a first run. With the
        // default of 900 seconds, a stamp 600 seconds old skips discovery and one 1000 seconds old
        // does not.
        auto stamp = fs::last_write_time(discoveryStamp(), ec);
        due = ec || fs::file_time_type::clock::now() - stamp > std::chrono::seconds(m_settings.discoverySeconds);
    }
    std::string failure;
    bool discovered = false;
    if (due) {
        if (!discover(failure))
            return finish(status, failure);
        discovered = true;
    }

    // Never create a collection during a sync: a calendar deleted on the
    // server is not made again from this computer's copy.
    std::string no;
    for (int i = 0; i < 200; ++i)
        no += "n\n";
    // Names, colours and the calendars' kinds go beside the items' sync:
    // other files, other vdirsyncer status.
    Call meta;
    // The threads use `meta` and `no` by reference and read m_collections, so startBeside may run
    // only after a successful discovery and nothing may change these until the threads are joined.
    std::vector<std::thread> beside;
    auto startBeside = [&] {
        beside.emplace_back([this] { recordCollectionTypes(m_collections); });
        beside.emplace_back([this, &meta, &no] { meta = vdirsyncer({"metasync", VdirsyncerConfig::MetaPair}, no); });
    };
    // Destroying a std::thread that is still joinable ends the program, so the early returns below
    // need this. It is declared after `meta`, `no` and `beside`, and is therefore destroyed first,
    // while the threads' references are still valid.
    struct Join {
        std::vector<std::thread>& threads;
        ~Join() {
            for (auto& t : threads) {
                if (t.joinable())
                    t.join();
            }
        }
    } join{beside};
    // Kinds, names and colours are refreshed only in runs that discover, which keeps the runs in
    // between short.
    if (discovered)
        startBeside();
    auto call = vdirsyncer({"sync", VdirsyncerConfig::SyncPair}, no);
    // vdirsyncer can ask for discovery although the stamp is recent. The `!discovered` test allows
    // this once per run, so there is no loop and the side threads are not started twice.
    if (call.output.needsDiscovery && !discovered) {
        if (!discover(failure))
            return finish(status, failure);
        discovered = true;
        startBeside();
        call = vdirsyncer({"sync", VdirsyncerConfig::SyncPair}, no);
    }
    if (!call.started)
        return finish(status, "vdirsyncer could not be started.");
    if (call.timedOut)
        return finish(status, "vdirsyncer took too long and was stopped.");
    if (call.output.trouble != VdirsyncerOutput::Trouble::None)
        return finish(status, troubleMessage(call.output.trouble,
                                             call.output.general.empty() ? "" : call.output.general.front()));

    // Collects the results over all attempts: counts and conflicts add up, while the errors shrink
    // to those still standing.
    VdirsyncerOutput total = call.output;
    // A calendar fails when a save lands between vdirsyncer's check and its
    // write (an etag error): it is fine a moment later, so try again quietly.
    for (int attempt = 0; attempt < m_settings.retries && !total.errors.empty(); ++attempt) {
        // A short pause lets the racing save finish. Only the failed calendars are then named, as
        // pair/collection, so the others are not synced again.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::vector<std::string> args = {"sync"};
        for (const auto& [collection, _] : total.errors)
            args.push_back(std::string(VdirsyncerConfig::SyncPair) + "/" + collection);
        auto again = vdirsyncer(args, no);
        // The errors from before stay in `total` and are reported; the counts of this broken
        // attempt are not added.
        if (again.output.trouble != VdirsyncerOutput::Trouble::None || again.timedOut)
            break;
        total.up += again.output.up;
        total.down += again.output.down;
        for (const auto& c : again.output.conflicted)
            total.conflicted.insert(c);
        // A calendar leaves the list only when the retry names it as synced. With errors for a and
        // b, a retry that syncs a and fails b keeps b with its new message; one that mentions
        // neither keeps both with their old messages.
        std::map<std::string, std::vector<std::string>> still;
        for (const auto& [collection, messages] : total.errors) {
            auto it = again.output.errors.find(collection);
            if (it != again.output.errors.end())
                still[collection] = it->second;
            else if (!again.output.synced.count(collection))
                still[collection] = messages;
        }
        total.errors = still;
    }

    // Joined here and not left to the guard, because `meta` may be read only after its thread has
    // ended. The guard then finds nothing joinable.
    for (auto& t : beside)
        t.join();
    for (const auto& g : meta.output.general)
        total.general.push_back("names and colours: " + g);

    // Kept conflicts are reconsidered only for calendars that synced and have no error left; a
    // failed calendar says nothing about whether its conflicts are gone.
    std::set<std::string> clean;
    for (const auto& c : total.synced) {
        if (!total.errors.count(c))
            clean.insert(c);
    }
    conflicts.dropVanished(clean, m_runId);

    status.up = total.up;
    status.down = total.down;
    for (const auto& [collection, messages] : total.errors) {
        for (const auto& m : messages)
            status.errors.push_back({collection, m});
    }
    for (const auto& g : total.general)
        status.errors.push_back({"", g});
    // `failure` is still empty here. One calendar error is given with the calendar's name, two or
    // more become a count such as "3 problems", and a single general message stands by itself.
    // Left empty, it tells finish() that the sync worked.
    if (!status.errors.empty()) {
        failure = status.errors.size() == 1 && !status.errors[0].calendar.empty()
                      ? "Calendar " + status.errors[0].calendar + " did not sync: " + status.errors[0].message
                      : plural(static_cast<int>(status.errors.size()), "problem", "problems") +
                            " during the sync; the other calendars synced.";
        if (status.errors.size() == 1 && status.errors[0].calendar.empty())
            failure = status.errors[0].message;
    }
    return finish(status, failure);
}

// An empty `failure` means the sync itself worked. A failure outranks open conflicts, which are
// still listed in the status but do not decide the result or the exit code.
SyncRunner::Outcome SyncRunner::finish(SyncStatus& status, const std::string& failure) {
    SyncConflicts conflicts;
    // Read again, since vdirsyncer's conflict command may have recorded new ones during the run
    // and dropVanished() may have removed some.
    status.conflicts = conflicts.open();
    status.finished = SyncFiles::utcNow();
    Outcome o;
    o.discovered = m_discovered;
    if (!failure.empty()) {
        status.result = SyncStatus::Result::Failed;
        status.message = failure;
        o.exitCode = 1;
        o.summary = failure;
    } else if (!status.conflicts.empty()) {
        status.result = SyncStatus::Result::Conflicts;
        status.message = plural(static_cast<int>(status.conflicts.size()), "item was", "items were") +
                         " changed here and on the server; both versions are kept.";
        o.exitCode = 2;
        o.summary = status.message;
    } else {
        status.result = SyncStatus::Result::Ok;
        status.message.clear();
        o.exitCode = 0;
        o.summary = "Synced: " + plural(status.up, "item", "items") + " up, " + SyncWords::number(status.down) + " down.";
    }
    std::string error;
    // An unsaved status turns a success into a failure, as readers of the file would not learn of
    // this run. Exit codes 1 and 2 keep their own summary.
    if (!status.save(&error) && o.exitCode == 0) {
        o.exitCode = 1;
        o.summary = "Cannot write the sync status: " + error;
    }
    o.status = status;
    return o;
}

} // namespace qmsync
