#include "platform/store/IndexCache.h"

#include "platform/store/Recurrence.h"
#include "platform/store/VdirFiles.h"
#include "platform/store/ZoneResolver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <string_view>
#include <thread>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store::detail {

namespace {

const char kMagic[] = "QMSTOREIDX10\n"; // 10: every alarm as written, and reminders with alarms by their due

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
        u8(static_cast<uint8_t>((c.completed ? 1 : 0) | (c.cancelled ? 2 : 0)));
        str(c.notes);
        str(c.location);
        str(c.url);
        i64(static_cast<int64_t>(c.alarms.size()));
        for (const auto& a : c.alarms) {
            u8(a.absoluteDate() ? 1 : 0);
            f64(a.absoluteDate() ? a.absoluteDate()->timeIntervalSince1970() : a.relativeOffset());
        }
        i64(static_cast<int64_t>(c.triggers.size()));
        for (const auto& t : c.triggers) {
            u8(static_cast<uint8_t>(static_cast<uint8_t>(t.action) | (t.relatedToEnd ? 0x10 : 0)));
            time(t.absolute);
            i64(t.offsetSeconds);
            i64(t.repeat);
            i64(t.repeatSeconds);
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
    Reader(std::string_view data, size_t pos) : m_data(data), m_pos(pos) {}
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
        std::string s(m_data.data() + m_pos, static_cast<size_t>(n));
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
            t.zone = zoneNamed(t.tzid);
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
        const uint8_t status = u8();
        c.completed = (status & 1) != 0;
        c.cancelled = (status & 2) != 0;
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
            AlarmTrigger t;
            const uint8_t flags = u8();
            if ((flags & 0x0f) > static_cast<uint8_t>(AlarmTrigger::Action::Other)) {
                ok = false;
                break;
            }
            t.action = static_cast<AlarmTrigger::Action>(flags & 0x0f);
            t.relatedToEnd = (flags & 0x10) != 0;
            t.absolute = time();
            t.offsetSeconds = i64();
            t.repeat = static_cast<int32_t>(std::clamp<int64_t>(i64(), 0, 100));
            t.repeatSeconds = i64();
            c.triggers.push_back(std::move(t));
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
    size_t position() const { return m_pos; }

private:
    bool need(size_t n) {
        if (!ok || m_data.size() - m_pos < n) {
            ok = false;
            return false;
        }
        return true;
    }
    // A store uses a handful of zones: asked once each.
    std::shared_ptr<const Zone> zoneNamed(const std::string& tzid) {
        for (const auto& [name, zone] : m_zones) {
            if (name == tzid) {
                return zone;
            }
        }
        auto zone = ZoneResolver::named(tzid);
        m_zones.emplace_back(tzid, zone);
        return zone;
    }
    std::string_view m_data;
    size_t m_pos;
    std::vector<std::pair<std::string, std::shared_ptr<const Zone>>> m_zones;
};

// A check sum of the bytes before it, at the end of the file: a file damaged
// on disk is not read as records. Four lanes of eight bytes keep it at about
// a millisecond for a large store.
uint64_t checkSum(std::string_view data) {
    uint64_t lanes[4] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull, 0x27D4EB2F165667C5ull};
    size_t i = 0;
    for (; i + 32 <= data.size(); i += 32) {
        for (int k = 0; k < 4; ++k) {
            uint64_t w = 0;
            std::memcpy(&w, data.data() + i + 8 * k, 8);
            lanes[k] = (lanes[k] ^ w) * 0x100000001B3ull;
            lanes[k] ^= lanes[k] >> 29;
        }
    }
    uint64_t h = data.size();
    for (; i < data.size(); ++i) {
        h = (h ^ static_cast<unsigned char>(data[i])) * 0x100000001B3ull;
    }
    for (uint64_t lane : lanes) {
        h = (h ^ lane) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 31;
    }
    return h;
}

// The index file mapped read-only, its pages filled in one call.
class MappedFile {
public:
    explicit MappedFile(const std::string& path, bool populate = true) {
        int fd = vdir::openRegular(path);
        if (fd < 0) {
            return;
        }
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_size > 0 && st.st_size < (int64_t(1) << 31)) {
            void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE | (populate ? MAP_POPULATE : 0), fd, 0);
            if (p != MAP_FAILED) {
                m_data = static_cast<const char*>(p);
                m_size = static_cast<size_t>(st.st_size);
            }
        }
        ::close(fd);
    }
    ~MappedFile() {
        if (m_data) {
            ::munmap(const_cast<char*>(m_data), m_size);
        }
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    std::string_view view() const { return {m_data, m_size}; }

private:
    const char* m_data = nullptr;
    size_t m_size = 0;
};

// The records of one read in one block of memory. Touching fresh pages one by
// one costs more than decoding the records, so the block asks for huge pages
// (where the system has them); each record is shared with its block.
class RecordBlock {
public:
    explicit RecordBlock(size_t capacity) : m_capacity(capacity) {
        const size_t huge = size_t(2) << 20;
        m_bytes = (capacity * sizeof(ItemRecord) + huge - 1) / huge * huge + huge;
        void* p = ::mmap(nullptr, m_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            m_capacity = 0;
            return;
        }
        m_memory = p;
        auto aligned = (reinterpret_cast<uintptr_t>(p) + huge - 1) / huge * huge;
        ::madvise(reinterpret_cast<void*>(aligned), m_bytes - huge, MADV_HUGEPAGE);
        m_records = reinterpret_cast<ItemRecord*>(aligned);
    }
    ~RecordBlock() {
        for (size_t i = 0, n = std::min(m_count.load(), m_capacity); i < n; ++i) {
            m_records[i].~ItemRecord();
        }
        if (m_memory) {
            ::munmap(m_memory, m_bytes);
        }
    }
    RecordBlock(const RecordBlock&) = delete;
    RecordBlock& operator=(const RecordBlock&) = delete;

    // Null when full. Threads may add at once.
    ItemRecord* add() {
        size_t slot = m_count.fetch_add(1);
        if (slot >= m_capacity) {
            return nullptr;
        }
        return new (&m_records[slot]) ItemRecord();
    }

private:
    void* m_memory = nullptr;
    size_t m_bytes = 0;
    ItemRecord* m_records = nullptr;
    size_t m_capacity;
    std::atomic<size_t> m_count{0};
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
    for (const auto& t : c.triggers) {
        ok = ok && named(t.absolute);
    }
    return ok;
}

// Where alarms ring apart from the item's own span: a reminder's due or start
// (reminders have no span of their own), an absolute trigger. Two days either
// side cover any zone and floating time.
void alarmSpansOfItem(const ItemRecord& item, std::vector<std::pair<double, double>>& out) {
    static const auto utc = ZoneResolver::utc();
    const double margin = 2 * 86400.0;
    auto component = [&](const ComponentRecord& c) {
        if (c.triggers.empty() || c.completed || c.cancelled) {
            return;
        }
        if (item.type == EntityType::Reminder) {
            for (const auto* t : {&c.due, &c.start}) {
                if (*t) {
                    const double at = (*t)->instant(*utc);
                    out.emplace_back(at - margin, at + margin);
                }
            }
        }
        for (const auto& t : c.triggers) {
            if (t.absolute) {
                const double at = t.absolute->instant(*utc);
                out.emplace_back(at - margin, at + margin + static_cast<double>(t.repeat) * t.repeatSeconds);
            }
        }
    };
    component(item.master);
    for (const auto& o : item.overrides) {
        component(o);
    }
    std::erase_if(out, [](const auto& span) { return !(span.first <= span.second); });
}

// Alarms that ring days away from their occurrences (a week before, say): the
// item's spans moved by as much, so that a question about the days they ring
// in finds the item. Those within a day stay with the item's own spans.
void farAlarmSpansOfItem(const ItemRecord& item, std::vector<std::pair<double, double>>& spans) {
    double lo = 0, hi = 0;
    auto component = [&](const ComponentRecord& c) {
        for (const auto& t : c.triggers) {
            if (!t.absolute) {
                lo = std::min(lo, static_cast<double>(t.offsetSeconds));
                hi = std::max(hi, static_cast<double>(t.offsetSeconds) + static_cast<double>(t.repeat) * t.repeatSeconds);
            }
        }
    };
    component(item.master);
    for (const auto& o : item.overrides) {
        component(o);
    }
    if (lo >= -86400.0 && hi <= 86400.0) {
        return;
    }
    const size_t own = spans.size();
    for (size_t i = 0; i < own; ++i) {
        spans.emplace_back(spans[i].first + lo, spans[i].second + hi);
    }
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

namespace {

struct Section {
    std::string id;
    int64_t folderMtimeNs = 0;
    size_t begin = 0, end = 0; // bytes of its records
    int64_t count = 0;
    CachedCalendar* out = nullptr;
};

// One item's record, as the writer lays it out; damage sets `r.ok` to false.
void readItem(Reader& r, const std::string& calendarId, ItemRecord& rec) {
    ItemRecord* item = &rec;
    item->identifier = r.str();
    item->calendarId = calendarId;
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
}

// The records of one calendar's section; false when damaged.
bool readSection(std::string_view data, const Section& section, RecordBlock& block,
                 const std::shared_ptr<RecordBlock>& owner) {
    Reader r(data.substr(0, section.end), section.begin);
    section.out->folderMtimeNs = section.folderMtimeNs;
    section.out->items.reserve(static_cast<size_t>(section.count));
    for (int64_t items = section.count; r.ok && items > 0; --items) {
        ItemRecord* item = block.add();
        if (!item) {
            return false; // more records than the header said
        }
        readItem(r, section.id, *item);
        section.out->items.push_back(std::shared_ptr<const ItemRecord>(owner, item));
    }
    return r.ok && r.atEnd();
}


// After the records: a table of the time each event record's occurrences can
// touch, so that a question about a day or a week reads only the records that
// matter, then a fixed trailer that says where everything lies and the sum of
// the file. Spans are in seconds, wide enough for any local zone; entries are
// kept in classes of length, each by start, so that a range looks back only
// as far as its class's longest.
constexpr size_t kSpanClasses = 8;
constexpr double kSpanMargin = 16 * 3600.0; // floating and all-day times move with the local zone (-12 to +14 h)
constexpr double kZoneRulesMargin = 3 * 3600.0;
constexpr double kFirstClassLength = 2 * 86400.0; // twice as long in each next class; the last has no bound
constexpr size_t kEntryBytes = 40;                // lo, hi, offset, size, section, sum of the record's bytes
constexpr size_t kEntriesPerSum = 32;             // the table is summed in blocks of this many entries (a binary search checks few bytes)

double classLength(size_t k) {
    return k + 1 < kSpanClasses ? std::ldexp(kFirstClassLength, static_cast<int>(k))
                                : std::numeric_limits<double>::infinity();
}

size_t classOf(double lo, double hi) {
    size_t k = 0;
    while (k + 1 < kSpanClasses && !(hi - lo <= classLength(k))) {
        ++k;
    }
    return k;
}

struct SpanEntry {
    double lo = 0, hi = 0;
    uint64_t offset = 0;
    uint32_t size = 0, section = 0;
    uint64_t sum = 0;
};

struct Trailer {
    uint64_t headerEnd = 0, headerSum = 0, tableOffset = 0;
    uint64_t classCount[kSpanClasses] = {};
    uint64_t sumsOffset = 0;
    uint64_t trailerSum = 0;
    static constexpr size_t kBytes = 8 * (4 + kSpanClasses + 1);
    uint64_t entries() const {
        uint64_t n = 0;
        for (uint64_t c : classCount) {
            n += c;
        }
        return n;
    }
};

// The trailer of a file (without its last eight bytes, the sum); false when
// it is damaged or points outside the file.
bool readTrailer(std::string_view data, Trailer& t) {
    if (data.size() < Trailer::kBytes) {
        return false;
    }
    const char* p = data.data() + data.size() - Trailer::kBytes;
    uint64_t fields[Trailer::kBytes / 8];
    std::memcpy(fields, p, sizeof fields);
    t.headerEnd = fields[0];
    t.headerSum = fields[1];
    t.tableOffset = fields[2];
    for (size_t k = 0; k < kSpanClasses; ++k) {
        t.classCount[k] = fields[3 + k];
    }
    t.sumsOffset = fields[3 + kSpanClasses];
    t.trailerSum = fields[4 + kSpanClasses];
    if (checkSum(std::string_view(p, Trailer::kBytes - 8)) != t.trailerSum) {
        return false;
    }
    const uint64_t tableEnd = data.size() - Trailer::kBytes;
    const uint64_t n = t.entries();
    if (n > tableEnd / kEntryBytes) {
        return false;
    }
    const uint64_t blocks = (n + kEntriesPerSum - 1) / kEntriesPerSum;
    return t.headerEnd <= t.tableOffset && t.tableOffset <= tableEnd && t.sumsOffset <= tableEnd &&
           t.sumsOffset - t.tableOffset == n * kEntryBytes && tableEnd - t.sumsOffset == blocks * 8;
}

SpanEntry entryAt(std::string_view data, const Trailer& t, uint64_t i) {
    const char* p = data.data() + t.tableOffset + i * kEntryBytes;
    SpanEntry e;
    std::memcpy(&e.lo, p, 8);
    std::memcpy(&e.hi, p + 8, 8);
    std::memcpy(&e.offset, p + 16, 8);
    std::memcpy(&e.size, p + 24, 4);
    std::memcpy(&e.section, p + 28, 4);
    std::memcpy(&e.sum, p + 32, 8);
    return e;
}

// Where an event's occurrences can lie, in seconds, with every local zone's
// offset allowed for; false for what is no event (tasks are not in the table).
// How far the item's occurrences can move with the local zone: floating and
// all-day times by a day's zones; times in a named zone only by a change of
// that zone's rules (a new tzdata); UTC times not at all.
double marginOf(const ItemRecord& item) {
    double margin = 1.0;
    auto widen = [&](const std::optional<TimeValue>& t) {
        if (!t || t->kind == TimeValue::Kind::Utc) {
            return;
        }
        margin = std::max(margin, t->kind == TimeValue::Kind::Zoned ? kZoneRulesMargin : kSpanMargin);
    };
    auto component = [&](const ComponentRecord& c) {
        widen(c.start);
        widen(c.end);
        widen(c.recurrenceId);
        for (const auto& t : c.rdates) {
            widen(t);
        }
        for (const auto& t : c.exdates) {
            widen(t);
        }
    };
    component(item.master);
    for (const auto& o : item.overrides) {
        component(o);
    }
    return margin;
}

bool spanOfItem(const ItemRecord& item, double& lo, double& hi) {
    if (item.type != EntityType::Event || !item.master.start) {
        return false;
    }
    static const auto utc = ZoneResolver::utc();
    const double inf = std::numeric_limits<double>::infinity();
    double s = 0, e = 0;
    spanOf(item.master, *utc, s, e);
    lo = s;
    hi = std::max(s, e);
    if (item.master.recurs()) {
        for (const auto& t : item.master.rdates) {
            lo = std::min(lo, t.instant(*utc));
        }
        std::vector<Occurrence> all;
        // A series with no end, or too long to follow here, reaches everywhere after its start.
        if (!seriesIsFinite(item.master) || !expandSeries(item, 0, *utc, lo - 1, 1e11, all)) {
            hi = inf;
        }
        for (const auto& o : all) {
            lo = std::min(lo, o.start);
            hi = std::max({hi, o.start, o.end});
        }
    }
    for (const auto& o : item.overrides) {
        if (o.start) {
            spanOf(o, *utc, s, e);
            lo = std::min(lo, s);
            hi = std::max({hi, s, e});
        }
        if (o.recurrenceId) {
            const double was = o.recurrenceId->instant(*utc);
            lo = std::min(lo, was);
            hi = std::max(hi, was);
        }
    }
    const double margin = marginOf(item);
    lo -= margin;
    hi += margin;
    if (!(lo <= hi)) { // NaN: anywhere
        lo = -inf;
        hi = inf;
    }
    return true;
}

// A long series (a weekly meeting with no end) would otherwise be read by
// every question, and there are more of them the larger the store. Around the
// time the index is written its occurrences are listed instead, in runs of at
// most a week, so that a question about a day reads only the series that
// happen near it; before and after that window the series keeps its span.
constexpr double kSplitLongerThan = 16 * 86400.0;
constexpr double kWindowBefore = 2 * 365 * 86400.0;
constexpr double kWindowAfter = 3 * 365 * 86400.0;
constexpr double kRunLength = 7 * 86400.0;
constexpr double kRunGap = 86400.0;
constexpr size_t kMostRuns = 1000; // denser series keep one span

void spansOfItem(const ItemRecord& item, double now, std::vector<std::pair<double, double>>& out) {
    double lo = 0, hi = 0;
    if (!spanOfItem(item, lo, hi)) {
        return;
    }
    const double windowFrom = now - kWindowBefore, windowTo = now + kWindowAfter;
    if (!item.master.recurs() || !(hi - lo > kSplitLongerThan) || !(lo < windowTo) || !(hi > windowFrom) ||
        !std::isfinite(now)) {
        out.emplace_back(lo, hi);
        return;
    }
    static const auto utc = ZoneResolver::utc();
    const double margin = marginOf(item);
    double s = 0, e = 0;
    spanOf(item.master, *utc, s, e);
    const double length = std::min(std::max(0.0, e - s), 400 * 86400.0);
    ExpansionLimits limits;
    limits.maxOccurrences = 4000;
    std::vector<Occurrence> all;
    // Occurrences overlapping the window; the overrides are added apart below.
    if (!expandSeries(item, 0, *utc, std::max(lo, windowFrom) - length - 1, std::min(hi, windowTo), all, limits)) {
        out.emplace_back(lo, hi);
        return;
    }
    std::sort(all.begin(), all.end(), [](const Occurrence& a, const Occurrence& b) { return a.start < b.start; });
    std::vector<std::pair<double, double>> runs;
    for (const Occurrence& o : all) {
        const double end = std::max(o.start, o.end);
        if (!runs.empty() && o.start - runs.back().second <= kRunGap && end - runs.back().first <= kRunLength) {
            runs.back().second = std::max(runs.back().second, end);
        } else {
            runs.emplace_back(o.start, end);
        }
    }
    if (runs.size() > kMostRuns) {
        out.emplace_back(lo, hi);
        return;
    }
    for (const auto& [a, b] : runs) {
        out.emplace_back(a - margin, b + margin);
    }
    for (const auto& o : item.overrides) {
        double a = std::numeric_limits<double>::infinity(), b = -a;
        if (o.start) {
            spanOf(o, *utc, s, e);
            a = s;
            b = std::max(s, e);
        }
        if (o.recurrenceId) {
            const double was = o.recurrenceId->instant(*utc);
            a = std::min(a, was);
            b = std::max(b, was);
        }
        if (a <= b) {
            out.emplace_back(a - margin, b + margin);
        }
    }
    // Outside the window the series reaches as far as before.
    if (lo < windowFrom) {
        out.emplace_back(lo, windowFrom + margin);
    }
    if (hi > windowTo) {
        out.emplace_back(windowTo - margin, hi);
    }
}
} // namespace

bool IndexCache::read(const std::string& root, std::map<std::string, CachedCalendar>& out) {
    MappedFile file(pathFor(root));
    return parse(file.view(), root, out);
}

uint64_t IndexCache::checkSumOf(std::string_view data) { return checkSum(data); }

bool IndexCache::parse(std::string_view data, const std::string& root, std::map<std::string, CachedCalendar>& out) {
    const size_t magicLength = sizeof kMagic - 1;
    uint64_t sum = 0;
    if (data.size() < magicLength + sizeof sum || data.compare(0, magicLength, kMagic) != 0) {
        return false;
    }
    std::memcpy(&sum, data.data() + data.size() - sizeof sum, sizeof sum);
    data.remove_suffix(sizeof sum);
    if (checkSum(data) != sum) {
        return false;
    }
    Reader r(data, magicLength);
    if (r.str() != root) {
        return false;
    }
    const int64_t total = r.count();
    if (!r.ok || total > static_cast<int64_t>(data.size() / 16)) {
        return false;
    }
    // The directory: each calendar's records lie between its offsets, one after the other.
    std::map<std::string, CachedCalendar> result;
    std::vector<Section> sections;
    for (int64_t calendars = r.count(); r.ok && calendars > 0; --calendars) {
        Section section;
        section.id = r.str();
        section.folderMtimeNs = r.i64();
        section.begin = static_cast<size_t>(r.count());
        section.end = static_cast<size_t>(r.count());
        section.count = r.count();
        if (result.count(section.id) || section.begin > section.end || section.count > total) {
            return false;
        }
        section.out = &result[section.id];
        sections.push_back(std::move(section));
    }
    if (!r.ok) {
        return false;
    }
    size_t at = r.position();
    for (const auto& section : sections) {
        if (section.begin != at) {
            return false;
        }
        at = section.end;
    }
    Trailer trailer;
    if (!readTrailer(data, trailer) || at != trailer.tableOffset || trailer.headerEnd != r.position()) {
        return false;
    }
    // Two threads, each taking the next calendar: fresh memory is slow to
    // touch for the first time, and two cores touch it twice as fast.
    auto block = std::make_shared<RecordBlock>(static_cast<size_t>(total));
    std::atomic<size_t> next{0};
    std::atomic<bool> ok{true};
    auto work = [&] {
        for (size_t i = next++; i < sections.size() && ok; i = next++) {
            if (!readSection(data, sections[i], *block, block)) {
                ok = false;
            }
        }
    };
    if (sections.size() > 1 && total >= 256) {
        std::thread helper(work);
        work();
        helper.join();
    } else {
        work();
    }
    if (!ok) {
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
    size_t total = 0;
    for (const auto& [id, cal] : calendars) {
        total += cal.items.size();
    }
    w.i64(static_cast<int64_t>(total)); // at most this many records follow
    w.i64(static_cast<int64_t>(calendars.size()));
    std::vector<std::vector<const ItemRecord*>> kept;
    std::vector<size_t> offsets; // where each calendar's begin, end and count go
    for (const auto& [id, cal] : calendars) {
        auto& keep = kept.emplace_back();
        for (const auto& item : cal.items) {
            bool ok = cacheable(item->master);
            for (const auto& o : item->overrides) {
                ok = ok && cacheable(o);
            }
            if (ok) {
                keep.push_back(item.get());
            }
        }
        w.str(id);
        // A folder with records left out must be checked file by file next time.
        w.i64(keep.size() == cal.items.size() ? cal.folderMtimeNs : -1);
        offsets.push_back(w.out().size());
        w.i64(0);
        w.i64(0);
        w.i64(static_cast<int64_t>(keep.size()));
    }
    const uint64_t headerEnd = w.out().size();
    std::vector<SpanEntry> spans[kSpanClasses];
    std::vector<std::pair<double, double>> itemSpans;
    const double now = static_cast<double>(std::time(nullptr));
    for (size_t c = 0; c < kept.size(); ++c) {
        const int64_t begin = static_cast<int64_t>(w.out().size());
        for (const ItemRecord* item : kept[c]) {
            const size_t at = w.out().size();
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
            if (w.out().size() - at > UINT32_MAX) {
                continue;
            }
            itemSpans.clear();
            spansOfItem(*item, now, itemSpans);
            farAlarmSpansOfItem(*item, itemSpans);
            alarmSpansOfItem(*item, itemSpans);
            SpanEntry e;
            e.offset = at;
            e.size = static_cast<uint32_t>(w.out().size() - at);
            e.section = static_cast<uint32_t>(c);
            e.sum = itemSpans.empty() ? 0 : checkSum(std::string_view(w.out()).substr(at, e.size));
            for (const auto& [a, b] : itemSpans) {
                e.lo = a;
                e.hi = b;
                spans[classOf(e.lo, e.hi)].push_back(e);
            }
        }
        const int64_t end = static_cast<int64_t>(w.out().size());
        std::memcpy(w.out().data() + offsets[c], &begin, sizeof begin);
        std::memcpy(w.out().data() + offsets[c] + sizeof begin, &end, sizeof end);
    }
    Trailer trailer;
    trailer.headerEnd = headerEnd;
    trailer.headerSum = checkSum(std::string_view(w.out()).substr(0, headerEnd));
    trailer.tableOffset = w.out().size();
    for (size_t k = 0; k < kSpanClasses; ++k) {
        std::sort(spans[k].begin(), spans[k].end(), [](const SpanEntry& a, const SpanEntry& b) { return a.lo < b.lo; });
        trailer.classCount[k] = spans[k].size();
        for (const SpanEntry& e : spans[k]) {
            w.f64(e.lo);
            w.f64(e.hi);
            w.i64(static_cast<int64_t>(e.offset));
            w.out().append(reinterpret_cast<const char*>(&e.size), 4);
            w.out().append(reinterpret_cast<const char*>(&e.section), 4);
            w.i64(static_cast<int64_t>(e.sum));
        }
    }
    trailer.sumsOffset = w.out().size();
    std::vector<uint64_t> blockSums;
    for (size_t at = trailer.tableOffset; at < trailer.sumsOffset; at += kEntriesPerSum * kEntryBytes) {
        blockSums.push_back(checkSum(std::string_view(w.out()).substr(
            at, std::min(kEntriesPerSum * kEntryBytes, trailer.sumsOffset - at))));
    }
    for (uint64_t v : blockSums) {
        w.i64(static_cast<int64_t>(v));
    }
    const size_t trailerAt = w.out().size();
    for (uint64_t v : {trailer.headerEnd, trailer.headerSum, trailer.tableOffset}) {
        w.i64(static_cast<int64_t>(v));
    }
    for (uint64_t v : trailer.classCount) {
        w.i64(static_cast<int64_t>(v));
    }
    w.i64(static_cast<int64_t>(trailer.sumsOffset));
    w.i64(static_cast<int64_t>(checkSum(std::string_view(w.out()).substr(trailerAt))));
    const uint64_t sum = checkSum(w.out());
    w.out().append(reinterpret_cast<const char*>(&sum), sizeof sum);
    std::string dir = path.substr(0, path.rfind('/'));
    ::mkdir(dir.substr(0, dir.rfind('/')).c_str(), 0700);
    ::mkdir(dir.c_str(), 0700);
    std::string error;
    return vdir::writeFileAtomically(path, w.out(), error);
}

// ---------------------------------------------------------------- the index read by parts

struct IndexView::Data {
    MappedFile file;
    std::string_view data; // without the sum at the end
    Trailer trailer;
    std::vector<Calendar> calendars;
    std::vector<std::pair<uint64_t, uint64_t>> sections; // bytes of each calendar's records
    explicit Data(const std::string& path) : file(path, /*populate=*/false) {}
};

std::shared_ptr<const IndexView> IndexView::open(const std::string& root) {
    return fromData(std::make_shared<Data>(IndexCache::pathFor(root)), root);
}

std::shared_ptr<const IndexView> IndexView::fromBytes(std::string_view bytes, const std::string& root) {
    auto d = std::make_shared<Data>(std::string());
    d->data = bytes;
    return fromData(std::move(d), root, /*own=*/false);
}

std::shared_ptr<const IndexView> IndexView::fromData(std::shared_ptr<Data> d, const std::string& root, bool own) {
    if (own) {
        d->data = d->file.view();
    }
    std::string_view data = d->data;
    const size_t magicLength = sizeof kMagic - 1;
    if (data.size() < magicLength + 8 || data.compare(0, magicLength, kMagic) != 0) {
        return nullptr;
    }
    data.remove_suffix(8);
    d->data = data;
    // Only the trailer and the directory are checked here; each part of the
    // table and each record is checked when a question reads it.
    if (!readTrailer(data, d->trailer) || d->trailer.headerEnd < magicLength ||
        checkSum(data.substr(0, d->trailer.headerEnd)) != d->trailer.headerSum) {
        return nullptr;
    }
    Reader r(data.substr(0, d->trailer.headerEnd), magicLength);
    if (r.str() != root) {
        return nullptr;
    }
    r.i64(); // the number of records
    uint64_t at = d->trailer.headerEnd;
    for (int64_t calendars = r.count(); r.ok && calendars > 0; --calendars) {
        Calendar c;
        c.id = r.str();
        c.folderMtimeNs = r.i64();
        const uint64_t begin = static_cast<uint64_t>(r.i64());
        const uint64_t end = static_cast<uint64_t>(r.i64());
        r.i64(); // its number of records
        if (begin != at || end < begin) {
            return nullptr;
        }
        at = end;
        d->calendars.push_back(std::move(c));
        d->sections.emplace_back(begin, end);
    }
    if (!r.ok || !r.atEnd() || at != d->trailer.tableOffset) {
        return nullptr;
    }
    return std::shared_ptr<const IndexView>(new IndexView(std::move(d)));
}

IndexView::IndexView(std::shared_ptr<Data> data) : m_data(std::move(data)) {}

IndexView::~IndexView() = default;

const std::vector<IndexView::Calendar>& IndexView::calendars() const { return m_data->calendars; }

bool IndexView::recordsOfCalendar(const std::string& id, std::vector<std::shared_ptr<const ItemRecord>>& out) const {
    const Data& d = *m_data;
    const Trailer& t = d.trailer;
    size_t section = 0;
    while (section < d.calendars.size() && d.calendars[section].id != id) {
        ++section;
    }
    if (section == d.calendars.size()) {
        return false;
    }
    // The sums of this calendar's records, from the table (each block of it checked first).
    std::unordered_map<uint64_t, std::pair<uint32_t, uint64_t>> sums;
    const uint64_t n = t.entries();
    for (uint64_t block = 0; block * kEntriesPerSum < n; ++block) {
        const uint64_t first = t.tableOffset + block * kEntriesPerSum * kEntryBytes;
        const uint64_t bytes = std::min<uint64_t>(kEntriesPerSum * kEntryBytes, t.sumsOffset - first);
        uint64_t sum = 0;
        std::memcpy(&sum, d.data.data() + t.sumsOffset + block * 8, 8);
        if (checkSum(d.data.substr(first, bytes)) != sum) {
            return false;
        }
        for (uint64_t i = block * kEntriesPerSum; i < std::min(n, (block + 1) * kEntriesPerSum); ++i) {
            const SpanEntry e = entryAt(d.data, t, i);
            if (e.section == section) {
                sums[e.offset] = {e.size, e.sum};
            }
        }
    }
    const auto [begin, end] = d.sections[section];
    Reader r(d.data.substr(0, end), begin);
    while (r.ok && r.position() < end) {
        const uint64_t at = r.position();
        auto item = std::make_shared<ItemRecord>();
        readItem(r, id, *item);
        if (!r.ok) {
            return false;
        }
        auto it = sums.find(at);
        if (it != sums.end()) {
            if (it->second.first != r.position() - at || checkSum(d.data.substr(at, r.position() - at)) != it->second.second) {
                return false;
            }
        } else {
            // Only records that are nowhere in time have no entry (and no sum): one that
            // says otherwise is damaged.
            std::vector<std::pair<double, double>> spans;
            spansOfItem(*item, 0, spans);
            alarmSpansOfItem(*item, spans);
            if (!spans.empty()) {
                return false;
            }
        }
        out.push_back(std::move(item));
    }
    return r.ok;
}

bool IndexView::eventsTouching(double from, double to, std::vector<std::shared_ptr<const ItemRecord>>& out,
                               bool withReminders) const {
    const Data& d = *m_data;
    const Trailer& t = d.trailer;
    const uint64_t n = t.entries();
    std::vector<uint8_t> checked((n + kEntriesPerSum - 1) / kEntriesPerSum, 0);
    std::vector<SpanEntry> hits;
    bool ok = true;
    // An entry, its block of the table checked first.
    auto entry = [&](uint64_t i) {
        const uint64_t block = i / kEntriesPerSum;
        if (!checked[block]) {
            const uint64_t first = t.tableOffset + block * kEntriesPerSum * kEntryBytes;
            const uint64_t bytes = std::min<uint64_t>(kEntriesPerSum * kEntryBytes, t.sumsOffset - first);
            uint64_t sum = 0;
            std::memcpy(&sum, d.data.data() + t.sumsOffset + block * 8, 8);
            checked[block] = checkSum(d.data.substr(first, bytes)) == sum ? 1 : 2;
        }
        if (checked[block] != 1) {
            ok = false;
        }
        return entryAt(d.data, t, i);
    };
    uint64_t first = 0;
    for (size_t k = 0; ok && k < kSpanClasses; first += t.classCount[k], ++k) {
        // By start: the first entry that may still reach `from`, then on while they start before `to`.
        uint64_t lo = first, hi = first + t.classCount[k];
        const double earliest = from - classLength(k);
        while (ok && lo < hi) {
            const uint64_t mid = lo + (hi - lo) / 2;
            if (entry(mid).lo < earliest) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        for (uint64_t i = lo; ok && i < first + t.classCount[k]; ++i) {
            const SpanEntry e = entry(i);
            if (!ok || !(e.lo < to)) {
                break;
            }
            if (e.hi > from) {
                hits.push_back(e);
            }
        }
    }
    if (!ok) {
        return false;
    }
    // A series has an entry for each run of occurrences: each record once, in file order.
    std::sort(hits.begin(), hits.end(), [](const SpanEntry& a, const SpanEntry& b) { return a.offset < b.offset; });
    for (size_t h = 0; h < hits.size(); ++h) {
        const SpanEntry& e = hits[h];
        if (h > 0 && hits[h - 1].offset == e.offset) {
            if (hits[h - 1].size != e.size || hits[h - 1].sum != e.sum || hits[h - 1].section != e.section) {
                return false;
            }
            continue;
        }
        if (e.section >= d.sections.size() || e.offset < d.sections[e.section].first ||
            e.size > d.sections[e.section].second - e.offset) {
            return false;
        }
        const std::string_view bytes = d.data.substr(e.offset, e.size);
        if (checkSum(bytes) != e.sum) {
            return false;
        }
        Reader r(d.data.substr(0, e.offset + e.size), e.offset);
        auto item = std::make_shared<ItemRecord>();
        readItem(r, d.calendars[e.section].id, *item);
        if (!r.ok || !r.atEnd()) {
            return false;
        }
        if (item->type != EntityType::Event && !withReminders) {
            continue; // listed for its alarms
        }
        out.push_back(std::move(item));
    }
    return true;
}

} // namespace store::detail
