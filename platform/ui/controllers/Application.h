#pragma once

#include "platform/foundation/Date.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/controllers/Forward.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

using LaunchOptions = std::map<std::string, std::string>;
using OpenURLOptions = std::map<std::string, std::string>;

enum class ApplicationState { Active, Inactive, Background };
enum class InterfaceOrientation { Portrait, LandscapeLeft };

// The system menus an application may trim. Our desktop window shows no system
// menu bar, so the builder only records which menus the application keeps;
// a menu bar (or a test) reads them from Application::menus().
class MenuBuilder {
public:
    MenuBuilder();
    const std::vector<std::string>& menus() const { return m_menus; }
    void removeMenuForIdentifier(const std::string& identifier);
    bool hasMenu(const std::string& identifier) const;

private:
    std::vector<std::string> m_menus;
};

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool didFinishLaunchingWithOptions(Application&, const LaunchOptions&) { return true; }
    virtual void applicationDidBecomeActive(Application&) {}
    virtual void applicationWillResignActive(Application&) {}
    virtual void applicationDidEnterBackground(Application&) {}
    virtual void applicationWillEnterForeground(Application&) {}
    virtual void applicationWillTerminate(Application&) {}
    // A URL opened with this application (one of its schemes).
    virtual bool openURL(Application&, const std::string& url, const OpenURLOptions& options) {
        (void)url;
        (void)options;
        return false;
    }
    virtual void buildMenuWithBuilder(MenuBuilder&) {}

    // The main window, owned by the delegate.
    const std::shared_ptr<AppWindow>& window() const { return m_window; }
    void setWindow(std::shared_ptr<AppWindow> window) { m_window = std::move(window); }

private:
    std::shared_ptr<AppWindow> m_window;
};

// The running application: its life cycle, its delegate, its main window and
// the URLs it opens. One per process (sharedApplication).
class Application {
public:
    static constexpr const char* DidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
    static constexpr const char* WillResignActiveNotification = "UIApplicationWillResignActiveNotification";
    static constexpr const char* DidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
    static constexpr const char* WillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
    static constexpr const char* WillTerminateNotification = "UIApplicationWillTerminateNotification";
    // The day changed under the running application (midnight, a clock or zone change).
    static constexpr const char* SignificantTimeChangeNotification = "UIApplicationSignificantTimeChangeNotification";
    // Focus away from the window for this long and back again is an activation,
    // as coming back to an application on a phone; shorter is a switch between
    // windows, which only lets screens check the day.
    static constexpr double LongAbsenceSeconds = 30 * 60;
    // The URL of the application's own page in the platform's settings.
    static constexpr const char* OpenSettingsURLString = "app-settings:";

    static Application& sharedApplication();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Starts the application: the delegate (kept) gets the window, hears of the launch,
    // the window shows its root controller, and the application becomes active.
    bool launch(std::shared_ptr<ApplicationDelegate> delegate, std::shared_ptr<AppWindow> window,
                const LaunchOptions& options = {});
    std::shared_ptr<ApplicationDelegate> delegate() const { return m_delegate; }
    ApplicationState applicationState() const { return m_state; }
    std::shared_ptr<AppWindow> keyWindow() const { return m_keyWindow.lock(); }
    void setKeyWindow(const std::shared_ptr<AppWindow>& window) { m_keyWindow = window; }

    // --- Events from the window backend ---
    // An activation (launch, back from the background): the delegate hears of
    // it and DidBecomeActiveNotification is posted.
    void becomeActive();
    // Focus lost (a system overlay, another window).
    void resignActive();
    // The desktop's focus: focusLost() resigns and notes the time; focusGained()
    // is an activation after LongAbsenceSeconds away (on the settable clock,
    // which keeps running through a suspend) or from the background, else the
    // application only becomes active again: DidBecomeActiveNotification is
    // posted, so screens check the day, but the delegate counts nothing.
    void focusGained();
    void focusLost();
    // Midnight or a clock change: posts SignificantTimeChangeNotification, and,
    // unless in the background (coming back is an activation then), returns
    // as after a focus switch so that screens move to the new day.
    void significantTimeChange();
    // Minimised: inactive, then in the background.
    void enterBackground();
    // Restored from minimised: back to the foreground, then active.
    void enterForeground();
    void terminate();

    // --- URLs ---
    // A URL handed to this application (its own schemes): goes to the delegate.
    bool handleOpenURL(const std::string& url, const OpenURLOptions& options = {});
    // Opens a URL for the user: the settings URL on the application's settings page, anything
    // else with the desktop's handler. `completion(success)` runs before this returns.
    void openURL(const std::string& url, const OpenURLOptions& options = {},
                 std::function<void(bool)> completion = {});
    // With the default desktop handler, true only when the desktop has a handler for the URL's scheme.
    bool canOpenURL(const std::string& url) const;
    using URLHandler = std::function<bool(const std::string& url)>;
    // Where the settings URL leads (the settings screen of the application).
    void setSettingsPageHandler(URLHandler handler) { m_settingsHandler = std::move(handler); }
    // Where other URLs go; by default xdg-open, started without a shell.
    void setDesktopURLHandler(URLHandler handler) {
        m_desktopHandler = std::move(handler);
        m_desktopHandlerIsXdgOpen = false;
    }
    static bool openWithXdgOpen(const std::string& url);
    // Whether `xdg-mime query default x-scheme-handler/<scheme>` names a program
    // (asked without a shell); false without xdg-mime.
    static bool desktopHasHandlerForScheme(const std::string& scheme);
    // A URL with a scheme, without spaces or control characters, of sane length.
    static bool isWellFormedURL(const std::string& url);
    // "QuillmarkNew" for "QuillmarkNew://x"; empty when there is none.
    static std::string schemeOfURL(const std::string& url);
    // URL schemes compare without regard to case ("quillmarknew" is "QuillmarkNew").
    static bool schemeEquals(std::string_view a, std::string_view b);

    // --- Screen facts ---
    // The status bar's frame (zero on the desktop; tests and options set it).
    static Rect statusBarFrame();
    static void setStatusBarFrame(const Rect& frame);
    // Landscape when the key window is wider than high.
    InterfaceOrientation statusBarOrientation() const;
    static bool isLandscape(InterfaceOrientation o) { return o == InterfaceOrientation::LandscapeLeft; }

    // --- The system menu hook ---
    void buildMenus();
    const std::vector<std::string>& menus() const { return m_menus.menus(); }

    // Tests: forget the delegate, the window and the state.
    void reset();

private:
    Application();
    void post(const char* name);

    std::shared_ptr<ApplicationDelegate> m_delegate;
    std::weak_ptr<AppWindow> m_keyWindow;
    ApplicationState m_state = ApplicationState::Inactive;
    bool m_launched = false;
    std::optional<foundation::Date> m_focusLostAt;
    URLHandler m_settingsHandler;
    URLHandler m_desktopHandler;
    bool m_desktopHandlerIsXdgOpen = true;
    MenuBuilder m_menus;
};

} // namespace ui
