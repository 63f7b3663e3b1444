/*
 * Shows the open reminders past their due day as a table and leads on to the editor, the full list
 * and the settings. m_taskArray is the one source for the row count, cells, heights and empty
 * label. fillTaskArray replaces it from the event store but does not reload the table;
 * eventStoreChanged and the editor's completion do that afterwards. viewDidLoad puts the buttons,
 * cell prototype and store observer in place before the first fill. Other screens are pushed on
 * the navigation controller that holds the list, while closing is left to the delegate.
 */
#include "app/reminders/OverdueTableViewController.h"

#include "app/reminders/OverdueTaskCell.h"
#include "app/reminders/ReminderEditCompletion.h"
#include "app/reminders/ReminderEditViewController.h"
#include "app/reminders/RemindersTableViewController.h"
#include "core/CalendarUtil.h"
#include "core/EventStoreSingleton.h"
#include "core/Theme.h"
#include "platform/eventui/WriteOutcome.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Platform.h"
#include "platform/settings/SettingsViewController.h"
#include "platform/store/EventStore.h"
#include "platform/ui/Image.h"
#include "platform/ui/controllers/NavigationController.h"
#include "platform/ui/controllers/NavigationItem.h"
#include "platform/ui/controllers/Storyboard.h"
#include "platform/ui/controls/TableView.h"

#include <algorithm>

namespace {

// Grouping takes the same date as the cell's band text, so the rows under a band cannot disagree
// with it.
std::optional<foundation::Date> dueDateOf(const store::Reminder& reminder) { return OverdueTaskCell::dueDateOf(reminder); }

} // namespace

OverdueTableViewController::OverdueTableViewController()
    : ui::TableViewController(ui::TableViewStyle::Plain) {
}

void OverdueTableViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    m_taskArray.clear();

    // The handlers get a weak pointer: the controller holds its navigation item and buttons, so a
    // strong one would keep the controller alive for good. Once the controller is gone, lock()
    // gives null and the handlers do nothing.
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    auto self = [weakSelf] { return std::static_pointer_cast<OverdueTableViewController>(weakSelf.lock()); };
    navigationItem()->setRightBarButtonItem(ui::BarButtonItem::initWithBarButtonSystemItem(
        ui::BarButtonSystemItem::Done, [self](ui::BarButtonItem&) {
            if (auto list = self())
                list->doneAction();
        }));
    const std::string title = foundation::localizedString("OVERDUE_TITLE");
    navigationItem()->setTitle(title);
    setTitle(title);

    auto table = tableView();
    table->setKeyboardDismissMode(ui::ScrollViewKeyboardDismissMode::OnDrag);
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    table->registerPrototype(OverdueTaskCell::ReuseIdentifier, [](const std::string& identifier) {
        return OverdueTaskCell::create(identifier);
    });

    addNavigationbarButtons();

    m_storeObserver = foundation::NotificationCenter::defaultCenter().addObserver(
        store::EventStore::kChangedNotification, nullptr, [self](const foundation::Notification&) {
            if (auto list = self())
                list->eventStoreChanged();
        });
    fillTaskArray();
}

void OverdueTableViewController::addNavigationbarButtons() {
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    m_settingsButton = ui::BarButtonItem::initWithImage(
        ui::Image::imageNamed("barButtonSettings"), ui::BarButtonItemStyle::Plain,
        [weakSelf](ui::BarButtonItem&) {
            if (auto list = std::static_pointer_cast<OverdueTableViewController>(weakSelf.lock()))
                list->menuSettingsAction();
        });
    auto all = ui::BarButtonItem::initWithTitle(foundation::localizedString("REMINDERS_ALL"), ui::BarButtonItemStyle::Plain,
                                                [weakSelf](ui::BarButtonItem&) {
                                                    if (auto list = std::static_pointer_cast<OverdueTableViewController>(
                                                            weakSelf.lock()))
                                                        list->allRemindersAction();
                                                });
    navigationItem()->setLeftBarButtonItems({m_settingsButton, all});
}

// The label has a plain frame worked out from the table's width, so it is set again after each
// layout.
void OverdueTableViewController::viewDidLayoutSubviews() {
    ui::TableViewController::viewDidLayoutSubviews();
    updateEmptyLabel();
}

void OverdueTableViewController::allRemindersAction() {
    auto board = storyboard();
    auto navigation = navigationController();
    if (!board || !navigation)
        return;
    auto list = board->instantiateViewControllerWithIdentifier("RemindersView");
    if (!list)
        return;
    // A list of the expected type gets the same opener as this one, passed on as a weak pointer. A
    // controller of another type is still pushed, just without a delegate.
    if (auto reminders = std::dynamic_pointer_cast<RemindersTableViewController>(list))
        reminders->setDelegate(m_delegate);
    list->setPreferredContentSize({400, 1000});
    navigation->pushViewController(list, true);
}

// The label is made on first use, then only moved and shown or hidden.
void OverdueTableViewController::updateEmptyLabel() {
    if (!isViewLoaded())
        return;
    if (!m_emptyLabel) {
        m_emptyLabel = std::make_shared<ui::Label>();
        m_emptyLabel->setText(foundation::localizedString("REMINDERS_NONE_OVERDUE"));
        m_emptyLabel->setTextColor(foundation::Color::secondaryLabel());
        m_emptyLabel->setTextAlignment(ui::TextAlignment::Center);
        m_emptyLabel->setNumberOfLines(0);
        tableView()->addSubview(m_emptyLabel);
    }
    // Leaves 16 points at each side: a table 400 wide gives a label of 368. Below 32 the width
    // stops at 0 instead of going negative.
    m_emptyLabel->setFrame({16, 40, std::max(0.0, tableView()->bounds().width() - 32), 44});
    m_emptyLabel->setHidden(!m_taskArray.empty());
}

void OverdueTableViewController::menuSettingsAction() {
    auto navigation = navigationController();
    if (!navigation)
        return;
    auto settingsScreen = std::make_shared<settings::SettingsViewController>();
    settingsScreen->setPreferredContentSize({400, 620});
    navigation->pushViewController(settingsScreen, true);
}

// Only tells the opener, which has to take the list down. With the opener gone the weak pointer
// gives null and nothing happens.
void OverdueTableViewController::doneAction() {
    if (auto opener = delegate())
        opener->overdueViewDidFinish(*this);
}

// Changes the rows and the label but not the table, so a caller reloads the table afterwards when
// it already shows rows. A fetch that succeeds with no reminders does empty the list; missing
// access or a failed fetch leaves it alone.
void OverdueTableViewController::fillTaskArray() {
    if (!EventStoreSingleton::isAuthorized())
        return;
    auto reminders = EventStoreSingleton::sharedInstance()->getDueAndNotCompletedReminders();
    // A failed fetch keeps the rows on show rather than emptying the list.
    if (reminders)
        m_taskArray = std::move(*reminders);
    updateEmptyLabel();
}

void OverdueTableViewController::eventStoreChanged() {
    // The array comes first, since the reload reads the row count, heights and cells from it.
    fillTaskArray();
    if (isViewLoaded())
        tableView()->reloadData();
}

int64_t OverdueTableViewController::numberOfRowsInSection(ui::TableView&, int64_t) {
    return static_cast<int64_t>(m_taskArray.size());
}

// Compares a row only with the one above, so it relies on the store's order keeping a day's
// reminders together. Rows due on 3, 3 and 5 March give true, false, true. Row 0 gets a band
// whatever its date, a row past the end gets none, and a later row gets one when its own date or
// the previous one is missing.
bool OverdueTableViewController::showsHeadingAtRow(size_t row) const {
    if (row == 0 || row >= m_taskArray.size())
        return row == 0;
    auto due = dueDateOf(*m_taskArray[row]);
    auto previous = dueDateOf(*m_taskArray[row - 1]);
    if (!due || !previous)
        return true;
    return !CalendarUtil::isSameDay(*due, *previous);
}

std::shared_ptr<ui::TableViewCell>
OverdueTableViewController::cellForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) {
    auto cell = std::dynamic_pointer_cast<OverdueTaskCell>(
        tableView.dequeueReusableCellWithIdentifier(OverdueTaskCell::ReuseIdentifier));
    if (!cell)
        cell = OverdueTaskCell::create();
    // The array is replaced before the table reloads, so a row of the old count may still be asked
    // for: the cell is returned without being filled, and heightForRowAtIndexPath gives 0. The
    // sign is tested before the cast, which would turn -1 into a huge index.
    if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= m_taskArray.size())
        return cell;
    const size_t row = static_cast<size_t>(indexPath.row);
    cell->showReminder(*m_taskArray[row], showsHeadingAtRow(row));
    return cell;
}

double OverdueTableViewController::heightForRowAtIndexPath(ui::TableView& tableView,
                                                           ui::IndexPath indexPath) {
    if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= m_taskArray.size())
        return 0;
    const size_t row = static_cast<size_t>(indexPath.row);
    // The heading flag has to come from the same function as in cellForRowAtIndexPath, or the
    // row's height would not match its band.
    return OverdueTaskCell::heightFor(*m_taskArray[row], tableView.bounds().width(), showsHeadingAtRow(row));
}

ui::AttributedString
OverdueTableViewController::makeAttributedTextForReminder(const store::Reminder& reminder,
                                                          const ui::Font& font) {
    ui::AttributedString text(reminder.title());
    // Measured before the repeat sign is added, so the marker colour covers the title alone, while
    // font and strike-through take in the sign. For "Pay rent" the marker's range is {0, 8} with
    // or without the sign.
    const size_t titleLength = text.length();
    if (!reminder.recurrenceRules().empty())
        text.appendString(" \u21BB");
    text.addAttribute(ui::AttributeName::Font, font, {0, text.length()});
    if (reminder.isCompleted())
        text.addAttribute(ui::AttributeName::StrikethroughStyle, ui::UnderlineStyle::Thick,
                          {0, text.length()});
    // Priorities below 5 or above 9 and empty titles get no marker. The order runs against the
    // colour picker's: its item 1, blue, matches priority 9, and its item 5, pink, matches 5.
    if (reminder.priority() >= 5 && titleLength > 0) {
        // The base marker colours, whatever theme is on show.
        const Theme base(0, "-");
        // Points into base, so it may only be used inside this block.
        const foundation::Color* colour = nullptr;
        switch (reminder.priority()) {
        case 5:
            colour = &base.markerColorPink;
            break;
        case 6:
            colour = &base.markerColorOrange;
            break;
        case 7:
            colour = &base.markerColorYellow;
            break;
        case 8:
            colour = &base.markerColorGreen;
            break;
        case 9:
            colour = &base.markerColorBlue;
            break;
        default:
            break;
        }
        if (colour)
            text.addAttribute(ui::AttributeName::BackgroundColor, *colour, {0, titleLength});
    }
    return text;
}

void OverdueTableViewController::didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) {
    if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= m_taskArray.size())
        return;
    auto board = storyboard();
    auto navigation = navigationController();
    if (!board || !navigation)
        return;
    auto editor = std::dynamic_pointer_cast<ReminderEditViewController>(
        board->instantiateViewControllerWithIdentifier("ReminderEditView"));
    if (!editor)
        return;
    // The aliasing constructor gives a pointer to this object's delegate side that shares the
    // controller's ownership count; a shared_ptr made from the bare pointer would be a second
    // owner and delete the object twice.
    editor->setDelegate(std::shared_ptr<ReminderEditViewDelegate>(shared_from_this(), this));
    editor->setReminder(m_taskArray[static_cast<size_t>(indexPath.row)]);
    editor->setEditMode(true);
    editor->setPreferredContentSize({400, 1000});
    // Pushed last, so the editor has its delegate, reminder and mode before it comes on screen.
    navigation->pushViewController(editor, true);
}

// The refill passed on here holds a weak pointer, so it does nothing if the list is gone by the
// time it runs. It reloads the table itself because fillTaskArray does not.
void OverdueTableViewController::didCompleteWithAction(ReminderEditViewController& editor, int64_t action) {
    std::weak_ptr<OverdueTableViewController> weakSelf =
        std::static_pointer_cast<OverdueTableViewController>(shared_from_this());
    // Refilled from the store: the list shows what is on disk.
    completeReminderEditInList(editor, action, m_unsaved, weakSelf, [weakSelf] {
        if (auto self = weakSelf.lock()) {
            self->m_unsaved = false;
            self->fillTaskArray();
            self->tableView()->reloadData();
        }
    });
}
