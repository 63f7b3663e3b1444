/*
 * Draws month pages into Cairo images and checks both the pixels and the positions of the day
 * cells. SetUp() writes three calendars with a known number of events per day to disk and opens a
 * store on them. render() shows one page in a window, waits for its events and takes the picture;
 * cell() then finds a day in the grid and redPixels() measures the red in one of its views. The
 * last test draws the page inside its root and navigation controller instead. Window, image and
 * measurement must share renderScale(), or points would be mapped to the wrong pixels.
 */
#include "app/monthday/MonthPagesRootViewController.h"
#include "app/monthday/MonthViewController.h"

#include "../../platform/foundation/TestSupport.h"
#include "core/CalendarUtil.h"
#include "core/EventStoreSingleton.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ScopedEnvironment.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/Authorization.h"
#include "platform/ui/Image.h"
#include "platform/ui/controllers/AppWindow.h"
#include "platform/ui/controllers/Application.h"
#include "platform/ui/controllers/NavigationController.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdlib>
#include <fstream>

namespace {

// Two pixels a point when the frames are written to look at, one otherwise (faster).
double renderScale() { return std::getenv("QM_RENDER_DIR") ? 2.0 : 1.0; }

// Month pages drawn whole, as the window shows them. With QM_RENDER_DIR set the
// frames are also written there as PNG files to look at.
class MonthRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        store::Authorization::reload();
        store::Authorization::record(true);
        const char* calendars[][3] = {{"work", "Work", "#1E88E5"}, {"home", "Home", "#E53935"}, {"sport", "Sport", "#43A047"}};
        // A calendar is a folder whose name is its identifier, with title and colour in two small
        // files beside the events.
        for (const auto& cal : calendars) {
            std::filesystem::create_directories(root / cal[0]);
            std::ofstream(root / cal[0] / "displayname") << cal[1];
            std::ofstream(root / cal[0] / "color") << cal[2];
        }
        // A few events most days of May 2024, many on the 20th.
        int n = 0;
        // A day gets `day % 5` events, so 14 May has four and 15 May, today, has none; the 20th
        // would have none as well and gets 14. That makes 75 events in all. The hours run from 6
        // to at most 19 UTC, which is 21:00 in Berlin in May, so no event slips into the next day.
        for (int day = 1; day <= 31; ++day)
            for (int k = 0; k < (day == 20 ? 14 : day % 5); ++k) {
                char start[48], end[48]; // room for any int, as the compiler counts it
                // Day 3 with k = 1 gives "20240503T070000Z"; the end is half an hour later.
                std::snprintf(start, sizeof start, "202405%02dT%02d0000Z", day, 6 + k);
                std::snprintf(end, sizeof end, "202405%02dT%02d3000Z", day, 6 + k);
                // The sum of day and k spreads the events over the three calendars. The left side
                // of << is evaluated first, so ++n in the file name comes before n in the UID and
                // both carry the same number. The stream is a temporary and closes at the end of
                // the statement, which completes the file.
                std::ofstream(root / calendars[(day + k) % 3][0] / ("e" + std::to_string(++n) + ".ics"))
                    << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:e" << n
                    << "\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:" << start << "\r\nDTEND:" << end
                    << "\r\nSUMMARY:x\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
            }
        // Opened only now, when the calendars and events are on disk.
        EventStoreSingleton::setSharedInstanceForTesting(store::EventStore::create(root.string(), false));
    }
    // Queued work finishes while the test store is still installed; after that the shared store
    // and access answer are put back.
    void TearDown() override {
        foundation::dispatch::drainGlobal();
        foundation::RunLoop::main().runUntilIdle();
        EventStoreSingleton::setSharedInstanceForTesting(nullptr);
        store::Authorization::reload();
    }

    // Draws the May 2024 page in a window of `size`; returns the page and the frame.
    std::pair<std::shared_ptr<MonthViewController>, std::shared_ptr<ui::Image>> render(ui::Size size,
                                                                                       const std::string& name) {
        auto page = std::make_shared<MonthViewController>();
        // Set before the window loads the page, so the first load is already for May 2024 and not
        // for a default month.
        page->setDateOfMonth(CalendarUtil::getDateWithDay(1, 5, 2024));
        window = std::make_shared<ui::AppWindow>(size, renderScale());
        window->setRootViewController(page);
        window->makeKeyAndVisible();
        // The events arrive through background work and then the main loop. A picture taken before
        // both have run could lack the dots.
        foundation::dispatch::drainGlobal();
        foundation::RunLoop::main().runUntilIdle();
        window->layoutIfNeeded();
        auto image = window->snapshotImage(renderScale());
        if (const char* dir = std::getenv("QM_RENDER_DIR"))
            cairo_surface_write_to_png(image->surface(), (std::string(dir) + "/" + name + ".png").c_str());
        // The window stays in the fixture, because callers still convert view rectangles to window
        // coordinates. The next call replaces it.
        return {page, image};
    }
    // Pixels of a view's rectangle that are strongly red.
    static int redPixels(const ui::Image& image, const ui::View& view) {
        // A null target converts to window coordinates, which are also those of the picture.
        ui::Rect r = view.convertRect(view.bounds(), nullptr);
        cairo_surface_t* s = image.surface();
        // Cairo asks for a flush before its pixels are read directly, so that pending drawing
        // reaches memory.
        cairo_surface_flush(s);
        const int stride = cairo_image_surface_get_stride(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        const double k = renderScale();
        int red = 0;
        // Points become pixels by the scale: at scale 2 a view at x = 10 starts at pixel 20. The
        // loops do not clip, so the view must lie inside the image.
        for (int y = int(r.y() * k); y < int(r.maxY() * k); ++y)
            for (int x = int(r.x() * k); x < int(r.maxX() * k); ++x) {
                // Rows are `stride` bytes apart, which can be more than width times four; a pixel
                // is one 32-bit word with red above green above blue.
                uint32_t p = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
                int R = (p >> 16) & 255, G = (p >> 8) & 255, B = p & 255;
                // The Home calendar's #E53935 is (229, 57, 53) and passes this test too. Measure a
                // day label, not a whole cell, or its dots would count.
                red += (R > 200 && G < 60 && B < 60) ? 1 : 0;
            }
        return red;
    }
    // Looks in 2024 only and returns null for a day outside the grid; `month` lets a caller reach
    // the grey days of a neighbouring month. Cells without a date are skipped before the
    // comparison.
    static std::shared_ptr<DayOfMonthView> cell(const MonthViewController& page, int day, int month = 5) {
        for (const auto& row : page.getWeekArray())
            for (const auto& c : row)
                if (c->date() && CalendarUtil::isSameDay(*c->date(), CalendarUtil::getDateWithDay(day, month, 2024)))
                    return c;
        return nullptr;
    }

    qmtest::ScopedConfigHome config;
    foundation::ScopedEnvironment env{"en_GB", "Europe/Berlin"};
    foundation::ScopedFixedClock clock{qmtest::berlin(2024, 5, 15, 10, 30)};
    qmtest::TempDir dir;
    // Must follow `dir`, from which it is built.
    std::filesystem::path root = dir.path() / "calendars";
    std::shared_ptr<ui::AppWindow> window;
};

TEST_F(MonthRenderTest, TodaysNumberIsTheOnlyRedOnTabletAndPhoneInTwoThemes) {
    struct Case {
        foundation::DeviceIdiom idiom;
        ui::Size size;
        int theme;
        foundation::Appearance appearance;
        const char* name;
    } cases[] = {
        {foundation::DeviceIdiom::Tablet, {1024, 768}, 0, foundation::Appearance::Light, "month-tablet-default"},
        {foundation::DeviceIdiom::Tablet, {1024, 768}, 6, foundation::Appearance::Dark, "month-tablet-dark"},
        {foundation::DeviceIdiom::Phone, {390, 844}, 0, foundation::Appearance::Light, "month-phone-default"},
        {foundation::DeviceIdiom::Phone, {390, 844}, 7, foundation::Appearance::Light, "month-phone-cherry"},
    };
    for (const auto& c : cases) {
        // Lives for one pass, so each case starts from the fixture's platform and not from the
        // previous case.
        foundation::ScopedPlatform platform(c.idiom, 17, c.appearance);
        // The theme has to be stored before render() creates and draws the page.
        foundation::UserDefaults::standardUserDefaults().setInteger(c.theme, "pref_theme");
        auto [page, image] = render(c.size, c.name);
        ASSERT_TRUE(page->eventsLoaded()) << c.name;
        // Today is 15 May by the fixed clock. The day before serves as the counter-check: the same
        // kind of label must hold no red at all.
        EXPECT_GT(redPixels(*image, *cell(*page, 15)->dayLabel()), 10) << c.name;
        EXPECT_EQ(redPixels(*image, *cell(*page, 14)->dayLabel()), 0) << c.name;
        // All 14 events of the 20th reach the dots view, on the small phone cell as well as on the
        // tablet.
        EXPECT_EQ(cell(*page, 20)->monthViewDots()->eventsList().size(), 14u) << c.name;
        // Every cell of the grid lies inside the window.
        for (const auto& row : page->getWeekArray())
            for (const auto& day : row) {
                // Rows the month does not need are hidden, and their positions say nothing about
                // the visible grid.
                if (day->superview()->isHidden())
                    continue;
                ui::Rect r = day->convertRect(day->bounds(), nullptr);
                EXPECT_GE(r.x(), 0) << c.name;
                EXPECT_LE(r.maxX(), c.size.width) << c.name;
                EXPECT_LE(r.maxY(), c.size.height) << c.name;
                EXPECT_GT(day->monthViewDots()->bounds().height(), 8) << c.name;
            }
    }
}

TEST_F(MonthRenderTest, TheMonthPagesUnderTheirBarOnAPhone) {
    foundation::ScopedPlatform platform(foundation::DeviceIdiom::Phone);
    ui::Application::setStatusBarFrame({0, 0, 390, 47});
    auto month = std::make_shared<MonthPagesRootViewController>();
    month->setStartDate(CalendarUtil::getDateWithDay(1, 5, 2024));
    auto nav = ui::NavigationController::initWithRootViewController(month);
    window = std::make_shared<ui::AppWindow>(ui::Size{390, 844}, renderScale());
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    foundation::dispatch::drainGlobal();
    foundation::RunLoop::main().runUntilIdle();
    window->layoutIfNeeded();
    auto image = window->snapshotImage(renderScale());
    // Reset right after the picture and before the first ASSERT, which could leave the test early;
    // TearDown() does not touch the status bar.
    ui::Application::setStatusBarFrame({});
    if (const char* dir = std::getenv("QM_RENDER_DIR"))
        cairo_surface_write_to_png(image->surface(), (std::string(dir) + "/month-root-phone.png").c_str());
    auto page = month->currentPage();
    ASSERT_TRUE(page && page->eventsLoaded());
    EXPECT_GT(redPixels(*image, *cell(*page, 15)->dayLabel()), 10);
    // The last row ends inside the window, above its bottom edge.
    auto last = page->getWeekArray()[4][6];
    // Row 4, column 6 is the last cell of the five weeks of May 2024, Sunday 2 June.
    EXPECT_LE(last->convertRect(last->bounds(), nullptr).maxY(), 844);
}

} // namespace
