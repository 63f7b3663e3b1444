/*
 * Searches run beside the main loop and hand their results over through it, so the tests type,
 * turn the loop until no search is running and then read the list. Loop time is moved by hand, and
 * events and stored preferences are put in place before open() builds the screen. Results are
 * expected from the latest day to the earliest, with the events of one day in order of time.
 * Searches are numbered from 1 as they start, and a later one silences those before it. The
 * matcher and the line texts are also tested alone, without a window.
 */
#include "app/search/SearchResultCell.h"
#include "app/search/SearchScreens.h"
#include "app/search/SearchTableViewController.h"
#include "app/search/TitleMatcher.h"

#include "../AppTestSupport.h"
#include "core/CalendarUtil.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/settings/SettingsViewController.h"
#include "platform/store/Event.h"
#include "platform/ui/CairoGraphicsContext.h"
#include "platform/ui/controllers/AppWindow.h"
#include "platform/ui/controllers/Application.h"
#include "platform/ui/controllers/NavigationController.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

using foundation::Date;
using qmtest::berlin;

namespace {

// Wednesday, 16 December 2026, 14:37 in Berlin.
const Date kNow = berlin(2026, 12, 16, 14, 37);

// Keeps bare pointers for comparing identity; it does not keep a screen alive.
class SpySearchDelegate : public SearchViewDelegate {
public:
    void searchViewDidFinish(ui::ViewController& search) override { finished.push_back(&search); }
    std::vector<ui::ViewController*> finished;
};

// The search screen in a navigation container in a window, over a store of
// the planner world.
class SearchScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The loop is shared by the whole process, so its mode is remembered here and put back in
        // TearDown(). With manual time, delays pass when advance() is called, not by waiting.
        wasManual = foundation::RunLoop::main().manualTime();
        foundation::RunLoop::main().setManualTime(true);
        ui::Application::sharedApplication().reset();
        world.grantAccess();
    }
    void TearDown() override {
        // Order matters: searches end while the screen still exists, then window, container and
        // screen are released, and settle() runs what that queued. Manual time is given back last,
        // because settle() relies on advance().
        waitForSearches();
        settle();
        window.reset();
        nav.reset();
        screen.reset();
        settle();
        ui::Application::sharedApplication().reset();
        foundation::RunLoop::main().setManualTime(wasManual);
    }
    void settle() {
        // Four steps of half a second give two seconds of loop time, and work queued by one step
        // is run before the next.
        auto& loop = foundation::RunLoop::main();
        for (int i = 0; i < 4; ++i) {
            loop.advance(0.5);
            loop.runUntilIdle();
        }
    }
    // Runs the main loop until no search is left running.
    void waitForSearches() {
        // A test that made no screen of its own, such as the storyboard one, still comes through
        // here from TearDown().
        if (!screen)
            return;
        // The limit is 20 s of real time, since the loop's own clock is moved by hand and could
        // not end the wait for a stuck search.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (screen->runningSearches() > 0 && std::chrono::steady_clock::now() < deadline)
            foundation::RunLoop::main().runOnce(0.002);
        ASSERT_EQ(screen->runningSearches(), 0) << "a search did not end";
        foundation::RunLoop::main().runUntilIdle();
    }
    void open(ui::Size size = {400, 1000}) {
        world.openStore();
        screen = std::make_shared<SearchTableViewController>();
        screen->setDelegate(spy);
        nav = ui::NavigationController::initWithRootViewController(screen);
        window = std::make_shared<ui::AppWindow>(size, 1.0);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
        settle();
    }
    void type(const std::string& text) {
        auto bar = screen->searchBar();
        // Setting the text does not start a search, so the delegate call is made by hand, once per
        // keystroke; the search numbers in the tests count on that.
        bar->setText(text);
        screen->textDidChange(*bar, text);
    }
    void search(const std::string& text) {
        type(text);
        waitForSearches();
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto& e : screen->searchResultArray())
            out.push_back(e->title());
        return out;
    }
    std::vector<std::string> headingsShown() {
        std::vector<std::string> out;
        auto table = screen->tableView();
        // Asks the screen for every row directly, including those outside the window. A row that
        // is not the first of its day has a heading of height 0 and gives an empty string here.
        for (int64_t row = 0; row < int64_t(screen->searchResultArray().size()); ++row) {
            auto cell = std::dynamic_pointer_cast<SearchResultCell>(
                screen->cellForRowAtIndexPath(*table, ui::IndexPath::indexPathForRow(row, 0)));
            out.push_back(cell->heightConstraint()->constant() > 0 ? cell->headingLabel()->text() : "");
        }
        return out;
    }
    void timed(const std::string& uid, const std::string& title, Date start, double hours = 1) {
        // The end is counted in elapsed time and fractions are allowed: 1.5 hours add 5400 s.
        world.addEvent(uid, title, start, Date::fromSecondsSince1970(start.timeIntervalSince1970() + hours * 3600));
    }

    qmtest::PlannerWorld world{kNow};
    std::shared_ptr<SpySearchDelegate> spy = std::make_shared<SpySearchDelegate>();
    std::shared_ptr<SearchTableViewController> screen;
    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<ui::AppWindow> window;
    bool wasManual = false;
};

} // namespace

TEST(SearchTitleMatcher, IgnoresLetterCaseIncludingBeyondAscii) {
    // Case folding may change the length: ß folds to ss, which is why straße is found in STRASSE
    // and ß in Class. Accents are kept, so é is not found in Cafe. An empty text matches, and
    // bytes that are not UTF-8 neither stop the search nor match an ordinary title.
    struct Case {
        const char* text;
        const char* title;
        bool found;
    } cases[] = {
        {"gym", "Gym with Anna", true},    {"GYM", "gym with anna", true},     {"Gym", "Morning GYMNASTICS", true},
        {"gym", "Swimming", false},        {"gyms", "Gym", false},             {"", "anything", true},
        {"straße", "STRASSE 5", true},     {"ÄRZTE", "Termin ärzte", true},    {"é", "Cafe", false},
        {"ß", "Class", true},              {"Ω", "ω meeting", true},           {"x", "\xff\xfe broken x", true},
        {"\xff", "clean title", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TitleMatcher(c.text).matches(c.title), c.found) << c.text << " in " << c.title;
}

TEST(SearchRows, EventLineShowsTimesOnlyForTimedEventsOfOneDay) {
    qmtest::PlannerWorld world(kNow);
    auto eventStore = world.openStore();
    auto make = [&](Date start, Date end, bool allDay) {
        auto event = store::Event::eventWithEventStore(eventStore);
        event->setTitle("Gym");
        event->setStartDate(start);
        event->setEndDate(end);
        event->setAllDay(allDay);
        return event;
    };
    // Times are formatted by the same helper as the line, so the cases hold for a 12-hour and a
    // 24-hour clock.
    const std::string nine = CalendarUtil::getTimeFor(berlin(2026, 12, 16, 9));
    const std::string ten = CalendarUtil::getTimeFor(berlin(2026, 12, 16, 10));
    const std::string ten30 = CalendarUtil::getTimeFor(berlin(2026, 12, 16, 22, 30));
    // The end time appears when it is asked for, the event has times and it ends on the day it
    // starts. 22:30 to 01:00 crosses midnight, so just the start is given; all-day events show no
    // time with either setting.
    struct Case {
        Date start, end;
        bool allDay, endTime;
        std::string expected;
    } cases[] = {
        {berlin(2026, 12, 16, 9), berlin(2026, 12, 16, 10), false, false, "\u25CF " + nine + " Gym\n"},
        {berlin(2026, 12, 16, 9), berlin(2026, 12, 16, 10), false, true, "\u25CF " + nine + " - " + ten + " Gym\n"},
        {berlin(2026, 12, 16, 22, 30), berlin(2026, 12, 17, 1), false, true, "\u25CF " + ten30 + " Gym\n"},
        {berlin(2026, 12, 16), berlin(2026, 12, 17), true, true, "\u25CF Gym\n"},
        {berlin(2026, 12, 16), berlin(2026, 12, 17), true, false, "\u25CF Gym\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SearchTableViewController::eventLine(*make(c.start, c.end, c.allDay), c.endTime), c.expected);
    EXPECT_EQ(SearchTableViewController::headingText(berlin(2026, 12, 16, 9)), "December 16, 2026");
}

TEST_F(SearchScreenTest, SetUpGivesTitleButtonsSpinnerAndDefaultRange) {
    open();
    EXPECT_EQ(screen->navigationItem()->title(), "Search");
    ASSERT_TRUE(screen->navigationItem()->rightBarButtonItem());
    EXPECT_EQ(screen->navigationItem()->rightBarButtonItem()->systemItem(), ui::BarButtonSystemItem::Done);
    ASSERT_EQ(screen->navigationItem()->leftBarButtonItems().size(), 1u);
    EXPECT_EQ(screen->navigationItem()->leftBarButtonItems()[0], screen->settingsButton());
    auto bar = screen->searchBar();
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isFirstResponder());
    EXPECT_EQ(screen->activityIndicatorView()->superview(), bar);
    EXPECT_FALSE(screen->activityIndicatorView()->isAnimating());
    EXPECT_TRUE(screen->activityIndicatorView()->isHidden());
    EXPECT_EQ(screen->tableView()->separatorStyle(), ui::TableViewCellSeparatorStyle::None);
    EXPECT_EQ(screen->tableView()->keyboardDismissMode(), ui::ScrollViewKeyboardDismissMode::OnDrag);
    EXPECT_EQ(screen->numberOfYearsBack(), 1);
    EXPECT_EQ(screen->numberOfYearsAhead(), 1);
    EXPECT_EQ(screen->searchCount(), 0);
    EXPECT_TRUE(screen->searchResultArray().empty());
    // The table starts below the search bar, which starts below the navigation bar.
    ui::Rect barFrame = bar->convertRect(bar->bounds(), nullptr);
    ui::Rect tableFrame = screen->tableView()->convertRect(screen->tableView()->bounds(), nullptr);
    EXPECT_GT(barFrame.minY(), 0);
    EXPECT_DOUBLE_EQ(tableFrame.minY(), barFrame.maxY());

    screen->navigationItem()->rightBarButtonItem()->perform();
    ASSERT_EQ(spy->finished.size(), 1u);
    EXPECT_EQ(spy->finished[0], screen.get());
}

TEST_F(SearchScreenTest, StoredRangeIsReadAndBrokenValuesAreBounded) {
    // Stored before open(), as the screen takes its range over while it is set up. 3 is used as it
    // stands, one million is cut to 100 years.
    world.defaults().setInteger(3, "pref_search_back");
    world.defaults().setInteger(1000000, "pref_search_ahead");
    open();
    EXPECT_EQ(screen->numberOfYearsBack(), 3);
    EXPECT_EQ(screen->numberOfYearsAhead(), 100);
}

TEST_F(SearchScreenTest, WindowsRunFromTheFarEndNewestFirstWithinTheRange) {
    const Date today = berlin(2026, 12, 16);
    // The range runs from midnight on 16 December 2025 up to midnight on 16 December 2027,
    // whatever the time of day now. So b, half an hour past the end, is out; e, half an hour past
    // the start, is in; and f, half a day before it, is out.
    const Date end = berlin(2027, 12, 16);   // today + 1 year
    const Date start = berlin(2025, 12, 16); // today - 1 year
    timed("a", "Gym late", berlin(2027, 12, 15, 23));     // last hour before the range end
    timed("b", "gym outside ahead", berlin(2027, 12, 16, 0, 30));
    timed("c", "GYM today", berlin(2026, 12, 16, 18));
    timed("d", "Gym morning", berlin(2026, 12, 16, 7));
    timed("e", "Gym at the start", berlin(2025, 12, 16, 0, 30));
    timed("f", "Gym before the start", berlin(2025, 12, 15, 12));
    timed("g", "Swimming", berlin(2026, 12, 16, 12));
    world.addEvent("h", "Gym day", berlin(2026, 12, 9), berlin(2026, 12, 10), true);
    // Three weeks long: it overlaps four windows and is listed once, on the day it begins.
    world.addEvent("i", "Gym camp", berlin(2026, 11, 23), berlin(2026, 12, 14), true);
    open();
    search("gym");
    // Days run from the furthest ahead; within a day by start time.
    EXPECT_EQ(titles(), (std::vector<std::string>{"Gym late", "Gym morning", "GYM today", "Gym day", "Gym camp",
                                                  "Gym at the start"}));
    // One window per seven days: 365 days on each side of today, the last one cut at the start.
    int64_t days = CalendarUtil::getDaysBetweenStart(start, end);
    // 730 days in windows of seven: (730 + 6) / 7 = 105 in whole numbers, 104 full windows and one
    // of two days.
    EXPECT_EQ(screen->publishedWindows(), (days + 6) / 7);
    EXPECT_EQ(screen->lastCompletedSearch(), 1);
    EXPECT_FALSE(screen->activityIndicatorView()->isAnimating());
    // The empty entry belongs to the second event of 16 December: one heading serves both.
    EXPECT_EQ(headingsShown(), (std::vector<std::string>{"December 15, 2027", "December 16, 2026", "",
                                                         "December 9, 2026", "November 23, 2026",
                                                         "December 16, 2025"}));
    (void)today;

    search("GYM");
    EXPECT_EQ(titles().size(), 6u);
    search("Gym");
    EXPECT_EQ(titles().size(), 6u);
}

TEST_F(SearchScreenTest, OnlyTheNewestOfQuickKeystrokesPublishes) {
    // Twenty titles begin with gym, for odd i, and twenty with go. Months run from 1 to 12 and
    // days from 1 to 28, so the dates are valid, and the year 2026 lies wholly inside the default
    // range.
    for (int i = 0; i < 40; ++i)
        timed("g" + std::to_string(i), i % 2 ? "gym " + std::to_string(i) : "go " + std::to_string(i),
              berlin(2026, 1 + i % 12, 1 + i % 28, 10));
    open();
    // No main-loop turn between the keystrokes: older searches may reach their
    // hand-over and must still not show anything.
    type("g");
    type("gy");
    type("gym");
    waitForSearches();
    // Searches 1 and 2 may have finished their work, but 3 was newer when they came to hand over,
    // so it alone may fill the list.
    EXPECT_EQ(screen->publishingSearches(), (std::vector<int64_t>{3}));
    EXPECT_EQ(screen->lastCompletedSearch(), 3);
    EXPECT_EQ(titles().size(), 20u);
    for (const auto& title : titles())
        EXPECT_EQ(title.rfind("gym", 0), 0u) << title;
    EXPECT_FALSE(screen->activityIndicatorView()->isAnimating());

    // Ten characters typed quickly.
    const std::string word = "go 1234567";
    // Ten prefixes start searches 4 to 13. Just the last may publish, so the record grows from one
    // entry to two, and no title holds the whole word.
    for (size_t n = 1; n <= word.size(); ++n)
        type(word.substr(0, n));
    waitForSearches();
    EXPECT_EQ(screen->publishingSearches().back(), 13);
    EXPECT_EQ(screen->publishingSearches().size(), 2u);
    EXPECT_EQ(screen->lastCompletedSearch(), 13);
    EXPECT_TRUE(screen->searchResultArray().empty());
}

TEST_F(SearchScreenTest, EmptiedTextEmptiesTheListAndStopsTheSpinner) {
    timed("a", "Gym", berlin(2026, 12, 20, 10));
    open();
    search("gym");
    ASSERT_EQ(titles().size(), 1u);
    // Leaves a search running on purpose: its results must not arrive in the list after the text
    // has been emptied.
    type("gym");
    type("");
    waitForSearches();
    EXPECT_TRUE(screen->searchResultArray().empty());
    EXPECT_FALSE(screen->activityIndicatorView()->isAnimating());
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 0);
    EXPECT_EQ(screen->currentFilter(), "");
}

TEST_F(SearchScreenTest, WithoutSelectedCalendarsNothingIsFound) {
    timed("a", "Gym", berlin(2026, 12, 20, 10));
    open();
    // The selection is emptied after the screen has opened, so it has to be looked up when a
    // search runs. With no calendar left the search must still come to its end.
    EventStoreSingleton::saveCalendars({});
    search("gym");
    EXPECT_TRUE(screen->searchResultArray().empty());
    EXPECT_EQ(screen->lastCompletedSearch(), 1);
}

TEST_F(SearchScreenTest, AWiderRangeInTheSettingsRunsTheSearchAgain) {
    // With one year ahead the range ends on 16 December 2027 and leaves out March 2028; with two
    // it ends in December 2028 and takes it in.
    timed("a", "Gym near", berlin(2027, 3, 1, 10));
    timed("b", "Gym far", berlin(2028, 3, 1, 10));
    open();
    search("gym");
    EXPECT_EQ(titles(), std::vector<std::string>{"Gym near"});

    auto post = [&] {
        foundation::NotificationCenter::defaultCenter().post(settings::SettingsViewController::ValueChangedNotification,
                                                             nullptr, std::string("pref_search_ahead"));
    };
    world.defaults().setInteger(2, "pref_search_ahead");
    post();
    waitForSearches();
    EXPECT_EQ(screen->numberOfYearsAhead(), 2);
    EXPECT_EQ(screen->searchCount(), 2);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Gym far", "Gym near"}));

    // An unchanged range, or an empty search text, starts nothing.
    post();
    EXPECT_EQ(screen->searchCount(), 2);
    // Emptying the text counts as search 3. The range that follows is still taken over, but with
    // nothing to look for it adds no fourth search.
    search("");
    world.defaults().setInteger(1, "pref_search_ahead");
    post();
    EXPECT_EQ(screen->numberOfYearsAhead(), 1);
    EXPECT_EQ(screen->searchCount(), 3);
}

TEST_F(SearchScreenTest, SelectingOpensTheViewerAndADeletionSearchesAgain) {
    timed("a", "Gym one", berlin(2026, 12, 20, 10));
    timed("b", "Gym two", berlin(2026, 12, 21, 10));
    open();
    search("gym");
    ASSERT_EQ(titles(), (std::vector<std::string>{"Gym two", "Gym one"}));

    auto table = screen->tableView();
    screen->didSelectRowAtIndexPath(*table, ui::IndexPath::indexPathForRow(5, 0)); // past the end: ignored
    EXPECT_FALSE(screen->detailViewController());
    screen->didSelectRowAtIndexPath(*table, ui::IndexPath::indexPathForRow(0, 0));
    settle();
    auto viewer = screen->detailViewController();
    ASSERT_TRUE(viewer);
    EXPECT_EQ(nav->topViewController(), viewer);
    EXPECT_EQ(viewer->event()->title(), "Gym two");
    EXPECT_TRUE(viewer->allowsEditing());
    EXPECT_EQ(viewer->preferredContentSize().height, 1000);

    // Other actions do nothing.
    screen->didCompleteWithAction(*viewer, eventui::EventViewAction::Done);
    EXPECT_EQ(screen->searchCount(), 1);

    // The test removes the event itself and reports it afterwards; on hearing of the deletion the
    // screen goes back to the list and searches again.
    ASSERT_TRUE(viewer->eventStore()->removeEvent(viewer->event(), store::Span::ThisEvent));
    screen->didCompleteWithAction(*viewer, eventui::EventViewAction::Deleted);
    waitForSearches();
    settle();
    EXPECT_EQ(nav->topViewController(), screen);
    EXPECT_EQ(screen->searchCount(), 2);
    EXPECT_EQ(titles(), std::vector<std::string>{"Gym one"});
}

TEST_F(SearchScreenTest, SettingsArePushedInsideTheContainer) {
    open();
    screen->settingsButton()->perform();
    settle();
    auto pushed = std::dynamic_pointer_cast<settings::SettingsViewController>(nav->topViewController());
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->preferredContentSize().width, 400);
    EXPECT_EQ(pushed->preferredContentSize().height, 620);
}

TEST_F(SearchScreenTest, RegisteredAsSearchView) {
    ui::Storyboard storyboard("Test");
    registerSearchScreens(storyboard);
    auto made = storyboard.instantiateViewControllerWithIdentifier("SearchView");
    auto search = std::dynamic_pointer_cast<SearchTableViewController>(made);
    ASSERT_TRUE(search);
    search->setDelegate(spy);
    search->doneAction();
    EXPECT_EQ(spy->finished.size(), 1u);
}

TEST_F(SearchScreenTest, ResultsRenderWithColouredCirclesAndDateBands) {
    // A second calendar with its own colour lets the colour check below tell the event's calendar
    // from a default.
    world.addCalendar("work", "Work", "#D0312D");
    world.defaults().setBool(true, "pref_endTime");
    timed("a", "Gym with Anna", berlin(2026, 12, 18, 7, 30), 1.5);
    timed("b", "Gym class", berlin(2026, 12, 18, 18));
    world.addEvent("c", "Gym closed (holiday)", berlin(2026, 12, 24), berlin(2026, 12, 25), true, "work");
    timed("d", "Gym: a very long title that goes on and on so that it has to wrap onto a second line",
          berlin(2027, 1, 5, 12));
    open();
    search("gym");
    ASSERT_EQ(titles().size(), 4u);
    window->layoutIfNeeded();

    auto frame = ui::CairoGraphicsContext::createImageSurface(window->bounds().size, 1.0);
    cairo_t* cr = cairo_create(frame);
    {
        // The context is closed in its own scope, before the cairo_t that it draws on is
        // destroyed.
        ui::CairoGraphicsContext ctx(cr, 1.0);
        window->render(ctx);
    }
    cairo_destroy(cr);
    // Pending drawing has to reach the image before its pixels are written out.
    cairo_surface_flush(frame);
    if (const char* out = std::getenv("QM_SCREENSHOT_DIR"))
        ui::CairoGraphicsContext::writePNG(frame, (std::filesystem::path(out) / "search-results.png").string());

    // The first row's circle is drawn in the calendar's colour.
    auto table = screen->tableView();
    // Section 0, row 1 is the holiday on 24 December: 5 January stands above it, the two events of
    // 18 December below in rows 2 and 3. Row 3, the later one of that day, has no date band, which
    // is why the heights of rows 1 and 3 are compared below.
    auto cell = std::dynamic_pointer_cast<SearchResultCell>(table->cellForRowAtIndexPath(ui::IndexPath{0, 1}));
    ASSERT_TRUE(cell);
    auto text = cell->detailLabel()->attributedText();
    ASSERT_TRUE(text);
    bool coloured = false;
    // The circle is the first character, so its colour is the foreground run that begins at
    // location 0; runs of other attributes are passed over before their value is read as a colour.
    for (const auto& run : text->runs())
        if (run.name == ui::AttributeName::ForegroundColor && run.range.location == 0)
            coloured = std::get<foundation::Color>(run.value) == EventStoreSingleton::sharedInstance()
                                                                      ->sharedEventStore()
                                                                      ->calendarWithIdentifier("work")
                                                                      ->color();
    EXPECT_TRUE(coloured);
    // Rows with a band are taller by the band.
    EXPECT_DOUBLE_EQ(table->rectForRowAtIndexPath({0, 1}).height() - SearchResultCell::HeadingHeight,
                     table->rectForRowAtIndexPath({0, 3}).height());
    cairo_surface_destroy(frame);
}
