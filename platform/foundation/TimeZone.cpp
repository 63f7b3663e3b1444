/*
 * Turns TZ values, zone names and the host's setting into ICU zones. Names are reduced to plain
 * identifiers and looked up in a per-thread cache, and system() keeps its last answer per thread
 * for as long as TZ stays the same. Names that ICU does not know give no zone; system() then falls
 * back to UTC.
 */
#include "platform/foundation/TimeZone.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <unordered_map>

#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace foundation {

namespace {

// Returns null for an empty or unknown name. ICU answers an unrecognised name with its special
// unknown zone, not with an error, hence the comparison.
std::shared_ptr<const icu::TimeZone> makeZone(const std::string& identifier) {
    if (identifier.empty())
        return nullptr;
    std::unique_ptr<icu::TimeZone> zone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(identifier)));
    if (!zone || *zone == icu::TimeZone::getUnknown())
        return nullptr;
    return std::shared_ptr<const icu::TimeZone>(zone.release());
}

// The zone /etc/localtime points at, or empty.
std::string hostZoneIdentifier() {
    std::error_code ec;
    auto target = std::filesystem::read_symlink("/etc/localtime", ec);
    if (!ec) {
        // The link target is a path: "/usr/share/zoneinfo/Europe/Berlin" becomes "Europe/Berlin".
        // If ICU does not know the result, its own detection is tried next.
        std::string id = TimeZone::identifierFromTZ(target.string());
        if (makeZone(id))
            return id;
    }
    std::unique_ptr<icu::TimeZone> detected(icu::TimeZone::detectHostTimeZone());
    if (detected && *detected != icu::TimeZone::getUnknown()) {
        icu::UnicodeString id;
        detected->getID(id);
        std::string utf8;
        id.toUTF8String(utf8);
        return utf8;
    }
    return "UTC";
}

void warnInvalidTZOnce(const std::string& value) {
    // Never destroyed: workers may still ask while the program exits.
    static auto* mutex = new std::mutex;
    static auto* warned = new std::set<std::string>;
    std::lock_guard lock(*mutex);
    // insert() reports whether the value was new, so each distinct value is printed once per
    // process.
    if (warned->insert(value).second)
        std::fprintf(stderr, "quillmark: TZ=\"%s\" names no known time zone; using UTC\n", value.c_str());
}

struct CachedZone {
    bool valid = false;
    // Kept apart from the value because an unset TZ means the host's zone, while an empty one
    // means UTC.
    bool tzSet = false;
    std::string tzValue;
    std::unique_ptr<TimeZone> zone;
};

} // namespace

// The order of the steps matters: ":/usr/share/zoneinfo/posix/Europe/Berlin" loses the colon, then
// everything through "zoneinfo/", and then the "posix/" that is now in front, leaving
// "Europe/Berlin".
std::string TimeZone::identifierFromTZ(std::string_view tzValue) {
    std::string value(tzValue);
    if (!value.empty() && value.front() == ':')
        value.erase(0, 1);
    if (auto pos = value.find("zoneinfo/"); pos != std::string::npos)
        value = value.substr(pos + 9);
    for (const char* prefix : {"posix/", "right/"}) {
        if (value.rfind(prefix, 0) == 0)
            value.erase(0, std::char_traits<char>::length(prefix));
    }
    return value;
}

TimeZone TimeZone::utc() {
    static const std::shared_ptr<const icu::TimeZone> zone = makeZone("UTC");
    return TimeZone("UTC", zone);
}

std::optional<TimeZone> TimeZone::withIdentifier(std::string_view identifier) {
    // Reminders and events name their zones over and over; creating an ICU zone
    // costs tens of microseconds, so each thread keeps the zones it has made
    // (immutable once made). Unknown names are remembered too.
    thread_local std::unordered_map<std::string, std::shared_ptr<const icu::TimeZone>> made;
    std::string id(identifier);
    auto found = made.find(id);
    if (found == made.end()) {
        // Bounds the cache by emptying it whole; zones already handed out hold their own shared
        // reference.
        if (made.size() >= 256)
            made.clear();
        found = made.emplace(id, makeZone(id)).first;
    }
    if (!found->second)
        return std::nullopt;
    return TimeZone(std::move(id), found->second);
}

TimeZone TimeZone::system() {
    // Creating an ICU zone costs tens of microseconds; keep the last one per
    // thread and rebuild whenever TZ says something else.
    thread_local CachedZone cache;
    const char* raw = std::getenv("TZ");
    bool tzSet = raw != nullptr;
    std::string tzValue = raw ? raw : "";
    if (cache.valid && cache.tzSet == tzSet && cache.tzValue == tzValue)
        return *cache.zone;

    std::optional<TimeZone> zone;
    if (!tzSet) {
        // Determined once per process, so a later change of the host's zone is not picked up.
        static const std::string host = hostZoneIdentifier();
        zone = withIdentifier(host);
    } else {
        zone = withIdentifier(identifierFromTZ(tzValue));
        // An empty TZ also yields no zone, but it gets UTC without a warning.
        if (!zone && !tzValue.empty())
            warnInvalidTZOnce(tzValue);
    }
    if (!zone)
        zone = utc();
    cache.valid = true;
    cache.tzSet = tzSet;
    cache.tzValue = std::move(tzValue);
    cache.zone = std::make_unique<TimeZone>(std::move(*zone));
    return *cache.zone;
}

int32_t TimeZone::secondsFromGMT(Date date) const {
    int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    // The false says the date is in UTC, not local time. Both offsets are in milliseconds: Berlin
    // in summer gives 3600000 + 3600000, which is returned as 7200.
    m_zone->getOffset(date.millisecondsSince1970(), false, raw, dst, status);
    if (U_FAILURE(status))
        return 0;
    return (raw + dst) / 1000;
}

} // namespace foundation
