#pragma once

#include "platform/foundation/Color.h"

#include <cstdint>
#include <optional>
#include <string>

// The colours and page images every screen draws with. A plain record: the
// theme builders fill it in once, screens only read it.
class Theme {
public:
    using Color = foundation::Color;

    // initWithIdNumber:andName:
    Theme(int32_t idNumber, std::string andName);

    // Channel values on the 0-255 scale, alpha on 0-1; not clamped.
    static Color fromRGBA(double r, double g, double b, double a) { return Color::fromRGBA(r, g, b, a); }

    int32_t idNumber;
    std::string name;
    Color fontColorDefault;
    Color fontColorWeekNumber;
    Color fontColorEvents;
    Color fontColorCurrentDay;
    Color colorCurrentDayMarker;
    Color checkBoxFillColor;
    Color checkBoxBorderColor;
    // Absent: headings use fontColorDefault.
    std::optional<Color> fontColorHeading;
    Color lineColor;
    Color markerColorYellow;
    Color markerColorGreen;
    Color markerColorBlue;
    Color markerColorOrange;
    Color markerColorPink;
    std::string leftPageImageName;
    std::string rightPageImageName;
    std::optional<std::string> backgroundImageName;
    bool backgroundImageTiling;
    // 0: page images only; 1: with the drawn circle pattern; 2: with the decoration image.
    int64_t backgroundDrawingType;
    // 1: scale to fit keeping the aspect ratio; 11: unscaled, bottom-left corner.
    int64_t backgroundImageContentMode;
};
