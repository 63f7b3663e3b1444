/*
 * Shows one month as a wall calendar page with a heading, weekday letters and a grid of day cells.
 * loadView builds the views, viewDidLoad gives them dates, texts and colours and starts the event
 * load, and viewDidLayoutSubviews places them. Events are fetched on a background queue and handed
 * to the cells on the main thread. A load counter shared by all pages lets the latest load win.
 * Taps on arrows and days go to the delegate, and the page doesn't change its own month.
 */
#include "app/monthday/MonthViewController.h"

#include "app/monthday/WallCalendarBindingView.h"
#include "core/CalendarUtil.h"
#include "core/EventStoreSingleton.h"
#include "core/ThemeManagerSingleton.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Platform.h"
#include "platform/settings/SettingsViewController.h"
#include "platform/ui/Image.h"

#include <algorithm>
#include <cmath>

// Number of the latest load started by any page. If page A loads as 1 and page B then as 2, A's
// load finds 2 and gives up. It is atomic because the main thread raises it while the worker reads
// it.
std::atomic<uint32_t> MonthViewController::s_loadGeneration{0};
// Counts loads whose events reached a page. A load that was overtaken, or whose page is gone,
// isn't counted.
std::atomic<uint64_t> MonthViewController::s_completedLoads{0};

namespace {

struct PageMetrics {
    double margin;
    double binding;
    double heading;
    double weekdays;
    double monthFont;
    double yearFont;
    double arrowFont;
    double weekdayFont;
    double arrowWidth;
};

// The braces fill PageMetrics by position, so a field moved or inserted there shifts the values
// here. On a phone 8 is the margin, 16 the binding and 48 the heading; other devices get the
// second set.
PageMetrics pageMetrics() {
    if (foundation::Platform::isPhone())
        return {8, 16, 48, 22, 24, 20, 26, 12, 36};
    return {28, 26, 70, 30, 36, 30, 34, 15, 48};
}

// A whole-point grid line between neighbouring cells.
constexpr double kLine = 1;

std::shared_ptr<ui::Label> makeLabel(double size, bool bold, ui::TextAlignment alignment) {
    auto label = std::make_shared<ui::Label>();
    label->setFont(bold ? ui::Font::boldSystemFontOfSize(size) : ui::Font::systemFontOfSize(size));
    label->setTextAlignment(alignment);
    // Labels take no touches, so a tap on an arrow goes to the tap area around it.
    label->setUserInteractionEnabled(false);
    return label;
}

} // namespace

MonthViewController::MonthViewController() : m_dateOfMonth(CalendarUtil::getFirstDayOfMonth(CalendarUtil::getTodayMidnight())) {}

MonthViewController::~MonthViewController() = default;

void MonthViewController::loadView() {
    ui::ViewController::loadView();
    view()->setBackgroundColor(foundation::Color::systemBackground());
    view()->setClipsToBounds(true);
    // Added first so that it lies behind the views added later.
    m_paperView = std::make_shared<ui::ImageView>();
    m_paperView->setContentMode(ui::ContentMode::ScaleToFill);
    view()->addSubview(m_paperView);
    m_bindingView = std::make_shared<WallCalendarBindingView>();
    view()->addSubview(m_bindingView);
    buildHeading();
    buildGrid();
}

std::shared_ptr<ui::View> MonthViewController::makeTapArea(
    const std::shared_ptr<ui::Label>& arrow, void (MonthViewController::*action)(ui::GestureRecognizer&)) {
    auto area = std::make_shared<ui::View>();
    area->setBackgroundColor(foundation::Color::clear());
    // The arrow has to stay the area's first subview, because viewDidLayoutSubviews sizes it
    // through subviews().front().
    area->addSubview(arrow);
    // The recogniser lives on a view of this page, so the page outlives every call.
    area->addGestureRecognizer(
        std::make_shared<ui::TapGestureRecognizer>([this, action](ui::GestureRecognizer& r) { (this->*action)(r); }));
    view()->addSubview(area);
    return area;
}

void MonthViewController::buildHeading() {
    const PageMetrics m = pageMetrics();
    m_monthLabel = makeLabel(m.monthFont, true, ui::TextAlignment::Left);
    m_currentYearLabel = makeLabel(m.yearFont, false, ui::TextAlignment::Center);
    m_previousYearLabel = makeLabel(m.arrowFont, false, ui::TextAlignment::Center);
    m_nextYearLabel = makeLabel(m.arrowFont, false, ui::TextAlignment::Center);
    m_previousMonthArrow = makeLabel(m.arrowFont, false, ui::TextAlignment::Center);
    m_nextMonthArrow = makeLabel(m.arrowFont, false, ui::TextAlignment::Center);
    m_previousYearLabel->setText("\u2039");
    m_nextYearLabel->setText("\u203A");
    m_previousMonthArrow->setText("\u2039");
    m_nextMonthArrow->setText("\u203A");
    view()->addSubview(m_monthLabel);
    view()->addSubview(m_currentYearLabel);
    m_previousMonthView = makeTapArea(m_previousMonthArrow, &MonthViewController::previousMonthTap);
    m_nextMonthView = makeTapArea(m_nextMonthArrow, &MonthViewController::nextMonthTap);
    m_previousYearView = makeTapArea(m_previousYearLabel, &MonthViewController::previousYearTap);
    m_nextYearView = makeTapArea(m_nextYearLabel, &MonthViewController::nextYearTap);
    for (auto& label : m_dayLabels) {
        label = makeLabel(m.weekdayFont, true, ui::TextAlignment::Center);
        view()->addSubview(label);
    }
}

// Builds all kRows rows up front, still without dates. initDayOfMonthViews fills as many as the
// month needs and hides the rest, so no cell is made or removed later.
void MonthViewController::buildGrid() {
    m_gridView = std::make_shared<ui::View>();
    m_gridView->setClipsToBounds(true);
    view()->addSubview(m_gridView);
    for (int r = 0; r < kRows; ++r) {
        m_monthRows[r] = std::make_shared<ui::View>();
        m_monthRows[r]->setBackgroundColor(foundation::Color::clear());
        m_gridView->addSubview(m_monthRows[r]);
        for (int c = 0; c < kColumns; ++c) {
            m_cells[r][c] = DayOfMonthView::create();
            m_monthRows[r]->addSubview(m_cells[r][c]);
        }
    }
}

// Needs the views from loadView. It sets nothing but colours and the paper image, so it can be run
// again when the settings change.
void MonthViewController::applyTheme() {
    auto theme = ThemeManagerSingleton::sharedInstance().getCurrentTheme();
    const foundation::Color text = theme->fontColorDefault;
    // A theme without a heading colour uses its default text colour.
    const foundation::Color heading = theme->fontColorHeading.value_or(theme->fontColorDefault);
    m_paperView->setImage(ui::Image::imageNamed(theme->rightPageImageName));
    m_monthLabel->setTextColor(heading);
    m_currentYearLabel->setTextColor(heading);
    for (const auto& arrow : {m_previousYearLabel, m_nextYearLabel, m_previousMonthArrow, m_nextMonthArrow})
        arrow->setTextColor(heading);
    for (const auto& label : m_dayLabels)
        label->setTextColor(text);
    // This is the colour of the grid lines, as the background shows between the cells.
    m_gridView->setBackgroundColor(theme->lineColor);
}

void MonthViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // Comes before loadEvents, which copies the dates out of the cells; without them nothing would
    // be fetched.
    initDayOfMonthViews();
    initDayLabels();
    m_monthLabel->setText(CalendarUtil::getNameOfMonthFor(m_dateOfMonth));
    // The calendar year (never the week-based one), without grouping.
    foundation::DateFormatter year;
    year.setDateFormat("y");
    m_currentYearLabel->setText(year.stringFromDate(m_dateOfMonth));
    applyTheme();
    // Raising the counter here overtakes a load still running for another page.
    loadEvents(++s_loadGeneration);
    // A theme chosen while the month pages are open repaints them at once.
    std::weak_ptr<MonthViewController> weakSelf = std::static_pointer_cast<MonthViewController>(shared_from_this());
    // The observer holds the page weakly, so waiting for a settings change doesn't keep a replaced
    // page alive.
    m_settingsObserver = foundation::NotificationCenter::defaultCenter().addObserver(
        settings::SettingsViewController::ValueChangedNotification, nullptr, [weakSelf](const foundation::Notification&) {
            if (auto self = weakSelf.lock())
                self->applyTheme();
        });
}

MonthViewController::WeekArray MonthViewController::getWeekArray() const {
    WeekArray rows;
    // Takes in the hidden rows too, so a caller gets kRows rows whatever the month.
    for (const auto& row : m_cells)
        rows.emplace_back(row.begin(), row.end());
    return rows;
}

void MonthViewController::initDayOfMonthViews() {
    if (!isViewLoaded()) {
        // Loading runs viewDidLoad, which calls this method again with the view in place. Going on
        // after that would fill the grid twice.
        loadViewIfNeeded(); // loading fills the grid
        return;
    }
    const foundation::Date first = CalendarUtil::getFirstDayOfMonth(m_dateOfMonth);
    foundation::Date d = CalendarUtil::getMondayOfWeekForDate(first);
    auto self = std::static_pointer_cast<MonthViewController>(shared_from_this());
    int filled = 0;
    // Fills whole weeks from the Monday on or before the first. Take seven columns and a 30-day
    // month that starts on a Wednesday: after four rows d is the 27th, so filling goes on; after
    // five it is the 4th of the next month and the loop stops. A 28-day February starting on a
    // Monday stops after four rows.
    for (const auto& row : m_cells) {
        for (const auto& cell : row) {
            cell->setDateOfView(d);
            cell->setDelegate(self);
            if (!CalendarUtil::isSameMonth(d, m_dateOfMonth))
                cell->setGrayedOut(true);
            d = CalendarUtil::getNextDayForDate(d);
        }
        ++filled;
        // The day after this row lies in a later month: the month is complete.
        if (CalendarUtil::getFirstDayOfMonth(d) > first)
            break;
    }
    // The layout divides the grid's height by this count, hence the request for a new layout
    // below.
    m_rowsShown = filled;
    for (int r = 0; r < kRows; ++r)
        m_monthRows[r]->setHidden(r >= filled);
    view()->setNeedsLayout();
}

void MonthViewController::initDayLabels() {
    // Starts from the same Monday as the grid, so each letter stands above its own weekday.
    foundation::Date d = CalendarUtil::getMondayOfWeekForDate(CalendarUtil::getFirstDayOfMonth(m_dateOfMonth));
    for (const auto& label : m_dayLabels) {
        label->setText(CalendarUtil::getNameOfDaySingleCharFor(d));
        d = CalendarUtil::getNextDayForDate(d);
    }
}

void MonthViewController::viewDidLayoutSubviews() {
    ui::ViewController::viewDidLayoutSubviews();
    const PageMetrics m = pageMetrics();
    const ui::Rect b = view()->bounds();
    const double w = b.width();
    m_paperView->setFrame(b);
    m_bindingView->setFrame({0, 0, w, m.binding});

    // Heading: < Month >  on the left, < Year > on the right.
    const double headingY = m.binding;
    const double inner = std::max(0.0, w - 2 * m.margin);
    // The year takes at most a third of the width. With a phone width of 320, inner is 304 and the
    // year gets 64, the smaller of 101.3 and 20 * 3.2.
    const double yearWidth = std::min(inner / 3, m.yearFont * 3.2);
    const double right = m.margin + inner;
    m_nextYearView->setFrame({right - m.arrowWidth, headingY, m.arrowWidth, m.heading});
    m_currentYearLabel->setFrame({right - m.arrowWidth - yearWidth, headingY, yearWidth, m.heading});
    m_previousYearView->setFrame({right - 2 * m.arrowWidth - yearWidth, headingY, m.arrowWidth, m.heading});
    // Shifted left by a quarter of its width, as the arrow is centred in its area and would
    // otherwise look indented.
    m_previousMonthView->setFrame({m.margin - m.arrowWidth / 4, headingY, m.arrowWidth, m.heading});
    const double monthX = m.margin - m.arrowWidth / 4 + m.arrowWidth;
    // Reads the frame of the previous-year area, which must be set by now. In the 320 point
    // example that area starts at 176 and the month at 35, so with 36 kept for the next-month
    // arrow the name has 105 points. A longer name is cut to that.
    const double monthRoom = std::max(0.0, m_previousYearView->frame().x() - m.arrowWidth - monthX);
    const double monthWidth = std::min(monthRoom, m_monthLabel->intrinsicContentSize().width + 4);
    m_monthLabel->setFrame({monthX, headingY, monthWidth, m.heading});
    m_nextMonthView->setFrame({monthX + monthWidth, headingY, m.arrowWidth, m.heading});
    for (const auto& area : {m_previousYearView, m_nextYearView, m_previousMonthView, m_nextMonthView})
        area->subviews().front()->setFrame(area->bounds());

    // Columns of whole points; the grid's background shows through the gaps as lines.
    const double gridX = m.margin;
    // With inner at 304 and seven columns, floor(303 / 7) gives 43. The grid is then 302 wide, and
    // half of the 2 points left over moves it from 8 to 9. Rounding down keeps the lines sharp and
    // equally thick.
    const double columnWidth = std::floor((inner - kLine) / kColumns);
    const double gridWidth = columnWidth * kColumns + kLine;
    const double gridLeft = gridX + std::floor((inner - gridWidth) / 2);
    const double weekdayY = headingY + m.heading;
    for (int c = 0; c < kColumns; ++c)
        m_dayLabels[c]->setFrame({gridLeft + kLine + c * columnWidth, weekdayY, columnWidth - kLine, m.weekdays});

    const double gridTop = weekdayY + m.weekdays;
    const double available = std::max(0.0, b.height() - gridTop - m.margin);
    // At least one row, so the division below can't be by zero.
    const int rows = std::max(1, m_rowsShown);
    // Fewer weeks make taller rows. On a phone page 504 high the grid starts at 86 and has 410
    // points: five rows get 81 each, four get 102.
    const double rowHeight = std::floor((available - kLine) / rows);
    m_gridView->setFrame({gridLeft, gridTop, gridWidth, rowHeight * rows + kLine});
    for (int r = 0; r < kRows; ++r) {
        // Rows are placed within the grid and cells within their row, so a cell's own y stays 0.
        // Rows not shown shrink to no height.
        const double y = r < m_rowsShown ? kLine + r * rowHeight : 0;
        m_monthRows[r]->setFrame({kLine, y, columnWidth * kColumns, r < m_rowsShown ? rowHeight : 0});
        for (int c = 0; c < kColumns; ++c)
            m_cells[r][c]->setFrame({c * columnWidth, 0, columnWidth - kLine, std::max(0.0, rowHeight - kLine)});
    }
}

void MonthViewController::viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator) {
    ui::ViewController::viewWillTransitionToSize(size, coordinator);
    redrawCells();
}

void MonthViewController::redrawCells() {
    for (const auto& row : m_cells)
        for (const auto& cell : row) {
            cell->setNeedsDisplay();
            // The dots are a view of their own and need their own redraw request.
            cell->monthViewDots()->setNeedsDisplay();
        }
}

void MonthViewController::loadEvents(uint32_t generation) {
    // The cells' dates never change after loading, so the work takes a copy
    // and never touches a view; only the main thread does.
    std::vector<std::optional<foundation::Date>> dates;
    for (const auto& row : m_cells)
        for (const auto& cell : row)
            dates.push_back(cell->date());
    // Without access nothing is fetched, but the (empty) result still arrives like any other.
    auto events = EventStoreSingleton::isAuthorized() ? EventStoreSingleton::sharedInstance() : nullptr;
    std::weak_ptr<MonthViewController> page = std::static_pointer_cast<MonthViewController>(shared_from_this());
    foundation::dispatch::global().async([dates = std::move(dates), events, page, generation] {
        // One list per cell, in the order the dates were collected, row by row. With seven
        // columns, the third cell of the second row has index 9. A cell without a date keeps an
        // empty list.
        EventLists lists(dates.size());
        if (events) {
            for (size_t i = 0; i < dates.size(); ++i) {
                if (!dates[i])
                    continue;
                // Checked before each day's fetch, so an overtaken load stops after at most one
                // more day.
                if (s_loadGeneration.load() != generation)
                    return;
                lists[i] = events->getEventsForDate(*dates[i]);
            }
        }
        foundation::dispatch::main().async([lists = std::move(lists), page, generation]() mutable {
            // A page that started loading since then wins, even when this load got through.
            if (s_loadGeneration.load() != generation)
                return;
            // The page is locked here and not on the worker, so the worker can't hold the last
            // reference and destroy views off the main thread.
            if (auto self = page.lock())
                self->applyEvents(lists);
        });
    });
}

void MonthViewController::applyEvents(const EventLists& lists) {
    size_t i = 0;
    for (const auto& row : m_cells)
        for (const auto& cell : row) {
            if (cell->date())
                cell->setEvents(lists[i]);
            // Counts cells without a date as well, or the lists after them would go to the wrong
            // days.
            ++i;
        }
    redrawCells();
    // Set even when access is missing and the lists are empty: it means the load is over, not that
    // events were found.
    m_eventsLoaded = true;
    ++s_completedLoads;
}

void MonthViewController::previousYearTap(ui::GestureRecognizer&) {
    // The page keeps its month; it is up to the delegate to show another. With no delegate the tap
    // does nothing, and the same holds for the other arrows.
    if (auto d = delegate())
        d->setDate(CalendarUtil::getPreviousYearForDate(m_dateOfMonth));
}

void MonthViewController::nextYearTap(ui::GestureRecognizer&) {
    if (auto d = delegate())
        d->setDate(CalendarUtil::getNextYearForDate(m_dateOfMonth));
}

void MonthViewController::previousMonthTap(ui::GestureRecognizer&) {
    if (auto d = delegate())
        d->setDate(CalendarUtil::getPreviousMonthForDate(m_dateOfMonth));
}

void MonthViewController::nextMonthTap(ui::GestureRecognizer&) {
    if (auto d = delegate())
        d->setDate(CalendarUtil::getNextMonthForDate(m_dateOfMonth));
}

// The cells report here, as initDayOfMonthViews made this page their delegate. The date is passed
// on unchanged.
void MonthViewController::dateSelected(foundation::Date date) {
    if (auto d = delegate())
        d->dateSelected(date);
}
