/*
 * Keeps the state the page roots share: the day last treated as today, the calendar access last
 * seen, the menu bar, turns waiting behind a running one, and pages held under a presented screen.
 * loadSuper records the day and the access and subscribes to activations before it builds the menu
 * bar; a later activation compares against both and calls turnToToday when either differs.
 * Callbacks hold the root weakly, so a notification, tap or queued turn that outlives it does
 * nothing. Setup uses shared_from_this, so a shared_ptr must already own the root.
 */
#include "app/navigation/RootViewController.h"

#include "app/navigation/MenuBar.h"
#include "app/print/PrintController.h"
#include "app/sync/SyncController.h"
#include "core/CalendarUtil.h"
#include "core/EventStoreSingleton.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Platform.h"
#include "platform/ui/controllers/AppWindow.h"
#include "platform/ui/controllers/Application.h"
#include "platform/ui/controllers/NavigationController.h"
#include "platform/ui/controllers/UnsavedChanges.h"

#include <algorithm>
#include <cmath>

RootViewController::RootViewController() : m_lastToday(foundation::Date::now()) {
}

RootViewController::~RootViewController() = default;

void RootViewController::loadSuperWithoudMenu() {
    m_lastToday = foundation::Date::now();
    m_wasAuthorized = EventStoreSingleton::isAuthorized();
    std::weak_ptr<RootViewController> weakSelf =
        std::static_pointer_cast<RootViewController>(shared_from_this());
    m_activeObserver = foundation::NotificationCenter::defaultCenter().addObserver(
        ui::Application::DidBecomeActiveNotification, nullptr, [weakSelf](const foundation::Notification& n) {
            if (auto self = weakSelf.lock())
                self->appDidBecomeActive(n);
        });
}

void RootViewController::loadSuper() {
    loadSuperWithoudMenu();
    auto self = std::static_pointer_cast<RootViewController>(shared_from_this());
    m_menuBar = MenuBar::initWithMenuHandler(self, navigationController(), navigationItem(), m_hasAddButton,
                                             storyboard());
}

void RootViewController::addMenuGesture() {
    if (m_menuGesture)
        return; // one band is enough; a second would toggle twice
    std::weak_ptr<RootViewController> weakSelf =
        std::static_pointer_cast<RootViewController>(shared_from_this());
    m_menuGesture = std::make_shared<ui::TapGestureRecognizer>([weakSelf](ui::GestureRecognizer& g) {
        if (g.state() != ui::GestureRecognizerState::Ended)
            return;
        if (auto self = weakSelf.lock())
            self->menuGestureDetected(static_cast<ui::TapGestureRecognizer&>(g));
    });
    // The tap recognises anywhere (the band is checked afterwards), so it must not take
    // taps away from buttons and other views that handle their own touches.
    m_menuGesture->setCancelsTouchesInView(false);
    view()->addGestureRecognizer(m_menuGesture);
}

void RootViewController::removeTapToCurlGesture(ui::PageViewController& pageViewController) {
    for (const auto& recognizer : pageViewController.gestureRecognizers()) {
        if (!std::dynamic_pointer_cast<ui::TapGestureRecognizer>(recognizer))
            continue;
        view()->removeGestureRecognizer(recognizer);
        // The recogniser is taken off the root's view and the page view alike. isViewLoaded is
        // asked first so that this doesn't load the page view early.
        if (pageViewController.isViewLoaded())
            pageViewController.view()->removeGestureRecognizer(recognizer);
        return;
    }
}

const std::shared_ptr<PrintController>& RootViewController::printController() {
    if (!m_printController)
        m_printController = PrintController::create();
    return m_printController;
}

std::shared_ptr<ui::AlertController> RootViewController::createAlertControllerNoPermission() {
    auto alert = ui::AlertController::alertControllerWithTitle(
        foundation::localizedString("NO_ACCESS_TITLE"), foundation::localizedString("NO_ACCESS_MESSAGE"),
        ui::AlertControllerStyle::Alert);
    // The alert owns its action and the action its block, so a strong capture would be a cycle
    // that keeps the alert alive.
    std::weak_ptr<ui::AlertController> weakAlert = alert;
    alert->addAction(
        ui::AlertAction::actionWithTitle(ui::platformText("OK"), ui::AlertActionStyle::Default, [weakAlert](ui::AlertAction&) {
            if (auto a = weakAlert.lock())
                a->dismissViewControllerAnimated(true);
            ui::Application::sharedApplication().openURL(ui::Application::OpenSettingsURLString, {}, {});
        }));
    return alert;
}

// Left at 23:50 and opened again at 00:10, the calendar days differ and the pages reload; from
// 9:00 to 17:00 on one day they stay, unless access changed. Both values are stored before
// turnToToday, so the next activation compares with the state just loaded.
void RootViewController::appDidBecomeActive(const foundation::Notification&) {
    if (m_menuBar)
        m_menuBar->updateButtonTitles();
    auto now = foundation::Date::now();
    // Access granted (or taken away) while away: the pages were built without the calendars.
    const bool authorized = EventStoreSingleton::isAuthorized();
    if (!CalendarUtil::isSameDay(now, m_lastToday) || authorized != m_wasAuthorized) {
        m_lastToday = now;
        m_wasAuthorized = authorized;
        turnToToday();
    }
}

void RootViewController::keepWhilePresenting(const std::vector<std::shared_ptr<ui::ViewController>>& pages) {
    if (pages.empty() || !presentedViewController())
        return;
    // A non-empty list means a callback is already waiting, so later pages join the list and are
    // released together with the first ones.
    const bool waiting = !m_keptPages.empty();
    m_keptPages.insert(m_keptPages.end(), pages.begin(), pages.end());
    if (waiting)
        return;
    std::weak_ptr<RootViewController> weakSelf = std::static_pointer_cast<RootViewController>(shared_from_this());
    ui::UnsavedChanges::whenNothingPresented(shared_from_this(), [weakSelf] {
        if (auto self = weakSelf.lock())
            self->m_keptPages.clear();
    });
}

// With a 20-point status bar, a tap at y = 54 is 34 points below it and counts on phones and
// tablets; y = 55 to 82 counts on tablets alone, and lower taps do nothing. A tap inside the
// status bar gives a negative distance and falls into the narrow band.
void RootViewController::menuGestureDetected(ui::TapGestureRecognizer& recognizer) {
    double y = std::trunc(recognizer.locationInView(view()).y);
    ui::Rect statusBar = ui::Application::statusBarFrame();
    double statusBarHeight = std::min(statusBar.width(), statusBar.height());
    double distance = std::trunc(y - statusBarHeight);

    bool counts = false;
    if (distance <= MenuTapBandPhone)
        counts = foundation::Platform::isPhone() || foundation::Platform::isTablet();
    else if (distance <= MenuTapBandTablet)
        counts = foundation::Platform::isTablet();
    if (!counts)
        return;

    auto nav = navigationController();
    if (!nav)
        return; // no bar to show or hide
    bool hidden = !nav->isNavigationBarHidden();
    nav->setNavigationBarHidden(hidden, true);
    menuChange(hidden);
}

void RootViewController::viewWillAppear(bool animated) {
    if (auto nav = navigationController())
        nav->setToolbarHidden(true);
    ui::ViewController::viewWillAppear(animated);
}

// An inset of 44 followed by one of 20 still gives 44, so the margin doesn't shrink again. A
// portrait or square window gets 0, but the stored maximum stays and applies again in landscape.
double RootViewController::horizontalInsetOfPages(const ui::View& pageView, ui::Size windowSize) {
    if (foundation::Platform::systemVersion() < 11 || windowSize.width <= windowSize.height)
        return 0;
    const ui::EdgeInsets insets = ui::safeAreaInsetsOfView(pageView);
    m_maxHorizontalInset =
        std::max(m_maxHorizontalInset, static_cast<int32_t>(std::trunc(std::max(insets.left, insets.right))));
    return m_maxHorizontalInset;
}

// With three turns waiting a fourth is dropped, yet the answer is still true: the caller must not
// turn the page itself while another turn runs.
bool RootViewController::queueTurnWhileTurning(bool turning, std::function<void()> turn) {
    if (!turning)
        return false;
    if (m_queuedTurns.size() < MaxQueuedTurns)
        m_queuedTurns.push_back(std::move(turn));
    return true;
}

void RootViewController::runQueuedTurn() {
    if (m_queuedTurns.empty())
        return;
    std::weak_ptr<ViewController> weakSelf = shared_from_this();
    foundation::dispatch::main().async([weakSelf] {
        auto self = std::dynamic_pointer_cast<RootViewController>(weakSelf.lock());
        if (!self || self->m_queuedTurns.empty())
            return;
        // Taken off the queue before it runs, because a turn may find the pages turning again and
        // queue itself anew. One call runs one turn; the end of that turn asks for the next.
        auto turn = std::move(self->m_queuedTurns.front());
        self->m_queuedTurns.pop_front();
        turn();
    });
}

bool RootViewController::handleMenuKey(const ui::KeyEvent& key) {
    // Sync comes before the menu bar check, so S works without a bar, and it counts as handled
    // even when there is no sync controller.
    if (key.key == "S") {
        if (auto sync = SyncController::shared())
            sync->syncNow();
        return true;
    }
    auto bar = menuBar();
    if (!bar)
        return false;
    if (key.key == "M")
        bar->menuMonthViewAction();
    else if (key.key == "F")
        bar->menuSearchAction();
    else if (key.key == "R")
        bar->menuRemindersAction();
    else
        return false;
    return true;
}
