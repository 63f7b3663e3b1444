#include "platform/host/SdlHost.h"

#include "platform/foundation/Resources.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/CairoGraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/controls/Clipboard.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>

namespace host {

// Without an address, D-Bus libraries may launch a bus of their own; naming the usual socket makes
// them connect there or fail. User 1000 without XDG_RUNTIME_DIR gets unix:path=/run/user/1000/bus.
// It has to run before the first connection, and before other threads read the environment.
void SdlHost::noSessionBusLaunch() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string dir = runtime && runtime[0] == '/' ? runtime : "/run/user/" + std::to_string(::getuid());
    // Where a user's bus listens; a missing socket there means no bus.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir + "/bus").c_str(), 0);
}

using foundation::RunLoop;

namespace {
constexpr double FingerSpacing = 20;

std::string& applicationId() {
    static std::string id;
    return id;
}

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// The video drivers that show a window to someone.
bool isRealDisplayDriver(const char* driver) {
    return driver && (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0);
}
} // namespace

void SdlHost::setApplicationId(const std::string& id) {
    applicationId() = id;
    // Overwritten, not kept: a planner started from the widget's window inherits that window's name.
    ::setenv("SDL_VIDEO_X11_WMCLASS", id.c_str(), 1);
    ::setenv("SDL_VIDEO_WAYLAND_WMCLASS", id.c_str(), 1);
}

std::filesystem::path SdlHost::applicationIconPath(const std::string& id) {
    if (id.empty())
        return {};
    const auto resources = foundation::Resources::directory();
    const std::filesystem::path candidates[] = {
        resources / "desktop" / (id + ".svg"),
        // <prefix>/share/quillmark/resources -> <prefix>/share/icons/...
        resources.parent_path().parent_path() / "icons/hicolor/scalable/apps" / (id + ".svg"),
    };
    std::error_code ec;
    for (const auto& path : candidates)
        if (std::filesystem::is_regular_file(path, ec))
            return path.lexically_normal();
    // A window of the program's family ("org.example.App.Today") shows the program's icon.
    if (auto dot = id.rfind('.'); dot != std::string::npos && id.find('.') != dot)
        return applicationIconPath(id.substr(0, dot));
    return {};
}

double SdlHost::x11Scale(const char* gdkScale, const char* resources) {
    if (gdkScale && *gdkScale) {
        char* end = nullptr;
        const long whole = std::strtol(gdkScale, &end, 10);
        // GTK takes whole numbers only; anything else leaves the choice to Xft.dpi.
        if (*end == '\0' && whole >= 1)
            return double(std::min(whole, 4L));
    }
    if (!resources)
        return 1;
    // One resource a line: "Xft.dpi:\t192".
    for (std::string_view rest(resources); !rest.empty();) {
        const auto eol = rest.find('\n');
        std::string_view line = rest.substr(0, eol);
        rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
        constexpr std::string_view Key = "Xft.dpi:";
        if (line.substr(0, Key.size()) != Key)
            continue;
        const std::string value(line.substr(Key.size()));
        char* end = nullptr;
        const double dpi = std::strtod(value.c_str(), &end);
        if (end == value.c_str() || !(dpi > 0))
            return 1;
        return std::clamp(std::round(dpi / 96 * 4) / 4, 1.0, 4.0);
    }
    return 1;
}

// Tells only that a display or driver is named, not that it answers; the constructor learns that
// from SDL.
bool SdlHost::displayAvailable(std::string& why) {
    if (isSet("SDL_VIDEODRIVER") || isSet("DISPLAY") || isSet("WAYLAND_DISPLAY"))
        return true;
    why = "neither DISPLAY nor WAYLAND_DISPLAY is set";
    return false;
}

SdlHost::SdlHost(ui::Size size, const std::string& title, WindowFactory factory) {
    auto makeWindow = [&](double scale) {
        auto window = factory ? factory(size, scale) : nullptr;
        return window ? window : std::make_shared<ui::Window>(size, scale);
    };
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // A click that brings the window forward also acts, as in other desktop programs.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // SIGINT and SIGTERM are the program's to handle (QuitSignals), not turned into a window close.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (!displayAvailable(m_error)) {
        m_window = makeWindow(1);
        return;
    }
    // Without a reachable display SDL picks its offscreen or dummy driver and
    // "opens" a window nobody sees; only a driver the user asked for counts then.
    // A display that is named but does not answer the first time (a busy X
    // server) is asked once more.
    for (int attempt = 0;; ++attempt) {
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            m_error = SDL_GetError();
            m_window = makeWindow(1);
            return;
        }
        const char* driver = SDL_GetCurrentVideoDriver();
        if (attempt > 0 || isSet("SDL_VIDEODRIVER") || isRealDisplayDriver(driver))
            break;
        SDL_Quit();
        SDL_Delay(250);
    }
    if (const char* driver = SDL_GetCurrentVideoDriver(); !isSet("SDL_VIDEODRIVER") && !isRealDisplayDriver(driver)) {
        m_error = std::string("no display could be opened (SDL fell back to its ") + (driver ? driver : "no") +
                  " video driver)";
        SDL_Quit();
        m_window = makeWindow(1);
        return;
    }
    // Hidden until its size and icon are right: a desktop takes both as a window first shows.
    m_sdlWindow = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, int(size.width),
                                   int(size.height), SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    if (!m_sdlWindow) {
        m_error = SDL_GetError();
        m_window = makeWindow(1);
        return;
    }
    // SDL scales on Wayland, not on X11: there the window is in pixels, and so is the mouse.
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (SDL_GetWindowWMInfo(m_sdlWindow, &wm) && wm.subsystem == SDL_SYSWM_X11) {
        m_pointScale = x11Scale(std::getenv("GDK_SCALE"), XResourceManagerString(wm.info.x11.display));
        if (m_pointScale != 1) {
            SDL_SetWindowSize(m_sdlWindow, int(std::lround(size.width * m_pointScale)),
                              int(std::lround(size.height * m_pointScale)));
            SDL_SetWindowPosition(m_sdlWindow, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        }
    }
    setIcon();
    // Every frame is drawn by Cairo on the CPU and only copied to the window, so
    // a GL renderer adds nothing but its driver: on a machine without a GPU
    // driver that is Mesa's llvmpipe, about 70 MB of LLVM in every planner.
    // SDL_RENDER_DRIVER in the environment still picks another one.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    m_renderer = SDL_CreateRenderer(m_sdlWindow, -1, 0);
    if (!m_renderer)
        m_renderer = SDL_CreateRenderer(m_sdlWindow, -1, SDL_RENDERER_SOFTWARE);
    m_window = makeWindow(pixelScale());
    m_window->setPresentHandler([this] { present(); });
    SDL_ShowWindow(m_sdlWindow);
    m_wakeEvent = SDL_RegisterEvents(1);
    SDL_StartTextInput();
    // Copy and paste in the text controls go through the desktop's clipboard.
    ui::Clipboard::generalPasteboard().setProvider(&SdlHost::clipboardText, &SdlHost::setClipboardText);
    m_ownsClipboard = true;

    // Idle = blocked in SDL's wait; a post from any thread pushes an event to wake it.
    RunLoop::main().setWaiter(
        [this](double timeout) {
            int ms = timeout < 0 || timeout > 1e6 ? -1 : int(std::ceil(timeout * 1000));
            int ready = ms < 0 ? SDL_WaitEvent(nullptr) : SDL_WaitEventTimeout(nullptr, ms);
            if (!ready)
                return;
            SDL_Event event;
            while (SDL_PollEvent(&event))
                handle(event);
        },
        [wake = m_wakeEvent] {
            SDL_Event event{};
            event.type = wake;
            SDL_PushEvent(&event);
        });
}

SdlHost::~SdlHost() {
    // The callbacks go first: the waiter and the present handler hold `this`, and the main loop or
    // a shared window can live on.
    RunLoop::main().setWaiter({}, {});
    if (m_ownsClipboard)
        ui::Clipboard::generalPasteboard().setProvider({}, {});
    if (m_window)
        m_window->setPresentHandler({});
    // Texture, renderer, window, then SDL: destroying a renderer also frees its textures, so the
    // other order would free this one twice.
    if (m_texture)
        SDL_DestroyTexture(m_texture);
    if (m_renderer)
        SDL_DestroyRenderer(m_renderer);
    if (m_sdlWindow)
        SDL_DestroyWindow(m_sdlWindow);
    SDL_Quit();
}

double SdlHost::pixelScale() const {
    int w = 0, h = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(m_sdlWindow, &w, &h);
    if (m_renderer)
        SDL_GetRendererOutputSize(m_renderer, &pw, &ph);
    else
        SDL_GL_GetDrawableSize(m_sdlWindow, &pw, &ph);
    return (w > 0 && pw > 0 ? double(pw) / w : 1.0) * m_pointScale;
}

void SdlHost::setIcon() {
    const auto path = applicationIconPath(applicationId());
    if (path.empty())
        return;
    auto image = ui::Image::imageWithContentsOfFile(path.string());
    cairo_surface_t* surface = image ? image->surface() : nullptr;
    if (!surface || cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32)
        return;
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!icon)
        return;
    // Cairo's pixels are premultiplied, SDL's icon pixels are not.
    const unsigned char* src = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y) {
        const auto* from = reinterpret_cast<const uint32_t*>(src + size_t(y) * stride);
        auto* to = reinterpret_cast<uint32_t*>(static_cast<unsigned char*>(icon->pixels) + size_t(y) * icon->pitch);
        for (int x = 0; x < w; ++x) {
            const uint32_t p = from[x], a = p >> 24;
            auto channel = [&](int shift) { return a ? std::min(255u, (((p >> shift) & 0xff) * 255 + a / 2) / a) : 0u; };
            to[x] = (a << 24) | (channel(16) << 16) | (channel(8) << 8) | channel(0);
        }
    }
    SDL_SetWindowIcon(m_sdlWindow, icon);
    SDL_FreeSurface(icon);
}

void SdlHost::resize(ui::Size size) {
    if (m_sdlWindow)
        SDL_SetWindowSize(m_sdlWindow, int(std::lround(size.width * m_pointScale)),
                          int(std::lround(size.height * m_pointScale)));
}

void SdlHost::run() {
    if (!isOpen())
        return;
    // Asks for the first frame, so that the window does not stay blank until something changes.
    m_window->setNeedsFrame();
    RunLoop::main().run();
}

void SdlHost::stop() { RunLoop::main().stop(); }

void SdlHost::raise() {
    if (!m_sdlWindow)
        return;
    if (SDL_GetWindowFlags(m_sdlWindow) & SDL_WINDOW_MINIMIZED)
        SDL_RestoreWindow(m_sdlWindow);
    SDL_ShowWindow(m_sdlWindow);
    SDL_RaiseWindow(m_sdlWindow);
}

std::vector<ui::Point> SdlHost::fingerPoints(ui::Point c) const {
    std::vector<ui::Point> points;
    for (int i = 0; i < m_fingers; ++i)
        points.push_back({c.x + (i - (m_fingers - 1) / 2.0) * FingerSpacing, c.y});
    return points;
}

void SdlHost::handle(const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT:
        // The window's close: the hook decides (it may ask about unsaved changes first).
        if (m_hooks.quit)
            m_hooks.quit();
        else
            stop();
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            m_window->setScale(pixelScale());
            m_window->setSize({event.window.data1 / m_pointScale, event.window.data2 / m_pointScale});
        } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED) {
            m_window->setNeedsFrame();
        } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED && m_hooks.focusGained) {
            m_hooks.focusGained();
        } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST && m_hooks.focusLost) {
            m_hooks.focusLost();
        } else if ((event.window.event == SDL_WINDOWEVENT_MINIMIZED || event.window.event == SDL_WINDOWEVENT_HIDDEN) &&
                   m_hooks.minimized) {
            m_hooks.minimized();
        } else if ((event.window.event == SDL_WINDOWEVENT_RESTORED || event.window.event == SDL_WINDOWEVENT_SHOWN) &&
                   m_hooks.restored) {
            m_hooks.restored();
        }
        break;
    case SDL_MOUSEBUTTONDOWN: {
        if (event.button.button != SDL_BUTTON_LEFT || !m_mouseTouches.empty())
            break;
        SDL_Keymod mod = SDL_GetModState();
        m_fingers = (mod & KMOD_SHIFT) ? 3 : (mod & KMOD_CTRL) ? 2 : 1;
        m_mouseTouches = m_window->beginTouches(fingerPoints(toPoints(event.button.x, event.button.y)));
        break;
    }
    case SDL_MOUSEMOTION:
        if (!m_mouseTouches.empty())
            m_window->moveTouches(m_mouseTouches, fingerPoints(toPoints(event.motion.x, event.motion.y)));
        break;
    case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT && !m_mouseTouches.empty()) {
            m_window->moveTouches(m_mouseTouches, fingerPoints(toPoints(event.button.x, event.button.y)));
            auto touches = std::move(m_mouseTouches);
            m_mouseTouches.clear();
            m_window->endTouches(touches);
        }
        break;
    case SDL_MOUSEWHEEL: {
        const SDL_Keymod mod = SDL_GetModState();
        m_window->setModifiers(mod & KMOD_SHIFT, mod & KMOD_CTRL);
        double dx = event.wheel.preciseX, dy = event.wheel.preciseY;
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
            dx = -dx, dy = -dy;
        m_window->sendScroll(dx * 20, -dy * 20);
        break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        ui::KeyEvent key;
        key.key = SDL_GetKeyName(event.key.keysym.sym);
        key.down = event.type == SDL_KEYDOWN;
        key.shift = event.key.keysym.mod & KMOD_SHIFT;
        key.control = event.key.keysym.mod & KMOD_CTRL;
        key.alt = event.key.keysym.mod & KMOD_ALT;
        m_window->sendKey(key);
        break;
    }
    case SDL_TEXTINPUT:
        m_window->sendText(event.text.text);
        break;
    case SDL_TEXTEDITING:
        // The input method's composition so far (shown marked); the commit comes as SDL_TEXTINPUT.
        m_window->sendMarkedText(event.edit.text);
        break;
    default:
        break;
    }
}

void SdlHost::present() {
    if (!m_renderer)
        return;
    int pw = 0, ph = 0;
    SDL_GetRendererOutputSize(m_renderer, &pw, &ph);
    if (pw <= 0 || ph <= 0)
        return;
    // The texture matches the output pixel for pixel, so a resize replaces it. If creation fails,
    // m_texture is null and the next frame tries again.
    if (!m_texture || pw != m_textureW || ph != m_textureH) {
        if (m_texture)
            SDL_DestroyTexture(m_texture);
        m_texture = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, pw, ph);
        m_textureW = pw, m_textureH = ph;
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (!m_texture || SDL_LockTexture(m_texture, nullptr, &pixels, &pitch) != 0)
        return;
    // Cairo draws straight into the locked texture, with no copy between: both formats are 32-bit
    // words with alpha in the top byte, and SDL's pitch serves as the stride.
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(static_cast<unsigned char*>(pixels), CAIRO_FORMAT_ARGB32, pw, ph, pitch);
    const double scale = m_window->scale();
    // Lets the views draw in points while the surface counts pixels.
    cairo_surface_set_device_scale(surface, scale, scale);
    cairo_t* cr = cairo_create(surface);
    // Locked memory need not hold the last frame, so the whole picture is painted anew, on opaque
    // white.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    {
        ui::CairoGraphicsContext ctx(cr, scale);
        m_window->render(ctx);
    }
    cairo_destroy(cr);
    // Cairo must be done with the pixels before the unlock, after which the pointer is no longer
    // valid.
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    SDL_UnlockTexture(m_texture);
    SDL_RenderClear(m_renderer);
    SDL_RenderCopy(m_renderer, m_texture, nullptr, nullptr);
    SDL_RenderPresent(m_renderer);
    ++m_frames;
}

// No text, a failed read and an empty string all come out as nullopt, so a caller has one case to
// test.
std::optional<std::string> SdlHost::clipboardText() {
    if (!SDL_HasClipboardText())
        return std::nullopt;
    char* text = SDL_GetClipboardText(); // "" (never null) on failure; always ours to free
    if (!text)
        return std::nullopt;
    std::string out(text);
    SDL_free(text);
    if (out.empty())
        return std::nullopt;
    return out;
}

void SdlHost::setClipboardText(const std::string& text) {
    // A refusal is only reported on stderr; the caller gets no sign of it.
    if (SDL_SetClipboardText(text.c_str()) != 0)
        std::fprintf(stderr, "quillmark: the clipboard refused the text (%s)\n", SDL_GetError());
}

} // namespace host
