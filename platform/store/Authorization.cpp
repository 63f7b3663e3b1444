/*
 * Keeps the decision on calendar access in privacy.json of the settings folder. status reads the
 * file and caches the result until reload or a new folder generation. request answers from that
 * status or, while nothing is decided, hands the question to the registered prompt, whose reply
 * goes through record to the file and the cache before the completion hears of it. g_mutex guards
 * the cache and the prompt, but not the writing of the file.
 */
#include "platform/store/Authorization.h"

#include "platform/store/VdirFiles.h"

#include "platform/foundation/ConfigFolder.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include "platform/foundation/Dispatch.h"

namespace store {

namespace {

// Not recursive: code that holds it must not call status, record, setPrompt or reload.
std::mutex g_mutex;
std::optional<AuthorizationStatus> g_cached;
// The settings folder the cached decision was read from.
uint64_t g_cachedGeneration = 0;
Authorization::Prompt g_prompt;

const char* kKey = "calendars";

const int64_t kMaxPrivacyBytes = 1 << 20;

// The file's text; false when there is none to read. A file that is there but
// cannot be read (too large; a FIFO is said by readFile) is said and left alone.
bool readPrivacyFile(std::string& text, bool& unreadable) {
    const std::string path = Authorization::privacyFilePath();
    unreadable = false;
    if (detail::vdir::readFile(path, text, kMaxPrivacyBytes)) {
        return true;
    }
    // lstat does not follow links, so a link to nowhere counts as a file that is there, and record
    // leaves it alone.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return false; // not there: nothing decided yet
    }
    unreadable = true;
    if (S_ISREG(st.st_mode) && st.st_size > kMaxPrivacyBytes) {
        std::fprintf(stderr, "quillmark: %s is larger than %lld MB; it is not read and left as it is\n", path.c_str(),
                     static_cast<long long>(kMaxPrivacyBytes >> 20));
    }
    return false;
}

// Only the exact texts "granted" and "denied" decide; a missing or broken file, or another text,
// counts as not determined, so request may ask again.
AuthorizationStatus readStatus() {
    std::string text;
    bool unreadable = false;
    if (!readPrivacyFile(text, unreadable)) {
        return AuthorizationStatus::NotDetermined;
    }
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains(kKey) || !json[kKey].is_string()) {
        std::fprintf(stderr, "quillmark: %s is unreadable; calendar access counts as not decided\n",
                     Authorization::privacyFilePath().c_str());
        return AuthorizationStatus::NotDetermined;
    }
    std::string value = json[kKey].get<std::string>();
    if (value == "granted") {
        return AuthorizationStatus::Authorized;
    }
    if (value == "denied") {
        return AuthorizationStatus::Denied;
    }
    return AuthorizationStatus::NotDetermined;
}

} // namespace

std::string Authorization::privacyFilePath() { return (foundation::ConfigFolder::path() / "privacy.json").string(); }

AuthorizationStatus Authorization::status() {
    std::lock_guard lock(g_mutex);
    // Taken before the file is read, so a folder change during the read leaves an older number in
    // the cache and the next call reads again.
    const uint64_t generation = foundation::ConfigFolder::generation();
    if (!g_cached || g_cachedGeneration != generation) {
        g_cached = readStatus();
        g_cachedGeneration = generation;
    }
    return *g_cached;
}

// Gives true only when the file was written. The cache takes the decision either way, so after a
// failed write it still holds until reload or a folder change.
bool Authorization::record(bool granted) {
    const auto dir = foundation::ConfigFolder::path();
    // Private folders, as the user's settings folder is; the parents of an
    // override may be missing too.
    std::error_code ec;
    std::filesystem::create_directories(dir.parent_path(), ec);
    ::mkdir(dir.c_str(), 0700);
    nlohmann::json json = nlohmann::json::object();
    // Keep whatever else the file holds.
    std::string text;
    bool unreadable = false;
    if (readPrivacyFile(text, unreadable)) {
        auto old = nlohmann::json::parse(text, nullptr, false);
        // Text that is not a JSON object is not carried over; the new file then holds the decision
        // alone.
        if (!old.is_discarded() && old.is_object()) {
            json = old;
        }
    }
    bool ok = false;
    if (unreadable) {
        // Not ours to replace: the decision holds for this session only.
        std::fprintf(stderr, "quillmark: calendar access is not saved; %s cannot be read and is left as it is\n",
                     privacyFilePath().c_str());
    } else {
        json[kKey] = granted ? "granted" : "denied";
        std::string error;
        ok = detail::vdir::writeFileAtomically(privacyFilePath(), json.dump(2) + "\n", error);
        if (!ok) {
            std::fprintf(stderr, "quillmark: %s\n", error.c_str());
        }
    }
    std::lock_guard lock(g_mutex);
    g_cached = granted ? AuthorizationStatus::Authorized : AuthorizationStatus::Denied;
    g_cachedGeneration = foundation::ConfigFolder::generation();
    return ok;
}

void Authorization::setPrompt(Prompt prompt) {
    std::lock_guard lock(g_mutex);
    g_prompt = std::move(prompt);
}

void Authorization::request(std::function<void(bool)> completion) {
    AuthorizationStatus current = status();
    Prompt prompt;
    {
        // The prompt is copied out and called without the lock, since its reply runs record, which
        // takes g_mutex itself; a prompt that answered at once would otherwise deadlock.
        std::lock_guard lock(g_mutex);
        prompt = g_prompt;
    }
    auto answer = [completion = std::move(completion)](bool granted) {
        // The answer never arrives on the asking thread's stack.
        foundation::dispatch::global().async([completion, granted] {
            if (completion) {
                completion(granted);
            }
        });
    };
    if (current != AuthorizationStatus::NotDetermined) {
        answer(current == AuthorizationStatus::Authorized);
        return;
    }
    if (!prompt) {
        std::fprintf(stderr, "quillmark: calendar access is not decided and nothing can ask; start with "
                             "--calendar-access granted to allow it\n");
        // This refusal is not recorded, so a later request can still ask once a prompt is set.
        answer(false);
        return;
    }
    // Recording comes first so that a completion which calls status sees the decision. The closure
    // owns a copy of answer, so the prompt may reply after request has returned.
    prompt([answer](bool granted) {
        record(granted);
        answer(granted);
    });
}

// Also forgets a decision that could not be saved; the next status goes by the file again.
void Authorization::reload() {
    std::lock_guard lock(g_mutex);
    g_cached.reset();
}

} // namespace store
