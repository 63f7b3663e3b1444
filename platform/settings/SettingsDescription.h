#pragma once

#include "platform/foundation/UserDefaults.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace settings {

// One setting of the description file.
struct SettingItem {
    // Status: a read-only line, Button: a row that does something; both are
    // filled by their group's source (SettingsSource) and store nothing.
    enum class Type { MultiValue, Switch, Number, Status, Button };
    Type type = Type::Switch;
    std::string key;    // the user-defaults key
    std::string title;  // a localisation key
    nlohmann::json defaultValue;
    std::vector<nlohmann::json> values;  // multi-value: what is stored
    std::vector<std::string> titles;     // multi-value: shown texts, localised
    int64_t minimum = 0, maximum = 100;  // number
};

struct SettingGroup {
    std::string title; // localised
    std::vector<SettingItem> items;
    std::string source; // a SettingsSource's name; empty for a plain group
};

// What a settings screen offers, read from a JSON description (groups of
// multi-value choices, switches and numbers; status lines and buttons in
// groups that name a source). A broken file gives an error
// text and no groups, never a crash; a broken item is left out.
struct SettingsDescription {
    std::string title;
    std::vector<SettingGroup> groups;
    std::string error;

    static SettingsDescription fromFile(const std::string& path);
    static SettingsDescription fromJSON(const std::string& text);
    // resources/settings/Root.json
    static std::string defaultPath();

    const SettingItem* itemForKey(const std::string& key) const;
};

// The stored value of an item, or its default; a value stored with another type
// (a number written as text) is read as the item's type.
nlohmann::json currentValue(const SettingItem& item, foundation::UserDefaults& defaults);
// Writes a value with the item's type.
void storeValue(const SettingItem& item, const nlohmann::json& value, foundation::UserDefaults& defaults);
// The index of the current value among a multi-value item's values; -1 when none matches.
int indexOfCurrentValue(const SettingItem& item, foundation::UserDefaults& defaults);

} // namespace settings
