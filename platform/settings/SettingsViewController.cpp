/*
 * Turns a settings description into a grouped table whose rows edit the standard user defaults in
 * place. computeShown maps the description to m_shown, which holds group indexes with the item
 * indexes that show now, and the table callbacks translate a section and row through that map.
 * Switches, number buttons and the choice list all hand their edits to setValue, which checks,
 * stores, announces and then reloads, so rows are rebuilt from the stored value and not patched.
 * Sources are looked up by name at each use, and their change notification leads to the same
 * reload. m_dismissAnnounced limits the closing notice to one per appearance.
 */
#include "platform/settings/SettingsViewController.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/NumberFormatter.h"
#include "platform/settings/SettingsSource.h"
#include "platform/ui/controllers/BarButtonItem.h"
#include "platform/ui/controllers/NavigationController.h"
#include "platform/ui/controllers/NavigationItem.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/Switch.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace settings {

using nlohmann::json;
using ui::IndexPath;

namespace {

foundation::UserDefaults& defaults() { return foundation::UserDefaults::standardUserDefaults(); }

// The list of one multi-value item's choices, the current one checked.
class ChoiceList : public ui::TableViewController {
public:
    // Holds the settings screen weakly, so an open list does not keep it alive, and the item as a
    // copy, so the list can still draw its rows when that screen is gone.
    ChoiceList(std::weak_ptr<SettingsViewController> owner, SettingItem item)
        : ui::TableViewController(ui::TableViewStyle::Grouped), m_owner(std::move(owner)), m_item(std::move(item)) {
        setTitle(m_item.title);
    }
    void viewDidLoad() override { navigationItem()->setTitle(m_item.title); }
    int64_t numberOfRowsInSection(ui::TableView&, int64_t) override { return int64_t(m_item.values.size()); }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, IndexPath ip) override {
        auto cell = std::make_shared<ui::TableViewCell>();
        // The row count comes from values alone, so titles must have an entry for each of them.
        cell->textLabel()->setText(m_item.titles[size_t(ip.row)]);
        // Looked up in the defaults again for each row, so a reload is enough to move the
        // checkmark. When no value matches, the index is -1 and no row is checked.
        bool checked = indexOfCurrentValue(m_item, defaults()) == ip.row;
        cell->setAccessoryType(checked ? ui::TableViewCellAccessoryType::Checkmark : ui::TableViewCellAccessoryType::None);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        return cell;
    }
    void didSelectRowAtIndexPath(ui::TableView& table, IndexPath ip) override {
        // The settings screen does the storing, so its checks and its notification apply here too.
        // If it is gone nothing is stored, and the reload below shows the old choice again.
        if (auto owner = m_owner.lock())
            owner->setValue(m_item.key, m_item.values[size_t(ip.row)]);
        table.reloadData();
    }

private:
    std::weak_ptr<SettingsViewController> m_owner;
    SettingItem m_item;
};

} // namespace

SettingsViewController::SettingsViewController()
    : SettingsViewController(SettingsDescription::fromFile(SettingsDescription::defaultPath())) {}

SettingsViewController::SettingsViewController(SettingsDescription description)
    : ui::TableViewController(ui::TableViewStyle::Grouped), m_description(std::move(description)) {
    // A description that failed to load is not fatal: it is logged, and the screen opens with the
    // error as its only text.
    if (!m_description.error.empty())
        std::fprintf(stderr, "quillmark: settings: %s\n", m_description.error.c_str());
    setTitle(m_description.title);
    // Done before the view loads, so indexPathForKey and pressButton also work on a screen that
    // has not been displayed yet.
    computeShown();
}

// Rebuilds the map from nothing, keeping the description's order. A group whose items are all
// hidden still gets an entry, so its header and footer remain above and below zero rows.
void SettingsViewController::computeShown() {
    m_shown.clear();
    for (size_t g = 0; g < m_description.groups.size(); ++g) {
        const SettingGroup& group = m_description.groups[g];
        auto source = group.source.empty() ? nullptr : SettingsSource::named(group.source);
        // From here on section numbers and group indexes can differ: with group 0 skipped, section
        // 0 shows group 1.
        if (!group.source.empty() && !source)
            continue;
        ShownGroup shown{g, {}};
        for (size_t i = 0; i < group.items.size(); ++i)
            if (!source || source->showsItem(group.items[i].key))
                shown.items.push_back(i);
        m_shown.push_back(std::move(shown));
    }
}

// The map must be renewed before the table asks for its rows, or hidden and new rows would be
// resolved through old indexes. Before the view is loaded only the map changes; viewWillAppear
// reloads the table later.
void SettingsViewController::reloadShown() {
    computeShown();
    if (isViewLoaded())
        tableView()->reloadData();
}

// Searches the shown rows and not the whole description, so a hidden item gives nullopt. If a key
// occurs twice, the first shown row wins.
std::optional<IndexPath> SettingsViewController::indexPathForKey(const std::string& key) const {
    for (size_t s = 0; s < m_shown.size(); ++s)
        for (size_t r = 0; r < m_shown[s].items.size(); ++r)
            if (m_description.groups[m_shown[s].group].items[m_shown[s].items[r]].key == key)
                return IndexPath::indexPathForRow(int64_t(r), int64_t(s));
    return std::nullopt;
}

// Goes through the shown rows, so a button that its source hides cannot be pressed from code
// either. A key that belongs to another item type is passed over.
void SettingsViewController::pressButton(const std::string& key) {
    for (const auto& shown : m_shown) {
        const SettingGroup& group = m_description.groups[shown.group];
        for (size_t i : shown.items) {
            const SettingItem& item = group.items[i];
            if (item.key != key || item.type != SettingItem::Type::Button)
                continue;
            // The local shared pointer keeps the source alive through perform, even if that call
            // removes its registration.
            auto source = SettingsSource::named(group.source);
            if (source && source->isEnabled(key))
                source->perform(key);
            // perform may lead to a reload that rebuilds m_shown, so neither loop may go on after
            // it.
            return;
        }
    }
}

// Before the view is loaded only the wish is kept; viewDidLoad calls this again to put the button
// in place.
void SettingsViewController::setShowDoneButton(bool show) {
    m_showDone = show;
    if (!isViewLoaded())
        return;
    // The screen's own navigation item holds the button, so a strong pointer in the handler would
    // form a cycle and the screen would never be freed. shared_from_this also needs a shared_ptr
    // to own the screen, so this cannot run in the constructor.
    auto weak = std::weak_ptr<SettingsViewController>(std::static_pointer_cast<SettingsViewController>(shared_from_this()));
    navigationItem()->setRightBarButtonItem(show ? ui::BarButtonItem::initWithBarButtonSystemItem(
                                                       ui::BarButtonSystemItem::Done,
                                                       [weak](ui::BarButtonItem&) {
                                                           if (auto self = weak.lock())
                                                               self->done();
                                                       })
                                                 : nullptr);
}

void SettingsViewController::viewDidLoad() {
    navigationItem()->setTitle(m_description.title);
    setShowDoneButton(m_showDone);
    auto weak = std::weak_ptr<SettingsViewController>(std::static_pointer_cast<SettingsViewController>(shared_from_this()));
    // The handler does not look at which source posted; it works out all rows again. The token is
    // kept in a member so that the subscription lasts as long as the screen.
    m_sourceObserver = foundation::NotificationCenter::defaultCenter().addObserver(
        SettingsSource::ChangedNotification, nullptr, [weak](const foundation::Notification&) {
            if (auto self = weak.lock())
                self->reloadShown();
        });
}

void SettingsViewController::viewWillAppear(bool animated) {
    ui::TableViewController::viewWillAppear(animated);
    // A screen that is shown again must be able to announce its next closing.
    m_dismissAnnounced = false;
    reloadShown(); // values may have changed elsewhere
}

void SettingsViewController::viewWillDisappear(bool animated) {
    ui::TableViewController::viewWillDisappear(animated);
    // Closed without Done (a tap outside a popover): still announced once.
    auto nav = navigationController();
    // The view also disappears when a choice list is pushed over it. Only a dismissal, of this
    // screen or of the navigation controller around it, counts as closing.
    bool closing = isBeingDismissed() || (nav && nav->isBeingDismissed());
    if (closing)
        announceDismiss();
}

void SettingsViewController::announceDismiss() {
    if (m_dismissAnnounced)
        return;
    // Set before posting: a listener that closes the screen brings viewWillDisappear back here,
    // and that call must find the flag set.
    m_dismissAnnounced = true;
    foundation::NotificationCenter::defaultCenter().post(WillDismissNotification, this);
}

void SettingsViewController::done() {
    // A listener may release the last other reference to this screen, and the checks after the
    // notice still use its members.
    auto keep = shared_from_this();
    announceDismiss();
    // Whoever listens may have closed the screen already; otherwise it closes itself.
    if (presentingViewController() && !isBeingDismissed()) {
        // The dismissal may have been started on the navigation controller and not on this screen,
        // so both are asked before a second one is begun.
        auto nav = navigationController();
        if (!(nav && nav->isBeingDismissed()))
            dismissViewControllerAnimated(true);
    }
}

// An unknown key gives JSON null.
json SettingsViewController::valueForKey(const std::string& key) const {
    auto item = m_description.itemForKey(key);
    return item ? currentValue(*item, defaults()) : json();
}

// Stores before it announces, so a listener that reads the defaults already finds the new value.
// An unknown key, or a choice that is not offered, ends the call with nothing written and no
// notification.
void SettingsViewController::setValue(const std::string& key, const json& value) {
    auto item = m_description.itemForKey(key);
    if (!item)
        return;
    json v = value;
    // With a range of 0 to 100, 140 becomes 100 and -5 becomes 0. A fraction loses its decimals
    // first, so 7.9 becomes 7. The minimum must not exceed the maximum, which std::clamp requires.
    if (item->type == SettingItem::Type::Number && v.is_number())
        v = std::clamp<int64_t>(v.get<int64_t>(), item->minimum, item->maximum);
    if (item->type == SettingItem::Type::MultiValue &&
        std::none_of(item->values.begin(), item->values.end(), [&](const json& c) { return c == v; }))
        return; // only the offered choices
    storeValue(*item, v, defaults());
    // Listeners run before the reload and may let go of the screen.
    auto keep = shared_from_this();
    foundation::NotificationCenter::defaultCenter().post(ValueChangedNotification, this, std::string(key));
    // Comes last because it replaces the cells: key and value may belong to the handler of a
    // control in one of them, so they must not be read after this.
    reloadShown();
}

// Pushes the list when there is a navigation controller and presents it otherwise. Gives null for
// an unknown key, for another item type, or when presenting fails.
std::shared_ptr<ui::ViewController> SettingsViewController::showChoices(const std::string& key) {
    auto item = m_description.itemForKey(key);
    if (!item || item->type != SettingItem::Type::MultiValue)
        return nullptr;
    auto list = std::make_shared<ChoiceList>(
        std::static_pointer_cast<SettingsViewController>(shared_from_this()), *item);
    // Takes over this screen's size, so that a popover need not change its size when the list
    // opens.
    list->setPreferredContentSize(preferredContentSize());
    if (auto nav = navigationController())
        nav->pushViewController(list, true);
    else if (!presentViewController(list, true))
        return nullptr;
    return list;
}

// Does not check bounds, so the path must come from the current m_shown. If m_shown[0] is group 1
// with items 0 and 2, section 0 row 1 gives groups[1].items[2].
const SettingItem& SettingsViewController::itemAt(IndexPath ip) const {
    const ShownGroup& shown = m_shown[size_t(ip.section)];
    return m_description.groups[shown.group].items[shown.items[size_t(ip.row)]];
}

std::string SettingsViewController::valueText(const SettingItem& item) const {
    json v = currentValue(item, defaults());
    switch (item.type) {
    case SettingItem::Type::MultiValue: {
        int i = indexOfCurrentValue(item, defaults());
        // A stored value that is not among the choices shows as blank, not as the default.
        return i >= 0 ? item.titles[size_t(i)] : std::string();
    }
    case SettingItem::Type::Number:
        return v.is_number() ? foundation::NumberFormatter::localizedStringFromInteger(v.get<int64_t>()) : std::string();
    // These rows show their state through a control or through their source, so they have no value
    // text.
    case SettingItem::Type::Switch:
    case SettingItem::Type::Status:
    case SettingItem::Type::Button:
        return {};
    }
    return {};
}

// At least one section, so that the footer of section 0 can carry the error text. That section may
// have no entry in m_shown, which is why the row count, header and footer callbacks compare the
// section with its size before indexing.
int64_t SettingsViewController::numberOfSectionsInTableView(ui::TableView&) {
    return std::max<int64_t>(1, int64_t(m_shown.size()));
}

int64_t SettingsViewController::numberOfRowsInSection(ui::TableView&, int64_t section) {
    if (size_t(section) >= m_shown.size())
        return 0;
    return int64_t(m_shown[size_t(section)].items.size());
}

std::string SettingsViewController::titleForHeaderInSection(ui::TableView&, int64_t section) {
    return size_t(section) < m_shown.size() ? m_description.groups[m_shown[size_t(section)].group].title : std::string();
}

std::string SettingsViewController::titleForFooterInSection(ui::TableView&, int64_t section) {
    // A description that could not be read says so instead of showing nothing.
    if (m_description.groups.empty())
        return section == 0 ? m_description.error : std::string();
    // Reached with groups in the description but none shown: the one section reported then has no
    // footer.
    if (size_t(section) >= m_shown.size())
        return {};
    const SettingGroup& group = m_description.groups[m_shown[size_t(section)].group];
    auto source = group.source.empty() ? nullptr : SettingsSource::named(group.source);
    return source ? source->footer() : std::string();
}

std::shared_ptr<ui::TableViewCell> SettingsViewController::cellForRowAtIndexPath(ui::TableView& table, IndexPath ip) {
    // The reference points into m_description, which stays unchanged after construction; a reload
    // replaces m_shown only.
    const SettingItem& item = itemAt(ip);
    auto source = SettingsSource::named(m_description.groups[m_shown[size_t(ip.section)].group].source);
    if (item.type == SettingItem::Type::Status) {
        // The title, and what the source says under it.
        auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle);
        cell->textLabel()->setText(item.title);
        // The source may have been removed since the rows were computed; the line then keeps its
        // title with no text under it.
        cell->detailTextLabel()->setText(source ? source->statusText(item.key) : std::string());
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        return cell;
    }
    if (item.type == SettingItem::Type::Button) {
        // A row that acts: the title in the tint colour, grey while it cannot.
        auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default);
        std::string title = source ? source->buttonTitle(item.key) : std::string();
        // A missing source counts as disabled, in step with pressButton, which does nothing in
        // that case.
        const bool enabled = source && source->isEnabled(item.key);
        cell->textLabel()->setText(title.empty() ? item.title : title);
        cell->textLabel()->setTextColor(enabled ? foundation::Color::systemBlue() : foundation::Color::systemGrey());
        cell->setSelectionStyle(enabled ? ui::TableViewCellSelectionStyle::Default : ui::TableViewCellSelectionStyle::None);
        return cell;
    }
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Value1);
    cell->textLabel()->setText(item.title);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    // The table holds the cells and their controls, so handlers with a strong pointer would keep
    // the screen alive.
    auto weak = std::weak_ptr<SettingsViewController>(std::static_pointer_cast<SettingsViewController>(shared_from_this()));
    const std::string key = item.key;
    switch (item.type) {
    case SettingItem::Type::MultiValue:
        cell->detailTextLabel()->setText(valueText(item));
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        // Of the rows built from here on, this is the one that answers a tap on the row itself, so
        // it gets its highlight back.
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Default);
        break;
    case SettingItem::Type::Switch: {
        auto sw = std::make_shared<ui::Switch>();
        // get<bool> throws for a JSON value of another type, so currentValue must give a boolean
        // for a switch.
        sw->setOn(currentValue(item, defaults()).get<bool>());
        sw->addTarget(
            [weak, key](ui::Control& c) {
                if (auto self = weak.lock())
                    self->setValue(key, static_cast<ui::Switch&>(c).isOn());
            },
            ui::ControlEventValueChanged);
        cell->setAccessoryView(sw);
        break;
    }
    case SettingItem::Type::Status:
    case SettingItem::Type::Button:
        break; // made above
    case SettingItem::Type::Number: {
        // "−" and "+" step the number within its range.
        const double w = table.frame().width();
        json v = currentValue(item, defaults());
        // A value that is not a number steps from the minimum.
        int64_t n = v.is_number() ? v.get<int64_t>() : item.minimum;
        auto stepper = std::make_shared<ui::View>(ui::Rect{0, 0, 150, 32});
        auto value = std::make_shared<ui::Label>(ui::Rect{0, 0, 50, 32});
        value->setText(valueText(item));
        value->setTextAlignment(ui::TextAlignment::Center);
        stepper->addSubview(value);
        // Side 0 is the minus button, from x 50 to 96, and side 1 the plus button, from x 100 to
        // 146, to the right of the label's 50 points.
        for (int side = 0; side < 2; ++side) {
            auto b = ui::Button::buttonWithType(ui::ButtonType::System);
            b->setFrame({50.0 + side * 50, 0, 46, 32});
            b->setTitle(side == 0 ? "\u2212" : "+");
            b->setTitleFont(ui::Font::systemFontOfSize(22));
            b->setBackgroundColor(foundation::Color::dynamic({0.93, 0.93, 0.94, 1}, {0.23, 0.23, 0.25, 1}));
            bool canStep = side == 0 ? n > item.minimum : n < item.maximum;
            b->setEnabled(canStep);
            // Fixed when the cell is made: with 7 stored, the buttons carry 6 and 8. The reload in
            // setValue replaces them, so the next tap meets new neighbours. A stored 140 in a
            // range up to 100 disables plus, and minus sends 139, which setValue clamps to 100.
            int64_t next = n + (side == 0 ? -1 : 1);
            b->addTarget(
                [weak, key, next](ui::Control&) {
                    if (auto self = weak.lock())
                        self->setValue(key, next);
                },
                ui::ControlEventTouchUpInside);
            stepper->addSubview(b);
        }
        (void)w;
        cell->setAccessoryView(stepper);
        break;
    }
    }
    return cell;
}

// Switch and number rows are edited through their controls and status lines do nothing, so a tap
// on those rows only clears the selection.
void SettingsViewController::didSelectRowAtIndexPath(ui::TableView& table, IndexPath ip) {
    table.deselectRowAtIndexPath(ip, false);
    const SettingItem& item = itemAt(ip);
    if (item.type == SettingItem::Type::MultiValue)
        showChoices(item.key);
    else if (item.type == SettingItem::Type::Button)
        pressButton(item.key);
}

} // namespace settings
