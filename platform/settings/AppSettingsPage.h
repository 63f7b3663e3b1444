#pragma once

#include "platform/ui/controls/Switch.h"
#include "platform/ui/controls/TableViewController.h"

namespace settings {

// The application's page of the platform settings, where the "app-settings:"
// URL leads: calendar access on or off. While it is open the application is
// not active; closing it activates the application again, which is when a
// changed access decision takes effect, as on the phone platform.
class AppSettingsPage : public ui::TableViewController {
public:
    AppSettingsPage();

    // Makes the settings URL open this page over the key window.
    static void install();
    // Opens the page now (what the URL does); returns it, or null when nothing can show it.
    static std::shared_ptr<AppSettingsPage> open();

    const std::shared_ptr<ui::Switch>& accessSwitch() const { return m_switch; }
    // What the switch does.
    void setCalendarAccess(bool granted);
    void close();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    int64_t numberOfRowsInSection(ui::TableView&, int64_t) override { return 1; }
    std::string titleForHeaderInSection(ui::TableView&, int64_t) override;
    std::string titleForFooterInSection(ui::TableView&, int64_t) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, ui::IndexPath) override;

private:
    std::shared_ptr<ui::Switch> m_switch;
    std::string m_problem;
};

} // namespace settings
