/*
 * Reacts to the application's launch, activation and incoming URLs. An activation rechecks the
 * saved calendars and advances a stored counter that now and then asks for a rating. A URL is
 * either a calendar file, which opens the import sheet at once, or a command that becomes
 * notifications: first one to close everything, then one for the wanted screen. Commands pass
 * through the unsaved-changes check when there is a root controller, so they may take effect after
 * openURL has returned.
 */
#include "app/shell/AppDelegate.h"

#include "app/import/ImportSheetViewController.h"
#include "app/shell/OpenProgramWithOptions.h"
#include "core/EventStoreSingleton.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/FileURL.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Platform.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/controllers/AppWindow.h"
#include "platform/ui/controllers/PageControl.h"
#include "platform/ui/controllers/UnsavedChanges.h"

#include <cmath>
#include <cstdlib>
#include <limits>

bool AppDelegate::didFinishLaunchingWithOptions(ui::Application&, const ui::LaunchOptions&) {
    // From version 13 on the dots use the semantic label and background colours; before that,
    // fixed black on white.
    bool modern = foundation::Platform::systemVersion() >= 13;
    auto& look = ui::PageControl::appearance();
    look.pageIndicatorTintColor = foundation::Color::lightGrey();
    look.currentPageIndicatorTintColor = modern ? foundation::Color::label() : foundation::Color::black();
    look.backgroundColor = modern ? foundation::Color::systemBackground() : foundation::Color::white();
    return true;
}

void AppDelegate::applicationDidBecomeActive(ui::Application&) {
    // The store is touched only once access to it has been granted.
    if (EventStoreSingleton::isAuthorized())
        EventStoreSingleton::sharedInstance()->checkCalendarsSavedOrSaveAll();
    if (rateCondition()) {
        // The desktop has no store-review prompt unless something registers one.
        auto type = foundation::ClassRegistry::classFromString("SKStoreReviewController");
        // Both the class and the selector are looked up by name, so a missing one just means no
        // prompt.
        if (type && type->respondsToSelector("requestReview"))
            type->perform("requestReview");
    }
}

// Each call writes the raised count back, so call it once per activation. A first call, with
// nothing stored, counts as 1.
bool AppDelegate::rateCondition() {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    int64_t count = 1;
    if (defaults.objectForKey("launch_count")) {
        // The count stops at the largest number rather than wrapping round.
        const int64_t stored = defaults.integerForKey("launch_count");
        count = stored < std::numeric_limits<int64_t>::max() ? stored + 1 : stored;
    }
    defaults.setInteger(count, "launch_count");
    // True at 20, 40, 60 and so on. The largest int64_t leaves 7, so a count stuck there asks no
    // more.
    return count % 20 == 0;
}

bool AppDelegate::openURL(ui::Application&, const std::string& url, const ui::OpenURLOptions&) {
    auto scheme = ui::Application::schemeOfURL(url);
    // Schemes are case-insensitive: desktop handlers pass them in lower case.
    const bool addNew = ui::Application::schemeEquals(scheme, "QuillmarkNew");
    const bool today = ui::Application::schemeEquals(scheme, "QuillmarkToday");
    std::optional<ShowEventRequest> show;
    if (ui::Application::schemeEquals(scheme, "QuillmarkEvent")) {
        // An alarm's notification: the event's day with its viewer.
        show = showEventRequestFromURL(url);
        // A malformed event URL is turned down before anything on screen is closed.
        if (!show)
            return false;
    } else if (!addNew && !today) {
        // A calendar file: its import sheet over whatever is showing, which stays as it is.
        if (auto path = foundation::FileURL::toPath(url))
            return ImportSheetViewController::openFile(*path);
        return true;
    }
    // Captures copies, not references, because it may run after this call has ended.
    auto act = [addNew, show] {
        auto& center = foundation::NotificationCenter::defaultCenter();
        center.post(QMK_CLOSE_ALL_EVENT);
        if (show) {
            center.post(QMK_SHOW_EVENT, nullptr, *show);
        } else if (addNew) {
            // Set before the post, so the flag is already in place when observers hear of the new
            // item.
            OpenProgramWithOptions::sharedInstance().setAddEventWindow(true);
            center.post(QMK_NEW_ITEM_EVENT);
        } else {
            center.post(QMK_TODAY_EVENT);
        }
    };
    // Closing everything would throw away what an open editor holds: the URL waits until it is dealt with.
    auto root = window() ? window()->rootViewController() : nullptr;
    if (root)
        ui::UnsavedChanges::whenNoUnsavedChanges(root, act);
    else
        act();
    return true;
}

std::optional<ShowEventRequest> AppDelegate::showEventRequestFromURL(const std::string& url) {
    const auto begin = url.find("://");
    if (begin == std::string::npos)
        return std::nullopt;
    const auto query = url.find('?', begin + 3);
    auto hex = [](char c) -> int {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    ShowEventRequest r;
    const std::string coded = url.substr(begin + 3, query == std::string::npos ? std::string::npos : query - begin - 3);
    for (size_t i = 0; i < coded.size(); ++i) {
        // Only a "%" with two hex digits after it is decoded, "%2F" to 2 * 16 + 15 = 47, a slash;
        // any other "%" stays as it is.
        if (coded[i] == '%' && i + 2 < coded.size() && hex(coded[i + 1]) >= 0 && hex(coded[i + 2]) >= 0) {
            r.identifier += static_cast<char>(hex(coded[i + 1]) * 16 + hex(coded[i + 2]));
            i += 2;
        } else {
            r.identifier += coded[i];
        }
    }
    std::optional<double> start, occurrence;
    // Here `at` rests on the "?" or "&" before a pair, hence the at + 1 below. Without a query it
    // is npos and the loop is skipped.
    size_t at = query;
    while (at != std::string::npos && at < url.size()) {
        const size_t next = url.find('&', at + 1);
        const std::string pair = url.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        const auto eq = pair.find('=');
        if (eq != std::string::npos) {
            char* end = nullptr;
            const std::string value = pair.substr(eq + 1);
            const double v = std::strtod(value.c_str(), &end);
            // The whole value must be a finite number: "12x" and "inf" are ignored. An empty value
            // needs its own test, since strtod would stop at its end and yield 0. When a key is
            // repeated, the last valid value wins.
            if (end && *end == '\0' && !value.empty() && std::isfinite(v)) {
                if (pair.compare(0, eq, "start") == 0)
                    start = v;
                else if (pair.compare(0, eq, "occurrence") == 0)
                    occurrence = v;
            }
        }
        at = next;
    }
    // The identifier and the start are required; a missing occurrence falls back to the start.
    if (r.identifier.empty() || !start)
        return std::nullopt;
    r.start = foundation::Date::fromSecondsSince1970(*start);
    r.occurrence = foundation::Date::fromSecondsSince1970(occurrence.value_or(*start));
    return r;
}

void AppDelegate::buildMenuWithBuilder(ui::MenuBuilder& builder) {
    for (const char* menu : {"File", "Services", "Format", "Toolbar", "Help"})
        builder.removeMenuForIdentifier(menu);
}
