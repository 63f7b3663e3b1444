#pragma once

#include "platform/ui/controls/Button.h"

#include <memory>
#include <string>

// A button whose normal-state title in its screen description is a
// localisation key; loading it replaces the key by the localised text.
class LocalizedButton : public ui::Button {
public:
    explicit LocalizedButton(ui::ButtonType type = ui::ButtonType::System) : ui::Button(type) {}

    // Made as a screen description makes it: the key as title, then loaded.
    static std::shared_ptr<LocalizedButton> buttonWithKey(const std::string& key,
                                                          ui::ButtonType type = ui::ButtonType::System);

    // The load step: the normal title is looked up as a key (an unknown key stays).
    virtual void awakeFromNib();
};
