/*
 * Supplies the calendar rows of the settings screen by asking the shared event store on each call,
 * so no count or path is cached here. When the store reports a change, the constructor's observer
 * posts this source's own notification, on which open screens ask again. perform acts only on the
 * row for skipped files and opens their list.
 */
#include "app/calendars/CalendarsSettingsSource.h"

#include "app/calendars/SkippedFilesViewController.h"
#include "core/EventStoreSingleton.h"
#include "platform/foundation/LocalizedCount.h"
#include "platform/store/EventStore.h"
#include "platform/ui/controllers/AppWindow.h"
#include "platform/ui/controllers/Application.h"
#include "platform/ui/controllers/NavigationController.h"

CalendarsSettingsSource::CalendarsSettingsSource() {
    // The count follows the store; open settings screens reload.
    m_storeObserver = foundation::NotificationCenter::defaultCenter().addObserver(
        store::EventStore::kChangedNotification, nullptr, [this](const foundation::Notification&) {
            foundation::NotificationCenter::defaultCenter().post(ChangedNotification, this);
        });
}

size_t CalendarsSettingsSource::skippedCount() const {
    // The store may be absent, which counts as no skipped files and so hides the row.
    const auto& s = EventStoreSingleton::sharedInstance()->sharedEventStore();
    return s ? s->skippedFiles().size() : 0;
}

bool CalendarsSettingsSource::showsItem(const std::string& key) const {
    return key != SkippedKey || skippedCount() > 0;
}

std::string CalendarsSettingsSource::statusText(const std::string& key) const {
    if (key != FolderKey)
        return {};
    const auto& s = EventStoreSingleton::sharedInstance()->sharedEventStore();
    // Without a store the row shows the default folder instead of staying blank.
    return s ? s->root() : store::EventStore::defaultRoot();
}

std::string CalendarsSettingsSource::buttonTitle(const std::string& key) const {
    if (key != SkippedKey)
        return {};
    return foundation::localizedCount("SETTINGS_SKIPPED_FILES", int64_t(skippedCount()));
}

void CalendarsSettingsSource::perform(const std::string& key) {
    if (key != SkippedKey)
        return;
    auto window = ui::Application::sharedApplication().keyWindow();
    auto top = window ? window->rootViewController() : nullptr;
    // Climbs to the topmost presented screen, so the list opens over what the user sees, and stops
    // below one that is on its way out.
    while (top && top->presentedViewController() && !top->presentedViewController()->isBeingDismissed())
        top = top->presentedViewController();
    if (!top)
        return;
    auto list = std::make_shared<SkippedFilesViewController>();
    list->setPreferredContentSize(top->preferredContentSize());
    // Within the settings' own navigation, as its choice lists open.
    if (auto nav = std::dynamic_pointer_cast<ui::NavigationController>(top))
        nav->pushViewController(list, true);
    else if (auto parent = top->navigationController())
        parent->pushViewController(list, true);
    else
        top->presentViewController(list, true);
}
