#pragma once

#include "platform/ui/controllers/Storyboard.h"

// Registers the search screen, "SearchView".
void registerSearchScreens(ui::Storyboard& storyboard);
