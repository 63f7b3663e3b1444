#pragma once

#include "app/navigation/WeekData.h"
#include "platform/foundation/Date.h"
#include "platform/ui/controllers/PageViewController.h"
#include "platform/ui/controllers/Storyboard.h"

#include <memory>

class DayViewController;

// The day pages' page source: a new day page for a date, and the day
// before or after a shown page as its neighbour on the other side.
class DayModelController : public ui::PageViewControllerDataSource {
public:
    explicit DayModelController(const std::shared_ptr<PagesState>& pagesState) : m_pagesState(pagesState) {}
    static std::shared_ptr<DayModelController> initWithPagesState(const std::shared_ptr<PagesState>& pagesState) {
        return std::make_shared<DayModelController>(pagesState);
    }

    std::shared_ptr<PagesState> pagesState() const { return m_pagesState.lock(); }

    // A left page only on a tablet ("DayViewControllerLeft"); every other page is a
    // right page ("DayViewControllerRight"). Null when the storyboard cannot make it.
    static std::shared_ptr<DayViewController> viewControllerWithDate(foundation::Date date, bool leftPage,
                                                                     const std::shared_ptr<ui::Storyboard>& storyboard);

    std::shared_ptr<ui::ViewController> viewControllerBeforeViewController(ui::PageViewController& pvc,
                                                                         ui::ViewController& vc) override;
    std::shared_ptr<ui::ViewController> viewControllerAfterViewController(ui::PageViewController& pvc,
                                                                        ui::ViewController& vc) override;

private:
    std::shared_ptr<ui::ViewController> neighbour(ui::ViewController& vc, bool after);

    std::weak_ptr<PagesState> m_pagesState;
};
