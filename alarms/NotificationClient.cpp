/*
 * Talks to the notification server by D-Bus calls and signals. connect must succeed first: it
 * takes the session bus, subscribes to the user's answers and watches the server's name, after
 * which GLib delivers events through the main loop. Each time the server appears its capabilities
 * are read, and the markup flag they set decides how notify writes the body. notify hands the
 * server's id to its callback; the same id comes back in the signals and goes into close.
 */
#include "NotificationClient.h"

#include <memory>

namespace alarms {

namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// Goes through the text once, so the ampersand that begins an entity is not escaped a second time.
// Bytes of longer UTF-8 characters never match these cases.
std::string escapeMarkup(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

bool NotificationClient::connect(std::string& problem) {
    GError* error = nullptr;
    m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!m_bus) {
        problem = error ? error->message : "no session bus";
        g_clear_error(&error);
        return false;
    }
    // The ids are kept because the destructor must end these subscriptions, whose callbacks hold
    // this as a bare pointer.
    m_actionSub = g_dbus_connection_signal_subscribe(m_bus, nullptr, kName, "ActionInvoked", kPath, nullptr,
                                                     G_DBUS_SIGNAL_FLAGS_NONE, onSignal, this, nullptr);
    m_closedSub = g_dbus_connection_signal_subscribe(m_bus, nullptr, kName, "NotificationClosed", kPath, nullptr,
                                                     G_DBUS_SIGNAL_FLAGS_NONE, onSignal, this, nullptr);
    // Not started on demand: a desktop without a server gets one line, and we wait for one to appear.
    m_watch = g_bus_watch_name_on_connection(m_bus, kName, G_BUS_NAME_WATCHER_FLAGS_NONE, onAppeared, onVanished,
                                             this, nullptr);
    return true;
}

NotificationClient::~NotificationClient() {
    if (m_watch) {
        g_bus_unwatch_name(m_watch);
    }
    if (m_bus) {
        g_dbus_connection_signal_unsubscribe(m_bus, m_actionSub);
        g_dbus_connection_signal_unsubscribe(m_bus, m_closedSub);
        // Sends out what is still queued, such as a CloseNotification issued just before, while
        // the connection is still referenced.
        g_dbus_connection_flush_sync(m_bus, nullptr, nullptr);
        g_object_unref(m_bus);
    }
}

void NotificationClient::onAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
    auto* c = static_cast<NotificationClient*>(self);
    c->m_present = true;
    // Comes before the handler, which may call notify at once and needs the markup flag of this
    // server, not of one before it.
    c->readCapabilities();
    if (c->m_handlers.serverChanged) {
        c->m_handlers.serverChanged(true);
    }
}

// GLib also calls this at the start when nobody owns the name, so serverChanged(false) can come
// without a true before it.
void NotificationClient::onVanished(GDBusConnection*, const gchar*, gpointer self) {
    auto* c = static_cast<NotificationClient*>(self);
    c->m_present = false;
    if (c->m_handlers.serverChanged) {
        c->m_handlers.serverChanged(false);
    }
}

void NotificationClient::readCapabilities() {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(m_bus, kName, kPath, kName, "GetCapabilities", nullptr,
                                                  G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    // Cleared before the reply is checked, so a server that does not answer within 2000 ms is
    // treated as one without markup. The call blocks its thread while it waits.
    m_markup = false;
    if (!reply) {
        g_clear_error(&error);
        return;
    }
    GVariantIter* iter = nullptr;
    const gchar* cap = nullptr;
    g_variant_get(reply, "(as)", &iter);
    // "&s" lends a pointer into the reply's data, so the reply is released after the loop.
    while (g_variant_iter_next(iter, "&s", &cap)) {
        if (g_strcmp0(cap, "body-markup") == 0) {
            m_markup = true;
        }
    }
    g_variant_iter_free(iter);
    g_variant_unref(reply);
}

void NotificationClient::onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                                  GVariant* parameters, gpointer self) {
    auto* c = static_cast<NotificationClient*>(self);
    // The type is checked before unpacking, since g_variant_get requires a format that fits the
    // value; other shapes are ignored.
    if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        guint32 id = 0;
        const gchar* action = nullptr;
        g_variant_get(parameters, "(u&s)", &id, &action);
        if (c->m_handlers.actionInvoked) {
            c->m_handlers.actionInvoked(id, action ? action : "");
        }
    } else if (g_strcmp0(signal, "NotificationClosed") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        guint32 id = 0, reason = 0;
        g_variant_get(parameters, "(uu)", &id, &reason);
        if (c->m_handlers.closed) {
            c->m_handlers.closed(id, reason);
        }
    }
}

void NotificationClient::notify(const Notification& n, std::function<void(uint32_t, const std::string&)> done) {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // The server expects one flat list with id and label in turn, so two actions make four
    // strings.
    for (const auto& [id, label] : n.actions) {
        g_variant_builder_add(&actions, "s", id.c_str());
        g_variant_builder_add(&actions, "s", label.c_str());
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(QM_APPLICATION_ID));
    g_variant_builder_add(&hints, "{sv}", "category", g_variant_new_string("x-quillmark.alarm"));
    if (n.persistent) {
        // Critical: servers keep it on screen until answered.
        g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(2));
        g_variant_builder_add(&hints, "{sv}", "resident", g_variant_new_boolean(TRUE));
    }
    if (!n.soundName.empty()) {
        g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(n.soundName.c_str()));
    }
    const std::string body = m_markup ? escapeMarkup(n.body) : n.body;
    // The 0u asks for a new notification instead of replacing one. The last value is the timeout:
    // 0 means no expiry, -1 leaves it to the server. g_variant_new consumes both builders.
    GVariant* params = g_variant_new("(susssasa{sv}i)", "Quillmark", 0u, QM_APPLICATION_ID, n.summary.c_str(), body.c_str(),
                                     &actions, &hints, n.persistent ? 0 : -1);
    // Moved to the heap because the answer arrives after notify has returned. The lambda's
    // unique_ptr takes it over and frees it on either path, so done runs once, with 0 and a reason
    // on failure.
    auto* callback = new std::function<void(uint32_t, const std::string&)>(std::move(done));
    g_dbus_connection_call(
        m_bus, kName, kPath, kName, "Notify", params, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000,
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(uint32_t, const std::string&)>> cb(
                static_cast<std::function<void(uint32_t, const std::string&)>*>(data));
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (!reply) {
                std::string problem = error ? error->message : "no answer";
                g_clear_error(&error);
                (*cb)(0, problem);
                return;
            }
            guint32 id = 0;
            g_variant_get(reply, "(u)", &id);
            g_variant_unref(reply);
            (*cb)(id, id ? std::string() : "the server gave no id");
        },
        callback);
}

void NotificationClient::close(uint32_t id) {
    // Id 0 is what a failed notify reports, so it can be passed here without effect. The answer to
    // the call is not awaited.
    if (!m_bus || !id) {
        return;
    }
    g_dbus_connection_call(m_bus, kName, kPath, kName, "CloseNotification", g_variant_new("(u)", id), nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr, nullptr);
}

} // namespace alarms
