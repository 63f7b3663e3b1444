/*
 * Draws the small calendar glyphs into a recording graphics context and checks the recorded calls
 * instead of pixels. The tests filter the calls by operation, pull the arcs out of their paths and
 * compare centres, radii and colours with hand-worked numbers. The checkbox tests also need a
 * reminder in a calendar directory on disk, which their fixture writes before a box is tapped.
 * They read the result back through a second store, so a change held only in memory does not pass.
 */
#include "app/dayrender/BackgroundView.h"
#include "app/dayrender/ColorMarkerView.h"
#include "app/dayrender/CurrentDayCircle.h"
#include "app/dayrender/ReminderCheckbox.h"

#include "../../platform/foundation/TestSupport.h"
#include "core/EventStoreSingleton.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/Authorization.h"
#include "platform/ui/RecordingGraphicsContext.h"

#include <gtest/gtest.h>

#include <fstream>

using Op = ui::RecordingGraphicsContext::Op;

namespace {

struct Arc {
    double x, y, radius;
};

// Flattens the calls into one list of arcs in drawing order, which lets the tests address a circle
// by index. Other path elements are dropped.
std::vector<Arc> arcsOf(const std::vector<ui::RecordingGraphicsContext::Call>& calls) {
    std::vector<Arc> arcs;
    for (const auto& call : calls)
        for (const auto& e : call.path.elements())
            if (e.kind == ui::BezierPath::Element::Kind::Arc)
                arcs.push_back({e.point.x, e.point.y, e.radius});
    return arcs;
}

void expectRGBA(const foundation::RGBA& c, double r, double g, double b, double a) {
    EXPECT_NEAR(c.r, r, 1e-3);
    EXPECT_NEAR(c.g, g, 1e-3);
    EXPECT_NEAR(c.b, b, 1e-3);
    EXPECT_NEAR(c.a, a, 1e-3);
}

TEST(ColorMarker, LightChangesClampAndKeepAlpha) {
    auto marker = std::make_shared<ColorMarkerView>(ui::Rect{0, 0, 10, 10});
    marker->setColorMarker(foundation::Color(1.0, 0.5, 0.0, 0.7));
    // The shifts are in 1/255 steps: the marker colour is 80 darker (0.5 - 80/255 = 0.186) and the
    // light one 40 lighter (0.5 + 40/255 = 0.657). Results are clamped to 0..1, and alpha stays at
    // 0.7.
    expectRGBA(marker->colorOfMarker().resolved(), 0.686, 0.186, 0.0, 0.7);
    expectRGBA(marker->colorOfMarkerLight().resolved(), 1.0, 0.657, 0.157, 0.7);
    EXPECT_DOUBLE_EQ(ColorMarkerView::changeLightOfComponent(0.1, -80), 0.0);
    EXPECT_DOUBLE_EQ(ColorMarkerView::changeLightOfComponent(0.95, 40), 1.0);
    EXPECT_FALSE(ColorMarkerView::changeLightOfColor(std::nullopt, 40));
    // Pure red leaves only the red weight, 0.2126, which goes into all three channels. Alpha
    // passes through.
    expectRGBA(ColorMarkerView::colorToGrayScale(foundation::Color(1, 0, 0, 0.5)).resolved(), 0.2126, 0.2126, 0.2126,
               0.5);

    ui::RecordingGraphicsContext ctx;
    marker->drawRect(ctx, marker->bounds());
    auto calls = ctx.callsOf(Op::FillAndStrokePath);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_DOUBLE_EQ(calls[0].lineWidth, 0.5);
    auto arcs = arcsOf(calls);
    ASSERT_EQ(arcs.size(), 1u);
    EXPECT_DOUBLE_EQ(arcs[0].x, 5);
    // Half of the 10 wide bounds less 1, which leaves room for the 0.5 stroke.
    EXPECT_DOUBLE_EQ(arcs[0].radius, 4);
    expectRGBA(calls[0].fillColor, 1.0, 0.657, 0.157, 0.7);
}

TEST(CurrentDayCircle, FillsADiscOneUnderHalfTheWidth) {
    auto circle = std::make_shared<CurrentDayCircle>(ui::Rect{0, 0, 36, 36});
    circle->setColorCurrentDayMarker(foundation::Color(0.2, 0.3, 0.4));
    ui::RecordingGraphicsContext ctx;
    circle->drawRect(ctx, circle->bounds());
    auto fills = ctx.callsOf(Op::FillPath);
    ASSERT_EQ(fills.size(), 1u);
    auto arcs = arcsOf(fills);
    EXPECT_DOUBLE_EQ(arcs.at(0).x, 18);
    EXPECT_DOUBLE_EQ(arcs.at(0).y, 18);
    // 36 / 2 - 1 = 17.
    EXPECT_DOUBLE_EQ(arcs.at(0).radius, 17);
    expectRGBA(fills[0].fillColor, 0.2, 0.3, 0.4, 1);
    EXPECT_TRUE(ctx.callsOf(Op::StrokePath).empty());
}

// A reminder in a real store, access granted.
class CheckboxTest : public ::testing::Test {
protected:
    void SetUp() override {
        store::Authorization::reload();
        store::Authorization::record(true);
        std::filesystem::create_directories(root / "home");
        std::ofstream(root / "home" / "displayname") << "Home";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the store below opens the directory. The item has a due date but no
        // DTSTART; the tests rely on that when they check that a tick adds no start.
        std::ofstream(root / "home" / "pay.ics")
            << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VTODO\r\nUID:pay\r\n"
               "DTSTAMP:20260101T000000Z\r\nSUMMARY:Pay rent\r\nDUE;VALUE=DATE:20260301\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
        EventStoreSingleton::setSharedInstanceForTesting(store::EventStore::create(root.string(), false));
        auto reminders = EventStoreSingleton::sharedInstance()->getRemindersMatchingPredicate(
            EventStoreSingleton::sharedInstance()->sharedEventStore()->predicateForIncompleteRemindersWithDueDateStarting(
                std::nullopt, std::nullopt, std::nullopt));
        // A fatal failure here makes gtest skip the test body, so no test runs with an empty
        // identifier.
        ASSERT_TRUE(reminders && reminders->size() == 1u);
        identifier = reminders->front()->calendarItemIdentifier();
    }
    void TearDown() override {
        // Runs before the members are destroyed, so the temporary directories still exist while
        // the shared store is let go.
        EventStoreSingleton::setSharedInstanceForTesting(nullptr);
        store::Authorization::reload();
    }
    // Opens a new store on the same directory for each call, so it sees what has been saved and
    // not the objects the checkbox holds. Gives null when the item is missing or is not a
    // reminder.
    std::shared_ptr<store::Reminder> stored() {
        auto fresh = store::EventStore::create(root.string(), false);
        return std::dynamic_pointer_cast<store::Reminder>(fresh->calendarItemWithIdentifier(identifier));
    }

    qmtest::ScopedConfigHome config;
    qmtest::TempDir dir;
    // Must stay below dir, whose path it uses: members are initialised in the order they are
    // declared.
    std::filesystem::path root = dir.path() / "calendars";
    std::string identifier;
};

TEST_F(CheckboxTest, GeometrySitsInTheTopRightCorner) {
    auto box = std::make_shared<ReminderCheckbox>(ui::Rect{0, 0, 40, 20});
    ui::RecordingGraphicsContext ctx;
    box->drawRect(ctx, box->bounds());
    auto strokes = ctx.callsOf(Op::StrokePath);
    ASSERT_EQ(strokes.size(), 1u);
    auto arc = arcsOf(strokes).at(0);
    // The circle is 17 across in a height of 20, with 1.5 above and below it. Its centre is at x =
    // 40 - 3.5 - 8.5 = 28, y = 1.5 + 8.5 = 10.
    EXPECT_DOUBLE_EQ(arc.radius * 2, 17);
    EXPECT_DOUBLE_EQ(arc.y - arc.radius, 1.5);
    EXPECT_DOUBLE_EQ(40 - (arc.x + arc.radius), 3.5);
    EXPECT_TRUE(ctx.callsOf(Op::FillPath).empty()); // no reminder: an empty outline
}

TEST_F(CheckboxTest, TapCompletesLaterAddingNoStartThenReopens) {
    auto box = std::make_shared<ReminderCheckbox>(ui::Rect{0, 0, 30, 30});
    box->setReminderIdentifier(identifier);
    box->tapAction();
    EXPECT_FALSE(stored()->isCompleted()); // saved on a later turn of the main queue
    foundation::RunLoop::main().runUntilIdle();
    auto saved = stored();
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->isCompleted());
    EXPECT_FALSE(saved->startDateComponents()) << "a tick changes the completion only";

    ui::RecordingGraphicsContext completed;
    box->drawRect(completed, box->bounds());
    auto fills = completed.callsOf(Op::FillPath);
    // The completed state adds one filled disc, of radius 11.5 in a 30 wide box. After reopening
    // it must be gone again.
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_DOUBLE_EQ(arcsOf(fills).at(0).radius, 15 - 3 - 0.5);

    box->tapAction();
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(stored()->isCompleted());
    ui::RecordingGraphicsContext reopened;
    box->drawRect(reopened, box->bounds());
    EXPECT_TRUE(reopened.callsOf(Op::FillPath).empty());
}

TEST_F(CheckboxTest, TaskCheckboxSavesInsideTheTapAndUnknownIdentifiersAreIgnored) {
    auto task = std::make_shared<TaskCheckbox>(ui::Rect{0, 0, 30, 30});
    task->setReminderIdentifier(identifier);
    task->tapAction();
    // No run loop turn in between: unlike ReminderCheckbox, this one has saved by the time
    // tapAction returns.
    auto saved = stored();
    EXPECT_TRUE(saved->isCompleted());
    EXPECT_FALSE(saved->startDateComponents());
    EXPECT_EQ(task->gestureRecognizers().size(), 1u);

    auto unknown = std::make_shared<ReminderCheckbox>(ui::Rect{0, 0, 30, 30});
    unknown->setReminderIdentifier("no-such-item");
    unknown->tapAction();
    foundation::RunLoop::main().runUntilIdle();
    // Still completed from the tap on the task box. Had the unknown identifier toggled this
    // reminder, it would be open again.
    EXPECT_TRUE(stored()->isCompleted());
}

class BackgroundCircles : public ::testing::Test {
protected:
    // Theme 1 is the one that draws circles. The value goes in after config has been constructed,
    // since gtest calls SetUp on the finished fixture.
    void SetUp() override { foundation::UserDefaults::standardUserDefaults().setInteger(1, "pref_theme"); }
    std::vector<Arc> draw(double w, double h, bool left, int32_t space) {
        auto view = std::make_shared<BackgroundView>(ui::Rect{0, 0, w, h});
        view->setLeftPage(left);
        view->setDayViewSpace(space);
        ui::RecordingGraphicsContext ctx;
        view->drawRect(ctx, view->bounds());
        return arcsOf(ctx.callsOf(Op::FillPath));
    }
    qmtest::ScopedConfigHome config;
};

TEST_F(BackgroundCircles, PhoneLeftPageExample) {
    foundation::ScopedPlatform phone(foundation::DeviceIdiom::Phone);
    // The usable width is 187 - 20 = 167 and the pitch 100, so two columns are needed. On a left
    // page they end at the usable edge: 167 - 200 = -33, giving centres at 17 and 117. 600 / 100
    // gives six rows, and the arcs come row by row. The radius is half the pitch less 2.
    auto arcs = draw(187, 600, true, 20);
    ASSERT_EQ(arcs.size(), 12u);
    EXPECT_DOUBLE_EQ(arcs[0].x, 17);
    EXPECT_DOUBLE_EQ(arcs[1].x, 117);
    EXPECT_DOUBLE_EQ(arcs[0].y, 50);
    EXPECT_DOUBLE_EQ(arcs[11].y, 550);
    EXPECT_DOUBLE_EQ(arcs[0].radius, 48);
}

TEST_F(BackgroundCircles, RightPagesStartAtTheSpineAndOddHeightsAddTwoCutRows) {
    foundation::ScopedPlatform tablet(foundation::DeviceIdiom::Tablet);
    auto arcs = draw(512, 700, false, 30);
    // rows: 700 / 200 = 3, rest 100 -> 5 rows from y0 = -150; columns: ceil(482 / 200) = 3 from x0 = 30.
    ASSERT_EQ(arcs.size(), 15u);
    EXPECT_DOUBLE_EQ(arcs[0].x, 130);
    EXPECT_DOUBLE_EQ(arcs[2].x, 530);
    // Five rows of 200 cover 1000, which is 300 more than the height. Half of that hangs over at
    // each end, so the first centre is at -150 + 100 = -50 and the last at 750.
    EXPECT_DOUBLE_EQ(arcs[0].y, -50);
    EXPECT_DOUBLE_EQ(arcs[14].y, 750);
    EXPECT_DOUBLE_EQ(arcs[0].radius, 98);
    // A left page whose usable width is a multiple of the pitch runs from 0 to it.
    auto left = draw(420, 400, true, 20);
    // 420 - 20 = 400 gives exactly two columns, and the height of 400 exactly two rows with no cut
    // ones.
    ASSERT_EQ(left.size(), 4u);
    EXPECT_DOUBLE_EQ(left[0].x, 100);
    EXPECT_DOUBLE_EQ(left[1].x, 300);
}

TEST_F(BackgroundCircles, OtherThemesDrawNothing) {
    for (int theme : {0, 2, 6}) {
        // Replaces the theme 1 set in SetUp; draw makes a new view each time.
        foundation::UserDefaults::standardUserDefaults().setInteger(theme, "pref_theme");
        EXPECT_TRUE(draw(187, 600, true, 20).empty()) << theme;
    }
}

} // namespace
