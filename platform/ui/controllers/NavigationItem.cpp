/*
 * Holds the title, buttons and back-button flags of an item and reports edits through one change
 * handler. Each setter stores its value before calling changed(), so a handler that reads the item
 * back sees the new state. The animated arguments have no effect here.
 */
#include "platform/ui/controllers/NavigationItem.h"

namespace ui {

void NavigationItem::changed() {
    if (m_changed)
        m_changed();
}

void NavigationItem::setTitle(const std::string& title) {
    // Only the title is compared; the other setters notify even for an equal value.
    if (title == m_title)
        return;
    m_title = title;
    changed();
}

void NavigationItem::setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
    // With nulls dropped, leftBarButtonItem() returns null only for an empty list.
    std::erase(items, nullptr);
    m_left = std::move(items);
    changed();
}

void NavigationItem::setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
    std::erase(items, nullptr);
    m_right = std::move(items);
    changed();
}

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated) {
    setLeftBarButtonItems(item ? std::vector{item} : std::vector<std::shared_ptr<BarButtonItem>>{}, animated);
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated) {
    setRightBarButtonItems(item ? std::vector{item} : std::vector<std::shared_ptr<BarButtonItem>>{}, animated);
}

void NavigationItem::setBackBarButtonItem(std::shared_ptr<BarButtonItem> item) {
    m_back = std::move(item);
    changed();
}

void NavigationItem::setHidesBackButton(bool hides, bool) {
    m_hidesBack = hides;
    changed();
}

void NavigationItem::setLeftItemsSupplementBackButton(bool on) {
    m_supplementBack = on;
    changed();
}

} // namespace ui
