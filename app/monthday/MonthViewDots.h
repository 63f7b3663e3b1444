#pragma once

#include "platform/store/Event.h"
#include "platform/ui/View.h"

#include <cstdint>
#include <memory>
#include <vector>

// The dots area of a month cell: one circle per event in the calendar's
// colour, in a centred grid sized so that at least eleven fit.
class MonthViewDots : public ui::View {
public:
    using EventPtr = std::shared_ptr<store::Event>;

    MonthViewDots();
    explicit MonthViewDots(const ui::Rect& frame);

    // Keeps the events sorted by calendar identifier, so one calendar's dots stand together.
    void setEvents(std::vector<EventPtr> events);
    const std::vector<EventPtr>& eventsList() const { return m_eventsList; }
    void setGrayedOut(bool grayedOut);
    bool isGrayedOut() const { return m_isGrayedOut; }

    void drawRect(ui::GraphicsContext& ctx, const ui::Rect& rect) override;

    // The largest square side (whole points) of which at least `count` fit in
    // the rectangle, never more than its shorter side minus 2; -1 when that
    // side is 1 point or less.
    static int32_t computeMaxSquareSizeForNumberOfSquaresToFit(int64_t count, const ui::Rect& rect);

private:
    std::vector<EventPtr> m_eventsList;
    bool m_isGrayedOut = false;
};
