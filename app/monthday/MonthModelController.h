#pragma once

#include "app/monthday/MonthViewControllerDelegate.h"
#include "app/navigation/WeekData.h"
#include "platform/foundation/Date.h"
#include "platform/ui/controllers/PageViewController.h"
#include "platform/ui/controllers/Storyboard.h"

#include <memory>

class MonthViewController;

// The month pages' source: a new page for every month, the previous and the
// next month as its neighbours, without end in either direction.
class MonthModelController : public ui::PageViewControllerDataSource {
public:
    explicit MonthModelController(const std::shared_ptr<PagesState>& pagesState) : m_pagesState(pagesState) {}
    static std::shared_ptr<MonthModelController> initWithPagesState(const std::shared_ptr<PagesState>& pagesState) {
        return std::make_shared<MonthModelController>(pagesState);
    }

    std::shared_ptr<PagesState> pagesState() const { return m_pagesState.lock(); }
    std::shared_ptr<MonthViewControllerDelegate> monthViewControllerDelegate() const {
        return m_monthViewControllerDelegate.lock();
    }
    void setMonthViewControllerDelegate(std::weak_ptr<MonthViewControllerDelegate> delegate) {
        m_monthViewControllerDelegate = std::move(delegate);
    }

    // A new "MonthViewController" page for the month of `date`; null when the storyboard has none.
    std::shared_ptr<MonthViewController> viewControllerWithDate(foundation::Date date,
                                                                const std::shared_ptr<ui::Storyboard>& storyboard);

    std::shared_ptr<ui::ViewController> viewControllerBeforeViewController(ui::PageViewController& pvc,
                                                                         ui::ViewController& vc) override;
    std::shared_ptr<ui::ViewController> viewControllerAfterViewController(ui::PageViewController& pvc,
                                                                        ui::ViewController& vc) override;

private:
    std::shared_ptr<ui::ViewController> neighbour(ui::ViewController& vc, bool after);

    std::weak_ptr<PagesState> m_pagesState;
    std::weak_ptr<MonthViewControllerDelegate> m_monthViewControllerDelegate;
};
