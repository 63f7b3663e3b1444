/*
 * Sets the starting look that theme builders then override: black text, white text for the current
 * day, light grey lines and no background image.
 */
#include "core/Theme.h"

// fontColorHeading and backgroundImageName are left out, so both start absent. A field that a
// builder skips keeps the value given here.
Theme::Theme(int32_t idNumber_, std::string andName)
    : idNumber(idNumber_),
      name(std::move(andName)),
      fontColorDefault(Color::black()),
      fontColorWeekNumber(Color::black()),
      fontColorEvents(Color::black()),
      fontColorCurrentDay(Color::white()),
      colorCurrentDayMarker(Color::grey()),
      checkBoxFillColor(fromRGBA(53, 170, 242, 1)),
      checkBoxBorderColor(fromRGBA(53, 170, 242, 1)),
      lineColor(Color(0.8, 0.8, 0.8, 1)),
      markerColorYellow(fromRGBA(234, 241, 41, 0.35)),
      markerColorGreen(fromRGBA(72, 218, 21, 0.35)),
      markerColorBlue(fromRGBA(83, 200, 272, 0.35)),
      markerColorOrange(fromRGBA(223, 129, 55, 0.35)),
      markerColorPink(fromRGBA(219, 84, 150, 0.35)),
      leftPageImageName("Page Left"),
      rightPageImageName("Page Right"),
      backgroundImageTiling(false),
      backgroundDrawingType(0),
      backgroundImageContentMode(1) {}
