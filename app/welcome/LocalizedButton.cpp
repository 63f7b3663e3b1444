/*
 * Replaces a button's normal-state title, used as a lookup key, by its localised text.
 * buttonWithKey sets the key before calling awakeFromNib, which reads it back from the title.
 */
#include "app/welcome/LocalizedButton.h"

#include "platform/foundation/LocalizedStrings.h"

std::shared_ptr<LocalizedButton> LocalizedButton::buttonWithKey(const std::string& key, ui::ButtonType type) {
    auto button = std::make_shared<LocalizedButton>(type);
    button->setTitle(key, ui::ControlStateNormal);
    button->awakeFromNib();
    return button;
}

void LocalizedButton::awakeFromNib() {
    std::string key = titleForState(ui::ControlStateNormal);
    // An empty title is left alone.
    if (!key.empty())
        setTitle(foundation::localizedString(key), ui::ControlStateNormal);
}
