#pragma once

#include "app/navigation/RootViewController.h"
#include "app/navigation/SwipeDownGesture.h"
#include "app/navigation/WeekData.h"
#include "app/navigation/WeekModelController.h"
#include "app/shell/AppDelegate.h"
#include "app/welcome/InfoViewDelegate.h"
#include "platform/ui/controllers/NavigationController.h"
#include "platform/ui/Window.h"
#include "platform/ui/controllers/PageViewController.h"

#include <cstdint>
#include <memory>

class WeekViewController;

// The first screen: the endless week spread in a page-curl book, with the
// start-up steps (access, welcome, new-item request), jumps to today and to
// any date, the menu bar's gestures and the occasional promotion.
class WeekPagesRootViewController : public RootViewController,
                                    public ui::PageViewControllerDelegate,
                                    public ui::NavigationControllerDelegate,
                                    public InfoViewDelegate {
public:
    WeekPagesRootViewController();
    ~WeekPagesRootViewController() override;

    const std::shared_ptr<ui::PageViewController>& pageViewController() const { return m_pageViewController; }
    const std::shared_ptr<WeekModelController>& modelController();
    SwipeDownGesture& swipeDownGesture() { return m_swipeDownGesture; }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator) override;
    ui::StatusBarStyle preferredStatusBarStyle() const override { return ui::StatusBarStyle::LightContent; }

    // --- Showing spreads ---
    void loadFirstPages() override;
    void turnToToday() override;
    void loadFirstPagesWithAnimation(bool animated);
    void loadPagesWithAnimation(bool animated, int32_t andIndex);
    void loadPagesForDate(foundation::Date date);
    // The left page number of the spread holding `date` (relative to this week).
    static int32_t pageIndexForDate(foundation::Date date);
    void updateEvents() { loadFirstPages(); }
    // The week pages shown now.
    std::vector<std::shared_ptr<WeekViewController>> shownWeekPages() const;

    // --- Menu ---
    void menuTodayAction() override;
    void menuBackButtonAction() override;
    void menuForwardButtonAction() override;
    void menuHideAction() override;
    void menuAddAction() override {}
    void menuGoToDate(foundation::Date date) override { loadPagesForDate(date); }
    void menuChange(bool hidden) override;
    // The screen in front (month page, day pages or this spread) as a PDF, printed or opened.
    void menuPrintAction() override;

    // --- Notifications and start-up ---
    void newItemEvent();
    void todayEvent();
    // An alarm's Open: the event's day, its viewer open.
    void showEvent(const ShowEventRequest& request);
    void addNewItemToday();
    void didBecomeActive();
    void appDidBecomeActive(const foundation::Notification& notification) override;
    void requestAccessCompletion(bool granted);
    void displayAlertNoPermission();
    void resyncCalendarUserDefaults();
    void displayWelcomeScreen();
    void displayAdWithCondition();
    bool adCondition() const;
    void displayAdView();
    void infoViewDidFinish(ui::ViewController& screen) override;

    static std::shared_ptr<ui::PanGestureRecognizer> panRecognizerOfPageViewController(ui::PageViewController& pvc);

    // --- Layout ---
    void setFrameWithMenu();
    void updateDayViewLines();
    void versionSpecificSetup();

    // --- Page-view and navigation delegate ---
    void willTransitionToViewControllers(ui::PageViewController&, const ui::ViewControllers& pending) override;
    void didFinishAnimating(ui::PageViewController&, bool finished, const ui::ViewControllers& previous,
                            bool completed) override;
    ui::PageViewControllerSpineLocation spineLocationForInterfaceOrientation(ui::PageViewController&,
                                                                             ui::InterfaceOrientation) override;
    void willShowViewController(ui::NavigationController&, ui::ViewController& shown, bool animated) override;

    // --- Touches that reach the root's view ---
    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesMoved(const ui::TouchSet& touches, const ui::Event& event) override;

    // --- Desktop input ---
    // Arrow keys and page keys turn, T today, M month, F search, Space/Escape the menu bar,
    // Ctrl+P prints whatever pages are in front.
    bool handleKey(const ui::KeyEvent& key);
    // Horizontal scrolling turns a week once enough has gathered.
    bool handleScroll(double dx, double dy);
    // Sends the window's keys and scrolling that no control takes to this root.
    void attachDesktopInput(ui::Window& window);

private:
    void setMenuHidden(bool hidden, bool animated);
    void turnWeeks(int32_t weeks);

    std::shared_ptr<ui::PageViewController> m_pageViewController;
    std::shared_ptr<WeekModelController> m_modelController;
    SwipeDownGesture m_swipeDownGesture;
    std::vector<foundation::ObserverToken> m_observers;
    double m_scrollGathered = 0;
    bool m_weekStartsOnSunday = false;
    bool m_appearedOnce = false;
    // Whether the calendars could be read when the planner last became active.
    bool m_authorizedWhenShown = false;
};
