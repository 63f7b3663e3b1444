// A store killed at any moment keeps every change it reported done: a worker
// process saves, moves and removes items in a loop and is killed with SIGKILL
// at random times; after each kill every file parses, no temporary file is
// taken for an item, and the store holds exactly what the worker's log says.

#include "ReliabilitySupport.h"
#include "StoreTestSupport.h"

#include "platform/store/ItemRecord.h"
#include "platform/store/VdirFiles.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <set>
#include <thread>

using namespace storetest;
using namespace reliability;

namespace {

class CrashSafetyTest : public StoreTest {
protected:
    // What the log says the store holds; names whose change was under way when the worker died.
    std::map<std::string, ItemState> expected;
    std::set<std::string> unsure;
    size_t logRead = 0;
    int operations = 0;
    std::vector<std::string> failures;

    void readLog(const fs::path& log) {
        std::string text = readAll(log);
        while (true) {
            size_t end = text.find('\n', logRead);
            if (end == std::string::npos) {
                break;
            }
            std::string line = text.substr(logRead, end - logRead);
            logRead = end + 1;
            std::istringstream in(line);
            std::string word, name;
            in >> word >> name;
            // A change logged as tried and not as done may or may not be on disk,
            // until a later change of the same item says what it holds.
            if (word == "try") {
                unsure.insert(name);
                continue;
            }
            if (word == "failed") {
                failures.push_back(line);
                continue;
            }
            ++operations;
            unsure.erase(name);
            if (word == "gone") {
                expected.erase(name);
            } else {
                std::string rest;
                std::getline(in, rest);
                expected[name] = ItemState::fromLine(rest);
            }
        }
    }

    // The log's lines about one item, for messages.
    std::string history(const std::string& name) {
        std::string out = "\nlog:";
        std::istringstream in(readAll(m_dir / "worker.log"));
        std::string line;
        while (std::getline(in, line)) {
            if (line.find(" " + name + " ") != std::string::npos || line.ends_with(" " + name)) {
                out += "\n  " + line;
            }
        }
        return out;
    }

    void check(int kill) {
        // Every file in the calendars is an item that parses, metadata, or our temporary.
        for (const char* calendar : {"a", "b"}) {
            for (const auto& entry : fs::directory_iterator(root / calendar)) {
                const std::string name = entry.path().filename().string();
                if (name == "displayname" || name == "color") {
                    continue;
                }
                if (store::detail::vdir::isOwnTemporaryName(name)) {
                    continue;
                }
                ASSERT_TRUE(store::detail::vdir::isItemName(name)) << "kill " << kill << ": " << name;
                std::string error;
                EXPECT_TRUE(store::detail::parseItem(readAll(entry.path()), error))
                    << "kill " << kill << ": " << name << ": " << error;
            }
        }
        auto s = open();
        EXPECT_TRUE(s->loadProblems().empty()) << "kill " << kill << ": " << s->loadProblems().front();
        auto found = readStore(*s);
        for (const auto& [name, copies] : found) {
            if (unsure.count(name)) {
                continue;
            }
            ASSERT_TRUE(expected.count(name)) << "kill " << kill << ": " << name << " is back or never was";
            ASSERT_EQ(copies.size(), 1u) << "kill " << kill << ": " << name;
            EXPECT_EQ(copies[0].state.line(), expected[name].line()) << "kill " << kill << ": " << name << history(name);
        }
        for (const auto& [name, state] : expected) {
            if (!unsure.count(name)) {
                EXPECT_TRUE(found.count(name)) << "kill " << kill << ": " << name << " (" << state.line()
                                               << ") is lost";
            }
        }
    }
};

TEST_F(CrashSafetyTest, EveryChangeReportedDoneSurvivesAKill) {
    ScopedZone zone("UTC");
    ScopedEnv tz("TZ", "UTC");
    makeCalendar("a", "A");
    makeCalendar("b", "B");
    const fs::path log = m_dir / "worker.log";
    std::mt19937 rng(::testing::UnitTest::GetInstance()->random_seed());
    const auto started = std::chrono::steady_clock::now();
    int kills = 0;
    auto start = [&] {
        const std::string run = std::to_string(kills);
        const std::string seed = std::to_string(rng());
        pid_t pid = ::fork();
        if (pid == 0) {
            ::execl(QM_STORE_WORKER, QM_STORE_WORKER, root.c_str(), log.c_str(), run.c_str(), seed.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return pid;
    };
    // How long the worker takes to start and finish its first change: a few
    // milliseconds, many more in a sanitizer build. Kills are spread around it.
    auto firstChange = std::chrono::microseconds(5000);
    {
        const pid_t pid = start();
        ASSERT_GE(pid, 0);
        const auto began = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - began < std::chrono::seconds(20)) {
            readLog(log);
            if (operations > 0) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        firstChange = std::max(firstChange, std::chrono::duration_cast<std::chrono::microseconds>(
                                                std::chrono::steady_clock::now() - began));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_GT(operations, 0) << "the worker did no change in 20 s";
        ++kills;
        readLog(log);
        ASSERT_NO_FATAL_FAILURE(check(kills));
    }
    const int64_t shortest = firstChange.count() / 2;
    int64_t spread = firstChange.count() + 80000;
    // Kills fall on starts, changes and everything between.
    while ((operations < 1000 || kills < 200) && std::chrono::steady_clock::now() - started < std::chrono::seconds(240)) {
        // Enough kills but few changes (a busy machine): the worker gets longer runs.
        if (kills >= 200 && kills % 20 == 0 && operations < 1000) {
            spread = spread * 3 / 2;
        }
        const pid_t pid = start();
        ASSERT_GE(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(shortest + static_cast<int64_t>(rng() % spread)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the worker stopped by itself, status " << status;
        ++kills;
        readLog(log);
        ASSERT_NO_FATAL_FAILURE(check(kills));
        if (HasFailure()) {
            break;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%d kills, %d changes done in %.1f s (first change after %.1f ms)\n", kills, operations, seconds,
                firstChange.count() / 1000.0);
    EXPECT_GE(kills, 200);
    EXPECT_GE(operations, 1000);
    EXPECT_TRUE(failures.empty()) << failures.size() << " changes failed, first: " << failures.front();
}

} // namespace
