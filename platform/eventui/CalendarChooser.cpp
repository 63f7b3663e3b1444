/*
 * Shows a store's calendars as a checklist and tells a delegate about each tap, Done and Cancel.
 * The list is read once, on construction, and the rows, the footer and the selection checks all
 * work from that copy. The selection is kept apart from it as identifiers, so a row's checkmark
 * comes from looking its calendar up there. A tap goes through toggleCalendarAtIndex, which
 * changes the identifiers, redraws the table and then calls the delegate. Nothing is dismissed or
 * saved here; that is left to the delegate.
 */
#include "platform/eventui/CalendarChooser.h"

#include "platform/eventui/EventTexts.h"
#include "platform/ui/controllers/BarButtonItem.h"
#include "platform/ui/controllers/NavigationItem.h"

#include <algorithm>

namespace eventui {

// The object has to be owned by a shared_ptr, because the button setup and the delegate calls use
// shared_from_this.
std::shared_ptr<CalendarChooser> CalendarChooser::initWithSelectionStyle(CalendarChooserSelectionStyle selectionStyle,
                                                                         CalendarChooserDisplayStyle displayStyle,
                                                                         store::EntityType entityType,
                                                                         std::shared_ptr<store::EventStore> eventStore) {
    return std::make_shared<CalendarChooser>(selectionStyle, displayStyle, entityType, std::move(eventStore));
}

CalendarChooser::CalendarChooser(CalendarChooserSelectionStyle selectionStyle, CalendarChooserDisplayStyle,
                                 store::EntityType entityType, std::shared_ptr<store::EventStore> eventStore)
    : ui::TableViewController(ui::TableViewStyle::Grouped), m_selectionStyle(selectionStyle), m_entityType(entityType),
      m_store(std::move(eventStore)) {
    // Every calendar of this store can be written, so both display styles list them all.
    loadCalendars();
}

// Called from the constructor alone, so calendars added to the store later do not show up in this
// chooser. Without a store the list is empty and the footer says so.
void CalendarChooser::loadCalendars() {
    m_calendars = m_store ? m_store->calendarsForEntityType(m_entityType) : std::vector<store::CalendarPtr>{};
}

void CalendarChooser::viewDidLoad() {
    setTitle(texts::format("EKUI_CALENDARS"));
    navigationItem()->setTitle(texts::format("EKUI_CALENDARS"));
    updateButtons();
}

void CalendarChooser::viewWillAppear(bool animated) {
    ui::TableViewController::viewWillAppear(animated);
    // Redraws from the calendars already held, without asking the store again.
    tableView()->reloadData();
}

void CalendarChooser::setShowsDoneButton(bool shows) {
    m_showsDone = shows;
    // Before the view is loaded the flag is just remembered; viewDidLoad builds the buttons from
    // it.
    if (isViewLoaded())
        updateButtons();
}

void CalendarChooser::setShowsCancelButton(bool shows) {
    m_showsCancel = shows;
    if (isViewLoaded())
        updateButtons();
}

void CalendarChooser::updateButtons() {
    // The button callbacks hold the chooser weakly, so a button cannot keep it alive and a late
    // tap does nothing.
    auto weak = std::weak_ptr<CalendarChooser>(std::static_pointer_cast<CalendarChooser>(shared_from_this()));
    auto item = navigationItem();
    item->setRightBarButtonItem(m_showsDone ? ui::BarButtonItem::initWithBarButtonSystemItem(
                                                  ui::BarButtonSystemItem::Done,
                                                  [weak](ui::BarButtonItem&) {
                                                      if (auto self = weak.lock())
                                                          self->finish();
                                                  })
                                            : nullptr);
    item->setLeftBarButtonItem(m_showsCancel ? ui::BarButtonItem::initWithBarButtonSystemItem(
                                                   ui::BarButtonSystemItem::Cancel,
                                                   [weak](ui::BarButtonItem&) {
                                                       if (auto self = weak.lock())
                                                           self->cancel();
                                                   })
                                             : nullptr);
}

std::vector<store::CalendarPtr> CalendarChooser::selectedCalendars() const {
    std::vector<store::CalendarPtr> out;
    // Walking the list rather than m_selected gives list order: with A, B, C listed and C tapped
    // before A, the result is A, C.
    for (auto& c : m_calendars)
        if (isSelected(*c))
            out.push_back(c);
    return out;
}

bool CalendarChooser::isSelected(const store::Calendar& calendar) const {
    return std::find(m_selected.begin(), m_selected.end(), calendar.calendarIdentifier()) != m_selected.end();
}

// Replaces the whole selection without calling the delegate, which hears of taps only. Null
// entries and duplicates are skipped.
void CalendarChooser::setSelectedCalendars(const std::vector<store::CalendarPtr>& calendars) {
    m_selected.clear();
    for (auto& c : calendars) {
        if (!c)
            continue;
        bool known = std::any_of(m_calendars.begin(), m_calendars.end(),
                                 [&](auto& k) { return k->calendarIdentifier() == c->calendarIdentifier(); });
        if (known && !isSelected(*c))
            m_selected.push_back(c->calendarIdentifier());
        // Single selection stops at the first calendar that was accepted, not the first one given:
        // {unknown, B, C} selects B.
        if (m_selectionStyle == CalendarChooserSelectionStyle::Single && !m_selected.empty())
            break;
    }
    if (isViewLoaded())
        tableView()->reloadData();
}

void CalendarChooser::toggleCalendarAtIndex(size_t index) {
    // A negative row cast to size_t becomes a huge number, so this check turns it away as well.
    if (index >= m_calendars.size())
        return;
    const std::string& id = m_calendars[index]->calendarIdentifier();
    auto it = std::find(m_selected.begin(), m_selected.end(), id);
    // With single selection a tap on the checked row returns early, so neither a redraw nor a
    // delegate call follows.
    if (m_selectionStyle == CalendarChooserSelectionStyle::Single) {
        if (it != m_selected.end())
            return; // the one selection stays
        m_selected = {id};
    } else if (it != m_selected.end()) {
        m_selected.erase(it);
    } else {
        m_selected.push_back(id);
    }
    if (isViewLoaded())
        tableView()->reloadData();
    // Keeps the chooser alive through the call, since the delegate may drop its last owner in
    // response.
    auto keep = shared_from_this();
    if (auto d = delegate())
        d->calendarChooserSelectionDidChange(*this);
}

void CalendarChooser::finish() {
    auto keep = shared_from_this();
    if (auto d = delegate())
        d->calendarChooserDidFinish(*this);
}

// The selection is not rolled back. The delegate has already heard of each tap and has to restore
// the earlier state itself if it wants to.
void CalendarChooser::cancel() {
    auto keep = shared_from_this();
    if (auto d = delegate())
        d->calendarChooserDidCancel(*this);
}

int64_t CalendarChooser::numberOfRowsInSection(ui::TableView&, int64_t) { return int64_t(m_calendars.size()); }

std::string CalendarChooser::titleForFooterInSection(ui::TableView&, int64_t) {
    return m_calendars.empty() ? texts::format("EKUI_NO_CALENDARS") : std::string();
}

std::shared_ptr<ui::TableViewCell> CalendarChooser::cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath ip) {
    auto cell = table.dequeueReusableCellWithIdentifier("Calendar");
    // The first request finds no cell to reuse, so the style is registered under this identifier
    // and the request repeated.
    if (!cell) {
        table.registerCellStyle("Calendar", ui::TableViewCellStyle::Default);
        cell = table.dequeueReusableCellWithIdentifier("Calendar");
    }
    auto& calendar = m_calendars[size_t(ip.row)];
    cell->textLabel()->setText(calendar->title());
    cell->setImageColor(calendar->color());
    // Set in both cases, because a reused cell may still carry the checkmark of another row.
    cell->setAccessoryType(isSelected(*calendar) ? ui::TableViewCellAccessoryType::Checkmark
                                                 : ui::TableViewCellAccessoryType::None);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    return cell;
}

void CalendarChooser::didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath ip) {
    // The checkmark shows the selection, so the table's own row highlight is removed at once.
    table.deselectRowAtIndexPath(ip, false);
    toggleCalendarAtIndex(size_t(ip.row));
}

} // namespace eventui
