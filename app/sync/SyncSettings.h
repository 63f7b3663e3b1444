#pragma once

#include "app/sync/SyncController.h"
#include "platform/settings/SettingsSource.h"
#include "platform/ui/controllers/AlertController.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// The "sync" group of the settings screen: the account, the last sync or its
// failure in words, the interval and Sync Now when sync is set up for this
// store; how to set it up otherwise.
class SyncSettingsSource : public settings::SettingsSource {
public:
    static constexpr const char* Name = "sync";
    static constexpr const char* SetupKey = "sync_setup";
    static constexpr const char* AccountKey = "sync_account";
    static constexpr const char* StateKey = "sync_state";
    static constexpr const char* SyncNowKey = "sync_now";
    static constexpr const char* ConflictsKey = "sync_conflicts";

    explicit SyncSettingsSource(std::weak_ptr<SyncController> controller) : m_controller(std::move(controller)) {}

    bool showsItem(const std::string& key) const override;
    std::string statusText(const std::string& key) const override;
    std::string buttonTitle(const std::string& key) const override;
    bool isEnabled(const std::string& key) const override;
    void perform(const std::string& key) override;
    std::string footer() const override;

    // "alice on cal.example.com".
    static std::string accountText(const SyncAccount& account);
    // The last sync's time or failure, as the status line says it.
    static std::string stateText(const SyncController& controller);

private:
    std::weak_ptr<SyncController> m_controller;
};

// The question about one conflict: the event by its title, and keep this
// computer's version, the server's, both, or decide later. `failure`: why the
// last answer did not land (it is asked again then).
std::shared_ptr<ui::AlertController> makeSyncConflictAlert(const SyncConflict& conflict,
                                                           std::function<void(std::optional<SyncController::Keep>)> answer,
                                                           const std::string& failure = {});

// Shows it over whatever is in front in the key window; false when nothing can show it now.
bool presentSyncConflictAlert(const SyncConflict& conflict,
                              std::function<void(std::optional<SyncController::Keep>)> answer);
