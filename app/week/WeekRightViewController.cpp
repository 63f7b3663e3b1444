/*
 * Builds the right page of the week: headings and days first, then the background's side, then the
 * shared finish that applies paper and colours.
 */
#include "app/week/WeekRightViewController.h"

#include "core/ThemeManagerSingleton.h"

void WeekRightViewController::viewDidLoad() {
    WeekViewController::viewDidLoad();
    setMonthWeekYearForSize(view()->bounds().size);
    buildDays();
    m_backgroundView->setLeftPage(false);
    finishLoadingPage();
}

void WeekRightViewController::setMonthWeekYearForSize(ui::Size size) { writeMonthWeekYear(size, 6, 3); }

void WeekRightViewController::setBackgroundImage() {
    showPageImage(ThemeManagerSingleton::sharedInstance().getCurrentTheme()->rightPageImageName);
}
