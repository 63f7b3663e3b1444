#pragma once

#include "platform/ui/Label.h"

#include <memory>
#include <string>

// A label whose text in its screen description is a localisation key; loading
// it replaces the key by the text in the user's language.
class LocalizedLabel : public ui::Label {
public:
    LocalizedLabel() = default;

    // Made as a screen description makes it: the key as text, then loaded.
    static std::shared_ptr<LocalizedLabel> labelWithKey(const std::string& key);

    // The load step: the text is looked up as a key. A key the tables do not
    // know stays as it is, so a missing translation shows rather than vanishes.
    virtual void awakeFromNib();
};
