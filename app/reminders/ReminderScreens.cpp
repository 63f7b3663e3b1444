/*
 * Binds three storyboard identifiers to factories that each make a new controller; the strings
 * must match those given when instantiating, as the reminders list does with "ReminderEditView" to
 * open its editor.
 */
#include "app/reminders/ReminderScreens.h"

#include "app/reminders/OverdueTableViewController.h"
#include "app/reminders/ReminderEditViewController.h"
#include "app/reminders/RemindersTableViewController.h"

void registerReminderScreens(ui::Storyboard& storyboard) {
    storyboard.registerViewController("ReminderEditView",
                                      [] { return std::make_shared<ReminderEditViewController>(); });
    storyboard.registerViewController("DueView",
                                      [] { return std::make_shared<OverdueTableViewController>(); });
    storyboard.registerViewController("RemindersView",
                                      [] { return std::make_shared<RemindersTableViewController>(); });
}
