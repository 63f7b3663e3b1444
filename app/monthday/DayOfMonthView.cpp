/*
 * Builds and fills one cell of the month grid: a day number above an area of event dots, with a
 * raised background for today. setup creates the views once, layoutSubviews sizes them, and
 * setDateOfView, setEvents and setGrayedOut fill them in. Call setDateOfView before setGrayedOut,
 * because it sets the number's colour anew and would undo the grey. A tap passes the remembered
 * date to the delegate, which is held weakly.
 */
#include "app/monthday/DayOfMonthView.h"

#include "app/monthday/RaisedBackgroundView.h"
#include "core/CalendarUtil.h"
#include "platform/foundation/Platform.h"
#include "platform/ui/GestureRecognizer.h"

#include <algorithm>
#include <cmath>

namespace {

// Sizes in points that depend on the device; layoutSubviews derives the dots area from the last
// two.
struct CellMetrics {
    double fontSize;
    double labelHeight;
    double dotsInset;
};

CellMetrics metrics() {
    if (foundation::Platform::isPhone())
        return {14, 20, 3};
    return {18, 28, 7};
}

// The face of a cell: the page's background from version 13 on, plain white before.
foundation::Color faceColor() {
    return foundation::Platform::systemVersion() >= 13 ? foundation::Color::systemBackground()
                                                       : foundation::Color::white();
}

} // namespace

std::shared_ptr<DayOfMonthView> DayOfMonthView::create(const ui::Rect& frame) {
    auto cell = std::make_shared<DayOfMonthView>(Token{}, frame);
    cell->setup();
    return cell;
}

DayOfMonthView::DayOfMonthView(Token, const ui::Rect& frame) : ui::View(frame) {}

void DayOfMonthView::setup() {
    // The content view doubles as the sign that setup has run; without this check a second call
    // would add a second recogniser.
    if (m_contentView)
        return;
    loadContentView();
    m_contentView->setFrame(bounds());
    m_contentView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    addSubview(m_contentView);
    // The recogniser is owned by this view, so the action never outlives it.
    addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer&) { tapAction(); }));
    // A cell without a date must not look like today, so the raised background stays hidden until
    // setDateOfView shows it.
    m_backgroundElevation->setHidden(true);
}

// The order of the addSubview calls is the stacking order: plain face, raised background, number,
// dots. Adding the raised background later would cover the number.
void DayOfMonthView::loadContentView() {
    const CellMetrics m = metrics();
    m_contentView = std::make_shared<ui::View>();
    m_contentView->setBackgroundColor(foundation::Color::white());
    m_contentView->setClipsToBounds(true);

    m_backgroundElevationHide = std::make_shared<ui::View>();
    m_backgroundElevationHide->setBackgroundColor(foundation::Color::white());
    m_backgroundElevationHide->setUserInteractionEnabled(false);
    m_contentView->addSubview(m_backgroundElevationHide);

    m_backgroundElevation = std::make_shared<RaisedBackgroundView>();
    m_contentView->addSubview(m_backgroundElevation);

    m_dayLabel = std::make_shared<ui::Label>();
    m_dayLabel->setFont(ui::Font::systemFontOfSize(m.fontSize));
    m_dayLabel->setTextAlignment(ui::TextAlignment::Center);
    m_dayLabel->setUserInteractionEnabled(false);
    m_contentView->addSubview(m_dayLabel);

    m_monthViewDots = std::make_shared<MonthViewDots>();
    m_contentView->addSubview(m_monthViewDots);
}

std::shared_ptr<ui::View> DayOfMonthView::backgroundElevation() const { return m_backgroundElevation; }

void DayOfMonthView::layoutSubviews() {
    const CellMetrics m = metrics();
    m_contentView->setFrame(bounds());
    const ui::Rect b = m_contentView->bounds();
    m_backgroundElevationHide->setFrame(b);
    // The raised background sits 1 point inside the cell on each side; the max calls keep sizes
    // from going negative while the cell is still empty or tiny.
    m_backgroundElevation->setFrame({1, 1, std::max(0.0, b.width() - 2), std::max(0.0, b.height() - 2)});
    m_dayLabel->setFrame({0, 2, b.width(), m.labelHeight});
    // The dots start 2 points below the number: on a phone at 2 + 20 + 2 = 24. A phone cell of 50
    // by 60 therefore gets a dots area 44 wide and 33 high.
    const double top = 2 + m.labelHeight + 2;
    m_monthViewDots->setFrame({m.dotsInset, top, std::max(0.0, b.width() - 2 * m.dotsInset),
                               std::max(0.0, b.height() - top - m.dotsInset)});
}

void DayOfMonthView::setDateOfView(foundation::Date date) {
    m_dayLabel->setText(CalendarUtil::getDayOfMonthNoZeros(date));
    m_date = date;
    if (foundation::Platform::systemVersion() >= 13) {
        m_contentView->setBackgroundColor(faceColor());
        m_backgroundElevationHide->setBackgroundColor(faceColor());
    }
    // Today is read at the time of the call, so the marking changes only when a date is set again.
    // Both branches set colour, font and raised background in full, which lets a cell be reused
    // for another day.
    if (CalendarUtil::isSameDay(date, CalendarUtil::getTodayMidnight())) {
        m_dayLabel->setTextColor(foundation::Color(1, 0, 0));
        m_dayLabel->setFont(ui::Font::boldSystemFontOfSize(metrics().fontSize));
        m_backgroundElevation->setHidden(false);
    } else {
        m_dayLabel->setTextColor(foundation::Platform::systemVersion() >= 13 ? foundation::Color::label()
                                                                             : foundation::Color::black());
        m_dayLabel->setFont(ui::Font::systemFontOfSize(metrics().fontSize));
        m_backgroundElevation->setHidden(true);
    }
}

void DayOfMonthView::setEvents(std::vector<EventPtr> events) { m_monthViewDots->setEvents(std::move(events)); }

void DayOfMonthView::setGrayedOut(bool grayedOut) {
    m_monthViewDots->setGrayedOut(grayedOut);
    // Passing false frees the dots from the grey but leaves the number's colour as setDateOfView
    // chose it.
    if (grayedOut)
        m_dayLabel->setTextColor(foundation::Color::grey());
}

void DayOfMonthView::tapAction() {
    // A cell that was never given a date stays silent.
    if (!m_date)
        return;
    if (auto d = delegate())
        d->dateSelected(*m_date);
}
