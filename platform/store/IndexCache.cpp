#include "platform/store/IndexCache.h"

#include "platform/store/VdirFiles.h"
#include "platform/store/ZoneResolver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace store::detail {

namespace {

const char kMagic[] = "QMSTOREIDX4\n";

std::string cacheHome() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && xdg[0] == '/') {
        return xdg;
    }
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "/tmp") + "/.cache";
}

class Writer {
public:
    void u8(uint8_t v) { m_out.push_back(static_cast<char>(v)); }
    void i64(int64_t v) { m_out.append(reinterpret_cast<const char*>(&v), sizeof v); }
    void f64(double v) { m_out.append(reinterpret_cast<const char*>(&v), sizeof v); }
    void str(const std::string& s) {
        i64(static_cast<int64_t>(s.size()));
        m_out += s;
    }
    void time(const std::optional<TimeValue>& t) {
        u8(t ? 1 : 0);
        if (!t) {
            return;
        }
        u8(static_cast<uint8_t>(t->kind));
        const WallTime& w = t->wall;
        for (int32_t v : {w.year, w.month, w.day, w.hour, w.minute, w.second}) {
            i64(v);
        }
        u8(w.isDate ? 1 : 0);
        str(t->tzid);
    }
    void component(const ComponentRecord& c) {
        str(c.summary);
        time(c.start);
        time(c.end);
        u8(c.durationSeconds ? 1 : 0);
        i64(c.durationSeconds.value_or(0));
        time(c.due);
        time(c.recurrenceId);
        str(c.rrule);
        i64(static_cast<int64_t>(c.rdates.size()));
        for (const auto& t : c.rdates) {
            time(t);
        }
        i64(static_cast<int64_t>(c.exdates.size()));
        for (const auto& t : c.exdates) {
            time(t);
        }
        i64(c.priority);
        u8(c.completed ? 1 : 0);
        str(c.notes);
        str(c.location);
        str(c.url);
        i64(static_cast<int64_t>(c.alarms.size()));
        for (const auto& a : c.alarms) {
            u8(a.absoluteDate() ? 1 : 0);
            f64(a.absoluteDate() ? a.absoluteDate()->timeIntervalSince1970() : a.relativeOffset());
        }
        i64(static_cast<int64_t>(c.recurrenceRules.size()));
        for (const auto& r : c.recurrenceRules) {
            i64(static_cast<int64_t>(r.frequency()));
            i64(r.interval());
        }
    }
    std::string& out() { return m_out; }

private:
    std::string m_out;
};

// Reads with bounds checks: any damage sets `ok` to false.
class Reader {
public:
    Reader(const std::string& data, size_t pos) : m_data(data), m_pos(pos) {}
    bool ok = true;

    uint8_t u8() {
        if (!need(1)) {
            return 0;
        }
        return static_cast<uint8_t>(m_data[m_pos++]);
    }
    int64_t i64() {
        int64_t v = 0;
        if (need(sizeof v)) {
            std::memcpy(&v, m_data.data() + m_pos, sizeof v);
            m_pos += sizeof v;
        }
        return v;
    }
    double f64() {
        double v = 0;
        if (need(sizeof v)) {
            std::memcpy(&v, m_data.data() + m_pos, sizeof v);
            m_pos += sizeof v;
        }
        return v;
    }
    std::string str() {
        int64_t n = i64();
        if (n < 0 || !need(static_cast<size_t>(n))) {
            ok = false;
            return {};
        }
        std::string s = m_data.substr(m_pos, static_cast<size_t>(n));
        m_pos += static_cast<size_t>(n);
        return s;
    }
    int64_t count() {
        int64_t n = i64();
        if (n < 0 || n > static_cast<int64_t>(m_data.size())) {
            ok = false;
            return 0;
        }
        return n;
    }
    std::optional<TimeValue> time() {
        if (u8() == 0) {
            return std::nullopt;
        }
        TimeValue t;
        uint8_t kind = u8();
        if (kind > 3) {
            ok = false;
        }
        t.kind = static_cast<TimeValue::Kind>(kind);
        WallTime& w = t.wall;
        w.year = static_cast<int32_t>(i64());
        w.month = static_cast<int32_t>(i64());
        w.day = static_cast<int32_t>(i64());
        w.hour = static_cast<int32_t>(i64());
        w.minute = static_cast<int32_t>(i64());
        w.second = static_cast<int32_t>(i64());
        w.isDate = u8() != 0;
        t.tzid = str();
        if (!isValidWallTime(w)) {
            ok = false;
        }
        if (t.kind == TimeValue::Kind::Zoned) {
            t.zone = ZoneResolver::named(t.tzid);
            if (!t.zone) {
                ok = false;
            }
        }
        return t;
    }
    void component(ComponentRecord& c) {
        c.summary = str();
        c.start = time();
        c.end = time();
        bool hasDuration = u8() != 0;
        int64_t duration = i64();
        if (hasDuration) {
            c.durationSeconds = duration;
        }
        c.due = time();
        c.recurrenceId = time();
        c.rrule = str();
        for (int64_t n = count(); ok && n > 0; --n) {
            if (auto t = time()) {
                c.rdates.push_back(*t);
            }
        }
        for (int64_t n = count(); ok && n > 0; --n) {
            if (auto t = time()) {
                c.exdates.push_back(*t);
            }
        }
        c.priority = static_cast<int32_t>(i64());
        c.completed = u8() != 0;
        c.notes = str();
        c.location = str();
        c.url = str();
        for (int64_t n = count(); ok && n > 0; --n) {
            bool absolute = u8() != 0;
            double v = f64();
            c.alarms.push_back(absolute ? Alarm::alarmWithAbsoluteDate(foundation::Date::fromSecondsSince1970(v))
                                        : Alarm::alarmWithRelativeOffset(v));
        }
        for (int64_t n = count(); ok && n > 0; --n) {
            int64_t freq = i64();
            int64_t interval = i64();
            if (freq < 0 || freq > 3) {
                ok = false;
                break;
            }
            c.recurrenceRules.push_back(
                RecurrenceRule::initRecurrenceWithFrequency(static_cast<RecurrenceFrequency>(freq), interval));
        }
    }
    bool atEnd() const { return m_pos == m_data.size(); }

private:
    bool need(size_t n) {
        if (!ok || m_data.size() - m_pos < n) {
            ok = false;
            return false;
        }
        return true;
    }
    const std::string& m_data;
    size_t m_pos;
};

// Records whose zones only the file's own VTIMEZONE knows are not cached.
bool cacheable(const ComponentRecord& c) {
    auto named = [](const std::optional<TimeValue>& t) {
        return !t || t->kind != TimeValue::Kind::Zoned || ZoneResolver::named(t->tzid) != nullptr;
    };
    bool ok = named(c.start) && named(c.end) && named(c.due) && named(c.recurrenceId);
    for (const auto& t : c.rdates) {
        ok = ok && named(t);
    }
    for (const auto& t : c.exdates) {
        ok = ok && named(t);
    }
    return ok;
}

} // namespace

std::string IndexCache::pathFor(const std::string& root) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : root) {
        h = (h ^ c) * 1099511628211ull;
    }
    char name[64];
    std::snprintf(name, sizeof name, "store-index-%016llx.bin", static_cast<unsigned long long>(h));
    return cacheHome() + "/quillmark/" + name;
}

int64_t IndexCache::folderStamp(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
        return -1;
    }
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

bool IndexCache::read(const std::string& root, std::map<std::string, CachedCalendar>& out) {
    std::string data;
    if (!vdir::readFile(pathFor(root), data, int64_t(1) << 31)) {
        return false;
    }
    const size_t magicLength = sizeof kMagic - 1;
    if (data.compare(0, magicLength, kMagic) != 0) {
        return false;
    }
    Reader r(data, magicLength);
    if (r.str() != root) {
        return false;
    }
    std::map<std::string, CachedCalendar> result;
    for (int64_t calendars = r.count(); r.ok && calendars > 0; --calendars) {
        std::string id = r.str();
        CachedCalendar& cal = result[id];
        cal.folderMtimeNs = r.i64();
        for (int64_t items = r.count(); r.ok && items > 0; --items) {
            auto item = std::make_shared<ItemRecord>();
            item->identifier = r.str();
            item->calendarId = id;
            item->fileName = r.str();
            item->uid = r.str();
            item->stamp.mtimeNs = r.i64();
            item->stamp.inode = static_cast<uint64_t>(r.i64());
            item->stamp.size = r.i64();
            item->type = r.u8() ? EntityType::Reminder : EntityType::Event;
            r.component(item->master);
            for (int64_t n = r.count(); r.ok && n > 0; --n) {
                ComponentRecord c;
                r.component(c);
                if (!c.recurrenceId) {
                    r.ok = false;
                }
                item->overrides.push_back(std::move(c));
            }
            if (item->type == EntityType::Event && !item->master.start) {
                r.ok = false;
            }
            cal.items.push_back(std::move(item));
        }
    }
    if (!r.ok || !r.atEnd()) {
        return false;
    }
    out = std::move(result);
    return true;
}

bool IndexCache::write(const std::string& root, const std::map<std::string, CachedCalendar>& calendars,
                       const std::string& path) {
    Writer w;
    w.out() = kMagic;
    w.str(root);
    w.i64(static_cast<int64_t>(calendars.size()));
    for (const auto& [id, cal] : calendars) {
        std::vector<const ItemRecord*> kept;
        for (const auto& item : cal.items) {
            bool ok = cacheable(item->master);
            for (const auto& o : item->overrides) {
                ok = ok && cacheable(o);
            }
            if (ok) {
                kept.push_back(item.get());
            }
        }
        w.str(id);
        // A folder with records left out must be checked file by file next time.
        w.i64(kept.size() == cal.items.size() ? cal.folderMtimeNs : -1);
        w.i64(static_cast<int64_t>(kept.size()));
        for (const ItemRecord* item : kept) {
            w.str(item->identifier);
            w.str(item->fileName);
            w.str(item->uid);
            w.i64(item->stamp.mtimeNs);
            w.i64(static_cast<int64_t>(item->stamp.inode));
            w.i64(item->stamp.size);
            w.u8(item->type == EntityType::Reminder ? 1 : 0);
            w.component(item->master);
            w.i64(static_cast<int64_t>(item->overrides.size()));
            for (const auto& o : item->overrides) {
                w.component(o);
            }
        }
    }
    std::string dir = path.substr(0, path.rfind('/'));
    ::mkdir(dir.substr(0, dir.rfind('/')).c_str(), 0700);
    ::mkdir(dir.c_str(), 0700);
    std::string error;
    return vdir::writeFileAtomically(path, w.out(), error);
}

} // namespace store::detail
