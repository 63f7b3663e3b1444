#pragma once

#include <cstdint>

class ReminderEditViewController;

// How the reminder editor ended. The values are fixed: presenters compare against them.
enum ReminderEditAction : int64_t {
    ReminderEditActionCancelled = 0,       // nothing was written into the reminder
    ReminderEditActionDone = 1,            // the user's choices are in the reminder; save it
    ReminderEditActionDeleteConfirmed = 2, // nothing was written; remove the reminder
};

// The presenter of a reminder editor. It is told once how the editing ended, then saves
// (1) or removes (2) the reminder with an immediate commit, and dismisses the editor.
class ReminderEditViewDelegate {
public:
    virtual ~ReminderEditViewDelegate() = default;
    virtual void didCompleteWithAction(ReminderEditViewController& editor, int64_t action) = 0;
};
