#pragma once

#include "platform/ui/controllers/Storyboard.h"

#include <memory>

// Registers every screen of the planner on the storyboard (the "Main" one in
// the program, a fresh one in tests).
void registerMainStoryboard(ui::Storyboard& storyboard);

// The process-wide "Main" storyboard with every screen registered.
std::shared_ptr<ui::Storyboard> mainStoryboard();
