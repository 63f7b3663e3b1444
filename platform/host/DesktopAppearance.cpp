/*
 * Chooses between light and dark and passes the result to the application's windows. Three sources
 * feed the choice: a forced value, a stored setting and the desktop's colour scheme, which a
 * separate thread reads from the settings portal over D-Bus. That thread posts its answers to the
 * main run loop, where desktopColorSchemeChanged() stores them. A change in any source ends in
 * update(), which collects the windows that still exist, asks resolved() for the winner and calls
 * apply().
 */
#include "platform/host/DesktopAppearance.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace host {

using foundation::Appearance;

namespace {

constexpr const char* PortalName = "org.freedesktop.portal.Desktop";
constexpr const char* PortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* SettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* AppearanceNamespace = "org.freedesktop.appearance";
constexpr const char* ColorSchemeKey = "color-scheme";
constexpr int CallTimeoutMs = 2000;

// The portal defines 1 as a preference for dark, 2 for light and 0 for none; all but 1, unknown
// numbers included, give Light.
Appearance fromColorScheme(uint32_t scheme) { return scheme == 1 ? Appearance::Dark : Appearance::Light; }

// The session bus's address, without starting one: GLib would otherwise try
// to launch a bus for the X display when none is named.
std::string sessionBusAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return address;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::string path = std::string(runtime) + "/bus";
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
            // Characters such as commas and semicolons separate the parts of a D-Bus address, so
            // the path must be escaped.
            gchar* escaped = g_dbus_address_escape_value(path.c_str());
            std::string address = std::string("unix:path=") + escaped;
            g_free(escaped);
            return address;
        }
    }
    // Portal::run() takes an empty address as "no bus" and answers at once without a scheme.
    return {};
}

// The name of the image resource an image was looked up by: "Page Left" for "Page Left@dark@2x.png".
std::string resourceStem(const std::string& fileName) {
    std::string stem = fileName.substr(0, fileName.rfind('.'));
    // The order matters: "Page Left@dark@2x" loses "@2x" first, which brings "@dark" to the end
    // for the second pass. Tried the other way round, "@dark" would stay.
    for (const char* suffix : {"@2x", "@dark"})
        if (stem.size() > std::strlen(suffix) && stem.ends_with(suffix))
            stem.resize(stem.size() - std::strlen(suffix));
    return stem;
}

// Looks each named image up again by its stem and walks down the whole view tree. apply() must set
// the platform appearance first, since the lookup is made under it. Images without a name are left
// alone, and an unchanged name means there is nothing to swap.
void reloadNamedImages(ui::View& view) {
    if (auto* imageView = dynamic_cast<ui::ImageView*>(&view)) {
        if (const auto& image = imageView->image(); image && !image->name().empty()) {
            auto again = ui::Image::imageNamed(resourceStem(image->name()));
            if (again && again->name() != image->name())
                imageView->setImage(again);
        }
    }
    for (const auto& sub : view.subviews())
        reloadNamedImages(*sub);
}

} // namespace

// Talks to the portal on a thread of its own with its own GLib main context;
// answers go to the main run loop.
struct DesktopAppearance::Portal {
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    std::thread thread;
    std::function<void(uint32_t)> deliver; // any thread

    std::mutex mutex;
    std::condition_variable answered;
    bool hasAnswer = false;
    std::optional<uint32_t> firstScheme;

    // A direct g_main_loop_quit() would be lost if the thread had not reached g_main_loop_run()
    // yet, while a queued source waits until the loop starts. The join must come before the
    // unrefs, as the thread uses both the loop and the context.
    ~Portal() {
        // A source queued on the context quits the loop whether or not it runs yet.
        GSource* quit = g_idle_source_new();
        g_source_set_callback(
            quit,
            [](gpointer loop) {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop, nullptr);
        g_source_attach(quit, context);
        g_source_unref(quit);
        if (thread.joinable())
            thread.join();
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    // The first call, even one without a scheme, settles firstScheme and wakes waitForDesktop().
    // Later calls leave it as it is and reach the application through deliver, which is skipped
    // when there is no scheme.
    void answer(std::optional<uint32_t> scheme) {
        {
            std::lock_guard lock(mutex);
            if (!hasAnswer) {
                hasAnswer = true;
                firstScheme = scheme;
            }
        }
        answered.notify_all();
        if (scheme && deliver)
            deliver(*scheme);
    }

    static void onSettingChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                 GVariant* parameters, gpointer self) {
        // g_variant_get() needs a value that matches its format, so other shapes are turned away
        // first. The two "&s" strings point into parameters and are not freed; the "v" is a new
        // reference and is released below.
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)")))
            return;
        const gchar* nameSpace = nullptr;
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        g_variant_get(parameters, "(&s&sv)", &nameSpace, &key, &value);
        if (std::strcmp(nameSpace, AppearanceNamespace) == 0 && std::strcmp(key, ColorSchemeKey) == 0)
            if (auto scheme = colorSchemeFromVariant(value))
                static_cast<Portal*>(self)->answer(scheme);
        g_variant_unref(value);
    }

    // The reply arrives in the context that is the thread's default during this call. `this` stays
    // valid until then because the destructor joins the thread.
    void read(GDBusConnection* bus, const char* method) {
        g_dbus_connection_call(bus, PortalName, PortalPath, SettingsInterface, method,
                               g_variant_new("(ss)", AppearanceNamespace, ColorSchemeKey), G_VARIANT_TYPE("(v)"),
                               G_DBUS_CALL_FLAGS_NONE, CallTimeoutMs, nullptr,
                               std::strcmp(method, "ReadOne") == 0 ? onReadOne : onRead, this);
    }

    static void onReadOne(GObject* bus, GAsyncResult* result, gpointer self) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
        if (!reply && g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) {
            // Portals before version 2 only have Read.
            g_error_free(error);
            // The second call gets its own timeout, and no answer is given until it ends.
            static_cast<Portal*>(self)->read(G_DBUS_CONNECTION(bus), "Read");
            return;
        }
        finishRead(reply, error, self);
    }

    static void onRead(GObject* bus, GAsyncResult* result, gpointer self) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
        finishRead(reply, error, self);
    }

    // An error of any kind, a timeout included, becomes an answer without a scheme, so that a
    // waiter is released early.
    static void finishRead(GVariant* reply, GError* error, gpointer self) {
        if (error)
            g_error_free(error);
        // No portal, or one without the setting: the desktop has no preference.
        static_cast<Portal*>(self)->answer(reply ? colorSchemeFromVariant(reply) : std::nullopt);
        if (reply)
            g_variant_unref(reply);
    }

    void run(std::string address) {
        // GLib sends call results and signals to the thread's default context, so this must come
        // before the connection is used. Both ways out pop it again.
        g_main_context_push_thread_default(context);
        GError* error = nullptr;
        GDBusConnection* bus =
            address.empty() ? nullptr
                            : g_dbus_connection_new_for_address_sync(
                                  address.c_str(),
                                  GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                  nullptr, nullptr, &error);
        if (error)
            g_error_free(error);
        if (!bus) {
            answer(std::nullopt);
            g_main_context_pop_thread_default(context);
            return;
        }
        // Subscribed before the first read, so a change made between the two is not missed.
        const guint subscription = g_dbus_connection_signal_subscribe(
            bus, PortalName, SettingsInterface, "SettingChanged", PortalPath, AppearanceNamespace,
            G_DBUS_SIGNAL_FLAGS_NONE, onSettingChanged, this, nullptr);
        read(bus, "ReadOne");
        g_main_loop_run(loop);
        g_dbus_connection_signal_unsubscribe(bus, subscription);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
        // Let finished calls release what they hold before the context goes.
        while (g_main_context_iteration(context, FALSE)) {
        }
        g_main_context_pop_thread_default(context);
    }
};

DesktopAppearance::DesktopAppearance() = default;

// Blocks already posted to the main loop see the flag as false and do nothing. Resetting the
// portal then joins its thread, so no new ones are posted.
DesktopAppearance::~DesktopAppearance() {
    *m_alive = false;
    m_portal.reset();
}

void DesktopAppearance::setForced(std::optional<Appearance> appearance) {
    m_forced = appearance;
    update();
}

// The pointer is kept, so the defaults must outlive this object.
void DesktopAppearance::followSetting(foundation::UserDefaults& defaults) {
    m_defaults = &defaults;
    auto read = [this] {
        const auto value = m_defaults->stringForKey(SettingKey);
        // Cleared first, so an absent or unknown text leaves no setting and the desktop decides.
        m_setting.reset();
        if (value == SettingLight)
            m_setting = Appearance::Light;
        else if (value == SettingDark)
            m_setting = Appearance::Dark;
    };
    read();
    // Runs for a change of any key in these defaults; when the outcome is the same, apply()
    // returns at once.
    m_settingObserver = foundation::NotificationCenter::defaultCenter().addObserver(
        foundation::UserDefaults::didChangeNotification, &defaults,
        [this, read, alive = std::weak_ptr<bool>(m_alive)](const foundation::Notification&) {
            if (!alive.lock())
                return;
            read();
            update();
        });
    update();
}

void DesktopAppearance::followDesktop() {
    if (m_portal)
        return;
    m_portal = std::make_unique<Portal>();
    // Set before the thread starts, because the thread reads it without a lock. It runs on that
    // thread, so it just posts, and the state is changed on the main loop.
    m_portal->deliver = [alive = std::weak_ptr<bool>(m_alive), this](uint32_t scheme) {
        foundation::RunLoop::main().post([alive, this, scheme] {
            if (auto a = alive.lock(); a && *a)
                desktopColorSchemeChanged(scheme);
        });
    };
    // The address argument is worked out here on the calling thread, so the new thread does not
    // read the environment for it.
    m_portal->thread = std::thread(&Portal::run, m_portal.get(), sessionBusAddress());
}

void DesktopAppearance::waitForDesktop(double seconds) {
    if (!m_portal)
        return;
    std::unique_lock lock(m_portal->mutex);
    // The predicate covers an answer that came before the wait as well as a wake-up without one.
    // After a timeout firstScheme is empty and the appearance stays as it was.
    m_portal->answered.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return m_portal->hasAnswer; });
    const auto scheme = m_portal->firstScheme;
    lock.unlock();
    if (scheme)
        desktopColorSchemeChanged(*scheme);
}

void DesktopAppearance::addWindow(const std::shared_ptr<ui::Window>& window) { m_windows.push_back(window); }

// Stored even while a forced value or a setting hides it, so it takes effect as soon as those are
// cleared.
void DesktopAppearance::desktopColorSchemeChanged(uint32_t colorScheme) {
    m_desktop = fromColorScheme(colorScheme);
    update();
}

// Forced beats setting, and setting beats desktop: with nothing forced, a Light setting on a dark
// desktop gives Light.
Appearance DesktopAppearance::resolved() const {
    if (m_forced)
        return *m_forced;
    if (m_setting)
        return *m_setting;
    return m_desktop;
}

void DesktopAppearance::update() {
    // Strong references keep the windows alive through apply(), and the separate list stays valid
    // if m_windows changes meanwhile.
    std::vector<std::shared_ptr<ui::Window>> windows;
    for (const auto& weak : m_windows)
        if (auto window = weak.lock())
            windows.push_back(window);
    apply(resolved(), windows);
}

// Unwraps one layer per pass. A "Read" reply holding 1 goes from the tuple to a box, to a second
// box, to the uint32, and the fourth pass stops there; "ReadOne" has one box less. A signal's
// value is already bare. Each pass swaps one owned reference for the next, so the last unref
// balances the count.
std::optional<uint32_t> DesktopAppearance::colorSchemeFromVariant(GVariant* value) {
    if (!value)
        return std::nullopt;
    GVariant* current = g_variant_ref(value);
    // A reply's one-element tuple, then up to two boxes.
    for (int depth = 0; depth < 4; ++depth) {
        GVariant* inner = nullptr;
        if (g_variant_is_of_type(current, G_VARIANT_TYPE_VARIANT))
            inner = g_variant_get_variant(current);
        else if (depth == 0 && g_variant_is_of_type(current, G_VARIANT_TYPE_TUPLE) && g_variant_n_children(current) == 1)
            inner = g_variant_get_child_value(current, 0);
        else
            break;
        g_variant_unref(current);
        current = inner;
    }
    std::optional<uint32_t> scheme;
    if (g_variant_is_of_type(current, G_VARIANT_TYPE_UINT32))
        scheme = g_variant_get_uint32(current);
    g_variant_unref(current);
    return scheme;
}

void DesktopAppearance::apply(Appearance appearance, const std::vector<std::shared_ptr<ui::Window>>& windows) {
    // The process-wide appearance is the reference, so repeated answers cost nothing and do not
    // redraw the windows.
    if (foundation::Platform::appearance() == appearance)
        return;
    foundation::Platform::setAppearance(appearance);
    for (const auto& window : windows) {
        reloadNamedImages(*window);
        window->appearanceDidChange();
    }
}

} // namespace host
