#pragma once

#include "platform/ui/GestureRecognizer.h"

// Lets a recogniser work together with any other one.
class SimultaneousGestureDelegate : public ui::GestureRecognizerDelegate {
public:
    bool shouldRecognizeSimultaneouslyWithGestureRecognizer(ui::GestureRecognizer&,
                                                            ui::GestureRecognizer&) override {
        return true;
    }
};
