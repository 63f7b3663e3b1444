#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class ReminderEditViewController;
namespace ui {
class ViewController;
}

// What a list of reminders does when the editor it pushed is done: Done and Delete go to the
// store under the write rule (the editor stays up with an alert until the change is on disk or
// let go, then `back` refills the list and pops it); Cancel pops through `pop`, or through `back`
// when an earlier write failed (`unsaved`), so the list shows the store's version again.
// Returns whether a write is still unsaved.
bool completeReminderEdit(ReminderEditViewController& editor, int64_t action, bool unsaved,
                          const std::function<void()>& back, const std::function<void()>& pop);

// The same for a list that pushed the editor on its navigation controller: `refill` (which also
// clears the list's own unsaved state) shows the store's reminders before the editor is popped.
void completeReminderEditInList(ReminderEditViewController& editor, int64_t action, bool& unsaved,
                                const std::weak_ptr<ui::ViewController>& list, std::function<void()> refill);
