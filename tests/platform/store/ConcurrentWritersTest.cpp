// Our saves race another program writing the same files: one that rewrites
// files in place and deletes them, and one that writes a temporary file and
// renames it over (as vdirsyncer does). No update either side reported done
// is lost, unless our save reported a conflict.

#include "ReliabilitySupport.h"
#include "StoreTestSupport.h"

#include "platform/store/VdirFiles.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <thread>

using namespace storetest;

namespace {

constexpr int kFiles = 3;
constexpr int kOperations = 1000;

long long monotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct OurSave {
    int file = 0;
    std::string title;
    long long began = 0, ended = 0;
    bool done = false;     // saved into the file
    bool conflict = false; // refused: they changed the title
};

struct TheirOp {
    int file = 0;
    bool deleted = false;
    long k = 0;
    std::string title;
    long long read = 0, done = 0;
};

class ConcurrentWritersTest : public StoreTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ConcurrentWritersTest, NoUpdateReportedDoneIsLost) {
    ScopedZone zone("UTC");
    const std::string mode = GetParam();
    makeCalendar("c", "C");
    for (int i = 0; i < kFiles; ++i) {
        writeIcs("c", "race-" + std::to_string(i) + ".ics",
                 "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//Race//EN\r\nBEGIN:VEVENT\r\nUID:race-" +
                     std::to_string(i) + "\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:20260310T0" + std::to_string(i) +
                     "0000Z\r\nDTEND:20260310T0" + std::to_string(i) +
                     "3000Z\r\nSUMMARY:first\r\nLOCATION:theirs-0\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    }
    auto s = open();
    std::vector<std::string> identifiers(kFiles);
    for (const auto& e : eventsBetween(*s, utc(2026, 3, 10), utc(2026, 3, 11))) {
        identifiers[static_cast<size_t>(e->startDate().timeIntervalSince1970() - utc(2026, 3, 10)) / 3600] =
            e->calendarItemIdentifier();
    }

    const fs::path log = m_dir / "other.log";
    std::mt19937 rng(::testing::UnitTest::GetInstance()->random_seed());
    const std::string seed = std::to_string(rng());
    const std::string dir = (root / "c").string();
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execl(QM_STORE_WORKER, QM_STORE_WORKER, "--other", dir.c_str(), log.c_str(), seed.c_str(),
                std::to_string(kOperations).c_str(), mode.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }

    std::vector<OurSave> ours;
    int skipped = 0, failed = 0, savedAsNew = 0, deletedElsewhere = 0;
    std::vector<std::string> failures;
    for (int n = 0; n < kOperations; ++n) {
        OurSave save;
        save.file = static_cast<int>(rng() % kFiles);
        save.title = "ours-" + std::to_string(n);
        // Now and then from a version read a while ago.
        if (rng() % 4 != 0) {
            s->refresh();
        }
        auto item = std::dynamic_pointer_cast<store::Event>(s->calendarItemWithIdentifier(identifiers[save.file]));
        if (!item) {
            ++skipped; // deleted by them, not yet written again
            s->refresh();
            continue;
        }
        item->setTitle(save.title);
        store::StoreError error;
        save.began = monotonicNs();
        const bool ok = s->saveEvent(item, store::Span::ThisEvent, &error);
        save.ended = monotonicNs();
        if (ok && item->calendarItemIdentifier() != identifiers[save.file]) {
            ++savedAsNew; // their file was gone or held no such event: kept as a new item
        } else if (ok) {
            save.done = true;
        } else if (error.code == store::StoreError::Code::Conflict) {
            save.conflict = true;
        } else if (error.code == store::StoreError::Code::DeletedElsewhere) {
            ++deletedElsewhere; // their deletion came first: reported, not undone behind the user's back
        } else {
            ++failed;
            failures.push_back(error.message);
        }
        ours.push_back(save);
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 1000));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // Their side: every write and deletion, in order, and any loss it saw.
    std::vector<TheirOp> theirs;
    std::vector<std::string> lost;
    int hidden = 0;
    {
        std::istringstream in(readAll(log));
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string what, file;
            words >> what >> file;
            TheirOp op;
            op.file = std::stoi(file.substr(5));
            if (what == "lost") {
                lost.push_back(line);
            } else if (what == "hidden") {
                ++hidden;
            } else if (what == "wrote") {
                words >> op.k >> op.title >> op.read >> op.done;
                theirs.push_back(op);
            } else if (what == "deleted") {
                op.deleted = true;
                words >> op.read >> op.done;
                theirs.push_back(op);
            }
        }
    }
    EXPECT_TRUE(lost.empty()) << lost.size() << " of their versions were replaced without a merge, first: "
                              << lost.front() << "\n" << readAll(log).substr(0, 3000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

    // Our side: a save done before they read the file again (and begun after
    // their last write to it) is in what they read; their last write is on disk.
    int checked = 0, races = 0, conflicts = 0;
    for (const auto& save : ours) {
        conflicts += save.conflict;
        for (const auto& op : theirs) {
            if (op.file == save.file && op.done > save.began && op.done < save.ended) {
                ++races;
                break;
            }
        }
    }
    for (const auto& op : theirs) {
        const OurSave* latest = nullptr;
        for (const auto& save : ours) {
            if (save.file == op.file && save.done && save.ended < op.read) {
                latest = &save;
            }
        }
        // A write that set a title of its own is checked by our conflict check instead.
        if (!latest || op.deleted || op.title == "theirs-" + std::to_string(op.k)) {
            continue;
        }
        // Not when a write of theirs came after our save began, or a save of ours was under way as they read.
        bool unclear = false;
        for (const auto& other : theirs) {
            unclear = unclear || (other.file == op.file && other.done < op.read && other.done > latest->began);
        }
        for (const auto& save : ours) {
            unclear = unclear || (save.file == op.file && save.began < op.read && save.ended > op.read);
        }
        if (!unclear) {
            ++checked;
            EXPECT_EQ(op.title, latest->title) << "their write " << op.k << " read the file after our save";
        }
    }
    for (int i = 0; i < kFiles; ++i) {
        const TheirOp* last = nullptr;
        for (const auto& op : theirs) {
            if (op.file == i) {
                last = &op;
            }
        }
        const fs::path path = root / "c" / ("race-" + std::to_string(i) + ".ics");
        if (!last || last->deleted) {
            continue;
        }
        ASSERT_TRUE(fs::exists(path)) << path;
        const std::string text = readAll(path);
        EXPECT_EQ(reliability::field(text, "LOCATION"), "theirs-" + std::to_string(last->k)) << text;
        const OurSave* mine = nullptr;
        for (const auto& save : ours) {
            if (save.file == i && save.done) {
                mine = &save;
            }
        }
        if (mine && mine->began > last->done) {
            EXPECT_EQ(reliability::field(text, "SUMMARY"), mine->title) << text;
        }
    }
    std::printf("%s: %zu saves (%d raced a write of theirs, %d conflicts, %d kept as new, %d found deleted, %d failed, "
                "%d skipped), %zu writes of theirs (%d shown older for moments), %d reads checked, %.1f s\n",
                mode.c_str(), ours.size(), races, conflicts, savedAsNew, deletedElsewhere, failed, skipped,
                theirs.size(), hidden, checked, seconds);
    EXPECT_TRUE(failures.empty()) << failures.size() << " saves failed, first: " << failures.front();
}

INSTANTIATE_TEST_SUITE_P(Writers, ConcurrentWritersTest, ::testing::Values("inplace", "rename"));

// The faults the race above found, one at a time.
class RewrittenMeanwhileTest : public StoreTest {
protected:
    const std::string kText = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//Race//EN\r\nBEGIN:VEVENT\r\n"
                              "UID:r\r\nDTSTART:20260310T090000Z\r\nSUMMARY:first\r\nLOCATION:theirs-1\r\n"
                              "END:VEVENT\r\nEND:VCALENDAR\r\n";
};

// A program that rewrites a file in place within one tick of the file system's
// clock, at the same size, leaves inode, size and time as they were: only the
// bytes tell that our save would replace their version.
TEST_F(RewrittenMeanwhileTest, InPlaceAtTheSameSizeAndTime) {
    makeCalendar("c", "C");
    writeIcs("c", "r.ics", kText);
    const fs::path path = root / "c" / "r.ics";
    auto s = open();
    auto e = eventsBetween(*s, utc(2026, 3, 10), utc(2026, 3, 11)).at(0);
    std::string theirs = kText;
    theirs.replace(theirs.find("theirs-1"), 8, "theirs-2");
    int calls = 0;
    // Just before our version goes in place of the one we checked.
    store::detail::vdir::setBeforeRenameHookForTesting([&] {
        if (calls++ > 0) {
            return;
        }
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        {
            std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
            out << theirs;
        }
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    });
    e->setTitle("ours");
    const bool saved = s->saveEvent(e, store::Span::ThisEvent);
    store::detail::vdir::setBeforeRenameHookForTesting(nullptr);
    ASSERT_TRUE(saved);
    const std::string text = readAll(path);
    EXPECT_EQ(reliability::field(text, "LOCATION"), "theirs-2") << text;
    EXPECT_EQ(reliability::field(text, "SUMMARY"), "ours") << text;
}

// Removed between our check and our replace: the save says so, as it does
// when the file was gone before it; saving again brings it back whole.
TEST_F(RewrittenMeanwhileTest, RemovedDuringTheReplace) {
    makeCalendar("c", "C");
    writeIcs("c", "r.ics", kText);
    auto s = open();
    auto e = eventsBetween(*s, utc(2026, 3, 10), utc(2026, 3, 11)).at(0);
    store::detail::vdir::setBeforeRenameHookForTesting([&] { fs::remove(root / "c" / "r.ics"); });
    e->setTitle("ours");
    store::StoreError error;
    s->keepFileForRestoring(e);
    const bool saved = s->saveEvent(e, store::Span::ThisEvent, &error);
    store::detail::vdir::setBeforeRenameHookForTesting(nullptr);
    EXPECT_FALSE(saved);
    EXPECT_EQ(error.code, store::StoreError::Code::DeletedElsewhere) << error.message;
    EXPECT_TRUE(eventsBetween(*s, utc(2026, 3, 10), utc(2026, 3, 11)).empty());
    ASSERT_TRUE(s->restoreEvent(e, store::Span::ThisEvent, &error)) << error.message;
    auto events = eventsBetween(*open(), utc(2026, 3, 10), utc(2026, 3, 11));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->title(), "ours");
    EXPECT_EQ(events[0]->calendarItemIdentifier(), e->calendarItemIdentifier());
}

// A program rewriting the file in place leaves it without its UID for a
// moment: that is no deletion. Caught then, the save waits for the file to
// read again and merges; a file that stays unreadable is a conflict, with
// nothing of ours written into it.
TEST_F(RewrittenMeanwhileTest, AHalfWrittenFileIsWaitedForNotTakenForADeletion) {
    makeCalendar("c", "C");
    const fs::path path = root / "c" / "r.ics";
    std::string theirs = kText;
    theirs.replace(theirs.find("theirs-1"), 8, "theirs-2");
    const std::string half = theirs.substr(0, theirs.find("UID:"));
    enum class Then { Completes, ReadHalfThenCompletes, StaysHalf };
    for (const Then then : {Then::Completes, Then::ReadHalfThenCompletes, Then::StaysHalf}) {
        const bool completes = then != Then::StaysHalf;
        writeIcs("c", "r.ics", kText);
        auto s = open();
        auto e = eventsBetween(*s, utc(2026, 3, 10), utc(2026, 3, 11)).at(0);
        {
            std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
            out << half;
        }
        if (then == Then::ReadHalfThenCompletes) {
            // The store reads it as it is now (a watcher would): the event is gone from what it shows.
            s->refresh();
            ASSERT_TRUE(eventsBetween(*s, utc(2026, 3, 10), utc(2026, 3, 11)).empty());
        }
        std::thread finisher;
        if (completes) {
            // In place, later than a moment's retry would wait.
            finisher = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
                out.seekp(static_cast<std::streamoff>(half.size()));
                out << theirs.substr(half.size());
            });
        }
        e->setTitle("ours");
        store::StoreError error;
        const bool saved = s->saveEvent(e, store::Span::ThisEvent, &error);
        if (finisher.joinable()) {
            finisher.join();
        }
        const std::string text = readAll(path);
        EXPECT_NE(error.code, store::StoreError::Code::DeletedElsewhere) << error.message;
        if (completes) {
            EXPECT_TRUE(saved) << error.message;
            EXPECT_EQ(reliability::field(text, "LOCATION"), "theirs-2") << text;
            EXPECT_EQ(reliability::field(text, "SUMMARY"), "ours") << text;
        } else {
            EXPECT_FALSE(saved);
            EXPECT_EQ(error.code, store::StoreError::Code::Conflict) << error.message;
            EXPECT_EQ(text, half);
        }
    }
}

// The same at the pace the fault was found at: another program rewriting the
// file in place 200 times a second, each time in two writes, while we save.
// No save says "deleted elsewhere" (nothing was); each is merged or a conflict.
TEST_F(RewrittenMeanwhileTest, SavesDuringRapidRewritesInPlaceAreNeverDeletions) {
    makeCalendar("c", "C");
    writeIcs("c", "r.ics", kText);
    const fs::path path = root / "c" / "r.ics";
    auto s = open();
    auto events = eventsBetween(*s, utc(2026, 3, 10), utc(2026, 3, 11));
    ASSERT_EQ(events.size(), 1u);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int k = 2; !stop; ++k) {
            std::string theirs = kText;
            theirs.replace(theirs.find("theirs-1"), 8, "theirs-" + std::to_string(k));
            const size_t cut = theirs.find("UID:");
            int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
            if (fd >= 0) {
                [[maybe_unused]] ssize_t a = ::write(fd, theirs.data(), cut);
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
            if (fd >= 0) {
                [[maybe_unused]] ssize_t b = ::write(fd, theirs.data() + cut, theirs.size() - cut);
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
    });
    int done = 0, conflicts = 0;
    std::vector<std::string> wrong;
    for (int n = 0; n < 30; ++n) {
        auto& e = events[0];
        e->setTitle("ours-" + std::to_string(n));
        store::StoreError error;
        if (s->saveEvent(e, store::Span::ThisEvent, &error)) {
            ++done;
        } else if (error.code == store::StoreError::Code::Conflict) {
            ++conflicts;
        } else {
            wrong.push_back(std::to_string(static_cast<int>(error.code)) + ": " + error.message);
        }
    }
    stop = true;
    writer.join();
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of 30 saves failed otherwise, first: " << wrong.front();
    EXPECT_GT(done, 0) << conflicts << " conflicts";
}

} // namespace
