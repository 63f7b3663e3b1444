/*
 * Answers calendar and reminder queries for a folder of calendars, from immutable-looking
 * snapshots that StoreState loads and replaces. Almost every read checks authorization, calls
 * ensureLoaded, takes the current snapshot and works on that one pointer, so a refresh in between
 * can't mix two states. Event queries expand recurring series either straight from the records or
 * through a QueryIndex, whose buckets of occurrences are made on demand under a mutex. The first
 * load also starts the watcher and a background thread; both use the state by raw pointer, so the
 * destructor ends them before the state is freed.
 */
#include "platform/store/EventStore.h"

#include "platform/store/Authorization.h"
#include "platform/store/ItemEditor.h"
#include "platform/store/StoreState.h"
#include "platform/store/VdirFiles.h"
#include "platform/store/Watcher.h"
#include "platform/store/ZoneResolver.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <malloc.h>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace store {

using namespace detail;

namespace {

// Guards the three settings below, which are shared by all stores of the process. Holders only
// copy or assign under it; the folder source in particular is called after the lock is released.
std::mutex g_rootMutex;
std::string g_defaultRoot;
EventStore::MissingRoot g_missingRoot = EventStore::MissingRoot::CreateWithCalendar;
std::function<std::set<std::string>()> g_foldersWithoutEvents;

foundation::Date dateOf(double seconds) { return foundation::Date::fromSecondsSince1970(seconds); }

// Ranges are half-open: an occurrence from 10 to 20 is not in the range 20 to 30, since its end is
// not after 20. One without length would fail that test at the very start of a range, so it is
// treated as a point: at 20 it belongs to 20 to 30 and not to 10 to 20.
bool overlaps(const Occurrence& o, double from, double to) {
    if (o.end <= o.start) {
        return o.start >= from && o.start < to;
    }
    return o.start < to && o.end > from;
}

// Copies the wall clock fields as written and names the zone they are meant in, without converting
// between zones. An absent value stays absent.
std::optional<foundation::DateComponents> componentsOf(const std::optional<TimeValue>& v, const Zone& local) {
    if (!v) {
        return std::nullopt;
    }
    foundation::DateComponents c;
    c.year = v->wall.year;
    c.month = v->wall.month;
    c.day = v->wall.day;
    // A date without a time leaves hour, minute and second untouched, so that a reader can tell a
    // whole day from midnight.
    if (!v->isDate()) {
        c.hour = v->wall.hour;
        c.minute = v->wall.minute;
        c.second = v->wall.second;
    }
    switch (v->kind) {
    case TimeValue::Kind::Utc:
        c.timeZone = "UTC";
        break;
    case TimeValue::Kind::Zoned:
        // A zoned value whose zone did not resolve is read in the local zone, like the floating
        // and date-only values of the default case.
        c.timeZone = v->zone ? v->zone->identifier() : local.identifier();
        break;
    default:
        c.timeZone = local.identifier();
        break;
    }
    return c;
}

std::string dataHome() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // The XDG base directory rules ask for an absolute path, so a relative value is passed over
    // and the fallback under HOME is used.
    if (xdg && xdg[0] == '/') {
        return xdg;
    }
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "/tmp") + "/.local/share";
}

// Buckets lo..hi made at once: each series is expanded over the whole run,
// so a rule that must be followed from its start is followed once.
void makeBuckets(QueryIndex& index, const Snapshot& snap, const Zone& local, int64_t lo, int64_t hi, bool weekly,
                 bool inWindow) {
    const double span = weekly ? QueryIndex::kWeekBucket : QueryIndex::kYearBucket;
    auto& buckets = weekly ? index.weekBuckets : index.yearBuckets;
    std::vector<uint32_t> items;
    // The two kinds of bucket must not carry the same series, or a query that reads both would
    // find its occurrences twice. Weeks take the unbounded series and, outside the window, the
    // dense ones; years take the endless series that are not dense.
    if (weekly) {
        items = index.unbounded;
        if (!inWindow) {
            items.insert(items.end(), index.dense.begin(), index.dense.end());
        }
    } else {
        for (uint32_t i : index.endless) {
            if (std::find(index.dense.begin(), index.dense.end(), i) == index.dense.end()) {
                items.push_back(i);
            }
        }
    }
    const double from = static_cast<double>(lo) * span;
    // The end of the last bucket, exclusive: buckets 3 to 5 cover from 3 spans up to 6 spans.
    const double to = static_cast<double>(hi + 1) * span;
    ExpansionLimits limits;
    if (!weekly) {
        // The allowance grows with the run, so making several years at once doesn't turn a series
        // dense sooner than making them singly would on average: 4 years allow 80000 occurrences.
        limits.maxOccurrences = 20000 * static_cast<size_t>(hi - lo + 1);
    }
    std::vector<Occurrence> found;
    bool becameDense = false;
    for (uint32_t i : items) {
        auto gaveUp = index.givenUpAt.find(i);
        // Expansion of this series once stopped at a point before this run, so following it again
        // would cost the same work and find nothing here. A run that starts at or before that
        // point is still expanded.
        if (gaveUp != index.givenUpAt.end() && gaveUp->second < from) {
            reportShownInPart(snap, *snap.items[i]);
            continue; // it would give up before these buckets again
        }
        // Starts at infinity, so a series for which expandSeries reports no stopping point can't
        // pass the test for having given up before the run.
        double reached = HUGE_VAL;
        size_t before = found.size();
        bool complete = expandSeries(*snap.items[i], i, local, from, to, found, limits, &reached);
        if (!complete && weekly) {
            reportShownInPart(snap, *snap.items[i]);
        }
        if (reached < from) {
            index.givenUpAt[i] = reached;
        } else if (!complete && !weekly) {
            // Too many for a year: weeks from now on.
            found.resize(before);
            index.dense.push_back(i);
            becameDense = true;
        }
    }
    // The split into buckets below and the binary search in collectFromIndex both rely on order by
    // start.
    std::sort(found.begin(), found.end(), [](const Occurrence& x, const Occurrence& y) { return x.start < y.start; });
    if (becameDense) {
        // Kept buckets may hold its occurrences from a shorter run.
        index.yearBuckets.clear();
        index.weekBuckets.clear();
        index.bucketOccurrences = 0;
    }
    // Keeps memory bounded by dropping everything instead of tracking use. With 1020 buckets kept,
    // a run of 5 gives 1020 + 4 = 1024 and clears them, while a run of 4 fits and brings the total
    // to 1024. The occurrence limit is tested before the new run is counted, so one run may go
    // past it.
    if (index.yearBuckets.size() + index.weekBuckets.size() + static_cast<size_t>(hi - lo) >= 1024 ||
        index.bucketOccurrences > 2000000) {
        index.yearBuckets.clear();
        index.weekBuckets.clear();
        index.bucketOccurrences = 0;
    }
    index.bucketOccurrences += found.size();
    auto o = found.begin();
    // Walks the sorted list once: each bucket takes the occurrences that start before its end and
    // were not taken by an earlier one. Buckets without occurrences are stored too, so that an
    // empty year or week is not expanded again at the next query.
    for (int64_t b = lo; b <= hi; ++b) {
        auto next = std::lower_bound(o, found.end(), static_cast<double>(b + 1) * span,
                                     [](const Occurrence& x, double v) { return x.start < v; });
        // Week buckets inside the window hold only the unbounded series.
        const int64_t key = weekly && inWindow ? -b - 1 : b;
        buckets[key] = std::make_shared<const std::vector<Occurrence>>(o, next);
        o = next;
    }
}

// The buckets of occurrences over [from, to): year buckets of the endless
// series (less the dense ones), or week buckets of the unbounded series (and,
// outside the window, the dense ones). Made on first use and kept; called
// under the index's bucketMutex.
template <class Collect>
void forEachBucket(QueryIndex& index, const Snapshot& snap, const Zone& local, double from, double to, bool weekly,
                   Collect& collect, double lookback, bool inWindow = false) {
    const double span = weekly ? QueryIndex::kWeekBucket : QueryIndex::kYearBucket;
    auto& buckets = weekly ? index.weekBuckets : index.yearBuckets;
    // Rounds down and not towards zero, so a time just before 1970 falls in bucket -1 and not in
    // bucket 0. The last bucket is included even when the range ends on its boundary; collect
    // drops what starts too late.
    const int64_t b0 = static_cast<int64_t>(std::floor(from / span));
    const int64_t b1 = static_cast<int64_t>(std::floor(to / span));
    for (int64_t b = b0; b <= b1; ++b) {
        const int64_t key = weekly && inWindow ? -b - 1 : b;
        auto it = buckets.find(key);
        if (it == buckets.end()) {
            int64_t lo = b, hi = b;
            if (!weekly) {
                // The missing years between this one and the window come along
                // (a search walks towards today).
                const int64_t windowLo = static_cast<int64_t>(std::floor(index.windowFrom / span));
                const int64_t windowHi = static_cast<int64_t>(std::floor(index.windowTo / span));
                // The run grows from b towards the window and stops at a bucket already kept, at
                // the window's own year, or after 30 more. With windowHi 57 and b 60 and nothing
                // kept between, lo ends at 57 and four buckets are made together.
                while (lo > windowHi && b - lo < 30 && !buckets.count(lo - 1)) {
                    --lo;
                }
                while (hi < windowLo && hi - b < 30 && !buckets.count(hi + 1)) {
                    ++hi;
                }
            }
            makeBuckets(index, snap, local, lo, hi, weekly, inWindow);
            // Looked up afresh because makeBuckets may have cleared the whole map before it stored
            // the new run.
            it = buckets.find(key);
        }
        collect(*it->second, lookback);
    }
}

// Every occurrence of the index overlapping [from, to) in allowed calendars.
void collectFromIndex(const Snapshot& snap, QueryIndex& index, const Zone& local, double from, double to,
                      const std::vector<bool>& allowed, std::vector<Occurrence>& found) {
    // Reads one list sorted by start. No entry of the list is taken to last longer than lookback,
    // so anything that starts before from - lookback has ended by from and is skipped by binary
    // search; overlaps then decides for the rest. With a lookback too short, long occurrences
    // already under way at from would be lost.
    auto collect = [&](const std::vector<Occurrence>& sorted, double lookback) {
        auto it = std::lower_bound(sorted.begin(), sorted.end(), from - lookback,
                                   [](const Occurrence& o, double v) { return o.start < v; });
        for (; it != sorted.end() && it->start < to; ++it) {
            if (allowed[snap.itemCalendar[it->item]] && overlaps(*it, from, to)) {
                found.push_back(*it);
            }
        }
    };
    // Occurrences at fixed times are split by length, so that a few very long ones don't force a
    // long lookback, and with it a long scan, on all the short ones.
    collect(index.fixed, QueryIndex::kShortLength);
    for (const auto& lengthClass : index.longFixed) {
        collect(lengthClass.byStart, lengthClass.maxLength);
    }
    const double lookback = index.maxRecurringLength;
    // The lookback must fit in the window as well. A range that begins just inside it could
    // otherwise miss an occurrence that started before the window and is still running.
    const bool inWindow = from - lookback >= index.windowFrom && to <= index.windowTo;
    if (inWindow) {
        collect(index.window, lookback);
    }
    // The mutex is taken only when buckets are needed, so queries inside the window don't wait for
    // each other unless there are unbounded series.
    if (!index.unbounded.empty() || !inWindow) {
        std::lock_guard lock(index.bucketMutex);
        if (!inWindow) {
            // Series without an end, a year at a time.
            forEachBucket(index, snap, local, from - lookback, to, false, collect, lookback);
        }
        // Must come after the year pass, which may have just found a series too dense for year
        // buckets and moved it to index.dense. Tested earlier, the condition could miss that
        // series.
        if (!index.unbounded.empty() || (!inWindow && !index.dense.empty())) {
            forEachBucket(index, snap, local, from - lookback, to, true, collect, lookback, inWindow);
        }
    }
}

} // namespace

std::vector<Occurrence> Snapshot::occurrencesFromIndex(const std::shared_ptr<const Zone>& local, double from,
                                                       double to) const {
    std::vector<Occurrence> found;
    // Allows every calendar, so the answer is the whole index for the range, in the order in which
    // the lists were read and not sorted by time.
    collectFromIndex(*this, *indexFor(local), *local, from, to, std::vector<bool>(calendars.size(), true), found);
    return found;
}

// ---------------------------------------------------------------- creation

std::string EventStore::defaultRoot() {
    std::lock_guard lock(g_rootMutex);
    // An empty setting means none was made, so calling setDefaultRoot with an empty string brings
    // back the folder under the data home. The environment is read at each call.
    return g_defaultRoot.empty() ? dataHome() + "/quillmark/calendars" : g_defaultRoot;
}

void EventStore::setDefaultRoot(const std::string& root) {
    std::lock_guard lock(g_rootMutex);
    g_defaultRoot = root;
}

namespace {
// Atomic because it is read and written without g_rootMutex. It is taken over when create is
// called without arguments, so a change has no effect on stores that exist.
std::atomic<bool> g_defaultWatch{true};
}

void EventStore::setDefaultWatch(bool watch) { g_defaultWatch = watch; }

// Checks a root without creating or changing anything. The reason is worded to follow the path in
// a sentence and is left as it was when the check succeeds.
bool EventStore::checkRoot(const std::string& root, std::string& reason) {
    struct stat st {};
    if (root.empty()) {
        reason = "is an empty path";
        return false;
    }
    if (::stat(root.c_str(), &st) != 0) {
        // Copied at once, since later library calls may overwrite errno.
        const int e = errno;
        reason = e == ENOENT    ? "does not exist"
                 : e == ELOOP   ? "is a loop of symbolic links"
                 : e == EACCES  ? "cannot be reached (permission denied)"
                 : e == ENOTDIR ? "does not exist (a part of the path is not a folder)"
                                : std::string("cannot be reached (") + std::strerror(e) + ")";
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        reason = "is not a folder";
        return false;
    }
    // A folder needs both rights: read to list its entries, and search (X_OK) to open what is in
    // it.
    if (::access(root.c_str(), R_OK | X_OK) != 0) {
        reason = "cannot be read (permission denied)";
        return false;
    }
    return true;
}

// Read once by the constructor, so it must be set before the store it is meant for is created.
void EventStore::setMissingRoot(MissingRoot what) {
    std::lock_guard lock(g_rootMutex);
    g_missingRoot = what;
}

// The source names calendar folders that must not be offered for new events. It is kept as a
// function and asked each time by calendarsForNewEvents, so its answer may change while a store is
// in use.
void EventStore::setFoldersWithoutEvents(std::function<std::set<std::string>()> source) {
    std::lock_guard lock(g_rootMutex);
    g_foldersWithoutEvents = std::move(source);
}

std::shared_ptr<EventStore> EventStore::create() { return create(defaultRoot(), g_defaultWatch.load()); }

std::shared_ptr<EventStore> EventStore::create(const std::string& root, bool watch) {
    // The thread that creates the store is the main thread of notifications.
    foundation::RunLoop::main();
    return std::shared_ptr<EventStore>(new EventStore(root, watch));
}

EventStore::EventStore(std::string root, bool watch) : m_state(std::make_unique<StoreState>()) {
    // Without its trailing slashes the root can be joined with "/" and compared as a prefix, as
    // skippedFiles does. The size test keeps the root folder "/" itself from becoming empty.
    while (root.size() > 1 && root.back() == '/') {
        root.pop_back();
    }
    m_state->root = root;
    m_state->watch = watch;
    m_state->owner = this;
    m_state->queue = foundation::dispatch::makeSerialQueue("store");
    // ICU sets up its zones lazily behind its own locks: done here, before the
    // store's threads start, they are shared settled.
    ZoneResolver::utc();
    ZoneResolver::local();
    MissingRoot missing = MissingRoot::CreateWithCalendar;
    {
        std::lock_guard lock(g_rootMutex);
        missing = g_missingRoot;
    }
    struct stat st {};
    // Only a root that is truly absent is created. After another error, such as denied permission,
    // something may well be there, and nothing is made.
    if (::stat(root.c_str(), &st) != 0 && errno == ENOENT && missing != MissingRoot::LeaveAlone) {
        // A new store gets one calendar, so that new events always have a home.
        std::string path;
        // Makes each parent in turn, as mkdir makes only one level: for /home/u/cal it tries
        // /home, /home/u and then the whole path. Results are ignored because the upper folders
        // usually exist and fail with EEXIST. The search starts at 1 to pass the leading slash.
        for (size_t pos = 1; pos != std::string::npos;) {
            pos = root.find('/', pos);
            path = root.substr(0, pos);
            ::mkdir(path.c_str(), 0700);
            if (pos != std::string::npos) {
                ++pos;
            }
        }
        std::string cal = root + "/calendar";
        // The name and colour are written only when this call made the folder, so a calendar that
        // already exists keeps its own. A failure to write them doesn't stop the store from
        // opening.
        if (missing == MissingRoot::CreateWithCalendar && ::mkdir(cal.c_str(), 0700) == 0) {
            std::string error;
            vdir::writeFileAtomically(cal + "/displayname", "Calendar", error);
            vdir::writeFileAtomically(cal + "/color", "#1E88E5", error);
        }
    }
}

// The order matters: the flag first, so that the background thread can stop early; then the join,
// because that thread uses the state by raw pointer; the watcher after it.
EventStore::~EventStore() {
    m_state->stopping = true;
    if (m_state->background.joinable()) {
        m_state->background.join();
    }
    // Taken out under the lock a refresh holds while it looks at the watcher;
    // then stopped (its thread joined) before the state goes.
    std::unique_ptr<Watcher> watcher;
    {
        std::lock_guard lock(m_state->writeMutex);
        watcher = std::move(m_state->watcher);
    }
    // Done with writeMutex released. The watcher's callback runs a refresh, which needs that
    // mutex, so waiting for the watcher's thread while holding it could wait for ever.
    watcher.reset();
}

const std::string& EventStore::root() const { return m_state->root; }

uint64_t EventStore::changeCount() const { return m_state->publications.load(); }

// Returns at once when a snapshot is there. Otherwise it loads, and the one caller that finds
// started unset goes on to start the watcher and the background thread. The snapshot is tested
// before started is exchanged, so a load that gave none leaves the start to a later call.
void EventStore::ensureLoaded() const {
    if (m_state->current()) {
        return;
    }
    m_state->load();
    auto snap = m_state->current();
    if (!snap || m_state->started.exchange(true)) {
        return;
    }
    bool check = m_state->loadedFromCache.exchange(false);
    if (m_state->watch) {
        std::lock_guard lock(m_state->writeMutex); // a refresh looks at the watcher under it
        if (!m_state->watcher) {
            StoreState* state = m_state.get();
            m_state->watcher = std::make_unique<Watcher>(state->root, [state](const ChangeSet& changes, bool full) {
                // A skipped file fixed into nothing, or removed, changes only the list of skipped files.
                const uint64_t skipped = state->problemsVersion;
                // Evaluated in this order on purpose: refresh may change problemsVersion, so the
                // count is taken before it and compared after it.
                if (state->refresh(changes, full) || state->problemsVersion != skipped) {
                    state->postChanged();
                }
            });
            std::vector<std::string> ids;
            for (const auto& cal : snap->calendars) {
                ids.push_back(cal->calendarIdentifier());
            }
            m_state->watcher->watchCalendars(ids);
            check = true;
        }
    }
    // The store is usable now; what follows runs in the background, on one
    // thread of the store's own so that the other core is left to the first
    // pages (which are answered from the records meanwhile) and nobody waits
    // for it: the query index, then, at a low priority, when folders were
    // trusted by their stamps (edits in place) or the watch began after the
    // first read, every file looked at once; a change found is announced like
    // any other.
    snap->warming = true;
    StoreState* state = m_state.get();
    state->background = std::thread([state, snap, check] {
        snap->warmUp(1, &state->stopping);
        // The flag is asked again between the steps, since the destructor waits for this thread
        // and looking at every file can take long.
        if (check && !state->stopping) {
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10); // this thread only, and it ends
            const uint64_t skipped = state->problemsVersion;
            if (state->checkEveryFile() || state->problemsVersion != skipped) {
                state->postChanged();
            }
        }
        // Reading left free blocks in the arenas of the reading threads; give them back
        // (not when quitting: the store's end would wait for it).
        if (!state->stopping) {
            ::malloc_trim(0);
        }
    });
}

bool EventStore::authorized() const { return Authorization::status() == AuthorizationStatus::Authorized; }

// Looks at the whole store at once and returns whether its contents changed. A change only in the
// skipped files is announced to listeners as well but still returns false. Without authorization
// nothing is read.
bool EventStore::refresh() {
    if (!authorized()) {
        return false;
    }
    ensureLoaded();
    const uint64_t skipped = m_state->problemsVersion;
    bool changed = m_state->refresh({}, true);
    if (changed || m_state->problemsVersion != skipped) {
        m_state->postChanged();
    }
    return changed;
}

std::vector<std::string> EventStore::loadProblems() const {
    std::lock_guard lock(m_state->problemsMutex);
    std::vector<std::string> out;
    for (const auto& [path, problem] : m_state->problems) {
        out.push_back(path + ": " + problem.reason);
    }
    return out;
}

std::vector<SkippedFile> EventStore::skippedFiles() const {
    std::lock_guard lock(m_state->problemsMutex);
    std::vector<SkippedFile> out;
    // The slash is part of the prefix, so that a sibling such as /r/calendars2 is not taken to lie
    // under /r/calendars.
    const std::string prefix = m_state->root + "/";
    for (const auto& [path, problem] : m_state->problems) {
        SkippedFile f;
        f.path = path;
        std::string rel = path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : path;
        const size_t slash = rel.find('/');
        // With the root /r, the path /r/work/a.ics gives calendar "work" and file "a.ics". A path
        // with no slash after the prefix has an empty calendar, and a deeper one keeps its
        // subfolders in the file name.
        f.calendarIdentifier = slash == std::string::npos ? std::string() : rel.substr(0, slash);
        f.fileName = slash == std::string::npos ? rel : rel.substr(slash + 1);
        f.reason = problem.kind;
        f.detail = problem.reason;
        out.push_back(std::move(f));
    }
    return out;
}

void EventStore::postChanged() { m_state->postChanged(); }

// ---------------------------------------------------------------- access

AuthorizationStatus EventStore::authorizationStatusForEntityType(EntityType) { return Authorization::status(); }

// The entity type is ignored here, as in the status query, so one answer covers both events and
// reminders.
void EventStore::requestAccessToEntityType(EntityType, std::function<void(bool)> completion) {
    Authorization::request(std::move(completion));
}

void EventStore::requestFullAccessToEventsWithCompletion(std::function<void(bool)> completion) {
    Authorization::request(std::move(completion));
}

// ---------------------------------------------------------------- reading

std::shared_ptr<const Snapshot> EventStore::calendarsSnapshot() const {
    // A store that doesn't watch can list its calendars from the index without a full load. A
    // watching store goes straight to ensureLoaded, because that is what starts its watcher. When
    // the index gives nothing, the load follows for either.
    if (!m_state->watch && !m_state->current()) {
        if (auto fromIndex = m_state->calendarsFromIndex()) {
            return fromIndex;
        }
    }
    ensureLoaded();
    return m_state->current();
}

std::vector<CalendarPtr> EventStore::calendarsForEntityType(EntityType) const {
    if (!authorized()) {
        return {};
    }
    return calendarsSnapshot()->calendars;
}

// Null stands both for an unknown identifier and for missing authorization.
CalendarPtr EventStore::calendarWithIdentifier(const std::string& identifier) const {
    if (!authorized()) {
        return nullptr;
    }
    auto snap = calendarsSnapshot();
    auto it = snap->calendarsById.find(identifier);
    return it == snap->calendarsById.end() ? nullptr : it->second;
}

// Narrows the calendars in two steps, first by what the folder source declares and then by what
// the folders hold. The second step gives way when it would leave nothing; the first doesn't, so
// the result may be empty.
std::vector<CalendarPtr> EventStore::calendarsForNewEvents() const {
    auto calendars = calendarsForEntityType(EntityType::Event);
    if (calendars.empty()) {
        return calendars;
    }
    std::function<std::set<std::string>()> source;
    {
        std::lock_guard lock(g_rootMutex);
        // Copied so that it can be called without the lock. A source that itself called one of the
        // static setters would otherwise block on a mutex its own thread holds.
        source = g_foldersWithoutEvents;
    }
    const std::set<std::string> declared = source ? source() : std::set<std::string>{};
    std::erase_if(calendars, [&](const CalendarPtr& c) { return declared.count(c->calendarIdentifier()) > 0; });
    // Without a declaration: a folder whose items are all tasks is a task list.
    ensureLoaded();
    auto snap = m_state->current();
    std::map<std::string, std::pair<size_t, size_t>> counts; // calendar -> (items, tasks)
    for (const auto& item : snap->items) {
        if (item) {
            auto& c = counts[item->calendarId];
            ++c.first;
            c.second += item->type == EntityType::Reminder ? 1 : 0;
        }
    }
    std::vector<CalendarPtr> eventful;
    for (const auto& c : calendars) {
        auto it = counts.find(c->calendarIdentifier());
        // A calendar stays if it has no items at all or at least one that isn't a task: 5 items
        // with 4 tasks stay, 5 with 5 go.
        if (it == counts.end() || it->second.second < it->second.first) {
            eventful.push_back(c);
        }
    }
    // When each remaining calendar looks like a task list, all of them are offered, so that a new
    // event still has somewhere to go.
    return eventful.empty() ? calendars : eventful;
}

CalendarPtr EventStore::defaultCalendarForNewEvents() const {
    auto calendars = calendarsForNewEvents();
    return calendars.empty() ? nullptr : calendars.front();
}


// Builds a detached, editable copy of one record. The index must point at a filled slot of the
// snapshot, as the pointer is followed without a test; fetchRemindersMatchingPredicate skips empty
// slots first.
std::shared_ptr<Reminder> EventStore::reminderFrom(const std::shared_ptr<const Snapshot>& snap, uint32_t index,
                                                  const Zone& local) {
    const ItemRecord& item = *snap->items[index];
    const ComponentRecord& c = item.master;
    auto r = std::make_shared<Reminder>();
    r->setIdentifier(item.identifier);
    r->setTitle(c.summary);
    r->setCalendar(snap->calendars[snap->itemCalendar[index]]);
    r->setAlarms(c.alarms);
    r->m_due = componentsOf(c.due, local);
    r->m_startComponents = componentsOf(c.start, local);
    r->m_priority = c.priority;
    r->m_completed = c.completed;
    r->m_notes = c.notes;
    r->m_rules = c.recurrenceRules;
    // Keeps the values as they were read, next to the editable ones. It reads the fields back from
    // the reminder, so it has to come after all of them are set.
    r->m_original = {r->title(), r->m_due, r->m_startComponents, r->m_priority, r->m_completed, r->m_notes,
                     r->alarms(), r->m_rules};
    return r;
}

// Gives the original start of the last occurrence, and only for a series whose rule ends on a
// date. Series that are endless or end after a count give nothing, as do new events and changed
// occurrences without their series.
std::optional<foundation::Date> EventStore::lastOccurrenceDate(const std::shared_ptr<Event>& event) const {
    if (!event || event->isNew() || !authorized()) {
        return std::nullopt;
    }
    ensureLoaded();
    auto snap = m_state->current();
    auto it = snap->lookups().byIdentifier.find(event->calendarItemIdentifier());
    if (it == snap->lookups().byIdentifier.end()) {
        return std::nullopt;
    }
    const ItemRecord& item = *snap->items[it->second];
    auto local = ZoneResolver::local();
    if (!item.master.start || item.master.rrule.empty() || item.orphanOverrides) {
        return std::nullopt;
    }
    auto rule = ruleFromText(item.master.rrule, *local);
    if (!rule || !rule->recurrenceEnd() || !rule->recurrenceEnd()->endDate()) {
        return std::nullopt;
    }
    const double first = item.master.start->instant(*local);
    // The range is exclusive at its end, so one second is added to keep an occurrence that starts
    // exactly at the end date.
    const double until = rule->recurrenceEnd()->endDate()->timeIntervalSince1970() + 1;
    // Back from the end in growing windows: a long series is not walked from its start.
    for (double span = 40 * 86400.0;; span *= 4) {
        const double from = std::max(first - 1, until - span);
        std::vector<Occurrence> found;
        expandSeries(item, it->second, *local, from, until, found);
        std::optional<double> last;
        for (const auto& o : found) {
            last = std::max(last.value_or(o.originalStart), o.originalStart);
        }
        // A changed occurrence may have been moved out of the window, where the expansion can't
        // show it. It still counts by its place in the series, so its recurrenceId is compared and
        // not its new time.
        for (const auto& o : item.overrides) {
            // The -1 is only a filler for a missing recurrenceId; the test that follows keeps it
            // from being used as a time.
            if (double at = o.recurrenceId ? o.recurrenceId->instant(*local) : -1; o.recurrenceId && at >= from && at < until) {
                last = std::max(last.value_or(at), at);
            }
        }
        if (last) {
            return dateOf(*last);
        }
        if (from <= first - 1) {
            return std::nullopt;
        }
    }
}

// Returns a Reminder or an Event according to the record. For a series the event is its first
// occurrence, with the start and end of the master component.
std::shared_ptr<CalendarItem> EventStore::calendarItemWithIdentifier(const std::string& identifier) const {
    if (!authorized()) {
        return nullptr;
    }
    ensureLoaded();
    auto snap = m_state->current();
    auto it = snap->lookups().byIdentifier.find(identifier);
    if (it == snap->lookups().byIdentifier.end()) {
        return nullptr;
    }
    const ItemRecord& item = *snap->items[it->second];
    auto local = ZoneResolver::local();
    auto calendar = snap->calendars[snap->itemCalendar[it->second]];
    if (item.type == EntityType::Reminder) {
        return reminderFrom(snap, it->second, *local);
    }
    // Changed occurrences without their series: the first of them.
    const ComponentRecord& shown = item.orphanOverrides ? item.overrides.front() : item.master;
    double start = 0, end = 0;
    spanOf(shown, *local, start, end);
    auto e = std::make_shared<Event>();
    e->setIdentifier(item.identifier);
    e->setTitle(shown.summary);
    e->setCalendar(calendar);
    e->setAlarms(shown.alarms);
    e->m_start = dateOf(start);
    e->m_end = dateOf(end);
    e->m_allDay = shown.start->isDate();
    e->m_recurring = item.master.recurs() && !item.orphanOverrides;
    // The occurrence date names the place in the series: the recurrenceId for a changed occurrence
    // on its own, the master's start for a series. A single event gets none.
    if (item.orphanOverrides) {
        e->m_occurrence = dateOf(shown.recurrenceId->instant(*local));
        e->m_detached = true;
    } else if (e->m_recurring) {
        e->m_occurrence = dateOf(start);
    }
    e->readFields(shown, item.master);
    e->rememberOriginal(snap->items[it->second], &shown.summary, &shown.alarms);
    return e;
}

// The identifiers a predicate keeps; absent calendars stay absent (every calendar).
static std::optional<std::vector<std::string>> calendarIdentifiersOf(const std::optional<std::vector<CalendarPtr>>& calendars) {
    // No list and an empty list differ: without one every calendar matches, while an empty one, or
    // one holding only null pointers, matches none.
    if (!calendars)
        return std::nullopt;
    std::vector<std::string> ids;
    for (const auto& c : *calendars)
        if (c)
            ids.push_back(c->calendarIdentifier());
    return ids;
}

// Keeps identifiers and not calendar pointers, so the predicate can be used again after a refresh
// has replaced the snapshot. The order of the dates isn't checked here; the query returns nothing
// unless the end is after the start.
PredicatePtr EventStore::predicateForEventsWithStartDate(foundation::Date start, foundation::Date endDate,
                                                         const std::optional<std::vector<CalendarPtr>>& calendars) const {
    auto p = std::make_shared<Predicate>();
    p->kind = Predicate::Kind::Events;
    p->start = start;
    p->end = endDate;
    p->calendarIdentifiers = calendarIdentifiersOf(calendars);
    return p;
}

// Finds the occurrences first, as small numeric records, then sorts them and only then builds the
// events. They come from the records while the index isn't ready, and from the index otherwise.
std::vector<std::shared_ptr<Event>> EventStore::eventsMatchingPredicate(const PredicatePtr& predicate) const {
    std::vector<std::shared_ptr<Event>> result;
    if (!predicate || predicate->kind != Predicate::Kind::Events || !authorized()) {
        return result;
    }
    auto local = ZoneResolver::local();
    const double from = predicate->start.timeIntervalSince1970();
    const double to = predicate->end.timeIntervalSince1970();
    // Written as a negation so that a NaN date is turned away too, since each comparison with NaN
    // is false.
    if (!(to > from)) {
        return result;
    }
    // A store that does not watch answers a narrow range before its first
    // load from the part of the index the range touches.
    std::shared_ptr<const Snapshot> snap;
    // The counter comes last, so only queries that meet the other conditions use it up. Once it is
    // spent, or when the index gives no answer, the full load below takes over.
    if (!m_state->watch && !m_state->current() && to - from <= Snapshot::kNarrowRange &&
        m_state->viewAnswers++ < Snapshot::kMaxFromRecords) {
        snap = m_state->eventsFromIndex(from, to);
    }
    if (!snap) {
        ensureLoaded();
        snap = m_state->current();
    }
    // Worked out once per calendar, so that each occurrence costs a lookup by number and not a
    // comparison of strings.
    std::vector<bool> allowed(snap->calendars.size(), !predicate->calendarIdentifiers.has_value());
    if (predicate->calendarIdentifiers) {
        for (uint32_t i = 0; i < snap->calendars.size(); ++i) {
            const auto& id = snap->calendars[i]->calendarIdentifier();
            allowed[i] = std::find(predicate->calendarIdentifiers->begin(), predicate->calendarIdentifiers->end(), id) !=
                         predicate->calendarIdentifiers->end();
        }
    }
    std::vector<Occurrence> found;
    auto index = snap->indexIfReady(local);
    // Only narrow ranges and a limited number of queries are answered by going through the
    // records. Wider or later ones take the other branch, where indexFor supplies the index at
    // once.
    if (!index && to - from <= Snapshot::kNarrowRange && snap->fromRecords++ < Snapshot::kMaxFromRecords) {
        // The first pages after opening: from the records, while the index is laid out in the background.
        for (const auto& o : snap->occurrencesFromRecords(*local, from, to)) {
            if (allowed[snap->itemCalendar[o.item]]) {
                found.push_back(o);
            }
        }
        // The first snapshot is marked by ensureLoaded; others get their warm-up here, started by
        // whichever query sets the flag first. The weak pointer lets a snapshot that was replaced
        // meanwhile go without the work.
        if (!snap->warming.exchange(true)) {
            std::weak_ptr<const Snapshot> weak = snap;
            foundation::dispatch::global().async([weak] {
                if (auto s = weak.lock()) {
                    s->warmUp(1);
                }
            });
        }
    } else {
        if (!index) {
            index = snap->indexFor(local);
        }
        collectFromIndex(*snap, *index, *local, from, to, allowed, found);
    }
    // One order every time, from the records or the index, laid out on any
    // number of threads: events that start together by end, then by item
    // (items are numbered in order of calendar and file), then occurrence.
    // Only numbers are compared: a week query is hot.
    std::stable_sort(found.begin(), found.end(), [](const Occurrence& a, const Occurrence& b) {
        if (a.start != b.start) {
            return a.start < b.start;
        }
        if (a.end != b.end) {
            return a.end < b.end;
        }
        if (a.item != b.item) {
            return a.item < b.item;
        }
        if (a.originalStart != b.originalStart) {
            return a.originalStart < b.originalStart;
        }
        return a.overrideIndex < b.overrideIndex;
    });
    result.reserve(found.size());
    // The events share one block (each holds the block), which holds their
    // calendars: a week's hundreds of allocations and frees were a third of a
    // query's time, and counting references to a calendar for each event more.
    struct Batch {
        std::vector<CalendarPtr> calendars;
        std::unique_ptr<Event[]> events;
    };
    // The events point into this copy of the calendar list, so it must not be changed once they
    // are built. Because they share one owner, keeping a single event keeps the whole block alive.
    auto batch = std::make_shared<Batch>();
    batch->calendars = snap->calendars;
    batch->events.reset(new Event[found.size()]);
    for (size_t k = 0; k < found.size(); ++k) {
        const Occurrence& o = found[k];
        const auto& record = snap->items[o.item];
        // A negative overrideIndex means that the occurrence follows the master unchanged;
        // otherwise it is the place in the record's list of overrides.
        const ComponentRecord& c = o.overrideIndex >= 0 ? record->overrides[static_cast<size_t>(o.overrideIndex)] : record->master;
        // Shares ownership of the batch but points at one element, so the array is freed when the
        // last event of the query goes.
        auto e = std::shared_ptr<Event>(batch, &batch->events[k]);
        e->borrow(record, &c.summary, &c.alarms);
        e->borrowIdentifier(&record->identifier);
        e->borrowCalendar(&batch->calendars[snap->itemCalendar[o.item]]);
        e->m_start = dateOf(o.start);
        e->m_end = dateOf(o.end);
        e->m_allDay = c.start->isDate();
        // A changed occurrence without its series shows as a single event.
        e->m_recurring = o.recurring && !record->orphanOverrides;
        e->m_detached = o.overrideIndex >= 0;
        if (o.recurring) {
            e->m_occurrence = dateOf(o.originalStart);
        }
        e->readFields(c, record->master);
        // Needs no record here, as borrow was already given it above; the title and alarms
        // pointers lead into that same record.
        e->rememberOriginal(nullptr, &c.summary, &c.alarms);
        result.push_back(std::move(e));
    }
    return result;
}

// Either bound may be left out. With neither, reminders without a due date match as well; with one
// or both, they don't.
PredicatePtr EventStore::predicateForIncompleteRemindersWithDueDateStarting(
    std::optional<foundation::Date> starting, std::optional<foundation::Date> ending,
    const std::optional<std::vector<CalendarPtr>>& calendars) const {
    auto p = std::make_shared<Predicate>();
    p->kind = Predicate::Kind::IncompleteReminders;
    p->dueStart = starting;
    p->dueEnd = ending;
    p->calendarIdentifiers = calendarIdentifiersOf(calendars);
    return p;
}

// Runs on the store's serial queue, and the completion is called there too, not on the caller's
// thread. The job holds the store weakly, so a waiting fetch doesn't keep it alive.
void EventStore::fetchRemindersMatchingPredicate(const PredicatePtr& predicate, RemindersCompletion completion) {
    std::weak_ptr<EventStore> weak = weak_from_this();
    m_state->queue->async([weak, predicate, completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self || !predicate || predicate->kind != Predicate::Kind::IncompleteReminders) {
            if (completion) {
                // No value means that the fetch couldn't be made: the store is gone, or the
                // predicate is null or of another kind. Missing authorization instead gives an
                // empty list.
                completion(std::nullopt);
            }
            return;
        }
        std::vector<std::shared_ptr<Reminder>> out;
        if (self->authorized()) {
            self->ensureLoaded();
            auto snap = self->m_state->current();
            auto local = ZoneResolver::local();
            for (uint32_t i = 0; i < snap->items.size(); ++i) {
                if (!snap->items[i]) {
                    continue;
                }
                const ItemRecord& item = *snap->items[i];
                if (item.type != EntityType::Reminder || item.master.completed || item.master.cancelled) {
                    continue;
                }
                if (predicate->calendarIdentifiers &&
                    std::find(predicate->calendarIdentifiers->begin(), predicate->calendarIdentifiers->end(),
                              item.calendarId) == predicate->calendarIdentifiers->end()) {
                    continue;
                }
                if (predicate->dueStart || predicate->dueEnd) {
                    if (!item.master.due) {
                        continue;
                    }
                    double due = item.master.due->instant(*local);
                    if (predicate->dueStart && due < predicate->dueStart->timeIntervalSince1970()) {
                        continue;
                    }
                    // The end is exclusive and the start inclusive, so two ranges that meet at a
                    // moment don't both return a reminder due then.
                    if (predicate->dueEnd && due >= predicate->dueEnd->timeIntervalSince1970()) {
                        continue;
                    }
                }
                out.push_back(reminderFrom(snap, i, *local));
            }
        }
        if (completion) {
            completion(std::move(out));
        }
    });
}

} // namespace store
