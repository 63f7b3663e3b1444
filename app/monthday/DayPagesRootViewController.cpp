/*
 * Shows days as curling pages, one at a time on a phone and two side by side on a tablet.
 * viewDidLoad builds the page controller and fills it through loadPagesForDate, which the today
 * commands and the two-day menu steps also use to replace what is shown. Arrow keys and the wheel
 * go through turnDayPage instead, which puts a turn off while another is running. The page
 * controller's callbacks mark the start and end of a turn with pagesWillTurn and pagesDidTurn, and
 * the end also releases a waiting turn.
 */
#include "app/monthday/DayPagesRootViewController.h"

#include "app/monthday/DayScreens.h"
#include "app/monthday/DayViewController.h"
#include "app/navigation/MenuBar.h"
#include "app/sync/SyncController.h"
#include "app/print/PrintController.h"
#include "core/CalendarUtil.h"
#include "core/EventStoreSingleton.h"
#include "platform/foundation/Platform.h"
#include "platform/ui/controllers/AppWindow.h"
#include "platform/ui/controllers/Application.h"
#include "platform/ui/controllers/NavigationBar.h"
#include "platform/ui/controllers/NavigationController.h"

#include <algorithm>
#include <cmath>

using foundation::Date;

namespace {
bool isPad() { return foundation::Platform::isTablet(); }
} // namespace

DayPagesRootViewController::DayPagesRootViewController() : m_startDate(CalendarUtil::getTodayMidnight()) {}

DayPagesRootViewController::~DayPagesRootViewController() {
    // Null when the view was never loaded.
    if (m_pageViewController)
        m_pageViewController->setDelegate({});
}

// viewDidLoad reads this date when it makes the first pages; setting it later does not by itself
// change the pages on screen.
void DayPagesRootViewController::setStartDate(Date date) { m_startDate = CalendarUtil::normalizeToMidnight(date); }

const std::shared_ptr<DayModelController>& DayPagesRootViewController::modelController() {
    // Made on first use and then kept. The model controller holds the pages state weakly, so it
    // does not keep that state alive itself.
    if (!m_modelController)
        m_modelController = DayModelController::initWithPagesState(m_pagesState);
    return m_modelController;
}

std::shared_ptr<ui::Storyboard> DayPagesRootViewController::pageStoryboard() {
    // The storyboard this controller came from wins if it can make the right-hand day page, the
    // kind used on both phone and tablet.
    if (auto own = storyboard(); own && own->hasViewControllerWithIdentifier("DayViewControllerRight"))
        return own;
    // Made outside a storyboard (or one without day pages): pages come from our own.
    if (!m_ownStoryboard) {
        m_ownStoryboard = std::make_shared<ui::Storyboard>("Day");
        registerDayScreens(*m_ownStoryboard);
    }
    return m_ownStoryboard;
}

// The day pages on screen in the page controller's order, so the front one is the earlier day of a
// spread. Empty before the view has loaded.
std::vector<std::shared_ptr<DayViewController>> DayPagesRootViewController::shownDayPages() const {
    std::vector<std::shared_ptr<DayViewController>> pages;
    if (m_pageViewController)
        for (const auto& page : m_pageViewController->viewControllers())
            if (auto day = std::dynamic_pointer_cast<DayViewController>(page))
                pages.push_back(day);
    return pages;
}

// --- Start-up ---

void DayPagesRootViewController::viewDidLoad() {
    RootViewController::viewDidLoad();
    // Needs the controller to be owned by a shared_ptr already, so it cannot be moved into the
    // constructor.
    auto self = std::static_pointer_cast<DayPagesRootViewController>(shared_from_this());

    ui::PageViewController::Options options;
    // A spine in the middle needs two pages at once, one at the edge needs one; loadPagesForDate
    // makes the same tablet test, and the two must agree.
    options.spineLocation = isPad() ? ui::PageViewControllerSpineLocation::Mid : ui::PageViewControllerSpineLocation::Min;
    m_pageViewController = ui::PageViewController::initWithTransitionStyle(
        ui::PageViewControllerTransitionStyle::PageCurl, ui::PageViewControllerNavigationOrientation::Horizontal,
        options);
    m_pageViewController->setDelegate(std::static_pointer_cast<ui::PageViewControllerDelegate>(self));

    loadPagesForDate(m_startDate);
    m_pageViewController->setDataSource(modelController());

    addChildViewController(m_pageViewController);
    view()->addSubview(m_pageViewController->view());
    m_pageViewController->view()->setFrame(view()->bounds());
    versionSpecificSetup();
    m_pageViewController->didMoveToParentViewController(self);
    removeTapToCurlGesture(*m_pageViewController);
    addTodayGesture();

    setHasAddButton(true);
    loadSuper();

    if (!EventStoreSingleton::isAuthorized())
        presentNoAccessAlert();
}

void DayPagesRootViewController::presentNoAccessAlert() {
    // Before the root is in a window (the month pages are built before their popover is shown) an alert
    // would be presented where nobody sees it: it waits until the root appears.
    if (!isViewLoaded() || !view()->window()) {
        m_noAccessAlertPending = true;
        return;
    }
    // If the alert could not be presented, it stays pending for the next viewDidAppear.
    m_noAccessAlertPending = !presentViewController(createAlertControllerNoPermission(), true);
}

void DayPagesRootViewController::viewDidAppear(bool animated) {
    RootViewController::viewDidAppear(animated);
    // Access is asked for again because it may have been granted while the alert was waiting.
    if (m_noAccessAlertPending && !EventStoreSingleton::isAuthorized() && !presentedViewController())
        presentNoAccessAlert();
    // Cleared whether or not the alert was shown, so a waiting alert gets one appearance and does
    // not come up again on later ones.
    m_noAccessAlertPending = false;
}

// --- Showing days ---

void DayPagesRootViewController::loadPagesForDate(Date date) {
    if (!m_pageViewController)
        return;
    auto board = pageStoryboard();
    const Date day = CalendarUtil::normalizeToMidnight(date);
    // Asking for a left page is right for both devices: on a phone viewControllerWithDate makes a
    // right page anyway.
    auto first = DayModelController::viewControllerWithDate(day, true, board);
    if (!first)
        return;
    if (isPad()) {
        // Both pages are made before either is shown, so a failure leaves the current spread as it
        // was. For 10 March the spread is 10 and 11 March.
        auto second = DayModelController::viewControllerWithDate(CalendarUtil::getNextDayForDate(day), false, board);
        if (!second)
            return;
        m_pageViewController->setDoubleSided(true);
        m_pageViewController->setViewControllers({first, second}, ui::PageViewControllerNavigationDirection::Forward,
                                                 false);
    } else {
        m_pageViewController->setDoubleSided(false);
        m_pageViewController->setViewControllers({first}, ui::PageViewControllerNavigationDirection::Forward, false);
    }
}

void DayPagesRootViewController::loadFirstPages() {
    // Unlike turnToToday, this closes whatever is presented over the pages before replacing them.
    if (presentedViewController())
        dismissViewControllerAnimated(false);
    loadPagesForDate(CalendarUtil::getTodayMidnight());
}

void DayPagesRootViewController::turnToToday() {
    // The current pages must be handed over before loadPagesForDate replaces them; afterwards the
    // list would hold the new ones.
    if (m_pageViewController)
        keepWhilePresenting(m_pageViewController->viewControllers());
    loadPagesForDate(CalendarUtil::getTodayMidnight());
}

// --- Menu ---

void DayPagesRootViewController::menuPrintAction() {
    printController()->print(SpreadPrinter::daySubject(*this), shared_from_this());
}

void DayPagesRootViewController::menuAddAction() {
    if (!EventStoreSingleton::isAuthorized()) {
        presentViewController(createAlertControllerNoPermission(), true);
        return;
    }
    auto pages = shownDayPages();
    // On a spread the new event goes through the first page, the earlier of the two days.
    if (!pages.empty())
        pages.front()->addEventView();
}

void DayPagesRootViewController::showDaysFrom(int32_t days) {
    if (!m_pageViewController || m_pageViewController->viewControllers().empty())
        return;
    auto first = std::dynamic_pointer_cast<DayViewController>(m_pageViewController->viewControllers().front());
    if (!first)
        return;
    // Counts from the first shown page, one calendar day per step. With 10 March in front, -2
    // steps to 9 and then 8 March; a tablet then shows 8 and 9 March.
    Date day = first->dateOfDay();
    for (int32_t i = 0; i < std::abs(days); ++i)
        day = days > 0 ? CalendarUtil::getNextDayForDate(day) : CalendarUtil::getPreviousDayForDate(day);
    loadPagesForDate(day);
}

// Two days are a whole spread on a tablet; a phone moves by the same two days, passing over the
// one between.
void DayPagesRootViewController::menuBackButtonAction() { showDaysFrom(-2); }

void DayPagesRootViewController::menuForwardButtonAction() { showDaysFrom(2); }

void DayPagesRootViewController::addTodayGesture() {
    if (m_todayGesture)
        return;
    // The view holds the recogniser and the recogniser holds this callback, so a strong reference
    // would form a cycle and keep the controller alive.
    std::weak_ptr<DayPagesRootViewController> weak =
        std::static_pointer_cast<DayPagesRootViewController>(shared_from_this());
    m_todayGesture = std::make_shared<ui::LongPressGestureRecognizer>([weak](ui::GestureRecognizer& g) {
        if (auto self = weak.lock())
            self->todayGestureDetected(g);
    });
    m_todayGesture->setMinimumPressDuration(1.0);
    view()->addGestureRecognizer(m_todayGesture);
}

void DayPagesRootViewController::todayGestureDetected(ui::GestureRecognizer& recognizer) {
    // A long press goes on reporting states after it begins; acting on Began alone loads today
    // once per press.
    if (recognizer.state() == ui::GestureRecognizerState::Began)
        loadFirstPages();
}

void DayPagesRootViewController::appDidBecomeActive(const foundation::Notification& notification) {
    versionSpecificSetup();
    pagesDidTurn();
    RootViewController::appDidBecomeActive(notification);
}

// --- Appearance and layout ---

void DayPagesRootViewController::versionSpecificSetup() {
    // Without a navigation controller there is no bar to style, and the view's background is left
    // alone too.
    auto nav = navigationController();
    if (!nav)
        return;
    nav->setNavigationBarHidden(false, false);
    auto& bar = nav->navigationBar();
    // The pages start below the bar, never under it.
    bar->setTranslucent(false);
    bar->setTintColor(foundation::Color::white());
    if (foundation::Platform::systemVersion() >= 15) {
        bar->setOverrideUserInterfaceStyle(ui::UserInterfaceStyle::Dark);
        ui::NavigationBarAppearance appearance;
        appearance.configureWithOpaqueBackground();
        appearance.backgroundColor = foundation::Color::black();
        appearance.titleColor = foundation::Color::white();
        bar->setStandardAppearance(appearance);
        bar->setScrollEdgeAppearance(appearance);
        bar->setCompactAppearance(appearance);
    } else {
        view()->setBackgroundColor(foundation::Color::black());
    }
}

void DayPagesRootViewController::viewDidLayoutSubviews() {
    RootViewController::viewDidLayoutSubviews();
    setFrameWithMenu();
}

void DayPagesRootViewController::setFrameWithMenu() {
    if (!m_pageViewController)
        return;
    auto pageView = m_pageViewController->view();
    const ui::Rect statusBar = ui::Application::statusBarFrame();
    // The shorter side is the bar's thickness whichever way its frame is turned: 1024 by 20 and 20
    // by 1024 both give 20.
    const double s = std::min(statusBar.width(), statusBar.height());
    double b = 0;
    if (auto nav = navigationController(); nav && !nav->isNavigationBarHidden())
        b = nav->navigationBar()->frame().height();
    auto window = view()->window();
    const ui::Size windowSize = window ? window->bounds().size : view()->bounds().size;
    const double h = horizontalInsetOfPages(*pageView, windowSize);
    // The top is 0 because the opaque bar already pushes the content down, so bar heights come off
    // the height only. A 768 by 1024 window with inset 10, navigation bar 44 and status bar 20
    // gives 748 by 960. The clamps keep tiny windows from giving negative sizes.
    pageView->setFrame(
        {h, 0, std::max(0.0, windowSize.width - 2 * h), std::max(0.0, windowSize.height - (b + s))});
}

// --- Page turns ---

void DayPagesRootViewController::willTransitionToViewControllers(ui::PageViewController&, const ui::ViewControllers&) {
    pagesWillTurn();
}

void DayPagesRootViewController::didFinishAnimating(ui::PageViewController&, bool finished, const ui::ViewControllers&,
                                                    bool completed) {
    // Either flag ends the turn, so a page that falls back also counts. pagesDidTurn must come
    // before the queued turn, because turnDayPage queues again while the pages state says a page
    // is animating.
    if (finished || completed) {
        pagesDidTurn();
        runQueuedTurn();
    }
}

ui::PageViewControllerSpineLocation
DayPagesRootViewController::spineLocationForInterfaceOrientation(ui::PageViewController& pvc,
                                                                  ui::InterfaceOrientation) {
    pagesDidTurn();
    const auto& shown = pvc.viewControllers();
    auto first = shown.empty() ? nullptr : std::dynamic_pointer_cast<DayViewController>(shown.front());
    if (isPad()) {
        if (first) {
            // The first page stays and gets the next day on the opposite side. If that page cannot
            // be made, the shown pages are left as they are.
            auto beside = DayModelController::viewControllerWithDate(CalendarUtil::getNextDayForDate(first->dateOfDay()),
                                                                     !first->isLeftPage(), pageStoryboard());
            if (beside) {
                pvc.setDoubleSided(true);
                pvc.setViewControllers({first, beside}, ui::PageViewControllerNavigationDirection::Forward, true);
            }
        }
        return ui::PageViewControllerSpineLocation::Mid;
    }
    if (first) {
        pvc.setDoubleSided(false);
        pvc.setViewControllers({first}, ui::PageViewControllerNavigationDirection::Forward, true);
    }
    return ui::PageViewControllerSpineLocation::Min;
}

bool DayPagesRootViewController::handleKey(const ui::KeyEvent& key) {
    // Only while on screen and on top: a popped root may live on for a moment.
    if (!key.down || !m_pageViewController || !view()->window() || presentedViewController())
        return false;
    auto nav = navigationController();
    // With another screen on top, its keys must not turn the pages beneath.
    if (nav && nav->topViewController().get() != this)
        return false;
    if (key.key == "Right" || key.key == "PageDown" || key.key == "Left" || key.key == "PageUp") {
        turnDayPage(key.key == "Right" || key.key == "PageDown");
        return true;
    }
    if (key.key == "T" || key.key == "Home") {
        menuTodayAction();
        return true;
    }
    // The menu gets its pick before Escape is treated as going back.
    if (handleMenuKey(key))
        return true;
    if (key.key == "Escape" && nav) {
        nav->popViewControllerAnimated(true);
        return true;
    }
    return false;
}

bool DayPagesRootViewController::handleScroll(double dx, double dy) {
    if (!m_pageViewController || !view()->window() || presentedViewController())
        return false;
    // Sideways movement wins over vertical when both are present. Amounts add up with their sign,
    // so 15 followed by -10 leaves 5.
    m_scrollGathered += dx != 0 ? dx : dy;
    // One notch of the wheel; the same amount as turns a week on the spread.
    constexpr double perTurn = 20;
    // Small movements are gathered but still reported as handled; only an event with no movement
    // is passed on.
    if (std::abs(m_scrollGathered) < perTurn)
        return dx != 0 || dy != 0;
    turnDayPage(m_scrollGathered > 0);
    // The surplus is dropped: three events of 8 reach 24, turn one page and start again from 0.
    // One large event likewise turns a single page.
    m_scrollGathered = 0;
    return true;
}

void DayPagesRootViewController::turnDayPage(bool forward) {
    if (!m_pageViewController)
        return;
    // A waiting turn must not keep a closed controller alive; if it is gone by then, the turn does
    // nothing.
    std::weak_ptr<ViewController> weakSelf = shared_from_this();
    auto later = [weakSelf, forward] {
        if (auto self = std::dynamic_pointer_cast<DayPagesRootViewController>(weakSelf.lock()))
            self->turnDayPage(forward);
    };
    if (queueTurnWhileTurning(m_pageViewController->isTurning() || m_pagesState->pageIsAnimating(), later))
        return;
    m_pageViewController->turnPage(forward ? ui::PageViewControllerNavigationDirection::Forward
                                           : ui::PageViewControllerNavigationDirection::Reverse);
}

// Touches that reach this controller stop here, since the base class is not called.
void DayPagesRootViewController::touchesBegan(const ui::TouchSet&, const ui::Event&) {}
