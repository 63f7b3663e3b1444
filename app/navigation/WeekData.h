#pragma once

#include "platform/foundation/Date.h"

#include <cstdint>

// The week a page of the spread belongs to, relative to the current week.
// Pages 2k and 2k + 1 show week k; dates follow the current day at every call.
class WeekData {
public:
    explicit WeekData(int32_t pageNumber) : m_weekOffset(weekOffsetForPage(pageNumber)) {}
    static WeekData initWithPageNumber(int32_t pageNumber) { return WeekData(pageNumber); }

    int32_t weekOffset() const { return m_weekOffset; }
    void setWeekOffset(int32_t weekOffset) { m_weekOffset = weekOffset; }

    // Midnight of day `dayIndex` of this week (0 = the first day of the week);
    // indexes outside 0...6 run on into the neighbouring weeks.
    foundation::Date getDateInThisWeek(int32_t dayIndex) const;
    foundation::Date getBeginningOfWeek() const { return getDateInThisWeek(0); }

    // floor(page / 2), without overflow at the ends of the range.
    static int32_t weekOffsetForPage(int32_t pageNumber) {
        if (pageNumber > 0)
            return pageNumber >> 1;
        return -static_cast<int32_t>((1 - static_cast<int64_t>(pageNumber)) / 2);
    }

private:
    int32_t m_weekOffset;
};

// Whether a page turn is running; while it is, the page sources offer no pages.
class PagesState {
public:
    bool pageIsAnimating() const { return m_pageIsAnimating; }
    void setPageIsAnimating(bool animating) { m_pageIsAnimating = animating; }

private:
    bool m_pageIsAnimating = false;
};
