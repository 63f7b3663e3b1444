#pragma once

#include <memory>
#include <string>

struct _PangoFontDescription;

namespace ui {

// A font of a family, size (points) and weight. A plain value; metrics are
// measured through Pango once per family/size/weight and cached.
class Font {
public:
    // The system font (DejaVu Sans on this platform) at 17 points.
    Font();

    static Font systemFontOfSize(double pointSize);
    static Font boldSystemFontOfSize(double pointSize);
    // A named family ("Trebuchet MS", "DejaVu Serif Bold"); an unknown family falls
    // back to the system font of the same size, never fails.
    static Font fontWithName(const std::string& name, double pointSize);
    static const std::string& systemFamilyName();
    // Reads the system's font configuration now, on any thread: a program
    // calls it on another core while it starts, so the first text it lays
    // out does not wait for it.
    static void prepareFontConfiguration();

    const std::string& familyName() const { return m_family; }
    double pointSize() const { return m_size; }
    bool isBold() const { return m_bold; }
    Font fontWithSize(double pointSize) const;

    // Metrics in points. The descender is negative (below the baseline);
    // lineHeight = ascender - descender + leading.
    double ascender() const;
    double descender() const;
    double lineHeight() const;
    double leading() const;

    // A Pango font description string ("DejaVu Sans Bold 12px"); used by the text code.
    std::string pangoDescription() const;
    // The parsed description, made once per font and thread; owned by the cache.
    const ::_PangoFontDescription* pangoFontDescription() const;

    bool operator==(const Font& o) const { return m_family == o.m_family && m_size == o.m_size && m_bold == o.m_bold; }

private:
    Font(std::string family, double size, bool bold) : m_family(std::move(family)), m_size(size), m_bold(bold) {}
    struct Metrics {
        double ascender, descender, lineHeight;
    };
    const Metrics& metrics() const;

    std::string m_family;
    double m_size = 17;
    bool m_bold = false;
};

} // namespace ui
