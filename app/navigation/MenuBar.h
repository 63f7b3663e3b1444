#pragma once

#include "app/monthday/MonthViewDelegate.h"
#include "app/reminders/OverdueTableViewDelegate.h"
#include "app/search/SearchViewDelegate.h"
#include "app/welcome/InfoViewDelegate.h"

#include "platform/eventui/CalendarChooser.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/Calendar.h"
#include "platform/ui/controllers/BarButtonItem.h"
#include "platform/ui/controllers/NavigationController.h"
#include "platform/ui/controllers/NavigationItem.h"
#include "platform/ui/controllers/Storyboard.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class RootViewController;

// The buttons of a page root's navigation bar and the commands behind them.
// Page moves go to the root (its menu handler); the side screens (month pages,
// search, calendar chooser, help, settings) are opened here: as popovers at
// their buttons on a tablet, modally on a phone.
class MenuBar : public std::enable_shared_from_this<MenuBar>,
                public InfoViewDelegate,
                public MonthViewDelegate,
                public SearchViewDelegate,
                public OverdueTableViewDelegate,
                public eventui::CalendarChooserDelegate {
public:
    // Builds the buttons on the item and starts listening for close-all and the
    // settings screen closing. References to the root, its navigation
    // controller, item and storyboard are not owning.
    static std::shared_ptr<MenuBar>
    initWithMenuHandler(std::weak_ptr<RootViewController> handler,
                        std::weak_ptr<ui::NavigationController> andNavigationController,
                        std::weak_ptr<ui::NavigationItem> andNavigationItem, bool withAddButton,
                        std::shared_ptr<ui::Storyboard> withStoryBoard);
    ~MenuBar() override;
    MenuBar(const MenuBar&) = delete;
    MenuBar& operator=(const MenuBar&) = delete;

    bool hasAddButton() const { return m_hasAddButton; }
    std::shared_ptr<RootViewController> menuHandler() const { return m_menuHandler.lock(); }

    void addNavigationbarButtons();
    // The Today button shows today's date (after midnight too).
    void updateButtonTitles();
    // Today without the year on a phone, the short date with the year elsewhere.
    std::string getCurrentDateShortStyle() const;

    const std::shared_ptr<ui::BarButtonItem>& todayButton() const { return m_todayButton; }
    const std::shared_ptr<ui::BarButtonItem>& monthViewButton() const { return m_monthViewButton; }
    const std::shared_ptr<ui::BarButtonItem>& searchButton() const { return m_searchButton; }
    const std::shared_ptr<ui::BarButtonItem>& remindersButton() const { return m_remindersButton; }
    const std::shared_ptr<ui::BarButtonItem>& calendarsButton() const { return m_calendarsButton; }
    const std::shared_ptr<ui::BarButtonItem>& helpButton() const { return m_helpButton; }
    const std::shared_ptr<ui::BarButtonItem>& settingsButton() const { return m_settingsButton; }
    const std::shared_ptr<ui::BarButtonItem>& printButton() const { return m_printButton; }
    // Null when the bar has none.
    const std::shared_ptr<ui::BarButtonItem>& addButton() const { return m_addButton; }
    const std::shared_ptr<ui::BarButtonItem>& hideButton() const { return m_hideButton; }

    // Passed on to the handler.
    void menuAddAction();
    void menuHideAction();
    void menuTodayAction();
    void menuBackButtonAction();
    void menuForwardButtonAction();
    void menuPrintAction();
    // Side screens.
    void menuMonthViewAction();
    void menuSearchAction();
    // Every open reminder of the selected calendars (the R key too).
    void menuRemindersAction();
    void menuCalendarsAction();
    void menuHelpAction();
    void menuSettingsAction();

    void menuCalendarChooser();
    void displayInfoView();
    void displayInfoViewWithTitle(const std::string& title, const std::string& andHeader,
                                  const std::string& andMessage);
    void displaySearchView();
    void menuSettings();

    void displayNavController(const std::shared_ptr<ui::NavigationController>& nav,
                              const std::shared_ptr<ui::BarButtonItem>& onButton);
    void displayNavController(const std::shared_ptr<ui::NavigationController>& nav,
                              const std::shared_ptr<ui::BarButtonItem>& onButton, bool fullScreen);
    // Closes what the handler presents, animated; nothing when it presents nothing.
    void dismissPopover();

    std::vector<store::CalendarPtr> loadSelectedCalendars();
    void saveSelectedCalendars(const std::vector<store::CalendarPtr>& calendars);

    // Delegate answers of the side screens.
    void calendarChooserSelectionDidChange(eventui::CalendarChooser& chooser) override;
    void calendarChooserDidFinish(eventui::CalendarChooser& chooser) override;
    void infoViewDidFinish(ui::ViewController& screen) override;
    void searchViewDidFinish(ui::ViewController& search) override;
    void overdueViewDidFinish(ui::ViewController& list) override;
    void monthViewDidFinish(ui::ViewController& monthRoot, std::optional<foundation::Date> date) override;

    void closeAllEvent(const foundation::Notification& notification);
    void settingsClosedNotification(const foundation::Notification& notification);

    // Where a popover's arrow points for a button, in the handler's view (see displayNavController).
    ui::Rect anchorRectForButton(const std::shared_ptr<ui::BarButtonItem>& button,
                                 const std::shared_ptr<ui::NavigationController>& presented) const;

    static constexpr ui::Size MonthViewSize{800, 800};
    static constexpr ui::Size SearchViewSize{400, 1000};
    static constexpr ui::Size RemindersViewSize{400, 1000};
    static constexpr ui::Size CalendarChooserSize{400, 600};
    static constexpr ui::Size InfoViewSize{400, 1000};
    static constexpr ui::Size SettingsSize{400, 620};
    // How far an anchor moves up when the root's content starts below an opaque bar.
    static constexpr double OpaqueBarOffset = 64;

private:
    MenuBar() = default;
    // The root's navigation controller, as given or as it is now.
    std::shared_ptr<ui::NavigationController> navigationController() const;
    // The storyboard side screens come from: the root's, else the process-wide "Main".
    std::shared_ptr<ui::Storyboard> storyboard() const;
    // The screen for an identifier, or null (with one line on the log).
    std::shared_ptr<ui::ViewController> instantiate(const std::string& identifier) const;
    // The no-access alert instead of a screen; true when access is missing.
    bool presentNoAccessAlertIfNeeded();
    std::shared_ptr<ui::BarButtonItem> makeButton(const char* imageName, void (MenuBar::*action)());

    std::weak_ptr<RootViewController> m_menuHandler;
    std::weak_ptr<ui::NavigationController> m_navigationController;
    std::weak_ptr<ui::NavigationItem> m_navigationItem;
    std::weak_ptr<ui::Storyboard> m_storyboard;
    bool m_hasAddButton = false;

    std::shared_ptr<ui::BarButtonItem> m_addButton, m_hideButton;
    std::shared_ptr<ui::BarButtonItem> m_todayButton, m_monthViewButton, m_searchButton, m_remindersButton,
        m_calendarsButton, m_helpButton, m_settingsButton, m_printButton;

    foundation::ObserverToken m_settingsObserver, m_closeAllObserver;
};
