/*
 * Keeps the outcome of each alarm in memory and in a JSON file. load() has to come before the
 * first save(), because it finds out whether an existing file is readable; if not, m_broken blocks
 * saving and the object works from memory alone. Changes reach the disk only through save(), which
 * rewrites the whole file.
 */
#include "AlarmState.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace alarms {

namespace fs = std::filesystem;

namespace {

const char* outcomeName(AlarmState::Outcome o) {
    switch (o) {
    case AlarmState::Outcome::Rang: return "rang";
    case AlarmState::Outcome::Dismissed: return "dismissed";
    case AlarmState::Outcome::Snoozed: return "snoozed";
    }
    return "rang";
}

// Writes a temporary file beside the target and renames it over it, which replaces the old
// contents in one step; the same folder keeps both on one file system. The data is synced before
// the rename, so a crash does not leave the final name on an incomplete file. The process id keeps
// the temporary names of two processes apart.
bool writeAtomically(const fs::path& path, const std::string& text, std::string& problem) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    const std::string tmp = path.string() + ".tmp-" + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        problem = tmp + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        // write() may take only part of the text, so `done` moves on by what was accepted; an
        // interrupted call is simply repeated.
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            problem = tmp + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        problem = tmp + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        problem = path.string() + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    // Syncing the folder makes the rename itself last through a power cut. Failure here is
    // ignored, since the new file is already in place.
    int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace

AlarmState::AlarmState(fs::path file) : m_path(std::move(file)) {}

fs::path AlarmState::defaultPath() {
    const char* state = std::getenv("XDG_STATE_HOME");
    fs::path base;
    // An empty or relative value counts as unset.
    if (state && *state && fs::path(state).is_absolute()) {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home && *home ? home : "/") / ".local" / "state";
    }
    return base / "quillmark" / "alarms.json";
}

bool AlarmState::load(std::string& problem) {
    m_entries.clear();
    m_checkedUntil.reset();
    std::ifstream in(m_path, std::ios::binary);
    if (!in) {
        std::error_code ec;
        // Opening fails both for a missing and for an unreadable file. Only the second is a
        // problem: saving over it would lose what it holds.
        if (fs::exists(m_path, ec)) {
            problem = m_path.string() + ": cannot be read: " + std::strerror(errno);
            m_broken = true;
            return false;
        }
        return true;
    }
    std::stringstream text;
    text << in.rdbuf();
    // The last argument turns exceptions off; bad input gives a discarded value, tested below.
    nlohmann::json j = nlohmann::json::parse(text.str(), nullptr, false);
    // Whatever was read up to the fault is dropped too, so the state is either the whole file or
    // nothing.
    auto broken = [&](const std::string& why) {
        problem = m_path.string() + ": " + why + "; it is left as it is, and what rings now is kept in memory only";
        m_entries.clear();
        m_checkedUntil.reset();
        m_broken = true;
        return false;
    };
    if (j.is_discarded() || !j.is_object()) {
        return broken("not a JSON object");
    }
    if (j.contains("checkedUntil")) {
        if (!j["checkedUntil"].is_number()) {
            return broken("\"checkedUntil\" is not a number");
        }
        m_checkedUntil = j["checkedUntil"].get<double>();
    }
    if (j.contains("alarms")) {
        if (!j["alarms"].is_object()) {
            return broken("\"alarms\" is not an object");
        }
        for (const auto& [key, v] : j["alarms"].items()) {
            // One bad entry rejects the file instead of being skipped, because the next save would
            // erase it.
            if (!v.is_object() || !v.contains("state") || !v["state"].is_string() || !v.contains("due") ||
                !v["due"].is_number()) {
                return broken("the entry \"" + key + "\" is not an alarm's state");
            }
            Entry e;
            const std::string s = v["state"].get<std::string>();
            if (s == "rang") {
                e.outcome = Outcome::Rang;
            } else if (s == "dismissed") {
                e.outcome = Outcome::Dismissed;
            } else if (s == "snoozed" && v.contains("until") && v["until"].is_number()) {
                e.outcome = Outcome::Snoozed;
                e.snoozedUntil = v["until"].get<double>();
            } else {
                return broken("the entry \"" + key + "\" has an unknown state");
            }
            e.fireTime = v["due"].get<double>();
            m_entries[key] = e;
        }
    }
    return true;
}

bool AlarmState::save(std::string& problem) const {
    if (m_broken) {
        problem = m_path.string() + ": left alone as broken";
        return false;
    }
    nlohmann::json j = nlohmann::json::object();
    j["version"] = 1;
    if (m_checkedUntil) {
        j["checkedUntil"] = *m_checkedUntil;
    }
    auto& list = j["alarms"] = nlohmann::json::object();
    for (const auto& [key, e] : m_entries) {
        nlohmann::json v = {{"state", outcomeName(e.outcome)}, {"due", e.fireTime}};
        // "until" is written only for snoozes, the one state for which load() demands it.
        if (e.outcome == Outcome::Snoozed) {
            v["until"] = e.snoozedUntil;
        }
        list[key] = std::move(v);
    }
    return writeAtomically(m_path, j.dump(1) + "\n", problem);
}

const AlarmState::Entry* AlarmState::find(const std::string& key) const {
    auto it = m_entries.find(key);
    return it == m_entries.end() ? nullptr : &it->second;
}

void AlarmState::prune(double before) {
    // Snoozed entries stay whatever their age, as their return is still to come.
    std::erase_if(m_entries, [before](const auto& kv) {
        return kv.second.outcome != Outcome::Snoozed && kv.second.fireTime < before;
    });
}

} // namespace alarms
