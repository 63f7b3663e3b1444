// How the hosts behave as desktop programs: light or dark from the desktop,
// the day changing under a running program, quitting on signals, displays.
#include "platform/foundation/Calendar.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Platform.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TimeZone.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/host/DayChangeWatcher.h"
#include "platform/host/DesktopAppearance.h"
#include "platform/host/HeadlessHost.h"
#include "platform/host/QuitSignals.h"
#include "platform/host/SdlHost.h"
#include "platform/foundation/ScopedEnvironment.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

#include "UiTestSupport.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <future>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// POSIX leaves this declaration to the program. It is passed to posix_spawnp so the bus daemon
// inherits the test's environment.
extern char** environ;

using foundation::Appearance;
using host::DesktopAppearance;

namespace {

// Tests compare draws before and after an event, so the count shows both a missing repaint and a
// superfluous one.
class CountingView : public ui::View {
public:
    using View::View;
    int draws = 0;
    void drawRect(ui::GraphicsContext&, const ui::Rect&) override { ++draws; }
};

// Sets (or, with nullptr, removes) environment variables for one scope.
class ScopedVariables {
public:
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may not survive the change. Name each variable once per scope: values are put back in the
    // order listed, so a repeated name would end up with its first override.
    ScopedVariables(std::initializer_list<std::pair<const char*, const char*>> values) {
        for (auto [name, value] : values) {
            const char* was = std::getenv(name);
            m_saved.emplace_back(name, was ? std::optional<std::string>(was) : std::nullopt);
            value ? setenv(name, value, 1) : unsetenv(name);
        }
    }
    ~ScopedVariables() {
        for (auto& [name, value] : m_saved)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }

private:
    // An empty optional means the variable was not set, which differs from set but empty; the
    // destructor then removes it again.
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Wraps a value in the given number of variant layers; 0 returns it as it is. Each new layer takes
// over the floating reference of the one inside, so the caller has a single reference to sink.
GVariant* boxed(GVariant* value, int boxes) {
    for (int i = 0; i < boxes; ++i)
        value = g_variant_new_variant(value);
    return value;
}

} // namespace

TEST(DesktopAppearance, ReadsTheColorSchemeFromEveryShapeThePortalSends) {
    struct Case {
        const char* what;
        GVariant* value;
        std::optional<uint32_t> scheme;
    };
    // The "v" format adds one box itself: "(v)" around a bare uint32 is boxed once, and around
    // boxed(..., 1) twice. The last three cases hold the wrong type or shape and must give no
    // scheme, even the signed 1, which has the right number.
    const Case cases[] = {
        {"plain", g_variant_new_uint32(1), 1u},
        {"signal value", boxed(g_variant_new_uint32(2), 1), 2u},
        {"ReadOne reply", g_variant_new("(v)", g_variant_new_uint32(0)), 0u},
        {"Read reply, boxed twice", g_variant_new("(v)", boxed(g_variant_new_uint32(1), 1)), 1u},
        {"a text", boxed(g_variant_new_string("dark"), 1), std::nullopt},
        {"a signed number", g_variant_new("(v)", g_variant_new_int32(1)), std::nullopt},
        {"a pair", g_variant_new("(uu)", 1u, 1u), std::nullopt},
    };
    for (const auto& c : cases) {
        // GLib's constructors return floating references. Sinking makes this loop the owner, so
        // the unref below releases the value whatever the reader did with it.
        g_variant_ref_sink(c.value);
        EXPECT_EQ(DesktopAppearance::colorSchemeFromVariant(c.value), c.scheme) << c.what;
        g_variant_unref(c.value);
    }
    EXPECT_EQ(DesktopAppearance::colorSchemeFromVariant(nullptr), std::nullopt);
}

TEST(DesktopAppearance, ADesktopChangeRepaintsEveryViewAndSwapsPaperForItsDarkVariant) {
    foundation::ScopedPlatform platform(foundation::DeviceIdiom::Tablet);
    uitest::TempDir dir;
    host::HeadlessHost host({200, 100}, 1);
    auto counting = std::make_shared<CountingView>(ui::Rect{0, 0, 50, 50});
    auto paper = std::make_shared<ui::ImageView>(ui::Image::imageNamed("Page Left"));
    paper->setFrame({60, 0, 100, 100});
    host.window()->addSubview(counting);
    host.window()->addSubview(paper);
    // The first drawing is finished here, so the draw count and pixel taken below are a steady
    // baseline.
    host.runUntilIdle();
    ASSERT_TRUE(paper->image());
    EXPECT_EQ(paper->image()->name(), "Page Left.png");
    const int drawn = counting->draws;
    // The paper covers x from 60 to 160 and y from 0 to 100, so this point is its centre.
    const uint32_t lightPaper = host.pixelAt(110, 50);

    DesktopAppearance appearance;
    // The window is added before the change so that there is something to repaint when it comes.
    appearance.addWindow(host.window());
    appearance.desktopColorSchemeChanged(1); // as a SettingChanged signal delivers it
    host.runUntilIdle();
    EXPECT_EQ(foundation::Platform::appearance(), Appearance::Dark);
    // Exactly one more draw: the change must reach a view that has no image to swap, and must not
    // paint it twice.
    EXPECT_EQ(counting->draws, drawn + 1);
    EXPECT_EQ(paper->image()->name(), "Page Left@dark.png");
    EXPECT_NE(host.pixelAt(110, 50), lightPaper);

    // The user's setting beats the desktop, the command line beats both.
    auto defaults = foundation::UserDefaults::withFile(dir.path() / "defaults.json");
    // The setting is stored before followSetting, so this covers a value that exists at the start;
    // the desktop still says dark (1) at this point.
    defaults->setString("light", DesktopAppearance::SettingKey);
    appearance.followSetting(*defaults);
    EXPECT_EQ(foundation::Platform::appearance(), Appearance::Light);
    host.runUntilIdle();
    EXPECT_EQ(paper->image()->name(), "Page Left.png");
    defaults->setString("system", DesktopAppearance::SettingKey); // live, through the change notification
    // The desktop's last word, 1, is remembered while the setting overrides it, so "system" turns
    // dark again without a new signal.
    EXPECT_EQ(foundation::Platform::appearance(), Appearance::Dark);
    // With the setting on "system", the repeated 1 would mean dark; only the forced value keeps it
    // light.
    appearance.setForced(Appearance::Light);
    appearance.desktopColorSchemeChanged(1);
    EXPECT_EQ(foundation::Platform::appearance(), Appearance::Light);
    appearance.setForced(std::nullopt);
    appearance.desktopColorSchemeChanged(0); // no preference
    EXPECT_EQ(foundation::Platform::appearance(), Appearance::Light);
    // A change to what is shown already repaints nothing.
    host.runUntilIdle();
    // Light is showing after the 0, and 2 asks for light as well, so the resolved appearance stays
    // the same and the draw count must too.
    const int settled = counting->draws;
    appearance.desktopColorSchemeChanged(2);
    host.runUntilIdle();
    EXPECT_EQ(counting->draws, settled);
}

TEST(DesktopAppearance, WithoutASessionBusTheDesktopSaysLightAtOnce) {
    // The platform starts out dark, so the light expected at the end is not just the starting
    // value.
    foundation::ScopedPlatform platform(foundation::DeviceIdiom::Tablet, 17, Appearance::Dark);
    uitest::TempDir dir;
    // With no address set, GDBus looks for a socket named bus in XDG_RUNTIME_DIR. Pointing that at
    // an empty folder keeps the test off the real session bus.
    ScopedVariables env{{"DBUS_SESSION_BUS_ADDRESS", nullptr}, {"XDG_RUNTIME_DIR", dir.path().c_str()}};
    DesktopAppearance appearance;
    appearance.followDesktop();
    const auto start = std::chrono::steady_clock::now();
    // The wait may take up to 5 seconds, but a bus that cannot be reached is an answer already, so
    // it has to return within one.
    appearance.waitForDesktop(5);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(appearance.resolved(), Appearance::Light);
}

namespace {

// A private session bus with a stand-in for the desktop portal's settings.
class FakePortalBus {
public:
    // Starts dbus-daemon on a socket inside dir. With --nofork the spawned process is the daemon
    // itself, so m_daemon is the process the destructor has to end. If the program cannot be
    // started, m_daemon goes back to 0 and running() is false.
    explicit FakePortalBus(const std::filesystem::path& dir) {
        m_address = "unix:path=" + (dir / "bus").string();
        std::string config = "--session", address = "--address=" + m_address, nofork = "--nofork";
        // The argument list wants writable char pointers and a closing null; the strings it points
        // into are locals that outlive the spawn call.
        std::vector<char*> argv{const_cast<char*>("dbus-daemon"), config.data(), address.data(), nofork.data(),
                                nullptr};
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        // The daemon's messages would otherwise mix with the test output.
        posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const bool started = posix_spawnp(&m_daemon, "dbus-daemon", &quiet, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&quiet);
        if (!started) {
            m_daemon = 0;
            return;
        }
        // The daemon is ready to be reached once its socket exists. This polls for up to 200 times
        // 10 ms, about 2 seconds; if nothing appears, the connection in servePortal fails and it
        // returns false.
        for (int i = 0; i < 200 && !std::filesystem::exists(dir / "bus"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~FakePortalBus() {
        if (m_loop) {
            // The quit is posted to the context, not called directly: the thread reports ready
            // before it enters g_main_loop_run, and a quit arriving in between would be lost when
            // the loop starts.
            g_main_context_invoke(m_context, [](gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return G_SOURCE_REMOVE; }, m_loop);
            // The thread uses both the loop and the context until it ends, so it is joined before
            // they are released.
            m_thread.join();
            g_main_loop_unref(m_loop);
            g_main_context_unref(m_context);
        }
        if (m_daemon > 0) {
            kill(m_daemon, SIGTERM);
            // Collects the ended daemon so that no zombie process stays behind.
            waitpid(m_daemon, nullptr, 0);
        }
    }
    bool running() const { return m_daemon > 0; }
    const std::string& address() const { return m_address; }

    // Owns the portal's name and answers ReadOne with `scheme`; returns when it does.
    bool servePortal(uint32_t scheme) {
        // Set before the thread starts, so the method handler on that thread can read it without a
        // lock.
        m_scheme = scheme;
        // The portal has a context and thread of its own, so it can answer while the test thread
        // is blocked waiting for that answer.
        m_context = g_main_context_new();
        m_loop = g_main_loop_new(m_context, FALSE);
        std::promise<bool> ready;
        auto served = ready.get_future();
        m_thread = std::thread([this, &ready] {
            // GDBus delivers method calls to the context that is the thread's default when the
            // object is registered, so this must come before the registration.
            g_main_context_push_thread_default(m_context);
            // The address is that of a message bus, not of a single peer, so the connection has to
            // log in as a client and greet the bus before it can own a name.
            m_bus = g_dbus_connection_new_for_address_sync(
                m_address.c_str(),
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
            bool ok = m_bus != nullptr;
            if (ok) {
                GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
                    "<node><interface name='org.freedesktop.portal.Settings'>"
                    "<method name='ReadOne'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
                    "<arg type='v' direction='out'/></method>"
                    "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
                    "</interface></node>",
                    nullptr);
                // Lambdas without captures can serve as C callbacks; the object arrives as self,
                // the user data given at registration. The reply holds m_scheme whatever the
                // caller asked for, in the "ReadOne reply" shape tested above.
                static const GDBusInterfaceVTable vtable = {
                    [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                       GDBusMethodInvocation* invocation, gpointer self) {
                        g_dbus_method_invocation_return_value(
                            invocation,
                            g_variant_new("(v)", g_variant_new_uint32(static_cast<FakePortalBus*>(self)->m_scheme)));
                    },
                    nullptr, nullptr, {}};
                // The object is registered before the name is requested, so whoever finds the name
                // owned also finds the object. A registration id of 0 means failure.
                ok = g_dbus_connection_register_object(m_bus, "/org/freedesktop/portal/desktop",
                                                       node->interfaces[0], &vtable, this, nullptr, nullptr) > 0;
                g_dbus_node_info_unref(node);
                // A null reply, from an error or after 2000 ms, makes servePortal return false.
                GVariant* reply = g_dbus_connection_call_sync(
                    m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                    g_variant_new("(su)", "org.freedesktop.portal.Desktop", 0u), G_VARIANT_TYPE("(u)"),
                    G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
                ok = ok && reply;
                if (reply)
                    g_variant_unref(reply);
            }
            // Set on failure too, or the caller would wait forever. The loop also runs in that
            // case, so the destructor can end the thread the same way.
            ready.set_value(ok);
            g_main_loop_run(m_loop);
            if (m_bus)
                g_object_unref(m_bus);
            g_main_context_pop_thread_default(m_context);
        });
        return served.get();
    }

    // Needs a successful servePortal, which sets m_bus. The null destination broadcasts the signal
    // to whoever subscribed, and the flush sends it out before the test goes on.
    void emitColorScheme(uint32_t scheme) {
        g_dbus_connection_emit_signal(m_bus, nullptr, "/org/freedesktop/portal/desktop",
                                      "org.freedesktop.portal.Settings", "SettingChanged",
                                      g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                                    g_variant_new_uint32(scheme)),
                                      nullptr);
        g_dbus_connection_flush_sync(m_bus, nullptr, nullptr);
    }

private:
    // 0 means no daemon is running, so there is nothing to end.
    pid_t m_daemon = 0;
    std::string m_address;
    uint32_t m_scheme = 0;
    GMainContext* m_context = nullptr;
    // Null until servePortal is called; the destructor takes it as the sign that there is a thread
    // to stop.
    GMainLoop* m_loop = nullptr;
    GDBusConnection* m_bus = nullptr;
    std::thread m_thread;
};

} // namespace

TEST(DesktopAppearance, FollowsThePortalOverTheSessionBus) {
    foundation::ScopedPlatform platform(foundation::DeviceIdiom::Tablet);
    uitest::TempDir dir;
    // Declared before the appearance and the variables, so the bus is destroyed after them.
    FakePortalBus bus(dir.path());
    if (!bus.running())
        GTEST_SKIP() << "dbus-daemon is not installed";
    // The portal must own its name before followDesktop asks for the scheme; the 1 it serves is
    // the dark expected below.
    ASSERT_TRUE(bus.servePortal(1));
    ScopedVariables env{{"DBUS_SESSION_BUS_ADDRESS", bus.address().c_str()}};
    DesktopAppearance appearance;
    appearance.followDesktop();
    appearance.waitForDesktop(5);
    EXPECT_EQ(foundation::Platform::appearance(), Appearance::Dark);

    bus.emitColorScheme(2);
    auto& loop = foundation::RunLoop::main();
    // The signal arrives through the main run loop, so the loop is turned in short steps until the
    // appearance changes, at most 500 times 0.01 s, or about 5 seconds.
    for (int i = 0; i < 500 && foundation::Platform::appearance() == Appearance::Dark; ++i)
        loop.runOnce(0.01);
    EXPECT_EQ(foundation::Platform::appearance(), Appearance::Light);
}

namespace {
// The text only goes down to the minute, so seconds are added afterwards. It is read in the local
// zone, and must be valid because the result is dereferenced unchecked.
foundation::Date at(const char* localMinute, double seconds = 0) {
    return foundation::Calendar::dateFromLocalMinuteText(localMinute)->addingTimeInterval(seconds);
}
} // namespace

TEST(DayChangeWatcher, TellsOfTheNewDayAtMidnightAfterAClockJumpAndWithinTheHour) {
    uitest::ManualTime time;
    foundation::ScopedEnvironment env("en_US", "Europe/Berlin");
    // The watcher is created at 23:59:30, so midnight is 30 seconds of loop time away: 29 seconds
    // bring no call, and 2 more bring one.
    foundation::ScopedFixedClock clock(at("2026-12-20T23:59", 30));
    auto& loop = foundation::RunLoop::main();
    int newDays = 0;
    host::DayChangeWatcher watcher([&] { ++newDays; });
    // The fixed clock is moved by hand along with the loop's time.
    foundation::Clock::fix(at("2026-12-20T23:59", 59));
    loop.advance(29);
    EXPECT_EQ(newDays, 0);
    // The clock moves before the loop does, so a timer firing during the advance already reads the
    // new date.
    foundation::Clock::fix(at("2026-12-21T00:00", 1));
    loop.advance(2);
    EXPECT_EQ(newDays, 1);
    // Ten more minutes within the same day must not tell of it again.
    loop.advance(600);
    EXPECT_EQ(newDays, 1);

    // The wall clock jumps (a resume): the next check sees it, once.
    foundation::Clock::fix(at("2026-12-23T10:00"));
    // The date goes from the 21st to the 23rd, yet two skipped days make one call, and the second
    // check finds the day already told.
    watcher.check();
    watcher.check();
    EXPECT_EQ(newDays, 2);
    // Unseen jumps are caught by the hourly tick.
    foundation::Clock::fix(at("2026-12-24T10:00"));
    // Nobody calls check() here; one second past the longest tick is enough for the watcher's own
    // timer to notice.
    loop.advance(host::DayChangeWatcher::MaxTickSeconds + 1);
    EXPECT_EQ(newDays, 3);
}

TEST(QuitSignals, ASignalIsServedByTheRunLoopNotInsideTheHandler) {
    auto& loop = foundation::RunLoop::main();
    int quits = 0;
    // The object must exist before the signal is raised, since the default action of SIGTERM would
    // end the test process.
    host::QuitSignals signals([&] {
        ++quits;
        loop.stop();
    });
    EXPECT_FALSE(host::QuitSignals::received());
    // raise returns only after the handler has run, so received() is true at once while the
    // callback is still waiting for the loop.
    std::raise(SIGTERM);
    EXPECT_TRUE(host::QuitSignals::received());
    EXPECT_EQ(quits, 0);
    // Gives the loop at most 20 times 0.05 s, about one second, to serve the signal.
    for (int i = 0; i < 20 && quits == 0; ++i)
        loop.runOnce(0.05);
    EXPECT_EQ(quits, 1);
}

TEST(SdlHost, OnlyARealDisplayOrADriverTheUserChoseCounts) {
    struct Case {
        const char* display;
        const char* wayland;
        const char* driver;
        bool available;
    };
    // Empty names count like unset ones. A chosen driver is enough without any display.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, false}, {"", "", nullptr, false},       {":0", nullptr, nullptr, true},
        {nullptr, "wayland-0", nullptr, true}, {nullptr, nullptr, "offscreen", true},
    };
    for (const auto& c : cases) {
        ScopedVariables env{{"DISPLAY", c.display}, {"WAYLAND_DISPLAY", c.wayland}, {"SDL_VIDEODRIVER", c.driver}};
        std::string why;
        EXPECT_EQ(host::SdlHost::displayAvailable(why), c.available) << (c.display ? c.display : "-");
        // The reason is filled in exactly when there is no display, so callers have something to
        // show.
        EXPECT_EQ(why.empty(), c.available);
    }
    // A display named but not there: SDL would fall back to a window nobody sees.
    ScopedVariables gone{{"DISPLAY", ":9876"}, {"WAYLAND_DISPLAY", nullptr}, {"SDL_VIDEODRIVER", nullptr}};
    // A failed opening does not throw: it shows in isOpen() and error(), and window() is still
    // there to be used.
    host::SdlHost sdl({200, 200}, "test");
    EXPECT_FALSE(sdl.isOpen());
    EXPECT_FALSE(sdl.error().empty());
    ASSERT_TRUE(sdl.window());
}

TEST(SdlHost, X11ScaleComesFromGdkScaleOrXftDpiAsGtkTakesIt) {
    struct Case {
        const char* gdkScale;
        const char* resources;
        double scale;
    };
    // The scale is Xft.dpi divided by 96, held between 1 and 4: 144 gives 1.5 and 120 gives 1.25,
    // while 72 would give 0.75 and becomes 1, and 960 would give 10 and becomes 4. A whole
    // GDK_SCALE wins over the resources within the same limits, so "9" gives 4; "1.5" is passed
    // over and 192 dpi gives 2.
    const Case cases[] = {
        {nullptr, nullptr, 1},
        {nullptr, "Xft.dpi:\t192\n", 2},
        {nullptr, "Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 1.5},
        {nullptr, "Xft.dpi:\t120", 1.25},           // the last line needs no newline
        {nullptr, "Xft.dpi:\t96\n", 1},
        {nullptr, "Xft.dpi:\t72\n", 1},             // never smaller than the points
        {nullptr, "Xft.dpi:\t960\n", 4},            // nor beyond 4
        {nullptr, "Xft.dpi:\tlots\n", 1},
        {nullptr, "*dpi:\t192\nXterm.dpi:\t192\n", 1}, // only Xft.dpi counts
        {"2", "Xft.dpi:\t96\n", 2},                  // GDK_SCALE first
        {"1", "Xft.dpi:\t192\n", 1},
        {"", "Xft.dpi:\t192\n", 2},                  // set but empty: as if unset
        {"1.5", "Xft.dpi:\t192\n", 2},               // GTK takes whole numbers only
        {"0", nullptr, 1},
        {"9", nullptr, 4},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(host::SdlHost::x11Scale(c.gdkScale, c.resources), c.scale)
            << (c.gdkScale ? c.gdkScale : "-") << " / " << (c.resources ? c.resources : "-");
}
