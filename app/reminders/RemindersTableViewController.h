#pragma once

#include "app/reminders/OverdueTableViewDelegate.h"
#include "app/reminders/ReminderEditViewDelegate.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/Reminder.h"
#include "platform/ui/controls/TableViewController.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Every open reminder of the selected calendars, in four groups: Overdue, Today,
// Upcoming (by due day) and No Date. A row's check box completes the reminder,
// a tap on a row opens the reminder editor; an empty group says so in words.
// It follows store changes, so a reminder just made or edited is there at once.
//
// Made by the storyboard under "RemindersView"; the opener sets the delegate
// (told when Done is pressed) and shows it as the root of a navigation controller.
class RemindersTableViewController : public ui::TableViewController, public ReminderEditViewDelegate {
public:
    enum Group : int64_t { Overdue = 0, Today = 1, Upcoming = 2, NoDate = 3 };
    static constexpr int64_t GroupCount = 4;
    static constexpr const char* EmptyCellIdentifier = "RemindersEmptyCell";

    RemindersTableViewController();

    std::shared_ptr<OverdueTableViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<OverdueTableViewDelegate> delegate) { m_delegate = std::move(delegate); }

    // The reminders of a group, in their order (due time, then title).
    const std::vector<std::shared_ptr<store::Reminder>>& remindersInGroup(Group group) const {
        return m_groups[size_t(group)];
    }
    // The words an empty group shows.
    static std::string emptyText(Group group);

    void viewDidLoad() override;
    void doneAction();
    // Reloads the groups from the store; a failed fetch keeps what is shown.
    void fillGroups();
    void eventStoreChanged();

    int64_t numberOfSectionsInTableView(ui::TableView&) override { return GroupCount; }
    int64_t numberOfRowsInSection(ui::TableView&, int64_t section) override;
    std::string titleForHeaderInSection(ui::TableView&, int64_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                             ui::IndexPath indexPath) override;
    double heightForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;
    bool shouldHighlightRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;

    void didCompleteWithAction(ReminderEditViewController& editor, int64_t action) override;

private:
    std::shared_ptr<store::Reminder> reminderAt(ui::IndexPath indexPath) const;
    // Whether the row starts a due day inside its group (Overdue and Upcoming show date bands).
    bool showsHeadingAt(ui::IndexPath indexPath) const;

    std::weak_ptr<OverdueTableViewDelegate> m_delegate;
    std::array<std::vector<std::shared_ptr<store::Reminder>>, GroupCount> m_groups;
    foundation::ObserverToken m_storeObserver;
    // A change whose write failed was let go or is still in the editor: the list shows the store's again.
    bool m_unsaved = false;
};
