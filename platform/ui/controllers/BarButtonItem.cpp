/*
 * Builds bar buttons from a system item, a title or an image, and works out the text they show.
 * Setters store the new value and then call the change handler, so a bar that redraws from it
 * reads current data. System items keep no text of their own; their words are looked up by
 * language whenever the title is asked for.
 */
#include "platform/ui/controllers/BarButtonItem.h"

#include "platform/foundation/Locale.h"

#include <map>

namespace ui {

std::string platformText(const std::string& key) {
    // The few words the platform's own controls show, in the languages we ship.
    static const std::map<std::string, std::map<std::string, std::string>> table{
        {"Done", {{"en", "Done"}, {"de", "Fertig"}, {"nl", "Gereed"}}},
        {"Cancel", {{"en", "Cancel"}, {"de", "Abbrechen"}, {"nl", "Annuleer"}}},
        {"Back", {{"en", "Back"}, {"de", "Zurück"}, {"nl", "Terug"}}},
        {"OK", {{"en", "OK"}, {"de", "OK"}, {"nl", "OK"}}},
    };
    // A key outside the table is returned unchanged.
    auto row = table.find(key);
    if (row == table.end())
        return key;
    for (const auto& language : foundation::Locale::preferredLanguages()) {
        // Only the part before the first '-' or '_' counts: "de-AT" becomes "de". With preferences
        // "fr-FR" then "nl-NL", French has no entry, so "Done" yields "Gereed".
        std::string code = language.substr(0, language.find_first_of("-_"));
        if (auto it = row->second.find(code); it != row->second.end())
            return it->second;
    }
    // Each row needs an "en" entry, because at() throws when it is missing.
    return row->second.at("en");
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
    // An own title wins over the system word; setting it back to empty brings the system word
    // back.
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
    // An equal title is dropped without a notification; the other setters notify even when the
    // value stays the same.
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
    // shared_from_this() throws unless a shared_ptr owns the item, so create items through the
    // factories or make_shared.
    auto keep = shared_from_this(); // the action may drop the last reference to this item
    // Running a copy lets the action call setAction() on this item without destroying the function
    // being executed.
    auto action = m_action;
    action(*this);
}

} // namespace ui
