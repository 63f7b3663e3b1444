#pragma once

#include "platform/ui/controllers/Storyboard.h"

// Registers the day pages' screens: "DayPagesRootViewController" and its pages,
// "DayViewControllerLeft" and "DayViewControllerRight".
void registerDayScreens(ui::Storyboard& storyboard);
