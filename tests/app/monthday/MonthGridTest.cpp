/*
 * Checks the month page from its smallest part outwards: how event dots are sized, placed and
 * coloured, then the grid of days, its headings, touches and background loading. Dot tests draw
 * into a recording context and compare the arcs it collected, so no pixels are involved. Grid
 * tests write small iCalendar files into a temporary folder, install a store over it, and build
 * pages with the clock, region and platform pinned. Loading a page's view starts a background
 * load, so a test that looks at events must call settle() first.
 */
#include "app/monthday/MonthViewController.h"
#include "app/monthday/MonthViewDots.h"

#include "../../platform/foundation/TestSupport.h"
#include "core/CalendarUtil.h"
#include "core/EventStoreSingleton.h"
#include "core/ThemeManagerSingleton.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ScopedEnvironment.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/settings/SettingsViewController.h"
#include "platform/store/Authorization.h"
#include "platform/ui/RecordingGraphicsContext.h"
#include "platform/ui/controllers/AppWindow.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdlib>
#include <fstream>

using Op = ui::RecordingGraphicsContext::Op;

namespace {

// Days are compared as text in the current calendar, which makes failures readable and ignores the
// time of day.
std::string ymd(foundation::Date date) {
    auto c = foundation::Calendar::current().components(date);
    char text[16];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", (long long)*c.year, (long long)*c.month,
                  (long long)*c.day);
    return text;
}

// One arc as it was drawn, with its centre in the view's own coordinates.
struct Dot {
    double x, y, radius;
    foundation::RGBA fill, stroke;
};

// Turns one drawing pass into a list of dots in drawing order. One recorded call may hold several
// arcs, and each of them takes the colours of that call. The line width is checked here, so each
// test that draws dots covers it.
std::vector<Dot> dotsOf(MonthViewDots& dots) {
    ui::RecordingGraphicsContext ctx;
    // Bounds, not frame, are passed, so where the view sits in its parent has no effect on the
    // coordinates.
    dots.drawRect(ctx, dots.bounds());
    std::vector<Dot> out;
    for (const auto& call : ctx.callsOf(Op::FillAndStrokePath)) {
        EXPECT_DOUBLE_EQ(call.lineWidth, 0.5);
        for (const auto& e : call.path.elements())
            if (e.kind == ui::BezierPath::Element::Kind::Arc)
                out.push_back({e.point.x, e.point.y, e.radius, call.fillColor, call.strokeColor});
    }
    return out;
}

// Each event gets a calendar object of its own even when the id repeats, so the view can't group
// events by comparing pointers. The id also serves as the title.
std::vector<std::shared_ptr<store::Event>> eventsIn(const std::vector<std::pair<std::string, foundation::Color>>& cals) {
    std::vector<std::shared_ptr<store::Event>> events;
    for (const auto& [id, color] : cals) {
        auto event = std::make_shared<store::Event>();
        event->setCalendar(std::make_shared<store::Calendar>(id, id, color));
        events.push_back(event);
    }
    return events;
}

// All events share one calendar and colour, for tests where only the number of dots matters.
std::vector<std::shared_ptr<store::Event>> eventsOfCount(size_t n) {
    return eventsIn(std::vector<std::pair<std::string, foundation::Color>>(n, {"cal", foundation::Color(0.5, 0.5, 0.5)}));
}

// Comparing with == is sound here because the row positions used, such as 2.5 and 7.5, are exact
// in binary floating point.
std::vector<double> xsOnRow(const std::vector<Dot>& dots, double y) {
    std::vector<double> xs;
    for (const auto& d : dots)
        if (d.y == y)
            xs.push_back(d.x);
    return xs;
}

// The result is the largest whole cell size whose columns times rows hold the count. For 11 in
// 40x14, size 6 gives 6 columns by 2 rows, 12 cells. Thirteen need size 5, 8 by 2. One square
// could be 14 but is held to 14 - 2 = 12. A side of 1 gives -1, and 1000 squares give 0, since
// even size 1 has only 560 cells.
TEST(MonthViewDots, SquareSizeFitsAtLeastTheCountAndStaysTwoUnderTheShortSide) {
    struct Case {
        int64_t count;
        ui::Rect rect;
        int32_t expected;
    } cases[] = {
        {11, {0, 0, 40, 14}, 6}, {12, {0, 0, 40, 14}, 6}, {13, {0, 0, 40, 14}, 5}, {15, {0, 0, 40, 14}, 5},
        {20, {0, 0, 40, 14}, 4}, {1, {0, 0, 40, 14}, 12}, {11, {0, 0, 1, 30}, -1},  {11, {0, 0, 2, 30}, 0},
        {11, {0, 0, 0, 0}, -1},   {1000, {0, 0, 40, 14}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MonthViewDots::computeMaxSquareSizeForNumberOfSquaresToFit(c.count, c.rect), c.expected)
            << c.count << " in " << c.rect.width() << "x" << c.rect.height();
}

TEST(MonthViewDots, WorkedExamplesOfAFortyByFourteenArea) {
    auto view = std::make_shared<MonthViewDots>(ui::Rect{100, 50, 40, 14}); // the origin is not used
    view->setEvents(eventsOfCount(3));
    auto dots = dotsOf(*view);
    // Three dots keep the cell size of 6 although 12 would also fit. The row is 18 wide, so it
    // starts at (40 - 18) / 2 = 11 and the first centre is 14.
    EXPECT_EQ(xsOnRow(dots, 3), (std::vector<double>{14, 20, 26}));
    EXPECT_EQ(dots.size(), 3u);
    // The radius is half the cell less one: 2 for size 6, 1.5 for size 5 and 1 for size 4.
    EXPECT_DOUBLE_EQ(dots[0].radius, 2);

    view->setEvents(eventsOfCount(8));
    dots = dotsOf(*view);
    // Six columns fill the first row, 36 wide and starting at 2. The two left over are centred by
    // themselves: 12 wide, starting at 14, with centres at 17 and 23.
    EXPECT_EQ(xsOnRow(dots, 3), (std::vector<double>{5, 11, 17, 23, 29, 35}));
    EXPECT_EQ(xsOnRow(dots, 9), (std::vector<double>{17, 23}));

    view->setEvents(eventsOfCount(15));
    dots = dotsOf(*view);
    // Size 5 gives eight columns that fill the width exactly. The seven dots below are 35 wide, so
    // they shift right by half a cell.
    EXPECT_EQ(xsOnRow(dots, 2.5), (std::vector<double>{2.5, 7.5, 12.5, 17.5, 22.5, 27.5, 32.5, 37.5}));
    EXPECT_EQ(xsOnRow(dots, 7.5), (std::vector<double>{5, 10, 15, 20, 25, 30, 35}));
    EXPECT_DOUBLE_EQ(dots[0].radius, 1.5);

    // Twenty: cell size 4, ten columns; every dot in the first two of three rows.
    view->setEvents(eventsOfCount(20));
    dots = dotsOf(*view);
    EXPECT_EQ(xsOnRow(dots, 2).size(), 10u);
    EXPECT_EQ(xsOnRow(dots, 6).size(), 10u);
    EXPECT_EQ(dots.size(), 20u);
    EXPECT_DOUBLE_EQ(dots[0].radius, 1);
}

TEST(MonthViewDots, NothingForNoEventsOrAnAreaTooSmall) {
    auto view = std::make_shared<MonthViewDots>(ui::Rect{0, 0, 40, 14});
    EXPECT_TRUE(dotsOf(*view).empty());
    // The first two sizes give a cell size of 0 and the last gives -1. Neither may reach the
    // drawing as a radius.
    for (ui::Rect tiny : {ui::Rect{0, 0, 2, 40}, ui::Rect{0, 0, 40, 2}, ui::Rect{0, 0, 0, 0}}) {
        view->setFrame(tiny);
        view->setEvents(eventsOfCount(5));
        EXPECT_TRUE(dotsOf(*view).empty()) << tiny.width() << "x" << tiny.height();
    }
}

TEST(MonthViewDots, DotsGroupByCalendarInTheirColoursAndTurnGrey) {
    const foundation::Color red(1, 0, 0), blue(0, 0, 1);
    auto view = std::make_shared<MonthViewDots>(ui::Rect{0, 0, 40, 14});
    // The calendars alternate on purpose, so that drawing in the order given would fail the colour
    // checks below.
    view->setEvents(eventsIn({{"b", blue}, {"a", red}, {"b", blue}, {"a", red}}));
    ASSERT_EQ(view->eventsList().size(), 4u);
    auto dots = dotsOf(*view);
    ASSERT_EQ(dots.size(), 4u);
    // The groups come out as a, a, b, b, although the first event belongs to b.
    EXPECT_EQ(dots[0].fill, (foundation::RGBA{1, 0, 0, 1}));
    EXPECT_EQ(dots[1].fill, (foundation::RGBA{1, 0, 0, 1}));
    EXPECT_EQ(dots[2].fill, (foundation::RGBA{0, 0, 1, 1}));
    // Darkening takes 100 off each channel of 255 and stops at zero: red 255 becomes 155, while
    // green and blue stay 0.
    EXPECT_NEAR(dots[0].stroke.r, 155.0 / 255, 1e-9); // 100 steps darker
    EXPECT_EQ(dots[2].stroke, (foundation::RGBA{0, 0, 155.0 / 255, 1}));

    view->setGrayedOut(true);
    dots = dotsOf(*view);
    // Grey is the luminance of the colour, and pure red and pure blue contribute 0.2126 and
    // 0.0722.
    EXPECT_NEAR(dots[0].fill.r, 0.2126, 1e-4);
    EXPECT_NEAR(dots[0].fill.g, 0.2126, 1e-4);
    EXPECT_NEAR(dots[2].fill.b, 0.0722, 1e-4);
    // The outline is darkened first and greyed afterwards, about 0.129. The other way round,
    // 0.2126 less 100/255 would end at black.
    EXPECT_NEAR(dots[0].stroke.r, 0.2126 * 155.0 / 255, 1e-4);
}

// A month page on a store in a temporary folder, the clock on Wednesday 15 May 2024.
class MonthGridTest : public ::testing::Test {
protected:
    // Access is recorded before the store is created, so pages built by a test find both in place.
    void SetUp() override {
        store::Authorization::reload();
        store::Authorization::record(true);
        std::filesystem::create_directories(root / "home");
        // The folder is one calendar: these two small files give its name and colour, and each
        // event is an .ics file beside them.
        std::ofstream(root / "home" / "displayname") << "Home";
        std::ofstream(root / "home" / "color") << "#FF0000";
        EventStoreSingleton::setSharedInstanceForTesting(store::EventStore::create(root.string(), false));
    }
    void TearDown() override {
        // Loads still running use the shared store and the temporary folder, so they must finish
        // before the store is removed here and the folder goes with the fixture's members.
        settle();
        EventStoreSingleton::setSharedInstanceForTesting(nullptr);
        store::Authorization::reload();
    }
    // Writes one event into its own file, with the uid as file name and summary. Times are in
    // iCalendar form, where a trailing Z means UTC. Tests that add events install a new store
    // afterwards, because the one from SetUp was created before the files existed.
    void addEvent(const std::string& uid, const std::string& start, const std::string& end) {
        std::ofstream(root / "home" / (uid + ".ics"))
            << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:" << uid
            << "\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:" << start << "\r\nDTEND:" << end
            << "\r\nSUMMARY:" << uid << "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    }
    // Monday is reached by removing the preference, not by storing a value, so those cases also
    // cover the default for the regions used here.
    void setWeekStart(bool sunday) {
        auto& defaults = foundation::UserDefaults::standardUserDefaults();
        if (sunday)
            defaults.setString("sunday", "pref_firstDayOfWeek");
        else
            defaults.removeObjectForKey("pref_firstDayOfWeek");
    }
    // The date is set before the view loads, because loading builds the grid for that month and
    // starts its event load. The page is in no window, so a test that needs layout has to size it
    // itself.
    std::shared_ptr<MonthViewController> page(int year, int month, int day = 1) {
        auto vc = std::make_shared<MonthViewController>();
        vc->setDateOfMonth(CalendarUtil::getDateWithDay(day, month, year));
        vc->loadViewIfNeeded();
        return vc;
    }
    // Lets every background load finish and hands its result to the main thread.
    static void settle() {
        // The order matters: background work posts its results to the main loop, so running the
        // loop first would leave those results waiting.
        foundation::dispatch::drainGlobal();
        foundation::RunLoop::main().runUntilIdle();
    }
    // Flattens the six rows from first to last, hidden ones included.
    static std::vector<std::shared_ptr<DayOfMonthView>> cells(const MonthViewController& vc) {
        std::vector<std::shared_ptr<DayOfMonthView>> all;
        for (const auto& row : vc.getWeekArray())
            all.insert(all.end(), row.begin(), row.end());
        return all;
    }
    // Gives null for a day that is not on the page, so callers either assert the result or know
    // that the month contains the day.
    static std::shared_ptr<DayOfMonthView> cellFor(const MonthViewController& vc, const std::string& day) {
        for (const auto& cell : cells(vc))
            if (cell->date() && ymd(*cell->date()) == day)
                return cell;
        return nullptr;
    }

    qmtest::ScopedConfigHome config;
    foundation::ScopedEnvironment env{"en_GB", "Europe/Berlin"};
    foundation::ScopedFixedClock clock{qmtest::berlin(2024, 5, 15, 10, 30)};
    foundation::ScopedPlatform platform{foundation::DeviceIdiom::Tablet};
    // Must stay above root, because members are initialised in declaration order and root is built
    // from this folder's path.
    qmtest::TempDir dir;
    std::filesystem::path root = dir.path() / "calendars";
};

// The row count follows from the leading days plus the length of the month. September 2024 starts
// on a Sunday: with Monday weeks 6 leading days + 30 = 36 need six rows, with Sunday weeks 30 need
// five. February 2021 starts on a Monday and fills exactly four.
TEST_F(MonthGridTest, RowsGreyDaysAndHiddenRowsForBothWeekStarts) {
    struct Case {
        int year, month;
        bool sunday;
        int rows;
        const char* first;
        const char* last;
        std::vector<std::string> grey;
    } cases[] = {
        {2021, 2, false, 4, "2021-02-01", "2021-02-28", {}},
        {2021, 2, true, 5, "2021-01-31", "2021-03-06",
         {"2021-01-31", "2021-03-01", "2021-03-02", "2021-03-03", "2021-03-04", "2021-03-05", "2021-03-06"}},
        {2024, 9, false, 6, "2024-08-26", "2024-10-06",
         {"2024-08-26", "2024-08-27", "2024-08-28", "2024-08-29", "2024-08-30", "2024-08-31", "2024-10-01",
          "2024-10-02", "2024-10-03", "2024-10-04", "2024-10-05", "2024-10-06"}},
        {2024, 9, true, 5, "2024-09-01", "2024-10-05",
         {"2024-10-01", "2024-10-02", "2024-10-03", "2024-10-04", "2024-10-05"}},
        {2024, 3, false, 5, "2024-02-26", "2024-03-31", {"2024-02-26", "2024-02-27", "2024-02-28", "2024-02-29"}},
        {2024, 3, true, 6, "2024-02-25", "2024-04-06",
         {"2024-02-25", "2024-02-26", "2024-02-27", "2024-02-28", "2024-02-29", "2024-04-01", "2024-04-02",
          "2024-04-03", "2024-04-04", "2024-04-05", "2024-04-06"}},
        {2024, 5, false, 5, "2024-04-29", "2024-06-02", {"2024-04-29", "2024-04-30", "2024-06-01", "2024-06-02"}},
        {2024, 5, true, 5, "2024-04-28", "2024-06-01", {"2024-04-28", "2024-04-29", "2024-04-30", "2024-06-01"}},
    };
    for (const auto& c : cases) {
        // Set before the page is built, since the grid and its header are laid out for the week
        // start found at that time.
        setWeekStart(c.sunday);
        auto vc = page(c.year, c.month, 17); // any day of the month will do
        const std::string label = std::to_string(c.year) + "-" + std::to_string(c.month) + (c.sunday ? " sun" : " mon");
        ASSERT_EQ(vc->numberOfRowsShown(), c.rows) << label;
        auto rows = vc->getWeekArray();
        // Six rows exist for every month, and those not needed are hidden rather than removed, so
        // the indexes below stay valid.
        ASSERT_EQ(rows.size(), 6u);
        EXPECT_EQ(ymd(*rows[0][0]->date()), c.first) << label;
        EXPECT_EQ(ymd(*rows[c.rows - 1][6]->date()), c.last) << label;
        std::vector<std::string> grey;
        for (int r = 0; r < 6; ++r) {
            EXPECT_EQ(vc->monthRows()[r]->isHidden(), r >= c.rows) << label << " row " << r + 1;
            // Cells of hidden rows are left out, because only what the user sees is compared with
            // the expected grey days.
            for (const auto& cell : rows[r])
                if (r < c.rows && cell->monthViewDots()->isGrayedOut())
                    grey.push_back(ymd(*cell->date()));
        }
        EXPECT_EQ(grey, c.grey) << label;
        // The shown rows share the grid's height; hidden ones take none.
        vc->view()->setFrame({0, 0, 1024, 768});
        vc->view()->layoutIfNeeded();
        const double h = vc->monthRows()[0]->frame().height();
        // Without this lower bound, rows that all had height zero would pass the equality check
        // that follows.
        EXPECT_GT(h * c.rows, 500) << label;
        for (int r = 0; r < 6; ++r)
            EXPECT_DOUBLE_EQ(vc->monthRows()[r]->frame().height(), r < c.rows ? h : 0) << label << " row " << r + 1;
    }
}

TEST_F(MonthGridTest, WeekdayHeaderStartsOnTheFirstDayOfTheWeek) {
    // Joins the header letters from left to right, so a whole week is compared as one word.
    auto letters = [](const MonthViewController& vc) {
        std::string s;
        for (const auto& label : vc.dayLabels())
            s += label->text();
        return s;
    };
    EXPECT_EQ(letters(*page(2024, 5)), "MTWTFSS");
    setWeekStart(true);
    EXPECT_EQ(letters(*page(2024, 5)), "SMTWTFS");
    foundation::ScopedEnvironment german("de_DE", "Europe/Berlin");
    setWeekStart(false);
    // Both the letters and the week start depend on state read while the page is built, which is
    // why each check makes a new page.
    EXPECT_EQ(letters(*page(2024, 5)), "MDMDFSS");
}

TEST_F(MonthGridTest, HeadingShowsMonthAndCalendarYear) {
    auto may = page(2024, 5, 20);
    EXPECT_EQ(may->monthLabel()->text(), "May");
    EXPECT_EQ(may->currentYearLabel()->text(), "2024");
    // 1 January 2021 lies in the last ISO week of 2020; the page still says 2021.
    for (const char* locale : {"en_US", "de_DE", "nl_NL"}) {
        // Covers regions that number weeks the ISO way and one that does not, so a year taken from
        // the week would show up in some of them.
        foundation::ScopedEnvironment region(locale, "Europe/Berlin");
        auto january = page(2021, 1);
        EXPECT_EQ(january->currentYearLabel()->text(), "2021") << locale;
    }
    foundation::ScopedEnvironment german("de_DE", "Europe/Berlin");
    EXPECT_EQ(page(2024, 3)->monthLabel()->text(), "März");
}

TEST_F(MonthGridTest, AThemeChosenWhileOpenRepaintsThePage) {
    auto may = page(2024, 5);
    auto& themes = ThemeManagerSingleton::sharedInstance();
    const auto before = may->monthLabel()->textColor();
    foundation::UserDefaults::standardUserDefaults().setInteger(6, "pref_theme"); // Dark
    // The test posts the notification itself, standing in for the settings screen, and the open
    // page must repaint without being rebuilt.
    foundation::NotificationCenter::defaultCenter().post(settings::SettingsViewController::ValueChangedNotification);
    auto dark = themes.getCurrentTheme();
    // A theme may leave out its heading colour, and the default font colour is then used for the
    // month name.
    EXPECT_EQ(may->monthLabel()->textColor(), dark->fontColorHeading.value_or(dark->fontColorDefault));
    EXPECT_NE(may->monthLabel()->textColor(), before);
    // Removes the preference so that the dark theme does not carry over into tests that run later
    // in the same process.
    foundation::UserDefaults::standardUserDefaults().removeObjectForKey("pref_theme");
}

TEST_F(MonthGridTest, TodayIsRedAndRaisedAlsoWhenGreyInANeighbourMonth) {
    auto vc = page(2024, 5);
    int raised = 0;
    for (const auto& cell : cells(*vc)) {
        bool today = ymd(*cell->date()) == "2024-05-15";
        EXPECT_EQ(cell->backgroundElevation()->isHidden(), !today) << ymd(*cell->date());
        // Counting the raised cells over the whole grid, on top of checking each one, proves that
        // exactly one day stands out.
        raised += cell->backgroundElevation()->isHidden() ? 0 : 1;
        if (today) {
            EXPECT_EQ(cell->dayLabel()->textColor().resolved(), (foundation::RGBA{1, 0, 0, 1}));
            EXPECT_EQ(cell->dayLabel()->text(), "15");
        } else if (!cell->monthViewDots()->isGrayedOut()) {
            // Grey days of neighbour months are skipped, since their numbers have another colour.
            EXPECT_EQ(cell->dayLabel()->textColor(), foundation::Color::label());
        }
    }
    EXPECT_EQ(raised, 1);

    // Today on a June page: the first row's grey 27 May keeps its raised background.
    foundation::ScopedFixedClock later(qmtest::berlin(2024, 5, 27, 9));
    // June 2024 starts on a Saturday, so its first row with Monday weeks begins on 27 May, which
    // the new clock makes today.
    auto june = page(2024, 6);
    auto cell = cellFor(*june, "2024-05-27");
    ASSERT_TRUE(cell);
    EXPECT_FALSE(cell->backgroundElevation()->isHidden());
    // For a neighbour month's day grey wins over red: only the raised background marks it as
    // today.
    EXPECT_EQ(cell->dayLabel()->textColor(), foundation::Color::grey());

    // Before version 13 the ordinary numbers are black.
    foundation::ScopedPlatform old(foundation::DeviceIdiom::Tablet, 12);
    // The clock still says 27 May, so 12 June is neither today nor grey and shows the plain
    // colour.
    EXPECT_EQ(cellFor(*page(2024, 6), "2024-06-12")->dayLabel()->textColor(), foundation::Color::black());
}

// Writes both callbacks into one log, so a test sees their order and can tell a turn of the page
// ("set") from a tap on a day ("selected").
class Recorder : public MonthViewControllerDelegate {
public:
    void setDate(foundation::Date date) override { log.push_back("set " + ymd(date)); }
    void dateSelected(foundation::Date date) override { log.push_back("selected " + ymd(date)); }
    std::vector<std::string> log;
};

TEST_F(MonthGridTest, ArrowsAndTapsGoToTheDelegate) {
    auto recorder = std::make_shared<Recorder>();
    auto february = page(2024, 2);
    february->setDelegate(recorder);
    // The handlers are called directly here, and the blank recogniser only fills their parameter.
    ui::GestureRecognizer none;
    february->previousYearTap(none);
    february->nextYearTap(none);
    february->previousMonthTap(none);
    auto december = page(2024, 12);
    december->setDelegate(recorder);
    december->nextMonthTap(none);
    // Each step counts from the page's own month, not from the previous answer: the page reports
    // the new date and stays on February 2024. December shows that the next month carries into the
    // new year.
    EXPECT_EQ(recorder->log, (std::vector<std::string>{"set 2023-02-01", "set 2025-02-01", "set 2024-01-01",
                                                       "set 2025-01-01"}));

    // Real touches in a window: a grey day of the next month, an arrow, the year arrow.
    recorder->log.clear();
    auto may = page(2024, 5);
    may->setDelegate(recorder);
    auto window = std::make_shared<ui::AppWindow>(ui::Size{1024, 768}, 1.0);
    window->setRootViewController(may);
    window->makeKeyAndVisible();
    // Layout must run before any tap, because tapAt works out its point from the frames of the
    // views.
    window->layoutIfNeeded();
    // Taps the middle of a view with real touches, after converting the point to window
    // coordinates. The loop runs before returning, so the recognisers have dealt with one tap
    // before the next begins.
    auto tapAt = [&](const std::shared_ptr<ui::View>& view) {
        ui::Point p = view->convertPoint(ui::Point{view->bounds().width() / 2, view->bounds().height() / 2}, nullptr);
        auto touches = window->beginTouches({p});
        window->endTouches(touches);
        foundation::RunLoop::main().runUntilIdle(0.5);
    };
    // The touch lands on the dots inside the cell and must still select the day.
    tapAt(cellFor(*may, "2024-05-15")->monthViewDots());
    // A grey day reports a selection like any other and does not turn the page by itself.
    tapAt(cellFor(*may, "2024-06-01"));
    tapAt(may->nextMonthView());
    tapAt(may->previousYearView());
    EXPECT_EQ(recorder->log, (std::vector<std::string>{"selected 2024-05-15", "selected 2024-06-01", "set 2024-06-01",
                                                       "set 2023-05-01"}));
}

TEST_F(MonthGridTest, EventsArriveInTheBackgroundAsDotsPerDay) {
    addEvent("a", "20240515T090000Z", "20240515T100000Z");
    addEvent("b", "20240515T120000Z", "20240515T130000Z");
    // 22:00 UTC on the 14th is midnight on the 15th in Berlin, two hours ahead in summer, and the
    // end is 10:00 on the 16th. The event therefore counts on both of those days.
    addEvent("c", "20240514T220000Z", "20240516T080000Z"); // 15 May in Berlin, and the days it touches
    addEvent("june", "20240601T090000Z", "20240601T100000Z");
    EventStoreSingleton::setSharedInstanceForTesting(store::EventStore::create(root.string(), false));
    auto vc = page(2024, 5);
    settle();
    // Checked before the counts, so that a load that never ended is not mistaken for days without
    // events.
    ASSERT_TRUE(vc->eventsLoaded());
    EXPECT_EQ(cellFor(*vc, "2024-05-15")->monthViewDots()->eventsList().size(), 3u);
    EXPECT_EQ(cellFor(*vc, "2024-05-16")->monthViewDots()->eventsList().size(), 1u);
    EXPECT_EQ(cellFor(*vc, "2024-05-17")->monthViewDots()->eventsList().size(), 0u);
    EXPECT_EQ(cellFor(*vc, "2024-06-01")->monthViewDots()->eventsList().size(), 1u); // grey days get dots too

    // Without access: dates but no dots.
    store::Authorization::record(false);
    auto denied = page(2024, 5);
    settle();
    // A refused load still counts as finished, so the page does not wait for events that will
    // never come.
    EXPECT_TRUE(denied->eventsLoaded());
    EXPECT_EQ(cellFor(*denied, "2024-05-15")->monthViewDots()->eventsList().size(), 0u);
    EXPECT_EQ(cellFor(*denied, "2024-05-15")->dayLabel()->text(), "15");
}

TEST_F(MonthGridTest, TurningThroughTwelveMonthsCompletesOnlyTheNewestLoad) {
    for (int day = 1; day <= 28; ++day) {
        char start[32];
        std::snprintf(start, sizeof start, "202405%02dT090000Z", day);
        std::string end = start;
        end[10] = '1';
        addEvent("e" + std::to_string(day), start, end);
    }
    EventStoreSingleton::setSharedInstanceForTesting(store::EventStore::create(root.string(), false));
    // The counter is shared by all pages in the process, so only differences from a noted value
    // mean anything.
    const uint64_t before = MonthViewController::completedLoads();
    std::vector<std::shared_ptr<MonthViewController>> pages;
    for (int month = 1; month <= 12; ++month)
        pages.push_back(page(2024, month));
    settle();
    // The main loop did not run while the twelve pages were made. By the time results are handed
    // over, eleven loads have been overtaken, and only December's may complete.
    EXPECT_EQ(MonthViewController::completedLoads() - before, 1u);
    for (size_t i = 0; i + 1 < pages.size(); ++i) {
        EXPECT_FALSE(pages[i]->eventsLoaded()) << i + 1;
        // Most of these months have no cell for 10 May, so a missing cell is accepted, and a cell
        // that exists must be empty.
        EXPECT_TRUE(cellFor(*pages[i], "2024-05-10") == nullptr ||
                    cellFor(*pages[i], "2024-05-10")->monthViewDots()->eventsList().empty());
    }
    EXPECT_TRUE(pages.back()->eventsLoaded());

    // Several pages loading at once from a running loop: whatever interleaving, the last one wins.
    const uint64_t again = MonthViewController::completedLoads();
    std::vector<std::shared_ptr<MonthViewController>> quick;
    for (int month = 1; month <= 12; ++month) {
        quick.push_back(page(2024, month));
        // One pass of the loop between pages lets a load that is already done deliver its result.
        // Earlier pages may therefore complete as well, which is why the count below has only a
        // lower bound.
        foundation::RunLoop::main().runOnce(0);
    }
    settle();
    EXPECT_TRUE(quick.back()->eventsLoaded());
    EXPECT_GE(MonthViewController::completedLoads() - again, 1u);
    // Index 4 is May. Whether its load got through depends on timing, but the dots must agree with
    // the flag: one event on the 10th if loaded, none if not.
    EXPECT_EQ(cellFor(*quick[4], "2024-05-10")->monthViewDots()->eventsList().size(),
              quick[4]->eventsLoaded() ? 1u : 0u);

    // A page that is gone before its load ends is simply left alone.
    const uint64_t gone = MonthViewController::completedLoads();
    // The temporary pointer held the page, so it is destroyed while its load may still be running.
    // The late result must neither reach the page nor raise the counter.
    page(2024, 5).reset();
    settle();
    EXPECT_EQ(MonthViewController::completedLoads(), gone);
}

} // namespace
