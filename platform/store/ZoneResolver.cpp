#include "platform/store/ZoneResolver.h"

#include <libical/ical.h>
#include <unicode/basictz.h>
#include <unicode/timezone.h>
#include <unicode/tzrule.h>
#include <unicode/tztrans.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <vector>
#include <map>
#include <mutex>

namespace store::detail {

namespace {

// ICU works an offset out field by field (about a microsecond a call); laying
// out the occurrences of a large store asks hundreds of thousands of times.
// So the zone's transitions between 1900 and 2100 are listed once and looked
// up by binary search; ICU answers outside that range.
class IcuZone final : public Zone {
public:
    IcuZone(std::unique_ptr<icu::BasicTimeZone> zone, std::string id) : m_zone(std::move(zone)), m_id(std::move(id)) {}

    // The table's bounds are UTC instants but the argument is a wall reading, so two days at each
    // end are left to ICU, more than an offset can shift a reading. Both paths resolve gaps and
    // overlaps with the offset before the transition.
    double toUtc(int64_t wallSecs) const override {
        const Table& t = table();
        if (wallSecs > t.fromSecs + 2 * 86400 && wallSecs < t.toSecs - 2 * 86400) {
            // The last switch at or before this wall reading decides the offset.
            const int64_t wallMs = wallSecs * 1000;
            auto it = std::upper_bound(t.switchWallMs.begin(), t.switchWallMs.end(), wallMs);
            // The number of switches at or before the reading is also the index of its offset:
            // none passed gives [0], the offset before the first transition.
            const int32_t offset = t.offsetAfterMs[static_cast<size_t>(it - t.switchWallMs.begin())];
            return static_cast<double>(wallSecs) - offset / 1000.0;
        }
        int32_t raw = 0, dst = 0;
        UErrorCode status = U_ZERO_ERROR;
        m_zone->getOffsetFromLocal(static_cast<double>(wallSecs) * 1000.0, UCAL_TZ_LOCAL_FORMER, UCAL_TZ_LOCAL_FORMER,
                                   raw, dst, status);
        if (U_FAILURE(status)) {
            return static_cast<double>(wallSecs);
        }
        return static_cast<double>(wallSecs) - (raw + dst) / 1000.0;
    }

    int32_t offsetAt(double utcSecs) const override {
        const Table& t = table();
        if (utcSecs >= static_cast<double>(t.fromSecs) && utcSecs < static_cast<double>(t.toSecs)) {
            const double ms = utcSecs * 1000.0;
            // upper_bound counts a transition at exactly this instant as passed, so the new offset
            // applies from its first moment.
            auto it = std::upper_bound(t.transitionMs.begin(), t.transitionMs.end(), ms);
            return t.offsetAfterMs[static_cast<size_t>(it - t.transitionMs.begin())] / 1000;
        }
        int32_t raw = 0, dst = 0;
        UErrorCode status = U_ZERO_ERROR;
        m_zone->getOffset(utcSecs * 1000.0, false, raw, dst, status);
        return U_FAILURE(status) ? 0 : (raw + dst) / 1000;
    }

    const std::string& identifier() const override { return m_id; }

private:
    struct Table {
        int64_t fromSecs = 0, toSecs = 0;
        std::vector<double> transitionMs;  // UTC instants of the transitions
        // Wall readings from which the offset after each transition applies: a
        // reading in a gap or an overlap keeps the offset before (the former).
        std::vector<int64_t> switchWallMs;
        std::vector<int32_t> offsetAfterMs; // [0] before the first transition, [k + 1] after transition k
    };

    // Built once, on the first conversion, and not changed afterwards, so threads can read it
    // without a lock. When from and to are equal the range is empty, and both conversions go to
    // ICU without touching the vectors.
    const Table& table() const {
        std::call_once(m_tableOnce, [this] {
            Table t;
            t.fromSecs = -2208988800;  // 1900-01-01
            t.toSecs = 4102444800;     // 2100-01-01
            int32_t raw = 0, dst = 0;
            UErrorCode status = U_ZERO_ERROR;
            m_zone->getOffset(static_cast<double>(t.fromSecs) * 1000.0, false, raw, dst, status);
            if (U_FAILURE(status)) {
                t.toSecs = t.fromSecs; // nothing listed: ICU answers everything
                m_table = std::move(t);
                return;
            }
            t.offsetAfterMs.push_back(raw + dst);
            icu::TimeZoneTransition tr;
            double base = static_cast<double>(t.fromSecs) * 1000.0;
            while (m_zone->getNextTransition(base, false, tr) && tr.getTime() < static_cast<double>(t.toSecs) * 1000.0) {
                const icu::TimeZoneRule* to = tr.getTo();
                if (!to) {
                    break;
                }
                const int32_t before = t.offsetAfterMs.back();
                const int32_t after = to->getRawOffset() + to->getDSTSavings();
                // Transitions that leave the total offset alone, such as a mere change of
                // abbreviation, add nothing to the lookup.
                if (after != before) {
                    const double at = tr.getTime();
                    t.transitionMs.push_back(at);
                    // The larger offset gives the end of the gap or overlap. Berlin goes from +1
                    // to +2 h at 01:00 UTC in spring, so the switch is at 03:00 and a reading of
                    // 02:30 in the gap still uses +1, giving 01:30 UTC. In autumn, from +2 to +1 h
                    // at 01:00 UTC, it is again 03:00, and 02:30 means the first pass, 00:30 UTC.
                    t.switchWallMs.push_back(static_cast<int64_t>(std::llround(at)) + std::max(before, after));
                    t.offsetAfterMs.push_back(after);
                }
                // Without progress the next search would start from the same place and the loop
                // might not end.
                if (tr.getTime() <= base) {
                    break;
                }
                base = tr.getTime();
            }
            // Switches that would not rise (two transitions closer than their offsets): leave it to ICU.
            if (!std::is_sorted(t.switchWallMs.begin(), t.switchWallMs.end())) {
                t.toSecs = t.fromSecs;
            }
            m_table = std::move(t);
        });
        return m_table;
    }

    std::unique_ptr<icu::BasicTimeZone> m_zone;
    std::string m_id;
    mutable std::once_flag m_tableOnce;
    mutable Table m_table;
};

// A zone only a file's VTIMEZONE describes.
class IcalZone final : public Zone {
public:
    // Takes ownership of the zone; the destructor frees it together with its component.
    IcalZone(icaltimezone* zone, std::string id) : m_zone(zone), m_id(std::move(id)) {}
    ~IcalZone() override { icaltimezone_free(m_zone, 1); }
    IcalZone(const IcalZone&) = delete;
    IcalZone& operator=(const IcalZone&) = delete;

    double toUtc(int64_t wallSecs) const override {
        WallTime w = wallFromSeconds(wallSecs - cyclesBack(wallSecs) * kCycleSeconds, false);
        icaltimetype t = icaltime_null_time();
        t.year = w.year;
        t.month = w.month;
        t.day = w.day;
        t.hour = w.hour;
        t.minute = w.minute;
        t.second = w.second;
        int isDaylight = 0;
        std::lock_guard lock(m_mutex);
        int offset = icaltimezone_get_utc_offset(m_zone, &t, &isDaylight);
        return static_cast<double>(wallSecs - offset);
    }

    int32_t offsetAt(double utcSecs) const override {
        auto secs = static_cast<int64_t>(std::floor(utcSecs));
        secs -= cyclesBack(secs) * kCycleSeconds;
        icaltimetype t = icaltime_from_timet_with_zone(static_cast<time_t>(secs), 0, icaltimezone_get_utc_timezone());
        int isDaylight = 0;
        std::lock_guard lock(m_mutex);
        return icaltimezone_get_utc_offset_of_utc_time(m_zone, &t, &isDaylight);
    }

    const std::string& identifier() const override { return m_id; }

private:
    // libical keeps a zone's changes up to the year 2582 only, and past it
    // works them all out again on every call (from 1601 for Outlook's zones,
    // milliseconds each) to give the last one's offset. The Gregorian
    // calendar repeats every 400 years, and so do a zone's yearly rules: a
    // later time is read whole cycles earlier.
    static constexpr int32_t kLastCoveredYear = 2582;
    static constexpr int64_t kCycleSeconds = int64_t{146097} * 86400;

    static int64_t cyclesBack(int64_t secs) {
        const int32_t year = wallFromSeconds(secs, false).year;
        return year > kLastCoveredYear ? (int64_t{year} - kLastCoveredYear + 399) / 400 : 0;
    }

    icaltimezone* m_zone;
    std::string m_id;
    mutable std::mutex m_mutex;
};

// Guards both caches. It is not recursive, so a function holding it must not call named().
std::mutex g_mutex;
std::map<std::string, std::shared_ptr<const Zone>> g_byName;
std::map<std::string, std::shared_ptr<const Zone>> g_byText;
// Files name a handful of zones; hostile or generated ones can name a new one
// in every file, for as long as the program runs. Past this many the caches
// start again (records keep the zones they use).
constexpr size_t kMaxCached = 256;

// Expects g_mutex to be held and the key to be absent, since emplace() leaves an existing entry as
// it is. With 256 entries present, the next one empties the map and is then its only entry.
void remember(std::map<std::string, std::shared_ptr<const Zone>>& cache, const std::string& key,
              std::shared_ptr<const Zone> zone) {
    if (cache.size() >= kMaxCached) {
        cache.clear();
    }
    cache.emplace(key, std::move(zone));
}

std::shared_ptr<const Zone> icuZone(const std::string& id) {
    icu::UnicodeString uid = icu::UnicodeString::fromUTF8(id);
    std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createTimeZone(uid));
    // ICU answers an unrecognised id with its "unknown" zone instead of null, so that has to be
    // told apart here.
    if (!tz || *tz == icu::TimeZone::getUnknown()) {
        return nullptr;
    }
    auto* basic = dynamic_cast<icu::BasicTimeZone*>(tz.get());
    if (!basic) {
        return nullptr;
    }
    // Ownership passes to the new pointer only after the cast has succeeded; until then tz still
    // frees the object.
    tz.release();
    return std::make_shared<IcuZone>(std::unique_ptr<icu::BasicTimeZone>(basic), id);
}

std::shared_ptr<const Zone> lookupName(const std::string& tzid) {
    std::string name = tzid;
    // The length check keeps a lone quote character from counting as both the opening and the
    // closing one, which would make size() - 2 wrap around.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        name = name.substr(1, name.size() - 2);
    }
    if (name.empty()) {
        return nullptr;
    }
    if (name == "UTC" || name == "GMT" || name == "Etc/UTC" || name == "Z") {
        return icuZone("UTC");
    }
    // Prefixed names ("/freeassociation.sourceforge.net/Europe/Berlin"): try each tail.
    for (size_t pos = 0; pos != std::string::npos;) {
        std::string candidate = name.substr(pos);
        if (!candidate.empty() && candidate.front() != '/') {
            if (auto zone = icuZone(candidate)) {
                return zone;
            }
        }
        pos = name.find('/', pos);
        if (pos != std::string::npos) {
            ++pos;
        }
    }
    // Last resort for Windows names, for example "W. Europe Standard Time", which ICU maps to
    // "Europe/Berlin".
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString olson;
    icu::TimeZone::getIDForWindowsID(icu::UnicodeString::fromUTF8(name), nullptr, olson, status);
    if (U_SUCCESS(status) && !olson.isEmpty()) {
        std::string id;
        olson.toUTF8String(id);
        return icuZone(id);
    }
    return nullptr;
}

// Accepts a bare VTIMEZONE or a component containing one, of which the first is used. Returns null
// when the text does not parse or holds no usable zone.
std::shared_ptr<const Zone> zoneFromText(const std::string& tzid, const std::string& text) {
    icalcomponent* comp = icalparser_parse_string(text.c_str());
    if (!comp) {
        return nullptr;
    }
    if (icalcomponent_isa(comp) != ICAL_VTIMEZONE_COMPONENT) {
        icalcomponent* inner = icalcomponent_get_first_component(comp, ICAL_VTIMEZONE_COMPONENT);
        if (!inner) {
            icalcomponent_free(comp);
            return nullptr;
        }
        // Detached before the parent is freed, because freeing a component also frees its
        // children.
        icalcomponent_remove_component(comp, inner);
        icalcomponent_free(comp);
        comp = inner;
    }
    icaltimezone* zone = icaltimezone_new();
    if (!icaltimezone_set_component(zone, comp)) {
        icaltimezone_free(zone, 1);
        icalcomponent_free(comp);
        return nullptr;
    }
    // From here the zone owns comp, so only the zone is handed on.
    return std::make_shared<IcalZone>(zone, tzid);
}

} // namespace

// The lock is held during the lookup, so two threads do not work out the same name twice. An
// unknown name is cached as null and is not tried again until the cache starts over.
std::shared_ptr<const Zone> ZoneResolver::named(const std::string& tzid) {
    std::lock_guard lock(g_mutex);
    auto it = g_byName.find(tzid);
    if (it != g_byName.end()) {
        return it->second;
    }
    auto zone = lookupName(tzid);
    remember(g_byName, tzid, zone);
    return zone;
}

// A name ICU knows wins over the file's own definition. named() takes and releases g_mutex itself,
// so the lock below comes only after it returns.
std::shared_ptr<const Zone> ZoneResolver::resolve(const std::string& tzid, const std::string& vtimezone) {
    if (auto zone = named(tzid)) {
        return zone;
    }
    if (vtimezone.empty()) {
        return nullptr;
    }
    std::lock_guard lock(g_mutex);
    // Keyed by the text and not the TZID, so two files that define the same name differently get
    // different zones.
    auto it = g_byText.find(vtimezone);
    if (it != g_byText.end()) {
        return it->second;
    }
    auto zone = zoneFromText(tzid, vtimezone);
    remember(g_byText, vtimezone, zone);
    return zone;
}

size_t ZoneResolver::cachedCount() {
    std::lock_guard lock(g_mutex);
    return g_byName.size() + g_byText.size();
}

std::string ZoneResolver::vtimezoneText(const std::string& tzid) {
    std::lock_guard lock(g_mutex);
    icaltimezone* zone = icaltimezone_get_builtin_timezone(tzid.c_str());
    icalcomponent* comp = zone ? icaltimezone_get_component(zone) : nullptr;
    if (!comp) {
        return {};
    }
    // The _r variant returns a buffer the caller must free; comp itself still belongs to the
    // builtin zone.
    char* text = icalcomponent_as_ical_string_r(comp);
    std::string out = text ? text : "";
    free(text);
    // Builtin zones carry a prefixed TZID; files name the zone plainly.
    std::string from = "TZID:";
    size_t pos = out.find(from);
    if (pos != std::string::npos) {
        size_t eol = out.find_first_of("\r\n", pos);
        // If no line end follows, eol is npos and replace() stops at the end of the string.
        out.replace(pos, eol - pos, "TZID:" + tzid);
    }
    return out;
}

std::shared_ptr<const Zone> ZoneResolver::utc() {
    static const std::shared_ptr<const Zone> zone = icuZone("UTC");
    return zone;
}

// Asks ICU for the default zone on each call but keeps the previous object while the id is the
// same, so its transition table is not built again. A default that is not a BasicTimeZone falls
// back to UTC.
std::shared_ptr<const Zone> ZoneResolver::local() {
    std::unique_ptr<icu::TimeZone> def(icu::TimeZone::createDefault());
    icu::UnicodeString uid;
    def->getID(uid);
    std::string id;
    uid.toUTF8String(id);
    static std::mutex s_mutex;
    static std::shared_ptr<const Zone> s_zone;
    static std::string s_id;
    std::lock_guard lock(s_mutex);
    if (s_zone && s_id == id) {
        return s_zone;
    }
    std::shared_ptr<const Zone> zone;
    if (auto* basic = dynamic_cast<icu::BasicTimeZone*>(def.get())) {
        def.release();
        zone = std::make_shared<IcuZone>(std::unique_ptr<icu::BasicTimeZone>(basic), id);
    } else {
        zone = utc();
    }
    s_zone = zone;
    s_id = id;
    return zone;
}

} // namespace store::detail
