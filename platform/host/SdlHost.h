#pragma once

#include "platform/ui/Window.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace host {

// A desktop window (SDL2) showing a ui::Window. HiDPI aware; draws only when the
// display cycle says something changed; the main run loop blocks in SDL's event
// wait while idle. Mouse drag = one finger, Ctrl+drag = two, Shift+drag (or
// Ctrl+Shift) = three; wheel scrolling, keys and text input go to the window's hooks.
class SdlHost {
public:
    // Without a session bus, libdbus (under SDL) forks to launch one for the
    // X display, which can hang a multi-threaded program at start: this names
    // the standard place instead, so that connecting fails at once. To be
    // called first in main(), before any other thread runs.
    static void noSessionBusLaunch();
    // The program's name on the desktop: X11's WM_CLASS and Wayland's app_id,
    // by which shells tie its windows to the desktop entry of that name (ID.desktop);
    // its windows show that entry's icon. SDL reads the name from the
    // environment as it starts, so this too comes first in main().
    static void setApplicationId(const std::string& id);
    // Where the icon of that ID lies: resources/desktop/ID.svg in the source
    // tree, else the hicolor theme beside an installed program's resources. Empty if neither.
    static std::filesystem::path applicationIconPath(const std::string& id);
    // Points to pixels on an X11 desktop, as GTK takes it: GDK_SCALE (a whole
    // number) when set, else Xft.dpi from the X resources divided by 96, in
    // quarters, from 1 to 4. `resources` is the RESOURCE_MANAGER text, or null.
    static double x11Scale(const char* gdkScale, const char* resources);

    // Makes the window the host shows (an application window, say); a plain ui::Window by default.
    using WindowFactory = std::function<std::shared_ptr<ui::Window>(ui::Size size, double scale)>;
    // What the desktop does to the window, for the application's life cycle.
    // `minimized` also comes when the window is hidden (unmapped: another
    // workspace, say), `restored` when it shows again.
    struct LifecycleHooks {
        std::function<void()> focusGained;
        std::function<void()> focusLost;
        std::function<void()> minimized;
        std::function<void()> restored;
        // The window's close button; it ends the run only through stop(). Without it the run ends at once.
        std::function<void()> quit;
    };

    SdlHost(ui::Size size, const std::string& title, WindowFactory factory = {});
    ~SdlHost();
    SdlHost(const SdlHost&) = delete;
    SdlHost& operator=(const SdlHost&) = delete;

    // False when no window could be opened (no display); error() says why.
    bool isOpen() const { return m_sdlWindow != nullptr; }
    // Whether the environment names a display a user can see: X11 or Wayland,
    // or any video driver the user picked with SDL_VIDEODRIVER. SDL on its own
    // falls back to an offscreen driver nobody sees; that is no display. `why`
    // says what is missing.
    static bool displayAvailable(std::string& why);
    const std::string& error() const { return m_error; }
    const std::shared_ptr<ui::Window>& window() const { return m_window; }

    // Runs the main loop until the window is closed or stop() is called.
    void run();
    void stop();
    // The window's new size in points.
    void resize(ui::Size size);
    // Brings the window to the front with the keyboard (a second start handed us its URL).
    void raise();
    uint64_t framesPresented() const { return m_frames; }
    void setLifecycleHooks(LifecycleHooks hooks) { m_hooks = std::move(hooks); }

    // The desktop's clipboard as plain text, the provider the general pasteboard
    // uses while a window is open. Nothing when it holds no text.
    static std::optional<std::string> clipboardText();
    static void setClipboardText(const std::string& text);

private:
    void handle(const SDL_Event& event);
    void present();
    double pixelScale() const;
    ui::Point toPoints(int x, int y) const { return {x / m_pointScale, y / m_pointScale}; }
    void setIcon();
    std::vector<ui::Point> fingerPoints(ui::Point centre) const;

    SDL_Window* m_sdlWindow = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    SDL_Texture* m_texture = nullptr;
    int m_textureW = 0, m_textureH = 0;
    // SDL's window units per point: 1 where SDL scales (Wayland), the desktop's scale on X11.
    double m_pointScale = 1;
    std::shared_ptr<ui::Window> m_window;
    std::string m_error;
    ui::TouchSet m_mouseTouches;
    int m_fingers = 0;
    uint32_t m_wakeEvent = 0;
    uint64_t m_frames = 0;
    bool m_ownsClipboard = false;
    LifecycleHooks m_hooks;
};

} // namespace host
