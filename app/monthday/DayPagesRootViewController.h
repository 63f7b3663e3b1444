#pragma once

#include "app/monthday/DayModelController.h"
#include "app/navigation/RootViewController.h"
#include "app/navigation/WeekData.h"
#include "platform/foundation/Date.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Window.h"
#include "platform/ui/controllers/PageViewController.h"
#include "platform/ui/controllers/Storyboard.h"

#include <cstdint>
#include <memory>
#include <vector>

class DayViewController;

// The day pages: single days turned with a page curl, two side by side on a
// tablet (the chosen day on the left) and one on a phone. Pushed by a week
// page with the tapped date; the navigation bar's back button returns.
class DayPagesRootViewController : public RootViewController, public ui::PageViewControllerDelegate {
public:
    DayPagesRootViewController();
    ~DayPagesRootViewController() override;

    // The day shown first (any moment of it); today unless set before the view loads.
    foundation::Date startDate() const { return m_startDate; }
    void setStartDate(foundation::Date date);

    const std::shared_ptr<ui::PageViewController>& pageViewController() const { return m_pageViewController; }
    // Made on first use with the root's pages state.
    const std::shared_ptr<DayModelController>& modelController();
    // The day pages on show, first (left) page first.
    std::vector<std::shared_ptr<DayViewController>> shownDayPages() const;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    ui::StatusBarStyle preferredStatusBarStyle() const override { return ui::StatusBarStyle::LightContent; }

    // --- Showing days ---
    // The day on the first page; on a tablet the following day beside it.
    void loadPagesForDate(foundation::Date date);
    // Closes whatever this root presents and shows today.
    void loadFirstPages() override;
    void turnToToday() override;
    void updateEvents() { loadFirstPages(); }

    // --- Menu ---
    void menuTodayAction() override { loadFirstPages(); }
    void menuGoToDate(foundation::Date date) override { loadPagesForDate(date); }
    // The new-event editor on the first shown day, or the no-access alert.
    void menuAddAction() override;
    // Two days back or forward: the previous or next pair on a tablet.
    void menuBackButtonAction() override;
    void menuForwardButtonAction() override;
    // These day pages as a PDF, printed or opened.
    void menuPrintAction() override;

    // A press of a second anywhere returns to today.
    void addTodayGesture();
    void todayGestureDetected(ui::GestureRecognizer& recognizer);

    void appDidBecomeActive(const foundation::Notification& notification) override;
    void versionSpecificSetup();
    // Below the status and navigation bars, clear of the side insets in landscape.
    void setFrameWithMenu();

    // --- Page turns ---
    void willTransitionToViewControllers(ui::PageViewController& pvc, const ui::ViewControllers& pending) override;
    void didFinishAnimating(ui::PageViewController& pvc, bool finished, const ui::ViewControllers& previous,
                            bool completed) override;
    ui::PageViewControllerSpineLocation spineLocationForInterfaceOrientation(ui::PageViewController& pvc,
                                                                             ui::InterfaceOrientation orientation) override;

    // Desktop keys while the day pages are on top: Left/Right and PageUp/PageDown turn
    // a page (a pair on a tablet), T or Home shows today, M the month pages, F the search, S a sync,
    // Escape goes back to the week. Turns asked for during a turn wait for it.
    // True when the key was used.
    bool handleKey(const ui::KeyEvent& key);
    // The wheel, either way, turns a page per notch once enough has gathered.
    bool handleScroll(double dx, double dy);

    // Touches that reach the root itself go nowhere.
    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;

private:
    std::shared_ptr<ui::Storyboard> pageStoryboard();
    void presentNoAccessAlert();
    void showDaysFrom(int32_t days);

    foundation::Date m_startDate;
    std::shared_ptr<ui::PageViewController> m_pageViewController;
    std::shared_ptr<DayModelController> m_modelController;
    std::shared_ptr<ui::LongPressGestureRecognizer> m_todayGesture;
    std::shared_ptr<ui::Storyboard> m_ownStoryboard;
    void turnDayPage(bool forward);

    bool m_noAccessAlertPending = false;
    double m_scrollGathered = 0;
};
