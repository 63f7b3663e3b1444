#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "platform/settings/SettingsDescription.h"
#include "platform/ui/controls/TableViewController.h"

#include <optional>

namespace settings {

// The settings screen, made from a settings description. Multi-value items open a
// list of their choices, switches and numbers are edited in their row. Each
// change is written to the standard user defaults at once and announced with
// ValueChangedNotification (object: this screen; userInfo: the key as
// std::string). Done (when shown) announces WillDismissNotification and closes
// the screen; closing it any other way announces it too. Groups that name a
// source (SettingsSource) show the rows it lets show, its status lines, buttons
// and footer, and follow its changes while the screen lives; a group whose
// source is not registered is left out.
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
    // What a tap on a button row does (nothing when its source disables it).
    void pressButton(const std::string& key);
    // The section and row where an item shows now; nullopt when it does not.
    std::optional<ui::IndexPath> indexPathForKey(const std::string& key) const;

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
    // Which groups and items show, by their indexes in the description.
    void computeShown();
    void reloadShown();

    struct ShownGroup {
        size_t group;
        std::vector<size_t> items;
    };
    std::vector<ShownGroup> m_shown;
    foundation::ObserverToken m_sourceObserver;

    SettingsDescription m_description;
    bool m_showDone = false;
    bool m_dismissAnnounced = false;
};

} // namespace settings
