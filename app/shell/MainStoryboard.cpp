/*
 * Fills the "Main" storyboard with factories for the program's screens and hands it out.
 * registerMainStoryboard adds the root and the two week pages itself and leaves the other screens
 * to the register functions of their areas. mainStoryboard runs it when needed, so its callers
 * have nothing to register first.
 */
#include "app/shell/MainStoryboard.h"

#include "app/monthday/DayScreens.h"
#include "app/monthday/MonthScreens.h"
#include "app/navigation/WeekPagesRootViewController.h"
#include "app/reminders/ReminderScreens.h"
#include "app/search/SearchScreens.h"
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
    registerDayScreens(storyboard);
    registerReminderScreens(storyboard);
    registerSearchScreens(storyboard);
}

std::shared_ptr<ui::Storyboard> mainStoryboard() {
    auto storyboard = ui::Storyboard::storyboardWithName("Main");
    // One identifier stands for the whole set, because all are registered together. If it were
    // renamed in only one of the two places, every call would register everything again.
    if (!storyboard->hasViewControllerWithIdentifier("PageLeftDataViewController"))
        registerMainStoryboard(*storyboard);
    return storyboard;
}
