#pragma once

#include <memory>
#include <string>

namespace settings {

// What fills a group of the settings screen whose description names a
// "source": the texts of its status lines, what its buttons do, which of its
// rows show now and its footer. A program registers its sources at start; a
// group whose source nobody registered is not shown. All on the main thread.
class SettingsSource {
public:
    // Post it (object: the source) when what the source shows changed; open screens reload.
    static constexpr const char* ChangedNotification = "SettingsSourceChangedNotification";

    virtual ~SettingsSource() = default;

    // Whether the row of `key` shows now (any item type of the group).
    virtual bool showsItem(const std::string& key) const {
        (void)key;
        return true;
    }
    // The text under a status line's title.
    virtual std::string statusText(const std::string& key) const {
        (void)key;
        return {};
    }
    // A button's title when it differs from the description's (a count in it); empty keeps it.
    virtual std::string buttonTitle(const std::string& key) const {
        (void)key;
        return {};
    }
    virtual bool isEnabled(const std::string& key) const {
        (void)key;
        return true;
    }
    // What a tap on a button does.
    virtual void perform(const std::string& key) { (void)key; }
    // The group's footer; empty for none.
    virtual std::string footer() const { return {}; }

    // Registers (or, with null, removes) the source of a name.
    static void registerSource(const std::string& name, std::shared_ptr<SettingsSource> source);
    static std::shared_ptr<SettingsSource> named(const std::string& name);
};

} // namespace settings
