/*
 * Builds a row of tappable colour items once, ties them together with layout constraints and keeps
 * one of them picked. A tap travels from the item's value-changed event through a weakly held
 * target into updateSelection, which finds the item's index and passes it to setSelectedIndex,
 * where the picked flags are rewritten and a redraw is requested. The selection lives only in
 * those flags, so getSelectedIndex has to search for it. Until initializationCodeMethod has run
 * the list is empty and setSelectedIndex ignores every index.
 */
#include "app/reminders/ColorPickerControl.h"

#include "core/ThemeManagerSingleton.h"
#include "platform/ui/LayoutConstraint.h"

#include <algorithm>
#include <cstdio>

namespace {
constexpr size_t kItemCount = 6;
} // namespace

std::shared_ptr<ColorPickerControl> ColorPickerControl::create(const ui::Rect& frame) {
    auto control = std::make_shared<ColorPickerControl>(frame);
    control->initializationCodeMethod();
    return control;
}

ColorPickerControl::ColorPickerControl() : ColorPickerControl(ui::Rect{}) {
}

ColorPickerControl::ColorPickerControl(const ui::Rect& frame) : ui::Control(frame) {
}

// Reached from create() and again from didMoveToSuperview(), so m_built keeps the second call from
// adding another six items. The work can't move into the constructor: weak_from_this() is empty
// until a shared_ptr owns the control, and taps would then be dropped.
void ColorPickerControl::initializationCodeMethod() {
    if (m_built)
        return;
    m_built = true;
    setBackgroundColor(foundation::Color::clear());
    m_itemList.clear();

    // Colours are taken once: a later theme change does not recolour an existing picker.
    auto theme = ThemeManagerSingleton::sharedInstance().getCurrentTheme();
    for (size_t i = 0; i < kItemCount; ++i)
        m_itemList.push_back(std::make_shared<ColorPickerItem>());
    m_itemList[1]->colorOfItem = theme->markerColorBlue;
    m_itemList[2]->colorOfItem = theme->markerColorGreen;
    m_itemList[3]->colorOfItem = theme->markerColorYellow;
    m_itemList[4]->colorOfItem = theme->markerColorOrange;
    m_itemList[5]->colorOfItem = theme->markerColorPink;

    // The control owns its items, so a strong pointer captured in their callbacks would keep the
    // control alive through its own children.
    std::weak_ptr<ui::View> weakSelf = weak_from_this();
    ui::ViewsDictionary views;
    for (size_t i = 0; i < m_itemList.size(); ++i) {
        auto& item = m_itemList[i];
        addSubview(item);
        item->setTranslatesAutoresizingMaskIntoConstraints(false);
        item->addTarget(
            [weakSelf](ui::Control& sender) {
                auto self = std::static_pointer_cast<ColorPickerControl>(weakSelf.lock());
                if (auto picked = dynamic_cast<ColorPickerItem*>(&sender); self && picked)
                    self->updateSelection(*picked);
            },
            ui::ControlEventValueChanged);
        addConstraints(ui::LayoutConstraint::constraintsWithVisualFormat("V:|-(0)-[item]-(0)-|", 0, {},
                                                                         {{"item", item}}));
        views["colorPickerItem" + std::to_string(i)] = item;
    }

    // Edge to edge with 5-point gaps, each item as wide as its left neighbour.
    std::string format = "H:|-0-[colorPickerItem0]";
    // For i = 1 this appends "-5-[colorPickerItem1(==colorPickerItem0)]". In a row 205 points wide
    // the five gaps take 25, leaving 30 for each item. The names must match the keys put into
    // views above.
    for (size_t i = 1; i < m_itemList.size(); ++i)
        format +=
            "-5-[colorPickerItem" + std::to_string(i) + "(==colorPickerItem" + std::to_string(i - 1) + ")]";
    format += "-0-|";
    addConstraints(ui::LayoutConstraint::constraintsWithVisualFormat(format, 0, {}, views));

    m_itemList[0]->picked = true;
    m_itemList[0]->noColor = true;
}

uint64_t ColorPickerControl::getSelectedIndex() const {
    auto found =
        std::find_if(m_itemList.begin(), m_itemList.end(), [](const auto& item) { return item->picked; });
    return found == m_itemList.end() ? 0 : static_cast<uint64_t>(found - m_itemList.begin());
}

void ColorPickerControl::setSelectedIndex(uint64_t index) {
    if (index >= m_itemList.size())
        return;
    // Writing every flag, not just the new one, is what clears the previous pick.
    for (size_t i = 0; i < m_itemList.size(); ++i) {
        m_itemList[i]->picked = i == index;
        m_itemList[i]->setNeedsDisplay();
    }
}

void ColorPickerControl::updateSelection(ColorPickerItem& item) {
    // Matches by address, so an item that isn't in this row leaves the selection alone.
    for (size_t i = 0; i < m_itemList.size(); ++i)
        if (m_itemList[i].get() == &item) {
            setSelectedIndex(i);
            return;
        }
}
