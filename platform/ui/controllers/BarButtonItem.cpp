/*
 * Builds bar buttons, works out the text they show and runs their action. The three factories fill
 * in a new item's fields directly, so no change handler runs while it is being built. Later
 * setters store the value first and then call changed(), so the handler already reads the new
 * state.
 */
#include "platform/ui/controllers/BarButtonItem.h"

#include "platform/foundation/LocalizedStrings.h"

namespace ui {

std::string platformText(const std::string& key) {
    // The toolkit's own words come from its string table, the one place each language keeps them.
    return foundation::LocalizedStrings::toolkitString(key);
}

std::shared_ptr<BarButtonItem> BarButtonItem::initWithBarButtonSystemItem(BarButtonSystemItem item, Action action) {
    auto b = std::make_shared<BarButtonItem>();
    b->m_systemItem = item;
    b->m_style = item == BarButtonSystemItem::Done ? BarButtonItemStyle::Done : BarButtonItemStyle::Plain;
    b->m_action = std::move(action);
    return b;
}

std::shared_ptr<BarButtonItem> BarButtonItem::initWithTitle(const std::string& title, BarButtonItemStyle style,
                                                            Action action) {
    auto b = std::make_shared<BarButtonItem>();
    b->m_title = title;
    b->m_style = style;
    b->m_action = std::move(action);
    return b;
}

std::shared_ptr<BarButtonItem> BarButtonItem::initWithImage(std::shared_ptr<const Image> image,
                                                            BarButtonItemStyle style, Action action) {
    auto b = std::make_shared<BarButtonItem>();
    b->m_image = std::move(image);
    b->m_style = style;
    b->m_action = std::move(action);
    return b;
}

std::string BarButtonItem::displayTitle() const {
    // An own title wins even on a system item: after setTitle("Save") a Done item reads "Save",
    // and setting "" brings back the localised "Done".
    if (!m_title.empty() || !m_systemItem)
        return m_title;
    switch (*m_systemItem) {
    case BarButtonSystemItem::Done: return platformText("Done");
    case BarButtonSystemItem::Cancel: return platformText("Cancel");
    case BarButtonSystemItem::Add: return {};
    }
    return {};
}

void BarButtonItem::changed() {
    if (m_changed)
        m_changed();
}

void BarButtonItem::setTitle(const std::string& title) {
    // An equal title stops here without a notification; the other setters that call changed() do
    // so even for an unchanged value.
    if (title == m_title)
        return;
    m_title = title;
    changed();
}

void BarButtonItem::setImage(std::shared_ptr<const Image> image) {
    m_image = std::move(image);
    changed();
}

void BarButtonItem::setStyle(BarButtonItemStyle style) {
    m_style = style;
    changed();
}

void BarButtonItem::setEnabled(bool enabled) {
    m_enabled = enabled;
    changed();
}

void BarButtonItem::setTintColor(std::optional<foundation::Color> color) {
    m_tint = std::move(color);
    changed();
}

void BarButtonItem::perform() {
    if (!m_enabled || !m_action)
        return;
    // The item must be owned by a shared_ptr, as the factories make it, or shared_from_this()
    // throws.
    auto keep = shared_from_this(); // the action may drop the last reference to this item
    // Runs a copy, since the action may call setAction() on this item and so replace m_action
    // while it is still executing.
    auto action = m_action;
    action(*this);
}

} // namespace ui
