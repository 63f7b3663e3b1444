/*
 * Shows one month at a time in a child page view controller that curls vertically, and reports the
 * outcome to a weakly held delegate. viewDidLoad builds the bar buttons and the pager; later jumps
 * to a date go through loadPagesForDate, which asks the model controller for a fresh page, while
 * ordinary turns draw on that model controller as data source. Month pages call back through
 * setDate to move and dateSelected to finish. Turns are bracketed by pagesWillTurn and
 * pagesDidTurn, and handleKey ignores new turns while one runs.
 */
#include "app/monthday/MonthPagesRootViewController.h"

#include "app/monthday/MonthScreens.h"
#include "app/monthday/MonthViewController.h"
#include "core/CalendarUtil.h"
#include "core/EventStoreSingleton.h"
#include "platform/foundation/Platform.h"
#include "platform/ui/controllers/AppWindow.h"
#include "platform/ui/controllers/Application.h"
#include "platform/ui/controllers/BarButtonItem.h"
#include "platform/ui/controllers/NavigationBar.h"
#include "platform/ui/controllers/NavigationController.h"
#include "platform/ui/controllers/NavigationItem.h"

#include <algorithm>
#include <cmath>

// viewDidLoad reads the start date once, so this default of the current month holds unless
// setStartDate is called earlier.
MonthPagesRootViewController::MonthPagesRootViewController()
    : m_startDate(CalendarUtil::getFirstDayOfMonth(CalendarUtil::getTodayMidnight())) {}

MonthPagesRootViewController::~MonthPagesRootViewController() = default;

// Needs the root to be owned by a shared_ptr already, so it cannot be called from the constructor.
// The model controller keeps its delegate weakly, so root and model do not keep each other alive.
const std::shared_ptr<MonthModelController>& MonthPagesRootViewController::modelController() {
    if (!m_modelController) {
        m_modelController = MonthModelController::initWithPagesState(m_pagesState);
        m_modelController->setMonthViewControllerDelegate(
            std::static_pointer_cast<MonthPagesRootViewController>(shared_from_this()));
    }
    return m_modelController;
}

// The empty check matters because front() on an empty list is undefined. A page of another type
// gives null through the cast.
std::shared_ptr<MonthViewController> MonthPagesRootViewController::currentPage() const {
    if (!m_pageViewController || m_pageViewController->viewControllers().empty())
        return nullptr;
    return std::dynamic_pointer_cast<MonthViewController>(m_pageViewController->viewControllers().front());
}

std::shared_ptr<ui::Storyboard> MonthPagesRootViewController::pageStoryboard() {
    if (auto own = storyboard(); own && own->hasViewControllerWithIdentifier("MonthViewController"))
        return own;
    // Made outside a storyboard (or one without month pages): pages come from our own.
    if (!m_ownStoryboard) {
        m_ownStoryboard = std::make_shared<ui::Storyboard>("Month");
        registerMonthScreens(*m_ownStoryboard);
    }
    return m_ownStoryboard;
}

void MonthPagesRootViewController::viewDidLoad() {
    RootViewController::viewDidLoad();
    auto self = std::static_pointer_cast<MonthPagesRootViewController>(shared_from_this());

    auto item = navigationItem();
    item->setRightBarButtonItem(ui::BarButtonItem::initWithBarButtonSystemItem(
        ui::BarButtonSystemItem::Done, [weak = std::weak_ptr(self)](ui::BarButtonItem&) {
            if (auto root = weak.lock())
                root->doneAction();
        }));
    // The root owns this button and the button owns its handler, so a strong capture would form a
    // cycle and the root would never be freed.
    m_todayButton = ui::BarButtonItem::initWithTitle(getCurrentDateShortStyle(), ui::BarButtonItemStyle::Plain,
                                                     [weak = std::weak_ptr(self)](ui::BarButtonItem&) {
                                                         if (auto root = weak.lock())
                                                             root->menuTodayAction();
                                                     });
    item->setLeftBarButtonItem(m_todayButton);
    if (auto nav = navigationController()) {
        auto& bar = nav->navigationBar();
        bar->setBarStyle(ui::BarStyle::Black);
        bar->setTranslucent(false);
        bar->setTintColor(foundation::Color::white());
    }


    ui::PageViewControllerOptions options;
    options.spineLocation = ui::PageViewControllerSpineLocation::Min;
    m_pageViewController = ui::PageViewController::initWithTransitionStyle(
        ui::PageViewControllerTransitionStyle::PageCurl, ui::PageViewControllerNavigationOrientation::Vertical, options);
    m_pageViewController->setDelegate(self);

    // The pager must exist by now, because loadPagesForDate returns at once without one. The first
    // page is in place before the data source is attached for its neighbours.
    loadPagesForDate(m_startDate);
    m_pageViewController->setDataSource(modelController());

    addChildViewController(m_pageViewController);
    auto pageView = m_pageViewController->view();
    // Fills the root and follows its size. On a phone setFrameWithMenu replaces this frame once
    // there is a window; on a tablet it stays.
    pageView->setFrame(view()->bounds());
    pageView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    view()->addSubview(pageView);
    versionSpecificSetup();
    m_pageViewController->didMoveToParentViewController(self);
    removeTapToCurlGesture(*m_pageViewController);
    addTodayGesture();

    setHasAddButton(true);
    loadSuperWithoudMenu();

    if (!EventStoreSingleton::isAuthorized())
        presentNoAccessAlert();
}

void MonthPagesRootViewController::presentNoAccessAlert() {
    // Before the root is in a window (the month pages are built before their popover is shown) an alert
    // would be presented where nobody sees it: it waits until the root appears.
    if (!isViewLoaded() || !view()->window()) {
        m_noAccessAlertPending = true;
        return;
    }
    // If the presentation does not succeed the request stays pending, which gives viewDidAppear
    // one more try.
    m_noAccessAlertPending = !presentViewController(createAlertControllerNoPermission(), true);
}

void MonthPagesRootViewController::viewDidAppear(bool animated) {
    RootViewController::viewDidAppear(animated);
    if (m_noAccessAlertPending && !EventStoreSingleton::isAuthorized())
        presentNoAccessAlert();
    // Cleared whatever happened above, including access granted in the meantime, so later
    // appearances do not raise the alert again.
    m_noAccessAlertPending = false;
}

// Accepts any day of the month: 17 March is reduced to 1 March before the page is made. Before the
// view loads the call has no effect and the date is not remembered; when no page can be made, the
// current one stays.
void MonthPagesRootViewController::loadPagesForDate(foundation::Date date) {
    if (!m_pageViewController)
        return;
    auto page = modelController()->viewControllerWithDate(CalendarUtil::getFirstDayOfMonth(date), pageStoryboard());
    if (!page)
        return;
    m_pageViewController->setViewControllers({page}, ui::PageViewControllerNavigationDirection::Forward, false);
}

void MonthPagesRootViewController::loadFirstPages() {
    if (presentedViewController())
        dismissViewControllerAnimated(false);
    // The title is a date fixed when it was set, so it is renewed here in case the day has changed
    // since.
    if (m_todayButton)
        m_todayButton->setTitle(getCurrentDateShortStyle());
    loadPagesForDate(CalendarUtil::getFirstDayOfMonth(CalendarUtil::getTodayMidnight()));
}

// Unlike loadFirstPages, this leaves a presented controller open. The current pages go to
// keepWhilePresenting first, since the pager no longer lists them after loadPagesForDate.
void MonthPagesRootViewController::turnToToday() {
    if (m_pageViewController)
        keepWhilePresenting(m_pageViewController->viewControllers());
    if (m_todayButton)
        m_todayButton->setTitle(getCurrentDateShortStyle());
    loadPagesForDate(CalendarUtil::getFirstDayOfMonth(CalendarUtil::getTodayMidnight()));
}

void MonthPagesRootViewController::menuTodayAction() { loadFirstPages(); }

void MonthPagesRootViewController::updateEvents() { loadFirstPages(); }

void MonthPagesRootViewController::menuAddAction() {
    if (!EventStoreSingleton::isAuthorized())
        presentViewController(createAlertControllerNoPermission(), true);
}

void MonthPagesRootViewController::doneAction() {
    auto keep = shared_from_this(); // the delegate usually dismisses us
    if (auto d = delegate())
        d->monthViewDidFinish(*this, std::nullopt);
}

void MonthPagesRootViewController::setDate(foundation::Date date) { loadPagesForDate(date); }

// Passes the chosen day on unchanged, not reduced to the first of the month. The local reference
// keeps the root alive should the delegate drop it during the call, and without a delegate nothing
// happens.
void MonthPagesRootViewController::dateSelected(foundation::Date date) {
    auto keep = shared_from_this();
    if (auto d = delegate())
        d->monthViewDidFinish(*this, date);
}

std::string MonthPagesRootViewController::getCurrentDateShortStyle() {
    return foundation::Platform::isPhone() ? CalendarUtil::getCurrentDateVeryShortStyle()
                                           : CalendarUtil::getCurrentDateShortStyle();
}

// Adds the recognizer once; a second one would make a single press reload twice. The handler holds
// the root weakly because the root owns the recognizer.
void MonthPagesRootViewController::addTodayGesture() {
    if (m_todayGesture)
        return;
    std::weak_ptr<MonthPagesRootViewController> weak =
        std::static_pointer_cast<MonthPagesRootViewController>(shared_from_this());
    m_todayGesture = std::make_shared<ui::LongPressGestureRecognizer>([weak](ui::GestureRecognizer& g) {
        if (auto self = weak.lock())
            self->todayGestureDetected(g);
    });
    m_todayGesture->setMinimumPressDuration(1.0);
    view()->addGestureRecognizer(m_todayGesture);
}

void MonthPagesRootViewController::todayGestureDetected(ui::GestureRecognizer& recognizer) {
    // A long press goes on to report further states, so acting on Began alone reloads once, while
    // the finger is still down.
    if (recognizer.state() == ui::GestureRecognizerState::Began)
        loadFirstPages();
}

void MonthPagesRootViewController::appDidBecomeActive(const foundation::Notification& notification) {
    versionSpecificSetup();
    pagesDidTurn();
    RootViewController::appDidBecomeActive(notification);
}

void MonthPagesRootViewController::versionSpecificSetup() { setFrameWithMenu(); }

void MonthPagesRootViewController::viewDidLayoutSubviews() {
    RootViewController::viewDidLayoutSubviews();
    setFrameWithMenu();
}

void MonthPagesRootViewController::setFrameWithMenu() {
    if (!m_pageViewController || foundation::Platform::isTablet())
        return;
    auto pageView = m_pageViewController->view();
    auto window = view()->window();
    if (!window)
        return;
    const ui::Rect statusBar = ui::Application::statusBarFrame();
    // The shorter side is the bar's height whichever way round the frame is reported: 20 by 480
    // and 480 by 20 both give 20.
    const double s = std::min(statusBar.width(), statusBar.height());
    double b = 0;
    if (auto nav = navigationController(); nav && !nav->isNavigationBarHidden())
        b = nav->navigationBar()->frame().height();
    const ui::Rect windowBounds = window->bounds();
    const double h = horizontalInsetOfPages(*pageView, windowBounds.size);
    // In an 844 by 390 window with h 50, b 32 and s 0, the pages start at x 50 and measure 744 by
    // 358.
    pageView->setFrame({h, 0, windowBounds.width() - 2 * h, windowBounds.height() - (b + s)});
}

void MonthPagesRootViewController::willTransitionToViewControllers(ui::PageViewController&, const ui::ViewControllers&) {
    pagesWillTurn();
}

void MonthPagesRootViewController::didFinishAnimating(ui::PageViewController&, bool finished, const ui::ViewControllers&,
                                                      bool completed) {
    // A page that is lifted and falls back gives finished without completed. That turn is over
    // too, so it must also be matched by pagesDidTurn.
    if (finished || completed)
        pagesDidTurn();
}

// Gives the same answer for every orientation: one single-sided page on the Min spine. The front
// page is set again as the sole page, and an empty pager is left alone.
ui::PageViewControllerSpineLocation MonthPagesRootViewController::spineLocationForInterfaceOrientation(
    ui::PageViewController& pvc, ui::InterfaceOrientation) {
    pagesDidTurn();
    if (!pvc.viewControllers().empty())
        pvc.setViewControllers({pvc.viewControllers().front()}, ui::PageViewControllerNavigationDirection::Forward, true);
    pvc.setDoubleSided(false);
    return ui::PageViewControllerSpineLocation::Min;
}

void MonthPagesRootViewController::touchesBegan(const ui::TouchSet&, const ui::Event&) {}

bool MonthPagesRootViewController::handleKey(const ui::KeyEvent& key) {
    if (!key.down || !m_pageViewController || presentedViewController())
        return false;
    const bool down = key.key == "Down" || key.key == "PageDown";
    if (down || key.key == "Up" || key.key == "PageUp") {
        // The key counts as used but the turn is dropped, not queued, so holding it down cannot
        // pile up turns.
        if (m_pageViewController->isTurning() || m_pagesState->pageIsAnimating())
            return true;
        // Shift replaces the page directly instead of turning through twelve months, so March 2024
        // goes straight to March 2025 or 2023.
        if (key.shift) {
            if (auto page = currentPage())
                loadPagesForDate(down ? CalendarUtil::getNextYearForDate(page->dateOfMonth())
                                      : CalendarUtil::getPreviousYearForDate(page->dateOfMonth()));
            return true;
        }
        m_pageViewController->turnPage(down ? ui::PageViewControllerNavigationDirection::Forward
                                            : ui::PageViewControllerNavigationDirection::Reverse);
        return true;
    }
    if (key.key == "T" || key.key == "Home") {
        menuTodayAction();
        return true;
    }
    if (key.key == "Escape") {
        // The delegate may release the root during this call, so no member is touched after it.
        doneAction();
        return true;
    }
    return false;
}
