/*
 * Gives the sync tests a disposable world: temporary folders, a real Radicale server and simulated
 * computers that keep their settings and calendars under one folder each. Calendars are laid into
 * the server's storage with addCalendar, then start launches it and url() gives the address an
 * account on a Machine can use. Outcomes can be judged from disk, by comparing the file maps that
 * the two items() methods read. The server runs as a Background child that is stopped when its
 * owner is destroyed, so a test that returns early leaves no server running. Removing the folders
 * is left to whoever made them.
 */
#pragma once

#include "platform/sync/ChildProcess.h"
#include "platform/sync/SyncFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <regex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// posix_spawnp takes the environment as an argument; passing this on lets the child inherit the
// test program's variables.
extern char** environ;

namespace synctest {

namespace fs = std::filesystem;

// mkdtemp overwrites the six X characters in place, so it needs a writable, null-terminated buffer
// and not the string literal. The folder exists when this returns; failure throws.
inline fs::path makeTempFolder(const char* prefix) {
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    const char* dir = ::mkdtemp(buf.data());
    if (!dir)
        throw std::runtime_error("mkdtemp failed");
    return dir;
}

// ASSERT_TRUE works only in a void function, and a failure leaves just this helper: the test is
// marked failed but the caller carries on.
inline void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(qmsync::SyncFiles::writeAtomically(path, text, 0644));
}

// A file that cannot be read gives "", so polling loops may call this before the file exists. A
// caller cannot tell that from an empty file.
inline std::string readFile(const fs::path& path) { return qmsync::SyncFiles::read(path).value_or(""); }

// A program running in the background, its output in a file, stopped by PID.
class Background {
public:
    // `argv` needs at least the program name, which is looked up on the PATH. A failed spawn is
    // not thrown: the PID stays -1, wait() then returns -1 and stop() does nothing.
    Background(const std::vector<std::string>& argv, const fs::path& log) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // File actions run in the order they are added. Descriptor 1 must be the log before it is
        // duplicated to 2; the two then share one file offset, so output and errors do not
        // overwrite each other.
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        // The argument pointers point into this copy, so it must stay alive and unchanged until
        // posix_spawnp returns.
        std::vector<std::string> args = argv;
        std::vector<char*> argp;
        for (auto& a : args)
            argp.push_back(a.data());
        argp.push_back(nullptr);
        if (::posix_spawnp(&m_pid, argp[0], &actions, nullptr, argp.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Background() { stop(); }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    pid_t pid() const { return m_pid; }
    // Waits for the program to end by itself; its exit code.
    int wait() {
        int status = 0;
        // Once reaped, the PID may be given to another process, so it is forgotten here and the
        // destructor's stop() signals nobody. A program ended by a signal gives -1 instead of an
        // exit code.
        if (m_pid > 0 && ::waitpid(m_pid, &status, 0) == m_pid) {
            m_pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return -1;
    }
    // Sends SIGTERM and polls for about 100 x 50 ms = 5 s; a program still there is killed and
    // reaped. Afterwards the PID is -1, so a second call returns at once.
    void stop() {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
};

// Radicale on 127.0.0.1 with a port of its choosing, its storage and users in
// a temporary folder. Calendars are laid down in its storage before it starts.
class Radicale {
public:
    static constexpr const char* User = "alice";
    static constexpr const char* Password = "secret";

    // The users file has to exist before start() names it on the server's command line. The
    // password is written as it is, matching the "plain" encryption passed there.
    explicit Radicale(const fs::path& folder) : m_folder(folder) {
        writeFile(m_folder / "users", std::string(User) + ":" + Password + "\n");
    }

    // A calendar collection of `User`; `components` as the server announces them.
    void addCalendar(const std::string& name, const std::string& title, const std::string& color,
                     const std::string& components) {
        // The JSON is joined by hand without escaping, so titles, colours and component lists must
        // not contain quotes or backslashes.
        std::string props = "{\"tag\": \"VCALENDAR\", \"D:displayname\": \"" + title + "\"";
        if (!color.empty())
            props += ", \"ICAL:calendar-color\": \"" + color + "\"";
        props += ", \"C:supported-calendar-component-set\": \"" + components + "\"}";
        writeFile(m_folder / "storage" / "collection-root" / User / name / ".Radicale.props", props);
    }

    // Polls the log for about 200 x 50 ms = 10 s. On false the process may still be running; it is
    // stopped when m_process is released.
    bool start() {
        m_process = std::make_unique<Background>(
            // Radicale ends with this test program even when the test crashes.
            std::vector<std::string>{"/usr/bin/python3", "-c",
                                     "import ctypes, os, signal, sys\n"
                                     "ctypes.CDLL(None).prctl(1, signal.SIGTERM)\n"
                                     "os.execv(sys.executable, [sys.executable, '-m', 'radicale'] + sys.argv[1:])\n",
                                     "--config", "", "--server-hosts",
                                     "127.0.0.1:0", "--storage-filesystem-folder", (m_folder / "storage").string(),
                                     "--auth-type", "htpasswd", "--auth-htpasswd-filename",
                                     (m_folder / "users").string(), "--auth-htpasswd-encryption", "plain",
                                     "--rights-type", "owner_only", "--logging-level", "info"},
            m_folder / "radicale.log");
        std::regex listening(R"(Listening on '\[127\.0\.0\.1\]:(\d+)')");
        for (int i = 0; i < 200; ++i) {
            std::smatch m;
            std::string log = readFile(m_folder / "radicale.log");
            if (std::regex_search(log, m, listening) && log.find("Radicale server ready") != std::string::npos) {
                m_port = std::stoi(m[1]);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The port is 0 until start() has returned true, so an address taken earlier leads nowhere.
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }
    std::string collectionPath(const std::string& name) const { return std::string("/") + User + "/" + name + "/"; }
    fs::path collectionFolder(const std::string& name) const {
        return m_folder / "storage" / "collection-root" / User / name;
    }
    // The items the server holds in a collection (file name -> text).
    std::map<std::string, std::string> items(const std::string& name) const {
        std::map<std::string, std::string> out;
        std::error_code ec;
        // With an error code a missing folder gives an empty map instead of an exception.
        for (fs::directory_iterator it(collectionFolder(name), ec), end; !ec && it != end; it.increment(ec)) {
            std::string file = it->path().filename().string();
            // Names with a leading dot are the server's own records, such as the .Radicale.props
            // file that addCalendar writes.
            if (it->is_regular_file() && file[0] != '.')
                out[file] = readFile(it->path());
        }
        return out;
    }
    std::string log() const { return readFile(m_folder / "radicale.log"); }

private:
    fs::path m_folder;
    std::unique_ptr<Background> m_process;
    int m_port = 0;
};

// One computer: its own XDG folders and store; quillmark-sync runs in them.
struct Machine {
    fs::path home;
    fs::path store;

    // The store folder is named but not created here.
    explicit Machine(const fs::path& folder) : home(folder), store(folder / "calendars") {
        for (const char* d : {"config", "state", "data", "cache", "runtime"})
            fs::create_directories(home / d);
        // The XDG rules want the runtime folder open to its owner alone, so whatever the umask
        // left is replaced.
        fs::permissions(home / "runtime", fs::perms::owner_all);
    }

    // A value of nullopt removes the variable from the child's environment, so a VDIRSYNCER_CONFIG
    // set by the person running the tests cannot leak in.
    std::map<std::string, std::optional<std::string>> environment() const {
        return {{"XDG_CONFIG_HOME", (home / "config").string()},
                {"XDG_STATE_HOME", (home / "state").string()},
                {"XDG_DATA_HOME", (home / "data").string()},
                {"XDG_CACHE_HOME", (home / "cache").string()},
                {"XDG_RUNTIME_DIR", (home / "runtime").string()},
                {"HOME", home.string()},
                {"VDIRSYNCER_CONFIG", std::nullopt}};
    }

    // Blocks until the program ends or 120 s have passed; the result then has to be read for exit
    // code and output.
    qmsync::ChildProcess::Result sync(const std::vector<std::string>& args) const {
        qmsync::ChildProcess child;
        child.argv = {QM_SYNC_PROGRAM};
        child.argv.insert(child.argv.end(), args.begin(), args.end());
        child.environment = environment();
        child.timeoutSeconds = 120;
        return child.run();
    }

    fs::path statusFile() const { return home / "state" / "quillmark" / "sync-status.json"; }
    fs::path syncConfig() const { return home / "config" / "quillmark" / "sync"; }

    // The .ics files of one calendar (file name -> text).
    std::map<std::string, std::string> items(const std::string& calendar) const {
        std::map<std::string, std::string> out;
        std::error_code ec;
        for (fs::directory_iterator it(store / calendar, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().extension() == ".ics")
                out[it->path().filename().string()] = readFile(it->path());
        }
        return out;
    }
};

inline std::string describe(const qmsync::ChildProcess::Result& r) {
    return "exit " + std::to_string(r.exitCode) + "\nstdout: " + r.out + "\nstderr: " + r.err;
}

} // namespace synctest
