#pragma once

#include "platform/ui/controllers/Storyboard.h"

// Registers the month pages' screens: "MonthPagesRootViewController" and its pages, "MonthViewController".
void registerMonthScreens(ui::Storyboard& storyboard);
