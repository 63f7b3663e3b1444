#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace alarms {

// The desktop's notification server (org.freedesktop.Notifications) over
// GDBus on the GLib main loop: shows notifications with actions and hints,
// follows the server coming and going, and reports the user's answers.
class NotificationClient {
public:
    struct Notification {
        std::string summary;
        std::string body; // plain text; escaped here for servers that read markup
        std::vector<std::pair<std::string, std::string>> actions; // (id, label); "default" is a click
        std::string soundName;                                    // empty: no sound asked for
        bool persistent = true;                                   // stays until answered where the server allows it
    };
    struct Handlers {
        std::function<void(bool present)> serverChanged;
        std::function<void(uint32_t id, const std::string& action)> actionInvoked;
        // reason: 1 expired, 2 dismissed by the user, 3 closed by a call, 4 other
        std::function<void(uint32_t id, uint32_t reason)> closed;
    };

    // The session bus; false with a reason when there is none.
    bool connect(std::string& problem);
    void setHandlers(Handlers handlers) { m_handlers = std::move(handlers); }
    bool serverPresent() const { return m_present; }
    // Asynchronous; `done` gets the server's id, or 0 with a reason.
    void notify(const Notification& n, std::function<void(uint32_t id, const std::string& problem)> done);
    void close(uint32_t id);

    ~NotificationClient();

private:
    static void onAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer self);
    static void onVanished(GDBusConnection*, const gchar*, gpointer self);
    static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                         GVariant* parameters, gpointer self);
    void readCapabilities();

    GDBusConnection* m_bus = nullptr;
    guint m_watch = 0;
    guint m_actionSub = 0;
    guint m_closedSub = 0;
    bool m_present = false;
    bool m_markup = false;
    Handlers m_handlers;
};

} // namespace alarms
