// A program that changes a store through its API until it is killed: it
// creates, edits, moves and removes events, series, single occurrences and
// reminders at random, and logs each change that returned success (with the
// item's whole state) to a file, synced before the next one starts.
//
//   qm_store_worker ROOT LOG RUN SEED
//
// Log lines: "try NAME" before a change, "done NAME STATE" or "gone NAME"
// after it succeeded, "failed NAME MESSAGE" when it did not.
//
// With --other it is another program writing the same files instead (see
// otherWriter below).

#include "ReliabilitySupport.h"

#include "platform/store/Alarm.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <random>
#include <thread>

using namespace reliability;

namespace {

int g_log = -1;

void logLine(const std::string& line) {
    std::string text = line + "\n";
    if (::write(g_log, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || ::fsync(g_log) != 0) {
        std::perror("qm_store_worker: log");
        std::exit(2);
    }
}

foundation::Date at(double seconds) { return foundation::Date::fromSecondsSince1970(seconds); }

} // namespace

int otherWriter(int argc, char** argv);

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--other") {
        return otherWriter(argc, argv);
    }
    if (argc != 5) {
        std::fprintf(stderr, "usage: qm_store_worker ROOT LOG RUN SEED\n");
        return 2;
    }
    const std::string root = argv[1];
    g_log = ::open(argv[2], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (g_log < 0) {
        std::perror("qm_store_worker: log");
        return 2;
    }
    const std::string run = argv[3];
    std::mt19937 rng(static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)));
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const std::vector<std::string> calendars = {"a", "b"};

    auto s = store::EventStore::create(root, false);
    auto calendarNamed = [&](const std::string& id) { return s->calendarWithIdentifier(id); };

    // A move cut short leaves two copies of an item: the older one goes first.
    for (auto& [name, copies] : readStore(*s)) {
        if (copies.size() < 2) {
            continue;
        }
        logLine("try " + name);
        for (size_t i = 1; i < copies.size(); ++i) {
            store::StoreError error;
            bool ok = copies[i].reminder ? s->removeReminder(copies[i].reminder, true, &error)
                                         : s->removeEvent(copies[i].occurrences.begin()->second,
                                                          store::Span::FutureEvents, &error);
            if (!ok) {
                logLine("failed " + name + " " + error.message);
                return 1;
            }
        }
        logLine("done " + name + " " + copies[0].state.line());
    }

    for (int op = 0;; ++op) {
        auto items = readStore(*s);
        std::vector<std::string> names;
        for (const auto& [name, copies] : items) {
            names.push_back(name);
        }
        const std::string fresh = "r" + run + "-o" + std::to_string(op);
        int kind = names.size() < 6 ? pick(3) : names.size() > 30 ? 3 + pick(6) : pick(9);
        std::string name = kind < 3 ? fresh : names[pick(static_cast<int>(names.size()))];
        ItemCopy copy;
        if (kind >= 3) {
            copy = items[name][0];
        }
        ItemState next = copy.state;
        const std::string title = name + "-r" + run + "v" + std::to_string(op); // unique over runs
        store::StoreError error;
        bool ok = false;
        bool gone = false;
        const bool isReminder = copy.state.kind == ItemState::Kind::Reminder;
        const bool isSeries = copy.state.kind == ItemState::Kind::Series;
        if (kind >= 3 && !isReminder && copy.occurrences.empty()) {
            continue; // a series whose first occurrence is gone is not ours to change
        }
        if ((kind == 4 || kind == 5) && !isSeries) {
            kind = 3;
        }
        if (kind == 6 && copy.state.kind != ItemState::Kind::Single) {
            kind = 3;
        }
        if (kind == 8 && !isReminder) {
            kind = 3;
        }
        logLine("try " + name);
        switch (kind) {
        case 0:
        case 1: { // a new event or weekly series
            auto e = store::Event::eventWithEventStore(s);
            next = ItemState{};
            next.kind = kind == 0 ? ItemState::Kind::Single : ItemState::Kind::Series;
            next.calendar = calendars[pick(2)];
            next.title = title;
            e->setCalendar(calendarNamed(next.calendar));
            e->setTitle(title);
            e->setLocation(name);
            const double start = kWindowStart + 86400.0 * (1 + pick(7)) + 3600.0 * (8 + pick(10));
            e->setStartDate(at(start));
            e->setEndDate(at(start + 3600));
            if (pick(2)) {
                e->setAlarms({store::Alarm::alarmWithRelativeOffset(-600)});
            }
            if (kind == 1) {
                e->setRecurrenceRules(
                    {store::RecurrenceRule::initRecurrenceWithFrequency(store::RecurrenceFrequency::Weekly, 1)});
            }
            ok = s->saveEvent(e, store::Span::ThisEvent, &error);
            break;
        }
        case 2: { // a new reminder
            auto r = store::Reminder::reminderWithEventStore(s);
            next = ItemState{};
            next.kind = ItemState::Kind::Reminder;
            next.calendar = calendars[pick(2)];
            next.title = title;
            next.priority = pick(10);
            r->setCalendar(calendarNamed(next.calendar));
            r->setTitle(title);
            r->setNotes(name);
            r->setPriority(next.priority);
            foundation::DateComponents due;
            due.year = 2026;
            due.month = 3;
            due.day = 1 + pick(28);
            r->setDueDateComponents(due);
            ok = s->saveReminder(r, true, &error);
            break;
        }
        case 3: // a new title for the whole item
        case 8:
            if (isReminder) {
                copy.reminder->setTitle(title);
                next.title = title;
                if (kind == 8) {
                    next.priority = pick(10);
                    copy.reminder->setPriority(next.priority);
                }
                ok = s->saveReminder(copy.reminder, true, &error);
            } else {
                auto e = copy.occurrences.begin()->second;
                e->setTitle(title);
                next.title = title;
                // The whole series: its changed occurrences take the new title too (and read as the series).
                for (auto it = next.occurrences.begin(); isSeries && it != next.occurrences.end();) {
                    it = it->second == "-" ? std::next(it) : next.occurrences.erase(it);
                }
                ok = s->saveEvent(e, isSeries ? store::Span::FutureEvents : store::Span::ThisEvent, &error);
            }
            break;
        case 4:
        case 5: { // one occurrence of a series changed or left out
            const int k = 1 + pick(kOccurrences - 1);
            auto it = copy.occurrences.find(k);
            if (it == copy.occurrences.end()) {
                logLine("done " + name + " " + next.line()); // already left out: nothing to do
                continue;
            }
            if (kind == 4) {
                it->second->setTitle(title);
                next.occurrences[k] = title;
                ok = s->saveEvent(it->second, store::Span::ThisEvent, &error);
            } else {
                next.occurrences[k] = "-";
                ok = s->removeEvent(it->second, store::Span::ThisEvent, &error);
            }
            break;
        }
        case 6: { // to the other calendar
            auto e = copy.occurrences.begin()->second;
            next.calendar = copy.state.calendar == "a" ? "b" : "a";
            e->setCalendar(calendarNamed(next.calendar));
            ok = s->saveEvent(e, store::Span::ThisEvent, &error);
            break;
        }
        case 7: // removed
            gone = true;
            if (isReminder) {
                ok = s->removeReminder(copy.reminder, true, &error);
            } else {
                ok = s->removeEvent(copy.occurrences.begin()->second,
                                    isSeries ? store::Span::FutureEvents : store::Span::ThisEvent, &error);
            }
            break;
        }
        if (!ok) {
            logLine("failed " + name + " " + error.message);
            continue;
        }
        logLine(gone ? "gone " + name : "done " + name + " " + next.line());
    }
}

// Another program on the same files, as khal, an editor or vdirsyncer would be:
//
//   qm_store_worker --other DIR LOG SEED COUNT MODE
//
// DIR holds race-0.ics ... race-N.ics. COUNT times it takes one of them and
// writes a new version: the location becomes "theirs-K" (K counts up), and one
// time in ten the title too. MODE "inplace" rewrites files in place and
// sometimes deletes one (written again later); "rename" writes a temporary file
// and renames it over. Before each write it checks that the version on disk
// still has its last location or a later one: an older one means a writer
// replaced its version without merging it, unless the newer one comes back
// within half a second (a store merging shows an older version for moments).
// Log lines: "wrote FILE K TITLE READ DONE", "deleted FILE READ DONE" (the
// monotonic clock in ns when it read the file and when the write was done),
// "hidden FILE K FOUND" and "lost FILE K FOUND".
namespace {

std::string raceText(int index, const std::string& title, long k) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//Race//EN\r\nBEGIN:VEVENT\r\nUID:race-" +
           std::to_string(index) + "\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:20260310T0" + std::to_string(index) +
           "0000Z\r\nDTEND:20260310T0" + std::to_string(index) + "3000Z\r\nSUMMARY:" + title +
           "\r\nLOCATION:theirs-" + std::to_string(k) + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

long long monotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool readWhole(const std::string& path, std::string& out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    out.clear();
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

bool writeWhole(const std::string& path, const std::string& text, int flags) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
    if (fd < 0) {
        return false;
    }
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && ok;
}

} // namespace

int otherWriter(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: qm_store_worker --other DIR LOG SEED COUNT MODE\n");
        return 2;
    }
    const std::string dir = argv[2];
    g_log = ::open(argv[3], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    std::mt19937 rng(static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)));
    const long count = std::strtol(argv[5], nullptr, 10);
    const bool inPlace = std::string(argv[6]) == "inplace";
    std::map<int, long> last; // the last location written to each file; absent once deleted
    int files = 0;
    while (::access((dir + "/race-" + std::to_string(files) + ".ics").c_str(), F_OK) == 0) {
        last[files] = 0;
        ++files;
    }
    int lost = 0;
    for (long k = 1; k <= count; ++k) {
        const int index = static_cast<int>(rng() % static_cast<unsigned>(files));
        const std::string path = dir + "/race-" + std::to_string(index) + ".ics";
        std::string text;
        long long readAt = monotonicNs();
        bool exists = readWhole(path, text);
        if (last.count(index)) {
            // Our last version, or a later one, is there: a store that displaced it
            // while merging shows it again within moments. One that does not lost it.
            auto found = [&] {
                const std::string location = reliability::field(text, "LOCATION");
                return location.rfind("theirs-", 0) == 0 ? std::strtol(location.c_str() + 7, nullptr, 10) : -1;
            };
            const long seen = exists ? found() : -1;
            bool hidden = false;
            for (int wait = 0; wait < 500 && !(exists && found() >= last[index]); ++wait) {
                hidden = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                readAt = monotonicNs();
                exists = readWhole(path, text);
            }
            const std::string what = !(exists && found() >= last[index]) ? "lost" : hidden ? "hidden" : "";
            if (!what.empty()) {
                logLine(what + " race-" + std::to_string(index) + " " + std::to_string(last[index]) + " " +
                        (seen >= 0 ? std::to_string(seen) : std::string("missing")));
                lost += what == "lost";
            }
        }
        std::string title = exists ? reliability::field(text, "SUMMARY") : "theirs-new";
        if (title.empty()) {
            title = "theirs-new";
        }
        if (rng() % 10 == 0) {
            title = "theirs-" + std::to_string(k);
        }
        const std::string next = raceText(index, title, k);
        if (inPlace && exists && rng() % 10 == 0) {
            if (::unlink(path.c_str()) == 0) {
                last.erase(index);
                logLine("deleted race-" + std::to_string(index) + " " + std::to_string(readAt) + " " +
                        std::to_string(monotonicNs()));
            }
        } else {
            bool ok = false;
            if (inPlace) {
                ok = writeWhole(path, next, O_TRUNC);
            } else {
                const std::string temp = dir + "/.race-" + std::to_string(index) + ".tmp";
                ok = writeWhole(temp, next, O_TRUNC) && ::rename(temp.c_str(), path.c_str()) == 0;
            }
            if (ok) {
                last[index] = k;
                logLine("wrote race-" + std::to_string(index) + " " + std::to_string(k) + " " + title + " " +
                        std::to_string(readAt) + " " + std::to_string(monotonicNs()));
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 2000));
    }
    return lost == 0 ? 0 : 1;
}
