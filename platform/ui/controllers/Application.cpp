/*
 * Runs the application's life cycle and passes URLs in and out. Backend events move m_state
 * between Active, Inactive and Background; a transition sets the state first, then tells the
 * delegate, if there is one, and then posts the notification, so listeners see the new state. A
 * short loss of focus is the exception: coming back posts the notification without telling the
 * delegate. Incoming URLs go to the delegate, outgoing ones to the settings or the desktop
 * handler, and both ways pass isWellFormedURL() first. The default desktop handler and the scheme
 * query start the xdg tools as child processes and wait for them.
 */
#include "platform/ui/controllers/Application.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/controllers/AppWindow.h"
#include "platform/ui/controllers/UnsavedChanges.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to the spawned tools so that they run with this process's environment.
extern char** environ;

namespace ui {

namespace {
Rect g_statusBarFrame;
} // namespace

MenuBuilder::MenuBuilder()
    : m_menus{"Application", "File", "Edit", "Format", "View", "Window", "Services", "Toolbar", "Help"} {}

// An unknown identifier changes nothing.
void MenuBuilder::removeMenuForIdentifier(const std::string& identifier) { std::erase(m_menus, identifier); }

bool MenuBuilder::hasMenu(const std::string& identifier) const {
    return std::find(m_menus.begin(), m_menus.end(), identifier) != m_menus.end();
}

Application& Application::sharedApplication() {
    // Constructed on the first call and shared by all later ones.
    static Application app;
    return app;
}

Application::Application() : m_desktopHandler(&Application::openWithXdgOpen) {}

void Application::reset() {
    m_delegate.reset();
    m_keyWindow.reset();
    m_state = ApplicationState::Inactive;
    m_launched = false;
    m_focusLostAt.reset();
    m_settingsHandler = {};
    // Handler and flag are set directly as a pair, because setDesktopURLHandler() would clear the
    // flag and canOpenURL() would stop asking xdg-mime.
    m_desktopHandler = &Application::openWithXdgOpen;
    m_desktopHandlerIsXdgOpen = true;
    m_menus = MenuBuilder{};
    UnsavedChanges::reset();
}

void Application::post(const char* name) { foundation::NotificationCenter::defaultCenter().post(name); }

bool Application::launch(std::shared_ptr<ApplicationDelegate> delegate, std::shared_ptr<AppWindow> window,
                         const LaunchOptions& options) {
    m_delegate = std::move(delegate);
    m_launched = true;
    m_state = ApplicationState::Inactive;
    // A window the delegate already has is kept.
    if (m_delegate && window && !m_delegate->window())
        m_delegate->setWindow(window);
    bool ok = true;
    // A false result is only returned to the caller; the menus, the window and the activation
    // still follow.
    if (m_delegate)
        ok = m_delegate->didFinishLaunchingWithOptions(*this, options);
    buildMenus();
    // Asked again because the delegate may have set another window while launching; the one passed
    // in is the fallback.
    auto shown = m_delegate && m_delegate->window() ? m_delegate->window() : window;
    if (shown)
        shown->makeKeyAndVisible();
    becomeActive();
    return ok;
}

void Application::becomeActive() {
    if (m_state == ApplicationState::Active)
        return;
    if (m_state == ApplicationState::Background)
        enterForeground();
    m_state = ApplicationState::Active;
    if (m_delegate)
        m_delegate->applicationDidBecomeActive(*this);
    post(DidBecomeActiveNotification);
}

void Application::focusGained() {
    if (m_state == ApplicationState::Active)
        return;
    if (m_state == ApplicationState::Background) {
        enterForeground();
        return;
    }
    // A clock set back counts by the size of the jump too.
    const bool longAway =
        m_focusLostAt && std::abs(foundation::Clock::now().timeIntervalSinceDate(*m_focusLostAt)) >= LongAbsenceSeconds;
    m_focusLostAt.reset();
    if (longAway) {
        becomeActive();
        return;
    }
    m_state = ApplicationState::Active;
    post(DidBecomeActiveNotification);
}

void Application::focusLost() {
    // A repeated call returns here, so the absence is counted from the first loss of focus.
    if (m_state != ApplicationState::Active)
        return;
    m_focusLostAt = foundation::Clock::now();
    resignActive();
}

void Application::significantTimeChange() {
    post(SignificantTimeChangeNotification);
    if (m_state == ApplicationState::Background)
        return;
    // Posted without changing m_state or calling the delegate.
    post(DidBecomeActiveNotification);
}

void Application::resignActive() {
    if (m_state != ApplicationState::Active)
        return;
    m_state = ApplicationState::Inactive;
    if (m_delegate)
        m_delegate->applicationWillResignActive(*this);
    post(WillResignActiveNotification);
}

void Application::enterBackground() {
    if (m_state == ApplicationState::Background)
        return;
    // Does nothing when focus was lost before minimising, so the delegate doesn't hear of the same
    // resignation twice.
    resignActive();
    m_state = ApplicationState::Background;
    if (m_delegate)
        m_delegate->applicationDidEnterBackground(*this);
    post(DidEnterBackgroundNotification);
}

void Application::enterForeground() {
    if (m_state == ApplicationState::Background) {
        // Must leave Background before becomeActive() runs, as that method calls back here while
        // the state is still Background.
        m_state = ApplicationState::Inactive;
        if (m_delegate)
            m_delegate->applicationWillEnterForeground(*this);
        post(WillEnterForegroundNotification);
    }
    becomeActive();
}

// Only announces the end; it doesn't exit the process.
void Application::terminate() {
    resignActive();
    if (m_delegate)
        m_delegate->applicationWillTerminate(*this);
    post(WillTerminateNotification);
}

bool Application::handleOpenURL(const std::string& url, const OpenURLOptions& options) {
    if (!isWellFormedURL(url) || !m_delegate)
        return false;
    return m_delegate->openURL(*this, url, options);
}

// The part before the first colon, if it starts with a letter and goes on with letters, digits,
// '+', '-' or '.'. "mailto:x" gives "mailto"; "3d:x" and ":x" give an empty string. The casts to
// unsigned char matter because the ctype functions are undefined for negative values.
std::string Application::schemeOfURL(const std::string& url) {
    auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0)
        return {};
    std::string scheme = url.substr(0, colon);
    if (!std::isalpha(static_cast<unsigned char>(scheme[0])))
        return {};
    for (char c : scheme)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return {};
    return scheme;
}

bool Application::schemeEquals(std::string_view a, std::string_view b) {
    // Sizes are compared first because std::equal would read b for the whole length of a.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool Application::isWellFormedURL(const std::string& url) {
    if (url.empty() || url.size() > 8192 || schemeOfURL(url).empty())
        return false;
    return std::none_of(url.begin(), url.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        // Refuses control characters, the space and DEL; bytes from 0x80 up pass, so unescaped
        // UTF-8 is accepted.
        return u < 0x21 || u == 0x7f;
    });
}

bool Application::canOpenURL(const std::string& url) const {
    if (!isWellFormedURL(url))
        return false;
    // rfind() from position 0 is a prefix test, so a settings URL may carry more after the colon.
    if (url.rfind(OpenSettingsURLString, 0) == 0)
        return static_cast<bool>(m_settingsHandler);
    // xdg-open hands a scheme nobody registered to a browser or fails; ask first.
    if (m_desktopHandlerIsXdgOpen)
        return desktopHasHandlerForScheme(schemeOfURL(url));
    return static_cast<bool>(m_desktopHandler);
}

bool Application::desktopHasHandlerForScheme(const std::string& scheme) {
    if (scheme.empty())
        return false;
    std::string type = "x-scheme-handler/";
    // Lower case, so "HTTPS" asks for x-scheme-handler/https.
    for (char c : scheme)
        type += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    int out[2];
    // Close-on-exec keeps both pipe ends out of the child, except for the copy that becomes its
    // standard output.
    if (pipe2(out, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The argument vector needs writable char pointers, so the words live in strings that outlast
    // the spawn call.
    std::string program = "xdg-mime", query = "query", what = "default";
    std::vector<char*> argv{program.data(), query.data(), what.data(), type.data(), nullptr};
    pid_t pid = 0;
    const bool started = posix_spawnp(&pid, "xdg-mime", &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its write end, or read() would never report the end of the output.
    close(out[1]);
    std::string answer;
    if (started) {
        char buffer[512];
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                break;
            // Stops storing at about 4 KB but reads on, so the child can't block on a full pipe.
            if (answer.size() < 4096)
                answer.append(buffer, static_cast<size_t>(n));
        }
    }
    close(out[0]);
    int status = 0;
    // Waiting also reaps the child. A failed start, a death by signal or a non-zero exit code all
    // count as no handler.
    if (!started || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    // The answer is a desktop file's name, or nothing when no program is registered.
    return std::any_of(answer.begin(), answer.end(), [](char c) { return !std::isspace(static_cast<unsigned char>(c)); });
}

// The completion runs exactly once on each path, with false for a malformed URL or a missing
// handler.
void Application::openURL(const std::string& url, const OpenURLOptions&, std::function<void(bool)> completion) {
    bool ok = false;
    if (isWellFormedURL(url)) {
        if (url.rfind(OpenSettingsURLString, 0) == 0)
            ok = m_settingsHandler && m_settingsHandler(url);
        else
            ok = m_desktopHandler && m_desktopHandler(url);
    }
    if (completion)
        completion(ok);
}

bool Application::openWithXdgOpen(const std::string& url) {
    if (!isWellFormedURL(url) || url[0] == '-')
        return false;
    // Started directly with an argument vector: no shell sees the URL.
    std::string program = "xdg-open";
    // The cast only satisfies the signature; posix_spawnp() doesn't write to the arguments.
    std::vector<char*> argv{program.data(), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    // xdg-open hands the URL on and exits; reap it so no zombie stays behind.
    int status = 0;
    // Blocks the caller until xdg-open exits, since its exit code is the result.
    if (waitpid(pid, &status, 0) < 0)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Rect Application::statusBarFrame() { return g_statusBarFrame; }

void Application::setStatusBarFrame(const Rect& frame) { g_statusBarFrame = frame; }

// A square window counts as portrait, and no key window as landscape.
InterfaceOrientation Application::statusBarOrientation() const {
    if (auto w = keyWindow())
        return w->bounds().width() > w->bounds().height() ? InterfaceOrientation::LandscapeLeft
                                                          : InterfaceOrientation::Portrait;
    return InterfaceOrientation::LandscapeLeft;
}

void Application::buildMenus() {
    // Starts from the full list each time, so menus removed by an earlier build return unless the
    // delegate removes them again.
    m_menus = MenuBuilder{};
    if (m_delegate)
        m_delegate->buildMenuWithBuilder(m_menus);
}

} // namespace ui
