/*
 * Shows a full-screen settings page with one switch for calendar access, and keeps the application
 * inactive meanwhile. install routes the settings URL to open, which finds the topmost controller,
 * presents the page there and then resigns active. The switch reports to setCalendarAccess, which
 * writes the decision to the store and reloads the table. close dismisses the page and activates
 * the application once that is done.
 */
#include "platform/settings/AppSettingsPage.h"

#include "platform/foundation/LocalizedStrings.h"
#include "platform/store/Authorization.h"
#include "platform/ui/controllers/AppWindow.h"
#include "platform/ui/controllers/Application.h"
#include "platform/ui/controllers/BarButtonItem.h"
#include "platform/ui/controllers/NavigationController.h"
#include "platform/ui/controllers/NavigationItem.h"

namespace settings {

AppSettingsPage::AppSettingsPage() : ui::TableViewController(ui::TableViewStyle::Grouped) {
    // Made here rather than with the view, so accessSwitch() and setCalendarAccess() have a switch
    // even before the view loads.
    m_switch = std::make_shared<ui::Switch>();
}

void AppSettingsPage::install() {
    // The URL itself is ignored, and the handler reports success only if a page was really
    // presented.
    ui::Application::sharedApplication().setSettingsPageHandler([](const std::string&) { return open() != nullptr; });
}

std::shared_ptr<AppSettingsPage> AppSettingsPage::open() {
    // With no key window or no root controller, top stays null and the result is null.
    auto window = ui::Application::sharedApplication().keyWindow();
    auto top = window ? window->rootViewController() : nullptr;
    // A screen on its way out (the alert whose button brought us here) is no place to present on.
    while (top && top->presentedViewController() && !top->presentedViewController()->isBeingDismissed())
        top = top->presentedViewController();
    if (!top)
        return nullptr;
    auto page = std::make_shared<AppSettingsPage>();
    auto nav = ui::NavigationController::initWithRootViewController(page);
    nav->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
    // A refused presentation returns before resignActive, so the application is not left inactive
    // with no page whose closing would activate it.
    if (!top->presentViewController(nav, true))
        return nullptr;
    // The user is in the platform's settings now, not in the application.
    ui::Application::sharedApplication().resignActive();
    return page;
}

void AppSettingsPage::viewDidLoad() {
    navigationItem()->setTitle(foundation::localizedString("APP_SETTINGS_TITLE"));
    // The page owns the switch and the button, and they own these closures; a strong pointer
    // inside them would keep the page alive for good. shared_from_this needs a shared owner, so
    // this cannot move to the constructor.
    auto weak = std::weak_ptr<AppSettingsPage>(std::static_pointer_cast<AppSettingsPage>(shared_from_this()));
    navigationItem()->setRightBarButtonItem(ui::BarButtonItem::initWithBarButtonSystemItem(
        ui::BarButtonSystemItem::Done, [weak](ui::BarButtonItem&) {
            if (auto self = weak.lock())
                self->close();
        }));
    m_switch->addTarget(
        [weak](ui::Control& c) {
            if (auto self = weak.lock())
                self->setCalendarAccess(static_cast<ui::Switch&>(c).isOn());
        },
        ui::ControlEventValueChanged);
}

void AppSettingsPage::viewWillAppear(bool animated) {
    ui::TableViewController::viewWillAppear(animated);
    // The store is read again at each appearance. Every status other than Authorized shows as off.
    m_switch->setOn(store::Authorization::status() == store::AuthorizationStatus::Authorized);
}

void AppSettingsPage::setCalendarAccess(bool granted) {
    // The store is written first, and the switch then follows the outcome. If the user turns it on
    // and the write fails, it falls back to the recorded status and the footer carries the
    // message.
    if (!store::Authorization::record(granted)) {
        // Not written: show what is really in force.
        m_problem = foundation::localizedString("APP_SETTINGS_FAILED");
        m_switch->setOn(store::Authorization::status() == store::AuthorizationStatus::Authorized);
    } else {
        m_problem.clear();
        m_switch->setOn(granted);
    }
    // The footer text is only fetched again on a reload, and before the view is loaded there is no
    // table to refresh.
    if (isViewLoaded())
        tableView()->reloadData();
}

void AppSettingsPage::close() {
    // Holds the page until this function returns, even if dismissing drops the last other
    // reference to it.
    auto keep = shared_from_this();
    dismissViewControllerAnimated(true, [] { ui::Application::sharedApplication().becomeActive(); });
}

std::string AppSettingsPage::titleForHeaderInSection(ui::TableView&, int64_t) {
    return foundation::localizedString("APP_SETTINGS_ALLOW_ACCESS");
}

std::string AppSettingsPage::titleForFooterInSection(ui::TableView&, int64_t) {
    // A pending failure message takes the place of the usual footer until a write succeeds.
    return m_problem.empty() ? foundation::localizedString("APP_SETTINGS_ACCESS_FOOTER") : m_problem;
}

std::shared_ptr<ui::TableViewCell> AppSettingsPage::cellForRowAtIndexPath(ui::TableView&, ui::IndexPath) {
    auto cell = std::make_shared<ui::TableViewCell>();
    cell->textLabel()->setText(foundation::localizedString("APP_SETTINGS_CALENDARS"));
    // Each reload makes a new cell but hands it the same switch, so its state and its target carry
    // over.
    cell->setAccessoryView(m_switch);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    return cell;
}

} // namespace settings
