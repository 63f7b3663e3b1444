/*
 * Reads a JSON description of settings into groups of typed items, and moves the items' values to
 * and from the user defaults. fromFile passes its text to fromJSON, which keeps the items
 * parseItem accepts and drops those it refuses; an unreadable file or a wrong root sets `error`
 * instead. The functions on values rely on what parseItem has settled: a switch has a boolean
 * default, a number an integer one, and a multi-value item at least one value. indexOfCurrentValue
 * builds on currentValue, so both see the same converted value.
 */
#include "platform/settings/SettingsDescription.h"

#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/LocalizedCount.h"
#include "platform/ui/Image.h"

#include <cmath>
#include <fstream>
#include <sstream>

namespace settings {

using nlohmann::json;

namespace {

// Takes a plain string as the key, or an object with "key" and perhaps "number": {"key": "days",
// "number": 3} goes through localizedCount with 3. A number that is not an integer is ignored, and
// any other kind of title gives an empty string.
std::string localized(const json& title) {
    if (title.is_string())
        return foundation::localizedString(title.get<std::string>());
    if (title.is_object() && title.contains("key") && title["key"].is_string()) {
        const std::string key = title["key"].get<std::string>();
        if (title.contains("number") && title["number"].is_number_integer())
            return foundation::localizedCount(key, title["number"].get<int64_t>());
        return foundation::localizedString(key);
    }
    return {};
}

// Nothing is returned for an item to be left out: no string key or type, an unknown type, or
// limits or values that do not fit together.
std::optional<SettingItem> parseItem(const json& j) {
    if (!j.is_object() || !j.contains("key") || !j["key"].is_string() || !j.contains("type") || !j["type"].is_string())
        return std::nullopt;
    SettingItem item;
    item.key = j["key"].get<std::string>();
    // The key stands in only for a missing title; a title of the wrong kind comes out empty.
    item.title = j.contains("title") ? localized(j["title"]) : item.key;
    item.defaultValue = j.value("default", json());
    std::string type = j["type"].get<std::string>();
    if (type == "switch") {
        item.type = SettingItem::Type::Switch;
        if (!item.defaultValue.is_boolean())
            item.defaultValue = false;
    } else if (type == "number") {
        item.type = SettingItem::Type::Number;
        item.minimum = j.value("minimum", int64_t(0));
        item.maximum = j.value("maximum", int64_t(100));
        // The limits default to 0 and 100 separately, so a minimum of 120 without a maximum is
        // refused here.
        if (item.maximum < item.minimum)
            return std::nullopt;
        // A missing default, or one like 5.5, becomes the minimum. currentValue tells from the
        // default that an integer is wanted.
        if (!item.defaultValue.is_number_integer())
            item.defaultValue = item.minimum;
    } else if (type == "multiValue") {
        item.type = SettingItem::Type::MultiValue;
        // Values and titles are matched by position, so their counts must agree. Refusing empty
        // lists is what allows values.front() here and in currentValue.
        if (!j.contains("values") || !j["values"].is_array() || !j.contains("titles") || !j["titles"].is_array() ||
            j["values"].size() != j["titles"].size() || j["values"].empty())
            return std::nullopt;
        for (auto& v : j["values"])
            item.values.push_back(v);
        for (auto& t : j["titles"])
            item.titles.push_back(localized(t));
        // Only a missing or null default is replaced. One that is not among the values stays, and
        // indexOfCurrentValue then gives -1 for it.
        if (item.defaultValue.is_null())
            item.defaultValue = item.values.front();
    } else if (type == "status") {
        item.type = SettingItem::Type::Status;
    } else if (type == "button") {
        item.type = SettingItem::Type::Button;
    } else {
        return std::nullopt;
    }
    return item;
}

} // namespace

SettingsDescription SettingsDescription::fromJSON(const std::string& text) {
    SettingsDescription d;
    // With exceptions turned off, broken JSON gives a discarded value, which the next check turns
    // into an error.
    json root = json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object() || !root.contains("groups") || !root["groups"].is_array()) {
        d.error = "not a settings description";
        return d;
    }
    d.title = root.contains("title") ? localized(root["title"]) : std::string();
    for (auto& g : root["groups"]) {
        if (!g.is_object())
            continue;
        SettingGroup group;
        group.title = g.contains("title") ? localized(g["title"]) : std::string();
        if (g.contains("source") && g["source"].is_string())
            group.source = g["source"].get<std::string>();
        if (g.contains("items") && g["items"].is_array())
            for (auto& i : g["items"])
                if (auto item = parseItem(i)) {
                    // Status lines and buttons mean nothing without a source to fill them.
                    const bool filled = item->type != SettingItem::Type::Status && item->type != SettingItem::Type::Button;
                    if (filled || !group.source.empty())
                        group.items.push_back(std::move(*item));
                }
        // A group whose items were all refused, or that had none, is left out, so no bare heading
        // remains.
        if (!group.items.empty())
            d.groups.push_back(std::move(group));
    }
    return d;
}

SettingsDescription SettingsDescription::fromFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        SettingsDescription d;
        d.error = "cannot read " + path;
        return d;
    }
    std::stringstream s;
    s << in.rdbuf();
    auto d = fromJSON(s.str());
    // Puts the path in front, since fromJSON knows only the text.
    if (!d.error.empty())
        d.error = path + ": " + d.error;
    return d;
}

std::string SettingsDescription::defaultPath() { return ui::Image::resourcesDirectory() + "/settings/Root.json"; }

// The first match wins when a key occurs twice. The pointer leads into `groups`, so it is good
// only while this description lives and its groups stay unchanged.
const SettingItem* SettingsDescription::itemForKey(const std::string& key) const {
    for (auto& g : groups)
        for (auto& i : g.items)
            if (i.key == key)
                return &i;
    return nullptr;
}

// The stored value, brought to the item's type where the two differ in a known way, else the
// default.
json currentValue(const SettingItem& item, foundation::UserDefaults& defaults) {
    auto stored = defaults.objectForKey(item.key);
    if (!stored)
        return item.defaultValue;
    json value = std::visit(
        [](auto&& v) -> json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::vector<std::string>>)
                return json(); // never one of ours
            else
                return json(v);
        },
        *stored);
    // A sample of the type wanted. For a multi-value item the first value speaks for all of them.
    const json& like = item.type == SettingItem::Type::MultiValue ? item.values.front() : item.defaultValue;
    if (like.is_number() && value.is_string()) {
        // A number written as text by hand.
        try {
            size_t used = 0;
            double d = std::stod(value.get<std::string>(), &used);
            // Where integers are wanted the text is rounded: "12" gives 12 and "7.6" gives 8. Text
            // that stod cannot read, or that is out of its range, falls to the default.
            value = like.is_number_integer() ? json(int64_t(std::llround(d))) : json(d);
        } catch (...) {
            return item.defaultValue;
        }
    }
    // For a switch, a stored 1 reads as true and 0 as false; text such as "yes" gives the default.
    if (like.is_boolean() && !value.is_boolean())
        return value.is_number() ? json(value.get<double>() != 0) : item.defaultValue;
    // Catches the stored string lists, which became null above.
    if (value.is_null())
        return item.defaultValue;
    return value;
}

// Null, arrays and objects match no branch, so whatever was stored before stays.
void storeValue(const SettingItem& item, const json& value, foundation::UserDefaults& defaults) {
    if (value.is_boolean())
        defaults.setBool(value.get<bool>(), item.key);
    else if (value.is_number_integer())
        defaults.setInteger(value.get<int64_t>(), item.key);
    else if (value.is_number())
        defaults.setDouble(value.get<double>(), item.key);
    else if (value.is_string())
        defaults.setString(value.get<std::string>(), item.key);
}

// The position in `values`, which is also that of the title to show; -1 when nothing matches, as
// for items without values.
int indexOfCurrentValue(const SettingItem& item, foundation::UserDefaults& defaults) {
    json v = currentValue(item, defaults);
    for (size_t i = 0; i < item.values.size(); ++i) {
        const json& c = item.values[i];
        // Numbers are compared with a small tolerance, across integers and doubles: with values 0,
        // 5 and 10, a stored 5.0 gives 1. Everything else must be equal.
        if (c.is_number() && v.is_number() ? std::abs(c.get<double>() - v.get<double>()) < 1e-9 : c == v)
            return int(i);
    }
    return -1;
}

} // namespace settings
