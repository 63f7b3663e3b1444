#pragma once

#include "app/monthday/DayOfMonthViewDelegate.h"
#include "app/monthday/MonthViewDots.h"
#include "platform/foundation/Date.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

#include <memory>
#include <optional>
#include <vector>

class RaisedBackgroundView;

// One day of the month grid: the day number above a dots area, raised for
// today, grey for days of the neighbouring months; a tap chooses the day.
class DayOfMonthView : public ui::View {
public:
    using EventPtr = MonthViewDots::EventPtr;

    // A set-up cell (views link to their owner only once it is shared, so setup runs here).
    static std::shared_ptr<DayOfMonthView> create(const ui::Rect& frame = {});

private:
    struct Token {};

public:
    DayOfMonthView(Token, const ui::Rect& frame);

    // Builds the cell's content ("DayOfMonthView") and its tap recogniser; once.
    void setup();
    // Shows the day number and today's marking of `date` and remembers the date.
    void setDateOfView(foundation::Date date);
    void setEvents(std::vector<EventPtr> events);
    // Greys the number and the dots (days outside the month).
    void setGrayedOut(bool grayedOut);
    // Reports the cell's date to the delegate; unused cells report nothing.
    void tapAction();

    const std::optional<foundation::Date>& date() const { return m_date; }
    std::shared_ptr<DayOfMonthViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<DayOfMonthViewDelegate> delegate) { m_delegate = std::move(delegate); }

    const std::shared_ptr<ui::View>& contentView() const { return m_contentView; }
    const std::shared_ptr<ui::Label>& dayLabel() const { return m_dayLabel; }
    const std::shared_ptr<MonthViewDots>& monthViewDots() const { return m_monthViewDots; }
    std::shared_ptr<ui::View> backgroundElevation() const;
    const std::shared_ptr<ui::View>& backgroundElevationHide() const { return m_backgroundElevationHide; }

    void layoutSubviews() override;

private:
    void loadContentView();

    std::shared_ptr<ui::View> m_contentView;
    std::shared_ptr<ui::Label> m_dayLabel;
    std::shared_ptr<MonthViewDots> m_monthViewDots;
    std::shared_ptr<RaisedBackgroundView> m_backgroundElevation;
    std::shared_ptr<ui::View> m_backgroundElevationHide;
    std::optional<foundation::Date> m_date;
    std::weak_ptr<DayOfMonthViewDelegate> m_delegate;
};
