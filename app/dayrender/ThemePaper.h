#pragma once

#include "app/dayrender/BackgroundView.h"
#include "platform/ui/ImageView.h"

#include <string>

// Puts the current theme's paper on a page: the page image, the decoration image
// (tiled or placed) for drawing type 2, and the circle pattern for type 1.
void applyThemePaper(ui::ImageView& pageImage, ui::ImageView& backgroundImage, BackgroundView& backgroundView,
                     const std::string& pageImageName);
