#pragma once

#include "platform/foundation/Date.h"

// Told when the user taps a day cell.
class DayOfMonthViewDelegate {
public:
    virtual ~DayOfMonthViewDelegate() = default;
    virtual void dateSelected(foundation::Date date) = 0;
};
