/*
 * Resolves font requests to an installed family and a usable size, then turns family, size and
 * weight into Pango descriptions and measurements. The factory functions do the checking, so the
 * later steps work from stored values without checking again. The family list, parsed descriptions
 * and metrics are cached per thread, which needs no locks but makes a new thread repeat the first
 * lookups.
 */
#include "platform/ui/Font.h"

#include "platform/ui/PangoSupport.h"

#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <tuple>

namespace ui {

namespace {

std::string lower(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Family names the font map knows, lower-cased.
const std::set<std::string>& installedFamilies() {
    // Filled on a thread's first call and not refreshed, so a family installed later stays unknown
    // to that thread.
    thread_local std::set<std::string> families = [] {
        std::set<std::string> names;
        PangoFontFamily** list = nullptr;
        int count = 0;
        pango_font_map_list_families(pango::fontMap(), &list, &count);
        for (int i = 0; i < count; ++i)
            names.insert(lower(pango_font_family_get_name(list[i])));
        // Only the array belongs to the caller; the families in it belong to the font map.
        g_free(list);
        return names;
    }();
    return families;
}

double sanitizedSize(double size) {
    // NaN, infinity, zero and negative sizes become the default 17; larger finite sizes are capped
    // at 1000.
    if (!std::isfinite(size) || size <= 0)
        return 17;
    return std::min(size, 1000.0);
}

} // namespace

const std::string& Font::systemFamilyName() {
    static const std::string name = installedFamilies().count("dejavu sans") ? "DejaVu Sans" : "Sans";
    return name;
}

void Font::prepareFontConfiguration() { pango::prepareFontconfig(); }

Font::Font() : m_family(systemFamilyName()) {}

Font Font::systemFontOfSize(double size) { return Font(systemFamilyName(), sanitizedSize(size), false); }
Font Font::boldSystemFontOfSize(double size) { return Font(systemFamilyName(), sanitizedSize(size), true); }

Font Font::fontWithName(const std::string& name, double size) {
    std::string family = name;
    bool bold = false;
    // "Family Bold" and "Family-Bold" name the bold face of a family.
    for (const char* suffix : {" Bold", "-Bold"}) {
        std::string s(suffix);
        // The strict size test keeps a name that is nothing but the suffix from becoming empty.
        // The match is case-sensitive: "DejaVu Serif Bold" becomes "DejaVu Serif" with bold set.
        if (family.size() > s.size() && family.compare(family.size() - s.size(), s.size(), s) == 0) {
            family.resize(family.size() - s.size());
            bold = true;
        }
    }
    // Only the lookup ignores case; the font keeps the caller's spelling. When the family is
    // unknown, the bold flag found above still applies to the system family.
    if (!installedFamilies().count(lower(family)))
        family = systemFamilyName();
    return Font(family, sanitizedSize(size), bold);
}

Font Font::fontWithSize(double size) const { return Font(m_family, sanitizedSize(size), m_bold); }

std::string Font::pangoDescription() const {
    std::ostringstream out;
    // The classic locale keeps a fractional size written with a point, whatever the global locale
    // is.
    out.imbue(std::locale::classic());
    // The comma ends the family list, so a family name whose last word looks like a style is not
    // parsed as one. The px suffix makes the size absolute instead of depending on the resolution.
    out << m_family << "," << (m_bold ? " Bold " : " ") << m_size << "px";
    return out.str();
}

const PangoFontDescription* Font::pangoFontDescription() const {
    using Key = std::tuple<std::string, double, bool>;
    struct Free {
        void operator()(PangoFontDescription* desc) const { pango_font_description_free(desc); }
    };
    // Entries are not evicted and map nodes do not move, so a returned pointer stays valid until
    // its thread ends. Callers must not free it.
    thread_local std::map<Key, std::unique_ptr<PangoFontDescription, Free>> cache;
    Key key{m_family, m_size, m_bold};
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.emplace(key, pango_font_description_from_string(pangoDescription().c_str())).first;
    return it->second.get();
}

const Font::Metrics& Font::metrics() const {
    using Key = std::tuple<std::string, double, bool>;
    thread_local std::map<Key, Metrics> cache;
    Key key{m_family, m_size, m_bold};
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    PangoFontDescription* desc = pango_font_description_from_string(pangoDescription().c_str());
    PangoFontMetrics* m = pango_context_get_metrics(pango::measuringContext(), desc, nullptr);
    double ascent = pango_font_metrics_get_ascent(m) / double(PANGO_SCALE);
    double descent = pango_font_metrics_get_descent(m) / double(PANGO_SCALE);
    double height = pango_font_metrics_get_height(m) / double(PANGO_SCALE);
    pango_font_metrics_unref(m);
    pango_font_description_free(desc);
    // A reported height below ascent plus descent is raised to that sum, so leading() does not go
    // negative. With ascent 12, descent 3 and height 0, the line height becomes 15 and the leading
    // 0.
    if (height < ascent + descent)
        height = ascent + descent;
    return cache.emplace(key, Metrics{ascent, -descent, height}).first->second;
}

double Font::ascender() const { return metrics().ascender; }
double Font::descender() const { return metrics().descender; }
double Font::lineHeight() const { return metrics().lineHeight; }
// The descender is stored negative, so adding it subtracts the depth: 20 - 15 + (-4) leaves 1.
double Font::leading() const { return metrics().lineHeight - metrics().ascender + metrics().descender; }

} // namespace ui
