#pragma once

#include "app/search/SearchViewDelegate.h"
#include "platform/eventui/EventViewController.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/Event.h"
#include "platform/store/EventStore.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/controllers/BarButtonItem.h"
#include "platform/ui/controls/ActivityIndicatorView.h"
#include "platform/ui/controls/SearchBar.h"
#include "platform/ui/controls/TableViewController.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class EventStoreSingleton;
class TitleMatcher;

// Finds events whose title contains the text typed into the search bar, over
// a number of years before and after today. Every keystroke starts a search in
// the background that walks the range in seven-day windows from its far end
// backwards and shows each window's matches at once; a newer keystroke makes
// older searches stop at their next check. Selecting a result opens the event
// viewer.
//
// The lock guards the filter, the search count and the year counts, which the
// search threads read. Everything else is touched on the main thread only.
class SearchTableViewController : public ui::TableViewController,
                                  public ui::SearchBarDelegate,
                                  public eventui::EventViewDelegate {
public:
    using EventPtr = std::shared_ptr<store::Event>;

    static constexpr int64_t WindowDays = 7;
    static constexpr ui::Size ContentSize{400, 1000};
    static constexpr ui::Size SettingsContentSize{400, 620};
    static constexpr double FontSize = 13;

    SearchTableViewController();
    ~SearchTableViewController() override;

    std::shared_ptr<SearchViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<SearchViewDelegate> delegate) { m_delegate = std::move(delegate); }

    // Null before the view is loaded.
    std::shared_ptr<ui::SearchBar> searchBar() const { return m_searchBar.lock(); }
    const std::vector<EventPtr>& searchResultArray() const { return m_searchResultArray; }
    const std::shared_ptr<ui::ActivityIndicatorView>& activityIndicatorView() const { return m_activityIndicatorView; }
    const std::shared_ptr<ui::BarButtonItem>& settingsButton() const { return m_settingsButton; }
    const std::shared_ptr<eventui::EventViewController>& detailViewController() const { return m_detailViewController; }
    std::string currentFilter() const;
    int64_t searchCount() const;
    int64_t numberOfYearsBack() const;
    int64_t numberOfYearsAhead() const;

    // Searches started and not yet ended (main thread; tests wait for 0 while running the loop).
    int64_t runningSearches() const { return m_running.load(); }
    // The number of the last search that walked its whole range and showed all of it.
    int64_t lastCompletedSearch() const { return m_lastCompleted.load(); }
    // Main thread: windows shown by the search that shows results now, and the
    // numbers of the searches that have shown windows, in order, each once.
    int64_t publishedWindows() const { return m_publishedWindows; }
    const std::vector<int64_t>& publishingSearches() const { return m_publishingSearches; }

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

    void addNavigationbarButtons();
    void menuSettingsAction();
    // Stops running searches, then tells the delegate.
    void doneAction();

    // Search bar: every change of the text starts a search.
    void textDidChange(ui::SearchBar& searchBar, const std::string& searchText) override;

    // Any thread.
    bool isCurrentFilter(int64_t searchCount) const;
    // Search thread: one whole search.
    void searchAndUpdateTableWithSearchText(const std::string& searchText, int64_t andSearchCount);
    // Search thread: the windows from the end of the range backwards. True when
    // the whole range was searched, false when a newer search took over.
    bool searchAndUpdateTableLoopWithSearchText(const std::string& searchText, int64_t andSearchCount,
                                                foundation::Date withStartDate);
    // Search thread: one window [range, endDate). True when its matches were
    // handed to the main thread, false when a newer search took over.
    bool searchAndUpdateTableForRange(foundation::Date range, foundation::Date endDate,
                                      const std::shared_ptr<store::EventStore>& eventStore, bool first,
                                      const std::string& searchText, int64_t andSearchCount);

    // The text in the system font of size 13.
    static ui::AttributedString makeAttributedText(const std::string& text);
    // "● start - end title\n" as the result rows show it.
    static std::string eventLine(const store::Event& event, bool showEndTime);
    static std::string headingText(foundation::Date date);

    int64_t numberOfSectionsInTableView(ui::TableView&) override { return 1; }
    int64_t numberOfRowsInSection(ui::TableView&, int64_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;
    double heightForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;

    // Event viewer: a deletion runs the search again.
    void didCompleteWithAction(eventui::EventViewController& controller, eventui::EventViewAction action) override;

    // Settings screen: a changed range runs the search again.
    void userDefaultsChanged(const foundation::Notification& notification);

private:
    // An event that began before `start` is left to the window it began in, unless `keepEarlier`
    // (the window at the range's start, or a window searched on its own).
    bool windowSearch(foundation::Date start, foundation::Date end, const std::shared_ptr<store::EventStore>& eventStore,
                      bool first, const TitleMatcher& matcher, int64_t searchCount, bool keepEarlier);
    // Main thread: shows a window's matches (the caller checked that the search is still the newest).
    void publish(std::vector<EventPtr> matches, bool first, int64_t searchCount);
    bool headingShownAt(size_t row) const;
    std::shared_ptr<EventStoreSingleton> storeAccess() const;
    void readYearCounts(int64_t& back, int64_t& ahead) const;
    void startSearch(const std::string& text);

    std::weak_ptr<SearchViewDelegate> m_delegate;
    std::weak_ptr<ui::SearchBar> m_searchBar;
    std::vector<EventPtr> m_searchResultArray;
    std::shared_ptr<ui::ActivityIndicatorView> m_activityIndicatorView;
    std::shared_ptr<ui::BarButtonItem> m_settingsButton;
    std::shared_ptr<eventui::EventViewController> m_detailViewController;
    foundation::ObserverToken m_settingsObserver;
    // The search's door to the store, taken on the main thread when a search starts.
    std::shared_ptr<EventStoreSingleton> m_storeAccess;

    mutable foundation::dispatch::RecursiveLock m_lock;
    std::string m_currentFilter;
    int64_t m_searchCount = 0;
    int64_t m_numberOfYearsBack = 1;
    int64_t m_numberOfYearsAhead = 1;

    int64_t m_publishedWindows = 0;
    bool m_reloadPending = false;
    std::vector<int64_t> m_publishingSearches;
    std::atomic<int64_t> m_running{0};
    std::atomic<int64_t> m_lastCompleted{0};
};
