#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Platform.h"
#include "platform/ui/Window.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _GVariant GVariant;

namespace foundation {
class UserDefaults;
}

namespace host {

// The light or dark appearance of a program on the desktop, in this order:
// what the command line forces, what the user's setting forces, the desktop's
// colour-scheme preference (the XDG desktop portal's "org.freedesktop.appearance"
// "color-scheme", read over the session bus and followed live), else light.
// A change repaints the windows it was given.
class DesktopAppearance {
public:
    // The setting's values; anything else follows the desktop.
    static constexpr const char* SettingKey = "pref_appearance";
    static constexpr const char* SettingLight = "light";
    static constexpr const char* SettingDark = "dark";

    DesktopAppearance();
    ~DesktopAppearance();
    DesktopAppearance(const DesktopAppearance&) = delete;
    DesktopAppearance& operator=(const DesktopAppearance&) = delete;

    // Forced by the command line: neither the setting nor the desktop is asked.
    void setForced(std::optional<foundation::Appearance> appearance);
    // Follows SettingKey in these defaults, live.
    void followSetting(foundation::UserDefaults& defaults);
    // Asks the desktop portal on a thread of its own and follows its changes.
    // No session bus or no portal: the desktop says light.
    void followDesktop();
    // Waits at most `seconds` for the portal's first answer and takes it, so
    // that the first frame has the right colours.
    void waitForDesktop(double seconds);
    // Windows to repaint when the appearance changes.
    void addWindow(const std::shared_ptr<ui::Window>& window);

    // Main thread: the portal's colour scheme (0 no preference, 1 dark, 2 light).
    void desktopColorSchemeChanged(uint32_t colorScheme);
    // The appearance the sources above give now.
    foundation::Appearance resolved() const;

    // The colour-scheme number in a portal reply or signal value: a "u", or
    // one inside one or two "v" boxes (the old Read method boxes twice).
    static std::optional<uint32_t> colorSchemeFromVariant(GVariant* value);
    // Sets the platform's appearance; when that changes it, images of image
    // views that have a variant for the other appearance are looked up again
    // and every view of the windows draws again.
    static void apply(foundation::Appearance appearance, const std::vector<std::shared_ptr<ui::Window>>& windows);

private:
    struct Portal;
    void update();

    std::optional<foundation::Appearance> m_forced;
    std::optional<foundation::Appearance> m_setting;
    foundation::Appearance m_desktop = foundation::Appearance::Light;
    foundation::UserDefaults* m_defaults = nullptr;
    foundation::ObserverToken m_settingObserver;
    std::vector<std::weak_ptr<ui::Window>> m_windows;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::unique_ptr<Portal> m_portal;
};

} // namespace host
