/*
 * Dresses a page in the current theme by setting the images, colours and visibility of three views
 * the caller owns. Each branch also resets what the other one sets, so it can be called again on
 * the same views after a theme change.
 */
#include "app/dayrender/ThemePaper.h"

#include "core/ThemeManagerSingleton.h"
#include "platform/ui/Image.h"

void applyThemePaper(ui::ImageView& pageImage, ui::ImageView& backgroundImage, BackgroundView& backgroundView,
                     const std::string& pageImageName) {
    const auto& theme = *ThemeManagerSingleton::sharedInstance().getCurrentTheme();
    pageImage.setImage(ui::Image::imageNamed(pageImageName));
    if (theme.backgroundDrawingType == 2) {
        backgroundImage.setHidden(false);
        auto image = theme.backgroundImageName ? ui::Image::imageNamed(*theme.backgroundImageName) : nullptr;
        if (theme.backgroundImageTiling) {
            // Tiling paints the image as a pattern colour; the image itself is then cleared, or a
            // placed one from an earlier call would lie over the tiles.
            backgroundImage.setBackgroundColor(image ? ui::colorWithPatternImage(image) : foundation::Color::clear());
            backgroundImage.setOpaque(false);
            backgroundImage.setImage(nullptr);
        } else {
            backgroundImage.setContentMode(static_cast<ui::ContentMode>(theme.backgroundImageContentMode));
            backgroundImage.setImage(image);
            backgroundImage.setBackgroundColor(foundation::Color::clear());
        }
    } else {
        backgroundImage.setHidden(true);
    }
    backgroundView.setHidden(theme.backgroundDrawingType == 0 || theme.backgroundDrawingType == 2);
    backgroundView.setNeedsDisplay();
}
