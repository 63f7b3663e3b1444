#pragma once

#include "platform/foundation/Date.h"
#include "platform/ui/controllers/AlertController.h"

#include <memory>

// What a menu bar asks of the page root it belongs to. The defaults do
// nothing; each root overrides what its pages need.
class MenuHandler {
public:
    virtual ~MenuHandler() = default;

    virtual void menuTodayAction() {}
    virtual void menuBackButtonAction() {}
    virtual void menuForwardButtonAction() {}
    virtual void menuAddAction() {}
    virtual void menuHideAction() {}
    virtual void menuGoToDate(foundation::Date date) { (void)date; }
    // The pages shown, as a PDF to the printer or the PDF viewer.
    virtual void menuPrintAction() {}
    // The alert shown when an action needs calendar access that is not granted.
    virtual std::shared_ptr<ui::AlertController> createAlertControllerNoPermission() = 0;
};
