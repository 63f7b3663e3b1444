#pragma once

#include "platform/foundation/Date.h"
#include "platform/ui/controllers/ViewController.h"

#include <optional>

// Told when the month pages close: with the chosen date, or none when cancelled.
class MonthViewDelegate {
public:
    virtual ~MonthViewDelegate() = default;
    virtual void monthViewDidFinish(ui::ViewController& monthRoot, std::optional<foundation::Date> date) = 0;
};
