/*
 * Starts the alarm notifier as a detached process. A build with QM_WITH_ALARMS first checks that
 * no other process holds the alarms lock and that a session bus seems reachable, then passes on
 * the store and time options; any other build does nothing.
 */
#include "app/shell/AlarmsLauncher.h"

#ifdef QM_WITH_ALARMS
#include "alarms/AlarmsLock.h"
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

std::string AlarmsLauncher::program() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path beside = self.parent_path() / "quillmark-alarms";
        // The neighbour counts only if this user may execute it.
        if (::access(beside.c_str(), X_OK) == 0)
            return beside.string();
    }
    // The bare name has no slash, so execvp looks it up in PATH.
    return "quillmark-alarms";
}

void AlarmsLauncher::startIfNotRunning(const ProgramOptions& options) {
#ifdef QM_WITH_ALARMS
    if (alarms::AlarmsLock::heldByAnother())
        return;
    // Without a session bus it could only say so and end. The address may name
    // a socket that is not there (the planner itself points GIO at the usual one).
    auto isSocket = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
    };
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    bool bus = false;
    if (address && *address) {
        const std::string a = address;
        const std::string prefix = "unix:path=";
        // For "unix:path=/run/user/1000/bus,guid=ab" the comma is at 28 and the prefix is 10 long,
        // so 18 characters, "/run/user/1000/bus", are tested. Without a comma the length is still
        // huge and substr stops at the end. An address of another form counts as a bus untested.
        bus = a.rfind(prefix, 0) != 0 || isSocket(a.substr(prefix.size(), a.find(',') - prefix.size()));
    } else if (runtime && *runtime) {
        bus = isSocket(std::string(runtime) + "/bus");
    }
    if (!bus)
        return;
    std::vector<std::string> args{program()};
    if (options.storeRoot) {
        args.push_back("--store");
        args.push_back(*options.storeRoot);
    }
    if (options.nowText) {
        args.push_back("--now");
        args.push_back(*options.nowText);
    }
    // These pointers lead into the strings of args, which must not change or go away before
    // execvp.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Twice forked: the notifier outlives the planner and leaves it no child to reap.
    pid_t child = ::fork();
    if (child < 0) {
        std::perror("quillmark-app: cannot start quillmark-alarms");
        return;
    }
    if (child == 0) {
        ::setsid();
        if (::fork() == 0) {
            ::execvp(argv[0], argv.data());
            std::fprintf(stderr, "quillmark-app: cannot start %s\n", argv[0]);
            ::_exit(127);
        }
        ::_exit(0);
    }
    // Collects only the middle child, which exits right after its own fork, so the wait is short.
    int status = 0;
    ::waitpid(child, &status, 0);
#else
    (void)options;
#endif
}
