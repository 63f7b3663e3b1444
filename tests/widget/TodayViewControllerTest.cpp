/*
 * Runs TodayViewController over calendar files in a temporary folder, with the clock fixed and a
 * fake extension context or a real WidgetHost around it. Most tests write their events first and
 * then call show(), which opens a store on the folder, puts it behind EventStoreSingleton and
 * loads the controller in a headless window. They then read row texts, heights, asked sizes and
 * opened URLs, or post notifications and look again. The shared store, the recorded access, its
 * prompt and the default root are process-wide, so TearDown resets them between tests.
 */
#include "widget/TodayViewController.h"

#include "WidgetTestSupport.h"
#include "core/CalendarUtil.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/CairoGraphicsContext.h"
#include "platform/ui/TextLayout.h"

#include <pango/pango.h>
#include "platform/ui/controllers/AppWindow.h"
#include "platform/widgethost/WidgetHost.h"
#include "platform/widgethost/WidgetHostViewController.h"
#include "widget/EventCell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <thread>

using widgethost::WidgetDisplayMode;
using widgettest::CalendarFolder;

namespace {

// The dot is three bytes in UTF-8 and the space one, so a row's time or title begins at byte 4.
constexpr const char* Dot = "\u25CF ";

// Today is Tuesday 14 October 2025 in Berlin, English (UK) dates.
class TodayViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        store::Authorization::reload();
        store::Authorization::record(true);
        folder.addCalendar("home", "Home", "#3A7BD5");
        folder.addCalendar("work", "Work", "#D9534F");
        // show() names the folder itself. The default root covers stores opened without one, so
        // that they too stay inside the test's folder.
        store::EventStore::setDefaultRoot(folder.root().string());
    }
    // The controller and the host go first, so no widget is left to react while the shared state
    // is reset. The prompt is emptied because a test may have installed one that refers to its own
    // local variables.
    void TearDown() override {
        controller.reset();
        host.reset();
        EventStoreSingleton::setSharedInstanceForTesting(nullptr);
        store::Authorization::setPrompt({});
        store::Authorization::reload();
        store::EventStore::setDefaultRoot("");
    }

    // Three of the four events belong to today. Sorted by start they are the night shift at index
    // 0, the birthday at 1 and the dentist at 2, and tests use these positions. The night shift
    // began yesterday but ends at 08:00 today, so it counts; the fourth checks that tomorrow stays
    // out.
    void addUsualDay() {
        folder.addEvent("home", "dentist", CalendarFolder::timed("20251014T093000", "20251014T103000"), "Dentist");
        folder.addEvent("work", "night", CalendarFolder::timed("20251013T220000", "20251014T080000"), "Night shift");
        folder.addEvent("home", "birthday", CalendarFolder::allDay("20251014", "20251015"), "Grandma's birthday");
        folder.addEvent("work", "tomorrow", CalendarFolder::timed("20251015T090000", "20251015T100000"), "Not today");
    }
    // The widget in a window of its own, loaded and laid out.
    void show(bool displayModes = true) {
        // The store is in place before the controller exists, and the context before the window
        // takes the controller, so loading finds both. A second call replaces the store, context,
        // controller and host, which lets one test compare two kinds of host.
        EventStoreSingleton::setSharedInstanceForTesting(store::EventStore::create(folder.root().string(), false));
        context = std::make_shared<widgettest::FakeExtensionContext>(displayModes);
        controller = std::make_shared<TodayViewController>();
        controller->setExtensionContext(context);
        auto window = std::make_shared<ui::AppWindow>(ui::Size{360, 400}, 1.0);
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
        host = std::make_unique<host::HeadlessHost>(window);
        // Pending layout has to finish here, because tests read frames and cells and tap on them
        // straight after show().
        host->runUntilIdle();
    }
    // Builds each text afresh from the event array instead of reading the cells, so it needs no
    // layout. A missing array and an empty one both give an empty result; tests that must tell
    // them apart look at eventArray() itself.
    std::vector<std::string> rowTexts() const {
        std::vector<std::string> out;
        if (controller->eventArray())
            for (const auto& e : *controller->eventArray())
                out.push_back(controller->makeAttributedTextForEvent(*e).string());
        return out;
    }
    // Converting to no view gives window coordinates, which is what the host's tap takes. A view
    // at {16, 34} sized 200 by 300 gives {116, 184}.
    ui::Point centreInWindow(const std::shared_ptr<ui::View>& view) const {
        ui::Rect r = view->convertRect(view->bounds(), nullptr);
        return {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
    }
    // Asks whatever controller the fixture holds at that moment, at the table's present width, so
    // the result changes when the table is resized or the controller replaced.
    double rowHeight(int64_t row) { return controller->heightForRowAtIndexPath(*controller->tableView(), {0, row}); }

    // Members are built in this order and destroyed in reverse. The folder needs dir's path, so
    // dir has to come before it and outlive it.
    qmtest::ScopedConfigHome config;
    qmtest::TempDir dir;
    CalendarFolder folder{dir.path() / "calendars"};
    foundation::ScopedEnvironment env{"en_GB", "Europe/Berlin"};
    foundation::ScopedFixedClock clock{qmtest::berlin(2025, 10, 14, 7, 0)};
    std::shared_ptr<widgettest::FakeExtensionContext> context;
    std::shared_ptr<TodayViewController> controller;
    std::unique_ptr<host::HeadlessHost> host;
};

TEST_F(TodayViewControllerTest, RowsReadAsTheDiaryWritesThem) {
    addUsualDay();
    // The file holds an escaped line break inside the title, and the row must show one space in
    // its place.
    folder.addEvent("work", "review", CalendarFolder::timed("20251014T140000", "20251014T150000"),
                    "Review\\nwith the team");
    show();
    EXPECT_EQ(controller->todayDateLabel()->text(), "14 October");
    // Ascending start: the night shift began yesterday, the birthday at midnight.
    EXPECT_EQ(rowTexts(), (std::vector<std::string>{
                              std::string(Dot) + "Night shift",
                              std::string(Dot) + "Grandma's birthday",
                              std::string(Dot) + "09:30 Dentist",
                              std::string(Dot) + "14:00 Review with the team",
                          }));
    EXPECT_EQ(controller->tableView()->numberOfRowsInSection(0), 4);
    // The host's text lines: the date, then the rows.
    auto lines = controller->widgetTextLines();
    // One line for the date and four for the rows, so lines[3] is the third row, the dentist.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "14 October");
    EXPECT_EQ(lines[3], std::string(Dot) + "09:30 Dentist");
}

TEST_F(TodayViewControllerTest, AHugeTitleIsCutBeforeItIsMeasured) {
    // A megabyte of text, multi-byte characters included, as a pasted document would give.
    std::string huge;
    // The word with its space is 13 bytes, as the first letter takes two. The loop stops at the
    // first length of at least 1,048,576, which is 1,048,580 bytes.
    while (huge.size() < (1u << 20))
        huge += "Überstunden ";
    folder.addEvent("work", "huge", CalendarFolder::timed("20251014T090000", "20251014T100000"), huge);
    show();
    auto rows = rowTexts();
    ASSERT_EQ(rows.size(), 1u);
    // The 40 spare bytes cover what the row adds to the title: 4 for the dot and its space, 6 for
    // the time and its space, 3 for the ellipsis.
    EXPECT_LT(rows[0].size(), TodayViewController::MaxTitleBytes + 40);
    // The ellipsis is three bytes in UTF-8, so the last three bytes must be exactly that
    // character, not a piece of a split letter.
    EXPECT_EQ(rows[0].substr(rows[0].size() - 3), "\u2026");
    EXPECT_GT(rowHeight(0), 0);
}

TEST_F(TodayViewControllerTest, EveryLineBreakBecomesOneSpace) {
    show();
    struct Case {
        std::string title, expected;
    };
    const std::vector<Case> cases = {
        {"a\r\nb", "a  b"},                           // CR LF: two spaces
        {"a\nb\rc\vd\fe", "a b c d e"},               // U+000A to U+000D
        {"a\u0085b\u2028c\u2029d", "a b c d"},        // next line, line and paragraph separators
        {"\u00C4rzte \u2013 Fr\u00FChst\u00FCck", "\u00C4rzte \u2013 Fr\u00FChst\u00FCck"}, // other text untouched
    };
    for (const auto& c : cases) {
        // The event has no store and no calendar, and the text must still be built. Being all-day,
        // it gets no time, so the title directly follows the dot.
        store::Event event;
        event.setTitle(c.title);
        event.setAllDay(true);
        EXPECT_EQ(controller->makeAttributedTextForEvent(event).string(), std::string(Dot) + c.expected) << c.title;
    }
}

TEST_F(TodayViewControllerTest, TheDotAloneTakesTheCalendarColour) {
    addUsualDay();
    show();
    const auto& event = *(*controller->eventArray())[2]; // the dentist, Home
    auto text = controller->makeAttributedTextForEvent(event);
    // The checks inside the loop run only for attributes that exist. Without these two flags a
    // text with no colour or font at all would pass.
    bool dotColoured = false, fontEverywhere = false;
    for (const auto& run : text.runs()) {
        if (run.name == ui::AttributeName::ForegroundColor) {
            // Ranges count bytes. The colour covers the dot's three bytes and leaves out the space
            // after it.
            EXPECT_EQ(run.range, (ui::Range{0, std::string("\u25CF").size()}));
            EXPECT_EQ(std::get<foundation::Color>(run.value), event.calendar()->color());
            dotColoured = true;
        }
        if (run.name == ui::AttributeName::Font) {
            EXPECT_EQ(run.range, (ui::Range{0, text.length()}));
            EXPECT_EQ(std::get<ui::Font>(run.value), ui::Font::systemFontOfSize(13));
            fontEverywhere = true;
        }
    }
    EXPECT_TRUE(dotColoured);
    EXPECT_TRUE(fontEverywhere);
}

// A right-to-left title in a language whose times have no letters (German and
// Dutch "11:00"): the row still starts with the dot and the time on the left,
// drawn exactly as a row with that time alone, and the title follows it.
TEST_F(TodayViewControllerTest, ARightToLeftTitleKeepsTheTimeAtTheStartOfTheRow) {
    show();
    struct Case {
        std::string locale, language, title;
    };
    // The Latin title goes through the same comparison, so a failure there points at the drawing
    // and not at the text direction.
    const std::vector<Case> cases = {
        {"de_DE", "de", "اجتماع الفريق"}, // Arabic
        {"de_DE", "de", "פגישת צוות"},                    // Hebrew
        {"nl_NL", "nl", "اجتماع الفريق"},
        {"en_GB", "en", "פגישת צוות"},
        {"de_DE", "de", "Zahnarzt"},
    };
    constexpr int W = 336, H = 24;
    // The row drawn into a white picture: the ink of each column, left to right.
    auto draw = [&](const ui::AttributedString& text) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        {
            // The inner block ends the graphics context before cairo_destroy drops the cairo_t it
            // draws on.
            ui::TextLayout::Options options;
            options.font = TodayViewController::getEventLabelFont();
            options.width = W;
            options.numberOfLines = 0;
            options.lineBreakMode = ui::LineBreakMode::ByWordWrapping;
            ui::CairoGraphicsContext ctx(cr, 1.0);
            ctx.drawText(ui::TextLayout(text, options), {0, 2});
        }
        cairo_destroy(cr);
        // Cairo wants a surface flushed before its pixels are read directly.
        cairo_surface_flush(surface);
        std::vector<std::vector<uint32_t>> columns(W, std::vector<uint32_t>(H));
        const unsigned char* data = cairo_image_surface_get_data(surface);
        // A row of pixels may be padded, so the next row is found by the stride and not by W times
        // four bytes.
        const int stride = cairo_image_surface_get_stride(surface);
        // Stored by column, so two pictures can be compared from left to right. In RGB24 the top
        // eight bits of a pixel are unused and may hold anything, so the mask drops them.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                columns[size_t(x)][size_t(y)] = reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xFFFFFF;
        cairo_surface_destroy(surface);
        return columns;
    };
    // Anything but pure white counts, the faint edges of smoothed glyphs included.
    auto inked = [](const std::vector<uint32_t>& column) {
        return std::any_of(column.begin(), column.end(), [](uint32_t p) { return p != 0xFFFFFF; });
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale + " " + c.title);
        // Hides the fixture's env for one turn of the loop, so that each case formats its time in
        // its own locale.
        foundation::ScopedEnvironment env(c.locale, "Europe/Berlin", {c.language});
        store::Event event;
        event.setTitle(c.title);
        event.setStartDate(qmtest::berlin(2025, 10, 14, 11, 0));
        event.setEndDate(qmtest::berlin(2025, 10, 14, 12, 0));
        const ui::AttributedString row = controller->makeAttributedTextForEvent(event);
        const std::string prefix = std::string(Dot) + CalendarUtil::getTimeFor(event.startDate()) + " ";
        // This checks only the order of the bytes, which a right-to-left title doesn't change.
        // Where the time lands on screen shows only in the drawn comparison.
        ASSERT_EQ(row.string().substr(0, prefix.size()), prefix);
        ui::AttributedString start(prefix);
        start.addAttribute(ui::AttributeName::Font, TodayViewController::getEventLabelFont(), {0, start.length()});

        const auto whole = draw(row), time = draw(start);
        int timeEnd = 0; // just past the time's last inked column
        for (int x = 0; x < W; ++x)
            if (inked(time[size_t(x)]))
                timeEnd = x + 1;
        // Makes sure the time really was drawn and ends in the left half, between 20 and 168
        // pixels. An empty picture would otherwise make the column comparison pass with nothing
        // compared.
        ASSERT_GT(timeEnd, 20);
        ASSERT_LT(timeEnd, W / 2);
        // The time's last inked column and the one after it are left to neither loop, so ink at
        // the border doesn't decide the result. With timeEnd at 60, columns 0 to 58 must match and
        // the title is counted from 61.
        for (int x = 0; x < timeEnd - 1; ++x)
            ASSERT_EQ(whole[size_t(x)], time[size_t(x)]) << "column " << x << " differs from the time alone";
        int titleInk = 0;
        // Each column with ink adds one, so the sum is a number of columns, not of pixels.
        for (int x = timeEnd + 1; x < W; ++x)
            titleInk += inked(whole[size_t(x)]);
        EXPECT_GT(titleInk, 20) << "the title is not drawn after the time";
    }
}

// Titles in every script draw with real glyphs (no boxes: the system's fallback
// fonts are reached), emoji in colour, and a row is about as tall as a Latin
// one, so rows keep their rhythm whatever font draws them. Needs the setup's fonts
// (fonts-noto-cjk, fonts-noto-color-emoji).
TEST_F(TodayViewControllerTest, TitlesInEveryScriptDrawWithGlyphsOfTheirOwn) {
    show();
    const ui::Font font = TodayViewController::getEventLabelFont();
    // The layout comes back on the heap because callers ask it for its size, its Pango layout or a
    // drawing after the options are gone.
    auto layout = [&](const std::string& text) {
        ui::TextLayout::Options options;
        options.font = font;
        options.width = 336;
        options.numberOfLines = 0;
        options.lineBreakMode = ui::LineBreakMode::ByWordWrapping;
        return std::make_unique<ui::TextLayout>(ui::AttributedString(text), options);
    };
    // The plain Latin row sets the height that the other scripts are held to.
    const double latin = layout("● 09:00 Dentist")->size().height;
    for (const std::string title : {"会议 项目评审", "東京で打ち合わせ",
                                    "회의 준비", "🎉🎂 Party 👍🏽",
                                    "اجتماع", "פגישה"}) {
        auto l = layout("● 09:00 " + title);
        // Pango counts the characters for which no font had a glyph; those are the ones drawn as
        // boxes.
        EXPECT_EQ(pango_layout_get_unknown_glyphs_count(l->pangoLayout()), 0)
            << title << ": drawn as boxes (are fonts-noto-cjk and fonts-noto-color-emoji installed?)";
        // Within a point (it was a quarter taller): Pango centres each font's line box on
        // that font, so a line of two fonts is half their ascent-descent difference taller.
        EXPECT_NEAR(l->size().height, latin, 1.0) << title;
    }
    // The emoji's own colours, not a grey outline in the text colour.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 60, 30);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    {
        ui::CairoGraphicsContext ctx(cr, 1.0);
        ctx.drawText(*layout("🎉"), {2, 2});
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    int coloured = 0;
    const unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x) {
            const unsigned char* p = data + y * cairo_image_surface_get_stride(surface) + 4 * x;
            // The comparison is worked out before the addition, so each pixel adds 0 or 1. Grey
            // has equal channels and gives 0, while bytes 40, 60 and 230 differ by 190 and count.
            // Only the spread matters, so the order of the channels in memory does not.
            coloured += std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 80;
        }
    cairo_surface_destroy(surface);
    EXPECT_GT(coloured, 10);
}

TEST_F(TodayViewControllerTest, RowHeightsAreTheTextWithOneMoreLineLessThirteenPoints) {
    folder.addEvent("home", "short", CalendarFolder::timed("20251014T090000", "20251014T091500"), "Tea");
    folder.addEvent("home", "long", CalendarFolder::timed("20251014T100000", "20251014T110000"),
                    "A title long enough to need several lines in a widget that is only three hundred and "
                    "sixty points wide, so that it wraps");
    show();
    // With a line height of 16, for instance, a one-line row would be 2 * 16 - 13 = 19 points.
    ui::Font font = ui::Font::systemFontOfSize(13);
    double line = font.lineHeight();
    // One line of text plus the appended empty line.
    EXPECT_NEAR(rowHeight(0), std::ceil(2 * line) - 13, 1.0);
    // Works back from the height to the number of lines. With a 16-point line, a height of 51
    // gives (51 + 13) / 16 - 1 = 3 lines, and the next check turns 3 back into 4 * 16 - 13 = 51.
    // The rounding absorbs fractions of a point.
    double lines = std::round((rowHeight(1) + 13) / line) - 1;
    EXPECT_GE(lines, 2);
    EXPECT_NEAR(rowHeight(1), std::ceil((lines + 1) * line) - 13, 1.0);
    EXPECT_DOUBLE_EQ(controller->computeTableHeight(), rowHeight(0) + rowHeight(1));
    // Measured at the table's width: a narrower table wraps more.
    double wide = rowHeight(1);
    // Only the frame changes, with no reload, so the height must be worked out from the table's
    // current width at each call.
    controller->tableView()->setFrame({16, 34, 200, 300});
    EXPECT_GT(rowHeight(1), wide);
}

TEST_F(TodayViewControllerTest, DisplayModesAskForTheirSizes) {
    // Starts run from 03:00 to 22:00 and titles from Event 10 to Event 29. The titles are equally
    // long and fit on one line, so all rows share one height, and the checks below multiply and
    // divide by rowHeight(0).
    for (int i = 0; i < 20; ++i) {
        char start[32];
        std::snprintf(start, sizeof start, "20251014T%02d0000", 3 + i);
        folder.addEvent("work", "e" + std::to_string(i), CalendarFolder::timed(start, "20251014T233000"),
                        "Event " + std::to_string(i + 10));
    }
    show();
    EXPECT_EQ(context->largest, WidgetDisplayMode::Expanded);
    EXPECT_EQ(controller->tableView()->numberOfRowsInSection(0), 20);

    controller->widgetActiveDisplayModeDidChange(WidgetDisplayMode::Compact, {360, 110});
    // Compact takes the offered size as it is, whatever the rows would need.
    EXPECT_EQ(controller->preferredContentSize(), (ui::Size{360, 110}));
    // In a compact widget the rows that fit show whole: the list ends on a row's edge.
    controller->view()->setFrame({0, 0, 360, 110});
    controller->view()->layoutIfNeeded();
    const double shown = controller->tableView()->frame().height();
    EXPECT_GT(shown, 0);
    // No remainder means that the visible part is a whole number of rows, which holds only because
    // the rows are equally tall.
    EXPECT_NEAR(std::fmod(shown, rowHeight(0)), 0, 1e-6);

    controller->widgetActiveDisplayModeDidChange(WidgetDisplayMode::Expanded, {360, 640});
    double table = controller->computeTableHeight();
    EXPECT_NEAR(table, 20 * rowHeight(0), 1e-9); // twenty rows, none cut or grouped
    ui::Size size = controller->preferredContentSize();
    // Only the height is asked for in expanded mode; the width is left at 0.
    EXPECT_EQ(size.width, 0);
    EXPECT_DOUBLE_EQ(size.height, table + controller->todayDateLabel()->frame().height() + 20);
}

// In the real host and a window: Show More and Show Less with few and many rows,
// then rows saved while expanded. Every row shows whole, none below the window.
TEST_F(TodayViewControllerTest, InTheHostEveryModeShowsWholeRowsInsideTheWindow) {
    // Two rows and then twelve, each with a folder, store, host and window of its own. The
    // fixture's folder and show() play no part here.
    for (int count : {2, 12}) {
        qmtest::TempDir folderDir;
        CalendarFolder events{folderDir.path() / "calendars"};
        events.addCalendar("work", "Work", "#D9534F");
        for (int i = 0; i < count; ++i) {
            char start[32];
            std::snprintf(start, sizeof start, "20251014T%02d0000", 8 + i);
            events.addEvent("work", "e" + std::to_string(i), CalendarFolder::timed(start, "20251014T233000"),
                            "Event " + std::to_string(i));
        }
        // Kept in a variable because the rows added at the end are saved through this same store.
        auto eventStore = store::EventStore::create(events.root().string(), false);
        EventStoreSingleton::setSharedInstanceForTesting(eventStore);
        auto widget = std::make_shared<TodayViewController>();
        controller = widget; // rowHeight() asks it
        auto widgetHost = widgethost::WidgetHost::create({widget, widget}, {}, [](const std::string&) { return true; });
        widgetHost->start();
        auto window = std::make_shared<ui::AppWindow>(widgetHost->windowSize(), 1.0);
        window->setRootViewController(widgetHost->rootViewController());
        window->makeKeyAndVisible();
        host::HeadlessHost headless(window);
        // The window gets its new size here when the mode or the rows change, so the heights
        // measured below are the ones the host asked for.
        widgetHost->setWindowSizeHandler([&window](ui::Size s) { window->setSize(s); });
        headless.runUntilIdle();

        auto table = widget->tableView();
        // Compares three things after each step: where the table lies in the window, how many rows
        // fit whole into its height, and how many cells it shows.
        auto check = [&](const std::string& when) {
            SCOPED_TRACE(std::to_string(count) + " events, " + when);
            const ui::Rect shown = table->convertRect(table->bounds(), nullptr);
            EXPECT_LE(shown.maxY(), window->bounds().height() + 1e-6);
            EXPECT_GE(shown.minY(), widgethost::WidgetHostViewController::HeaderHeight);
            double whole = 0;
            int rows = 0;
            // Adds up rows while the next one still fits. With 20-point rows and a 60-point table
            // it stops at 3 with whole at 60. A 70-point table would also stop at 3 but fail the
            // check below, as 10 points would show part of a fourth row.
            for (; rows < table->numberOfRowsInSection(0) && whole + rowHeight(rows) <= shown.height() + 1e-6; ++rows)
                whole += rowHeight(rows);
            // A table that shows all its rows may be taller than they are, so the edge is checked
            // only when some rows are left out.
            if (rows < table->numberOfRowsInSection(0)) {
                EXPECT_NEAR(shown.height(), whole, 1e-6); // the list ends on a row's edge
            }
            EXPECT_GT(rows, 0);
            if (widgetHost->widgetActiveDisplayMode() == WidgetDisplayMode::Expanded) {
                EXPECT_EQ(rows, table->numberOfRowsInSection(0)); // all of them
            }
            // A row cut off at the bottom would have a visible cell without being counted above,
            // so equal numbers rule it out.
            EXPECT_EQ(int(table->visibleCells().size()), rows);
        };
        check("compact");
        const double compactHeight = window->bounds().height();
        // Repeated so that a height which drifts a little with each toggle is caught: compact must
        // return to exactly the first value.
        for (int i = 0; i < 3; ++i) {
            widgetHost->toggleDisplayMode();
            headless.runUntilIdle();
            EXPECT_GE(window->bounds().height(), compactHeight);
            check("expanded");
            widgetHost->toggleDisplayMode();
            headless.runUntilIdle();
            EXPECT_EQ(window->bounds().height(), compactHeight);
            check("compact again");
        }
        widgetHost->toggleDisplayMode();
        headless.runUntilIdle();
        const double before = window->bounds().height();
        for (int i = 0; i < 2; ++i) {
            auto event = store::Event::eventWithEventStore(eventStore);
            event->setTitle("Added " + std::to_string(i));
            event->setStartDate(qmtest::berlin(2025, 10, 14, 20, 10 * i));
            event->setEndDate(qmtest::berlin(2025, 10, 14, 21));
            event->setCalendar(eventStore->calendarWithIdentifier("work"));
            // Nothing here tells the widget about the new event. Saving and running the loop must
            // be enough for the row to appear and the window to grow.
            ASSERT_TRUE(eventStore->saveEvent(event, store::Span::ThisEvent));
            headless.runUntilIdle();
        }
        EXPECT_EQ(table->numberOfRowsInSection(0), count + 2);
        EXPECT_GT(window->bounds().height(), before);
        check("rows added while expanded");
        widgetHost->stop();
    }
}

TEST_F(TodayViewControllerTest, NoEventsTodayLeaveTheDateAndTwentyPoints) {
    folder.addEvent("work", "tomorrow", CalendarFolder::timed("20251015T090000", "20251015T100000"), "Not today");
    show();
    EXPECT_EQ(controller->tableView()->numberOfRowsInSection(0), 0);
    // With no rows the table adds nothing, so the expanded height is the date label's own plus the
    // fixed 20 points.
    controller->widgetActiveDisplayModeDidChange(WidgetDisplayMode::Expanded, {360, 640});
    EXPECT_DOUBLE_EQ(controller->preferredContentSize().height, controller->todayDateLabel()->frame().height() + 20);
    EXPECT_GT(controller->todayDateLabel()->frame().height(), 0);
}

TEST_F(TodayViewControllerTest, HostsWithoutDisplayModesGetWhiteText) {
    addUsualDay();
    show(/*displayModes=*/false);
    EXPECT_EQ(context->largest, WidgetDisplayMode::Compact); // never set
    EXPECT_EQ(controller->todayDateLabel()->textColor(), foundation::Color::white());
    auto cell = std::dynamic_pointer_cast<EventCell>(controller->tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->titleLabel()->textColor(), foundation::Color::white());
    EXPECT_EQ(cell->selectionStyle(), ui::TableViewCellSelectionStyle::None);

    // Building the widget again with display modes shows that white belongs to hosts without them
    // and isn't simply the label's usual colour.
    show(/*displayModes=*/true);
    EXPECT_NE(controller->todayDateLabel()->textColor(), foundation::Color::white());
}

TEST_F(TodayViewControllerTest, TapsOpenThePlannerAtTodayAndTheButtonItsNewItemFlow) {
    addUsualDay();
    show();
    EXPECT_EQ(controller->buttonNewCalendarItem()->currentTitle(), "New event");
    host->tap(centreInWindow(controller->todayDateLabel()));
    // Row 1 is the birthday, so an all-day row has to react to taps like the others.
    auto cell = std::dynamic_pointer_cast<EventCell>(controller->tableView()->cellForRowAtIndexPath({0, 1}));
    ASSERT_TRUE(cell);
    host->tap(centreInWindow(cell->titleLabel()));
    host->tap(centreInWindow(controller->buttonNewCalendarItem()));
    EXPECT_EQ(context->opened, (std::vector<std::string>{"QuillmarkToday://", "QuillmarkToday://", "QuillmarkNew://"}));
    // A reloaded row carries one tap, not one more per reload.
    controller->updateWidget();
    host->runUntilIdle();
    // The cell is fetched again because the reload may have put another one in this row.
    cell = std::dynamic_pointer_cast<EventCell>(controller->tableView()->cellForRowAtIndexPath({0, 1}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->titleLabel()->gestureRecognizers().size(), 1u);
    context->opened.clear();
    host->tap(centreInWindow(cell->titleLabel()));
    EXPECT_EQ(context->opened, (std::vector<std::string>{"QuillmarkToday://"}));
}

TEST_F(TodayViewControllerTest, WithoutAccessTheDateShowsAndTheListStaysAsItWas) {
    addUsualDay();
    store::Authorization::record(false);
    store::Authorization::reload();
    show();
    EXPECT_EQ(controller->todayDateLabel()->text(), "14 October");
    // There is no list at all, which is not the same as an empty one, and the table still has to
    // report zero rows.
    EXPECT_FALSE(controller->eventArray());
    EXPECT_EQ(controller->tableView()->numberOfRowsInSection(0), 0);
    bool reported = false;
    controller->widgetPerformUpdateWithCompletionHandler([&](widgethost::WidgetUpdateResult r) {
        reported = r == widgethost::WidgetUpdateResult::NewData;
    });
    // No loop runs in between, so the completion handler must have been called before the update
    // returned. It reports new data even though access is denied.
    EXPECT_TRUE(reported);
    EXPECT_FALSE(controller->eventArray());

    // Access withdrawn after a fill: the last list stays.
    store::Authorization::record(true);
    controller->updateWidget();
    ASSERT_TRUE(controller->eventArray());
    store::Authorization::record(false);
    // Observers are called within the post, so the list can be checked at once. It must neither
    // vanish nor become empty.
    foundation::NotificationCenter::defaultCenter().post(CALENDAR_CHANGE_EVENT);
    ASSERT_TRUE(controller->eventArray());
    EXPECT_EQ(controller->eventArray()->size(), 3u);
}

TEST_F(TodayViewControllerTest, AnUpdateAsksForAccessAndAGrantRenewsTheStore) {
    addUsualDay();
    // Nothing decided yet; the prompt grants.
    qmtest::ScopedConfigHome fresh;
    // SetUp recorded a grant. Reloading under the fresh configuration folder leaves the question
    // undecided again.
    store::Authorization::reload();
    int asked = 0;
    std::function<void(bool)> answer;
    // The prompt keeps the reply instead of answering, so the test can look at the state while the
    // question is still open.
    store::Authorization::setPrompt([&](std::function<void(bool)> reply) {
        ++asked;
        answer = std::move(reply);
    });
    show();
    EXPECT_EQ(asked, 0); // loading does not ask
    auto before = EventStoreSingleton::sharedInstance();
    // An empty completion handler must be accepted.
    controller->widgetPerformUpdateWithCompletionHandler({});
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(controller->eventArray());
    // The user allows it; the answer arrives on another thread and only renews the store.
    ASSERT_TRUE(answer);
    answer(true);
    // Waits at most two seconds, 200 times 10 ms, and stops as soon as the shared instance is
    // another one.
    for (int i = 0; i < 200 && EventStoreSingleton::sharedInstance() == before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(EventStoreSingleton::sharedInstance(), before);
    // A renewed store alone doesn't fill the list; that takes an update.
    EXPECT_FALSE(controller->eventArray());
    // The next update fills the list; an authorized widget does not ask again.
    controller->widgetPerformUpdateWithCompletionHandler({});
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(controller->eventArray());
    EXPECT_EQ(controller->eventArray()->size(), 3u);
}

TEST_F(TodayViewControllerTest, AfterMidnightAStoreChangeListsTheNewDayWithoutTimesUntilTheHostUpdates) {
    folder.addEvent("home", "late", CalendarFolder::timed("20251014T210000", "20251014T220000"), "Late film");
    folder.addEvent("home", "dentist", CalendarFolder::timed("20251015T093000", "20251015T103000"), "Dentist");
    // Moves the fixture's clock to ten minutes before midnight, ahead of loading, so the widget
    // starts out on the 14th.
    foundation::Clock::fix(qmtest::berlin(2025, 10, 14, 23, 50));
    show();
    EXPECT_EQ(rowTexts(), (std::vector<std::string>{std::string(Dot) + "21:00 Late film"}));

    foundation::Clock::fix(qmtest::berlin(2025, 10, 15, 0, 10));
    // The post alone renews both the date and the list, within the call. The dentist begins at
    // 09:30 on the new day, yet its row carries no time so far.
    foundation::NotificationCenter::defaultCenter().post(store::EventStore::kChangedNotification);
    EXPECT_EQ(controller->todayDateLabel()->text(), "15 October");
    EXPECT_EQ(rowTexts(), (std::vector<std::string>{std::string(Dot) + "Dentist"}));

    // Clock and events are the same as in the check above. The host's update is the only
    // difference, and it brings the time back into the row.
    controller->widgetPerformUpdateWithCompletionHandler({});
    EXPECT_EQ(rowTexts(), (std::vector<std::string>{std::string(Dot) + "09:30 Dentist"}));
}

TEST_F(TodayViewControllerTest, TheListFollowsTheCalendarsChosenInThePlanner) {
    addUsualDay();
    show();
    EXPECT_EQ(controller->eventArray()->size(), 3u);
    auto store = EventStoreSingleton::sharedInstance()->sharedEventStore();
    // Keeping only Home drops the night shift, which belongs to Work, and leaves two of the three
    // rows. The texts are read straight after the call, with no run of the loop.
    EventStoreSingleton::saveCalendars({store->calendarWithIdentifier("home")}); // posts the selection change
    EXPECT_EQ(rowTexts(), (std::vector<std::string>{std::string(Dot) + "Grandma's birthday",
                                                    std::string(Dot) + "09:30 Dentist"}));
}

TEST_F(TodayViewControllerTest, AChangedSettingReloadsTheWidget) {
    show();
    foundation::Clock::fix(qmtest::berlin(2025, 10, 15, 8, 0));
    // Moving the clock changes nothing by itself; the label keeps its date until something reloads
    // the widget.
    EXPECT_EQ(controller->todayDateLabel()->text(), "14 October");
    // The setting has nothing to do with the date, so a new date shows that the whole widget was
    // reloaded.
    foundation::UserDefaults::standardUserDefaults().setBool(true, "pref_endTime");
    EXPECT_EQ(controller->todayDateLabel()->text(), "15 October");
}

TEST_F(TodayViewControllerTest, ObserversEndWithTheController) {
    show();
    auto& center = foundation::NotificationCenter::defaultCenter();
    size_t with = center.observerCount();
    // The host's window also holds the controller, so the host has to go as well before the
    // controller can end.
    host.reset();
    controller.reset();
    // Exactly three observers must disappear; whatever else is registered in the process stays
    // counted in both numbers.
    EXPECT_EQ(center.observerCount(), with - 3);
    center.post(CALENDAR_CHANGE_EVENT); // nobody left to call
}

} // namespace
