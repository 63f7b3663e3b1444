#pragma once

#include "app/navigation/MenuHandler.h"
#include "app/navigation/WeekData.h"

#include "platform/foundation/Date.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/PageViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/controllers/ViewController.h"

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class MenuBar;
class PrintController;

// The common base of the week, month and day page roots: owns the menu bar,
// returns to today when the application becomes active on a later day,
// toggles the menu bar with a tap at the top edge and builds the no-access
// alert. Subclasses call loadSuper (or loadSuperWithoudMenu) from viewDidLoad.
class RootViewController : public ui::ViewController, public MenuHandler {
public:
    RootViewController();
    ~RootViewController() override;

    // Empty until loadSuper runs.
    const std::shared_ptr<MenuBar>& menuBar() const { return m_menuBar; }
    // Prints for this root (made on first use).
    const std::shared_ptr<PrintController>& printController();
    // When the root last treated a day as today; only its calendar day matters.
    foundation::Date lastToday() const { return m_lastToday; }
    void setLastToday(foundation::Date date) { m_lastToday = date; }
    // Read once by loadSuper: an Add button instead of a Hide button.
    bool hasAddButton() const { return m_hasAddButton; }
    void setHasAddButton(bool hasAddButton) { m_hasAddButton = hasAddButton; }

    // Today is now, and activations reach appDidBecomeActive.
    void loadSuperWithoudMenu();
    // loadSuperWithoudMenu, then the menu bar on the root's navigation controller and item.
    void loadSuper();
    // A single tap on the root's view that toggles the menu bar near the top edge.
    void addMenuGesture();
    // Takes the page-view controller's tap-to-turn recogniser off, so pages turn only by dragging.
    void removeTapToCurlGesture(ui::PageViewController& pageViewController);

    std::shared_ptr<ui::AlertController> createAlertControllerNoPermission() override;

    // Refreshes the Today button; reloads today's pages when the day has changed.
    // Overrides call this at the end of their own handling.
    virtual void appDidBecomeActive(const foundation::Notification& notification);
    // Shows the pages that contain today.
    virtual void loadFirstPages() {}
    // The day changed under the root (midnight, days away): today's pages,
    // leaving every presented screen as it is. By default loadFirstPages.
    virtual void turnToToday() { loadFirstPages(); }
    // After the menu bar was shown or hidden.
    virtual void menuChange(bool hidden) { (void)hidden; }

    void menuGestureDetected(ui::TapGestureRecognizer& recognizer);

    void viewWillAppear(bool animated) override;

    // The largest side inset the pages have had to keep clear of (rounded corners
    // of a landscape window); the pages never grow back under them.
    int32_t maxHorizontalInset() const { return m_maxHorizontalInset; }
    // Whether a page turn is under way, shared with the model controller that makes the pages.
    const std::shared_ptr<PagesState>& pagesState() const { return m_pagesState; }

    // Tap bands below the status bar that toggle the menu bar, in points.
    static constexpr int MenuTapBandPhone = 34;
    static constexpr int MenuTapBandTablet = 62;

protected:
    // The letter keys the spread and the day pages share: M month, F search, R reminders, S sync now.
    bool handleMenuKey(const ui::KeyEvent& key);

    // A turn of the pages starts; and ends, done or given up. Nothing is made while it runs.
    void pagesWillTurn() { m_pagesState->setPageIsAnimating(true); }
    void pagesDidTurn() { m_pagesState->setPageIsAnimating(false); }

    // A key or wheel notch that comes while a page turns waits for it (up to three), so that
    // each one turns a page. True when `turn` was queued rather than left to the caller.
    bool queueTurnWhileTurning(bool turning, std::function<void()> turn);
    // After a turn: the next queued one, from the main queue (not inside the page controller's callback).
    void runQueuedTurn();
    static constexpr size_t MaxQueuedTurns = 3;

    std::shared_ptr<PagesState> m_pagesState = std::make_shared<PagesState>();

    // The side inset for the page view in a window of `windowSize`: the largest
    // so far of its safe-area insets, in landscape only.
    double horizontalInsetOfPages(const ui::View& pageView, ui::Size windowSize);
    // Pages turned away while a screen is presented live on until nothing is:
    // an editor or viewer there may report to one of their day boxes.
    void keepWhilePresenting(const std::vector<std::shared_ptr<ui::ViewController>>& pages);

private:
    std::shared_ptr<MenuBar> m_menuBar;
    std::shared_ptr<PrintController> m_printController;
    int32_t m_maxHorizontalInset = 0;
    foundation::Date m_lastToday;
    bool m_hasAddButton = false;
    bool m_wasAuthorized = false;
    foundation::ObserverToken m_activeObserver;
    std::shared_ptr<ui::TapGestureRecognizer> m_menuGesture;
    std::deque<std::function<void()>> m_queuedTurns;
    std::vector<std::shared_ptr<ui::ViewController>> m_keptPages;
};
