#pragma once

#include "app/navigation/WeekData.h"
#include "platform/ui/controllers/PageViewController.h"
#include "platform/ui/controllers/Storyboard.h"

#include <cstdint>
#include <memory>
#include <optional>

class WeekViewController;

// The week spread's page source: builds the page for a page number and
// answers which page comes before or after one, jumping one, four or
// fifty-two weeks by the number of fingers turning.
class WeekModelController : public ui::PageViewControllerDataSource {
public:
    explicit WeekModelController(const std::shared_ptr<PagesState>& pagesState) : m_pagesState(pagesState) {}

    std::shared_ptr<PagesState> pagesState() const { return m_pagesState.lock(); }
    void setPagesState(const std::shared_ptr<PagesState>& pagesState) { m_pagesState = pagesState; }

    // A new page for the number, from "PageLeftDataViewController" (even) or
    // "PageRightDataViewController" (odd); null when the storyboard has neither.
    std::shared_ptr<WeekViewController> viewControllerAtIndex(int32_t index,
                                                              const std::shared_ptr<ui::Storyboard>& storyboard);
    // 7 for two touches, 103 for three, else 1.
    static int32_t getPagesToTurn(int32_t touches);
    // The page before or after `page` for a turn with that many touches;
    // empty past the ends of the page numbers.
    static std::optional<int32_t> pageNumberBeside(int32_t page, int32_t touches, bool after);

    std::shared_ptr<ui::ViewController> viewControllerBeforeViewController(ui::PageViewController& pvc,
                                                                         ui::ViewController& vc) override;
    std::shared_ptr<ui::ViewController> viewControllerAfterViewController(ui::PageViewController& pvc,
                                                                        ui::ViewController& vc) override;

private:
    std::shared_ptr<ui::ViewController> neighbour(ui::PageViewController& pvc, ui::ViewController& vc, bool after);

    std::weak_ptr<PagesState> m_pagesState;
};
