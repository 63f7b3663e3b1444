/*
 * Exercises the box that shows one day's events: entry texts, label geometry, ruled lines, and
 * what taps, long presses and store changes do. The loaded tests write events as files, open the
 * store and only then build a page around the box and load it, because the store is opened on what
 * is already on disk. Later effects are looked at after the host has run until idle. Expected
 * positions are mostly derived from the box's own label height, so the tests do not depend on
 * exact font metrics.
 */
#include "app/dayrender/ColorMarkerView.h"
#include "app/dayrender/DayView.h"

#include "../AppTestSupport.h"
#include "core/CalendarUtil.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/host/HeadlessHost.h"
#include "platform/store/Event.h"
#include "platform/ui/RecordingGraphicsContext.h"
#include "platform/ui/controllers/AppWindow.h"
#include "platform/ui/controllers/NavigationController.h"

#include <gtest/gtest.h>

using foundation::Date;
using qmtest::berlin;

namespace {

// The entries' labels, without the "+N more" line.
std::vector<std::shared_ptr<ui::Label>> labelsOf(const DayView& box) {
    // Subview order is kept, and the tests read it as the order from top to bottom. When every
    // entry fits, moreLabel() is null and the comparison leaves nothing out.
    std::vector<std::shared_ptr<ui::Label>> labels;
    for (const auto& sub : box.subviews())
        if (auto label = std::dynamic_pointer_cast<ui::Label>(sub); label && label != box.moreLabel())
            labels.push_back(label);
    return labels;
}

// Uses the same subview order as the labels, so a marker and a label with the same index can be
// compared as one entry.
std::vector<std::shared_ptr<ColorMarkerView>> markersOf(const ui::View& box) {
    std::vector<std::shared_ptr<ColorMarkerView>> markers;
    for (const auto& sub : box.subviews())
        if (auto marker = std::dynamic_pointer_cast<ColorMarkerView>(sub))
            markers.push_back(marker);
    return markers;
}

// Phone week-page dimensions.
void phoneDimensions(DayView& box) {
    // On a page 195 wide these give labels of 195 - 2 * 20 = 155, and markers that start at 20 - 2
    // - 6 = 12.
    box.setLabelFontSize(10);
    box.setColorMarkerHeight(6);
    box.setColorMarkerSpace(2);
    box.setDayViewSpace(20);
    box.setMaxNumberLines(2);
}

} // namespace

TEST(DayViewText, StartEndAndSeparatorFollowTheDayAndTheSetting) {
    qmtest::PlannerWorld world(berlin(2026, 12, 16, 14, 37));
    auto eventStore = world.openStore();
    const Date day = berlin(2026, 12, 16);
    // These events exist only in memory and are not saved, as the text is worked out from the
    // event object alone.
    auto make = [&](Date start, Date end, bool allDay) {
        auto event = store::Event::eventWithEventStore(eventStore);
        event->setTitle("Standup");
        event->setStartDate(start);
        event->setEndDate(end);
        event->setAllDay(allDay);
        return event;
    };
    // The expected times come from the formatter the app code uses, so the test does not fix how
    // the locale spells them.
    const std::string nine = CalendarUtil::getTimeFor(berlin(2026, 12, 16, 9));
    const std::string ten = CalendarUtil::getTimeFor(berlin(2026, 12, 16, 10));
    const std::string one = CalendarUtil::getTimeFor(berlin(2026, 12, 16, 1));
    // Guards against a formatter that returns nothing, which would let the comparisons below pass
    // without any times in them.
    ASSERT_NE(nine.find('9'), std::string::npos);
    // A time appears only if it falls on the day shown. An event from 22:00 the day before until
    // 01:00 has no start time, so its text begins with the separator, or is the bare title when
    // end times are off. One that spans the whole day with end times on has neither time but keeps
    // the leading space. An all-day event is always just its title here.
    struct Case {
        Date start, end;
        bool allDay, endTime;
        std::string expected;
    } cases[] = {
        {berlin(2026, 12, 16, 9), berlin(2026, 12, 16, 10), false, false, nine + " Standup"},
        {berlin(2026, 12, 16, 9), berlin(2026, 12, 16, 10), false, true, nine + " - " + ten + " Standup"},
        {berlin(2026, 12, 15, 22), berlin(2026, 12, 16, 1), false, true, " - " + one + " Standup"},
        {berlin(2026, 12, 15, 22), berlin(2026, 12, 16, 1), false, false, "Standup"},
        {berlin(2026, 12, 15, 12), berlin(2026, 12, 17, 12), false, true, " Standup"},
        {berlin(2026, 12, 16), berlin(2026, 12, 17), true, true, "Standup"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DayView::textForEvent(*make(c.start, c.end, c.allDay), day, c.endTime), c.expected);
}

TEST(DayViewGeometry, SpacesWidthsAndDefaults) {
    auto box = std::make_shared<DayView>();
    EXPECT_EQ(box->labelFontSize(), 10);
    EXPECT_EQ(box->maxNumberLines(), 2);
    EXPECT_EQ(box->getLabelWidth(), 0); // no page yet

    auto page = std::make_shared<ui::ViewController>();
    // The label width follows the page and not the box, which has no frame of its own in this
    // test.
    page->view()->setFrame({0, 0, 195, 600});
    box->setPageDataViewController(page);
    EXPECT_EQ(box->getLabelWidth(), 155);
    EXPECT_EQ(box->getDayViewLeftSpace(), 20);
    EXPECT_EQ(box->getDayViewRightSpace(), 20);
    // Two weekend boxes share the page width: three spaces of 20 leave 135, or 67.5 for each. The
    // middle space is split, so Saturday has 20 on the left and 10 on the right, and Sunday the
    // reverse.
    box->setIsWeekend(true);
    EXPECT_EQ(box->getLabelWidth(), (195 - 60) / 2);
    EXPECT_EQ(box->getDayViewLeftSpace(), 20);
    EXPECT_EQ(box->getDayViewRightSpace(), 10);
    box->setIsSunday(true);
    EXPECT_EQ(box->getDayViewLeftSpace(), 10);
    EXPECT_EQ(box->getDayViewRightSpace(), 20);

    box->setLabelFontSize(15);
    const double h = box->getLabelHeight();
    // Twice the height being whole means it is a multiple of half a point. Together with the next
    // two checks this is the line height rounded up to the next half: 17.3 would give 17.5. The
    // small tolerance absorbs floating-point error.
    EXPECT_EQ(h * 2, std::ceil(h * 2));
    EXPECT_GE(h, box->labelFont().lineHeight());
    EXPECT_LT(h - box->labelFont().lineHeight(), 0.5 + 1e-6);
}

TEST(DayViewGeometry, RuledLinesSitOnTheBaselines) {
    // The fraction in the width is deliberate: the lines must end at 175, as for a box 195 wide,
    // and not at 175.7.
    auto box = std::make_shared<DayView>(ui::Rect{0, 0, 195.7, 100});
    phoneDimensions(*box);
    const double h = box->getLabelHeight();
    ui::RecordingGraphicsContext ctx;
    box->drawRect(ctx, box->bounds());
    auto strokes = ctx.callsOf(ui::RecordingGraphicsContext::Op::StrokePath);
    // Only whole rows get a line, so a row height of 12 would give 8 lines in a box 100 high.
    ASSERT_EQ(strokes.size(), static_cast<size_t>(100 / h));
    const auto& first = strokes.front().path.elements();
    // One element starts the line and one ends it; the checks below index both.
    ASSERT_EQ(first.size(), 2u);
    EXPECT_DOUBLE_EQ(first[0].point.x, 20);
    EXPECT_DOUBLE_EQ(first[1].point.x, 195 - 20);
    // The first row ends at h, and the descender has to be negative for the sum to lie on the
    // baseline above that edge.
    EXPECT_DOUBLE_EQ(first[0].point.y, h + box->labelFont().descender());
    EXPECT_DOUBLE_EQ(strokes.front().lineWidth, 0.5);

    // One point short of a single row, so not even the first line is drawn.
    auto low = std::make_shared<DayView>(ui::Rect{0, 0, 195, h - 1});
    phoneDimensions(*low);
    ui::RecordingGraphicsContext none;
    low->drawRect(none, low->bounds());
    EXPECT_TRUE(none.callsOf(ui::RecordingGraphicsContext::Op::StrokePath).empty());
}

// Holds a planner world and the whole chain from window to box. Events and access are set up by
// each test before show(), which loads the box once.
class DayViewLoaded : public ::testing::Test {
protected:
    explicit DayViewLoaded(foundation::DeviceIdiom idiom = foundation::DeviceIdiom::Phone)
        : world(berlin(2026, 12, 16, 14, 37), idiom) {}

    // A page controller in a navigation controller in a window, with one box.
    void show(ui::Size size = {195, 600}) {
        page = std::make_shared<ui::ViewController>();
        nav = ui::NavigationController::initWithRootViewController(page);
        window = std::make_shared<ui::AppWindow>(size, 1.0);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        host = std::make_unique<host::HeadlessHost>(window);
        box = std::make_shared<DayView>(ui::Rect{0, 40, size.width, 300});
        page->view()->addSubview(box);
        phoneDimensions(*box);
        // Eight in the morning, not midnight: the box must take the day from any instant in it.
        box->setDateOfDay(berlin(2026, 12, 16, 8));
        // The page has to be set before loading, because the label width is 0 without one.
        box->setPageDataViewController(page);
        box->loadEvents();
        host->runUntilIdle();
    }

    // Declared first and so destroyed last: the box, host and window go while the calendar folder,
    // fixed clock and settings still exist.
    qmtest::PlannerWorld world;
    std::shared_ptr<ui::ViewController> page;
    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<ui::AppWindow> window;
    std::unique_ptr<host::HeadlessHost> host;
    std::shared_ptr<DayView> box;
};

TEST_F(DayViewLoaded, EntriesStackFromTheTopWithMarkersOnTheFirstLine) {
    world.grantAccess();
    world.addEvent("a", "Standup", berlin(2026, 12, 16, 9), berlin(2026, 12, 16, 10));
    world.addEvent("b", "A very long title that certainly needs more than the two lines a week box allows for it",
                   berlin(2026, 12, 16, 11), berlin(2026, 12, 16, 12));
    // Written last, yet expected at the top, as all-day events come before timed ones.
    world.addEvent("c", "Holiday", berlin(2026, 12, 16), berlin(2026, 12, 17), true);
    world.addEvent("other", "Tomorrow", berlin(2026, 12, 17, 9), berlin(2026, 12, 17, 10));
    world.openStore();
    show();

    auto labels = labelsOf(*box);
    auto markers = markersOf(*box);
    ASSERT_EQ(labels.size(), 3u);
    ASSERT_EQ(markers.size(), 3u);
    // Three labels and three markers, so there is no line counting further entries.
    EXPECT_EQ(box->subviews().size(), 6u);
    EXPECT_EQ(labels[0]->text(), "Holiday"); // all-day first
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(labels[static_cast<size_t>(i)]->tag(), i);

    const double h = box->getLabelHeight();
    // Centres the marker, 6 high, on the first line and drops the fraction: a label height of 12.5
    // gives 3.25, hence 3.
    const int o = static_cast<int>((h - 6) * 0.5);
    EXPECT_DOUBLE_EQ(labels[0]->frame().x(), 20);
    EXPECT_DOUBLE_EQ(labels[0]->frame().width(), 155);
    EXPECT_DOUBLE_EQ(labels[0]->frame().y(), 0);
    EXPECT_DOUBLE_EQ(markers[0]->frame().x(), 12);
    EXPECT_DOUBLE_EQ(markers[0]->frame().width(), 6);
    EXPECT_DOUBLE_EQ(markers[0]->frame().height(), 6);
    EXPECT_DOUBLE_EQ(markers[0]->frame().y(), o);
    EXPECT_DOUBLE_EQ(labels[1]->frame().y(), labels[0]->frame().maxY());
    EXPECT_DOUBLE_EQ(markers[1]->frame().y(), labels[1]->frame().y() + o);
    EXPECT_DOUBLE_EQ(labels[2]->frame().y(), labels[1]->frame().maxY());
    // One line for a short entry, two (cut with an ellipsis) for the long one.
    EXPECT_LT(labels[0]->frame().height(), 1.5 * h);
    // Between one and a half and two and a half label heights can only be two lines, whatever the
    // exact metrics.
    EXPECT_GT(labels[2]->frame().height(), 1.5 * h);
    EXPECT_LT(labels[2]->frame().height(), 2.5 * h);
}

TEST_F(DayViewLoaded, WithoutAccessTheBoxStaysEmptyAndALongPressShowsTheAlert) {
    world.grantAccess(false);
    world.addEvent("a", "Standup", berlin(2026, 12, 16, 9), berlin(2026, 12, 16, 10));
    world.openStore();
    show();
    // The event is in the store's folder, so the empty box is due to the refused access and not to
    // missing data.
    EXPECT_TRUE(box->subviews().empty());
    // The long press must stay attached even without access, as it is the way to the alert.
    ASSERT_EQ(box->gestureRecognizers().size(), 1u);
    host->longPress({100, 100});
    host->runUntilIdle();
    auto alert = std::dynamic_pointer_cast<ui::AlertController>(page->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), foundation::localizedString("NO_ACCESS_TITLE"));
    EXPECT_EQ(alert->message(), foundation::localizedString("NO_ACCESS_MESSAGE"));
    ASSERT_EQ(alert->actions().size(), 1u);
    EXPECT_EQ(alert->actions()[0]->title(), "OK");
}

TEST_F(DayViewLoaded, StoreChangesRebuildTheEntries) {
    world.grantAccess();
    world.addEvent("a", "Standup", berlin(2026, 12, 16, 9), berlin(2026, 12, 16, 10));
    auto eventStore = world.openStore();
    show();
    ASSERT_EQ(labelsOf(*box).size(), 1u);
    // Goes straight into the folder, so the open store does not know of it until refresh(). The
    // notification then tells the box to rebuild.
    world.addEvent("b", "Lunch", berlin(2026, 12, 16, 12), berlin(2026, 12, 16, 13));
    eventStore->refresh();
    foundation::NotificationCenter::defaultCenter().post(store::EventStore::kChangedNotification);
    host->runUntilIdle();
    auto labels = labelsOf(*box);
    // Two and not three: the rebuild must replace the old label for "Standup" instead of adding to
    // it.
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_NE(labels[1]->text().find("Lunch"), std::string::npos);
}

TEST_F(DayViewLoaded, AFullBoxBuildsTheEntriesThatReachIntoItAndMoreWhenItGrows) {
    world.grantAccess();
    // Sixty entries cannot fit into a box 300 high, so the box may stop building once its bottom
    // edge is reached.
    for (int i = 0; i < 60; ++i)
        world.addEvent("e" + std::to_string(i), "Entry " + std::to_string(i), berlin(2026, 12, 16, 8),
                       berlin(2026, 12, 16, 9));
    world.openStore();
    show();
    EXPECT_EQ(box->eventCount(), 60u);
    const size_t built = box->builtEntryCount();
    EXPECT_LT(built, 60u);
    auto labels = labelsOf(*box);
    ASSERT_EQ(labels.size(), built);
    EXPECT_EQ(markersOf(*box).size(), built);
    // The box is filled to its bottom edge; the last built entry starts inside it.
    EXPECT_GE(labels.back()->frame().maxY(), box->bounds().height());
    EXPECT_LT(labels.back()->frame().y(), box->bounds().height());
    EXPECT_EQ(labels.back()->tag(), static_cast<int>(built) - 1);
    // Only whole entries show, and the last line counts the others.
    size_t shown = 0;
    // Counts the visible labels from the top; the loop after it checks that all the rest are
    // hidden, so no gap can appear between shown entries.
    while (shown < labels.size() && !labels[shown]->isHidden())
        ++shown;
    ASSERT_GT(shown, 0u);
    for (size_t i = shown; i < labels.size(); ++i)
        EXPECT_TRUE(labels[i]->isHidden()) << i;
    EXPECT_LE(labels[shown - 1]->frame().maxY(), box->bounds().height());
    auto more = box->moreLabel();
    ASSERT_TRUE(more);
    // The count covers entries that were never built as well as the hidden ones: with 20 shown it
    // would read "+40 more".
    EXPECT_EQ(more->text(), "+" + std::to_string(60 - shown) + " more");
    EXPECT_DOUBLE_EQ(more->frame().y(), labels[shown - 1]->frame().maxY());
    EXPECT_LE(more->frame().maxY(), box->bounds().height() + 0.5);
    bool opened = false;
    box->setShowWholeDayAction([&] { opened = true; });
    // Converting to a null view gives window coordinates, which is what the host taps in.
    host->tap(more->convertPoint({10, more->bounds().height() / 2}, nullptr));
    host->runUntilIdle();
    EXPECT_TRUE(opened);

    // Growing the frame alone must build the remaining entries; the events are not loaded again.
    box->setFrame({0, 40, 195, 2000});
    host->runUntilIdle();
    // Fetched again, because the earlier list holds only the labels built for the small box.
    labels = labelsOf(*box);
    ASSERT_EQ(labels.size(), 60u);
    EXPECT_EQ(box->builtEntryCount(), 60u);
    // Room for all: no count, every entry shows.
    EXPECT_FALSE(box->moreLabel());
    for (const auto& label : labels)
        EXPECT_FALSE(label->isHidden());
    for (size_t i = 1; i < labels.size(); ++i)
        EXPECT_DOUBLE_EQ(labels[i]->frame().y(), labels[i - 1]->frame().maxY());
}

TEST_F(DayViewLoaded, PhoneTapPushesTheViewerAndDeletingPopsBack) {
    world.grantAccess();
    world.addEvent("a", "Standup", berlin(2026, 12, 16, 9), berlin(2026, 12, 16, 10));
    world.openStore();
    show();
    // at() throws when there is no entry, where an index would read past the end.
    auto label = labelsOf(*box).at(0);
    auto centre = label->convertPoint({label->bounds().width() / 2, label->bounds().height() / 2}, nullptr);
    host->tap(centre);
    host->runUntilIdle();
    ASSERT_TRUE(box->detailViewController());
    EXPECT_EQ(nav->topViewController(), box->detailViewController());
    EXPECT_EQ(box->detailViewController()->event()->title(), "Standup");
    // Stands in for the viewer reporting a deletion; the box must then take it off the navigation
    // stack.
    box->didCompleteWithAction(*box->detailViewController(), eventui::EventViewAction::Deleted);
    host->runUntilIdle();
    EXPECT_EQ(nav->topViewController(), page);
}

TEST_F(DayViewLoaded, LongPressLateInTheEveningOpensTheEditorAtTheCurrentHour) {
    world.grantAccess();
    // Fifteen minutes become an alarm offset of -900 seconds, negative because it rings before the
    // start.
    world.defaults().setInteger(15, "pref_defaultAlertTime");
    world.openStore();
    // Replaces the fixture's 14:37 for the rest of this test, and is set before show() so that
    // loading sees it too.
    foundation::ScopedFixedClock late(berlin(2026, 12, 16, 23, 30));
    show();
    host->longPress({100, 100});
    host->runUntilIdle();
    auto editor = qmtest::presentedEventEditor(page);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->event());
    // The next full hour would already be the following day, so the editor starts at the current
    // hour, 23:00, and ends at midnight.
    EXPECT_EQ(editor->event()->startDate(), berlin(2026, 12, 16, 23));
    EXPECT_EQ(editor->event()->endDate(), berlin(2026, 12, 17, 0));
    ASSERT_EQ(editor->event()->alarms().size(), 1u);
    EXPECT_DOUBLE_EQ(editor->event()->alarms()[0].relativeOffset(), -900);
    // The box answers the editor's question for a calendar and must name the store's default one.
    EXPECT_EQ(box->defaultCalendarForNewEvents(*editor)->calendarIdentifier(),
              EventStoreSingleton::sharedInstance()->getDefaultCalendarFromStore()->calendarIdentifier());
}

TEST_F(DayViewLoaded, NoAlarmWhenTheDefaultAlertIsOff) {
    world.grantAccess();
    // A setting of -1 means no default alert.
    world.defaults().setInteger(-1, "pref_defaultAlertTime");
    world.openStore();
    show();
    // Called directly, without the long press, since only the resulting event matters here.
    box->addEventView();
    host->runUntilIdle();
    auto editor = qmtest::presentedEventEditor(page);
    ASSERT_TRUE(editor);
    // Earlier in the day the start is the next full hour: 14:37 gives 15:00.
    EXPECT_EQ(editor->event()->startDate(), berlin(2026, 12, 16, 15));
    EXPECT_TRUE(editor->event()->alarms().empty());
}

// Runs the same set-up with the tablet idiom, where an entry opens in a popover and is not pushed.
class DayViewOnTablet : public DayViewLoaded {
protected:
    DayViewOnTablet() : DayViewLoaded(foundation::DeviceIdiom::Tablet) {}
};

TEST_F(DayViewOnTablet, TapOpensAPopoverBesideTheEntry) {
    world.grantAccess();
    world.addEvent("a", "Standup", berlin(2026, 12, 16, 9), berlin(2026, 12, 16, 10));
    world.openStore();
    show({512, 700});
    auto label = labelsOf(*box).at(0);
    // Hands the label's own recogniser to the handler, which is enough for the box to find the
    // entry without a simulated touch.
    box->eventLabelTap(*label->gestureRecognizers().at(0));
    host->runUntilIdle();
    auto presented = std::dynamic_pointer_cast<ui::NavigationController>(page->presentedViewController());
    ASSERT_TRUE(presented);
    EXPECT_EQ(presented->topViewController(), box->detailViewController());
    EXPECT_EQ(presented->modalPresentationStyle(), ui::ModalPresentationStyle::Popover);
    EXPECT_EQ(presented->preferredContentSize().width, 400);
    auto popover = presented->popoverPresentationController();
    EXPECT_EQ(popover->permittedArrowDirections(), ui::PopoverArrowDirectionLeft | ui::PopoverArrowDirectionRight);
    // The label is far wider than this, 512 - 2 * 20 = 472, so the popover points at a short piece
    // of it and has room at the side.
    EXPECT_LE(popover->sourceRect().width(), 100);
    // The source rectangle is in the page's coordinates: the box sits 40 down, and the label's own
    // offset is added to that.
    EXPECT_DOUBLE_EQ(popover->sourceRect().y(), 40 + label->frame().y());
    box->didCompleteWithAction(*box->detailViewController(), eventui::EventViewAction::Done);
    host->runUntilIdle();
    EXPECT_FALSE(page->presentedViewController());
}

TEST_F(DayViewOnTablet, ScrollableBoxGrowsWithItsLastEntry) {
    world.grantAccess();
    for (int i = 0; i < 5; ++i)
        world.addEvent("e" + std::to_string(i), "Entry " + std::to_string(i), berlin(2026, 12, 16, 8 + i),
                       berlin(2026, 12, 16, 9 + i));
    world.openStore();
    page = std::make_shared<ui::ViewController>();
    page->view()->setFrame({0, 0, 512, 700});
    box = std::make_shared<DayView>();
    // Without this the box's empty frame would be turned into constraints that conflict with the
    // ones added below.
    box->setTranslatesAutoresizingMaskIntoConstraints(false);
    page->view()->addSubview(box);
    ui::ViewsDictionary views{{"box", box}};
    page->view()->addConstraints(ui::LayoutConstraint::constraintsWithVisualFormat("H:|[box]|", 0, {}, views));
    // Only the top is pinned, so the height has to come from the box itself.
    page->view()->addConstraints(ui::LayoutConstraint::constraintsWithVisualFormat("V:|[box]", 0, {}, views));
    box->setIsScrollable(true);
    box->setDateOfDay(berlin(2026, 12, 16));
    box->setPageDataViewController(page);
    box->loadEvents();
    // There is no window or host in this test, so layout is run by hand before any frame is read.
    page->view()->layoutIfNeeded();
    auto labels = labelsOf(*box);
    ASSERT_EQ(labels.size(), 5u);
    // The box ends 5 points below its last entry.
    EXPECT_DOUBLE_EQ(box->frame().height(), labels.back()->frame().maxY() + 5);
}

// Add on a store that cannot take the new file keeps the editor up with the
// alert and writes nothing; Try Again, once the folder is back, lands and closes it.
TEST_F(DayViewLoaded, AnAddThatCannotBeWrittenKeepsTheEditorUntilTryAgainLands) {
    world.grantAccess();
    world.openStore();
    show();
    box->addEventView();
    host->runUntilIdle();
    auto editor = qmtest::presentedEventEditor(page);
    ASSERT_TRUE(editor);
    const auto folder = world.root() / "home";
    // The calendar is already known to the open store, but its folder is gone, so writing the new
    // file must fail.
    std::filesystem::rename(folder, world.root() / "away");
    editor->titleField()->setText("Lunch with Bo");
    editor->done();
    host->runUntilIdle();
    // Compares the object itself, so a closed and reopened editor would not pass.
    EXPECT_EQ(qmtest::presentedEventEditor(page), editor) << "the editor closed on a failed Add";
    auto alert = std::dynamic_pointer_cast<ui::AlertController>(editor->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Cannot Save Event");
    ASSERT_EQ(alert->actions().size(), 3u);
    EXPECT_EQ(alert->actions()[0]->title(), "Try Again");
    // A failed write must leave the event new, or the second attempt would not be adding it.
    EXPECT_TRUE(editor->event()->isNew());

    std::filesystem::rename(world.root() / "away", folder);
    alert->chooseAction(alert->actions()[0]);
    host->runUntilIdle();
    EXPECT_FALSE(page->presentedViewController());
    // Counts the files that hold the title. Exactly one means that the failed attempt left nothing
    // behind and the retry wrote the event once; the calendar's name and colour files are read too
    // but do not match.
    size_t saved = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path());
        std::string text((std::istreambuf_iterator<char>(in)), {});
        saved += text.find("SUMMARY:Lunch with Bo") != std::string::npos;
    }
    EXPECT_EQ(saved, 1u);
}
