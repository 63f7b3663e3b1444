#pragma once

#include "app/week/WeekViewController.h"

// The left half of the spread: the first three days, the month of the first
// day, and the count of overdue reminders that opens their list.
class WeekLeftViewController : public WeekViewController {
public:
    std::vector<int32_t> dayIndexes() const override { return {0, 1, 2}; }
    bool isLeftPage() const override { return true; }

    void setMonthWeekYearForSize(ui::Size size) override;
    void setBackgroundImage() override;
    void eventStoreChanged() override;

    void updateOverdueLabel();
    void setupOverdueLabel();
    void overdueLabelTap();
    const std::shared_ptr<ui::Label>& overdueLabel() const { return m_overdueLabel; }

    void loadView() override;
    void viewDidLoad() override;
    void layoutPage() override;

private:
    std::shared_ptr<ui::Label> m_overdueLabel;
};
