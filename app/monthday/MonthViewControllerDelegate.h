#pragma once

#include "platform/foundation/Date.h"

// What a month page asks of the month pages: show another month, or finish with a day.
class MonthViewControllerDelegate {
public:
    virtual ~MonthViewControllerDelegate() = default;
    // Show the month that contains `date`.
    virtual void setDate(foundation::Date date) = 0;
    // The user chose this day.
    virtual void dateSelected(foundation::Date date) = 0;
};
