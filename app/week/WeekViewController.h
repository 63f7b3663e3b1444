#pragma once

#include "app/navigation/WeekData.h"
#include "platform/ui/controllers/ViewController.h"

#include <cstdint>
#include <memory>

// One page of the week spread: the week it shows and its page number
// (even: left page, odd: right page). The page content builds on this.
class WeekViewController : public ui::ViewController {
public:
    int32_t pageNumber() const { return m_pageNumber; }
    void setPageNumber(int32_t pageNumber) { m_pageNumber = pageNumber; }
    const std::shared_ptr<WeekData>& weekData() const { return m_weekData; }
    void setWeekData(std::shared_ptr<WeekData> weekData) { m_weekData = std::move(weekData); }

private:
    int32_t m_pageNumber = 0;
    std::shared_ptr<WeekData> m_weekData;
};
