/*
 * Works a wheel picker and a calendar date picker by taps, drags and direct calls, then compares
 * the chosen row or date with the notifications sent. Throughout, a choice made by touch is
 * reported and a value set from code is not. The date tests fix the locale, the time zone and the
 * current time before they build a picker, because the first weekday and the length of a day
 * depend on them.
 */
#include "ControlsTestSupport.h"

#include "platform/foundation/Calendar.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/ScopedEnvironment.h"
#include "platform/ui/controls/DatePicker.h"
#include "platform/ui/controls/PickerView.h"

using namespace ui;

namespace {

// Serves as both data source and delegate, so one list gives the row count and the titles. After
// changing the list, a test must call reloadAllComponents before the picker is used again, or it
// could ask for a row that is gone.
struct Choices : PickerViewDataSource, PickerViewDelegate {
    std::vector<std::string> titles{"Never", "Daily", "Weekly", "Every 2 weeks", "Monthly", "Yearly"};
    // Reported rows in order, including repeats; a row chosen by selectRow does not appear here.
    std::vector<int64_t> picked;
    int64_t numberOfRowsInComponent(PickerView&, int64_t) override { return int64_t(titles.size()); }
    std::string titleForRow(PickerView&, int64_t row, int64_t) override { return titles[size_t(row)]; }
    void didSelectRow(PickerView&, int64_t row, int64_t) override { picked.push_back(row); }
};

class PickerTest : public qmtest::ControlsTest {};

TEST_F(PickerTest, PickerSelectsByTapAndDragAndClampsAtTheEnds) {
    auto picker = std::make_shared<PickerView>(Rect{0, 100, 400, PickerView::DefaultHeight});
    auto choices = std::make_shared<Choices>();
    picker->setDataSource(choices);
    picker->setDelegate(choices);
    root->addSubview(picker);
    // The selected row sits at the middle of the wheel, so distances from here in row heights are
    // distances in rows.
    const double mid = 100 + PickerView::DefaultHeight / 2;

    picker->selectRow(1, 0, false);
    EXPECT_EQ(picker->selectedRowInComponent(0), 1);
    EXPECT_TRUE(choices->picked.empty()) << "selecting from code tells nobody";

    // Two rows below the middle: 1 + 2 = 3.
    host->tap({200, mid + 2 * picker->rowHeight()});
    EXPECT_EQ(picker->selectedRowInComponent(0), 3);
    // Dragging down brings earlier rows to the middle: 3 - 2 = 1.
    host->drag({200, mid}, {200, mid + 2 * picker->rowHeight()});
    EXPECT_EQ(picker->selectedRowInComponent(0), 1);
    // Forty rows further would be 41, so the wheel stops at 5, the last of six.
    host->drag({200, mid}, {200, mid - 40 * picker->rowHeight()});
    EXPECT_EQ(picker->selectedRowInComponent(0), 5);
    host->tap({200, mid}); // the row already chosen
    EXPECT_EQ(choices->picked, (std::vector<int64_t>{3, 1, 5}));
    screenshot("picker");

    // Row 5 no longer exists, so the selection moves to the new last row, 1. With no rows at all
    // it becomes -1.
    choices->titles.resize(2);
    picker->reloadAllComponents();
    EXPECT_EQ(picker->selectedRowInComponent(0), 1);
    choices->titles.clear();
    picker->reloadAllComponents();
    EXPECT_EQ(picker->selectedRowInComponent(0), -1);
}

class DatePickerTest : public qmtest::ControlsTest {
protected:
    // The order matters: the fixed time is computed with the current calendar, so the environment
    // must be in place before the clock.
    void SetUp() override {
        ControlsTest::SetUp();
        zone = std::make_unique<foundation::ScopedEnvironment>("en_US", "Europe/Berlin", std::vector<std::string>{"en"});
        clock = std::make_unique<foundation::ScopedFixedClock>(at(2026, 3, 18, 9, 30));
    }
    // Undoes the set-up in reverse, so the views go while the fixed time and zone still hold.
    void TearDown() override {
        ControlsTest::TearDown();
        clock.reset();
        zone.reset();
    }
    // Builds a time in the current calendar and zone, with seconds at zero so that dates compare
    // equal. The result is dereferenced unchecked, so the parts must name a time that exists.
    static foundation::Date at(int y, int m, int d, int h, int min) {
        foundation::DateComponents c;
        c.year = y, c.month = m, c.day = d, c.hour = h, c.minute = min, c.second = 0;
        return *foundation::Calendar::current().dateFromComponents(c);
    }
    std::unique_ptr<foundation::ScopedEnvironment> zone;
    std::unique_ptr<foundation::ScopedFixedClock> clock;
};

TEST_F(DatePickerTest, TappingADayKeepsTheTimeAndSendsValueChanged) {
    auto picker = std::make_shared<DatePicker>(DatePickerMode::Date);
    picker->setFrame({0, 0, 350, picker->intrinsicContentSize().height});
    root->addSubview(picker);
    int changes = 0;
    picker->addTarget([&](Control&) { ++changes; }, ControlEventValueChanged);
    picker->setDate(at(2026, 3, 18, 9, 30));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(picker->displayedMonth(), 3);

    // en_US weeks start on Sunday: March 2026 begins on a Sunday, so the grid starts on 1 March.
    EXPECT_EQ(picker->gridStartDate(), foundation::Calendar::current().startOfDay(at(2026, 3, 1, 0, 0)));
    // Index 0 is 1 March, so index 25 is the 26th.
    Rect cell = picker->rectForDayAtIndex(25); // 26 March
    host->tap({cell.midX(), cell.midY()});
    EXPECT_EQ(picker->date(), at(2026, 3, 26, 9, 30));
    EXPECT_EQ(changes, 1);
    screenshot("datepicker");

    Rect next = picker->nextMonthButtonRect();
    host->tap({next.midX(), next.midY()});
    EXPECT_EQ(picker->displayedMonth(), 4);
    EXPECT_EQ(changes, 1) << "turning the month picks nothing";
    // 1 April 2026 is a Wednesday, so its row starts on Sunday 29 March. From 26 March 9:30 that
    // is 71 hours, not 72, so adding whole days in seconds would give 10:30. Picking a day of
    // another month also turns the page back to it.
    picker->selectDayAtIndex(0); // 29 March, the first cell of April's grid
    EXPECT_EQ(picker->date(), at(2026, 3, 29, 9, 30)) << "the clock change that night keeps 9:30";
    EXPECT_EQ(picker->displayedMonth(), 3);
}

TEST_F(DatePickerTest, LimitsAndTimeWheels) {
    auto picker = std::make_shared<DatePicker>(DatePickerMode::DateAndTime);
    picker->setFrame({0, 0, 350, picker->intrinsicContentSize().height});
    root->addSubview(picker);
    layout();
    picker->setDate(at(2026, 3, 18, 9, 30));
    picker->setMinimumDate(at(2026, 3, 10, 0, 0));
    // The result is the minimum itself, midnight on the 10th, and not the 10th at the previous
    // 9:30.
    picker->selectDayAtIndex(2); // 3 March, before the minimum
    EXPECT_EQ(picker->date(), at(2026, 3, 10, 0, 0));
    picker->setDate(at(2026, 1, 1, 0, 0));
    EXPECT_EQ(picker->date(), at(2026, 3, 10, 0, 0));

    picker->setMinimumDate(std::nullopt);
    // Each row of the minute wheel now stands for five minutes, so minute 30 is row 6, while the
    // hour wheel keeps one row per hour.
    picker->setMinuteInterval(5);
    picker->setDate(at(2026, 3, 18, 9, 30));
    EXPECT_EQ(picker->hourWheel()->selectedRowInComponent(0), 9);
    EXPECT_EQ(picker->minuteWheel()->selectedRowInComponent(0), 6);
    int changes = 0;
    picker->addTarget([&](Control&) { ++changes; }, ControlEventValueChanged);
    Rect wheel = picker->hourWheel()->frame();
    // The picker sits at the window's origin, so the wheel's frame needs no offset. Two rows below
    // the middle turns hour 9 into 11 and leaves the minutes alone.
    host->tap({wheel.midX(), wheel.midY() + 2 * picker->hourWheel()->rowHeight()});
    EXPECT_EQ(picker->date(), at(2026, 3, 18, 11, 30));
    EXPECT_EQ(changes, 1);
    screenshot("datepicker_time");
}

} // namespace
