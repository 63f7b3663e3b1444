/*
 * Runs the two-page week spread: builds pages in pairs, turns them by drag, key, wheel, menu or
 * notification, and lays them out below the status bar. Programmed turns end in
 * loadPagesWithAnimation, which asks the model controller for a left page and its right neighbour
 * and hands both to the page controller; a drag makes the page controller ask the model as its
 * data source. Turns requested while the page controller is turning wait in the base's queue.
 * viewDidLoad wires these parts in order and asks for calendar access, on which the welcome screen
 * depends.
 */
#include "app/navigation/WeekPagesRootViewController.h"

#include "app/monthday/DayPagesRootViewController.h"
#include "app/monthday/DayViewController.h"
#include "app/monthday/MonthPagesRootViewController.h"
#include "app/navigation/MenuBar.h"
#include "app/print/PrintController.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/OpenProgramWithOptions.h"
#include "app/sync/SyncController.h"
#include "app/week/WeekViewController.h"
#include "app/welcome/AdViewController.h"
#include "core/CalendarUtil.h"
#include "core/EventStoreSingleton.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Platform.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/settings/SettingsViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/controllers/AppWindow.h"
#include "platform/ui/controllers/Application.h"
#include "platform/ui/controllers/NavigationBar.h"
#include "platform/ui/controls/KeyboardFocus.h"
#include "platform/ui/controls/ScrollView.h"

#include <algorithm>
#include <cmath>

using foundation::Date;

namespace {

foundation::UserDefaults& defaults() { return foundation::UserDefaults::standardUserDefaults(); }

// Horizontal scrolling that adds up to this many points turns one week.
// One notch of a mouse wheel (the host sends 20 points a notch) turns a week; a
// touchpad's small steps add up to the same.
constexpr double kScrollPerTurn = 20;

} // namespace

WeekPagesRootViewController::WeekPagesRootViewController() = default;
WeekPagesRootViewController::~WeekPagesRootViewController() {
    if (m_pageViewController)
        m_pageViewController->setDelegate({});
}

// The model gets the base's own PagesState and holds it weakly, so pagesWillTurn and pagesDidTurn
// here decide whether it offers pages.
const std::shared_ptr<WeekModelController>& WeekPagesRootViewController::modelController() {
    if (!m_modelController)
        m_modelController = std::make_shared<WeekModelController>(m_pagesState);
    return m_modelController;
}

std::shared_ptr<ui::PanGestureRecognizer>
WeekPagesRootViewController::panRecognizerOfPageViewController(ui::PageViewController& pvc) {
    for (const auto& recognizer : pvc.gestureRecognizers())
        if (auto pan = std::dynamic_pointer_cast<ui::PanGestureRecognizer>(recognizer))
            return pan;
    return nullptr;
}

// --- Start-up ---

void WeekPagesRootViewController::viewDidLoad() {
    RootViewController::viewDidLoad();
    m_swipeDownGesture = SwipeDownGesture();
    auto self = std::static_pointer_cast<WeekPagesRootViewController>(shared_from_this());

    ui::PageViewController::Options options;
    options.spineLocation = ui::PageViewControllerSpineLocation::Mid;
    m_pageViewController = ui::PageViewController::initWithTransitionStyle(
        ui::PageViewControllerTransitionStyle::PageCurl, ui::PageViewControllerNavigationOrientation::Horizontal,
        options);
    m_pageViewController->setDoubleSided(true);
    m_pageViewController->setDelegate(std::static_pointer_cast<ui::PageViewControllerDelegate>(self));

    // The first spread goes in before the data source is set and the view is added, so the
    // controller has pages when it is first laid out.
    loadFirstPages();
    m_pageViewController->setDataSource(modelController());

    addChildViewController(m_pageViewController);
    view()->addSubview(m_pageViewController->view());
    m_pageViewController->view()->setFrame(view()->bounds());
    versionSpecificSetup();
    m_pageViewController->didMoveToParentViewController(self);

    removeTapToCurlGesture(*m_pageViewController);

    std::weak_ptr<WeekPagesRootViewController> weakSelf = self;
    // The press goes on to report other states after Began; reacting to Began alone reloads today
    // once per press.
    auto todayPress = std::make_shared<ui::LongPressGestureRecognizer>([weakSelf](ui::GestureRecognizer& press) {
        if (auto root = weakSelf.lock(); root && press.state() == ui::GestureRecognizerState::Began)
            root->loadFirstPagesWithAnimation(false);
    });
    todayPress->setMinimumPressDuration(1.0);
    view()->addGestureRecognizer(todayPress);

    if (auto nav = navigationController())
        nav->setDelegate(std::static_pointer_cast<ui::NavigationControllerDelegate>(self));

    if (auto pan = panRecognizerOfPageViewController(*m_pageViewController)) {
        // Two and three fingers must reach the pan, as the model picks the jump by the number of
        // touches. From right page 1, two fingers forward add 7 and give page 8, the left page of
        // week 4; three add 103 and give page 104, week 52.
        pan->setMaximumNumberOfTouches(5);
        pan->setCancelsTouchesInView(false);
    }

    addMenuGesture();
    resyncCalendarUserDefaults();

    auto& center = foundation::NotificationCenter::defaultCenter();
    m_observers.push_back(center.addObserver(QMK_NEW_ITEM_EVENT, nullptr, [weakSelf](const foundation::Notification&) {
        if (auto root = weakSelf.lock())
            root->newItemEvent();
    }));
    m_observers.push_back(center.addObserver(QMK_TODAY_EVENT, nullptr, [weakSelf](const foundation::Notification&) {
        if (auto root = weakSelf.lock())
            root->todayEvent();
    }));
    m_observers.push_back(center.addObserver(QMK_SHOW_EVENT, nullptr, [weakSelf](const foundation::Notification& n) {
        auto root = weakSelf.lock();
        // The pointer form of any_cast gives null for a notification without a ShowEventRequest,
        // which is then ignored instead of throwing.
        if (const auto* request = std::any_cast<ShowEventRequest>(&n.userInfo); root && request)
            root->showEvent(*request);
    }));
    m_observers.push_back(center.addObserver(ui::Application::DidBecomeActiveNotification, nullptr,
                                             [weakSelf](const foundation::Notification&) {
                                                 if (auto root = weakSelf.lock())
                                                     root->didBecomeActive();
                                             }));
    // Another first day of the week puts other days on every page: the shown pages are made again.
    m_weekStartsOnSunday = CalendarUtil::weekStartsOnSunday();
    m_observers.push_back(center.addObserver(settings::SettingsViewController::ValueChangedNotification, nullptr,
                                             [weakSelf](const foundation::Notification&) {
                                                 auto root = weakSelf.lock();
                                                 // Compared with the remembered value, so a settings
                                                 // change that leaves the first day of the week alone
                                                 // doesn't rebuild the pages.
                                                 if (!root || CalendarUtil::weekStartsOnSunday() == root->m_weekStartsOnSunday)
                                                     return;
                                                 root->m_weekStartsOnSunday = CalendarUtil::weekStartsOnSunday();
                                                 auto shown = root->shownWeekPages();
                                                 // The front page is the left one of the pair, so
                                                 // reloading by its number keeps the same week offset
                                                 // on screen while the days in it shift.
                                                 root->loadPagesWithAnimation(false, shown.empty() ? 0 : shown.front()->pageNumber());
                                             }));

    loadSuper();

    if (!EventStoreSingleton::isAuthorized()) {
        // If the root is gone when access is granted, the store is still renewed here, as no
        // requestAccessCompletion will do it.
        auto completion = [weakSelf](bool granted) {
            // May arrive on any thread; requestAccessCompletion hands the screen work to the main thread.
            if (auto root = weakSelf.lock())
                root->requestAccessCompletion(granted);
            else if (granted)
                EventStoreSingleton::renew();
        };
        auto eventStore = EventStoreSingleton::sharedInstance()->sharedEventStore();
        if (foundation::Platform::systemVersion() >= 17)
            eventStore->requestFullAccessToEventsWithCompletion(completion);
        else
            eventStore->requestAccessToEntityType(ENTITY_TYPE_QMK, completion);
    }

    // A new-item request can be waiting from before the root existed, when its observer couldn't
    // yet hear QMK_NEW_ITEM_EVENT, so it is served here once the setup is done.
    addNewItemToday();
}

void WeekPagesRootViewController::viewDidAppear(bool animated) {
    RootViewController::viewDidAppear(animated);
    // The first appearance decides about the welcome; coming back from a pushed or presented
    // screen must not repeat it. Without access the welcome waits for requestAccessCompletion or a
    // later activation.
    if (m_appearedOnce)
        return;
    m_appearedOnce = true;
    m_authorizedWhenShown = EventStoreSingleton::isAuthorized();
    if (m_authorizedWhenShown)
        displayWelcomeScreen();
    displayAdWithCondition();
}

void WeekPagesRootViewController::requestAccessCompletion(bool granted) {
    std::weak_ptr<WeekPagesRootViewController> weakSelf =
        std::static_pointer_cast<WeekPagesRootViewController>(shared_from_this());
    if (granted) {
        // Renewed before the main-queue block is posted, so the new store is in place when
        // updateEvents runs. Setting m_authorizedWhenShown in that block keeps the next activation
        // from taking this grant for a later one.
        EventStoreSingleton::renew();
        foundation::dispatch::main().async([weakSelf] {
            if (auto root = weakSelf.lock()) {
                root->m_authorizedWhenShown = true;
                root->updateEvents();
                root->displayWelcomeScreen();
            }
        });
    } else {
        foundation::dispatch::main().async([weakSelf] {
            if (auto root = weakSelf.lock())
                root->displayAlertNoPermission();
        });
    }
}

void WeekPagesRootViewController::displayAlertNoPermission() {
    presentViewController(createAlertControllerNoPermission(), true);
}

void WeekPagesRootViewController::resyncCalendarUserDefaults() {
    if (!EventStoreSingleton::isAuthorized())
        return;
    // Only the titles: a calendar missing at this moment stays selected, and
    // one that is new stays new (shown until the user hides it).
    EventStoreSingleton::sharedInstance()->refreshSelectionTitles();
}

// --- Spreads ---

void WeekPagesRootViewController::loadFirstPages() {
    if (presentedViewController())
        dismissViewControllerAnimated(false);
    loadFirstPagesWithAnimation(false);
}

void WeekPagesRootViewController::turnToToday() {
    // Done before the load, since afterwards the page controller lists the new pages and the old
    // ones could be destroyed under an open editor.
    if (m_pageViewController)
        keepWhilePresenting(m_pageViewController->viewControllers());
    loadFirstPagesWithAnimation(false);
}

void WeekPagesRootViewController::loadFirstPagesWithAnimation(bool animated) { loadPagesWithAnimation(animated, 0); }

// From page 4, index 6 turns forward and index 2 in reverse when animated; index 4 swaps in newly
// made pages without animation. If either page of the pair can't be made, the shown spread stays
// as it is.
void WeekPagesRootViewController::loadPagesWithAnimation(bool animated, int32_t andIndex) {
    if (!m_pageViewController)
        return;
    auto board = storyboard();
    auto left = modelController()->viewControllerAtIndex(andIndex, board);
    auto right = andIndex < INT32_MAX ? modelController()->viewControllerAtIndex(andIndex + 1, board) : nullptr;
    if (!left || !right)
        return;
    auto direction = ui::PageViewControllerNavigationDirection::Forward;
    bool animate = false;
    if (animated) {
        const auto& shown = m_pageViewController->viewControllers();
        auto first = shown.empty() ? nullptr : std::dynamic_pointer_cast<WeekViewController>(shown.front());
        if (first && first->pageNumber() != andIndex) {
            animate = true;
            if (andIndex < first->pageNumber())
                direction = ui::PageViewControllerNavigationDirection::Reverse;
        }
    }
    // A turn of our own tells no delegate when it ends: its completion runs what waits for it.
    std::weak_ptr<ViewController> weakSelf = shared_from_this();
    m_pageViewController->setViewControllers({left, right}, direction, animate, [weakSelf](bool) {
        if (auto self = std::dynamic_pointer_cast<WeekPagesRootViewController>(weakSelf.lock()))
            self->runQueuedTurn();
    });
}

// Ten days after the beginning of this week is floor(10 / 7) = 1, so page 2; the day before it is
// floor(-1 / 7) = -1, so page -2, where truncation would give the current week. Both limits are
// even, so the result stays a left page, and INT32_MAX - 1 leaves room for the right one.
int32_t WeekPagesRootViewController::pageIndexForDate(Date date) {
    const Date beginning = WeekData(0).getBeginningOfWeek();
    const int64_t days = CalendarUtil::getDaysBetweenStart(beginning, date);
    const double weeks = std::floor(static_cast<float>(days) / 7.0f);
    const double index = 2 * weeks;
    return static_cast<int32_t>(std::clamp(index, double(INT32_MIN), double(INT32_MAX - 1)));
}

void WeekPagesRootViewController::loadPagesForDate(Date date) { loadPagesWithAnimation(false, pageIndexForDate(date)); }

std::vector<std::shared_ptr<WeekViewController>> WeekPagesRootViewController::shownWeekPages() const {
    std::vector<std::shared_ptr<WeekViewController>> pages;
    if (m_pageViewController)
        for (const auto& page : m_pageViewController->viewControllers())
            if (auto week = std::dynamic_pointer_cast<WeekViewController>(page))
                pages.push_back(week);
    return pages;
}

// --- Menu ---

void WeekPagesRootViewController::setMenuHidden(bool hidden, bool animated) {
    if (auto nav = navigationController())
        nav->setNavigationBarHidden(hidden, animated);
}

// The pages are replaced before menuChange runs, so its update request goes to today's pages and
// not to the ones turned away.
void WeekPagesRootViewController::menuTodayAction() {
    loadFirstPagesWithAnimation(false);
    setMenuHidden(true, false);
    menuChange(true);
}

// The target is worked out when the turn runs, not when it was asked for: two queued forward turns
// from page 4 reach 6 and then 8. A week is two pages, so 52 weeks on from page 4 is page 108.
void WeekPagesRootViewController::turnWeeks(int32_t weeks) {
    std::weak_ptr<ViewController> weakSelf = shared_from_this();
    auto later = [weakSelf, weeks] {
        if (auto self = std::dynamic_pointer_cast<WeekPagesRootViewController>(weakSelf.lock()))
            self->turnWeeks(weeks);
    };
    if (queueTurnWhileTurning(m_pageViewController && m_pageViewController->isTurning(), later))
        return;
    auto pages = shownWeekPages();
    if (pages.empty())
        return;
    // Computed in 64 bits so the sum can't wrap. INT32_MAX itself is refused because its right
    // page would have no number.
    const int64_t target = static_cast<int64_t>(pages.front()->pageNumber()) + 2 * static_cast<int64_t>(weeks);
    if (target < INT32_MIN || target >= INT32_MAX)
        return;
    loadPagesWithAnimation(true, static_cast<int32_t>(target));
}

void WeekPagesRootViewController::menuBackButtonAction() { turnWeeks(-1); }
void WeekPagesRootViewController::menuForwardButtonAction() { turnWeeks(1); }

void WeekPagesRootViewController::menuHideAction() {
    setMenuHidden(true, true);
    menuChange(true);
}

void WeekPagesRootViewController::menuPrintAction() {
    auto nav = navigationController();
    std::shared_ptr<ui::ViewController> front = nav && nav->topViewController() ? nav->topViewController() : shared_from_this();
    printController()->print(SpreadPrinter::subjectInFront(*this), front);
}

void WeekPagesRootViewController::menuChange(bool) {
    for (const auto& page : shownWeekPages())
        page->setDayAndBackgroundViewsNeedsUpdate();
}

// --- Notifications ---

void WeekPagesRootViewController::newItemEvent() {
    // Today's pages have to be up first, because addNewItemToday works through the shown pages.
    todayEvent();
    addNewItemToday();
}

void WeekPagesRootViewController::todayEvent() {
    // Recorded so that the next activation on this day finds the day unchanged and leaves the
    // pages alone.
    setLastToday(Date::now());
    menuTodayAction();
}

void WeekPagesRootViewController::showEvent(const ShowEventRequest& request) {
    loadPagesForDate(request.start);
    // The new pages build their day boxes in their first layout: the viewer opens after it.
    std::weak_ptr<WeekPagesRootViewController> weakSelf =
        std::static_pointer_cast<WeekPagesRootViewController>(shared_from_this());
    // The request is copied into the block, since the notification may be gone when it runs. The
    // first page that takes the event ends the search, so one viewer opens even if the event lies
    // on both pages.
    foundation::dispatch::main().async([weakSelf, request] {
        auto root = weakSelf.lock();
        if (!root)
            return;
        for (const auto& page : root->shownWeekPages())
            if (page->showEvent(request.identifier, request.start, request.occurrence))
                return;
    });
}

void WeekPagesRootViewController::addNewItemToday() {
    auto& request = OpenProgramWithOptions::sharedInstance();
    if (request.addEventWindow()) {
        if (EventStoreSingleton::isAuthorized()) {
            for (const auto& page : shownWeekPages())
                page->addNewEventInTodaysView();
        } else {
            presentViewController(createAlertControllerNoPermission(), true);
        }
    }
    // Cleared whether or not an event was added, so a request made without access gives one alert
    // and isn't repeated at the next call.
    request.setAddEventWindow(false);
}

void WeekPagesRootViewController::didBecomeActive() { displayAdWithCondition(); }

void WeekPagesRootViewController::appDidBecomeActive(const foundation::Notification& notification) {
    // A turn cut off by leaving the application may not report its end; with the flag still set
    // the model would offer no pages.
    pagesDidTurn();
    // Access granted later, on the access page: the welcome comes as after a grant at the first question.
    const bool authorized = EventStoreSingleton::isAuthorized();
    // Worked out before m_authorizedWhenShown is overwritten, or the change would be lost. Before
    // the first appearance it is false, as viewDidAppear takes care of the welcome then.
    const bool grantedSince = m_appearedOnce && authorized && !m_authorizedWhenShown;
    m_authorizedWhenShown = authorized;
    RootViewController::appDidBecomeActive(notification);
    if (grantedSince)
        displayWelcomeScreen();
}

// --- Welcome and promotion ---

void WeekPagesRootViewController::displayWelcomeScreen() {
    auto& d = defaults();
    auto bar = menuBar();
    if (!d.boolForKey("welcome_seen")) {
        // A first run sets both keys, so a new user gets the general info and not the release
        // notes at the next start. With welcome_seen alone set, the second branch shows the notes
        // once.
        d.setBool(true, "welcome_seen");
        d.setBool(true, "welcome_seen_1_34");
        setMenuHidden(false, true);
        menuChange(false);
        if (bar)
            bar->displayInfoView();
    } else if (!d.boolForKey("welcome_seen_1_34")) {
        setMenuHidden(false, true);
        menuChange(false);
        if (bar)
            bar->displayInfoViewWithTitle(foundation::localizedString("WELCOME_TITLE"),
                                          foundation::localizedString("RELEASE_NOTES_HEADING"),
                                          foundation::localizedString("RELEASE_NOTES_MESSAGE"));
        d.setBool(true, "welcome_seen_1_34");
    }
}

// Needs at least 31 launches and 365 days since the last showing. A stored time of 0 lies in 1970,
// so the day condition is then met and the launch count and system version decide.
bool WeekPagesRootViewController::adCondition() const {
    auto& d = defaults();
    const int64_t launches = d.integerForKey("launch_count");
    const Date lastSeen = Date::fromSecondsSince1970(d.doubleForKey("ad1_date_last_seen"));
    return foundation::Platform::systemVersion() >= 14 && launches > 30 &&
           CalendarUtil::getDaysBetweenStart(lastSeen, Date::now()) > 364;
}

// Runs at the first appearance and at activations. adCondition can stay true until
// infoViewDidFinish stores the date, so the check for a presented screen keeps a second ad from
// opening over the first.
void WeekPagesRootViewController::displayAdWithCondition() {
    if (adCondition() && !presentedViewController())
        displayAdView();
}

void WeekPagesRootViewController::displayAdView() {
    auto board = storyboard();
    auto ad = board ? board->instantiateViewControllerWithIdentifier("AdView") : nullptr;
    if (!ad)
        return;
    ad->setPreferredContentSize({400, 1000});
    if (auto promotion = std::dynamic_pointer_cast<AdViewController>(ad))
        promotion->setDelegate(std::static_pointer_cast<WeekPagesRootViewController>(shared_from_this()));
    ad->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
    presentViewController(ad, true);
}

void WeekPagesRootViewController::infoViewDidFinish(ui::ViewController&) {
    auto& d = defaults();
    d.setBool(true, "ad1_seen");
    d.setDouble(Date::now().timeIntervalSince1970(), "ad1_date_last_seen");
    if (presentedViewController())
        dismissViewControllerAnimated(true);
}

// --- Layout ---

void WeekPagesRootViewController::versionSpecificSetup() {
    view()->setBackgroundColor(foundation::Color::black());
    auto nav = navigationController();
    if (!nav)
        return;
    auto bar = nav->navigationBar();
    if (foundation::Platform::systemVersion() >= 15) {
        bar->setOverrideUserInterfaceStyle(ui::UserInterfaceStyle::Dark);
        bar->setTintColor(foundation::Color::white());
        ui::NavigationBarAppearance appearance;
        appearance.configureWithOpaqueBackground();
        appearance.backgroundColor = foundation::Color::black();
        appearance.titleColor = foundation::Color::white();
        // The same appearance goes into three slots so the bar stays opaque black when content
        // sits at its edge and when it is compact in height.
        bar->setStandardAppearance(appearance);
        bar->setScrollEdgeAppearance(appearance);
        bar->setCompactAppearance(appearance);
    } else {
        bar->setTintColor(foundation::Color::white());
        setFrameWithMenu();
    }
}

// The window's size and insets may differ from the last layout, so the page frame is worked out
// again here; viewWillTransitionToSize does nothing and leaves size changes to this method.
void WeekPagesRootViewController::viewDidLayoutSubviews() {
    RootViewController::viewDidLayoutSubviews();
    setFrameWithMenu();
    updateDayViewLines();
}

void WeekPagesRootViewController::setFrameWithMenu() {
    if (!m_pageViewController)
        return;
    const auto statusBar = ui::Application::statusBarFrame();
    const double s = std::min(statusBar.width(), statusBar.height());
    auto window = view()->window();
    const ui::Size windowSize = window ? window->bounds().size : view()->bounds().size;
    const double h = horizontalInsetOfPages(*m_pageViewController->view(), windowSize);
    // A 1024 by 768 window with a 20-point status bar and an inset of 44 gives a frame at (44,
    // 20), 936 wide and 748 high. The same inset is cleared on both sides, so the spine stays in
    // the middle.
    m_pageViewController->view()->setFrame({h, s, windowSize.width - 2 * h, windowSize.height - s});
    m_pageViewController->view()->setBackgroundColor(foundation::Color::black());
    if (window)
        window->setBackgroundColor(foundation::Color::black());
}

void WeekPagesRootViewController::updateDayViewLines() {
    for (const auto& page : shownWeekPages())
        page->setDayAndBackgroundViewsNeedsUpdate();
}

void WeekPagesRootViewController::viewWillTransitionToSize(ui::Size, ui::TransitionCoordinator&) {}

// --- Page turns and navigation ---

void WeekPagesRootViewController::willTransitionToViewControllers(ui::PageViewController&, const ui::ViewControllers&) {
    // Set as a drag begins, so the model offers no further page until didFinishAnimating clears
    // the flag. The bar goes without animation, so it doesn't slide while the page curls.
    pagesWillTurn();
    setMenuHidden(true, false);
    menuChange(true);
}

// A drag given up ends with finished true and completed false, so either one clears the flag and
// lets a waiting turn run.
void WeekPagesRootViewController::didFinishAnimating(ui::PageViewController&, bool finished, const ui::ViewControllers&,
                                                     bool completed) {
    if (finished || completed) {
        pagesDidTurn();
        runQueuedTurn();
    }
}

// The left page object stays and gets a newly made right partner, since a spine in the middle
// needs two pages. The turning flag is cleared first, because a rotation can break off a turn.
ui::PageViewControllerSpineLocation
WeekPagesRootViewController::spineLocationForInterfaceOrientation(ui::PageViewController& pvc,
                                                                   ui::InterfaceOrientation) {
    pagesDidTurn();
    const auto& shown = pvc.viewControllers();
    auto first = shown.empty() ? nullptr : std::dynamic_pointer_cast<WeekViewController>(shown.front());
    if (first && first->pageNumber() < INT32_MAX) {
        if (auto right = modelController()->viewControllerAtIndex(first->pageNumber() + 1, storyboard()))
            pvc.setViewControllers({first, right}, ui::PageViewControllerNavigationDirection::Forward, true);
    }
    return ui::PageViewControllerSpineLocation::Mid;
}

// The navigation bar is shared by the stack, so its translucency is set again whenever the spread
// or the day pages come up; other screens leave it as it was.
void WeekPagesRootViewController::willShowViewController(ui::NavigationController& nav, ui::ViewController& shown,
                                                         bool) {
    if (auto* weekRoot = dynamic_cast<WeekPagesRootViewController*>(&shown)) {
        nav.navigationBar()->setTranslucent(true);
        weekRoot->updateDayViewLines();
    } else if (auto* dayRoot = dynamic_cast<DayPagesRootViewController*>(&shown)) {
        // The day pages start below an opaque bar.
        nav.navigationBar()->setTranslucent(false);
        for (const auto& dayPage : dayRoot->shownDayPages())
            dayPage->setDayAndBackgroundViewsNeedsUpdate();
    }
    pagesDidTurn();
}

void WeekPagesRootViewController::viewWillAppear(bool animated) {
    setMenuHidden(true, animated);
    menuChange(true);
    RootViewController::viewWillAppear(animated);
}

// The bar is shown again on leaving, so the next screen on the stack has it; viewWillAppear hides
// it when the spread returns.
void WeekPagesRootViewController::viewWillDisappear(bool animated) {
    setMenuHidden(false, animated);
    menuChange(false);
    RootViewController::viewWillDisappear(animated);
}

// --- Touches ---

void WeekPagesRootViewController::touchesBegan(const ui::TouchSet& touches, const ui::Event& event) {
    auto nav = navigationController();
    if (!nav)
        return;
    if (nav->isNavigationBarHidden()) {
        m_swipeDownGesture.touchesBegan(touches, event, view());
    } else {
        // With the bar up, a touch hides it and the swipe is marked failed, so the same finger
        // moving on downwards doesn't count as the swipe that shows the bar.
        setMenuHidden(true, true);
        menuChange(true);
        m_swipeDownGesture.setSucceeded(false);
        m_swipeDownGesture.setFailed(true);
    }
}

void WeekPagesRootViewController::touchesMoved(const ui::TouchSet& touches, const ui::Event& event) {
    m_swipeDownGesture.touchesMoved(touches, event, view());
    if (m_swipeDownGesture.succeeded()) {
        auto nav = navigationController();
        if (nav && nav->isNavigationBarHidden()) {
            setMenuHidden(false, true);
            menuChange(false);
        }
    }
}

// --- Desktop input ---

bool WeekPagesRootViewController::handleKey(const ui::KeyEvent& key) {
    if (!key.down)
        return false;
    // Printing is tested before the screen in front is looked up, so Ctrl+P works over presented
    // and pushed screens too.
    if (key.control && !key.alt && key.key == "P") {
        menuPrintAction();
        return true;
    }
    // Keys belong to the screen in front: the month pages over the spread, the day pages pushed on it.
    if (auto presented = presentedViewController()) {
        auto shown = presented;
        if (auto presentedNav = std::dynamic_pointer_cast<ui::NavigationController>(presented))
            shown = presentedNav->topViewController();
        if (auto month = std::dynamic_pointer_cast<MonthPagesRootViewController>(shown))
            return month->handleKey(key);
        return false;
    }
    if (auto nav = navigationController(); nav && nav->topViewController().get() != this) {
        if (auto day = std::dynamic_pointer_cast<DayPagesRootViewController>(nav->topViewController()))
            return !day->presentedViewController() && day->handleKey(key);
        return false;
    }
    // As with a drag: Ctrl is two fingers (four weeks), Shift three (a year).
    const int32_t weeks = key.shift ? 52 : key.control ? 4 : 1;
    // Shift wins when both modifiers are held. From page 0, Shift+Right goes to page 104 and
    // Ctrl+Right to page 8.
    if (key.key == "Right" || key.key == "PageDown") {
        turnWeeks(weeks);
        return true;
    }
    if (key.key == "Left" || key.key == "PageUp") {
        turnWeeks(-weeks);
        return true;
    }
    if (key.key == "T" || key.key == "Home") {
        menuTodayAction();
        return true;
    }
    if (key.key == "Space" || key.key == "Escape") {
        auto nav = navigationController();
        if (!nav)
            return false;
        const bool hide = !nav->isNavigationBarHidden();
        setMenuHidden(hide, true);
        menuChange(hide);
        return true;
    }
    return handleMenuKey(key);
}

// Steps of 8, 8 and 8 points add up to 24 and turn one week; the remaining 4 are dropped, as is
// whatever a larger notch has beyond 20. A move the other way takes away from the sum.
bool WeekPagesRootViewController::handleScroll(double dx, double dy) {
    if (presentedViewController())
        return false;
    if (auto nav = navigationController(); nav && nav->topViewController().get() != this) {
        auto day = std::dynamic_pointer_cast<DayPagesRootViewController>(nav->topViewController());
        return day && !day->presentedViewController() && day->handleScroll(dx, dy);
    }
    // Most mice have only the vertical wheel: down turns forward, as sideways to the right does.
    m_scrollGathered += dx != 0 ? dx : dy;
    // Short of a turn, a sideways move is reported as used, while a vertical one is handed on as
    // unhandled though it has been counted.
    if (std::abs(m_scrollGathered) < kScrollPerTurn)
        return dx != 0;
    const auto window = view()->window();
    const int32_t weeks = window && window->shiftHeld() ? 52 : window && window->controlHeld() ? 4 : 1;
    turnWeeks(m_scrollGathered > 0 ? weeks : -weeks);
    m_scrollGathered = 0;
    return true;
}

// The window's handlers hold the root weakly, so a window that outlives the root gets false and
// can treat the input as unhandled.
void WeekPagesRootViewController::attachDesktopInput(ui::Window& window) {
    std::weak_ptr<WeekPagesRootViewController> weakSelf =
        std::static_pointer_cast<WeekPagesRootViewController>(shared_from_this());
    ui::KeyboardFocus::setFallbackKeyHandler(window, [weakSelf](const ui::KeyEvent& key) {
        auto root = weakSelf.lock();
        return root && root->handleKey(key);
    });
    ui::ScrollView::setFallbackScrollHandler(window, [weakSelf](double dx, double dy) {
        auto root = weakSelf.lock();
        return root && root->handleScroll(dx, dy);
    });
}
