#include "app/shell/AppDelegate.h"

#include "app/import/ImportSheetViewController.h"
#include "app/shell/OpenProgramWithOptions.h"
#include "core/EventStoreSingleton.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/FileURL.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Platform.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/controllers/PageControl.h"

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
    auto& center = foundation::NotificationCenter::defaultCenter();
    if (scheme == "QuillmarkNew") {
        center.post(QMK_CLOSE_ALL_EVENT);
        OpenProgramWithOptions::sharedInstance().setAddEventWindow(true);
        center.post(QMK_NEW_ITEM_EVENT);
    } else if (scheme == "QuillmarkToday") {
        center.post(QMK_CLOSE_ALL_EVENT);
        center.post(QMK_TODAY_EVENT);
    } else if (auto path = foundation::FileURL::toPath(url)) {
        // A calendar file: its import sheet over whatever is showing, which stays as it is.
        return ImportSheetViewController::openFile(*path);
    }
    return true;
}

void AppDelegate::buildMenuWithBuilder(ui::MenuBuilder& builder) {
    for (const char* menu : {"File", "Services", "Format", "Toolbar", "Help"})
        builder.removeMenuForIdentifier(menu);
}
