#pragma once

#include "app/monthday/DayOfMonthView.h"
#include "app/monthday/DayOfMonthViewDelegate.h"
#include "app/monthday/MonthViewControllerDelegate.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/controllers/ViewController.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// One page of the month pages: a wall-calendar month with a heading that
// steps by month and year, the weekday header and a grid of four to six
// weeks. Each page loads its dots once, in the background; a newer page
// makes every older load give up.
class MonthViewController : public ui::ViewController, public DayOfMonthViewDelegate {
public:
    static constexpr int kRows = 6;
    static constexpr int kColumns = 7;
    using WeekArray = std::vector<std::vector<std::shared_ptr<DayOfMonthView>>>;

    MonthViewController();
    ~MonthViewController() override;

    // Any day of the month to show; set before the view loads.
    foundation::Date dateOfMonth() const { return m_dateOfMonth; }
    void setDateOfMonth(foundation::Date date) { m_dateOfMonth = date; }
    std::shared_ptr<MonthViewControllerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<MonthViewControllerDelegate> delegate) { m_delegate = std::move(delegate); }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    // Dots are recomputed for the new cell sizes.
    void viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator) override;

    // The six rows of seven cells, left to right.
    WeekArray getWeekArray() const;
    // Dates and grey states of the cells; hides the rows the month does not reach.
    void initDayOfMonthViews();
    // The weekday header, from the user's first day of the week.
    void initDayLabels();
    // Fetches every used cell's events on the global queue and shows them on
    // the main thread, unless a newer page has started loading meanwhile.
    void loadEvents(uint32_t generation);

    void previousYearTap(ui::GestureRecognizer& recognizer);
    void nextYearTap(ui::GestureRecognizer& recognizer);
    void previousMonthTap(ui::GestureRecognizer& recognizer);
    void nextMonthTap(ui::GestureRecognizer& recognizer);
    void dateSelected(foundation::Date date) override;

    // Heading, weekday header and rows, as the screen lays them out.
    const std::shared_ptr<ui::Label>& monthLabel() const { return m_monthLabel; }
    const std::shared_ptr<ui::Label>& currentYearLabel() const { return m_currentYearLabel; }
    const std::shared_ptr<ui::Label>& previousYearLabel() const { return m_previousYearLabel; }
    const std::shared_ptr<ui::Label>& nextYearLabel() const { return m_nextYearLabel; }
    const std::shared_ptr<ui::View>& previousYearView() const { return m_previousYearView; }
    const std::shared_ptr<ui::View>& nextYearView() const { return m_nextYearView; }
    const std::shared_ptr<ui::View>& previousMonthView() const { return m_previousMonthView; }
    const std::shared_ptr<ui::View>& nextMonthView() const { return m_nextMonthView; }
    // Day1Label ... Day7Label.
    const std::array<std::shared_ptr<ui::Label>, kColumns>& dayLabels() const { return m_dayLabels; }
    // MonthRow1 ... MonthRow6.
    const std::array<std::shared_ptr<ui::View>, kRows>& monthRows() const { return m_monthRows; }
    // Rows the month fills (4 to 6); the others are hidden and take no space.
    int numberOfRowsShown() const { return m_rowsShown; }

    // The process-wide load generation: grows by one whenever a page starts loading.
    static uint32_t loadGeneration() { return s_loadGeneration.load(); }
    // How many loads, over the whole process, ran to the end and showed their dots.
    static uint64_t completedLoads() { return s_completedLoads.load(); }
    // This page's load has shown its dots.
    bool eventsLoaded() const { return m_eventsLoaded; }

private:
    using EventLists = std::vector<std::vector<DayOfMonthView::EventPtr>>;
    void buildHeading();
    void buildGrid();
    std::shared_ptr<ui::View> makeTapArea(const std::shared_ptr<ui::Label>& arrow,
                                          void (MonthViewController::*action)(ui::GestureRecognizer&));
    void applyEvents(const EventLists& lists);
    void redrawCells();
    void applyTheme();

    foundation::Date m_dateOfMonth;
    std::weak_ptr<MonthViewControllerDelegate> m_delegate;

    std::shared_ptr<ui::ImageView> m_paperView;
    foundation::ObserverToken m_settingsObserver;
    std::shared_ptr<ui::View> m_bindingView;
    std::shared_ptr<ui::Label> m_monthLabel, m_currentYearLabel, m_previousYearLabel, m_nextYearLabel;
    std::shared_ptr<ui::Label> m_previousMonthArrow, m_nextMonthArrow;
    std::shared_ptr<ui::View> m_previousYearView, m_nextYearView, m_previousMonthView, m_nextMonthView;
    std::array<std::shared_ptr<ui::Label>, kColumns> m_dayLabels;
    std::shared_ptr<ui::View> m_gridView;
    std::array<std::shared_ptr<ui::View>, kRows> m_monthRows;
    std::array<std::array<std::shared_ptr<DayOfMonthView>, kColumns>, kRows> m_cells;
    int m_rowsShown = kRows;
    bool m_eventsLoaded = false;

    static std::atomic<uint32_t> s_loadGeneration;
    static std::atomic<uint64_t> s_completedLoads;
};
