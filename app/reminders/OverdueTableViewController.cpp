#include "app/reminders/OverdueTableViewController.h"

#include "app/reminders/OverdueTaskCell.h"
#include "app/reminders/ReminderEditViewController.h"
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

const foundation::Color kCheckboxBlue = foundation::Color::fromRGBA(53, 170, 242, 1);

std::optional<foundation::Date> dueDateOf(const store::Reminder& reminder) {
    if (!reminder.dueDateComponents())
        return std::nullopt;
    return CalendarUtil::dateFromComponents(*reminder.dueDateComponents());
}

foundation::Color headingBackground() {
    return foundation::Platform::systemVersion() >= 13 ? foundation::Color::secondarySystemBackground()
                                                       : foundation::Color::fromRGBA(239, 239, 244, 1);
}

} // namespace

OverdueTableViewController::OverdueTableViewController()
    : ui::TableViewController(ui::TableViewStyle::Plain) {
}

void OverdueTableViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    m_taskArray.clear();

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
    navigationItem()->setLeftBarButtonItems({m_settingsButton});
}

void OverdueTableViewController::menuSettingsAction() {
    auto navigation = navigationController();
    if (!navigation)
        return;
    auto settingsScreen = std::make_shared<settings::SettingsViewController>();
    settingsScreen->setPreferredContentSize({400, 620});
    navigation->pushViewController(settingsScreen, true);
}

void OverdueTableViewController::doneAction() {
    if (auto opener = delegate())
        opener->overdueViewDidFinish(*this);
}

void OverdueTableViewController::fillTaskArray() {
    if (!EventStoreSingleton::isAuthorized())
        return;
    auto reminders = EventStoreSingleton::sharedInstance()->getDueAndNotCompletedReminders();
    // A failed fetch keeps the rows on show rather than emptying the list.
    if (reminders)
        m_taskArray = std::move(*reminders);
}

void OverdueTableViewController::eventStoreChanged() {
    fillTaskArray();
    if (isViewLoaded())
        tableView()->reloadData();
}

int64_t OverdueTableViewController::numberOfRowsInSection(ui::TableView&, int64_t) {
    return static_cast<int64_t>(m_taskArray.size());
}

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
    if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= m_taskArray.size())
        return cell;
    const size_t row = static_cast<size_t>(indexPath.row);
    const auto& reminder = *m_taskArray[row];

    auto box = cell->taskCheckbox();
    box->setReminderIdentifier(reminder.calendarItemIdentifier());
    box->setNeedsDisplay();
    box->spaceBetweenFill = 5;
    box->colorFill = kCheckboxBlue;
    box->colorStroke = kCheckboxBlue;

    auto title = cell->titleLabel();
    title->setAttributedText(makeAttributedTextForReminder(reminder, title->font()));

    auto due = dueDateOf(reminder);
    cell->headingLabel()->setText(due ? CalendarUtil::getDateFullStyle(*due) : std::string());
    cell->headingView()->setBackgroundColor(headingBackground());
    const bool heading = showsHeadingAtRow(row);
    cell->headingView()->setHidden(!heading);
    cell->heightConstraint()->setConstant(heading ? OverdueTaskCell::HeadingHeight : 0);
    return cell;
}

double OverdueTableViewController::heightForRowAtIndexPath(ui::TableView& tableView,
                                                           ui::IndexPath indexPath) {
    if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= m_taskArray.size())
        return 0;
    const size_t row = static_cast<size_t>(indexPath.row);
    const ui::Font font = OverdueTaskCell::titleFont();
    const double width = std::max(1.0, tableView.bounds().width() - OverdueTaskCell::TitleInsetLeft -
                                           OverdueTaskCell::TitleInsetRight);
    const double title =
        makeAttributedTextForReminder(*m_taskArray[row], font).boundingHeightForWidth(width, font);
    const double band = showsHeadingAtRow(row) ? OverdueTaskCell::HeadingHeight : 0;
    return band + std::max(title + 2 * OverdueTaskCell::TitleInsetVertical,
                           OverdueTaskCell::CheckboxSize + 2 * OverdueTaskCell::CheckboxInsetTop);
}

ui::AttributedString
OverdueTableViewController::makeAttributedTextForReminder(const store::Reminder& reminder,
                                                          const ui::Font& font) {
    ui::AttributedString text(reminder.title());
    const size_t titleLength = text.length();
    if (!reminder.recurrenceRules().empty())
        text.appendString(" \u21BB");
    text.addAttribute(ui::AttributeName::Font, font, {0, text.length()});
    if (reminder.isCompleted())
        text.addAttribute(ui::AttributeName::StrikethroughStyle, ui::UnderlineStyle::Thick,
                          {0, text.length()});
    if (reminder.priority() >= 5 && titleLength > 0) {
        // The base marker colours, whatever theme is on show.
        const Theme base(0, "-");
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
    editor->setDelegate(std::shared_ptr<ReminderEditViewDelegate>(shared_from_this(), this));
    editor->setReminder(m_taskArray[static_cast<size_t>(indexPath.row)]);
    editor->setEditMode(true);
    editor->setPreferredContentSize({400, 1000});
    navigation->pushViewController(editor, true);
}

void OverdueTableViewController::didCompleteWithAction(ReminderEditViewController& editor, int64_t action) {
    auto reminder = editor.reminder();
    auto eventStore = EventStoreSingleton::sharedInstance()->sharedEventStore();
    std::weak_ptr<OverdueTableViewController> weakSelf =
        std::static_pointer_cast<OverdueTableViewController>(shared_from_this());
    // Back to the list, refilled from the store: it shows what is on disk.
    auto back = [weakSelf] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        self->m_unsaved = false;
        self->fillTaskArray();
        self->tableView()->reloadData();
        if (auto navigation = self->navigationController())
            navigation->popViewControllerAnimated(true);
    };
    if (!reminder || !eventStore ||
        (action != ReminderEditActionDone && action != ReminderEditActionDeleteConfirmed)) {
        if (m_unsaved) {
            back(); // the list shows the store's reminders again, not the form's
            return;
        }
        if (auto navigation = navigationController())
            navigation->popViewControllerAnimated(true);
        return;
    }
    const bool removing = action == ReminderEditActionDeleteConfirmed;
    auto steps = removing ? eventui::WriteOutcome::reminderRemoval(eventStore, reminder)
                          : eventui::WriteOutcome::reminderSave(eventStore, reminder);
    steps.editing = true;
    steps.landed = back;
    steps.discarded = back;
    // The editor stays on the stack with the alert until the change is on disk or let go.
    if (!eventui::WriteOutcome::perform(std::static_pointer_cast<ui::ViewController>(editor.shared_from_this()),
                                        removing ? eventui::WriteOutcome::Operation::DeleteReminder
                                                 : eventui::WriteOutcome::Operation::SaveReminder,
                                        std::move(steps)))
        m_unsaved = true;
}
