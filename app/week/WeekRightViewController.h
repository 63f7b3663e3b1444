#pragma once

#include "app/week/WeekViewController.h"

// The right half of the spread: two full days and the shared weekend row,
// headed by the month of the last day.
class WeekRightViewController : public WeekViewController {
public:
    std::vector<int32_t> dayIndexes() const override { return {3, 4, 5, 6}; }
    bool isLeftPage() const override { return false; }

    void setMonthWeekYearForSize(ui::Size size) override;
    void setBackgroundImage() override;

    void viewDidLoad() override;
};
