#pragma once

#include "platform/foundation/Calendar.h"
#include "platform/foundation/Date.h"
#include "platform/ui/controls/Control.h"
#include "platform/ui/controls/PickerView.h"

#include <optional>

namespace ui {

enum class DatePickerMode { Time, Date, DateAndTime };

// Chooses a day from an inline month calendar (a header with the month and
// arrows, a row of weekday letters, six weeks of days) and, with a time, the
// hour and minute from two wheels below it. A change by the user sends value
// changed; setDate from code does not. Days follow the current calendar and
// time zone; the week starts on the locale's first weekday.
class DatePicker : public Control {
public:
    explicit DatePicker(DatePickerMode mode = DatePickerMode::Date);

    DatePickerMode datePickerMode() const { return m_mode; }
    void setDatePickerMode(DatePickerMode mode);
    foundation::Date date() const { return m_date; }
    // Clamped to the minimum and maximum; the calendar shows the date's month.
    void setDate(foundation::Date date, bool animated = false);
    const std::optional<foundation::Date>& minimumDate() const { return m_min; }
    void setMinimumDate(std::optional<foundation::Date> date);
    const std::optional<foundation::Date>& maximumDate() const { return m_max; }
    void setMaximumDate(std::optional<foundation::Date> date);
    // Minutes offered by the minute wheel are multiples of this (1-30, a divisor of 60).
    int minuteInterval() const { return m_minuteInterval; }
    void setMinuteInterval(int minutes);

    // --- The month on show ---
    int64_t displayedYear() const { return m_year; }
    int64_t displayedMonth() const { return m_month; }
    void showNextMonth();
    void showPreviousMonth();
    // The first day of the 6 x 7 grid and the rectangle of each cell (grid index 0-41).
    foundation::Date gridStartDate() const;
    Rect rectForDayAtIndex(int index) const;
    Rect previousMonthButtonRect() const;
    Rect nextMonthButtonRect() const;
    // What the user would pick with a tap on the grid (also from code and tests).
    void selectDayAtIndex(int index);
    const std::shared_ptr<PickerView>& hourWheel() const { return m_hourWheel; }
    const std::shared_ptr<PickerView>& minuteWheel() const { return m_minuteWheel; }

    Size intrinsicContentSize() const override;
    void layoutSubviews() override;
    void didMoveToSuperview() override { installWheels(); }
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;

    static constexpr double HeaderHeight = 44, WeekdayHeight = 22, DayRowHeight = 40, TimeHeight = 150;

protected:
    void touchUpInside(Point location) override;

private:
    class Wheels;
    bool showsCalendar() const { return m_mode != DatePickerMode::Time; }
    bool showsTime() const { return m_mode != DatePickerMode::Date; }
    double calendarHeight() const;
    foundation::Date clamp(foundation::Date date) const;
    void userChanged(foundation::Date date);
    void syncWheels();
    // The date with its day replaced by `day` (time of day kept).
    foundation::Date withDay(foundation::Date day) const;
    void timeChosen();
    // Subviews join after construction: a view has no owner to point back to before that.
    void installWheels();

    DatePickerMode m_mode;
    foundation::Date m_date;
    std::optional<foundation::Date> m_min, m_max;
    int m_minuteInterval = 1;
    int64_t m_year = 1970, m_month = 1;
    std::shared_ptr<PickerView> m_hourWheel, m_minuteWheel;
    std::shared_ptr<Wheels> m_wheels;
};

} // namespace ui
