#include "platform/store/IndexCache.h"

#include "platform/store/VdirFiles.h"
#include "platform/store/ZoneResolver.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string_view>
#include <thread>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store::detail {

namespace {

const char kMagic[] = "QMSTOREIDX6\n"; // 6: RDATEs in wall order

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
    explicit MappedFile(const std::string& path) {
        int fd = vdir::openRegular(path);
        if (fd < 0) {
            return;
        }
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_size > 0 && st.st_size < (int64_t(1) << 31)) {
            void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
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

namespace {

struct Section {
    std::string id;
    int64_t folderMtimeNs = 0;
    size_t begin = 0, end = 0; // bytes of its records
    int64_t count = 0;
    CachedCalendar* out = nullptr;
};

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
        item->identifier = r.str();
        item->calendarId = section.id;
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
        section.out->items.push_back(std::shared_ptr<const ItemRecord>(owner, item));
    }
    return r.ok && r.atEnd();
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
    if (at != data.size()) {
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
    for (size_t c = 0; c < kept.size(); ++c) {
        const int64_t begin = static_cast<int64_t>(w.out().size());
        for (const ItemRecord* item : kept[c]) {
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
        const int64_t end = static_cast<int64_t>(w.out().size());
        std::memcpy(w.out().data() + offsets[c], &begin, sizeof begin);
        std::memcpy(w.out().data() + offsets[c] + sizeof begin, &end, sizeof end);
    }
    const uint64_t sum = checkSum(w.out());
    w.out().append(reinterpret_cast<const char*>(&sum), sizeof sum);
    std::string dir = path.substr(0, path.rfind('/'));
    ::mkdir(dir.substr(0, dir.rfind('/')).c_str(), 0700);
    ::mkdir(dir.c_str(), 0700);
    std::string error;
    return vdir::writeFileAtomically(path, w.out(), error);
}

} // namespace store::detail
