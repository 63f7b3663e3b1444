/*
 * Finds the planner program once, at construction, and starts it as a separate process for a URL.
 * The search result is stored, so a planner installed later is not picked up by an existing
 * launcher. Opening goes in a fixed order: the URL is checked, then the stored path, then the
 * argument list is built and the process spawned. A detached thread waits for the child, so the
 * caller does not.
 */
#include "platform/widgethost/PlannerLauncher.h"

#include "platform/widgethost/WidgetPlugin.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace widgethost {

namespace {

// A directory can pass the X_OK test too, so the regular-file test comes first. The error_code
// overload turns a missing path into false instead of an exception.
bool isExecutable(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

PlannerLauncher::PlannerLauncher(std::string program, std::vector<std::string> arguments)
    : m_program(program.empty() ? findProgram("quillmark-app") : std::move(program)), m_arguments(std::move(arguments)) {}

std::string PlannerLauncher::findProgram(const std::string& name) {
    std::string dir = executableDirectory();
    // An empty directory would make the joined path relative to the current folder, so it is ruled
    // out first.
    if (!dir.empty() && isExecutable(fs::path(dir) / name))
        return (fs::path(dir) / name).string();
#ifdef QM_INSTALLED_BIN_FROM_PLUGINS
    // The window program is installed beside the plug-in, away from the programs.
    if (const auto bin = (fs::path(dir) / QM_INSTALLED_BIN_FROM_PLUGINS / name).lexically_normal();
        !dir.empty() && isExecutable(bin))
        return bin.string();
#endif
#ifdef QM_APP_BUILD_DIR
    if (isExecutable(fs::path(QM_APP_BUILD_DIR) / name))
        return (fs::path(QM_APP_BUILD_DIR) / name).string();
#endif
    if (const char* path = std::getenv("PATH")) {
        std::stringstream parts(path);
        std::string part;
        while (std::getline(parts, part, ':')) {
            if (part.empty() || part[0] != '/')
                continue; // a relative PATH entry would depend on the current folder
            if (isExecutable(fs::path(part) / name))
                return (fs::path(part) / name).string();
        }
    }
    return {};
}

bool PlannerLauncher::isAcceptableURL(const std::string& url) {
    if (url.empty() || url.size() > 2048)
        return false;
    auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!isAlpha(url[0]))
        return false;
    size_t colon = url.find(':');
    if (colon == std::string::npos)
        return false;
    // Checks the rest of the scheme, up to the first colon: "web+x:1" passes, "a_b:1" fails at the
    // underscore.
    for (size_t i = 1; i < colon; ++i) {
        char c = url[i];
        if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return false;
    }
    // The bytes must be unsigned here: with a signed char, UTF-8 bytes from 0x80 up would be
    // negative and be refused as control characters.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F)
            return false;
    return true;
}

bool PlannerLauncher::open(const std::string& url) const {
    if (!isAcceptableURL(url)) {
        std::fprintf(stderr, "quillmark-widget-host: not opening a malformed URL\n");
        return false;
    }
    if (m_program.empty()) {
        std::fprintf(stderr, "quillmark-widget-host: quillmark-app not found beside this program or on PATH\n");
        return false;
    }
    std::vector<std::string> words{m_program};
    words.insert(words.end(), m_arguments.begin(), m_arguments.end());
    words.push_back(url);
    // These pointers lead into the strings of words, so that vector must be complete before they
    // are taken; a later push_back could reallocate it and leave them dangling.
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string& program = m_program;
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        std::fprintf(stderr, "quillmark-widget-host: cannot start %s\n", program.c_str());
        return false;
    }
    // The planner usually hands the URL on and exits at once; reap it without blocking the host.
    std::thread([pid] {
        // Without this wait the finished child would stay a zombie. A signal can interrupt the
        // call, hence the retry on EINTR.
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

} // namespace widgethost
