/*
 * Shows incomplete reminders as a table of four sections split by due date, and opens the editor
 * for a tapped one. Loading the view registers the cells and a store observer, then fills the
 * groups; a store change fetches again and reloads the table. The table callbacks read the stored
 * groups through one bounds-checked lookup, whose null result stands for the words row of an empty
 * group. The editor reports back to the list, which then refills from the store.
 */
#include "app/reminders/RemindersTableViewController.h"

#include "app/reminders/OverdueTableViewController.h"
#include "app/reminders/OverdueTaskCell.h"
#include "app/reminders/ReminderEditCompletion.h"
#include "app/reminders/ReminderEditViewController.h"
#include "core/CalendarUtil.h"
#include "core/EventStoreSingleton.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Platform.h"
#include "platform/store/EventStore.h"
#include "platform/ui/controllers/BarButtonItem.h"
#include "platform/ui/controllers/NavigationController.h"
#include "platform/ui/controllers/NavigationItem.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/controls/TableView.h"

#include <algorithm>

namespace {

// Takes the date from the cell class, so grouping, sorting and day headings rest on the same rule.
std::optional<foundation::Date> dueDateOf(const store::Reminder& reminder) { return OverdueTaskCell::dueDateOf(reminder); }

} // namespace

RemindersTableViewController::RemindersTableViewController() : ui::TableViewController(ui::TableViewStyle::Plain) {}

std::string RemindersTableViewController::emptyText(Group group) {
    switch (group) {
    case Overdue:
        return foundation::localizedString("REMINDERS_NONE_OVERDUE");
    case Today:
        return foundation::localizedString("REMINDERS_NONE_TODAY");
    case Upcoming:
        return foundation::localizedString("REMINDERS_NONE_UPCOMING");
    case NoDate:
        return foundation::localizedString("REMINDERS_NONE_UNDATED");
    }
    // Reached for a value outside the four groups, which gets an empty string.
    return {};
}

void RemindersTableViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    // The button and the observer keep their closures, so these hold the list weakly; a strong
    // pointer in the button, which the list's own navigation item holds, would keep the list
    // alive.
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    auto self = [weakSelf] { return std::static_pointer_cast<RemindersTableViewController>(weakSelf.lock()); };
    navigationItem()->setRightBarButtonItem(
        ui::BarButtonItem::initWithBarButtonSystemItem(ui::BarButtonSystemItem::Done, [self](ui::BarButtonItem&) {
            if (auto list = self())
                list->doneAction();
        }));
    const std::string title = foundation::localizedString("REMINDERS_TITLE");
    navigationItem()->setTitle(title);
    setTitle(title);

    auto table = tableView();
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    table->registerPrototype(OverdueTaskCell::ReuseIdentifier,
                             [](const std::string& identifier) { return OverdueTaskCell::create(identifier); });
    table->registerPrototype(EmptyCellIdentifier, [](const std::string& identifier) {
        auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, identifier);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        return cell;
    });

    m_storeObserver = foundation::NotificationCenter::defaultCenter().addObserver(
        store::EventStore::kChangedNotification, nullptr, [self](const foundation::Notification&) {
            if (auto list = self())
                list->eventStoreChanged();
        });
    fillGroups();
}

void RemindersTableViewController::doneAction() {
    if (auto opener = delegate())
        opener->overdueViewDidFinish(*this);
}

// Builds the new groups in a local array and swaps them in at the end, so a return for missing
// authorization or a failed fetch leaves the shown rows untouched. Having no calendars is not a
// failure: it replaces the rows with four empty groups.
void RemindersTableViewController::fillGroups() {
    if (!EventStoreSingleton::isAuthorized())
        return;
    auto shared = EventStoreSingleton::sharedInstance();
    auto calendars = shared->getCalendarArray();
    std::array<std::vector<std::shared_ptr<store::Reminder>>, GroupCount> groups;
    if (!calendars.empty()) {
        auto reminders = shared->getRemindersMatchingPredicate(
            shared->sharedEventStore()->predicateForIncompleteRemindersWithDueDateStarting(std::nullopt, std::nullopt,
                                                                                           calendars));
        if (!reminders)
            return;
        const foundation::Date today = CalendarUtil::getTodayMidnight();
        const foundation::Date tomorrow = CalendarUtil::getNextDayForDate(today);
        std::vector<std::pair<foundation::Date, std::shared_ptr<store::Reminder>>> dated;
        for (auto& reminder : *reminders) {
            if (!reminder)
                continue;
            // The due date is worked out once here and kept beside the reminder, so the sort need
            // not derive it for each comparison.
            if (auto due = dueDateOf(*reminder))
                dated.emplace_back(*due, std::move(reminder));
            else
                groups[NoDate].push_back(std::move(reminder));
        }
        // Sorting happens before the split, so the dated groups inherit the order. Reminders equal
        // in both date and title keep the order of the fetch.
        std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) {
            if (a.first != b.first)
                return a.first < b.first;
            return a.second->title() < b.second->title();
        });
        // The bounds are midnights, so a reminder due at 08:00 today is still under Today at noon,
        // not Overdue. One due at exactly 00:00 tomorrow is not before tomorrow and goes to
        // Upcoming.
        for (auto& [due, reminder] : dated)
            groups[due < today ? Overdue : due < tomorrow ? Today : Upcoming].push_back(std::move(reminder));
        std::stable_sort(groups[NoDate].begin(), groups[NoDate].end(),
                         [](const auto& a, const auto& b) { return a->title() < b->title(); });
    }
    m_groups = std::move(groups);
}

void RemindersTableViewController::eventStoreChanged() {
    fillGroups();
    // Before the view is loaded the groups are refreshed without touching the table.
    if (isViewLoaded())
        tableView()->reloadData();
}

int64_t RemindersTableViewController::numberOfRowsInSection(ui::TableView&, int64_t section) {
    if (section < 0 || section >= GroupCount)
        return 0;
    // An empty group keeps one row for its words.
    return std::max<int64_t>(1, int64_t(m_groups[size_t(section)].size()));
}

std::string RemindersTableViewController::titleForHeaderInSection(ui::TableView&, int64_t section) {
    // The section number is the index here, so the keys must stay in the order of the Group
    // values.
    static const char* keys[] = {"REMINDERS_OVERDUE", "REMINDERS_TODAY", "REMINDERS_UPCOMING", "REMINDERS_UNDATED"};
    return section >= 0 && section < GroupCount ? foundation::localizedString(keys[section]) : std::string();
}

// Gives null for an index outside the groups as well as for the words row. With an empty Today
// group, section 1 reports one row, but row 0 is not below size 0, so the callers treat it as
// having no reminder.
std::shared_ptr<store::Reminder> RemindersTableViewController::reminderAt(ui::IndexPath indexPath) const {
    if (indexPath.section < 0 || indexPath.section >= GroupCount || indexPath.row < 0)
        return nullptr;
    const auto& group = m_groups[size_t(indexPath.section)];
    return size_t(indexPath.row) < group.size() ? group[size_t(indexPath.row)] : nullptr;
}

// Compares the row with the one above it, which works because these groups are sorted by due date.
// Rows due on the 3rd, 3rd and 5th get headings at rows 0 and 2.
bool RemindersTableViewController::showsHeadingAt(ui::IndexPath indexPath) const {
    if (indexPath.section != Overdue && indexPath.section != Upcoming)
        return false;
    auto reminder = reminderAt(indexPath);
    if (!reminder)
        return false;
    if (indexPath.row == 0)
        return true;
    auto previous = reminderAt(ui::IndexPath::indexPathForRow(indexPath.row - 1, indexPath.section));
    auto due = dueDateOf(*reminder);
    auto before = previous ? dueDateOf(*previous) : std::nullopt;
    // If either date is missing, the row gets a heading rather than joining the day above it.
    return !due || !before || !CalendarUtil::isSameDay(*due, *before);
}

std::shared_ptr<ui::TableViewCell> RemindersTableViewController::cellForRowAtIndexPath(ui::TableView& tableView,
                                                                                       ui::IndexPath indexPath) {
    auto reminder = reminderAt(indexPath);
    if (!reminder) {
        auto cell = tableView.dequeueReusableCellWithIdentifier(EmptyCellIdentifier);
        if (cell && indexPath.section >= 0 && indexPath.section < GroupCount) {
            cell->textLabel()->setText(emptyText(Group(indexPath.section)));
            cell->textLabel()->setTextColor(foundation::Color::secondaryLabel());
        }
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<OverdueTaskCell>(
        tableView.dequeueReusableCellWithIdentifier(OverdueTaskCell::ReuseIdentifier));
    // Covers both an empty dequeue and a cell of another type, since the cast gives null for
    // either.
    if (!cell)
        cell = OverdueTaskCell::create();
    cell->showReminder(*reminder, showsHeadingAt(indexPath));
    return cell;
}

// Passes the same heading flag as the cell does, so the measured height has room for the date band
// exactly where one is drawn. The words row has a fixed height of 44.
double RemindersTableViewController::heightForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) {
    auto reminder = reminderAt(indexPath);
    if (!reminder)
        return 44;
    return OverdueTaskCell::heightFor(*reminder, tableView.bounds().width(), showsHeadingAt(indexPath));
}

bool RemindersTableViewController::shouldHighlightRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) {
    // The words row of an empty group does not react to touch.
    return reminderAt(indexPath) != nullptr;
}

void RemindersTableViewController::didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) {
    auto reminder = reminderAt(indexPath);
    auto board = storyboard();
    auto navigation = navigationController();
    // A tap on the words row ends here, as does one made without a storyboard or navigation
    // controller, before an editor is created.
    if (!reminder || !board || !navigation)
        return;
    auto editor = std::dynamic_pointer_cast<ReminderEditViewController>(
        board->instantiateViewControllerWithIdentifier("ReminderEditView"));
    if (!editor)
        return;
    // This pointer shares ownership with the list but points at its delegate base. The editor
    // stores it weakly, so an open editor does not keep the list alive.
    editor->setDelegate(std::shared_ptr<ReminderEditViewDelegate>(shared_from_this(), this));
    // The editor works on the same reminder object the list holds, not on a copy.
    editor->setReminder(reminder);
    editor->setEditMode(true);
    editor->setPreferredContentSize({400, 1000});
    navigation->pushViewController(editor, true);
}

// Leaves handling of the action to the shared completion helper and supplies the step that clears
// the unsaved mark and refills the groups. That step holds the list weakly and does nothing once
// the list is gone.
void RemindersTableViewController::didCompleteWithAction(ReminderEditViewController& editor, int64_t action) {
    std::weak_ptr<RemindersTableViewController> weakSelf =
        std::static_pointer_cast<RemindersTableViewController>(shared_from_this());
    // Refilled from the store: the list shows what is on disk.
    completeReminderEditInList(editor, action, m_unsaved, weakSelf, [weakSelf] {
        if (auto self = weakSelf.lock()) {
            self->m_unsaved = false;
            self->eventStoreChanged();
        }
    });
}
