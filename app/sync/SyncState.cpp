/*
 * Reads the account and status files through the sync library's loaders and copies them into plain
 * structs for the screen. Both readers go the same way: an absent file gives nothing and leaves
 * the problem text alone, a file that does not load gives nothing and sets it, and otherwise the
 * fields are converted. The problem text is not cleared on success, so the caller has to pass in
 * an empty one.
 */
#include "app/sync/SyncState.h"

#include "platform/sync/SyncAccount.h"
#include "platform/sync/SyncPaths.h"
#include "platform/sync/SyncStatus.h"

#include <cstdio>
#include <ctime>

namespace syncstate {

namespace fs = std::filesystem;

namespace {

// 2026-12-14T10:00:00Z; anything else is no time.
std::optional<foundation::Date> utcTime(const std::string& value) {
    std::tm tm{};
    int used = 0;
    // %n is reached only after the Z and is not counted in the 6. Without the Z, used stays 0;
    // with text behind it, used is 20 but the size is larger; both are refused.
    if (std::sscanf(value.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                    &tm.tm_min, &tm.tm_sec, &used) != 6 ||
        size_t(used) != value.size())
        return std::nullopt;
    if (tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
        tm.tm_sec > 60)
        return std::nullopt;
    // tm counts years from 1900 and months from 0, so 2026-12 becomes 126 and 11. timegm reads the
    // fields as UTC, where mktime would shift them by the local zone.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return foundation::Date::fromSecondsSince1970(double(::timegm(&tm)));
}

// One line, of a size a screen can take: outside text may hold anything.
std::string oneLine(std::string value, size_t limit = 400) {
    for (char& c : value)
        if (c == '\n' || c == '\r' || c == '\t')
            c = ' ';
    if (value.size() > limit) {
        // The limit counts bytes. With a three-byte character at 399 to 401, the cut moves from
        // 400 back to 399 and drops it whole.
        size_t cut = limit;
        while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80)
            --cut; // not inside a UTF-8 sequence
        value = value.substr(0, cut) + "\u2026";
    }
    return value;
}

bool present(const fs::path& file) {
    std::error_code ec;
    // The link itself is looked at, so a dangling one counts as present and is reported as
    // unreadable instead of passing for absent.
    return fs::exists(fs::symlink_status(file, ec));
}

} // namespace

fs::path accountFile() { return qmsync::SyncPaths::accountFile(); }

fs::path statusFile() { return qmsync::SyncPaths::statusFile(); }

std::optional<SyncAccount> readAccount(const fs::path& file, std::string& problem) {
    if (!present(file))
        return std::nullopt;
    std::string error;
    auto account = qmsync::SyncAccount::load(file, &error);
    if (!account) {
        problem = oneLine(error.empty() ? "cannot read " + file.string() : error);
        return std::nullopt;
    }
    return SyncAccount{account->url, oneLine(account->user, 200), account->store};
}

std::optional<SyncRunStatus> readStatus(const fs::path& file, std::string& problem) {
    if (!present(file))
        return std::nullopt;
    auto loaded = qmsync::SyncStatus::load(file);
    if (!loaded) {
        problem = "the last sync's status is not readable (" + file.string() + ")";
        return std::nullopt;
    }
    SyncRunStatus status;
    using From = qmsync::SyncStatus::Result;
    using To = SyncRunStatus::Result;
    // Mapped by name, so the order of the two enums may differ.
    switch (loaded->result) {
    case From::Running: status.result = To::Running; break;
    case From::Ok: status.result = To::Ok; break;
    case From::Failed: status.result = To::Failed; break;
    case From::Conflicts: status.result = To::Conflicts; break;
    }
    status.started = utcTime(loaded->started);
    status.finished = utcTime(loaded->finished);
    status.message = oneLine(loaded->message);
    status.up = loaded->up;
    status.down = loaded->down;
    for (const auto& e : loaded->errors)
        status.errors.push_back(oneLine(e.calendar.empty() ? e.message : e.calendar + ": " + e.message));
    // The id and uid stay as read: resolve takes the id, and a shortened one would no longer
    // match.
    for (const auto& c : loaded->conflicts)
        status.conflicts.push_back({c.id, oneLine(c.calendar, 200), c.uid, oneLine(c.title, 200)});
    return status;
}

std::optional<SyncAccount> readAccount(std::string& problem) { return readAccount(accountFile(), problem); }

std::optional<SyncRunStatus> readStatus(std::string& problem) { return readStatus(statusFile(), problem); }

} // namespace syncstate
