#pragma once

#include "app/reminders/OverdueTableViewDelegate.h"
#include "app/reminders/ReminderEditViewDelegate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/Reminder.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Label.h"
#include "platform/ui/controllers/BarButtonItem.h"
#include "platform/ui/controls/TableViewController.h"

#include <memory>
#include <vector>

// The overdue reminders: not completed and due before today, oldest first,
// one date band per due day. A row's check box completes the reminder; a tap
// on a row opens the reminder editor on it.
//
// Made by the storyboard under "DueView"; the opener sets the delegate and
// shows it as the root of a navigation controller.
class OverdueTableViewController : public ui::TableViewController, public ReminderEditViewDelegate {
public:
    OverdueTableViewController();

    std::shared_ptr<OverdueTableViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<OverdueTableViewDelegate> delegate) { m_delegate = std::move(delegate); }

    const std::vector<std::shared_ptr<store::Reminder>>& taskArray() const { return m_taskArray; }
    const std::shared_ptr<ui::BarButtonItem>& settingsButton() const { return m_settingsButton; }

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void addNavigationbarButtons();
    void menuSettingsAction();
    // Pushes the list of every open reminder, overdue or not.
    void allRemindersAction();
    // The words shown while no reminder is overdue.
    std::shared_ptr<ui::Label> emptyLabel() const { return m_emptyLabel; }
    void doneAction();
    // Reloads the rows from the store; without access they stay as they are.
    void fillTaskArray();
    void eventStoreChanged();

    // Table.
    int64_t numberOfSectionsInTableView(ui::TableView&) override { return 1; }
    int64_t numberOfRowsInSection(ui::TableView&, int64_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                             ui::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;
    // The band (when the row starts a day) and the wrapped title beside the check box.
    double heightForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;

    // The editor opened on a row is done.
    void didCompleteWithAction(ReminderEditViewController& editor, int64_t action) override;

    // Title, " ↻" for a repeating reminder, thick strike-through when completed, and the
    // base marker colour of its priority (5-9) behind the title.
    static ui::AttributedString
    makeAttributedTextForReminder(const store::Reminder& reminder,
                                  const ui::Font& font = ui::Font::systemFontOfSize(17));
    // Whether row n starts a new due day (and so shows its date band).
    bool showsHeadingAtRow(size_t row) const;

private:
    std::weak_ptr<OverdueTableViewDelegate> m_delegate;
    std::vector<std::shared_ptr<store::Reminder>> m_taskArray;
    // A save from the editor did not land: its reminder holds values that are not on disk.
    bool m_unsaved = false;
    std::shared_ptr<ui::BarButtonItem> m_settingsButton;
    std::shared_ptr<ui::Label> m_emptyLabel;
    void updateEmptyLabel();
    foundation::ObserverToken m_storeObserver;
};
