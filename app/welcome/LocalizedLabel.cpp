/*
 * Replaces a label's text, used as a lookup key, by its localised form; labelWithKey must set the
 * key before awakeFromNib reads it.
 */
#include "app/welcome/LocalizedLabel.h"

#include "platform/foundation/LocalizedStrings.h"

std::shared_ptr<LocalizedLabel> LocalizedLabel::labelWithKey(const std::string& key) {
    auto label = std::make_shared<LocalizedLabel>();
    label->setText(key);
    label->awakeFromNib();
    return label;
}

void LocalizedLabel::awakeFromNib() {
    if (!text().empty())
        setText(foundation::localizedString(text()));
}
