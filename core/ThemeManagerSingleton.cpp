/*
 * Builds the eight themes in one pass and afterwards answers lookups by id from that list. A
 * builder starts from the values of the Theme constructor and assigns only what differs. Colours
 * that depend on the platform version are settled while building, whereas the user's choice is
 * looked up anew on request. Lookups hand out shared pointers to the listed objects, so a change
 * made through one is seen by everyone holding that theme. An id without a match ends at
 * defaultTheme, which therefore has to be built before any lookup.
 */
#include "core/ThemeManagerSingleton.h"

#include "platform/foundation/NamedColors.h"
#include "platform/foundation/Platform.h"
#include "platform/foundation/UserDefaults.h"

#include <limits>

using foundation::Color;
using foundation::NamedColors;
using foundation::Platform;

ThemeManagerSingleton& ThemeManagerSingleton::sharedInstance() {
    // The language makes this first construction thread-safe, but no lock guards the list
    // afterwards.
    static ThemeManagerSingleton instance;
    return instance;
}

ThemeManagerSingleton::ThemeManagerSingleton() { buildThemes(); }

// Appends without clearing, and the constructor already calls it. A second call would leave
// sixteen entries: lookups would still find the older themes first, while defaultTheme would point
// to a new object that is not the first entry.
void ThemeManagerSingleton::buildThemes() {
    defaultTheme = buildDefaultTheme();
    themeList.push_back(defaultTheme);
    // The order matches the ids, so a theme's position in themeList equals its idNumber, from 0 to
    // 7.
    for (auto build : {buildTheme1, buildTheme2, buildTheme3, buildTheme4, buildTheme5, buildTheme6, buildTheme7})
        themeList.push_back(build());
}

std::shared_ptr<Theme> ThemeManagerSingleton::getCurrentTheme() const {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // An absent key becomes 0, the default theme's own id.
    int64_t id = defaults.objectForKey("pref_theme") ? defaults.integerForKey("pref_theme") : 0;
    // The range is checked before narrowing, because a cast could turn a foreign number into a
    // valid id: 4294967297 would become 1 and select "Blue Dots".
    if (id < std::numeric_limits<int32_t>::min() || id > std::numeric_limits<int32_t>::max())
        return defaultTheme;
    return getThemeWithId(static_cast<int32_t>(id));
}

std::shared_ptr<Theme> ThemeManagerSingleton::getThemeWithId(int32_t idNumber) const {
    // The first match wins. An id such as 8 or -1 runs through the whole list and gets the default
    // theme, so callers receive no null pointer.
    for (const auto& theme : themeList) {
        if (theme->idNumber == idNumber)
            return theme;
    }
    return defaultTheme;
}

std::shared_ptr<Theme> ThemeManagerSingleton::buildDefaultTheme() {
    auto theme = std::make_shared<Theme>(0, "Default");
    // From version 13 on, text, marker and lines take the system's named colours; below it the
    // constructor's fixed ones stay. The check boxes and the four-sided choice of marker pens are
    // not touched here, so they look the same on both.
    if (Platform::systemVersion() >= 13) {
        theme->fontColorDefault = Color::label();
        theme->fontColorWeekNumber = Color::label();
        theme->fontColorEvents = Color::label();
        theme->fontColorCurrentDay = Color::systemBackground();
        theme->colorCurrentDayMarker = Color::secondaryLabel();
        theme->lineColor = Color::separator();
    }
    return theme;
}

std::shared_ptr<Theme> ThemeManagerSingleton::buildTheme1() {
    auto theme = std::make_shared<Theme>(1, "Blue Dots");
    theme->leftPageImageName = "left page_blue.png";
    theme->rightPageImageName = "right page_blue.png";
    theme->backgroundDrawingType = 1;
    // The chained assignment runs from right to left and gives both fields the same colour.
    theme->colorCurrentDayMarker = theme->lineColor = Theme::fromRGBA(86, 107, 187, 1);
    theme->checkBoxBorderColor = theme->checkBoxFillColor = Color::black();
    return theme;
}

std::shared_ptr<Theme> ThemeManagerSingleton::buildTheme2() {
    auto theme = std::make_shared<Theme>(2, "Space Gray");
    theme->leftPageImageName = "left page_space_gray.jpg";
    theme->rightPageImageName = "right page_space_gray.jpg";
    theme->lineColor = Theme::fromRGBA(196, 199, 204, 1);
    theme->fontColorEvents = theme->fontColorWeekNumber = theme->fontColorDefault = Color::white();
    // The current day's text is not assigned and stays white, which reads well on this nearly
    // black marker.
    theme->colorCurrentDayMarker = Theme::fromRGBA(39, 41, 45, 1);
    theme->checkBoxBorderColor = theme->checkBoxFillColor = Color::white();
    return theme;
}

std::shared_ptr<Theme> ThemeManagerSingleton::buildTheme3() {
    auto theme = std::make_shared<Theme>(3, "Pineapple");
    theme->leftPageImageName = "left page_pineapple.png";
    theme->rightPageImageName = "right page_pineapple.png";
    theme->backgroundDrawingType = 2;
    theme->backgroundImageName = "pineapple.png";
    theme->backgroundImageTiling = false;
    theme->backgroundImageContentMode = 1;
    theme->lineColor = theme->colorCurrentDayMarker = Theme::fromRGBA(225, 103, 100, 1);
    // fontColorEvents is not part of this chain, so event text keeps the constructor's black.
    theme->fontColorWeekNumber = theme->fontColorDefault = Color::white();
    theme->checkBoxBorderColor = theme->checkBoxFillColor = Color::white();
    return theme;
}

std::shared_ptr<Theme> ThemeManagerSingleton::buildTheme4() {
    auto theme = std::make_shared<Theme>(4, "Palm Beach");
    theme->leftPageImageName = "left page_palm.jpg";
    theme->rightPageImageName = "right page_palm.jpg";
    theme->backgroundDrawingType = 2;
    theme->backgroundImageName = "palm_tree.png";
    theme->backgroundImageTiling = false;
    // Mode 11 keeps the palm at its own size in the corner, unlike the scaled image of theme 3.
    theme->backgroundImageContentMode = 11;
    theme->lineColor = theme->colorCurrentDayMarker = Color::black();
    theme->checkBoxBorderColor = theme->checkBoxFillColor = Color::black();
    return theme;
}

std::shared_ptr<Theme> ThemeManagerSingleton::buildTheme5() {
    auto theme = std::make_shared<Theme>(5, "High Contrast");
    theme->leftPageImageName = "left page_pure white.png";
    theme->rightPageImageName = "right page_pure white.png";
    // Text and lines stay as constructed: black text, lines at 0.8 grey, and white for the current
    // day on this black marker.
    theme->colorCurrentDayMarker = theme->checkBoxBorderColor = theme->checkBoxFillColor = Color::black();
    return theme;
}

std::shared_ptr<Theme> ThemeManagerSingleton::buildTheme6() {
    auto theme = std::make_shared<Theme>(6, "Dark");
    theme->leftPageImageName = "left page_dark.jpg";
    theme->rightPageImageName = "right page_dark.jpg";
    theme->backgroundDrawingType = 2;
    theme->backgroundImageName = "dark spot4.png";
    theme->backgroundImageTiling = true;
    // A clear line colour makes ruled lines invisible on these pages.
    theme->lineColor = Color::clear();
    theme->fontColorEvents = Color::white();
    theme->fontColorCurrentDay = Theme::fromRGBA(133, 107, 82, 1);
    // One local value keeps the five fields below in step; the brown current day text is drawn
    // against it as the marker.
    Color sand = Theme::fromRGBA(210, 205, 186, 1);
    theme->fontColorDefault = theme->colorCurrentDayMarker = theme->fontColorWeekNumber = sand;
    theme->checkBoxBorderColor = theme->checkBoxFillColor = sand;
    return theme;
}

std::shared_ptr<Theme> ThemeManagerSingleton::buildTheme7() {
    auto theme = std::make_shared<Theme>(7, "Cherry Blossom");
    theme->leftPageImageName = "Cherry Blossom Page Left";
    theme->rightPageImageName = "Cherry Blossom Page Right";
    theme->backgroundDrawingType = 2;
    theme->backgroundImageName = "Cherry Blossom";
    theme->backgroundImageTiling = false;
    theme->backgroundImageContentMode = 1;

    // All four colours are fetched before any is used, so the theme takes the whole named set or
    // the whole fixed set and never a mixture.
    auto line = NamedColors::colorNamed("Cherry Blossom Color Line");
    auto currentDay = NamedColors::colorNamed("Cherry Blossom Color Current Day");
    auto text = NamedColors::colorNamed("Cherry Blossom Color Text");
    auto titles = NamedColors::colorNamed("Cherry Blossom Color Titles");
    // Without the colour resources (a broken install) the theme keeps the
    // fixed colours of older systems rather than drawing invisible text.
    if (Platform::systemVersion() >= 11 && line && currentDay && text && titles) {
        theme->lineColor = *line;
        theme->colorCurrentDayMarker = *currentDay;
        theme->fontColorEvents = *text;
        theme->fontColorWeekNumber = theme->fontColorDefault = *titles;
        // Only this branch sets a heading colour. In the other one it stays absent, so headings
        // follow fontColorDefault, which is still black there.
        theme->fontColorHeading = *titles;
    } else {
        theme->lineColor = Theme::fromRGBA(219, 102, 128, 1);
        theme->colorCurrentDayMarker = Theme::fromRGBA(255, 90, 163, 1);
        theme->fontColorEvents = Color::black();
    }
    // Placed after the branches because the check boxes have the same pink either way.
    theme->checkBoxBorderColor = theme->checkBoxFillColor = Theme::fromRGBA(255, 90, 163, 1);
    return theme;
}
