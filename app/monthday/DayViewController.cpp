/*
 * Builds one day's page and keeps it styled: loadView makes the elements, viewDidLoad fills them
 * for m_dateOfDay, and the root view's layout pass calls back into layoutPage to place them by
 * computed frames. The day box is the exception, as constraints tie it to its scroll view. The
 * date and the page side are read while the view is being built, so both must be set before it
 * loads. Settings changes restyle the existing elements instead of rebuilding them. Loading,
 * layout and size transitions share m_headingSize, the size for which the headings were last
 * written.
 */
#include "app/monthday/DayViewController.h"

#include "app/dayrender/ThemePaper.h"

#include "app/dayrender/CurrentDayCircle.h"
#include "core/CalendarUtil.h"
#include "core/EventStoreSingleton.h"
#include "core/ThemeManagerSingleton.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Platform.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/settings/SettingsViewController.h"
#include "platform/store/EventStore.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/controllers/AppWindow.h"
#include "platform/ui/controllers/Application.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using foundation::Date;

namespace {

bool isPad() { return foundation::Platform::isTablet(); }

// The page's root view: lays the elements out for its size.
class DayPageView : public ui::ControllerView {
public:
    using ui::ControllerView::ControllerView;
    // The page sets its frames before the base pass, so that pass already works with the new
    // sizes. If the controller is gone, the cast gives null and only the base pass runs.
    void layoutSubviews() override {
        if (auto page = std::dynamic_pointer_cast<DayViewController>(controller()))
            page->layoutPage();
        ui::ControllerView::layoutSubviews();
    }
};

// The clear background lets the paper images underneath show through the text.
std::shared_ptr<ui::Label> makeLabel(const ui::Font& font) {
    auto label = std::make_shared<ui::Label>();
    label->setBackgroundColor(foundation::Color::clear());
    label->setFont(font);
    return label;
}

// Sizes of the page layout for the two idioms.
struct PageMetrics {
    double space; // outer margin, the box's margin too
    double monthFont, yearFont, dayOfMonthFont, dayOfWeekFont, buttonFont;
    int32_t markerWidth;
    double rowHeight; // the band of the day's number and name
    double bottom;    // paper left free under the box
};

// Values follow the field order of PageMetrics. The marker width (52 or 35) is repeated in
// highlightTodayForDate, and the margin (40 or 30) in setDimensionsOfDayView and
// setupBackgroundView; change them together or the circle and the box drift away from the
// headings.
PageMetrics metrics() {
    if (isPad())
        return {40, 30, 20, 28, 20, 15, 52, 66, 30};
    return {30, 22, 15, 19, 15, 13, 35, 48, 20};
}

// The calendar year as a plain number in the locale's digits ("2021", never "2,021").
std::string calendarYearFor(Date date) {
    foundation::DateFormatter formatter;
    formatter.setDateFormat("y");
    return formatter.stringFromDate(date);
}

} // namespace

// A page that is given no date shows today.
DayViewController::DayViewController() : m_dateOfDay(CalendarUtil::getTodayMidnight()) {}
DayViewController::~DayViewController() = default;

void DayViewController::loadView() {
    // The view gets a weak reference because the controller holds the view; a strong one would
    // keep both alive for good.
    auto view = std::make_shared<DayPageView>(weak_from_this());
    view->setBackgroundColor(foundation::Color::clear());
    // Until the book lays it out: the window, or half of it on a tablet.
    if (auto window = ui::Application::sharedApplication().keyWindow()) {
        // Rounded down to whole points: a tablet window 1133 wide gives a page of 566.
        const auto bounds = window->bounds();
        view->setFrame({0, 0, isPad() ? std::floor(bounds.width() / 2) : bounds.width(), bounds.height()});
    } else {
        view->setFrame({0, 0, isPad() ? 512.0 : 390.0, isPad() ? 768.0 : 844.0});
    }
    // makeElements fetches the root through view(), so the view has to be set first.
    setView(view);
    makeElements();
}

// Later subviews are drawn over earlier ones: the two images and the background view go in first,
// then the labels, the scroll view and the buttons.
void DayViewController::makeElements() {
    auto root = view();
    const auto m = metrics();
    m_pageImage = std::make_shared<ui::ImageView>();
    m_pageImage->setContentMode(ui::ContentMode::ScaleToFill);
    root->addSubview(m_pageImage);
    m_backgroundImage = std::make_shared<ui::ImageView>();
    root->addSubview(m_backgroundImage);
    m_backgroundView = std::make_shared<BackgroundView>();
    root->addSubview(m_backgroundView);

    m_monthLabel = makeLabel(ui::Font::boldSystemFontOfSize(m.monthFont));
    m_yearLabel = makeLabel(ui::Font::systemFontOfSize(m.yearFont));
    m_dayOfMonthLabel = makeLabel(ui::Font::systemFontOfSize(m.dayOfMonthFont));
    m_dayOfMonthLabel->setTextAlignment(ui::TextAlignment::Center);
    m_dayOfWeekLabel = makeLabel(ui::Font::systemFontOfSize(m.dayOfWeekFont));
    // The month on the outer edge of a spread, the year towards the spine.
    const bool rightPageOfSpread = isPad() && !m_isLeftPage;
    // Alignment is decided once, here, so changing the page side afterwards does not move the
    // text. Phone pages use the left-page arrangement whatever their side.
    m_monthLabel->setTextAlignment(rightPageOfSpread ? ui::TextAlignment::Right : ui::TextAlignment::Left);
    m_yearLabel->setTextAlignment(rightPageOfSpread ? ui::TextAlignment::Left : ui::TextAlignment::Right);
    for (const auto& label : {m_monthLabel, m_yearLabel, m_dayOfMonthLabel, m_dayOfWeekLabel})
        root->addSubview(label);

    // The box scrolls; its height follows its entries but never falls short of the visible area.
    m_scrollView = std::make_shared<ui::ScrollView>();
    m_scrollView->setBackgroundColor(foundation::Color::clear());
    m_scrollView->setClipsToBounds(true);
    root->addSubview(m_scrollView);
    m_dayView = std::make_shared<DayView>();
    // Otherwise constraints generated from the box's frame would compete with the ones added
    // below.
    m_dayView->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_scrollView->addSubview(m_dayView);
    ui::ViewsDictionary views{{"dayView", m_dayView}};
    m_scrollView->addConstraints(ui::LayoutConstraint::constraintsWithVisualFormat("H:|[dayView]|", {}, {}, views));
    // Only the top edge is pinned. The height is left to the two height constraints below and to
    // what the box itself asks for.
    m_scrollView->addConstraints(ui::LayoutConstraint::constraintsWithVisualFormat("V:|[dayView]", {}, {}, views));
    using ui::layout::Attribute;
    using ui::layout::Relation;
    m_scrollView->addConstraint(ui::LayoutConstraint::constraintWithItem(
        m_dayView, Attribute::Height, Relation::GreaterThanOrEqual, m_scrollView, Attribute::Height, 1, 0));
    // A weak wish to be exactly as tall as the visible area, which settles the height when the
    // entries need less. With 600 visible, entries needing 400 give a box of 600, while a stronger
    // demand for 900 wins and the box scrolls.
    auto fill = ui::LayoutConstraint::constraintWithItem(m_dayView, Attribute::Height, Relation::Equal, m_scrollView,
                                                         Attribute::Height, 1, 0);
    fill->setPriority(ui::layout::Priority::DefaultLow);
    m_scrollView->addConstraint(fill);

    m_addNewItemButton = ui::Button::buttonWithType(ui::ButtonType::System);
    m_addNewItemButton->setTitle("+");
    m_addNewItemButton->setTitleFont(ui::Font::systemFontOfSize(m.dayOfWeekFont));
    root->addSubview(m_addNewItemButton);
    m_addReminderButton = ui::Button::buttonWithType(ui::ButtonType::System);
    m_addReminderButton->setTitle(foundation::localizedString("DAY_ADD_REMINDER"));
    m_addReminderButton->setTitleFont(ui::Font::systemFontOfSize(m.buttonFont));
    m_addReminderButton->setContentAlignment(ui::TextAlignment::Right);
    // Stays hidden until viewDidLoad has asked the storyboard for the editor; while hidden,
    // layoutPage gives it no width.
    m_addReminderButton->setHidden(true);
    root->addSubview(m_addReminderButton);

    // The buttons belong to this controller and store these handlers, so capturing a shared
    // pointer would form a cycle. shared_from_this also requires that the controller is already
    // owned by a shared_ptr.
    std::weak_ptr<DayViewController> weakSelf = std::static_pointer_cast<DayViewController>(shared_from_this());
    m_addNewItemButton->addTarget(
        [weakSelf](ui::Control&) {
            if (auto self = weakSelf.lock())
                self->AddNewItemAction();
        },
        ui::ControlEventTouchUpInside);
    m_addReminderButton->addTarget(
        [weakSelf](ui::Control&) {
            if (auto self = weakSelf.lock())
                self->addReminderView();
        },
        ui::ControlEventTouchUpInside);
}

void DayViewController::layoutPage() {
    auto root = view();
    const auto m = metrics();
    const double w = root->bounds().width(), h = root->bounds().height();
    // Narrow pages drop the year and the weekday: rewrite the headings when the width changes.
    if (root->bounds().size != m_headingSize) {
        // Must happen before the year is measured below: on a tablet page under 380 wide the year
        // is emptied here, and the month then gets the whole line.
        m_headingSize = root->bounds().size;
        updateTextLabelsForNewSize(m_headingSize);
    }
    const ui::Rect page{0, 0, w, h};
    m_pageImage->setFrame(page);
    m_backgroundImage->setFrame(page);
    m_backgroundView->setFrame(page);

    const bool rightPageOfSpread = isPad() && !m_isLeftPage;
    // Clamped so that a page narrower than its two margins yields zero, not a negative width.
    const double inner = std::max(0.0, w - 2 * m.space);
    const double headerTop = std::round(m.space * 0.6);
    const double monthHeight = std::ceil(m_monthLabel->font().lineHeight());
    const double yearHeight = std::ceil(m_yearLabel->font().lineHeight());
    // The month takes what the year leaves of the line.
    const double yearWidth = m_yearLabel->text().empty() ? 0 : std::ceil(m_yearLabel->intrinsicContentSize().width) + 6;
    // On a tablet page 512 wide, inner is 432; a year measuring 40.3 takes 41 + 6 = 47 and leaves
    // the month 385. On a right page the month then runs from 87 to 472, ending at the margin.
    const double monthWidth = std::max(0.0, inner - yearWidth);
    m_monthLabel->setFrame({rightPageOfSpread ? m.space + yearWidth : m.space, headerTop, monthWidth, monthHeight});
    // The year's frame spans the full line and its alignment picks the side. The lower edges of
    // the two frames meet although the fonts differ in size.
    m_yearLabel->setFrame({m.space, headerTop + monthHeight - yearHeight, inner, yearHeight});

    // The day's number (with today's circle behind it) and its name, the controls on the far side.
    const double rowTop = headerTop + monthHeight + 6;
    const double centreY = rowTop + m.rowHeight / 2;
    const double numberHeight = std::ceil(m_dayOfMonthLabel->font().lineHeight());
    const double numberWidth = m.markerWidth + 8;
    // Starting 4 left of the margin and being 8 wider than the marker puts the label's centre at
    // margin plus half a marker. On a tablet that is 40 + 26 = 66, so a 52-wide marker centred
    // there spans 40 to 92, flush with the margin.
    const double numberX = m.space - 4;
    m_dayOfMonthLabel->setFrame({numberX, centreY - numberHeight / 2, numberWidth, numberHeight});
    // At most half the inner width. A phone page 390 wide has inner 330, half of which is 165, so
    // the button gets its full 120.
    const double buttonWidth =
        m_addReminderButton->isHidden() ? 0 : std::min(inner / 2, std::ceil(isPad() ? 150.0 : 120.0));
    const double buttonHeight = 30;
    m_addReminderButton->setFrame({w - m.space - buttonWidth, centreY - buttonHeight / 2, buttonWidth, buttonHeight});
    m_addNewItemButton->setFrame(
        {w - m.space - buttonWidth - buttonHeight, centreY - buttonHeight / 2, buttonHeight, buttonHeight});
    const double nameX = numberX + numberWidth + 6;
    const double nameHeight = std::ceil(m_dayOfWeekLabel->font().lineHeight());
    // The name runs up to the reminder button and leaves no room for the "+" button, which
    // viewDidLoad hides.
    m_dayOfWeekLabel->setFrame(
        {nameX, centreY - nameHeight / 2, std::max(0.0, w - m.space - buttonWidth - nameX), nameHeight});

    const double boxTop = rowTop + m.rowHeight;
    // Full page width, because the box brings its own margin through setDayViewSpace. The height
    // is what remains above the bottom strip, never below zero.
    m_scrollView->setFrame({0, boxTop, w, std::max(0.0, h - boxTop - m.bottom)});
}

void DayViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    updateTextLabelsForNewSize(view()->bounds().size);
    // Recorded so that the first layout pass rewrites the headings only if the size has changed
    // since.
    m_headingSize = view()->bounds().size;
    initDayWithDate(m_dateOfDay, m_dayView);

    auto& center = foundation::NotificationCenter::defaultCenter();
    // The handlers lock a weak reference, so observing does not keep the page alive and a late
    // notification does nothing. Access is checked only at this point: a page loaded without it
    // does not begin watching the store later.
    std::weak_ptr<DayViewController> weakSelf = std::static_pointer_cast<DayViewController>(shared_from_this());
    // The box reloads itself on store changes; the page only keeps the observer for its subclasses' sake.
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

    // The background view receives the side once, at load.
    m_backgroundView->setLeftPage(m_isLeftPage);
    setBackgroundImage();
    setupBackgroundView();
    setupThemeColors();
    m_addNewItemButton->setHidden(true);
    m_addReminderButton->setHidden(!hasReminderEditor());
}

// --- Building the day ---

void DayViewController::initDayWithDate(Date date, const std::shared_ptr<DayView>& andDayView) {
    if (andDayView) {
        andDayView->setIsScrollable(true);
        andDayView->setStoryboard(storyboard());
        andDayView->setDateOfDay(date);
        // Weak, since the page owns the box and not the other way round.
        andDayView->setPageDataViewController(weak_from_this());
        setDimensionsOfDayView(*andDayView);
        // Comes after the date and the dimensions, so the entries are loaded for the right day and
        // at the right text size.
        andDayView->loadEvents();
        andDayView->setBackgroundColor(foundation::Color::clear());
    }
    // Runs even without a box, and goes by m_dateOfDay rather than the date passed in.
    addHighlightForToday();
}

// The plain size is written before the user's multiplier is applied, so repeated calls do not
// compound: 17 at 1.2 gives 20.4, cut to 20, and the next call starts from 17 again.
void DayViewController::setDimensionsOfDayView(DayView& dayView) {
    if (isPad()) {
        dayView.setLabelFontSize(17);
        dayView.setColorMarkerHeight(10);
        dayView.setColorMarkerSpace(8);
        dayView.setDayViewSpace(40);
        dayView.setMaxNumberLines(5);
    } else {
        dayView.setLabelFontSize(15);
        dayView.setColorMarkerHeight(10);
        dayView.setColorMarkerSpace(7);
        dayView.setDayViewSpace(30);
        dayView.setMaxNumberLines(4);
    }
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    if (defaults.objectForKey("pref_fontSize")) {
        const auto f = static_cast<float>(defaults.doubleForKey("pref_fontSize"));
        // The range is tested before the cast because converting a NaN or an out-of-range float to
        // an integer is undefined. A multiplier of zero also fails the test and leaves the plain
        // size.
        const float size = f * static_cast<float>(dayView.labelFontSize());
        // A corrupt multiplier (negative, huge, not a number) keeps the plain size.
        if (std::isfinite(size) && size >= 1 && size <= 200)
            dayView.setLabelFontSize(static_cast<int32_t>(size));
    }
}

void DayViewController::addHighlightForToday() {
    highlightTodayForDate(m_dateOfDay, m_dayOfWeekLabel, m_dayOfMonthLabel, false);
}

void DayViewController::highlightTodayForDate(Date date, const std::shared_ptr<ui::Label>& forDayOfWeekLabel,
                                              const std::shared_ptr<ui::Label>& andDayOfMonthLabel, bool update) {
    // Whether the day is today is judged against the clock at the moment of the call.
    if (!CalendarUtil::isSameDay(date, Date::now()) || !andDayOfMonthLabel)
        return;
    andDayOfMonthLabel->setTextColor(ThemeManagerSingleton::sharedInstance().getCurrentTheme()->fontColorCurrentDay);
    if (update) {
        andDayOfMonthLabel->setNeedsDisplay();
        if (forDayOfWeekLabel)
            forDayOfWeekLabel->setNeedsDisplay();
    }
    addCircleForDayOfMonthLabel(andDayOfMonthLabel, isPad() ? 52 : 35);
}

void DayViewController::addCircleForDayOfMonthLabel(const std::shared_ptr<ui::Label>& label, int32_t andMarkerWidth) {
    CurrentDayCircle::addBehindLabel(*view(), label, andMarkerWidth);
}

// --- Headings, paper and colours ---

bool DayViewController::isNarrowSplitView(ui::Size size) { return static_cast<int32_t>(size.width) < 380 && isPad(); }

// Returns early when the elements have not been made yet, as a size change can come before
// loading.
void DayViewController::updateTextLabelsForNewSize(ui::Size size) {
    if (!m_monthLabel)
        return;
    m_monthLabel->setText(CalendarUtil::getNameOfMonthFor(m_dateOfDay));
    if (isNarrowSplitView(size)) {
        // The width is truncated before the comparison, so 379.9 counts as narrow and 380 does
        // not. Phones keep both texts at any width.
        m_yearLabel->setText("");
        m_dayOfWeekLabel->setText("");
    } else {
        m_yearLabel->setText(calendarYearFor(m_dateOfDay));
        m_dayOfWeekLabel->setText(CalendarUtil::getNameOfDayFor(m_dateOfDay));
    }
    m_dayOfMonthLabel->setText(CalendarUtil::getDayOfMonth(m_dateOfDay));
}

// The theme is fetched on each call, so calling this again after a settings change picks up the
// new paper for the page's side.
void DayViewController::setBackgroundImage() {
    const auto& theme = *ThemeManagerSingleton::sharedInstance().getCurrentTheme();
    applyThemePaper(*m_pageImage, *m_backgroundImage, *m_backgroundView,
                    m_isLeftPage ? theme.leftPageImageName : theme.rightPageImageName);
}

void DayViewController::setupBackgroundView() { m_backgroundView->setDayViewSpace(isPad() ? 40 : 30); }

void DayViewController::setupThemeColors() {
    const auto& theme = *ThemeManagerSingleton::sharedInstance().getCurrentTheme();
    // Themes without a heading colour use their default font colour for the headings and both
    // buttons.
    const auto heading = theme.fontColorHeading.value_or(theme.fontColorDefault);
    m_monthLabel->setTextColor(heading);
    m_yearLabel->setTextColor(heading);
    m_dayOfWeekLabel->setTextColor(theme.fontColorDefault);
    m_dayOfMonthLabel->setTextColor(theme.fontColorDefault);
    // Has to follow the default colour set just above, which would otherwise wipe out today's
    // highlight.
    setColorDayOfMonthWithDate(m_dateOfDay, *m_dayOfMonthLabel);
    m_addReminderButton->setTintColor(heading);
    m_addNewItemButton->setTintColor(heading);
}

void DayViewController::setColorDayOfMonthWithDate(Date date, ui::Label& andDayOfMonthLabel) {
    if (CalendarUtil::isSameDay(date, Date::now()))
        andDayOfMonthLabel.setTextColor(ThemeManagerSingleton::sharedInstance().getCurrentTheme()->fontColorCurrentDay);
}

void DayViewController::setColorCurrenDayMarker() {
    const auto& theme = *ThemeManagerSingleton::sharedInstance().getCurrentTheme();
    // Only direct children of the root are examined, so a circle must be placed in the root itself
    // to be recoloured. A page without a circle is left as it is.
    for (const auto& child : view()->subviews())
        if (auto circle = std::dynamic_pointer_cast<CurrentDayCircle>(child)) {
            circle->setColorCurrentDayMarker(theme.colorCurrentDayMarker);
            circle->setNeedsDisplay();
        }
}

// --- Updates ---

void DayViewController::setDayAndBackgroundViewsNeedsUpdate() {
    // A page that has not loaded has nothing to redraw; viewDidLoad styles it when its turn comes.
    if (!isViewLoaded())
        return;
    if (auto box = searchView<DayView>(view())) {
        box->setNeedsDisplay();
        box->setNeedsUpdateConstraints();
    }
    if (auto background = searchView<BackgroundView>(view()))
        background->setNeedsDisplay();
}

// Dimensions go in before updateEvents, so the entries are redone at the new text size. The loaded
// check is left to the caller, userDefaultsChanged.
void DayViewController::updateDimensions() {
    if (auto box = searchView<DayView>(view())) {
        setDimensionsOfDayView(*box);
        box->updateEvents();
    }
}

void DayViewController::userDefaultsChanged() {
    if (!isViewLoaded())
        return;
    updateDimensions();
    setDayAndBackgroundViewsNeedsUpdate();
    setBackgroundImage();
    setupThemeColors();
    // setupThemeColors recolours the labels and buttons only; the circle holds its own colour and
    // needs this separate step.
    setColorCurrenDayMarker();
}

// Headings are rewritten for the coming size before the bounds change. Storing that size spares
// the next layout pass the same work, and if the page ends up at another size, layoutPage notices
// the difference and writes them again.
void DayViewController::viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator&) {
    setDayAndBackgroundViewsNeedsUpdate();
    updateTextLabelsForNewSize(size);
    m_headingSize = size;
}

// --- Actions ---

void DayViewController::addEventView() {
    // The box exists only once the view has been built; before that this action and the two below
    // do nothing.
    if (m_dayView)
        m_dayView->addEventView();
}

void DayViewController::addReminderView() {
    if (m_dayView)
        m_dayView->addReminderView();
}

void DayViewController::AddNewItemAction() {
    if (m_dayView)
        m_dayView->addNewItem();
}

// False as well when the controller has no storyboard, which keeps the reminder button hidden.
bool DayViewController::hasReminderEditor() const {
    auto board = storyboard();
    return board && board->hasViewControllerWithIdentifier("ReminderEditView");
}
