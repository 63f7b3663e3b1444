#pragma once

#include "platform/ui/controllers/ViewController.h"

// Told when the information or promotion screen is done.
class InfoViewDelegate {
public:
    virtual ~InfoViewDelegate() = default;
    virtual void infoViewDidFinish(ui::ViewController& screen) = 0;
};
