#pragma once

#include "app/monthday/MonthModelController.h"
#include "app/monthday/MonthViewControllerDelegate.h"
#include "app/monthday/MonthViewDelegate.h"
#include "app/navigation/RootViewController.h"
#include "app/navigation/WeekData.h"
#include "platform/foundation/Date.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Window.h"
#include "platform/ui/controllers/PageViewController.h"
#include "platform/ui/controllers/Storyboard.h"

#include <cstdint>
#include <memory>
#include <string>

// The month picker: month pages that flip vertically like a wall calendar,
// one month per turn without end, with Today and Done in the navigation bar.
// It reports a chosen day (or none, for Done) to its delegate, which closes it.
class MonthPagesRootViewController : public RootViewController,
                                     public MonthViewControllerDelegate,
                                     public ui::PageViewControllerDelegate {
public:
    MonthPagesRootViewController();
    ~MonthPagesRootViewController() override;

    // The month shown first (any day of it); the current month unless set before the view loads.
    foundation::Date startDate() const { return m_startDate; }
    void setStartDate(foundation::Date date) { m_startDate = date; }
    std::shared_ptr<MonthViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<MonthViewDelegate> delegate) { m_delegate = std::move(delegate); }

    const std::shared_ptr<ui::PageViewController>& pageViewController() const { return m_pageViewController; }
    // Made on first use, with this root as every page's delegate.
    const std::shared_ptr<MonthModelController>& modelController();
    // The month page on show, or null before the view loads.
    std::shared_ptr<MonthViewController> currentPage() const;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

    // Shows the month of `date` as the only page, without animation.
    void loadPagesForDate(foundation::Date date);
    // Closes whatever this root presents and shows the current month.
    void loadFirstPages() override;
    void turnToToday() override;
    void menuTodayAction() override;
    void updateEvents();
    void menuAddAction() override;
    void doneAction();

    // A month page's arrows and taps.
    void setDate(foundation::Date date) override;
    void dateSelected(foundation::Date date) override;

    // Today's date for the Today button: without the year on a phone.
    static std::string getCurrentDateShortStyle();
    // A press of a second anywhere returns to the current month.
    void addTodayGesture();
    void todayGestureDetected(ui::GestureRecognizer& recognizer);

    void appDidBecomeActive(const foundation::Notification& notification) override;
    void versionSpecificSetup();
    // Below the status and navigation bars on a phone, clear of the side insets in landscape.
    void setFrameWithMenu();

    void willTransitionToViewControllers(ui::PageViewController& pvc, const ui::ViewControllers& pending) override;
    void didFinishAnimating(ui::PageViewController& pvc, bool finished, const ui::ViewControllers& previous,
                            bool completed) override;
    ui::PageViewControllerSpineLocation spineLocationForInterfaceOrientation(ui::PageViewController& pvc,
                                                                             ui::InterfaceOrientation orientation) override;

    // Desktop keys: Up/Down (and Page Up/Down) turn a month, with Shift a year;
    // T or Home shows the current month; Escape is Done. True when the key was used.
    bool handleKey(const ui::KeyEvent& key);

    // Touches that reach the root itself go nowhere.
    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;

private:
    std::shared_ptr<ui::Storyboard> pageStoryboard();
    void presentNoAccessAlert();

    foundation::Date m_startDate;
    std::weak_ptr<MonthViewDelegate> m_delegate;
    std::shared_ptr<ui::PageViewController> m_pageViewController;
    std::shared_ptr<MonthModelController> m_modelController;
    std::shared_ptr<ui::BarButtonItem> m_todayButton;
    std::shared_ptr<ui::LongPressGestureRecognizer> m_todayGesture;
    std::shared_ptr<ui::Storyboard> m_ownStoryboard;
    bool m_noAccessAlertPending = false;
};
