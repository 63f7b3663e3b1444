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

#include <limits>

bool AppDelegate::didFinishLaunchingWithOptions(ui::Application&, const ui::LaunchOptions&) {
    bool modern = foundation::Platform::systemVersion() >= 13;
    auto& look = ui::PageControl::appearance();
    look.pageIndicatorTintColor = foundation::Color::lightGrey();
    look.currentPageIndicatorTintColor = modern ? foundation::Color::label() : foundation::Color::black();
    look.backgroundColor = modern ? foundation::Color::systemBackground() : foundation::Color::white();
    return true;
}

void AppDelegate::applicationDidBecomeActive(ui::Application&) {
    if (EventStoreSingleton::isAuthorized())
        EventStoreSingleton::sharedInstance()->checkCalendarsSavedOrSaveAll();
    if (rateCondition()) {
        // The desktop has no store-review prompt unless something registers one.
        auto type = foundation::ClassRegistry::classFromString("SKStoreReviewController");
        if (type && type->respondsToSelector("requestReview"))
            type->perform("requestReview");
    }
}

bool AppDelegate::rateCondition() {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    int64_t count = 1;
    if (defaults.objectForKey("launch_count")) {
        // The count stops at the largest number rather than wrapping round.
        const int64_t stored = defaults.integerForKey("launch_count");
        count = stored < std::numeric_limits<int64_t>::max() ? stored + 1 : stored;
    }
    defaults.setInteger(count, "launch_count");
    return count % 20 == 0;
}

bool AppDelegate::openURL(ui::Application&, const std::string& url, const ui::OpenURLOptions&) {
    auto scheme = ui::Application::schemeOfURL(url);
    // Schemes are case-insensitive: desktop handlers pass them in lower case.
    const bool addNew = ui::Application::schemeEquals(scheme, "QuillmarkNew");
    const bool today = ui::Application::schemeEquals(scheme, "QuillmarkToday");
    if (!addNew && !today) {
        // A calendar file: its import sheet over whatever is showing, which stays as it is.
        if (auto path = foundation::FileURL::toPath(url))
            return ImportSheetViewController::openFile(*path);
        return true;
    }
    auto act = [addNew] {
        auto& center = foundation::NotificationCenter::defaultCenter();
        center.post(QMK_CLOSE_ALL_EVENT);
        if (addNew) {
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

void AppDelegate::buildMenuWithBuilder(ui::MenuBuilder& builder) {
    for (const char* menu : {"File", "Services", "Format", "Toolbar", "Help"})
        builder.removeMenuForIdentifier(menu);
}
