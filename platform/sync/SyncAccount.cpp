/*
 * Loads, checks and saves the account as JSON, and derives from it the host and the command that
 * yields the password. Loading applies the same address check that checkUrl offers to callers, so
 * a file edited by hand must meet it too. The password command is kept as separate words, which
 * splitCommand can produce from a typed line.
 */
#include "platform/sync/SyncAccount.h"

#include "platform/sync/SyncFiles.h"
#include "platform/sync/SyncPaths.h"

#include <nlohmann/json.hpp>

namespace qmsync {

namespace fs = std::filesystem;
using nlohmann::json;

std::optional<SyncAccount> SyncAccount::load(const fs::path& file, std::string* error) {
    auto text = SyncFiles::read(file, 1u << 20);
    if (!text) {
        if (error)
            *error = "sync is not set up (no " + file.string() + ")";
        return std::nullopt;
    }
    // With exceptions off, broken JSON gives a discarded value that fails is_object() below.
    json j = json::parse(*text, nullptr, false);
    SyncAccount a;
    bool ok = j.is_object() && j.contains("url") && j["url"].is_string() && j.contains("user") &&
              j["user"].is_string() && j.contains("store") && j["store"].is_string();
    if (ok) {
        a.url = j["url"].get<std::string>();
        a.user = j["user"].get<std::string>();
        a.store = j["store"].get<std::string>();
        // A null password_command counts as absent, so the default lookup applies. An empty list
        // or one with a non-string word makes the whole file broken instead of falling back
        // silently.
        if (j.contains("password_command") && !j["password_command"].is_null()) {
            const auto& c = j["password_command"];
            ok = c.is_array() && !c.empty();
            std::vector<std::string> words;
            for (const auto& w : c) {
                if (!w.is_string()) {
                    ok = false;
                    break;
                }
                words.push_back(w.get<std::string>());
            }
            if (ok)
                a.passwordCommand = words;
        }
        ok = ok && !a.store.empty() && a.store.front() == '/' && checkUrl(a.url).empty();
    }
    if (!ok) {
        if (error)
            *error = "the sync account file " + file.string() + " is broken; run quillmark-sync setup again";
        return std::nullopt;
    }
    return a;
}

std::optional<SyncAccount> SyncAccount::load(std::string* error) { return load(SyncPaths::accountFile(), error); }

bool SyncAccount::save(const fs::path& file, std::string* error) const {
    json j = {{"url", url}, {"user", user}, {"store", store}};
    // The key is left out when unset, and load() reads that back as no command.
    if (passwordCommand)
        j["password_command"] = *passwordCommand;
    return SyncFiles::writeAtomically(file, j.dump(2) + "\n", 0600, error);
}

// Looks only for the file, not into it, so load() can still fail when this is true.
bool SyncAccount::isSetUp() {
    std::error_code ec;
    return fs::is_regular_file(SyncPaths::accountFile(), ec);
}

std::string SyncAccount::host() const {
    auto start = url.find("://");
    if (start == std::string::npos)
        return {};
    start += 3;
    auto end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Cuts off user information but keeps the port: "u@h:8443" gives "h:8443". The default
    // password lookup therefore uses the port as part of the server name.
    if (auto at = authority.rfind('@'); at != std::string::npos)
        authority = authority.substr(at + 1);
    return authority;
}

std::vector<std::string> SyncAccount::effectivePasswordCommand() const {
    if (passwordCommand)
        return *passwordCommand;
    // Each element is one argument, so the user name needs no quoting even with spaces in it.
    return {"secret-tool", "lookup", "service", "quillmark-sync", "user", user, "server", host()};
}

std::string SyncAccount::checkUrl(const std::string& u) {
    if (u.empty())
        return "the server address is empty";
    if (u.size() > 2048)
        return "the server address is too long";
    // Unsigned, so that bytes from 0x80 up compare as large values and pass instead of looking
    // like control characters.
    for (unsigned char c : u) {
        if (c <= 0x20 || c == 0x7f)
            return "the server address must not contain spaces or control characters";
    }
    std::string scheme;
    auto colon = u.find("://");
    if (colon != std::string::npos)
        scheme = u.substr(0, colon);
    for (auto& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "http" && scheme != "https")
        return "the server address must start with https:// (or http://)";
    SyncAccount probe;
    probe.url = u;
    std::string authority = probe.host();
    if (authority.empty() || authority.front() == ':')
        return "the server address has no host name";
    // This looks at the raw address because host() has already removed everything up to the '@'.
    // Without a path the length comes from npos, and substr cuts it to what is there.
    if (u.substr(colon + 3, u.find_first_of("/?#", colon + 3) - (colon + 3)).find('@') != std::string::npos)
        return "put the user name in --user, not in the address";
    // An address ending in ']' is a bare IPv6 host whose colons are not a port separator: "[::1]"
    // skips this check, "[::1]:8443" has 8443 checked.
    if (auto port = authority.rfind(':'); port != std::string::npos && authority.back() != ']') {
        std::string digits = authority.substr(port + 1);
        // The tests run in this order so that stoi gets only one to five digits and cannot throw:
        // 0 and 65536 are then refused by value.
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(digits) == 0 || std::stoi(digits) > 65535)
            return "the server address has a bad port";
    }
    return {};
}

std::optional<std::vector<std::string>> SyncAccount::splitCommand(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    // Tells an empty quoted word from no word at all: a "" b gives three words, while several
    // spaces in a row add none.
    bool inWord = false;
    char quote = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quote) {
            if (c == quote) {
                quote = 0;
            } else if (c == '\\' && quote == '"' && i + 1 < line.size() &&
                       (line[i + 1] == '"' || line[i + 1] == '\\')) {
                word += line[++i];
            } else {
                word += c;
            }
        } else if (c == '\'' || c == '"') {
            // A quote does not end the current word, so a"b c"d becomes the single word ab cd.
            quote = c;
            inWord = true;
        } else if (c == '\\' && i + 1 < line.size()) {
            word += line[++i];
            inWord = true;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quote)
        return std::nullopt;
    if (inWord)
        words.push_back(word);
    // A blank line gives an empty list, not null.
    return words;
}

} // namespace qmsync
