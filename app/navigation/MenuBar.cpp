/*
 * Builds the buttons of a page root's navigation bar and routes their taps: page commands go
 * straight to the handler, while side screens are created here, given this bar as delegate where
 * they answer through one, wrapped in a navigation controller and handed to displayNavController.
 * Answers come back through the DidFinish methods, which close the screen with dismissPopover; the
 * settings screen reports through a notification instead. The root, its navigation controller,
 * item and storyboard are held weakly and locked at the moment of use, so a command that arrives
 * after the root is gone presents nothing. The bar itself must be owned by a shared_ptr, because
 * its callbacks and delegates are derived from that ownership.
 */
#include "app/navigation/MenuBar.h"

#include "app/monthday/MonthPagesRootViewController.h"
#include "app/navigation/RootViewController.h"
#include "app/reminders/RemindersTableViewController.h"
#include "app/search/SearchTableViewController.h"
#include "app/welcome/InfoViewController.h"
#include "core/CalendarUtil.h"
#include "core/EventStoreSingleton.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Platform.h"
#include "platform/settings/SettingsViewController.h"
#include "platform/ui/Image.h"
#include "platform/ui/controllers/PresentationController.h"

#include <algorithm>

// Creation is split in two: the object first gets its shared_ptr, then addNavigationbarButtons
// runs. The button callbacks take weak_from_this, which is still empty inside a constructor, so
// buttons built there would never reach the bar.
std::shared_ptr<MenuBar>
MenuBar::initWithMenuHandler(std::weak_ptr<RootViewController> handler,
                             std::weak_ptr<ui::NavigationController> andNavigationController,
                             std::weak_ptr<ui::NavigationItem> andNavigationItem, bool withAddButton,
                             std::shared_ptr<ui::Storyboard> withStoryBoard) {
    // The constructor is private, so std::make_shared could not call it; plain new inside this
    // static member can.
    std::shared_ptr<MenuBar> bar(new MenuBar());
    bar->m_menuHandler = std::move(handler);
    bar->m_navigationController = std::move(andNavigationController);
    bar->m_navigationItem = std::move(andNavigationItem);
    bar->m_hasAddButton = withAddButton;
    // Kept as a weak reference although it arrives as a shared one: someone else has to keep the
    // storyboard alive, or storyboard() falls back to "Main".
    bar->m_storyboard = withStoryBoard;
    bar->addNavigationbarButtons();

    // The observers capture the bar weakly, since a strong capture would let a registered callback
    // keep the bar alive after its root has dropped it.
    std::weak_ptr<MenuBar> weakBar = bar;
    auto& center = foundation::NotificationCenter::defaultCenter();
    bar->m_settingsObserver = center.addObserver(settings::SettingsViewController::WillDismissNotification,
                                                 nullptr, [weakBar](const foundation::Notification& n) {
                                                     if (auto self = weakBar.lock())
                                                         self->settingsClosedNotification(n);
                                                 });
    bar->m_closeAllObserver =
        center.addObserver("QMK_CLOSE_ALL_EVENT", nullptr, [weakBar](const foundation::Notification& n) {
            if (auto self = weakBar.lock())
                self->closeAllEvent(n);
        });
    return bar;
}

MenuBar::~MenuBar() = default;

// ---------------------------------------------------------------- buttons

std::shared_ptr<ui::BarButtonItem> MenuBar::makeButton(const char* imageName, void (MenuBar::*action)()) {
    // The bar owns the button and the button owns this callback, so capturing a shared_ptr here
    // would close a cycle and neither would be freed.
    std::weak_ptr<MenuBar> weakSelf = weak_from_this();
    return ui::BarButtonItem::initWithImage(ui::Image::imageNamed(imageName), ui::BarButtonItemStyle::Plain,
                                            [weakSelf, action](ui::BarButtonItem&) {
                                                // The locked pointer also keeps the bar alive until
                                                // the action returns, even if the action makes the
                                                // root release it.
                                                if (auto self = weakSelf.lock())
                                                    ((*self).*action)();
                                            });
}

// Creates the items, stores them in the fields and then puts them on the navigation item. From the
// right edge inwards, a tablet page with Add gets Add, Today, Print, Month, Search, Reminders,
// Calendars, Help, Settings; a phone page with Add gets Add, Today, Month, Search, Calendars,
// Help, Settings. Calling it again replaces the buttons with new ones, so pointers taken from the
// getters before then are stale.
void MenuBar::addNavigationbarButtons() {
    std::weak_ptr<MenuBar> weakSelf = weak_from_this();
    m_todayButton = ui::BarButtonItem::initWithTitle(
        getCurrentDateShortStyle(), ui::BarButtonItemStyle::Plain, [weakSelf](ui::BarButtonItem&) {
            if (auto self = weakSelf.lock())
                self->menuTodayAction();
        });
    m_monthViewButton = makeButton("barButtonMonthView", &MenuBar::menuMonthViewAction);
    m_searchButton = makeButton("barButtonSearch", &MenuBar::menuSearchAction);
    m_remindersButton = makeButton("barButtonReminders", &MenuBar::menuRemindersAction);
    m_calendarsButton = makeButton("barButtonCalendars", &MenuBar::menuCalendarsAction);
    m_helpButton = makeButton("barButtonHelp", &MenuBar::menuHelpAction);
    m_settingsButton = makeButton("barButtonSettings", &MenuBar::menuSettingsAction);
    m_printButton = ui::BarButtonItem::initWithTitle(foundation::localizedString("PRINT_BUTTON"),
                                                     ui::BarButtonItemStyle::Plain, [weakSelf](ui::BarButtonItem&) {
                                                         if (auto self = weakSelf.lock())
                                                             self->menuPrintAction();
                                                     });

    // The first item sits at the right edge.
    std::vector<std::shared_ptr<ui::BarButtonItem>> right;
    // Exactly one of Add and Hide is made. The other field stays null, and the test of
    // m_hideButton at the end relies on that to decide whether the left side is touched.
    if (m_hasAddButton) {
        m_addButton = ui::BarButtonItem::initWithBarButtonSystemItem(ui::BarButtonSystemItem::Add,
                                                                     [weakSelf](ui::BarButtonItem&) {
                                                                         if (auto self = weakSelf.lock())
                                                                             self->menuAddAction();
                                                                     });
        right.push_back(m_addButton);
    } else {
        m_hideButton = makeButton("barButtonHide", &MenuBar::menuHideAction);
    }
    right.insert(right.end(), {m_todayButton, m_monthViewButton, m_searchButton, m_remindersButton,
                               m_calendarsButton, m_helpButton, m_settingsButton});
    // A phone's day pages have Add and Back as well: no room for the reminders (R opens them there).
    if (foundation::Platform::isPhone() && m_hasAddButton)
        std::erase(right, m_remindersButton);
    // Beside the date; a phone's bar has no room left (Ctrl+P prints there).
    if (!foundation::Platform::isPhone())
        right.insert(std::find(right.begin(), right.end(), m_todayButton) + 1, m_printButton);

    // The fields are filled before this check, so without a navigation item the buttons still
    // exist and can be retitled; they are just not placed on a bar.
    auto item = m_navigationItem.lock();
    if (!item)
        return;
    item->setRightBarButtonItems(std::move(right));
    // With an Add button the left side keeps the navigation controller's back button.
    if (m_hideButton)
        item->setLeftBarButtonItem(m_hideButton);
}

// The title is plain text taken when it was set and does not follow the clock, so this has to be
// called again once the day changes.
void MenuBar::updateButtonTitles() {
    if (m_todayButton)
        m_todayButton->setTitle(getCurrentDateShortStyle());
}

std::string MenuBar::getCurrentDateShortStyle() const {
    if (foundation::Platform::isPhone())
        return CalendarUtil::getCurrentDateVeryShortStyle();
    return CalendarUtil::getCurrentDateShortStyle();
}

// ---------------------------------------------------------------- commands for the root

void MenuBar::menuAddAction() {
    // Here and in the forwards below, the locked handler keeps the root alive for the length of
    // the call, and a root that is already gone turns the command into a no-op.
    if (auto handler = menuHandler())
        handler->menuAddAction();
}

void MenuBar::menuHideAction() {
    if (auto handler = menuHandler())
        handler->menuHideAction();
}

void MenuBar::menuTodayAction() {
    if (auto handler = menuHandler())
        handler->menuTodayAction();
}

void MenuBar::menuPrintAction() {
    if (auto handler = menuHandler())
        handler->menuPrintAction();
}

void MenuBar::menuBackButtonAction() {
    if (auto handler = menuHandler())
        handler->menuBackButtonAction();
}

void MenuBar::menuForwardButtonAction() {
    if (auto handler = menuHandler())
        handler->menuForwardButtonAction();
}

// ---------------------------------------------------------------- side screens

std::shared_ptr<ui::Storyboard> MenuBar::storyboard() const {
    if (auto storyboard = m_storyboard.lock())
        return storyboard;
    return ui::Storyboard::storyboardWithName("Main");
}

// The controller given at creation wins while it lives; otherwise the handler is asked afresh on
// each call, so a root that joins its controller later is still found. Null is a possible answer,
// and callers have to test for it.
std::shared_ptr<ui::NavigationController> MenuBar::navigationController() const {
    if (auto nav = m_navigationController.lock())
        return nav;
    // A root whose view loaded before it joined its navigation controller.
    auto handler = menuHandler();
    return handler ? handler->navigationController() : nullptr;
}

// Returns the base type, so callers downcast to reach the screen's own setters. If the identifier
// yields another class, the cast gives null and the screen is still shown, but without its
// delegate or start values.
std::shared_ptr<ui::ViewController> MenuBar::instantiate(const std::string& identifier) const {
    // An unknown identifier gives null; the storyboard writes the one line about it.
    return storyboard()->instantiateViewControllerWithIdentifier(identifier);
}

// Callers run this before creating their screen and stop on true. Search, reminders and the
// calendar chooser are guarded this way; the month pages, help and settings open without it.
bool MenuBar::presentNoAccessAlertIfNeeded() {
    if (EventStoreSingleton::isAuthorized())
        return false;
    // Without a handler no alert appears, but the result is still true, so the caller opens
    // nothing either way.
    if (auto handler = menuHandler())
        handler->presentViewController(handler->createAlertControllerNoPermission(), true);
    return true;
}

void MenuBar::menuMonthViewAction() {
    auto month = instantiate("MonthPagesRootViewController");
    if (!month)
        return;
    if (auto monthRoot = std::dynamic_pointer_cast<MonthPagesRootViewController>(month)) {
        // The pages start on the first of the current month: opened on 17 March, they are given 1
        // March.
        monthRoot->setStartDate(CalendarUtil::getFirstDayOfMonth(CalendarUtil::getTodayMidnight()));
        // shared_from_this joins the ownership that already exists. A new shared_ptr made from the
        // raw pointer would count separately and delete the bar a second time.
        monthRoot->setDelegate(std::static_pointer_cast<MonthViewDelegate>(shared_from_this()));
    }
    month->setPreferredContentSize(MonthViewSize);
    auto nav = ui::NavigationController::initWithRootViewController(month);
    if (foundation::Platform::isPhone())
        nav->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
    // Passing true skips the popover setup, so on a tablet too the month pages are presented with
    // the navigation controller's own style instead of being anchored at the button.
    displayNavController(nav, m_monthViewButton, true);
}

void MenuBar::menuSearchAction() {
    displaySearchView();
}

void MenuBar::menuRemindersAction() {
    if (presentNoAccessAlertIfNeeded())
        return;
    auto list = instantiate("RemindersView");
    if (!list)
        return;
    if (auto reminders = std::dynamic_pointer_cast<RemindersTableViewController>(list))
        reminders->setDelegate(std::static_pointer_cast<OverdueTableViewDelegate>(shared_from_this()));
    list->setPreferredContentSize(RemindersViewSize);
    displayNavController(ui::NavigationController::initWithRootViewController(list), m_remindersButton);
}

void MenuBar::menuCalendarsAction() {
    menuCalendarChooser();
}

void MenuBar::menuHelpAction() {
    displayInfoView();
}

void MenuBar::menuSettingsAction() {
    menuSettings();
}

void MenuBar::displaySearchView() {
    if (presentNoAccessAlertIfNeeded())
        return;
    auto search = instantiate("SearchView");
    if (!search)
        return;
    if (auto screen = std::dynamic_pointer_cast<SearchTableViewController>(search))
        screen->setDelegate(std::static_pointer_cast<SearchViewDelegate>(shared_from_this()));
    search->setPreferredContentSize(SearchViewSize);
    displayNavController(ui::NavigationController::initWithRootViewController(search), m_searchButton);
}

void MenuBar::menuCalendarChooser() {
    if (presentNoAccessAlertIfNeeded())
        return;
    auto chooser = eventui::CalendarChooser::initWithSelectionStyle(
        eventui::CalendarChooserSelectionStyle::Multiple, eventui::CalendarChooserDisplayStyle::AllCalendars,
        ENTITY_TYPE_QMK, EventStoreSingleton::sharedInstance()->sharedEventStore());
    // Done without Cancel fits the way choices are stored: calendarChooserSelectionDidChange saves
    // a change as soon as it is reported, so by the time the chooser closes there is nothing left
    // to discard.
    chooser->setShowsDoneButton(true);
    chooser->setShowsCancelButton(false);
    chooser->setDelegate(std::static_pointer_cast<eventui::CalendarChooserDelegate>(shared_from_this()));
    chooser->setSelectedCalendars(loadSelectedCalendars());
    auto nav = ui::NavigationController::initWithRootViewController(chooser);
    nav->setPreferredContentSize(CalendarChooserSize);
    displayNavController(nav, m_calendarsButton);
}

void MenuBar::displayInfoView() {
    displayInfoViewWithTitle(foundation::localizedString("WELCOME_TITLE"),
                             foundation::localizedString("WELCOME_HEADING"),
                             foundation::localizedString("WELCOME_MESSAGE"));
}

// Whatever texts the caller passes, the popover is anchored at the Help button. The texts and the
// delegate are set before the screen is presented.
void MenuBar::displayInfoViewWithTitle(const std::string& title, const std::string& andHeader,
                                       const std::string& andMessage) {
    auto screen = instantiate("InfoView");
    if (!screen)
        return;
    if (auto info = std::dynamic_pointer_cast<InfoViewController>(screen)) {
        info->setTextToDisplay(andMessage);
        info->setTitleToDisplay(title);
        info->setHeadingToDisplay(andHeader);
        info->setDelegate(std::static_pointer_cast<InfoViewDelegate>(shared_from_this()));
    }
    screen->setPreferredContentSize(InfoViewSize);
    displayNavController(ui::NavigationController::initWithRootViewController(screen), m_helpButton);
}

// Built directly rather than through the storyboard, and with no delegate: its closing is noticed
// through WillDismissNotification, which leads to settingsClosedNotification.
void MenuBar::menuSettings() {
    auto screen = std::make_shared<settings::SettingsViewController>();
    screen->setShowDoneButton(true);
    screen->setPreferredContentSize(SettingsSize);
    displayNavController(ui::NavigationController::initWithRootViewController(screen), m_settingsButton);
}

// ---------------------------------------------------------------- presentation

void MenuBar::displayNavController(const std::shared_ptr<ui::NavigationController>& nav,
                                   const std::shared_ptr<ui::BarButtonItem>& onButton) {
    displayNavController(nav, onButton, false);
}

// Starts from the button view's frame, converts it and corrects it for an opaque bar. With
// OpaqueBarOffset at 64, a converted y of 20 becomes -44, which lies above the top of the
// handler's content, where the bar is.
ui::Rect MenuBar::anchorRectForButton(const std::shared_ptr<ui::BarButtonItem>& button,
                                      const std::shared_ptr<ui::NavigationController>& presented) const {
    auto buttonView = button ? button->view() : nullptr;
    // A button that is null or has no view yet gives no position, so a fixed 100 by 100 square at
    // the origin stands in and the popover can still be shown.
    if (!buttonView)
        return {0, 0, 100, 100};
    ui::Rect anchor = buttonView->frame();
    // A frame is expressed in its superview's coordinates, so the conversion has to start from the
    // superview, not from the button's own view.
    if (auto superview = buttonView->superview())
        anchor = superview->convertRect(anchor, presented ? presented->view().get() : nullptr);
    // The day root's content starts below its opaque bar.
    if (auto nav = navigationController())
        if (!nav->navigationBar()->isTranslucent())
            anchor.origin.y -= OpaqueBarOffset;
    return anchor;
}

// Common end of the side screens. On a tablet without fullScreen it turns the controller into a
// popover; otherwise it leaves the presentation style as the caller set it. The popover's arrow,
// source view and rectangle are filled in before the presentation starts.
void MenuBar::displayNavController(const std::shared_ptr<ui::NavigationController>& nav,
                                   const std::shared_ptr<ui::BarButtonItem>& onButton, bool fullScreen) {
    // The handler both presents the screen and supplies the popover's source view, so without it
    // nothing can be shown.
    auto handler = menuHandler();
    if (!handler || !nav)
        return;
    if (!foundation::Platform::isPhone() && !fullScreen) {
        ui::Rect anchor = anchorRectForButton(onButton, nav);
        nav->setModalPresentationStyle(ui::ModalPresentationStyle::Popover);
        auto popover = nav->popoverPresentationController();
        // The arrow may point up and no other way, which keeps the popover below the bar button it
        // belongs to.
        popover->setPermittedArrowDirections(ui::PopoverArrowDirectionUp);
        popover->setSourceView(handler->view());
        popover->setSourceRect(anchor);
    }
    handler->presentViewController(nav, true);
}

// Works on whatever the handler presents, so it closes the full-screen month pages and phone
// screens as well as popovers.
void MenuBar::dismissPopover() {
    auto handler = menuHandler();
    if (handler && handler->presentedViewController())
        handler->dismissViewControllerAnimated(true);
}

// ---------------------------------------------------------------- calendar selection

std::vector<store::CalendarPtr> MenuBar::loadSelectedCalendars() {
    return EventStoreSingleton::sharedInstance()->getCalendarArray();
}

void MenuBar::saveSelectedCalendars(const std::vector<store::CalendarPtr>& calendars) {
    EventStoreSingleton::saveCalendars(calendars);
}

void MenuBar::calendarChooserSelectionDidChange(eventui::CalendarChooser& chooser) {
    saveSelectedCalendars(chooser.selectedCalendars());
}

// Saves the final selection once more before closing, so the result does not depend on an earlier
// change having been reported. An empty selection is passed on like any other.
void MenuBar::calendarChooserDidFinish(eventui::CalendarChooser& chooser) {
    saveSelectedCalendars(chooser.selectedCalendars());
    dismissPopover();
}

// ---------------------------------------------------------------- answers of side screens

void MenuBar::infoViewDidFinish(ui::ViewController&) {
    dismissPopover();
}

void MenuBar::searchViewDidFinish(ui::ViewController&) {
    dismissPopover();
}

void MenuBar::overdueViewDidFinish(ui::ViewController&) {
    dismissPopover();
}

// The dismissal is requested first and the root is then told to move, so the chosen day appears
// behind the closing month pages. Without a date the root stays where it was.
void MenuBar::monthViewDidFinish(ui::ViewController&, std::optional<foundation::Date> date) {
    dismissPopover();
    if (date)
        if (auto handler = menuHandler())
            handler->menuGoToDate(*date);
}

// ---------------------------------------------------------------- notifications

void MenuBar::closeAllEvent(const foundation::Notification&) {
    // Popping the pages can release the page root that owns this bar. This reference keeps the bar
    // alive until the function returns, also when it is called directly and not through the
    // observer.
    auto keep = shared_from_this();
    // The presented screen goes before the page stack is popped, and both steps run without
    // animation, so the root page is reached at once.
    if (auto handler = menuHandler())
        if (handler->presentedViewController())
            handler->dismissViewControllerAnimated(false);
    if (auto nav = navigationController())
        nav->popToRootViewControllerAnimated(false);
}

// Decides whether the screen being shown is the settings screen that is closing, and dismisses it
// if so. A notification without an object cannot be matched, so it closes whatever is presented.
void MenuBar::settingsClosedNotification(const foundation::Notification& notification) {
    if (foundation::Platform::isPhone())
        return; // the settings screen closes itself there
    auto handler = menuHandler();
    auto presented = handler ? handler->presentedViewController() : nullptr;
    if (!presented)
        return;
    // Only the settings popover closes; a screen that merely pushed the settings stays.
    if (notification.object) {
        // The notification carries a bare address. Casting to const void* yields the start of the
        // complete object, because with several base classes a ViewController pointer may hold a
        // different address for the same object.
        auto same = [&](const std::shared_ptr<ui::ViewController>& vc) {
            return vc && dynamic_cast<const void*>(vc.get()) == notification.object;
        };
        bool isSettings = same(presented);
        // menuSettings wraps its screen in a navigation controller, so the first page of the stack
        // is compared too. If settings were pushed on top of the reminders list, the first page is
        // the list, nothing matches and the popover stays open. The empty check protects front().
        if (auto nav = std::dynamic_pointer_cast<ui::NavigationController>(presented))
            isSettings =
                isSettings || (!nav->viewControllers().empty() && same(nav->viewControllers().front()));
        if (!isSettings)
            return;
    }
    dismissPopover();
}
