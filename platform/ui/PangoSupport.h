#pragma once

#include <pango/pangocairo.h>

// Shared Pango set-up of the text code (not a public API).
namespace ui::pango {

// The calling thread's font map, fontconfig set up first (once, on the
// thread that first asks): Pango would otherwise set it up on a thread of
// its own while this one already reads font names.
PangoFontMap* fontMap();
// Sets fontconfig up, once; waits while another thread does.
void prepareFontconfig();

// The measuring context of the calling thread (Pango font maps are per thread).
PangoContext* measuringContext();
// A fresh context with the same font options, for a layout of its own.
PangoContext* createContext();
// The paragraph direction of every text: the interface language's, never the
// text's own first letter ("11:00 <Arabic title>" stays a left-to-right line
// in German). Set on the thread's contexts when it changes.
PangoDirection interfaceDirection();
void applyInterfaceDirection(PangoContext* context);

// Unhinted metrics and outlines, so text measures the same at every scale.
void applyFontOptions(PangoContext* context);

} // namespace ui::pango
