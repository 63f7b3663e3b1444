#pragma once

#include "platform/ui/controllers/Storyboard.h"

// Registers the reminder editor ("ReminderEditView") and the overdue list
// ("DueView") on a storyboard.
void registerReminderScreens(ui::Storyboard& storyboard);
