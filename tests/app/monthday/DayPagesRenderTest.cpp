/*
 * Draws the day pages in a real window for four pairs of device and theme, and checks by counting
 * pixels that their parts appear. Each round builds its own planner world with events, opens the
 * day root, lets background work and the run loop finish, and takes a snapshot. Views are then
 * converted to window coordinates, and the image is compared there with a paper colour sampled
 * from the same image. The window, the snapshot and the pixel helpers must use the same scale, or
 * the rectangles would miss their views.
 */
#include "app/monthday/DayPagesRootViewController.h"
#include "app/monthday/DayScreens.h"
#include "app/monthday/DayViewController.h"

#include "../AppTestSupport.h"
#include "core/CalendarUtil.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Image.h"
#include "platform/ui/controllers/AppWindow.h"
#include "platform/ui/controllers/Application.h"
#include "platform/ui/controllers/NavigationController.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdlib>

using foundation::Date;
using foundation::DeviceIdiom;
using qmtest::berlin;

namespace {

// Two pixels a point when the frames are written to look at, one otherwise (faster).
double renderScale() { return std::getenv("QM_RENDER_DIR") ? 2.0 : 1.0; }

// How many pixels of the window's rectangle differ clearly from `paper`.
int inkedPixels(const ui::Image& image, const ui::Rect& r, uint32_t paper) {
    cairo_surface_t* s = image.surface();
    // Cairo may still hold drawing back; the flush completes it before the bytes are read
    // directly.
    cairo_surface_flush(s);
    const int stride = cairo_image_surface_get_stride(s);
    const int width = cairo_image_surface_get_width(s), height = cairo_image_surface_get_height(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const double k = renderScale();
    int inked = 0;
    // Points become pixels here, so at scale 2 a rectangle from y 10 to 20 covers rows 20 to 39.
    // Clipping to the image keeps a view that sticks out of the window from reading outside the
    // buffer.
    for (int y = std::max(0, int(r.y() * k)); y < std::min(height, int(r.maxY() * k)); ++y)
        for (int x = std::max(0, int(r.x() * k)); x < std::min(width, int(r.maxX() * k)); ++x) {
            // The stride counts bytes and can be larger than four times the width, so the offset
            // is added to a byte pointer before the cast.
            uint32_t p = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
            int d = 0;
            // Sums the differences of the three low bytes and leaves the top one out. A pixel 40
            // off in each gives 120 and does not count, 41 off gives 123 and does, so faint shades
            // near the paper are ignored.
            for (int shift : {0, 8, 16})
                d += std::abs(int((p >> shift) & 255) - int((paper >> shift) & 255));
            inked += d > 120 ? 1 : 0;
        }
    return inked;
}

// Reads one pixel at a point given in window coordinates. Nothing is clipped here, so the point
// must lie inside the image.
uint32_t pixel(const ui::Image& image, ui::Point p) {
    cairo_surface_t* s = image.surface();
    cairo_surface_flush(s);
    const double k = renderScale();
    return *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                              int(p.y * k) * cairo_image_surface_get_stride(s) + int(p.x * k) * 4);
}

} // namespace

// The day pages drawn whole under their bar, as the window shows them: today with a
// full day of events. With QM_RENDER_DIR set the frames are written there as PNG files.
TEST(DayPagesRender, ADiaryDayOnTabletAndPhoneInTwoThemes) {
    struct Case {
        DeviceIdiom idiom;
        ui::Size size;
        int theme;
        foundation::Appearance appearance;
        const char* name;
    } cases[] = {
        {DeviceIdiom::Tablet, {1024, 768}, 0, foundation::Appearance::Light, "day-tablet-default"},
        {DeviceIdiom::Tablet, {1024, 768}, 6, foundation::Appearance::Dark, "day-tablet-theme6"},
        {DeviceIdiom::Phone, {390, 844}, 0, foundation::Appearance::Light, "day-phone-default"},
        {DeviceIdiom::Phone, {390, 844}, 1, foundation::Appearance::Light, "day-phone-theme1"},
    };
    for (const auto& c : cases) {
        qmtest::PlannerWorld world(berlin(2024, 5, 15, 10), c.idiom);
        // Adds the appearance to the idiom the world already has. Being declared after the world,
        // it is destroyed before it at the end of each round.
        foundation::ScopedPlatform platform(c.idiom, 17, c.appearance);
        world.grantAccess();
        world.addCalendar("work", "Work", "#E53935");
        world.addCalendar("sport", "Sport", "#43A047");
        const char* titles[] = {"Standup with the platform team", "Dentist", "Lunch with Anna at the corner café",
                                "Review the quarterly plan and send the notes to everyone who asked for them",
                                "Swimming", "Call mum", "Pick up the bike", "Book club: chapter seven",
                                "Water the plants", "Prepare slides", "Train home", "Read"};
        const char* calendars[] = {"home", "work", "sport"};
        // Twelve entries follow each other without gaps, from 7 to 8 o'clock up to 18 to 19
        // o'clock, and take the three calendars in turn.
        for (int i = 0; i < 12; ++i)
            world.addEvent("e" + std::to_string(i), titles[i], berlin(2024, 5, 15, 7 + i), berlin(2024, 5, 15, 8 + i),
                           false, calendars[i % 3]);
        // These two fall on 16 May, which a tablet shows on the right page beside today.
        world.addEvent("all", "Holiday in Lisbon", berlin(2024, 5, 16), berlin(2024, 5, 18), true, "home");
        world.addEvent("thu", "Flight TP 571", berlin(2024, 5, 16, 6), berlin(2024, 5, 16, 9), false, "work");
        world.openStore();
        // Set before the screens are made, so they are drawn in this theme from the start.
        world.defaults().setInteger(c.theme, "pref_theme");

        auto storyboard = std::make_shared<ui::Storyboard>("Render");
        registerDayScreens(*storyboard);
        // The new-reminder control shows once the editor can be made.
        storyboard->registerViewController("ReminderEditView", [] { return std::make_shared<ui::ViewController>(); });
        auto root = std::dynamic_pointer_cast<DayPagesRootViewController>(
            storyboard->instantiateViewControllerWithIdentifier("DayPagesRootViewController"));
        root->setStartDate(berlin(2024, 5, 15));
        auto nav = ui::NavigationController::initWithRootViewController(root);
        auto window = std::make_shared<ui::AppWindow>(c.size, renderScale());
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        // The order matters: background work first, then what it left for the main loop, then
        // layout, and only then the snapshot.
        foundation::dispatch::drainGlobal();
        foundation::RunLoop::main().runUntilIdle();
        window->layoutIfNeeded();
        auto image = window->snapshotImage(renderScale());
        if (const char* dir = std::getenv("QM_RENDER_DIR"))
            cairo_surface_write_to_png(image->surface(), (std::string(dir) + "/" + c.name + ".png").c_str());

        auto pages = root->shownDayPages();
        ASSERT_EQ(pages.size(), c.idiom == DeviceIdiom::Tablet ? 2u : 1u) << c.name;
        auto today = pages.front();
        // The paper just left of the box's first entry, where nothing is written.
        const auto box = today->dayView();
        ASSERT_FALSE(box->subviews().empty()) << c.name;
        // A null target converts to window coordinates, which are what the pixel helpers expect.
        const ui::Rect pageRect = today->view()->convertRect(today->view()->bounds(), nullptr);
        EXPECT_LE(pageRect.maxY(), c.size.height) << c.name;
        const ui::Rect scrollRect = today->scrollView()->convertRect(today->scrollView()->bounds(), nullptr);
        EXPECT_LE(scrollRect.maxY(), pageRect.maxY()) << c.name;
        // Sampling the paper from the snapshot lets the same checks serve light and dark themes
        // without a table of colours.
        const uint32_t paper = pixel(*image, {pageRect.x() + 6, scrollRect.y() + 3});
        // Headings and today's circle are drawn; the first entries are written.
        auto month = today->monthLabel();
        EXPECT_GT(inkedPixels(*image, month->convertRect(month->bounds(), nullptr), paper), 20) << c.name;
        auto number = today->dayOfMonthLabel();
        // The negative inset widens the rectangle by 6 points on each side, so the circle around
        // the number is counted with the digits.
        EXPECT_GT(inkedPixels(*image, number->convertRect(number->bounds(), nullptr).insetBy(-6, -6), paper), 200)
            << c.name;
        auto reminder = today->addReminderButton();
        ASSERT_FALSE(reminder->isHidden()) << c.name;
        EXPECT_GT(inkedPixels(*image, reminder->convertRect(reminder->bounds(), nullptr), paper), 20) << c.name;
        // At most four entries are looked at, and the loop ends at the first one reaching below
        // the scroll area, because the part outside it is not drawn.
        for (size_t i = 0; i < 4 && i < box->subviews().size(); ++i) {
            auto entry = box->subviews()[i];
            const ui::Rect r = entry->convertRect(entry->bounds(), nullptr);
            if (r.maxY() > scrollRect.maxY())
                break;
            EXPECT_GT(inkedPixels(*image, r, paper), 5) << c.name << " entry " << i;
        }
        // The application object is shared by the whole program and must not carry this window
        // into the next round.
        ui::Application::sharedApplication().reset();
    }
}
