#pragma once

#include "platform/foundation/Platform.h"

#include <memory>
#include <optional>

namespace foundation {

// Channel values on the 0-1 scale. Values outside 0-1 are kept (extended
// range): a blue of 272/255 stays about 1.067 until a drawing backend clamps it.
struct RGBA {
    double r = 0, g = 0, b = 0, a = 0;
    bool operator==(const RGBA&) const = default;
};

// Something that fills like a colour but tiles an image. The UI layer
// implements it; foundation only carries it.
class ColorPattern {
public:
    virtual ~ColorPattern() = default;
};

// A colour as screens and themes hold it: a fixed value, one that follows
// the light or dark appearance (resolved when used), or a pattern.
class Color {
public:
    // Fully transparent.
    Color() = default;
    Color(double r, double g, double b, double a = 1.0) : m_light{r, g, b, a}, m_dark{r, g, b, a} {}
    explicit Color(RGBA rgba) : m_light(rgba), m_dark(rgba) {}

    // Channels on the 0-255 scale, alpha on 0-1; not clamped.
    static Color fromRGBA(double r, double g, double b, double a) {
        return Color(r / 255.0, g / 255.0, b / 255.0, a);
    }
    static Color dynamic(RGBA light, RGBA dark);
    static Color pattern(std::shared_ptr<const ColorPattern> pattern);
    static Color white(double whiteLevel, double alpha = 1.0) { return Color(whiteLevel, whiteLevel, whiteLevel, alpha); }

    // Fixed colours.
    static Color clear() { return Color(); }
    static Color black() { return Color(0, 0, 0); }
    static Color white() { return Color(1, 1, 1); }
    static Color red() { return Color(1, 0, 0); }
    static Color grey() { return Color(0.5, 0.5, 0.5); }     // 50 % white
    static Color lightGrey() { return Color(2.0 / 3, 2.0 / 3, 2.0 / 3); }
    static Color darkGrey() { return Color(1.0 / 3, 1.0 / 3, 1.0 / 3); }

    // Colours that follow the light or dark appearance.
    static Color label();
    static Color secondaryLabel();
    static Color systemBackground();
    static Color secondarySystemBackground();
    static Color separator();
    static Color systemGrey();
    static Color systemRed();
    static Color systemBlue();

    // The value for an appearance; the platform's current one when omitted.
    RGBA resolved(Appearance appearance) const { return appearance == Appearance::Dark ? m_dark : m_light; }
    RGBA resolved() const { return resolved(Platform::appearance()); }

    bool isDynamic() const { return !(m_light == m_dark); }
    bool isClear() const { return !m_pattern && m_light.a == 0 && m_dark.a == 0; }
    const std::shared_ptr<const ColorPattern>& patternImage() const { return m_pattern; }

    Color withAlpha(double alpha) const;

    bool operator==(const Color& other) const {
        return m_light == other.m_light && m_dark == other.m_dark && m_pattern == other.m_pattern;
    }

private:
    RGBA m_light{};
    RGBA m_dark{};
    std::shared_ptr<const ColorPattern> m_pattern;
};

} // namespace foundation
