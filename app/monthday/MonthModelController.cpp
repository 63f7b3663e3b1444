/*
 * Makes month pages on request. A page comes out of the storyboard, gets its date and its
 * delegate, and is returned. Both data source callbacks go through neighbour, which works out the
 * adjacent month from the page it is given, so no list of pages or current position is kept here.
 */
#include "app/monthday/MonthModelController.h"

#include "app/monthday/MonthViewController.h"
#include "core/CalendarUtil.h"

std::shared_ptr<MonthViewController> MonthModelController::viewControllerWithDate(
    foundation::Date date, const std::shared_ptr<ui::Storyboard>& storyboard) {
    if (!storyboard)
        return nullptr;
    auto page =
        std::dynamic_pointer_cast<MonthViewController>(storyboard->instantiateViewControllerWithIdentifier("MonthViewController"));
    if (!page)
        return nullptr;
    // Set before the page's view loads, because the page reads its month in viewDidLoad.
    page->setDateOfMonth(date);
    page->setDelegate(m_monthViewControllerDelegate);
    return page;
}

std::shared_ptr<ui::ViewController> MonthModelController::neighbour(ui::ViewController& vc, bool after) {
    // No neighbour is offered while a page is animating or once the shared pages state is gone.
    auto state = m_pagesState.lock();
    if (!state || state->pageIsAnimating())
        return nullptr;
    auto* page = dynamic_cast<MonthViewController*>(&vc);
    if (!page)
        return nullptr;
    const foundation::Date date = after ? CalendarUtil::getNextMonthForDate(page->dateOfMonth())
                                        : CalendarUtil::getPreviousMonthForDate(page->dateOfMonth());
    return viewControllerWithDate(date, page->storyboard());
}

std::shared_ptr<ui::ViewController> MonthModelController::viewControllerBeforeViewController(ui::PageViewController&,
                                                                                           ui::ViewController& vc) {
    return neighbour(vc, false);
}

std::shared_ptr<ui::ViewController> MonthModelController::viewControllerAfterViewController(ui::PageViewController&,
                                                                                          ui::ViewController& vc) {
    return neighbour(vc, true);
}
