#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/controllers/ViewController.h"
#include "platform/widgethost/WidgetHostOptions.h"
#include "platform/widgethost/WidgetProviding.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace widgethost {

class SharedSettingsWatcher;
class WidgetHostViewController;

// Stands in for the phone platform's Today-view host: shows one widget, asks it
// for fresh content at start, every few minutes and just after midnight,
// switches between its compact and expanded modes with the sizes it asks for,
// and opens URLs for it. Runs on the main run loop.
class WidgetHost : public ExtensionContext, public std::enable_shared_from_this<WidgetHost> {
public:
    using Options = WidgetHostOptions;
    // Opens a URL in the application of its scheme; true when it was handed over.
    using URLOpener = std::function<bool(const std::string& url)>;

    static std::shared_ptr<WidgetHost> create(WidgetInstance widget, Options options, URLOpener opener);
    ~WidgetHost() override;
    WidgetHost(const WidgetHost&) = delete;
    WidgetHost& operator=(const WidgetHost&) = delete;

    // The controller to show in a window: the host's frame with the widget inside.
    std::shared_ptr<ui::ViewController> rootViewController() const;
    const WidgetInstance& widget() const { return m_widget; }

    // Loads the widget, sends its display mode, asks for a first update and starts the timers.
    void start();
    // Stops asking for updates.
    void stop();
    // Asks the widget for fresh content now, then re-sends its display mode so its size follows.
    void requestUpdate();
    uint64_t updateCount() const { return m_updates; }
    // The user's "Show more" / "Show less".
    void setActiveDisplayMode(WidgetDisplayMode mode);
    void toggleDisplayMode();

    // The area the widget has now and the size of the whole host window.
    ui::Size widgetSize() const { return m_widgetSize; }
    ui::Size windowSize() const;
    // Runs when the window size changes (the window backend resizes).
    void setWindowSizeHandler(std::function<void(ui::Size)> handler) { m_sizeHandler = std::move(handler); }
    // The widget's content as lines of text (status bars, --print).
    std::vector<std::string> textLines() const;
    // Seconds from `now` to just after the next local midnight.
    static double secondsUntilAfterMidnight(foundation::Date now);
    // URLs the widget asked to open, in order (for diagnostics and tests).
    const std::vector<std::string>& openedURLs() const { return m_openedURLs; }

    // --- ExtensionContext ---
    bool supportsDisplayModes() const override { return m_options.displayModes; }
    WidgetDisplayMode widgetLargestAvailableDisplayMode() const override { return m_largest; }
    void setWidgetLargestAvailableDisplayMode(WidgetDisplayMode mode) override;
    WidgetDisplayMode widgetActiveDisplayMode() const override { return m_active; }
    ui::Size widgetMaximumSizeForDisplayMode(WidgetDisplayMode mode) const override;
    void openURL(const std::string& url, std::function<void(bool success)> completionHandler) override;

private:
    WidgetHost(WidgetInstance widget, Options options, URLOpener opener);
    void announceDisplayMode();
    void applyPreferredSize();
    void scheduleMidnight();

    WidgetInstance m_widget;
    Options m_options;
    URLOpener m_opener;
    std::shared_ptr<WidgetHostViewController> m_root;
    WidgetDisplayMode m_largest = WidgetDisplayMode::Compact;
    WidgetDisplayMode m_active = WidgetDisplayMode::Compact;
    ui::Size m_widgetSize;
    std::function<void(ui::Size)> m_sizeHandler;
    foundation::RunLoop::Id m_periodicTimer = 0;
    foundation::RunLoop::Id m_midnightTimer = 0;
    bool m_started = false;
    uint64_t m_updates = 0;
    std::vector<std::string> m_openedURLs;
    std::unique_ptr<SharedSettingsWatcher> m_settingsWatcher;
};

} // namespace widgethost
