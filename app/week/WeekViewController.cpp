/*
 * Builds, lays out and refreshes one page of a week spread; the left and right halves pick their
 * days through dayIndexes and isLeftPage. loadView creates the elements once, and the root view
 * hands each layout pass back to layoutPage, which sets their frames. buildDays binds each day
 * slot to its date in the week data and finishLoadingPage applies paper and colours, so both need
 * loadView to have run. Later changes arrive through the observers of viewDidLoad or a size
 * transition and update the existing elements. m_headingSize remembers the page size the headings
 * were last checked against.
 */
#include "app/week/WeekViewController.h"

#include "app/dayrender/CurrentDayCircle.h"
#include "app/dayrender/ThemePaper.h"
#include "app/monthday/DayPagesRootViewController.h"
#include "app/reminders/OverdueTableViewController.h"
#include "core/CalendarUtil.h"
#include "core/EventStoreSingleton.h"
#include "core/ThemeManagerSingleton.h"
#include "platform/foundation/Platform.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/settings/SettingsViewController.h"
#include "platform/store/EventStore.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/controllers/AppWindow.h"
#include "platform/ui/controllers/Application.h"
#include "platform/ui/controllers/NavigationController.h"
#include "platform/ui/controllers/PresentationController.h"

#include <cmath>
#include <cstdio>

using foundation::Date;

namespace {

bool isPad() { return foundation::Platform::isTablet(); }

// The page's root view: lays the elements out for its size.
class WeekPageView : public ui::ControllerView {
public:
    using ui::ControllerView::ControllerView;
    void layoutSubviews() override {
        // With no controller, or one of another kind, the cast gives null and just the base layout
        // runs.
        if (auto page = std::dynamic_pointer_cast<WeekViewController>(controller()))
            page->layoutPage();
        ui::ControllerView::layoutSubviews();
    }
};

std::shared_ptr<ui::Label> makeLabel() {
    auto label = std::make_shared<ui::Label>();
    label->setBackgroundColor(foundation::Color::clear());
    return label;
}

// Sizes of the page layout for the two idioms.
struct PageMetrics {
    double space;         // outer margin (the day boxes' margin)
    double headerHeight;  // month, year and week number band
    double headingHeight; // a day's heading band
    double monthFont, yearFont, weekFont, dayOfMonthFont, dayOfWeekFont;
    double markerWidth;
    double bottom; // paper left free under the last row
};

// The values fill PageMetrics by position, so reordering its fields would silently shift the
// numbers: on a tablet 30 is space, 76 headerHeight, 46 headingHeight, 36 markerWidth and 20
// bottom. The margin (30 or 20) and the marker width (36 or 22) are written out again in
// setDimensionsOfDayView, setupBackgroundView and highlightTodayForDate, so change them together.
PageMetrics metrics() {
    if (isPad())
        return {30, 76, 46, 30, 18, 13, 24, 15, 36, 20};
    return {20, 52, 30, 19, 12, 10, 16, 10, 22, 12};
}

} // namespace

WeekViewController::WeekViewController() = default;
WeekViewController::~WeekViewController() = default;

void WeekViewController::loadView() {
    // The view gets a weak pointer because the controller owns the view; a strong one would keep
    // both alive for good.
    auto view = std::make_shared<WeekPageView>(weak_from_this());
    view->setBackgroundColor(foundation::Color::clear());
    // A page is half of the window's spread until the book lays it out.
    if (auto window = ui::Application::sharedApplication().keyWindow())
        view->setFrame({0, 0, std::floor(window->bounds().width() / 2), window->bounds().height()});
    // makeElements adds its subviews to view(), so the view has to be set first.
    setView(view);
    makeElements();
}

// Creates the elements without frames; layoutPage places them. The paper goes in first, then the
// header labels, then the days, so that the paper lies behind the text.
void WeekViewController::makeElements() {
    auto root = view();
    m_pageImage = std::make_shared<ui::ImageView>();
    m_pageImage->setContentMode(ui::ContentMode::ScaleToFill);
    root->addSubview(m_pageImage);
    m_backgroundImage = std::make_shared<ui::ImageView>();
    root->addSubview(m_backgroundImage);
    m_backgroundView = std::make_shared<BackgroundView>();
    root->addSubview(m_backgroundView);

    m_monthLabel = makeLabel();
    m_yearLabel = makeLabel();
    m_weekNumberLabel = makeLabel();
    root->addSubview(m_monthLabel);
    root->addSubview(m_yearLabel);
    root->addSubview(m_weekNumberLabel);

    // Fonts and alignments once: setting them marks the labels for layout again.
    const auto m = metrics();
    const bool left = isLeftPage();
    m_monthLabel->setFont(ui::Font::boldSystemFontOfSize(m.monthFont));
    m_yearLabel->setFont(ui::Font::systemFontOfSize(m.yearFont));
    m_weekNumberLabel->setFont(ui::Font::systemFontOfSize(m.weekFont));
    // Month on the outer edge, year and week number towards the spine.
    m_monthLabel->setTextAlignment(left ? ui::TextAlignment::Left : ui::TextAlignment::Right);
    m_yearLabel->setTextAlignment(left ? ui::TextAlignment::Right : ui::TextAlignment::Left);
    m_weekNumberLabel->setTextAlignment(left ? ui::TextAlignment::Right : ui::TextAlignment::Left);

    for (auto index : dayIndexes()) {
        // m_days is indexed by the day's place in the week, not on the page: the right half fills
        // slots 3 to 6. An index outside the container makes at() throw.
        auto& d = m_days.at(static_cast<size_t>(index));
        d.dayView = std::make_shared<DayView>();
        d.dayView->setClipsToBounds(true);
        d.bar = std::make_shared<ui::View>();
        d.dayOfMonthLabel = makeLabel();
        d.dayOfMonthLabel->setTextAlignment(ui::TextAlignment::Center);
        d.dayOfWeekLabel = makeLabel();
        d.dayOfMonthLabel->setFont(ui::Font::systemFontOfSize(m.dayOfMonthFont));
        d.dayOfWeekLabel->setFont(ui::Font::systemFontOfSize(m.dayOfWeekFont));
        d.clickView = std::make_shared<ui::View>();
        d.clickView->setBackgroundColor(foundation::Color::clear());
        d.addButton = ui::Button::buttonWithType(ui::ButtonType::System);
        d.addButton->setTitle("+");
        // Indexes 5 and 6 both count as weekend and share a row; 6 also sets isSunday, which puts
        // it in the right half of that row.
        d.isWeekend = index >= 5;
        d.isSunday = index == 6;
        // The list type is spelled out because the elements have different classes and need one
        // common pointer type. The click view comes after the two labels, as it covers the same
        // heading band and has to receive the tap.
        for (const std::shared_ptr<ui::View>& element : std::initializer_list<std::shared_ptr<ui::View>>{
                 d.dayView, d.bar, d.dayOfMonthLabel, d.dayOfWeekLabel, d.clickView, d.addButton})
            root->addSubview(element);
    }
}

void WeekViewController::layoutPage() {
    auto root = view();
    const auto m = metrics();
    const double w = root->bounds().width(), h = root->bounds().height();
    // Headings depend on the width (short names on narrow pages): rewrite them when it changes.
    if (root->bounds().size != m_headingSize) {
        // This runs before the frames are set because the year's width, measured below, depends on
        // its text. The size is stored even without week data, so headings for data that comes
        // later must be written by another call, such as buildDays.
        m_headingSize = root->bounds().size;
        if (m_weekData)
            updateTextLabelsForNewSize(m_headingSize);
    }
    const ui::Rect page{0, 0, w, h};
    m_pageImage->setFrame(page);
    m_backgroundImage->setFrame(page);
    m_backgroundView->setFrame(page);

    const bool left = isLeftPage();
    const double headerTop = m.space * 0.6;
    const double monthHeight = std::ceil(ui::Font::boldSystemFontOfSize(m.monthFont).lineHeight());
    const double yearHeight = std::ceil(ui::Font::systemFontOfSize(m.yearFont).lineHeight());
    const double weekHeight = std::ceil(ui::Font::systemFontOfSize(m.weekFont).lineHeight());
    const double inner = w - 2 * m.space;
    // The month takes what the year leaves of the line.
    const double yearWidth = std::ceil(m_yearLabel->intrinsicContentSize().width) + 6;
    // With a tablet page 500 wide, inner is 440; a year text 40 wide gives yearWidth 46 and leaves
    // the month 394. The month then starts at 30 on the left page and at 76 on the right. A very
    // narrow page gives width 0, not a negative one.
    const double monthWidth = std::max(0.0, inner - yearWidth);
    m_monthLabel->setFrame({left ? m.space : m.space + yearWidth, headerTop, monthWidth, monthHeight});
    // Lines up the bottom edges of the month and year boxes although their fonts differ. The year
    // box spans the whole inner width and relies on its alignment, opposite to the month's, to
    // stay clear of it.
    const double yearY = headerTop + monthHeight - yearHeight;
    m_yearLabel->setFrame({m.space, yearY, inner, yearHeight});
    m_weekNumberLabel->setFrame({m.space, yearY + yearHeight, inner, weekHeight});

    // Three rows a page; the right page's last row holds the two weekend halves.
    const double top = m.headerHeight;
    // A tablet page 1000 high gives (1000 - 76 - 20) / 3, rounded down to 301. Whole numbers keep
    // the row edges off fractions; the remainder joins the free paper at the bottom.
    const double rowHeight = std::floor((h - top - m.bottom) / 3);
    int row = 0;
    for (auto index : dayIndexes()) {
        auto& d = m_days.at(static_cast<size_t>(index));
        // Saturday has already advanced the counter when Sunday comes, so Sunday steps back one.
        // On the right page, indexes 3, 4, 5 and 6 land in rows 0, 1, 2 and 2. This needs 5 to
        // come directly before 6 in dayIndexes.
        const double y = top + rowHeight * (d.isSunday ? row - 1 : row);
        double x = 0, width = w;
        if (d.isWeekend) {
            // Sunday takes what Saturday's rounded half leaves, so no gap remains: a width of 501
            // splits into 250 and 251.
            width = std::floor(w / 2);
            x = d.isSunday ? width : 0;
            width = d.isSunday ? w - width : width;
        }
        // The weekend halves use half a margin where they meet. On a tablet page 500 wide,
        // Saturday's text runs from 30 to 235 and Sunday's from 265 to 470.
        const double textLeft = x + (d.isSunday ? m.space / 2 : m.space);
        const double numberWidth = m.markerWidth + 8;
        const double numberHeight = std::ceil(ui::Font::systemFontOfSize(m.dayOfMonthFont).lineHeight());
        const double nameHeight = std::ceil(ui::Font::systemFontOfSize(m.dayOfWeekFont).lineHeight());
        const double centreY = y + m.headingHeight / 2;
        // The box starts 4 to the left and is 8 wider than the marker, so the centred number sits
        // in the middle of a marker that starts at textLeft: with a marker of 36, at textLeft +
        // 18.
        d.dayOfMonthLabel->setFrame({textLeft - 4, centreY - numberHeight / 2, numberWidth, numberHeight});
        const double nameX = textLeft - 4 + numberWidth + 4;
        const double rightEdge = x + width - (d.isWeekend && !d.isSunday ? m.space / 2 : m.space);
        d.dayOfWeekLabel->setFrame({nameX, centreY - nameHeight / 2, std::max(0.0, rightEdge - nameX), nameHeight});
        d.clickView->setFrame({x, y, width, m.headingHeight});
        d.bar->setFrame({textLeft, y + m.headingHeight - 1, std::max(0.0, rightEdge - textLeft), 1});
        d.addButton->setFrame({rightEdge - 30, y + (m.headingHeight - 30) / 2, 30, 30});
        // The day's box takes the row below the heading band; on a very low page, where the band
        // is taller than the row, its height stops at 0.
        d.dayView->setFrame({x, y + m.headingHeight, width, std::max(0.0, rowHeight - m.headingHeight)});
        if (!d.isSunday)
            ++row;
    }
}

void WeekViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    auto& center = foundation::NotificationCenter::defaultCenter();
    // The callbacks hold the page weakly, so a registered observer does not keep it alive and a
    // notification after its end does nothing. shared_from_this needs the page to be owned by a
    // shared_ptr.
    std::weak_ptr<WeekViewController> weakSelf = std::static_pointer_cast<WeekViewController>(shared_from_this());
    // Authorization is read once, when the view loads; without it no store observer is registered
    // here.
    if (EventStoreSingleton::isAuthorized())
        m_storeObserver = center.addObserver(store::EventStore::kChangedNotification, nullptr,
                                             [weakSelf](const foundation::Notification&) {
                                                 if (auto self = weakSelf.lock())
                                                     self->eventStoreChanged();
                                             });
    m_settingsObserver = center.addObserver(settings::SettingsViewController::ValueChangedNotification, nullptr,
                                            [weakSelf](const foundation::Notification&) {
                                                if (auto self = weakSelf.lock())
                                                    self->userDefaultsChanged();
                                            });
}

void WeekViewController::buildDays() {
    for (auto index : dayIndexes()) {
        const auto& d = m_days.at(static_cast<size_t>(index));
        initDayWithDate(index, d.clickView, d.dayOfWeekLabel, d.dayOfMonthLabel, d.dayView, d.isWeekend, d.isSunday);
    }
}

// --- One day ---

void WeekViewController::initDayWithDate(int32_t dayIndex, const std::shared_ptr<ui::View>& andClickView,
                                         const std::shared_ptr<ui::Label>& andDayOfWeekLabel,
                                         const std::shared_ptr<ui::Label>& andDayOfMonthLabel,
                                         const std::shared_ptr<DayView>& andDayView, bool isWeekend, bool isSunday) {
    // Without week data there is no date to show, so the day stays unbound: no events, no heading
    // text and no tap.
    if (!m_weekData)
        return;
    const Date date = m_weekData->getDateInThisWeek(dayIndex);
    initDayLabelsWithDate(dayIndex, andDayOfWeekLabel, andDayOfMonthLabel, isWeekend, view()->bounds().size);
    if (andDayView) {
        andDayView->setStoryboard(storyboard());
        andDayView->setDateOfDay(date);
        andDayView->setPageDataViewController(weak_from_this());
        andDayView->setIsWeekend(isWeekend);
        andDayView->setIsSunday(isSunday);
        std::weak_ptr<WeekViewController> weakSelf = std::static_pointer_cast<WeekViewController>(shared_from_this());
        // The action keeps its own copy of the date and a weak page; a strong one would form a
        // cycle, as the page holds the day view that stores the action.
        andDayView->setShowWholeDayAction([weakSelf, date] {
            if (auto self = weakSelf.lock())
                self->openDayPages(date);
        });
        // Has to follow setIsWeekend, which decides the number of lines on a tablet, and comes
        // before loadEvents so that the events are built with the final sizes.
        setDimensionsOfDayView(*andDayView);
        andDayView->loadEvents();
        andDayView->setBackgroundColor(foundation::Color::clear());
    }
    highlightTodayForDate(dayIndex, andDayOfWeekLabel, andDayOfMonthLabel, andDayView, false);
    if (andClickView)
        addTapToDay(dayIndex, andClickView);
}

void WeekViewController::initDayLabelsWithDate(int32_t dayIndex, const std::shared_ptr<ui::Label>& andDayOfWeekLabel,
                                               const std::shared_ptr<ui::Label>& andDayOfMonthLabel, bool isWeekend,
                                               ui::Size forSize) {
    if (!m_weekData)
        return;
    const Date date = m_weekData->getDateInThisWeek(dayIndex);
    // A weekend day has half a row, so its name is shortened on a phone page taller than wide; the
    // other days shorten just on a narrow tablet page. A phone page of 400 by 800 thus shortens
    // Saturday and Sunday but not the two full days above them.
    const bool shortName = isWeekend ? (forSize.width < forSize.height && foundation::Platform::isPhone())
                                     : isNarrowSplitView(forSize);
    if (andDayOfWeekLabel)
        andDayOfWeekLabel->setText(CalendarUtil::getNameOfDayFor(date, shortName));
    if (andDayOfMonthLabel)
        andDayOfMonthLabel->setText(CalendarUtil::getDayOfMonth(date));
}

// True for a tablet page up to 379 wide, false from 380 on and on other devices. It also selects
// the short month name in writeMonthWeekYear.
bool WeekViewController::isNarrowSplitView(ui::Size size) {
    return static_cast<int32_t>(size.width) < 380 && isPad();
}

// Writes the plain sizes first on each call and scales them afterwards, so repeated calls from
// updateDimensions do not multiply the factor again. The day view's weekend flag must already be
// set.
void WeekViewController::setDimensionsOfDayView(DayView& dayView) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    if (isPad()) {
        dayView.setLabelFontSize(15);
        dayView.setColorMarkerHeight(8);
        dayView.setColorMarkerSpace(4);
        dayView.setDayViewSpace(30);
        dayView.setMaxNumberLines(dayView.isWeekend() ? 3 : 4);
    } else {
        dayView.setLabelFontSize(10);
        dayView.setColorMarkerHeight(6);
        dayView.setColorMarkerSpace(2);
        dayView.setDayViewSpace(20);
        // Showing the end time takes one more line per event on a phone.
        dayView.setMaxNumberLines(defaults.boolForKey("pref_endTime") ? 3 : 2);
    }
    if (defaults.objectForKey("pref_fontSize")) {
        const double f = defaults.doubleForKey("pref_fontSize");
        // A corrupt multiplier (negative, huge, not a number) keeps the plain sizes.
        if (std::isfinite(f) && f >= 0.5 && f <= 4) {
            // Results are cut to whole numbers: on a tablet a factor of 1.5 turns the font size 15
            // into 22 and the marker height 8 into 12. Margins and line counts are not scaled.
            dayView.setLabelFontSize(static_cast<int32_t>(f * dayView.labelFontSize()));
            dayView.setColorMarkerHeight(static_cast<int32_t>(f * dayView.colorMarkerHeight()));
        }
    }
}

// Unlike highlightTodayForDate, this also sets the default colour on days other than today, so it
// can recolour the whole page after a theme change.
void WeekViewController::setColorDayOfMonthWithDate(int32_t dayIndex, ui::Label& andDayOfMonthLabel) {
    if (!m_weekData)
        return;
    const auto& theme = *ThemeManagerSingleton::sharedInstance().getCurrentTheme();
    const bool today = CalendarUtil::isSameDay(m_weekData->getDateInThisWeek(dayIndex), Date::now());
    andDayOfMonthLabel.setTextColor(today ? theme.fontColorCurrentDay : theme.fontColorDefault);
}

void WeekViewController::setupBackgroundView(BackgroundView& backgroundView) {
    // The same margin as the day boxes and the page metrics, so that the background lines up with
    // them.
    backgroundView.setDayViewSpace(isPad() ? 30 : 20);
}

// --- Today ---

void WeekViewController::highlightTodayForDate(int32_t dayIndex, const std::shared_ptr<ui::Label>& forDayOfWeekLabel,
                                               const std::shared_ptr<ui::Label>& andDayOfMonthLabel,
                                               const std::shared_ptr<DayView>&, bool update) {
    // Leaves days other than today untouched. Today is judged at the moment of the call, so a page
    // left open past midnight changes when its days are next set up.
    if (!m_weekData || !CalendarUtil::isSameDay(m_weekData->getDateInThisWeek(dayIndex), Date::now()))
        return;
    if (!andDayOfMonthLabel)
        return;
    andDayOfMonthLabel->setTextColor(ThemeManagerSingleton::sharedInstance().getCurrentTheme()->fontColorCurrentDay);
    addCircleForDayOfMonthLabel(andDayOfMonthLabel, isPad() ? 36 : 22);
    if (update) {
        andDayOfMonthLabel->setNeedsDisplay();
        if (forDayOfWeekLabel)
            forDayOfWeekLabel->setNeedsDisplay();
    }
}

void WeekViewController::addCircleForDayOfMonthLabel(const std::shared_ptr<ui::Label>& label, int32_t andMarkerWidth) {
    // The circle is given the root view because setColorCurrenDayMarker looks for circles among
    // the root's direct children.
    CurrentDayCircle::addBehindLabel(*view(), label, andMarkerWidth);
}

// Each call adds one more recognizer to the view, so call it once per click view.
void WeekViewController::addTapToDay(int32_t dayIndex, const std::shared_ptr<ui::View>& forLabel) {
    forLabel->setUserInteractionEnabled(true);
    std::weak_ptr<WeekViewController> weakSelf = std::static_pointer_cast<WeekViewController>(shared_from_this());
    forLabel->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weakSelf](ui::GestureRecognizer& tap) {
        if (auto self = weakSelf.lock())
            self->dayLabelTap(tap);
    }));
    // dayLabelTap reads the day's index back from this tag.
    forLabel->setTag(dayIndex);
}

void WeekViewController::dayLabelTap(ui::GestureRecognizer& recognizer) {
    auto clicked = recognizer.view();
    auto board = storyboard();
    if (!clicked || !m_weekData || !board)
        return;
    // The date is worked out from the tag at the time of the tap, so it follows the week data the
    // page holds then.
    openDayPages(m_weekData->getDateInThisWeek(static_cast<int32_t>(clicked->tag())));
}

// Both a tap on a heading and the day view's whole-day action end here. Without a storyboard or
// the identified controller nothing opens.
void WeekViewController::openDayPages(Date date) {
    auto board = storyboard();
    if (!board)
        return;
    auto dayPages = board->instantiateViewControllerWithIdentifier("DayPagesRootViewController");
    if (!dayPages)
        return;
    m_dayViewController = dayPages;
    // The start date is set before the push, so that the day pages have it when they come on
    // screen.
    if (auto dayRoot = std::dynamic_pointer_cast<DayPagesRootViewController>(dayPages))
        dayRoot->setStartDate(date);
    if (auto nav = navigationController())
        nav->pushViewController(dayPages, true);
}

// --- Updates ---

void WeekViewController::setDayAndBackgroundViewsNeedsUpdate() {
    if (!isViewLoaded())
        return;
    // Finds its targets by type among the root's direct children; a day view nested deeper would
    // be missed here and in the similar loops below.
    for (const auto& child : view()->subviews()) {
        if (auto box = std::dynamic_pointer_cast<DayView>(child)) {
            box->setNeedsDisplay();
            box->setNeedsUpdateConstraints();
        } else if (auto background = std::dynamic_pointer_cast<BackgroundView>(child)) {
            background->setNeedsDisplay();
        }
    }
}

// Reaches the day box that reports itself as today; on a page without today nothing happens.
void WeekViewController::addNewEventInTodaysView() {
    if (!isViewLoaded())
        return;
    for (const auto& child : view()->subviews())
        if (auto box = std::dynamic_pointer_cast<DayView>(child); box && box->isToday())
            box->addEventView();
}

bool WeekViewController::showEvent(const std::string& identifier, foundation::Date start, foundation::Date occurrence) {
    if (!isViewLoaded())
        return false;
    // A pending layout is finished first so that the day view has its real frame when it shows the
    // event.
    view()->layoutIfNeeded();
    // The start picks the day box, while the occurrence is passed on to it with the identifier.
    // The first box on that day gives the answer; false is returned when no day of this page
    // matches.
    for (const auto& child : view()->subviews())
        if (auto box = std::dynamic_pointer_cast<DayView>(child);
            box && box->dateOfDay() && CalendarUtil::isSameDay(*box->dateOfDay(), start))
            return box->showEvent(identifier, occurrence);
    return false;
}

// The observer drops the notification's content, so it is not known here which setting changed and
// sizes, events, paper and colours are all refreshed.
void WeekViewController::userDefaultsChanged() {
    updateDimensions();
    setDayAndBackgroundViewsNeedsUpdate();
    setColorCurrenDayMarker();
    setBackgroundImage();
    setupThemeColors();
}

// Does not check that the view is loaded: it is reached through the settings observer, which
// viewDidLoad registers.
void WeekViewController::updateDimensions() {
    for (const auto& child : view()->subviews())
        if (auto box = std::dynamic_pointer_cast<DayView>(child)) {
            setDimensionsOfDayView(*box);
            box->updateEvents();
        }
}

void WeekViewController::setColorCurrenDayMarker() {
    const auto& theme = *ThemeManagerSingleton::sharedInstance().getCurrentTheme();
    for (const auto& child : view()->subviews())
        if (auto circle = std::dynamic_pointer_cast<CurrentDayCircle>(child)) {
            circle->setColorCurrentDayMarker(theme.colorCurrentDayMarker);
            circle->setNeedsDisplay();
        }
}

void WeekViewController::viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator&) {
    setDayAndBackgroundViewsNeedsUpdate();
    updateTextLabelsForNewSize(size);
    // The headings were just written for the coming size; storing it keeps layoutPage from writing
    // them again when the bounds reach it. If the page ends up with another size, layoutPage still
    // corrects them.
    m_headingSize = size;
}

// --- The overdue list ---

void WeekViewController::displayOverdueViewPointingTo(const std::shared_ptr<ui::View>& anchor) {
    auto board = storyboard();
    if (!board)
        return;
    auto due = board->instantiateViewControllerWithIdentifier("DueView");
    if (!due)
        return;
    // As its delegate, the page is told when the list is done and closes it in
    // overdueViewDidFinish.
    if (auto overdue = std::dynamic_pointer_cast<OverdueTableViewController>(due))
        overdue->setDelegate(std::static_pointer_cast<WeekViewController>(shared_from_this()));
    due->setPreferredContentSize({400, 1000});
    displayNavController(ui::NavigationController::initWithRootViewController(due), anchor);
}

void WeekViewController::displayNavController(const std::shared_ptr<ui::ViewController>& nav,
                                              const std::shared_ptr<ui::View>& onView) {
    if (foundation::Platform::isPhone()) {
        presentViewController(nav, true);
        return;
    }
    nav->setModalPresentationStyle(ui::ModalPresentationStyle::Popover);
    auto popover = nav->popoverPresentationController();
    // An arrow pointing up places the popover below its anchor.
    popover->setPermittedArrowDirections(ui::PopoverArrowDirectionUp);
    popover->setSourceView(view());
    // Used when there is no anchor or it is not in a view: a square at the page's top left corner.
    ui::Rect anchor{0, 0, 100, 100};
    // A frame is given in the superview's coordinates, so the conversion to the page has to start
    // from the superview.
    if (onView && onView->superview())
        anchor = onView->superview()->convertRect(onView->frame(), view().get());
    popover->setSourceRect(anchor);
    presentViewController(nav, true);
}

void WeekViewController::overdueViewDidFinish(ui::ViewController&) { dismissPopover(); }

void WeekViewController::dismissPopover() {
    // With nothing presented there is nothing to close, so a repeated finish does no harm.
    if (presentedViewController())
        dismissViewControllerAnimated(true);
}

// --- Shared by both halves ---

void WeekViewController::writeMonthWeekYear(ui::Size size, int32_t monthDayIndex, int32_t weekDayIndex) {
    if (!m_weekData)
        return;
    // Month and week may be taken from different days: the week number and the year both follow
    // weekDayIndex, and just the month follows monthDayIndex.
    const Date monthDate = m_weekData->getDateInThisWeek(monthDayIndex);
    const Date weekDate = m_weekData->getDateInThisWeek(weekDayIndex);
    m_monthLabel->setText(isNarrowSplitView(size) ? CalendarUtil::getNameOfMonthShortFor(monthDate)
                                                  : CalendarUtil::getNameOfMonthFor(monthDate));
    // Room for the longest 64-bit number, 20 characters with its sign, and the closing zero.
    char week[32];
    std::snprintf(week, sizeof week, "%ld", static_cast<long>(CalendarUtil::getCalendarWeekFor(weekDate)));
    m_weekNumberLabel->setText(week);
    m_weekNumberLabel->setTextColor(ThemeManagerSingleton::sharedInstance().getCurrentTheme()->fontColorWeekNumber);
    m_yearLabel->setText(CalendarUtil::getYearFor(weekDate));
}

// Takes the size as an argument instead of reading the bounds, because during a transition the
// bounds still have the old size.
void WeekViewController::writeDayHeadings(ui::Size size) {
    for (auto index : dayIndexes()) {
        const auto& d = m_days.at(static_cast<size_t>(index));
        initDayLabelsWithDate(index, d.dayOfWeekLabel, d.dayOfMonthLabel, index >= 5, size);
    }
}

void WeekViewController::showPageImage(const std::string& imageName) {
    applyThemePaper(*m_pageImage, *m_backgroundImage, *m_backgroundView, imageName);
}

void WeekViewController::setupThemeColors() {
    const auto& theme = *ThemeManagerSingleton::sharedInstance().getCurrentTheme();
    // A theme without its own heading colour uses the default font colour.
    const auto heading = theme.fontColorHeading.value_or(theme.fontColorDefault);
    m_monthLabel->setTextColor(heading);
    m_yearLabel->setTextColor(heading);
    for (auto index : dayIndexes()) {
        const auto& d = m_days.at(static_cast<size_t>(index));
        d.dayOfWeekLabel->setTextColor(theme.fontColorDefault);
        setColorDayOfMonthWithDate(index, *d.dayOfMonthLabel);
    }
    m_weekNumberLabel->setTextColor(theme.fontColorWeekNumber);
}

void WeekViewController::updateTextLabelsForNewSize(ui::Size size) {
    // Each half overrides this to choose the days its month and week number come from.
    setMonthWeekYearForSize(size);
    writeDayHeadings(size);
}

void WeekViewController::finishLoadingPage() {
    setBackgroundImage();
    setupThemeColors();
    setupBackgroundView(*m_backgroundView);
    for (auto index : dayIndexes()) {
        const auto& d = m_days.at(static_cast<size_t>(index));
        // layoutPage still gives the button and the bar their frames, but neither shows: the
        // button is hidden and the bar is clear.
        d.addButton->setHidden(true);
        d.bar->setBackgroundColor(foundation::Color::clear());
    }
}
