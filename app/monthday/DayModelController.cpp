/*
 * Makes day pages for the page view controller and finds the day before or after a shown page.
 * Both data source calls go through neighbour, which takes the date and side from the shown page
 * and hands them to viewControllerWithDate. The pages state is held weakly, so its owner must keep
 * it alive for neighbours to be found.
 */
#include "app/monthday/DayModelController.h"

#include "app/monthday/DayViewController.h"
#include "core/CalendarUtil.h"
#include "platform/foundation/Platform.h"

std::shared_ptr<DayViewController>
DayModelController::viewControllerWithDate(foundation::Date date, bool leftPage,
                                           const std::shared_ptr<ui::Storyboard>& storyboard) {
    if (!storyboard)
        return nullptr;
    // Off a tablet the request for a left page is dropped, and the page is also told that it is a
    // right one.
    const bool left = leftPage && foundation::Platform::isTablet();
    auto page = std::dynamic_pointer_cast<DayViewController>(
        storyboard->instantiateViewControllerWithIdentifier(left ? "DayViewControllerLeft" : "DayViewControllerRight"));
    if (!page)
        return nullptr;
    page->setIsLeftPage(left);
    page->setDateOfDay(date);
    return page;
}

std::shared_ptr<ui::ViewController> DayModelController::viewControllerBeforeViewController(ui::PageViewController&,
                                                                                          ui::ViewController& vc) {
    return neighbour(vc, false);
}

std::shared_ptr<ui::ViewController> DayModelController::viewControllerAfterViewController(ui::PageViewController&,
                                                                                         ui::ViewController& vc) {
    return neighbour(vc, true);
}

std::shared_ptr<ui::ViewController> DayModelController::neighbour(ui::ViewController& vc, bool after) {
    auto state = m_pagesState.lock();
    // No neighbour is offered while a turn is still running, so a second turn cannot start on top
    // of it.
    if (!state || state->pageIsAnimating())
        return nullptr;
    auto* page = dynamic_cast<DayViewController*>(&vc);
    if (!page)
        return nullptr;
    const foundation::Date date = after ? CalendarUtil::getNextDayForDate(page->dateOfDay())
                                        : CalendarUtil::getPreviousDayForDate(page->dateOfDay());
    // The side alternates: after a left page for the 14th comes a right page for the 15th. Off a
    // tablet this asks for a left page each time and still gets a right one.
    return viewControllerWithDate(date, !page->isLeftPage(), vc.storyboard());
}
