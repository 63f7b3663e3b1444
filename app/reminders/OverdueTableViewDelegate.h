#pragma once

#include "platform/ui/controllers/ViewController.h"

// Told when the overdue list is done.
class OverdueTableViewDelegate {
public:
    virtual ~OverdueTableViewDelegate() = default;
    virtual void overdueViewDidFinish(ui::ViewController& list) = 0;
};
