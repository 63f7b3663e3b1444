#include "platform/store/StoreState.h"

#include "platform/store/EventStore.h"
#include "platform/store/VdirFiles.h"
#include "platform/store/Watcher.h"
#include "platform/store/ZoneResolver.h"
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>
#include <thread>
#include <unicode/coll.h>

namespace store::detail {

namespace {

std::string hashHex(const std::string& text) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h = (h ^ c) * 1099511628211ull;
    }
    char b[17];
    std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(h));
    return b;
}

std::vector<std::string> listDir(const std::string& path, bool dirs) {
    std::vector<std::string> out;
    DIR* d = ::opendir(path.c_str());
    if (!d) {
        return out;
    }
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name.empty() || name[0] == '.') {
            continue;
        }
        bool isDir = e->d_type == DT_DIR;
        bool isReg = e->d_type == DT_REG;
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st {};
            if (::stat((path + "/" + name).c_str(), &st) == 0) {
                isDir = S_ISDIR(st.st_mode);
                isReg = S_ISREG(st.st_mode);
            }
        }
        if (dirs ? isDir : (isReg && vdir::isItemName(name))) {
            out.push_back(name);
        }
    }
    ::closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

const double kBucketSeconds = 7 * 86400.0;
const double kMaxLookback = 400 * 86400.0;

} // namespace

std::shared_ptr<QueryIndex> Snapshot::indexFor(const std::shared_ptr<const Zone>& local) const {
    std::lock_guard lock(m_indexMutex);
    if (m_index && m_index->zoneId == local->identifier()) {
        return m_index;
    }
    auto index = std::make_shared<QueryIndex>();
    index->zoneId = local->identifier();
    index->local = local;
    for (uint32_t i = 0; i < items.size(); ++i) {
        const ItemRecord& item = *items[i];
        if (item.type != EntityType::Event || !item.master.start) {
            continue;
        }
        double start = 0, end = 0;
        if (item.master.recurs()) {
            spanOf(item.master, *local, start, end);
            index->recurring.push_back(i);
            index->maxRecurringLength = std::max(index->maxRecurringLength, std::min(end - start, kMaxLookback));
            for (size_t o = 0; o < item.overrides.size(); ++o) {
                const ComponentRecord& c = item.overrides[o];
                if (!c.start) {
                    continue;
                }
                spanOf(c, *local, start, end);
                index->fixed.push_back(
                    Occurrence{start, end, i, static_cast<int32_t>(o), c.recurrenceId->instant(*local), true});
                index->maxFixedLength = std::max(index->maxFixedLength, end - start);
            }
        } else {
            spanOf(item.master, *local, start, end);
            index->fixed.push_back(Occurrence{start, end, i, -1, start, false});
            index->maxFixedLength = std::max(index->maxFixedLength, end - start);
        }
    }
    std::sort(index->fixed.begin(), index->fixed.end(),
              [](const Occurrence& a, const Occurrence& b) { return a.start < b.start; });
    m_index = index;
    return index;
}

std::shared_ptr<const ItemRecord> recordFromText(const std::string& calendarId, const std::string& fileName,
                                                 const std::string& text, const FileStamp& stamp, std::string& error) {
    auto parsed = parseItem(text, error);
    if (!parsed) {
        return nullptr;
    }
    auto record = std::make_shared<ItemRecord>(std::move(*parsed));
    record->calendarId = calendarId;
    record->fileName = fileName;
    record->stamp = stamp;
    record->identifier = record->uid.empty() ? hashHex(calendarId + '\0' + '\0' + fileName)
                                             : hashHex(calendarId + '\0' + record->uid);
    return record;
}

std::shared_ptr<const ItemRecord> loadItemFile(StoreState& state, const std::string& calendarId,
                                               const std::string& fileName) {
    const std::string path = state.root + "/" + calendarId + "/" + fileName;
    auto before = vdir::stampOf(path);
    if (!before) {
        return nullptr;
    }
    std::string text;
    std::string error;
    std::shared_ptr<const ItemRecord> record;
    if (before->size > vdir::kMaxItemBytes) {
        error = "too big (" + std::to_string(before->size) + " bytes)";
    } else if (!vdir::readFile(path, text)) {
        error = "cannot be read";
    } else {
        record = recordFromText(calendarId, fileName, text, *before, error);
    }
    if (!record) {
        state.reportProblem(path, error);
        return nullptr;
    }
    state.clearProblem(path);
    return record;
}

CalendarPtr loadCalendar(const std::string& root, const std::string& id) {
    std::string dir = root + "/" + id;
    std::string title;
    if (vdir::readFile(dir + "/displayname", title, 4096)) {
        while (!title.empty() && (title.back() == '\n' || title.back() == '\r' || title.back() == ' ')) {
            title.pop_back();
        }
        // Keep only valid UTF-8; a broken byte becomes U+FFFD.
        icu::UnicodeString u = icu::UnicodeString::fromUTF8(title);
        title.clear();
        u.toUTF8String(title);
    } else {
        title = id;
    }
    std::string colorText;
    std::optional<foundation::Color> color;
    if (vdir::readFile(dir + "/color", colorText, 256)) {
        color = Calendar::parseColor(colorText);
    }
    return std::make_shared<const Calendar>(id, title, color ? *color : Calendar::paletteColorFor(id));
}

std::shared_ptr<Snapshot> makeSnapshot(std::vector<CalendarPtr> calendars,
                                       std::vector<std::shared_ptr<const ItemRecord>> items) {
    auto snap = std::make_shared<Snapshot>();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(status));
    std::sort(calendars.begin(), calendars.end(), [&](const CalendarPtr& a, const CalendarPtr& b) {
        if (collator && U_SUCCESS(status)) {
            UErrorCode s = U_ZERO_ERROR;
            auto r = collator->compareUTF8(a->title(), b->title(), s);
            if (r != UCOL_EQUAL) {
                return r == UCOL_LESS;
            }
        } else if (a->title() != b->title()) {
            return a->title() < b->title();
        }
        return a->calendarIdentifier() < b->calendarIdentifier();
    });
    std::map<std::string, uint32_t> calendarIndex;
    for (uint32_t i = 0; i < calendars.size(); ++i) {
        snap->calendarsById[calendars[i]->calendarIdentifier()] = calendars[i];
        calendarIndex[calendars[i]->calendarIdentifier()] = i;
    }
    snap->calendars = std::move(calendars);
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
        return std::tie(a->calendarId, a->fileName) < std::tie(b->calendarId, b->fileName);
    });
    for (auto& item : items) {
        auto cal = calendarIndex.find(item->calendarId);
        if (cal == calendarIndex.end()) {
            continue;
        }
        if (snap->byIdentifier.count(item->identifier)) {
            // Two files with one UID: the later one gets an identity of its own.
            auto copy = std::make_shared<ItemRecord>(*item);
            copy->identifier = hashHex(item->calendarId + '\0' + item->uid + '\0' + item->fileName);
            item = copy;
        }
        uint32_t index = static_cast<uint32_t>(snap->items.size());
        snap->byIdentifier[item->identifier] = index;
        snap->byFile[{item->calendarId, item->fileName}] = index;
        snap->itemCalendar.push_back(cal->second);
        snap->items.push_back(item);
    }
    return snap;
}

void StoreState::reportProblem(const std::string& path, const std::string& reason) {
    std::lock_guard lock(problemsMutex);
    auto it = problems.find(path);
    if (it != problems.end() && it->second == reason) {
        return; // said once already
    }
    problems[path] = reason;
    std::fprintf(stderr, "quillmark: skipped %s: %s (the file is left as it is)\n", path.c_str(), reason.c_str());
}

void StoreState::clearProblem(const std::string& path) {
    std::lock_guard lock(problemsMutex);
    problems.erase(path);
}

void StoreState::load() {
    std::lock_guard lock(loadMutex);
    if (current()) {
        return;
    }
    std::lock_guard writeLock(writeMutex);
    refresh({}, true);
    if (!current()) {
        publish(makeSnapshot({}, {}));
    }
}

bool StoreState::refresh(const ChangeSet& changes, bool full) {
    std::lock_guard writeLock(writeMutex);
    auto old = current();
    std::vector<CalendarPtr> calendars;
    std::vector<std::shared_ptr<const ItemRecord>> items;
    bool changed = false;

    if (full || !old) {
        // Everything: list every folder, reuse what has not changed, read the rest on all cores.
        struct Task {
            std::string calendar, file;
            std::shared_ptr<const ItemRecord> previous;
            std::shared_ptr<const ItemRecord> result;
        };
        std::vector<Task> tasks;
        for (const auto& id : listDir(root, true)) {
            calendars.push_back(loadCalendar(root, id));
            for (const auto& name : listDir(root + "/" + id, false)) {
                Task t{id, name, nullptr, nullptr};
                if (old) {
                    auto it = old->byFile.find({id, name});
                    if (it != old->byFile.end()) {
                        t.previous = old->items[it->second];
                    }
                }
                tasks.push_back(std::move(t));
            }
        }
        std::atomic<size_t> next{0};
        auto work = [&] {
            for (size_t i = next++; i < tasks.size(); i = next++) {
                Task& t = tasks[i];
                if (t.previous) {
                    auto stamp = vdir::stampOf(root + "/" + t.calendar + "/" + t.file);
                    if (stamp && *stamp == t.previous->stamp) {
                        t.result = t.previous;
                        continue;
                    }
                }
                t.result = loadItemFile(*this, t.calendar, t.file);
            }
        };
        unsigned threads = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
        if (tasks.size() < 64) {
            threads = 1;
        }
        std::vector<std::thread> pool;
        for (unsigned i = 1; i < threads; ++i) {
            pool.emplace_back(work);
        }
        work();
        for (auto& th : pool) {
            th.join();
        }
        for (auto& t : tasks) {
            if (t.result) {
                items.push_back(t.result);
            }
            if (t.result != t.previous) {
                changed = true;
            }
        }
        if (old) {
            if (old->items.size() != items.size() || old->calendars.size() != calendars.size()) {
                changed = true;
            }
            for (auto& cal : calendars) {
                auto it = old->calendarsById.find(cal->calendarIdentifier());
                if (it == old->calendarsById.end() || it->second->title() != cal->title() ||
                    !(it->second->color() == cal->color())) {
                    changed = true;
                } else {
                    cal = it->second; // keep the object callers hold
                }
            }
        }
    } else {
        // Only what the watcher named.
        std::map<std::string, CalendarPtr> cals = old->calendarsById;
        std::map<std::pair<std::string, std::string>, std::shared_ptr<const ItemRecord>> byFile;
        for (const auto& item : old->items) {
            byFile[{item->calendarId, item->fileName}] = item;
        }
        bool rootChanged = false;
        std::set<std::string> metaChanged;
        for (const auto& [folder, name] : changes) {
            if (folder.empty()) {
                rootChanged = true;
            } else if (name == "displayname" || name == "color") {
                metaChanged.insert(folder);
            } else if (vdir::isItemName(name) && cals.count(folder)) {
                auto key = std::make_pair(folder, name);
                auto stamp = vdir::stampOf(root + "/" + folder + "/" + name);
                auto it = byFile.find(key);
                if (!stamp) {
                    if (it != byFile.end()) {
                        byFile.erase(it);
                        changed = true;
                    }
                    clearProblem(root + "/" + folder + "/" + name);
                    continue;
                }
                if (it != byFile.end() && it->second->stamp == *stamp) {
                    continue;
                }
                auto record = loadItemFile(*this, folder, name);
                if (record) {
                    byFile[key] = record;
                } else if (it != byFile.end()) {
                    byFile.erase(it);
                }
                changed = true;
            }
        }
        if (rootChanged) {
            auto ids = listDir(root, true);
            std::set<std::string> present(ids.begin(), ids.end());
            for (auto it = cals.begin(); it != cals.end();) {
                if (!present.count(it->first)) {
                    for (auto f = byFile.begin(); f != byFile.end();) {
                        f = f->first.first == it->first ? byFile.erase(f) : std::next(f);
                    }
                    it = cals.erase(it);
                    changed = true;
                } else {
                    ++it;
                }
            }
            for (const auto& id : ids) {
                if (!cals.count(id)) {
                    cals[id] = loadCalendar(root, id);
                    for (const auto& name : listDir(root + "/" + id, false)) {
                        if (auto record = loadItemFile(*this, id, name)) {
                            byFile[{id, name}] = record;
                        }
                    }
                    changed = true;
                }
            }
        }
        for (const auto& id : metaChanged) {
            if (cals.count(id)) {
                auto fresh = loadCalendar(root, id);
                if (fresh->title() != cals[id]->title() || !(fresh->color() == cals[id]->color())) {
                    cals[id] = fresh;
                    changed = true;
                }
            }
        }
        if (!changed) {
            return false;
        }
        for (auto& [id, cal] : cals) {
            calendars.push_back(cal);
        }
        for (auto& [key, item] : byFile) {
            items.push_back(item);
        }
    }
    if (old && !changed) {
        return false;
    }
    auto snap = makeSnapshot(std::move(calendars), std::move(items));
    publish(snap);
    if (watcher) {
        std::vector<std::string> ids;
        for (const auto& cal : snap->calendars) {
            ids.push_back(cal->calendarIdentifier());
        }
        watcher->watchCalendars(ids);
    }
    return true;
}

void StoreState::postChanged() const {
    const void* sender = owner;
    foundation::dispatch::main().async([sender] {
        foundation::NotificationCenter::defaultCenter().post(EventStore::kChangedNotification, sender);
    });
}

} // namespace store::detail
