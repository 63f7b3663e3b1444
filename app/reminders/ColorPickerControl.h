#pragma once

#include "app/reminders/ColorPickerItem.h"
#include "platform/ui/controls/Control.h"

#include <memory>
#include <vector>

// A row of six equal round items, exactly one selected: item 0 stands for no
// colour, items 1-5 for the current theme's blue, green, yellow, orange and
// pink marker colours. It only keeps the selected index; it sends no event
// when the selection changes.
class ColorPickerControl : public ui::Control {
public:
    // Builds the items as well (they need an owner to point back to).
    static std::shared_ptr<ColorPickerControl> create(const ui::Rect& frame = {});
    ColorPickerControl();
    explicit ColorPickerControl(const ui::Rect& frame);

    const std::vector<std::shared_ptr<ColorPickerItem>>& itemList() const { return m_itemList; }
    // The first picked item's index; 0 when none is.
    uint64_t getSelectedIndex() const;
    // An index at or past numberOfColors() is ignored.
    void setSelectedIndex(uint64_t index);
    uint64_t numberOfColors() const { return m_itemList.size(); }
    void updateSelection(ColorPickerItem& item);

    void initializationCodeMethod();
    // A picker made without create() builds its items once it has an owner.
    void didMoveToSuperview() override { initializationCodeMethod(); }

private:
    std::vector<std::shared_ptr<ColorPickerItem>> m_itemList;
    bool m_built = false;
};
