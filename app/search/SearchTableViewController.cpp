/*
 * Runs a title search over the calendar in the background and shows the growing result list in a
 * table. startSearch numbers each search and sends it to a background queue, where the loop cuts
 * the year range into windows. For each window windowSearch queries the store, filters by title
 * and sorts, then publish adds the matches to the result array on the main thread, from which the
 * table methods fill their rows. A search compares its own number with m_searchCount under m_lock
 * and gives up once they differ. Deletions and changed settings come in through startSearch as
 * well.
 */
#include "app/search/SearchTableViewController.h"

#include "app/search/SearchOrder.h"
#include "app/search/SearchResultCell.h"
#include "app/search/TitleMatcher.h"
#include "core/CalendarUtil.h"
#include "core/EventStoreSingleton.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/settings/SettingsViewController.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/controllers/NavigationBar.h"
#include "platform/ui/controllers/NavigationController.h"
#include "platform/ui/controllers/NavigationItem.h"

#include <algorithm>
#include <mutex>

using foundation::Date;

namespace {

constexpr const char* kSearchBack = "pref_search_back";
constexpr const char* kSearchAhead = "pref_search_ahead";
constexpr const char* kEndTime = "pref_endTime";
// The black circle that carries the calendar's colour.
constexpr const char* kCircle = "\u25CF";

// A broken or absurd setting must not make a search walk for ever.
constexpr int64_t kMaxYears = 100;

// Gives the number of years to search on one side of today, held between 0 and kMaxYears: a stored
// 250 becomes 100 and a stored -3 becomes 0.
int64_t yearsFromDefaults(const char* key) {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // An unset key means one year. It is told apart from a stored 0, which leaves that side of
    // today out of the search.
    if (!defaults.objectForKey(key))
        return 1;
    return std::clamp<int64_t>(defaults.integerForKey(key), 0, kMaxYears);
}

} // namespace

SearchTableViewController::SearchTableViewController() : ui::TableViewController(ui::TableViewStyle::Plain) {}

SearchTableViewController::~SearchTableViewController() = default;

// ---------------------------------------------------------------- state under the lock

std::string SearchTableViewController::currentFilter() const {
    // The string is copied while the lock is held, so the caller's copy stays whole even if
    // startSearch replaces the filter meanwhile.
    std::lock_guard guard(m_lock);
    return m_currentFilter;
}

int64_t SearchTableViewController::searchCount() const {
    std::lock_guard guard(m_lock);
    return m_searchCount;
}

int64_t SearchTableViewController::numberOfYearsBack() const {
    std::lock_guard guard(m_lock);
    return m_numberOfYearsBack;
}

int64_t SearchTableViewController::numberOfYearsAhead() const {
    std::lock_guard guard(m_lock);
    return m_numberOfYearsAhead;
}

std::shared_ptr<EventStoreSingleton> SearchTableViewController::storeAccess() const {
    // The returned pointer shares ownership, so a search can go on using its store access after a
    // newer search has replaced the member.
    std::lock_guard guard(m_lock);
    return m_storeAccess;
}

// Both counts are read under one lock, so a search cannot pair an old count with a new one while
// userDefaultsChanged stores them.
void SearchTableViewController::readYearCounts(int64_t& back, int64_t& ahead) const {
    std::lock_guard guard(m_lock);
    back = m_numberOfYearsBack;
    ahead = m_numberOfYearsAhead;
}

// Compares numbers and not texts: after typing "ab", "abc" and "ab" again, the first search is out
// of date although its text equals the filter.
bool SearchTableViewController::isCurrentFilter(int64_t searchCount) const {
    std::lock_guard guard(m_lock);
    return searchCount == m_searchCount;
}

// ---------------------------------------------------------------- set-up

void SearchTableViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    auto root = view();
    auto table = tableView();

    auto bar = std::make_shared<ui::SearchBar>(ui::Rect{0, 0, root->bounds().width(), ui::SearchBar::DefaultHeight});
    bar->setPlaceholder(foundation::localizedString("SEARCH_PLACEHOLDER"));
    root->addSubview(bar);
    // Only a weak pointer is kept, as the root view holds the bar among its subviews.
    m_searchBar = bar;
    // shared_from_this needs a screen that a shared_ptr already owns, so this wiring cannot move
    // into the constructor.
    auto self = std::static_pointer_cast<SearchTableViewController>(shared_from_this());
    bar->setDelegate(std::static_pointer_cast<ui::SearchBarDelegate>(self));
    m_searchResultArray.clear();

    // The Done handler and the settings observer lock this pointer before use. A strong one would
    // keep the screen alive for as long as the handlers exist.
    std::weak_ptr<SearchTableViewController> weakSelf = self;
    navigationItem()->setRightBarButtonItem(
        ui::BarButtonItem::initWithBarButtonSystemItem(ui::BarButtonSystemItem::Done, [weakSelf](ui::BarButtonItem&) {
            if (auto screen = weakSelf.lock())
                screen->doneAction();
        }));
    navigationItem()->setTitle(foundation::localizedString("SEARCH_TITLE"));

    // The spinner sits in the middle of the search bar, hidden while stopped.
    m_activityIndicatorView = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::Gray);
    m_activityIndicatorView->setHidesWhenStopped(true);
    m_activityIndicatorView->setFrame({{0, 0}, m_activityIndicatorView->intrinsicContentSize()});
    ui::Rect barBounds = bar->bounds();
    // In a bar 320 wide the centre is at x = 160. The flexible left and right margins set below
    // keep it in the middle when the bar's width changes.
    m_activityIndicatorView->setCenter({barBounds.origin.x + barBounds.width() / 2,
                                        barBounds.origin.y + barBounds.height() / 2});
    m_activityIndicatorView->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
    bar->addSubview(m_activityIndicatorView);

    bar->becomeFirstResponder();

    table->setKeyboardDismissMode(ui::ScrollViewKeyboardDismissMode::OnDrag);
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    // Thousands of results: only rows in view are measured after each window.
    table->setEstimatedRowHeight(40);
    table->registerPrototype(SearchResultCell::ReuseIdentifier,
                             [](const std::string&) { return std::make_shared<SearchResultCell>(); });

    addNavigationbarButtons();

    m_settingsObserver = foundation::NotificationCenter::defaultCenter().addObserver(
        settings::SettingsViewController::ValueChangedNotification, nullptr,
        [weakSelf](const foundation::Notification& note) {
            if (auto screen = weakSelf.lock())
                screen->userDefaultsChanged(note);
        });

    // The settings are read before the lock is taken, so it is held only for the assignments.
    int64_t back = yearsFromDefaults(kSearchBack);
    int64_t ahead = yearsFromDefaults(kSearchAhead);
    std::lock_guard guard(m_lock);
    m_numberOfYearsBack = back;
    m_numberOfYearsAhead = ahead;
    // Counting starts at 0, so the first search gets number 1 and a last completed search of 0
    // means that none has finished.
    m_searchCount = 0;
}

void SearchTableViewController::viewDidLayoutSubviews() {
    // The table's own inset handling is replaced: the search bar sits between
    // the navigation bar and the table.
    ui::ViewController::viewDidLayoutSubviews();
    auto root = view();
    auto table = tableView();
    auto bar = searchBar();
    if (!table || !bar)
        return;
    // Top is the part of the view that the navigation bar covers. It stays 0 when there is no
    // visible bar or the view is not in a window.
    double top = 0;
    auto nav = navigationController();
    if (nav && !nav->isNavigationBarHidden() && root->window()) {
        auto navBar = nav->navigationBar();
        // Both rectangles are converted to window coordinates so that they can be compared. With
        // the bar ending at 64, a view starting at 0 gets a top of 64, and a view starting at 64
        // gets 0.
        ui::Rect barRect = navBar->convertRect(navBar->bounds(), nullptr);
        ui::Rect viewRect = root->convertRect(root->bounds(), nullptr);
        top = std::max(0.0, barRect.maxY() - viewRect.minY());
    }
    ui::Rect b = root->bounds();
    bar->setFrame({0, top, b.width(), ui::SearchBar::DefaultHeight});
    double tableTop = top + ui::SearchBar::DefaultHeight;
    table->setFrame({0, tableTop, b.width(), std::max(0.0, b.height() - tableTop)});
    // The table's frame already begins below both bars, so a top inset would push the rows down a
    // second time. The bottom inset is left as it is.
    if (table->contentInset().top != 0)
        table->setContentInset({0, 0, table->contentInset().bottom, 0});
}

void SearchTableViewController::addNavigationbarButtons() {
    // The screen holds the button and the button holds the handler, so a strong pointer here would
    // form a cycle that never frees the screen.
    std::weak_ptr<SearchTableViewController> weakSelf =
        std::static_pointer_cast<SearchTableViewController>(shared_from_this());
    m_settingsButton = ui::BarButtonItem::initWithImage(ui::Image::imageNamed("barButtonSettings"),
                                                        ui::BarButtonItemStyle::Plain, [weakSelf](ui::BarButtonItem&) {
                                                            if (auto screen = weakSelf.lock())
                                                                screen->menuSettingsAction();
                                                        });
    navigationItem()->setLeftBarButtonItems({m_settingsButton});
}

// Nothing is handed back from the settings screen directly: changed values arrive through the
// notification that userDefaultsChanged handles.
void SearchTableViewController::menuSettingsAction() {
    auto nav = navigationController();
    if (!nav)
        return;
    auto screen = std::make_shared<settings::SettingsViewController>();
    screen->setPreferredContentSize(SettingsContentSize);
    nav->pushViewController(screen, true);
}

void SearchTableViewController::doneAction() {
    // Running searches have nothing left to show.
    {
        std::lock_guard guard(m_lock);
        // Raising the count without starting a search makes every number handed out so far out of
        // date, so running searches stop at their next check and windows already queued are
        // dropped.
        ++m_searchCount;
    }
    // The overtaken search will not reach the code that stops the spinner, so it is stopped here.
    if (m_activityIndicatorView)
        m_activityIndicatorView->stopAnimating();
    if (auto d = delegate())
        d->searchViewDidFinish(*this);
}

// ---------------------------------------------------------------- searching

void SearchTableViewController::textDidChange(ui::SearchBar&, const std::string& searchText) {
    startSearch(searchText);
}

// Main thread only. Typing, a deletion in the event viewer and a changed year range all start
// their search here.
void SearchTableViewController::startSearch(const std::string& text) {
    int64_t n = 0;
    {
        // The text and its number change together under the lock, so no reader sees the new number
        // with the old filter.
        std::lock_guard guard(m_lock);
        m_currentFilter = text;
        n = ++m_searchCount;
    }
    {
        // The singleton is read here, on the main thread, where it may be renewed.
        auto access = EventStoreSingleton::sharedInstance();
        // The lock is taken only after the singleton has been fetched, so search threads do not
        // wait for that call.
        std::lock_guard guard(m_lock);
        m_storeAccess = std::move(access);
    }
    auto self = std::static_pointer_cast<SearchTableViewController>(shared_from_this());
    // Counted before the hand-over and taken back in the main-thread block below, also when the
    // search is skipped or overtaken.
    ++m_running;
    foundation::dispatch::global().async([self, text, n]() mutable {
        // A search that was overtaken while still waiting in the queue ends here without touching
        // the store.
        if (self->isCurrentFilter(n))
            self->searchAndUpdateTableWithSearchText(text, n);
        // The screen is let go on the main thread: its views may not die here.
        foundation::dispatch::main().async([self = std::move(self)] { --self->m_running; });
    });
}

void SearchTableViewController::searchAndUpdateTableWithSearchText(const std::string& searchText,
                                                                   int64_t andSearchCount) {
    if (searchText.empty()) {
        // Waiting for the main thread is only possible from another thread; called on the main
        // thread this would block for ever. The plain this pointer is enough because the caller
        // holds the screen until the block has run.
        foundation::dispatch::main().sync([this, andSearchCount] {
            // An older empty search must not clear what a newer one shows.
            if (!isCurrentFilter(andSearchCount))
                return;
            m_searchResultArray.clear();
            m_publishedWindows = 0;
            if (m_activityIndicatorView)
                m_activityIndicatorView->stopAnimating();
            if (auto table = tableView())
                table->reloadData();
        });
        return;
    }
    // Queued before any window's matches, so the spinner starts before the first results appear.
    foundation::dispatch::main().async(
        [self = std::static_pointer_cast<SearchTableViewController>(shared_from_this()), andSearchCount] {
            if (self->isCurrentFilter(andSearchCount) && self->m_activityIndicatorView)
                self->m_activityIndicatorView->startAnimating();
        });
    // Starting from midnight puts the window borders between days, so the events of one day come
    // from one window and are sorted together.
    bool complete = searchAndUpdateTableLoopWithSearchText(searchText, andSearchCount, CalendarUtil::getTodayMidnight());
    // When a newer search has taken over, the spinner belongs to that one and must keep turning.
    if (complete && isCurrentFilter(andSearchCount)) {
        // Queued behind the windows' matches, so it runs once all of them are shown.
        foundation::dispatch::main().sync([this, andSearchCount] {
            if (!isCurrentFilter(andSearchCount))
                return;
            if (m_activityIndicatorView)
                m_activityIndicatorView->stopAnimating();
            // Stored last, so whoever sees this number also finds the matches of all its windows
            // in the result array.
            m_lastCompleted.store(andSearchCount);
        });
    }
}

bool SearchTableViewController::searchAndUpdateTableLoopWithSearchText(const std::string& searchText,
                                                                       int64_t andSearchCount, Date withStartDate) {
    int64_t back = 1, ahead = 1;
    readYearCounts(back, ahead);
    auto calendar = foundation::Calendar::current();
    // Both ends are counted in calendar years from the start date: with one year each way, 10 June
    // 2024 gives 10 June 2023 to 10 June 2025.
    const Date rangeStart = calendar.dateByAddingUnit(foundation::CalendarUnit::Year, -back, withStartDate);
    const Date rangeEnd = calendar.dateByAddingUnit(foundation::CalendarUnit::Year, ahead, withStartDate);
    auto access = storeAccess();
    if (!access)
        return true;
    const auto eventStore = access->sharedEventStore();
    // The matcher is built once from the search text and reused for every window.
    const TitleMatcher matcher(searchText);

    Date windowEnd = rangeEnd;
    Date windowStart = calendar.dateByAddingUnit(foundation::CalendarUnit::Day, -WindowDays, rangeEnd);
    bool first = true;
    // The range from 10 June 2023 to 10 June 2025 has 731 days, which makes 104 full windows and a
    // last one of 3 days, clipped to begin at rangeStart.
    while (rangeStart < windowEnd) {
        Date start = windowStart < rangeStart ? rangeStart : windowStart;
        // The last argument is true only for the window that begins at rangeStart. Events already
        // running at that point have no earlier window that could list them.
        if (!windowSearch(start, windowEnd, eventStore, first, matcher, andSearchCount, !(rangeStart < start)))
            return false;
        first = false;
        // Both borders move back by the same calendar days, so each window ends where the one
        // before it began. Fixed lengths in seconds would shift the borders off midnight when the
        // clocks change.
        windowEnd = calendar.dateByAddingUnit(foundation::CalendarUnit::Day, -WindowDays, windowEnd);
        windowStart = calendar.dateByAddingUnit(foundation::CalendarUnit::Day, -WindowDays, windowStart);
    }
    return true;
}

bool SearchTableViewController::searchAndUpdateTableForRange(Date range, Date endDate,
                                                             const std::shared_ptr<store::EventStore>& eventStore,
                                                             bool first, const std::string& searchText,
                                                             int64_t andSearchCount) {
    // A window searched on its own has no neighbour to list events that began earlier, so they are
    // kept.
    return windowSearch(range, endDate, eventStore, first, TitleMatcher(searchText), andSearchCount, true);
}

bool SearchTableViewController::windowSearch(Date start, Date end, const std::shared_ptr<store::EventStore>& eventStore,
                                             bool first, const TitleMatcher& matcher, int64_t searchCount,
                                             bool keepEarlier) {
    std::vector<EventPtr> matches;
    auto access = storeAccess();
    auto calendars = access ? access->getCalendarArray() : std::vector<store::CalendarPtr>{};
    // Without calendars the store is not asked, yet the empty result is still handed over, so that
    // a first window clears the previous search's rows.
    if (!calendars.empty() && eventStore) {
        auto events = eventStore->eventsMatchingPredicate(
            eventStore->predicateForEventsWithStartDate(start, end, calendars));
        // The number is checked again after the store query, since the user may have typed on
        // while it ran.
        if (!isCurrentFilter(searchCount))
            return false;
        // An event from 3 to 20 March overlaps the windows starting on the 15th, the 8th and the
        // 1st. It began before the first two, so only the window from the 1st lists it.
        for (auto& event : events)
            // A span of several weeks overlaps several windows: it is listed once, where it begins.
            if (event && (keepEarlier || !(event->startDate() < start)) && matcher.matches(event->title()))
                matches.push_back(std::move(event));
        if (!isCurrentFilter(searchCount))
            return false;
        // Sorting within the window is enough: windows come from the latest to the earliest, so
        // appending them keeps the whole list in order.
        SearchOrder::sortNewestDayFirst(matches);
    }
    if (!isCurrentFilter(searchCount))
        return false;
    // Handed over without waiting: the main queue keeps the windows in order,
    // and the search does not stall behind the table's redraws.
    foundation::dispatch::main().async(
        [self = std::static_pointer_cast<SearchTableViewController>(shared_from_this()),
         matches = std::move(matches), first, searchCount]() mutable {
            // Checked again here: a newer search may have started since the hand-over.
            if (self->isCurrentFilter(searchCount))
                self->publish(std::move(matches), first, searchCount);
        });
    return true;
}

void SearchTableViewController::publish(std::vector<EventPtr> matches, bool first, int64_t searchCount) {
    // Comparing with the last entry is enough to list each search once, because the numbers only
    // rise and an overtaken search does not get here again.
    if (m_publishingSearches.empty() || m_publishingSearches.back() != searchCount)
        m_publishingSearches.push_back(searchCount);
    m_publishedWindows = first ? 1 : m_publishedWindows + 1;
    if (first) {
        // The old rows stay on screen until this point, so the table does not go blank between a
        // keystroke and the first window.
        m_searchResultArray = std::move(matches);
        // The first matches (or the emptied list) show at once.
        if (auto table = tableView())
            table->reloadData();
        return;
    }
    // An empty window is counted above but needs no reload, as the rows are unchanged.
    if (matches.empty())
        return;
    m_searchResultArray.insert(m_searchResultArray.end(), std::make_move_iterator(matches.begin()),
                               std::make_move_iterator(matches.end()));
    // Windows that arrive together share one reload, queued behind them.
    if (m_reloadPending)
        return;
    // If three windows are already queued, the first one queues the reload behind the other two
    // and they find the flag set, so the table is redrawn once for all three.
    m_reloadPending = true;
    foundation::dispatch::main().async(
        [weakSelf = std::weak_ptr<SearchTableViewController>(
             std::static_pointer_cast<SearchTableViewController>(shared_from_this()))] {
            auto self = weakSelf.lock();
            if (!self)
                return;
            // Cleared before the reload, so that the next window to arrive can queue a new one.
            self->m_reloadPending = false;
            if (auto table = self->tableView())
                table->reloadData();
        });
}

// ---------------------------------------------------------------- rows

ui::AttributedString SearchTableViewController::makeAttributedText(const std::string& text) {
    ui::AttributedString styled(text);
    // The range is given in bytes of the string and covers the whole text.
    styled.addAttribute(ui::AttributeName::Font, ui::Font::systemFontOfSize(FontSize), {0, text.size()});
    return styled;
}

std::string SearchTableViewController::eventLine(const store::Event& event, bool showEndTime) {
    // The three parts stay empty for an all-day event, which gives "● Title". A timed event gives
    // "● 9:00 - 10:30 Title", with the times as getTimeFor writes them.
    std::string start, endPart, separator;
    if (!event.isAllDay()) {
        start = CalendarUtil::getTimeFor(event.startDate());
        // An end on another day is left out, because a bare time would read as one on the starting
        // day: 23:00 to 01:00 shows only 23:00.
        if (showEndTime && CalendarUtil::isSameDay(event.startDate(), event.endDate()))
            endPart = " - " + CalendarUtil::getTimeFor(event.endDate());
        separator = " ";
    }
    return std::string(kCircle) + " " + start + endPart + separator + event.title() + "\n";
}

std::string SearchTableViewController::headingText(Date date) {
    foundation::DateFormatter formatter;
    formatter.setDateStyle(foundation::DateFormatterStyle::Long);
    formatter.setTimeStyle(foundation::DateFormatterStyle::None);
    return formatter.stringFromDate(date);
}

bool SearchTableViewController::headingShownAt(size_t row) const {
    // The first row has no row above it to compare with. A row outside the list also counts as
    // having a heading, which keeps the lookup below in bounds.
    if (row == 0 || row >= m_searchResultArray.size())
        return true;
    // Works because the list is sorted by day: rows on 12, 12 and 11 May give heading, none,
    // heading. Appending a window leaves the answers for earlier rows unchanged.
    return !CalendarUtil::isSameDay(m_searchResultArray[row]->startDate(), m_searchResultArray[row - 1]->startDate());
}

int64_t SearchTableViewController::numberOfRowsInSection(ui::TableView&, int64_t) {
    return int64_t(m_searchResultArray.size());
}

std::shared_ptr<ui::TableViewCell> SearchTableViewController::cellForRowAtIndexPath(ui::TableView& tableView,
                                                                                    ui::IndexPath indexPath) {
    auto cell = std::dynamic_pointer_cast<SearchResultCell>(
        tableView.dequeueReusableCellWithIdentifier(SearchResultCell::ReuseIdentifier, indexPath));
    // A row outside the list gets its cell back unfilled.
    if (!cell || indexPath.row < 0 || size_t(indexPath.row) >= m_searchResultArray.size())
        return cell;
    // Entries can be dereferenced without a check, as windowSearch keeps no null events.
    const auto& event = *m_searchResultArray[size_t(indexPath.row)];
    bool showEndTime = foundation::UserDefaults::standardUserDefaults().boolForKey(kEndTime);

    std::string line = eventLine(event, showEndTime);
    ui::AttributedString text = makeAttributedText(line);
    // The circle takes three bytes in UTF-8, so the colour covers bytes 0 to 2 and the rest of the
    // line keeps its own. Without a calendar the circle is not coloured.
    if (const auto& calendar = event.calendar())
        text.addAttribute(ui::AttributeName::ForegroundColor, calendar->color(), {0, std::string(kCircle).size()});
    auto detail = cell->detailLabel();
    // A table 320 wide leaves 290 for the text. heightForRowAtIndexPath takes off the same insets,
    // so both wrap the line alike.
    detail->setPreferredMaxLayoutWidth(std::max(0.0, tableView.bounds().width() - 2 * SearchResultCell::SideInset));
    detail->setAttributedText(text);

    cell->headingLabel()->setText(headingText(event.startDate()));
    // Set on every fill, to the full height or to 0, because a reused cell still has the height of
    // its former row.
    cell->heightConstraint()->setConstant(headingShownAt(size_t(indexPath.row)) ? SearchResultCell::HeadingHeight : 0);
    return cell;
}

double SearchTableViewController::heightForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) {
    if (indexPath.row < 0 || size_t(indexPath.row) >= m_searchResultArray.size())
        return ui::TableViewAutomaticDimension;
    size_t row = size_t(indexPath.row);
    bool showEndTime = foundation::UserDefaults::standardUserDefaults().boolForKey(kEndTime);
    // At least 1, so that the text is measured against a positive width even while the table has
    // none.
    double width = std::max(1.0, tableView.bounds().width() - 2 * SearchResultCell::SideInset);
    // Measured on the same string and font that the cell shows, including the line break at its
    // end. A change to one must be made to the other.
    double text = makeAttributedText(eventLine(*m_searchResultArray[row], showEndTime))
                      .boundingHeightForWidth(width, ui::Font::systemFontOfSize(FontSize));
    // A text 16 high gives 21 + 4 + 16 = 41 in a row with a date band and 20 in one without.
    return (headingShownAt(row) ? SearchResultCell::HeadingHeight : 0) + SearchResultCell::LineInset + text;
}

void SearchTableViewController::didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) {
    if (indexPath.row < 0 || size_t(indexPath.row) >= m_searchResultArray.size())
        return;
    auto viewer = std::make_shared<eventui::EventViewController>();
    viewer->setEvent(m_searchResultArray[size_t(indexPath.row)]);
    viewer->setEventStore(EventStoreSingleton::sharedInstance()->sharedEventStore());
    viewer->setAllowsEditing(true);
    viewer->setDelegate(std::static_pointer_cast<eventui::EventViewDelegate>(
        std::static_pointer_cast<SearchTableViewController>(shared_from_this())));
    viewer->setPreferredContentSize(ContentSize);
    // The member holds the viewer until another result is selected, also after it has left the
    // navigation stack.
    m_detailViewController = viewer;
    if (auto nav = navigationController())
        nav->pushViewController(viewer, true);
}

// ---------------------------------------------------------------- answers

void SearchTableViewController::didCompleteWithAction(eventui::EventViewController&,
                                                      eventui::EventViewAction action) {
    // Only a deletion closes the viewer from here and searches again.
    if (action != eventui::EventViewAction::Deleted)
        return;
    if (auto nav = navigationController())
        nav->popViewControllerAnimated(true);
    // The result array still holds the deleted event, so the same text is searched again under a
    // new number.
    startSearch(currentFilter());
}

void SearchTableViewController::userDefaultsChanged(const foundation::Notification&) {
    int64_t back = yearsFromDefaults(kSearchBack);
    int64_t ahead = yearsFromDefaults(kSearchAhead);
    std::string filter;
    {
        std::lock_guard guard(m_lock);
        // The notification also comes for settings that have nothing to do with the range, and
        // those must not restart the search.
        if (back == m_numberOfYearsBack && ahead == m_numberOfYearsAhead)
            return;
        m_numberOfYearsBack = back;
        m_numberOfYearsAhead = ahead;
        // The filter is copied under the lock, and the search starts only after the lock is
        // released. The new counts must be stored by then, as the search thread reads them in
        // readYearCounts.
        filter = m_currentFilter;
    }
    // With an empty filter no results are on show; the new range is used by the next search.
    if (!filter.empty())
        startSearch(filter);
}
