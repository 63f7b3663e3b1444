/*
 * Tests the settings store against real files: where they lie, how values are typed and converted,
 * and what happens when several objects, threads or processes share one. Each test first sets up a
 * fresh configuration folder, because the store works out its path from the environment. Results
 * are often read through a second UserDefaults object on the same path, which shows what reached
 * the disk and not just what the writer holds in memory. The damage tests also capture stderr,
 * since the store has to report a bad file exactly once and keep its contents.
 */
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/platform/foundation/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace foundation;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps every byte, which the comparisons with damaged files rely on. A file that
// cannot be opened gives an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Returns bare names in sorted order, as a directory iterator promises no order and the tests
// compare by position.
std::vector<fs::path> filesIn(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(dir))
        out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

// Runs `child` in a forked process and returns its exit status.
int inChildProcess(const std::function<int()>& child) {
    // The child leaves through _exit, so it runs no destructors or exit handlers and cannot delete
    // the temporary folder the parent still uses. A child ended by a signal gives -1, which
    // differs from any exit status.
    pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(child());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(UserDefaults, PlacesFollowXdgConfigHome) {
    qmtest::ScopedConfigHome home;
    EXPECT_EQ(UserDefaults::standardUserDefaults().filePath(), home.path() / "quillmark" / "defaults.json");
    EXPECT_EQ(UserDefaults(QM_APP_GROUP_SUITE).filePath(),
              home.path() / "quillmark" / "group" / (std::string(QM_APP_GROUP_SUITE) + ".json"));
    // A suite name cannot leave the group folder.
    EXPECT_EQ(UserDefaults("../../evil").filePath().parent_path(), home.path() / "quillmark" / "group");
    {
        // A relative XDG_CONFIG_HOME is ignored and the path falls back to .config under HOME. The
        // same call gave another path above, so the location follows the environment as it is now.
        qmtest::ScopedEnv relative("XDG_CONFIG_HOME", "relative/dir");
        qmtest::ScopedEnv homeDir("HOME", "/home/someone");
        EXPECT_EQ(UserDefaults::standardUserDefaults().filePath(), fs::path("/home/someone/.config/quillmark/defaults.json"));
    }
}

TEST(UserDefaults, ValuesRoundTripThroughTheFile) {
    qmtest::ScopedConfigHome home;
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    EXPECT_FALSE(defaults.objectForKey("pref_theme"));
    // A missing number reads as 0, so objectForKey is the way to tell a missing key from a stored
    // zero.
    EXPECT_EQ(defaults.integerForKey("pref_theme"), 0);

    // One value of each kind, so the reader below can show that the file keeps integers, doubles,
    // flags and lists apart.
    defaults.setString("sunday", "pref_firstDayOfWeek");
    defaults.setInteger(6, "pref_theme");
    defaults.setDouble(1.25, "pref_fontSize");
    defaults.setBool(false, "pref_endTime");
    defaults.setStringArray({"a", "b€"}, "selected_calendars");

    // A second object reading the same file sees every value with its type.
    auto reader = UserDefaults::withFile(defaults.filePath());
    EXPECT_EQ(reader->stringForKey("pref_firstDayOfWeek"), "sunday");
    EXPECT_EQ(reader->objectForKey("pref_theme"), UserDefaults::Value(int64_t(6)));
    EXPECT_EQ(reader->objectForKey("pref_fontSize"), UserDefaults::Value(1.25));
    ASSERT_TRUE(reader->objectForKey("pref_endTime")) << "false is still present";
    EXPECT_FALSE(reader->boolForKey("pref_endTime"));
    EXPECT_EQ(reader->stringArrayForKey("selected_calendars"), (std::vector<std::string>{"a", "b€"}));

    // The reader has already loaded the file, so this also shows that it notices a removal made
    // through another object.
    defaults.removeObjectForKey("pref_theme");
    EXPECT_FALSE(reader->objectForKey("pref_theme"));
    // Only the file itself remains: no temporary files are left behind.
    EXPECT_EQ(filesIn(home.path() / "quillmark"), std::vector<fs::path>{"defaults.json"});
}

TEST(UserDefaults, NumbersAndFlagsReadFromOtherTypes) {
    qmtest::ScopedConfigHome home;
    auto defaults = UserDefaults::withFile(home.path() / "d.json");
    // Strings convert by their leading number after blanks, so " 42x" gives 42, and "YES" gives 0
    // yet counts as true. Doubles are cut, not rounded: 3.9 becomes 3. A list gives 0 and false
    // even if its one element looks like a number.
    struct Case {
        UserDefaults::Value stored;
        int64_t integer;
        bool flag;
    } cases[] = {
        {std::string("3"), 3, true},    {std::string(" 42x"), 42, true}, {std::string("abc"), 0, false},
        {std::string("YES"), 0, true},  {std::string("-7"), -7, true},   {3.9, 3, true},
        {true, 1, true},                {int64_t(0), 0, false},          {std::vector<std::string>{"3"}, 0, false},
    };
    for (const auto& c : cases) {
        defaults->setObject(c.stored, "k");
        // The variant index is printed on failure to show which kind of value was stored.
        EXPECT_EQ(defaults->integerForKey("k"), c.integer) << testing::PrintToString(c.stored.index());
        EXPECT_EQ(defaults->boolForKey("k"), c.flag) << testing::PrintToString(c.stored.index());
    }
    // Conversion works the other way for text, but a single number is not turned into a list.
    defaults->setInteger(5, "k");
    EXPECT_EQ(defaults->stringForKey("k"), "5");
    EXPECT_FALSE(defaults->stringArrayForKey("k"));
}

TEST(UserDefaults, ChangePostsANotification) {
    qmtest::ScopedConfigHome home;
    // Its address is the sender filter below, so changes in other defaults objects are not
    // recorded.
    UserDefaults suite("notify.suite");
    std::vector<std::string> keys;
    auto token = NotificationCenter::defaultCenter().addObserver(
        UserDefaults::didChangeNotification, &suite,
        [&](const Notification& n) { keys.push_back(std::any_cast<std::string>(n.userInfo)); });
    suite.setBool(true, "welcome_seen");
    suite.removeObjectForKey("welcome_seen");
    // Setting and removing each post once with the same key, and both have arrived before the
    // calls return.
    EXPECT_EQ(keys, (std::vector<std::string>{"welcome_seen", "welcome_seen"}));
}

TEST(UserDefaults, TwoProcessesSeeEachOthersWrites) {
    qmtest::ScopedConfigHome home;
    UserDefaults group(QM_APP_GROUP_SUITE);
    group.setStringArray({"cal-1"}, "selected_calendars");
    EXPECT_EQ(group.stringArrayForKey("selected_calendars"), std::vector<std::string>{"cal-1"});

    // The child opens its own object. Exit status 10 means it could not see the parent's value; 0
    // means it went on to write both of its keys.
    int status = inChildProcess([] {
        UserDefaults childGroup(QM_APP_GROUP_SUITE);
        if (childGroup.stringArrayForKey("selected_calendars") != std::vector<std::string>{"cal-1"})
            return 10;
        childGroup.setStringArray({"cal-1", "cal-2"}, "selected_calendars");
        childGroup.setString("Work", "selected_calendars_names");
        return 0;
    });
    ASSERT_EQ(status, 0);
    // No synchronize needed: the changed file is noticed at the next read.
    EXPECT_EQ(group.stringArrayForKey("selected_calendars"), (std::vector<std::string>{"cal-1", "cal-2"}));
    // Our next write keeps what the other process added.
    group.setInteger(1, "launch_count");
    // A new object has nothing in memory, so both values must come from the file: the child's
    // names and the parent's count.
    auto fresh = UserDefaults::withFile(group.filePath());
    EXPECT_EQ(fresh->stringForKey("selected_calendars_names"), "Work");
    EXPECT_EQ(fresh->integerForKey("launch_count"), 1);
}

TEST(UserDefaults, CorruptFileKeepsWhatCanBeReadAndIsMovedAside) {
    qmtest::ScopedConfigHome home;
    fs::path file = home.path() / "quillmark" / "defaults.json";
    // Cut off inside the third value: the two complete entries can be rescued, the unfinished list
    // cannot.
    const std::string broken = "{\"pref_theme\": 6, \"pref_endTime\": true, \"pref_fontSize\": [1, ";
    writeFile(file, broken);

    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // The capture spans the first read and the first write, so a second message from either step
    // would be counted as well.
    testing::internal::CaptureStderr();
    EXPECT_EQ(defaults.integerForKey("pref_theme"), 6);
    EXPECT_TRUE(defaults.boolForKey("pref_endTime"));
    EXPECT_FALSE(defaults.objectForKey("pref_fontSize"));
    defaults.setInteger(2, "pref_theme");
    std::string err = testing::internal::GetCapturedStderr();

    // One message, naming both places.
    EXPECT_NE(err.find(file.string()), std::string::npos) << err;
    EXPECT_NE(err.find("corrupt"), std::string::npos) << err;
    // Counting newlines counts messages, each being one line.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;

    // The broken file is kept byte for byte beside the new one.
    std::vector<fs::path> files = filesIn(file.parent_path());
    // Sorting puts the plain name first, because it is a prefix of the other.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], "defaults.json");
    EXPECT_EQ(files[1].string().rfind("defaults.json.corrupt-", 0), 0u) << files[1];
    EXPECT_EQ(readFile(file.parent_path() / files[1]), broken);
    // The new file holds the changed theme and also the rescued flag, which was not set again by
    // the test.
    auto reread = UserDefaults::withFile(file);
    EXPECT_EQ(reread->integerForKey("pref_theme"), 2);
    EXPECT_TRUE(reread->boolForKey("pref_endTime"));
}

TEST(UserDefaults, UnusableFilesOfEveryKindAreMovedAside) {
    // None of these contents yields a value, unlike the cut-off object in the previous test. The
    // empty file counts as damaged too.
    struct Case {
        const char* name;
        std::string content;
    } cases[] = {
        {"top-level array", "[1, 2]"},
        {"not JSON at all", "pref_theme=3\n"},
        {"invalid UTF-8", "{\"a\": \"\xff\xfe\"}"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        qmtest::ScopedConfigHome home;
        fs::path file = home.path() / "s.json";
        writeFile(file, c.content);
        auto defaults = UserDefaults::withFile(file);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(defaults->objectForKey("a")) << c.name;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(err.empty()) << c.name;
        // A read alone is enough to move the file away; nothing has been written yet, so the moved
        // copy is the one entry left in the folder.
        EXPECT_FALSE(fs::exists(file)) << c.name;
        EXPECT_EQ(filesIn(home.path()).size(), 1u) << c.name;
    }
}

// A settings file that cannot be read at all (too large, a FIFO, a folder) is
// said once and left exactly as it is: no rename, no write; the program runs
// on defaults with its changes in memory.
TEST(UserDefaults, UnreadableFilesAreLeftAloneAndSaidOnce) {
    // Each case builds its own kind of entry at the path, which is why it carries a function and
    // not a text.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    } cases[] = {
        {"larger than the limit",
         [](const fs::path& file) {
             // The padding is 2 << 20, or 2,097,152 characters. The key k comes first with the
             // value 7, so reading 0 below shows that not even the start of the file is used.
             std::string big = "{\"k\": 7, \"pad\": \"" + std::string(2 << 20, 'x') + "\"}";
             writeFile(file, big);
         }},
        {"a FIFO", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"a folder", [](const fs::path& file) { fs::create_directories(file / "inner"); }},
    };
    for (const auto& c : cases) {
        qmtest::ScopedConfigHome home;
        const fs::path file = home.path() / "defaults.json";
        c.make(file);
        const auto before = fs::status(file).type();
        // Contents are read for a regular file alone: opening a FIFO for reading would block until
        // somebody opened it for writing.
        const std::string content = fs::is_regular_file(file) ? readFile(file) : std::string();
        auto defaults = UserDefaults::withFile(file);
        testing::internal::CaptureStderr();
        EXPECT_EQ(defaults->integerForKey("k"), 0) << c.name;
        defaults->setInteger(1, "k");
        defaults->setBool(true, "b");
        EXPECT_EQ(defaults->integerForKey("k"), 1) << c.name; // in memory
        // False tells the caller that the changes made above are not on disk.
        EXPECT_FALSE(defaults->synchronize()) << c.name;
        std::string err = testing::internal::GetCapturedStderr();
        // Two reads, two writes and a synchronize together produce one line.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name << ": " << err;
        EXPECT_NE(err.find(file.string()), std::string::npos) << c.name << ": " << err;
        EXPECT_EQ(fs::status(file).type(), before) << c.name;
        if (before == fs::file_type::regular) {
            EXPECT_EQ(readFile(file), content) << c.name;
        }
        EXPECT_EQ(filesIn(home.path()), std::vector<fs::path>{"defaults.json"}) << c.name;
    }
}

TEST(UserDefaults, ConcurrentWritersLoseNothing) {
    qmtest::ScopedConfigHome home;
    UserDefaults suite("threads");
    std::vector<std::thread> threads;
    // The thread number is captured by value because the loop changes t while threads run. The
    // four threads write ten distinct keys each through one shared object, so a lost update shows
    // up as a missing key among forty.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&suite, t] {
            for (int i = 0; i < 10; ++i)
                suite.setInteger(i, "key_" + std::to_string(t) + "_" + std::to_string(i));
        });
    for (auto& thread : threads)
        thread.join();
    auto reread = UserDefaults::withFile(suite.filePath());
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(reread->integerForKey("key_" + std::to_string(t) + "_" + std::to_string(i)), i);
}

namespace {

// Makes a folder immutable for a scope (root on ext4 and similar only), so
// nothing in it can be renamed or replaced.
class ScopedImmutableDir {
public:
    // Reads the present flags first and adds one bit, so the folder's other attributes stay as
    // they were. When opening or either ioctl fails, for example without the needed rights, the
    // object stays inactive.
    explicit ScopedImmutableDir(const fs::path& dir) : m_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY)) {
        int flags = 0;
        if (m_fd >= 0 && ::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            m_active = ::ioctl(m_fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
    }
    // Clears the flag just if the constructor managed to set it, and reads the flags anew so that
    // other bits are kept. Without this the temporary folder could not be deleted.
    ~ScopedImmutableDir() {
        int flags = 0;
        if (m_active && ::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(m_fd, FS_IOC_SETFLAGS, &flags);
        }
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool active() const { return m_active; }

private:
    // Stays open for the whole scope, as the destructor changes the flags through it; -1 means the
    // folder could not be opened.
    int m_fd;
    bool m_active = false;
};

} // namespace

TEST(UserDefaults, CorruptFileThatCannotBeMovedIsNeverOverwritten) {
    qmtest::ScopedConfigHome home;
    fs::path dir = home.path() / "locked";
    fs::path file = dir / "defaults.json";
    // Ends in the middle of the word true, so the count can be rescued and the flag cannot.
    const std::string broken = "{\"launch_count\": 19, \"welcome_seen\": tru";
    writeFile(file, broken);
    // Has to come after the file is written, since no entry can be added to an immutable folder.
    // Being declared after home, it is destroyed first, which lets the cleanup delete the folder.
    ScopedImmutableDir immutable(dir);
    if (!immutable.active())
        GTEST_SKIP() << "cannot make a folder immutable here";

    auto defaults = UserDefaults::withFile(file);
    testing::internal::CaptureStderr();
    EXPECT_EQ(defaults->integerForKey("launch_count"), 19);
    defaults->setInteger(20, "launch_count");
    defaults->setBool(true, "welcome_seen");
    std::string err = testing::internal::GetCapturedStderr();
    // Both writes fall inside the capture, so the single line counted below covers the read and
    // the two attempts to save.
    EXPECT_NE(err.find("could not be moved aside"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;

    // The program goes on with its changes in memory; the file is untouched.
    EXPECT_EQ(defaults->integerForKey("launch_count"), 20);
    EXPECT_TRUE(defaults->boolForKey("welcome_seen"));
    EXPECT_FALSE(defaults->synchronize());
    // The folder flag blocks renaming and replacing but not writing into the existing file, so
    // this comparison also rules out an overwrite in place.
    EXPECT_EQ(readFile(file), broken);
    EXPECT_EQ(filesIn(dir), std::vector<fs::path>{"defaults.json"});
}

TEST(UserDefaults, TwoProcessesWritingAtOnceLoseNothing) {
    qmtest::ScopedConfigHome home;
    // Creates its object inside the function, after the fork, so the two processes share the file
    // but no state in memory.
    auto writeKeys = [](const char* prefix) {
        UserDefaults suite(QM_APP_GROUP_SUITE);
        for (int i = 0; i < 15; ++i)
            suite.setInteger(i, std::string(prefix) + std::to_string(i));
    };
    // Unlike inChildProcess, the parent does not wait straight away: it writes its own fifteen
    // keys while the child writes, so the saves can overlap.
    pid_t pid = ::fork();
    if (pid == 0) {
        writeKeys("child_");
        ::_exit(0);
    }
    writeKeys("parent_");
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The child has to be finished before the file is checked, or its last keys could still be on
    // their way.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Compares stored values through objectForKey because integerForKey would return 0 for a
    // missing key, and a lost "child_0" would then go unnoticed.
    auto reread = UserDefaults::withFile(UserDefaults(QM_APP_GROUP_SUITE).filePath());
    for (const char* prefix : {"child_", "parent_"})
        for (int i = 0; i < 15; ++i)
            EXPECT_EQ(reread->objectForKey(std::string(prefix) + std::to_string(i)), UserDefaults::Value(int64_t(i)))
                << prefix << i;
}
