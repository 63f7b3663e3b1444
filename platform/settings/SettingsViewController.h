#pragma once

#include "platform/settings/SettingsDescription.h"
#include "platform/ui/controls/TableViewController.h"

namespace settings {

// The settings screen, made from a settings description. Multi-value items open a
// list of their choices, switches and numbers are edited in their row. Each
// change is written to the standard user defaults at once and announced with
// ValueChangedNotification (object: this screen; userInfo: the key as
// std::string). Done (when shown) announces WillDismissNotification and closes
// the screen; closing it any other way announces it too.
class SettingsViewController : public ui::TableViewController {
public:
    static constexpr const char* ValueChangedNotification = "SettingsValueChangedNotification";
    static constexpr const char* WillDismissNotification = "SettingsWillDismissNotification";

    // The description in resources/settings/Root.json.
    SettingsViewController();
    explicit SettingsViewController(SettingsDescription description);

    const SettingsDescription& description() const { return m_description; }
    bool showDoneButton() const { return m_showDone; }
    void setShowDoneButton(bool show);

    // What a user does in the rows (also what the row taps call).
    void setValue(const std::string& key, const nlohmann::json& value);
    nlohmann::json valueForKey(const std::string& key) const;
    // Opens the choice list of a multi-value item; returns it.
    std::shared_ptr<ui::ViewController> showChoices(const std::string& key);
    void done();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    int64_t numberOfSectionsInTableView(ui::TableView&) override;
    int64_t numberOfRowsInSection(ui::TableView&, int64_t section) override;
    std::string titleForHeaderInSection(ui::TableView&, int64_t section) override;
    std::string titleForFooterInSection(ui::TableView&, int64_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;

private:
    const SettingItem& itemAt(ui::IndexPath ip) const;
    std::string valueText(const SettingItem& item) const;
    void announceDismiss();

    SettingsDescription m_description;
    bool m_showDone = false;
    bool m_dismissAnnounced = false;
};

} // namespace settings
