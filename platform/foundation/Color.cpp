/*
 * Builds colours as a pair of light and dark values, with an optional pattern, so the choice of
 * appearance waits until resolved() is called.
 */
#include "platform/foundation/Color.h"

namespace foundation {

Color Color::dynamic(RGBA light, RGBA dark) {
    Color c;
    c.m_light = light;
    c.m_dark = dark;
    return c;
}

// Opaque black is what resolved() gives for a pattern in both appearances; a null pattern leaves
// plain black.
Color Color::pattern(std::shared_ptr<const ColorPattern> pattern) {
    Color c(0, 0, 0, 1);
    c.m_pattern = std::move(pattern);
    return c;
}

// Replaces the alpha rather than scaling it: 0.5 on secondaryLabel, whose alpha is 0.6, gives 0.5,
// not 0.3. A pattern is carried over as it is.
Color Color::withAlpha(double alpha) const {
    Color c = *this;
    c.m_light.a = alpha;
    c.m_dark.a = alpha;
    return c;
}

// Values close to the phone platform's own appearance colours.
Color Color::label() { return dynamic({0, 0, 0, 1}, {1, 1, 1, 1}); }
Color Color::secondaryLabel() {
    return dynamic({60 / 255.0, 60 / 255.0, 67 / 255.0, 0.6}, {235 / 255.0, 235 / 255.0, 245 / 255.0, 0.6});
}
Color Color::systemBackground() { return dynamic({1, 1, 1, 1}, {0, 0, 0, 1}); }
Color Color::secondarySystemBackground() {
    return dynamic({242 / 255.0, 242 / 255.0, 247 / 255.0, 1}, {28 / 255.0, 28 / 255.0, 30 / 255.0, 1});
}
Color Color::separator() {
    return dynamic({60 / 255.0, 60 / 255.0, 67 / 255.0, 0.29}, {84 / 255.0, 84 / 255.0, 88 / 255.0, 0.6});
}
Color Color::systemGrey() { return dynamic({142 / 255.0, 142 / 255.0, 147 / 255.0, 1}, {142 / 255.0, 142 / 255.0, 147 / 255.0, 1}); }
Color Color::systemRed() { return dynamic({1, 59 / 255.0, 48 / 255.0, 1}, {1, 69 / 255.0, 58 / 255.0, 1}); }
Color Color::systemBlue() { return dynamic({0, 122 / 255.0, 1, 1}, {10 / 255.0, 132 / 255.0, 1, 1}); }

} // namespace foundation
