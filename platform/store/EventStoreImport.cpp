// Importing a calendar file's items into the store.

#include "platform/store/EventStore.h"

#include "platform/store/StoreState.h"
#include "platform/store/VdirFiles.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <sched.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace store {

using namespace detail;

namespace {

// The cores this process may run on (a container or taskset may allow fewer than the machine has).
unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity call fails when the kernel's CPU mask does not fit in a cpu_set_t; n is then 0
    // and the next line asks the standard library instead.
    const int n = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
    // hardware_concurrency() may answer 0 for "unknown", which the clamp turns into one thread. A
    // mask of 3 cores gives 3, one of 32 gives 8.
    return std::clamp(n > 0 ? static_cast<unsigned>(n) : std::thread::hardware_concurrency(), 1u, 8u);
}

// Guards the callback below while it is replaced or copied, not while it runs.
std::mutex g_tasksMutex;
// Names the calendars to leave out when lists for new reminders are offered. An empty function
// counts as no such calendars.
std::function<std::set<std::string>()> g_foldersWithoutTasks;

// write() may take fewer bytes than offered, so the rest is offered again until nothing is left.
// On false, errno is still that of the failed write, which the caller puts into its message.
bool writeAll(int fd, const std::string& content) {
    const char* p = content.data();
    size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            // A signal came before any byte was taken: p and left still stand, so the same range
            // is tried again.
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// A new item's file, first under one of our temporary names (".<name>.<32 hex>.tmp",
// which readers skip and the store cleans up after a crash).
struct NewFile {
    // The list of new files skips updates and refused items, so a position in it does not tell
    // which result to fill in.
    size_t index = 0; // into the items
    // `name` is the bare final name and may change in linkIntoPlace; `temp` is a full path.
    std::string dir, name, temp, text;
    // Not empty once a step failed; importItems then leaves out the link and reports this text.
    std::string error;
    FileStamp written;
    bool done = false;
};

// The temporary file lies in the target folder itself because a hard link cannot cross file
// systems. Nothing is flushed here: importItems does that once for the whole batch. A failure is
// left in f.error.
bool writeTemporary(NewFile& f) {
    // Two dots, 32 token characters and ".tmp" take 38 of the 255 bytes a name may have, so at
    // most 217 bytes of the item's name are used.
    const size_t room = NAME_MAX - (1 + 1 + 32 + 4);
    for (int attempt = 0; attempt < 8; ++attempt) {
        f.temp = f.dir + "/." + f.name.substr(0, room) + "." + vdir::randomToken() + ".tmp";
        // O_EXCL makes an existing file an EEXIST error instead of opening it, and the next round
        // draws another token.
        int fd = ::open(f.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            f.error = std::string("cannot write in ") + f.dir + ": " + std::strerror(errno);
            return false;
        }
        bool ok = writeAll(fd, f.text);
        int savedErrno = errno;
        // close() stands first so that the descriptor is released after a failed write too. It can
        // also report a write error that had been held back.
        ok = ::close(fd) == 0 && ok;
        if (!ok) {
            ::unlink(f.temp.c_str());
            f.error = std::string("cannot write in ") + f.dir + ": " + std::strerror(savedErrno ? savedErrno : EIO);
            return false;
        }
        return true;
    }
    f.error = "cannot find a free temporary name in " + f.dir;
    return false;
}

// Puts a flushed temporary file in place under its name, or a random one
// when that is taken (a file of another UID may hold it); never over a file.
bool linkIntoPlace(NewFile& f) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const std::string path = f.dir + "/" + f.name;
        // link() refuses a name that exists, where rename() would replace its file. The name
        // appears with the whole content behind it.
        if (::link(f.temp.c_str(), path.c_str()) == 0) {
            ::unlink(f.temp.c_str());
            f.written = vdir::stampOf(path).value_or(FileStamp{});
            return true;
        }
        if (errno != EEXIST) {
            f.error = std::string("cannot create ") + path + ": " + std::strerror(errno);
            ::unlink(f.temp.c_str());
            return false;
        }
        // From here on the name no longer follows from the UID, so callers must use f.name as it
        // stands after the call.
        f.name = vdir::randomToken() + ".ics";
    }
    ::unlink(f.temp.c_str());
    f.error = "cannot find a free file name in " + f.dir;
    return false;
}

// Syncing the folder makes the new names in it last through a crash; syncing a file covers its
// content, not its entry. A folder that cannot be opened is passed over.
void flushFolder(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Calls body for the indexes 0 to count - 1, in no fixed order and possibly at the same time, and
// returns when all are through. A body may therefore write to its own slot or to atomics, not to
// shared containers.
template <typename F>
void onThreads(size_t count, F&& body) {
    const unsigned threads = usableCores();
    std::atomic<size_t> next{0};
    auto work = [&] {
        // The atomic counter hands an index to one thread alone, and a thread that finishes early
        // simply takes the next.
        for (size_t i; (i = next.fetch_add(1)) < count;)
            body(i);
    };
    std::vector<std::thread> pool;
    // Up to 64 indexes run on the calling thread, where starting threads would not pay. With 65
    // indexes and 4 cores, three threads start and the caller is the fourth.
    for (unsigned t = 1; t < threads && count > 64; ++t)
        pool.emplace_back(work);
    work();
    for (auto& t : pool)
        t.join();
}

} // namespace

void EventStore::setFoldersWithoutTasks(std::function<std::set<std::string>()> source) {
    std::lock_guard lock(g_tasksMutex);
    g_foldersWithoutTasks = std::move(source);
}

// Drops the calendars the callback names, then those that hold nothing but events. If the second
// step leaves none, the result of the first is returned.
std::vector<CalendarPtr> EventStore::calendarsForNewReminders() const {
    auto calendars = calendarsForEntityType(EntityType::Reminder);
    if (calendars.empty())
        return calendars;
    std::function<std::set<std::string>()> source;
    {
        std::lock_guard lock(g_tasksMutex);
        // Copied so that the callback runs without the lock; one that called
        // setFoldersWithoutTasks would otherwise wait for itself.
        source = g_foldersWithoutTasks;
    }
    const std::set<std::string> declared = source ? source() : std::set<std::string>{};
    std::erase_if(calendars, [&](const CalendarPtr& c) { return declared.count(c->calendarIdentifier()) > 0; });
    ensureLoaded();
    auto snap = m_state->current();
    std::map<std::string, std::pair<size_t, size_t>> counts; // calendar -> (items, events)
    for (const auto& item : snap->items) {
        if (item) {
            auto& c = counts[item->calendarId];
            ++c.first;
            c.second += item->type == EntityType::Event ? 1 : 0;
        }
    }
    std::vector<CalendarPtr> lists;
    for (const auto& c : calendars) {
        auto it = counts.find(c->calendarIdentifier());
        // A calendar without items stays, as nothing speaks against it. With 5 items of which 5
        // are events it goes; with 4 events among the 5 it stays.
        if (it == counts.end() || it->second.second < it->second.first)
            lists.push_back(c);
    }
    return lists.empty() ? calendars : lists;
}

// The result runs parallel to `uids`: null stands where a UID is not in the store, and everywhere
// without access.
std::vector<CalendarPtr> EventStore::calendarsHoldingUids(const std::vector<std::string>& uids) const {
    std::vector<CalendarPtr> out(uids.size());
    if (!authorized())
        return out;
    ensureLoaded();
    auto snap = m_state->current();
    std::unordered_map<std::string, uint32_t> byUid;
    // emplace keeps the first entry, so of several items with one UID the earliest in the snapshot
    // counts.
    for (uint32_t i = 0; i < snap->items.size(); ++i)
        if (snap->items[i] && !snap->items[i]->uid.empty())
            byUid.emplace(snap->items[i]->uid, i);
    for (size_t k = 0; k < uids.size(); ++k) {
        auto it = byUid.find(uids[k]);
        if (it != byUid.end())
            out[k] = snap->calendars[snap->itemCalendar[it->second]];
    }
    return out;
}

// Sorts the items into new and known UIDs, writes the new ones in bulk and the known ones singly,
// then publishes one snapshot with all that succeeded. results[k] belongs to items[k], and one
// item's failure does not stop the others.
std::vector<EventStore::ImportResult> EventStore::importItems(const std::vector<const CalendarFile::Item*>& items,
                                                              const std::string& eventCalendar,
                                                              const std::string& taskList,
                                                              const std::function<void(size_t)>& progress) {
    using Outcome = ImportResult::Outcome;
    std::vector<ImportResult> results(items.size());
    auto failAll = [&](StoreError::Code code, const std::string& message) {
        for (auto& r : results)
            r.error = StoreError{code, message};
        return results;
    };
    if (!authorized())
        return failAll(StoreError::Code::NotAuthorized, "no access to the calendars");
    ensureLoaded();
    // Held to the end, so no other save of this store comes between the snapshot read here and the
    // one published.
    std::lock_guard writing(m_state->writeMutex);
    auto snap = m_state->current();
    std::unordered_map<std::string, uint32_t> byUid;
    for (uint32_t i = 0; i < snap->items.size(); ++i)
        if (snap->items[i] && !snap->items[i]->uid.empty())
            byUid.emplace(snap->items[i]->uid, i);

    // Two steps an item (its file written, then put in place), reported as items done.
    std::atomic<size_t> steps{0};
    // Reports when the count passes a multiple of 512 and at the very end. A step of 2 from 511 to
    // 513 still reports, since 513 % 512 = 1 is below 2. The callback may run on a worker thread.
    auto step = [&](size_t n) {
        size_t s = (steps += n);
        if (progress && (s % 512 < n || s == 2 * items.size()))
            progress(s / 2);
    };
    auto tick = [&] { step(2); };
    std::vector<NewFile> fresh;
    std::vector<std::pair<size_t, uint32_t>> updates; // (item, store item)
    for (size_t k = 0; k < items.size(); ++k) {
        const auto& item = *items[k];
        auto it = byUid.find(item.uid);
        if (it != byUid.end()) {
            // A known UID is updated in the calendar that holds it; the chosen calendars count for
            // new items alone.
            updates.emplace_back(k, it->second);
            continue;
        }
        const std::string& calendarId = item.type == EntityType::Reminder ? taskList : eventCalendar;
        if (!snap->calendarsById.count(calendarId)) {
            results[k].error = StoreError{StoreError::Code::NotFound,
                                          calendarId.empty() ? std::string("no calendar chosen")
                                                             : "no calendar \"" + calendarId + "\""};
            tick();
            continue;
        }
        NewFile f;
        f.index = k;
        f.dir = m_state->root + "/" + calendarId;
        f.name = vdir::fileNameForUid(item.uid);
        f.text = item.text;
        fresh.push_back(std::move(f));
        byUid.emplace(item.uid, UINT32_MAX); // a UID twice in the list: the first is new, the second waits
    }

    // New files: all written, flushed to the disk at once, then each put in place.
    onThreads(fresh.size(), [&](size_t i) {
        // A failure stays in the entry's error, and the step counts either way so that progress
        // reaches its end.
        writeTemporary(fresh[i]);
        step(1);
    });
    std::set<std::string> dirs;
    for (const auto& f : fresh)
        dirs.insert(f.dir);
    // Contents go to disk before any file gets its final name; the other way round, a crash could
    // leave a real name on missing content. One syncfs per folder stands in for an fsync per file.
    for (const auto& dir : dirs) {
        int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::syncfs(fd);
            ::close(fd);
        }
    }
    // One slot for each new file lets the threads store their records without a lock.
    std::vector<ItemChange> changes(fresh.size());
    onThreads(fresh.size(), [&](size_t i) {
        NewFile& f = fresh[i];
        ImportResult& r = results[f.index];
        // Undoes the joining above: with root "/c" and dir "/c/home", the text from position 3 is
        // "home".
        const std::string calendarId = f.dir.substr(m_state->root.size() + 1);
        r.calendarIdentifier = calendarId;
        if (f.error.empty() && linkIntoPlace(f)) {
            std::string parseError;
            auto record = recordFromText(calendarId, f.name, f.text, f.written, parseError);
            if (record) {
                r.outcome = Outcome::Added;
                changes[i] = {{calendarId, f.name}, std::move(record)};
            } else {
                // Read back differently than when the file was read: say so, the file stays.
                r.error = StoreError{StoreError::Code::InvalidItem, "written, but not readable: " + parseError};
            }
        } else {
            r.error = StoreError{StoreError::Code::Io, f.error};
        }
        step(1);
    });
    // The links were made after the first flush, so the folders need one of their own.
    for (const auto& dir : dirs)
        flushFolder(dir);
    // Slots of failed files must go before publishing, because a change without a record means
    // dropping an item.
    std::erase_if(changes, [](const ItemChange& c) { return !c.second; });

    // Known UIDs: replaced where they are, never over another program's newer version.
    for (const auto& [k, storeIndex] : updates) {
        const auto& item = *items[k];
        ImportResult& r = results[k];
        // This marker is no index into the snapshot, so it has to be caught before the lookup
        // below.
        if (storeIndex == UINT32_MAX) {
            r.error = StoreError{StoreError::Code::InvalidItem, "the UID comes twice in the file"};
            tick();
            continue;
        }
        const ItemRecord& existing = *snap->items[storeIndex];
        r.calendarIdentifier = existing.calendarId;
        const std::string dir = m_state->root + "/" + existing.calendarId;
        std::string onDisk;
        // Equal bytes are not written again, so importing the same file twice leaves the known
        // items' files untouched.
        if (vdir::readFile(dir + "/" + existing.fileName, onDisk) && onDisk == item.text) {
            r.outcome = Outcome::Unchanged;
            tick();
            continue;
        }
        std::string theirs, error;
        FileStamp theirsStamp, written;
        // The stamp is that of the version the store read, so a file changed since then comes back
        // as Changed. Unlike patchFile, the import does not merge.
        switch (vdir::replaceChecked(dir, existing.fileName, item.text, existing.stamp, theirs, theirsStamp, written,
                                     error)) {
        case vdir::ReplaceResult::Done: {
            std::string parseError;
            if (auto record = recordFromText(existing.calendarId, existing.fileName, item.text, written, parseError)) {
                changes.push_back({{existing.calendarId, existing.fileName}, std::move(record)});
                r.outcome = Outcome::Updated;
            } else {
                r.error = StoreError{StoreError::Code::InvalidItem, "written, but not readable: " + parseError};
            }
            break;
        }
        case vdir::ReplaceResult::Changed:
            r.error = StoreError{StoreError::Code::Conflict,
                                 "another program changed " + dir + "/" + existing.fileName +
                                     " since it was read; left as it is"};
            break;
        // The file is made anew under its old name, and the item counts as Added rather than
        // Updated.
        case vdir::ReplaceResult::Gone: {
            bool exists = false;
            if (vdir::createNew(dir, existing.fileName, item.text, exists, written, error)) {
                std::string parseError;
                if (auto record =
                        recordFromText(existing.calendarId, existing.fileName, item.text, written, parseError)) {
                    changes.push_back({{existing.calendarId, existing.fileName}, std::move(record)});
                    r.outcome = Outcome::Added;
                    break;
                }
            }
            r.error = StoreError{StoreError::Code::Io, error.empty() ? "the file was removed meanwhile" : error};
            break;
        }
        case vdir::ReplaceResult::Failed:
            r.error = StoreError{StoreError::Code::Io, error};
            break;
        }
        tick();
    }

    // One snapshot for the whole import spares readers a change per item. The saved notification
    // goes through the main queue, as writeMutex is still held here.
    if (!changes.empty()) {
        m_state->publish(deriveSnapshot(m_state->current(), changes));
        m_state->postChanged();
        const void* sender = this;
        foundation::dispatch::main().async([sender] {
            foundation::NotificationCenter::defaultCenter().post(EventStore::kSavedNotification, sender);
        });
    }
    return results;
}

} // namespace store
