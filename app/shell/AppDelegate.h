#pragma once

#include "platform/foundation/Date.h"
#include "platform/ui/controllers/Application.h"

#include <optional>
#include <string>

// Names of the notifications that turn the widget's URLs into actions.
inline constexpr const char* QMK_CLOSE_ALL_EVENT = "QMK_CLOSE_ALL_EVENT";
inline constexpr const char* QMK_NEW_ITEM_EVENT = "QMK_NEW_ITEM_EVENT";
inline constexpr const char* QMK_TODAY_EVENT = "QMK_TODAY_EVENT";
// "QuillmarkEvent://ID?start=S&occurrence=O" (an alarm's notification): that
// event's day with its viewer open. userInfo: a ShowEventRequest.
inline constexpr const char* QMK_SHOW_EVENT = "QMK_SHOW_EVENT";

struct ShowEventRequest {
    std::string identifier;
    foundation::Date start;      // the day to show
    foundation::Date occurrence; // which occurrence of a series (its original start)
};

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
    // The request a QuillmarkEvent URL makes; nothing when it names no event.
    static std::optional<ShowEventRequest> showEventRequestFromURL(const std::string& url);
};
