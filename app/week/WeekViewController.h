#pragma once

#include "app/dayrender/BackgroundView.h"
#include "app/dayrender/DayView.h"
#include "app/navigation/WeekData.h"
#include "app/reminders/OverdueTableViewDelegate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/controllers/ViewController.h"
#include "platform/ui/controls/Button.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// The layout elements of one day of a week page. All are direct children of
// the page's root view.
struct WeekDayElements {
    std::shared_ptr<ui::View> clickView;
    std::shared_ptr<ui::Label> dayOfWeekLabel;
    std::shared_ptr<ui::Label> dayOfMonthLabel;
    std::shared_ptr<DayView> dayView;
    std::shared_ptr<ui::View> bar;
    std::shared_ptr<ui::Button> addButton;
    bool isWeekend = false;
    bool isSunday = false;
};

// One page of the week spread: names each day, marks today, loads the day
// boxes, opens the day pages from a heading, and follows settings and size
// changes. The left and right pages add their halves of the week.
class WeekViewController : public ui::ViewController, public OverdueTableViewDelegate {
public:
    WeekViewController();
    ~WeekViewController() override;

    int32_t pageNumber() const { return m_pageNumber; }
    void setPageNumber(int32_t pageNumber) { m_pageNumber = pageNumber; }
    const std::shared_ptr<WeekData>& weekData() const { return m_weekData; }
    void setWeekData(std::shared_ptr<WeekData> weekData) { m_weekData = std::move(weekData); }
    const std::shared_ptr<ui::ViewController>& dayViewController() const { return m_dayViewController; }

    // --- For the roots ---
    void setDayAndBackgroundViewsNeedsUpdate();
    void addNewEventInTodaysView();
    // Opens the viewer of the event on the day of `start` (see DayView::showEvent); false when not on this page.
    bool showEvent(const std::string& identifier, foundation::Date start, foundation::Date occurrence);

    // --- Building days ---
    void initDayWithDate(int32_t dayIndex, const std::shared_ptr<ui::View>& andClickView,
                         const std::shared_ptr<ui::Label>& andDayOfWeekLabel,
                         const std::shared_ptr<ui::Label>& andDayOfMonthLabel, const std::shared_ptr<DayView>& andDayView,
                         bool isWeekend = false, bool isSunday = false);
    void initDayLabelsWithDate(int32_t dayIndex, const std::shared_ptr<ui::Label>& andDayOfWeekLabel,
                               const std::shared_ptr<ui::Label>& andDayOfMonthLabel, bool isWeekend, ui::Size forSize);
    static bool isNarrowSplitView(ui::Size size);
    void setDimensionsOfDayView(DayView& dayView);
    void setColorDayOfMonthWithDate(int32_t dayIndex, ui::Label& andDayOfMonthLabel);
    void setupBackgroundView(BackgroundView& backgroundView);
    void displayOverdueViewPointingTo(const std::shared_ptr<ui::View>& anchor);
    // Month, week-number and year headings, then all day headings again.
    virtual void updateTextLabelsForNewSize(ui::Size size);
    virtual void setMonthWeekYearForSize(ui::Size size) = 0;
    // The page paper and the theme's decoration.
    virtual void setBackgroundImage() = 0;
    void setupThemeColors();
    virtual void eventStoreChanged() {}
    virtual void userDefaultsChanged();
    void dayLabelTap(ui::GestureRecognizer& recognizer);
    // Pushes the day pages on `date` (a day's heading, or its "+N more" line).
    void openDayPages(foundation::Date date);
    void overdueViewDidFinish(ui::ViewController& list) override;

    // --- The page's elements ---
    const WeekDayElements& day(int32_t dayIndex) const { return m_days.at(static_cast<size_t>(dayIndex)); }
    const std::shared_ptr<ui::Label>& monthLabel() const { return m_monthLabel; }
    const std::shared_ptr<ui::Label>& yearLabel() const { return m_yearLabel; }
    const std::shared_ptr<ui::Label>& weekNumberLabel() const { return m_weekNumberLabel; }
    const std::shared_ptr<ui::ImageView>& pageImage() const { return m_pageImage; }
    const std::shared_ptr<ui::ImageView>& backgroundImage() const { return m_backgroundImage; }
    const std::shared_ptr<BackgroundView>& backgroundView() const { return m_backgroundView; }
    // The day indexes this page carries.
    virtual std::vector<int32_t> dayIndexes() const = 0;
    virtual bool isLeftPage() const = 0;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator) override;

    // Places the elements for the page's size (the screen layout of both idioms).
    virtual void layoutPage();

protected:
    void highlightTodayForDate(int32_t dayIndex, const std::shared_ptr<ui::Label>& forDayOfWeekLabel,
                               const std::shared_ptr<ui::Label>& andDayOfMonthLabel,
                               const std::shared_ptr<DayView>& andDayView, bool update);
    void addCircleForDayOfMonthLabel(const std::shared_ptr<ui::Label>& label, int32_t andMarkerWidth);
    void addTapToDay(int32_t dayIndex, const std::shared_ptr<ui::View>& forLabel);
    void updateDimensions();
    void setColorCurrenDayMarker();
    void displayNavController(const std::shared_ptr<ui::ViewController>& nav, const std::shared_ptr<ui::View>& onView);
    void dismissPopover();
    // Builds the days of `dayIndexes()` from the layout elements.
    void buildDays();
    // What both halves do with their own dates and images.
    void writeMonthWeekYear(ui::Size size, int32_t monthDayIndex, int32_t weekDayIndex);
    void writeDayHeadings(ui::Size size);
    void showPageImage(const std::string& imageName);
    // The end of loading shared by both halves: images, colours, hidden add buttons, clear bars.
    void finishLoadingPage();

    std::array<WeekDayElements, 7> m_days;
    std::shared_ptr<ui::Label> m_monthLabel, m_yearLabel, m_weekNumberLabel;
    std::shared_ptr<ui::ImageView> m_pageImage, m_backgroundImage;
    std::shared_ptr<BackgroundView> m_backgroundView;

private:
    void makeElements();

    int32_t m_pageNumber = 0;
    std::shared_ptr<WeekData> m_weekData;
    std::shared_ptr<ui::ViewController> m_dayViewController;
    ui::Size m_headingSize;
    foundation::ObserverToken m_storeObserver;
    foundation::ObserverToken m_settingsObserver;
};
