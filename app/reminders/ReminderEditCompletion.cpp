/*
 * Turns the action the reminder editor reports into a store write or a way back to the list.
 * completeReminderEdit picks a removal or a save and hands it to eventui::WriteOutcome together
 * with the callbacks. completeReminderEditInList builds those callbacks for a list on a navigation
 * controller and keeps the result in the caller's flag, which the next call reads.
 */
#include "app/reminders/ReminderEditCompletion.h"

#include "app/reminders/ReminderEditViewController.h"
#include "core/EventStoreSingleton.h"
#include "platform/eventui/WriteOutcome.h"
#include "platform/ui/controllers/NavigationController.h"

bool completeReminderEdit(ReminderEditViewController& editor, int64_t action, bool unsaved,
                          const std::function<void()>& back, const std::function<void()>& pop) {
    auto reminder = editor.reminder();
    auto eventStore = EventStoreSingleton::sharedInstance()->sharedEventStore();
    // Done or Delete without a reminder or a store takes the same way out as Cancel, and nothing
    // is written.
    if (!reminder || !eventStore ||
        (action != ReminderEditActionDone && action != ReminderEditActionDeleteConfirmed)) {
        if (unsaved)
            back(); // the list shows the store's reminders again, not the form's
        else
            pop();
        return false;
    }
    const bool removing = action == ReminderEditActionDeleteConfirmed;
    auto steps = removing ? eventui::WriteOutcome::reminderRemoval(eventStore, reminder)
                          : eventui::WriteOutcome::reminderSave(eventStore, reminder);
    steps.editing = true;
    steps.landed = back;
    steps.discarded = back;
    return !eventui::WriteOutcome::perform(std::static_pointer_cast<ui::ViewController>(editor.shared_from_this()),
                                           removing ? eventui::WriteOutcome::Operation::DeleteReminder
                                                    : eventui::WriteOutcome::Operation::SaveReminder,
                                           std::move(steps));
}

void completeReminderEditInList(ReminderEditViewController& editor, int64_t action, bool& unsaved,
                                const std::weak_ptr<ui::ViewController>& list, std::function<void()> refill) {
    // The list is held weakly: if it is gone when the callback runs, nothing is popped.
    auto pop = [list] {
        auto shown = list.lock();
        if (auto navigation = shown ? shown->navigationController() : nullptr)
            navigation->popViewControllerAnimated(true);
    };
    auto back = [refill = std::move(refill), pop] {
        refill();
        pop();
    };
    unsaved = completeReminderEdit(editor, action, unsaved, back, pop);
}
