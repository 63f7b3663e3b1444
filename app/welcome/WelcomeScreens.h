#pragma once

#include "platform/ui/controllers/Storyboard.h"

// Registers the information screen ("InfoView"), the promotion screen
// ("AdView") and its carousel ("CarouselPageController",
// "CarouselPageContentController") on a storyboard.
void registerWelcomeScreens(ui::Storyboard& storyboard);
