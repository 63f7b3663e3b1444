#include "platform/ui/PangoSupport.h"

#include "platform/foundation/LocalizedStrings.h"

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <mutex>
#include <string>

namespace ui::pango {

void prepareFontconfig() {
    static std::once_flag once;
    std::call_once(once, [] { FcInit(); });
}

PangoFontMap* fontMap() {
    prepareFontconfig();
    // Pango owns this map; callers must not unref it.
    return pango_cairo_font_map_get_default();
}

void applyFontOptions(PangoContext* context) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context, options);
    // The context keeps its own copy of the options.
    cairo_font_options_destroy(options);
    // Sizes are absolute (points = user units), so the resolution only matters for
    // relative sizes; 72 keeps 1 pt = 1 unit throughout.
    pango_cairo_context_set_resolution(context, 72);
}

PangoDirection interfaceDirection() {
    // Looked up again only when the variables that choose the language change.
    thread_local std::string seen = "\x01";
    thread_local PangoDirection direction = PANGO_DIRECTION_LTR;
    std::string now;
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG", "QM_RESOURCES_DIR"}) {
        const char* value = std::getenv(name);
        now += value ? value : "";
        now += '\0';
    }
    if (now != seen) {
        seen = now;
        direction = foundation::LocalizedStrings::interfaceIsRightToLeft() ? PANGO_DIRECTION_RTL : PANGO_DIRECTION_LTR;
    }
    return direction;
}

void applyInterfaceDirection(PangoContext* context) {
    // A change of the context makes its layouts lay out again: only when it differs.
    const PangoDirection direction = interfaceDirection();
    if (pango_context_get_base_dir(context) != direction)
        pango_context_set_base_dir(context, direction);
}

PangoContext* createContext() {
    PangoContext* context = pango_font_map_create_context(fontMap());
    applyFontOptions(context);
    applyInterfaceDirection(context);
    return context;
}

PangoContext* measuringContext() {
    struct Holder {
        PangoContext* context = createContext();
        ~Holder() { g_object_unref(context); }
    };
    // Released when the thread ends, so callers only borrow it.
    thread_local Holder holder;
    return holder.context;
}

} // namespace ui::pango
