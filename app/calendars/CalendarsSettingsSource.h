#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "platform/settings/SettingsSource.h"

#include <memory>
#include <string>

// The "calendars" group of the settings screen: the calendar folder, and,
// while the store leaves files out, a line that counts them and opens their list.
class CalendarsSettingsSource : public settings::SettingsSource {
public:
    static constexpr const char* Name = "calendars";
    static constexpr const char* FolderKey = "calendars_folder";
    static constexpr const char* SkippedKey = "calendars_skipped";

    CalendarsSettingsSource();

    bool showsItem(const std::string& key) const override;
    std::string statusText(const std::string& key) const override;
    std::string buttonTitle(const std::string& key) const override;
    void perform(const std::string& key) override;

    size_t skippedCount() const;

private:
    foundation::ObserverToken m_storeObserver;
};
