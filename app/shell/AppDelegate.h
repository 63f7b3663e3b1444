#pragma once

#include "platform/ui/controllers/Application.h"

// Names of the notifications that turn the widget's URLs into actions.
inline constexpr const char* QMK_CLOSE_ALL_EVENT = "QMK_CLOSE_ALL_EVENT";
inline constexpr const char* QMK_NEW_ITEM_EVENT = "QMK_NEW_ITEM_EVENT";
inline constexpr const char* QMK_TODAY_EVENT = "QMK_TODAY_EVENT";

// The application's delegate: the look of page indicators, the calendar
// selection kept valid at every activation, the activation count with its
// rating request, and the two URL schemes.
class AppDelegate : public ui::ApplicationDelegate {
public:
    bool didFinishLaunchingWithOptions(ui::Application& application, const ui::LaunchOptions& options) override;
    void applicationDidBecomeActive(ui::Application& application) override;
    bool openURL(ui::Application& application, const std::string& url, const ui::OpenURLOptions& options) override;
    void buildMenuWithBuilder(ui::MenuBuilder& builder) override;

    // Counts this activation in "launch_count"; true on every twentieth.
    bool rateCondition();
};
