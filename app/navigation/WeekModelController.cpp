/*
 * Makes week pages on demand for the page-view controller. Both data source calls go through
 * neighbour, which refuses while a turn is running, reads the number of fingers from the pan
 * recogniser, computes the page number and builds that page. Even numbers are left pages and odd
 * ones right pages.
 */
#include "app/navigation/WeekModelController.h"

#include "app/week/WeekViewController.h"
#include "platform/ui/GestureRecognizer.h"

#include <limits>

namespace {

// The first pan among the page-view controller's recognisers: its touch count picks the step.
int32_t touchesOfTurn(ui::PageViewController& pvc) {
    for (const auto& recognizer : pvc.gestureRecognizers())
        if (auto pan = std::dynamic_pointer_cast<ui::PanGestureRecognizer>(recognizer))
            return static_cast<int32_t>(pan->numberOfTouches());
    return 0;
}

} // namespace

std::shared_ptr<WeekViewController>
WeekModelController::viewControllerAtIndex(int32_t index, const std::shared_ptr<ui::Storyboard>& storyboard) {
    if (!storyboard)
        return nullptr;
    // The lowest bit also works for negative numbers: -1 is odd and so a right page, the partner
    // of -2.
    const char* identifier = (index & 1) ? "PageRightDataViewController" : "PageLeftDataViewController";
    auto page = std::dynamic_pointer_cast<WeekViewController>(storyboard->instantiateViewControllerWithIdentifier(identifier));
    if (!page)
        return nullptr;
    page->setPageNumber(index);
    page->setWeekData(std::make_shared<WeekData>(index));
    return page;
}

// The steps are odd so that a turn lands on the opposite side: 7 is four weeks of two pages less
// one, 103 is fifty-two weeks less one.
int32_t WeekModelController::getPagesToTurn(int32_t touches) {
    switch (touches) {
    case 2:
        return 7;
    case 3:
        return 103;
    default:
        return 1;
    }
}

std::shared_ptr<ui::ViewController> WeekModelController::viewControllerBeforeViewController(ui::PageViewController& pvc,
                                                                                           ui::ViewController& vc) {
    return neighbour(pvc, vc, false);
}

std::shared_ptr<ui::ViewController> WeekModelController::viewControllerAfterViewController(ui::PageViewController& pvc,
                                                                                          ui::ViewController& vc) {
    return neighbour(pvc, vc, true);
}

std::shared_ptr<ui::ViewController> WeekModelController::neighbour(ui::PageViewController& pvc, ui::ViewController& vc,
                                                                   bool after) {
    // The state is held weakly; once its owner is gone no more pages are offered.
    auto state = m_pagesState.lock();
    if (!state || state->pageIsAnimating())
        return nullptr;
    auto* page = dynamic_cast<WeekViewController*>(&vc);
    if (!page)
        return nullptr;
    auto answer = pageNumberBeside(page->pageNumber(), touchesOfTurn(pvc), after);
    if (!answer)
        return nullptr;
    return viewControllerAtIndex(*answer, vc.storyboard());
}

std::optional<int32_t> WeekModelController::pageNumberBeside(int32_t page, int32_t touches, bool after) {
    // 64 bits keep the sum from overflowing near the ends of the int32_t range.
    int64_t p = page;
    int64_t n = getPagesToTurn(touches);
    bool right = (p & 1) != 0;
    // Only the outer side of a spread jumps; the inner side leads to its partner. With two
    // touches, right page 1 goes forward to 8, the left page of week 4, and left page 8 goes back
    // to 1. Left page 0 goes forward to 1 whatever the touches.
    int64_t answer = after ? (right ? p + n : p + 1) : (right ? p - 1 : p - n);
    // The book ends where page numbers run out.
    if (answer < std::numeric_limits<int32_t>::min() || answer > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(answer);
}
