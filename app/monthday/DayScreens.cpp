#include "app/monthday/DayScreens.h"

#include "app/monthday/DayPagesRootViewController.h"
#include "app/monthday/DayViewController.h"

void registerDayScreens(ui::Storyboard& storyboard) {
    storyboard.registerViewController("DayPagesRootViewController",
                                      [] { return std::make_shared<DayPagesRootViewController>(); });
    // Both layouts are one class: the side is set by the page source.
    storyboard.registerViewController("DayViewControllerLeft", [] { return std::make_shared<DayViewController>(); });
    storyboard.registerViewController("DayViewControllerRight", [] { return std::make_shared<DayViewController>(); });
}
