#include "app/shell/MainStoryboard.h"

#include "app/monthday/MonthScreens.h"
#include "app/navigation/WeekPagesRootViewController.h"
#include "app/week/WeekLeftViewController.h"
#include "app/week/WeekRightViewController.h"
#include "app/welcome/WelcomeScreens.h"

void registerMainStoryboard(ui::Storyboard& storyboard) {
    storyboard.registerViewController("WeekPagesRootViewController",
                                      [] { return std::make_shared<WeekPagesRootViewController>(); });
    storyboard.setInitialViewControllerIdentifier("WeekPagesRootViewController");
    storyboard.registerViewController("PageLeftDataViewController",
                                      [] { return std::make_shared<WeekLeftViewController>(); });
    storyboard.registerViewController("PageRightDataViewController",
                                      [] { return std::make_shared<WeekRightViewController>(); });
    registerWelcomeScreens(storyboard);
    registerMonthScreens(storyboard);
}

std::shared_ptr<ui::Storyboard> mainStoryboard() {
    auto storyboard = ui::Storyboard::storyboardWithName("Main");
    if (!storyboard->hasViewControllerWithIdentifier("PageLeftDataViewController"))
        registerMainStoryboard(*storyboard);
    return storyboard;
}
