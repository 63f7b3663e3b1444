#pragma once

#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace gallery {

// Everything the gallery shows, built into `root` (the window).
// Returns the status label that the recognisers write to.
std::shared_ptr<ui::Label> buildGallery(const std::shared_ptr<ui::View>& root);

} // namespace gallery
