#pragma once

#include "platform/foundation/Color.h"
#include "platform/ui/controls/Control.h"

// One round item of the colour picker: a filled disc in its colour, or for the
// no-colour item a grey outline with a slash; the picked item gets a ring.
class ColorPickerItem : public ui::Control {
public:
    ColorPickerItem();
    explicit ColorPickerItem(const ui::Rect& frame);

    foundation::Color colorOfItem;
    bool picked = false;
    bool noColor = false;
    // The colour of the selection ring.
    foundation::Color tintColor;

    // Sends value changed to the targets (a tap on the item).
    void tapAction();
    void drawRect(ui::GraphicsContext& ctx, const ui::Rect& rect) override;

private:
    void initializationCodeMethod();
};
