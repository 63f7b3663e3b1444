/*
 * Draws a month grid, turns taps on it and rows chosen on the two wheels into a new date, and
 * keeps grid and wheels in step with that date. A tap passes through touchUpInside,
 * selectDayAtIndex and withDay; a wheel passes through Wheels::didSelectRow and timeChosen. Both
 * paths end in userChanged, which clamps and stores the date before it sends value changed. The
 * month on show (m_year, m_month) is kept apart from m_date, so the arrows can page without
 * changing the choice, and setDate brings the two together again.
 */
#include "platform/ui/controls/DatePicker.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/NumberFormatter.h"
#include "platform/ui/controls/TextDrawing.h"

#include <algorithm>
#include <cmath>

namespace ui {

using foundation::Calendar;
using foundation::CalendarUnit;
using foundation::Date;
using foundation::DateComponents;

// The data source and delegate of the two time wheels.
class DatePicker::Wheels : public PickerViewDataSource, public PickerViewDelegate {
public:
    explicit Wheels(DatePicker* picker) : m_picker(picker) {}
    // One object serves both wheels and tells them apart by address. With an interval of 15 the
    // minute wheel has 60 / 15 = 4 rows.
    int64_t numberOfRowsInComponent(PickerView& p, int64_t) override {
        return &p == m_picker->m_hourWheel.get() ? 24 : 60 / m_picker->m_minuteInterval;
    }
    std::string titleForRow(PickerView& p, int64_t row, int64_t) override {
        if (&p == m_picker->m_hourWheel.get()) {
            // The locale's hour ("14" or "2 PM") of that hour today.
            Calendar cal = Calendar::current();
            // The hour is placed on the day of m_date; if no date comes back, the plain row number
            // is shown.
            DateComponents c = cal.components(m_picker->m_date);
            c.hour = row;
            c.minute = 0;
            c.second = 0;
            auto d = cal.dateFromComponents(c);
            foundation::DateFormatter f;
            f.setLocalizedDateFormatFromTemplate("j");
            return d ? f.stringFromDate(*d) : std::to_string(row);
        }
        // Rows are steps, not minutes: with an interval of 5, row 1 is minute 5 and reads "05",
        // padded with the locale's own zero.
        int64_t minute = row * m_picker->m_minuteInterval;
        std::string s = foundation::NumberFormatter::localizedStringFromInteger(minute);
        return minute < 10 ? foundation::NumberFormatter::localizedStringFromInteger(0) + s : s;
    }
    // Reached only when a touch settles on another row; selectRow from code does not call it.
    void didSelectRow(PickerView&, int64_t, int64_t) override { m_picker->timeChosen(); }

private:
    DatePicker* m_picker; // owns this object
};

DatePicker::DatePicker(DatePickerMode mode) : m_mode(mode) {
    // The pickers hold this object weakly, so m_wheels is what keeps it alive. It and both wheels
    // must exist before the loop below, because setDataSource asks for the row count at once and
    // the answer compares against m_hourWheel.
    m_wheels = std::make_shared<Wheels>(this);
    m_hourWheel = std::make_shared<PickerView>(Rect{0, 0, 100, TimeHeight});
    m_minuteWheel = std::make_shared<PickerView>(Rect{0, 0, 100, TimeHeight});
    for (auto& w : {m_hourWheel, m_minuteWheel}) {
        w->setDataSource(m_wheels);
        w->setDelegate(m_wheels);
    }
    setFrame({0, 0, 320, intrinsicContentSize().height});
    // Comes last because it selects wheel rows, which does nothing while a wheel has no data
    // source.
    setDate(foundation::Clock::now());
}

void DatePicker::setDatePickerMode(DatePickerMode mode) {
    m_mode = mode;
    invalidateIntrinsicContentSize();
    setNeedsLayout();
    setNeedsDisplay();
}

// 44 + 22 + 6 * 40 = 306 with a calendar. Six rows are reserved even for a shorter month, so
// paging never changes the height.
double DatePicker::calendarHeight() const { return showsCalendar() ? HeaderHeight + WeekdayHeight + 6 * DayRowHeight : 0; }

Size DatePicker::intrinsicContentSize() const {
    return {320, calendarHeight() + (showsTime() ? TimeHeight : 0)};
}

Date DatePicker::clamp(Date date) const {
    if (m_min && date < *m_min)
        date = *m_min;
    // Tested after the minimum, so the maximum wins if the two limits cross.
    if (m_max && *m_max < date)
        date = *m_max;
    return date;
}

void DatePicker::setDate(Date date, bool) {
    m_date = clamp(date);
    Calendar cal = Calendar::current();
    // Returns the calendar to the date's month, even if the user had paged elsewhere.
    m_year = cal.component(CalendarUnit::Year, m_date);
    m_month = cal.component(CalendarUnit::Month, m_date);
    syncWheels();
    setNeedsDisplay();
}

void DatePicker::setMinimumDate(std::optional<Date> date) {
    m_min = date;
    // Clamps the current date again under the new limit. No event is sent, even when the date
    // moves.
    setDate(m_date);
}

void DatePicker::setMaximumDate(std::optional<Date> date) {
    m_max = date;
    setDate(m_date);
}

void DatePicker::setMinuteInterval(int minutes) {
    // A value that does not divide the hour evenly, such as 7, falls back to 1.
    m_minuteInterval = (minutes >= 1 && minutes <= 30 && 60 % minutes == 0) ? minutes : 1;
    m_minuteWheel->reloadAllComponents();
    // The reload only keeps the old row number in range; the row for the current minute has to be
    // worked out again.
    syncWheels();
}

void DatePicker::syncWheels() {
    Calendar cal = Calendar::current();
    m_hourWheel->selectRow(cal.component(CalendarUnit::Hour, m_date), 0, false);
    // Rounds down to a step: minute 50 with an interval of 15 selects row 3, which reads 45, while
    // m_date keeps its 50.
    m_minuteWheel->selectRow(cal.component(CalendarUnit::Minute, m_date) / m_minuteInterval, 0, false);
    m_hourWheel->setNeedsDisplay();
}

void DatePicker::userChanged(Date date) {
    Date clamped = clamp(date);
    // Compared before setDate overwrites m_date.
    bool changed = clamped != m_date;
    // Runs even when nothing changed, to move the wheels back. With a minimum of 9:30 already
    // chosen, turning the hour to 8 clamps to 9:30 again: no event, but the wheel must return to
    // 9.
    setDate(clamped);
    if (changed)
        sendActionsForControlEvents(ControlEventValueChanged);
}

// Reads both wheels whichever one moved, and keeps the day of m_date.
void DatePicker::timeChosen() {
    Calendar cal = Calendar::current();
    DateComponents c = cal.components(m_date);
    c.hour = m_hourWheel->selectedRowInComponent(0);
    c.minute = m_minuteWheel->selectedRowInComponent(0) * m_minuteInterval;
    c.second = 0;
    // These still describe the old date; without them year, month and day alone place the result.
    c.weekday.reset();
    c.weekOfYear.reset();
    if (auto d = cal.dateFromComponents(c))
        userChanged(*d);
}

void DatePicker::showNextMonth() {
    if (++m_month > 12)
        m_month = 1, ++m_year;
    setNeedsDisplay();
}

void DatePicker::showPreviousMonth() {
    if (--m_month < 1)
        m_month = 12, --m_year;
    setNeedsDisplay();
}

Date DatePicker::gridStartDate() const {
    Calendar cal = Calendar::current();
    DateComponents c;
    c.year = m_year;
    c.month = m_month;
    c.day = 1;
    c.hour = 12; // noon keeps day arithmetic clear of DST edges
    Date first = cal.dateFromComponents(c).value_or(m_date);
    int64_t weekday = cal.component(CalendarUnit::Weekday, first);
    // Days from the start of the week to the 1st. With weekday 1 and a week starting on 2 this is
    // (1 - 2 + 7) % 7 = 6; the + 7 keeps the remainder from going negative.
    int64_t back = (weekday - cal.firstWeekday() + 7) % 7;
    return cal.startOfDayAddingDays(-back, first);
}

Date DatePicker::withDay(Date day) const {
    Calendar cal = Calendar::current();
    DateComponents d = cal.components(day);
    DateComponents t = cal.components(m_date);
    DateComponents c;
    c.year = d.year;
    c.month = d.month;
    c.day = d.day;
    c.hour = t.hour;
    c.minute = t.minute;
    c.second = t.second;
    // If the day and the old time do not combine into a date, the day is used as it was passed in.
    return cal.dateFromComponents(c).value_or(day);
}

Rect DatePicker::rectForDayAtIndex(int index) const {
    double cw = frame().width() / 7;
    // Index 9 is row 1, column 2: at a width of 320, x is about 91.4 and y is 44 + 22 + 40 = 106.
    int row = index / 7, col = index % 7;
    return {col * cw, HeaderHeight + WeekdayHeight + row * DayRowHeight, cw, DayRowHeight};
}

Rect DatePicker::previousMonthButtonRect() const { return {frame().width() - 88, 0, 44, HeaderHeight}; }
Rect DatePicker::nextMonthButtonRect() const { return {frame().width() - 44, 0, 44, HeaderHeight}; }

void DatePicker::selectDayAtIndex(int index) {
    if (index < 0 || index >= 42)
        return;
    Calendar cal = Calendar::current();
    // The index counts from the grid's first cell, so a cell of a neighbouring month picks that
    // month's day and setDate then shows that month.
    Date day = cal.startOfDayAddingDays(index, gridStartDate());
    userChanged(withDay(day));
}

void DatePicker::touchUpInside(Point p) {
    if (!showsCalendar() || p.y >= calendarHeight())
        return;
    if (previousMonthButtonRect().contains(p))
        return showPreviousMonth();
    if (nextMonthButtonRect().contains(p))
        return showNextMonth();
    // A point in the weekday row lies in no cell, so the loop ends without a choice.
    for (int i = 0; i < 42; ++i)
        if (rectForDayAtIndex(i).contains(p))
            return selectDayAtIndex(i);
}

void DatePicker::installWheels() {
    // Called from didMoveToSuperview and from each layout, so it must do nothing once the wheels
    // are in. The hour wheel stands for both, as they are added together.
    if (m_hourWheel->superview().get() == this)
        return;
    addSubview(m_hourWheel);
    addSubview(m_minuteWheel);
    setNeedsLayout();
}

void DatePicker::layoutSubviews() {
    installWheels();
    double w = frame().width();
    double y = calendarHeight();
    // Hidden rather than removed, so setDate can keep their rows current in every mode.
    m_hourWheel->setHidden(!showsTime());
    m_minuteWheel->setHidden(!showsTime());
    // The wheels meet at the centre line: at a width of 320 they span 50 to 160 and 160 to 270.
    m_hourWheel->setFrame({w / 2 - 110, y, 110, TimeHeight});
    m_minuteWheel->setFrame({w / 2, y, 110, TimeHeight});
}

void DatePicker::drawRect(GraphicsContext& ctx, const Rect&) {
    if (!showsCalendar())
        return;
    Calendar cal = Calendar::current();
    const double w = frame().width();
    foundation::DateFormatter monthFormat;
    monthFormat.setLocalizedDateFormatFromTemplate("yMMMM");
    Date gridStart = gridStartDate();
    // The grid starts 0 to 6 days before the 1st, so 14 days on is the 15th down to the 9th,
    // inside the month on show. The grid's own start may belong to the month before.
    Date midMonth = cal.startOfDayAddingDays(14, gridStart);
    textdrawing::drawLine(ctx, monthFormat.stringFromDate(midMonth), Font::boldSystemFontOfSize(17),
                          foundation::Color::label(), {16, 0, w - 104, HeaderHeight});
    // Month arrows.
    ctx.setStrokeColor(foundation::Color::systemBlue());
    for (int side = 0; side < 2; ++side) {
        Rect r = side == 0 ? previousMonthButtonRect() : nextMonthButtonRect();
        double dir = side == 0 ? -1 : 1;
        BezierPath chevron;
        // The tip lies 3 points towards dir and the open ends 3 points away from it, so -1 points
        // left and 1 points right.
        chevron.moveToPoint({r.midX() - 3 * dir, r.midY() - 7});
        chevron.addLineToPoint({r.midX() + 3 * dir, r.midY()});
        chevron.addLineToPoint({r.midX() - 3 * dir, r.midY() + 7});
        chevron.setLineWidth(2.5);
        ctx.strokePath(chevron);
    }
    foundation::DateFormatter weekdayFormat;
    weekdayFormat.setDateFormat("EEEEE");
    // The letters come from the dates of the first grid row, so they follow the locale's first
    // weekday without a table.
    for (int i = 0; i < 7; ++i) {
        Rect cell = rectForDayAtIndex(i);
        textdrawing::drawLine(ctx, weekdayFormat.stringFromDate(cal.startOfDayAddingDays(i, gridStart)),
                              Font::systemFontOfSize(12), foundation::Color::secondaryLabel(),
                              {cell.x(), HeaderHeight, cell.width(), WeekdayHeight}, TextAlignment::Center);
    }
    Date today = cal.startOfDay(foundation::Clock::now());
    Date chosen = cal.startOfDay(m_date);
    for (int i = 0; i < 42; ++i) {
        Date day = cal.startOfDayAddingDays(i, gridStart);
        Date dayStart = cal.startOfDay(day);
        Rect cell = rectForDayAtIndex(i);
        // The month number is enough without the year, since 42 days cannot reach the same month
        // of another year.
        bool inMonth = cal.component(CalendarUnit::Month, day) == m_month;
        bool selected = dayStart == chosen;
        bool isToday = dayStart == today;
        // Grey only if the whole day is out of range. With a minimum of 15:00 on the 10th, the
        // 10th stays normal because the 11th starts after it; a tap there is clamped to 15:00 if
        // the time kept is earlier.
        bool disabled = (m_min && cal.startOfDayAddingDays(1, day) <= *m_min) || (m_max && *m_max < dayStart);
        double d = std::min(cell.width(), cell.height()) - 4;
        if (selected) {
            ctx.setFillColor(isToday ? foundation::Color::systemBlue() : foundation::Color(0.0, 0.48, 1.0, 0.15));
            ctx.fillPath(BezierPath::bezierPathWithOvalInRect({cell.midX() - d / 2, cell.midY() - d / 2, d, d}));
        }
        // The order matters: chosen and today come before grey, so a chosen day that belongs to a
        // neighbouring month still shows blue.
        foundation::Color color = selected && isToday ? foundation::Color::white()
                                  : isToday || selected ? foundation::Color::systemBlue()
                                  : disabled || !inMonth ? foundation::Color(0.7, 0.7, 0.72)
                                                         : foundation::Color::label();
        std::string number = foundation::NumberFormatter::localizedStringFromInteger(cal.component(CalendarUnit::Day, day));
        textdrawing::drawLine(ctx, number, selected ? Font::boldSystemFontOfSize(19) : Font::systemFontOfSize(19), color,
                              cell, TextAlignment::Center);
    }
}

} // namespace ui
