/*
 * Ties two identifiers to factories that make a new controller per call; the names must match
 * those used when pages are requested.
 */
#include "app/monthday/MonthScreens.h"

#include "app/monthday/MonthPagesRootViewController.h"
#include "app/monthday/MonthViewController.h"

void registerMonthScreens(ui::Storyboard& storyboard) {
    storyboard.registerViewController("MonthPagesRootViewController",
                                      [] { return std::make_shared<MonthPagesRootViewController>(); });
    storyboard.registerViewController("MonthViewController", [] { return std::make_shared<MonthViewController>(); });
}
