#pragma once

#include "app/dayrender/BackgroundView.h"
#include "app/dayrender/DayView.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/controllers/ViewController.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/ScrollView.h"

#include <cstdint>
#include <memory>
#include <typeinfo>

// One day on a sheet of diary paper: month and year headings, the weekday
// and day-of-month number (circled when it is today), and one large day box
// that grows inside a vertical scroll view. Made for one date and never
// reused for another; follows settings and size changes.
class DayViewController : public ui::ViewController {
public:
    DayViewController();
    ~DayViewController() override;

    foundation::Date dateOfDay() const { return m_dateOfDay; }
    void setDateOfDay(foundation::Date date) { m_dateOfDay = date; }
    bool isLeftPage() const { return m_isLeftPage; }
    void setIsLeftPage(bool isLeftPage) { m_isLeftPage = isLeftPage; }

    // --- For the day pages root and the page's controls ---
    void addEventView();
    // A new reminder due on this day (does nothing until the reminder editor exists).
    void addReminderView();
    void setDayAndBackgroundViewsNeedsUpdate();
    void AddNewItemAction();

    // --- Building ---
    void initDayWithDate(foundation::Date date, const std::shared_ptr<DayView>& andDayView);
    void setDimensionsOfDayView(DayView& dayView);
    void updateTextLabelsForNewSize(ui::Size size);
    static bool isNarrowSplitView(ui::Size size);
    void setBackgroundImage();
    void setupBackgroundView();
    void setupThemeColors();
    void setColorDayOfMonthWithDate(foundation::Date date, ui::Label& andDayOfMonthLabel);
    void setColorCurrenDayMarker();
    void updateDimensions();
    void userDefaultsChanged();
    void eventStoreChanged() {}
    // Depth first, the view itself first; null when nothing in the tree is a T.
    template <typename T>
    static std::shared_ptr<T> searchView(const std::shared_ptr<ui::View>& inView) {
        if (!inView)
            return nullptr;
        if (auto match = std::dynamic_pointer_cast<T>(inView))
            return match;
        for (const auto& child : inView->subviews())
            if (auto match = searchView<T>(child))
                return match;
        return nullptr;
    }

    // --- The page's elements ---
    const std::shared_ptr<ui::Label>& monthLabel() const { return m_monthLabel; }
    const std::shared_ptr<ui::Label>& yearLabel() const { return m_yearLabel; }
    const std::shared_ptr<ui::Label>& dayOfWeekLabel() const { return m_dayOfWeekLabel; }
    const std::shared_ptr<ui::Label>& dayOfMonthLabel() const { return m_dayOfMonthLabel; }
    const std::shared_ptr<DayView>& dayView() const { return m_dayView; }
    const std::shared_ptr<ui::ScrollView>& scrollView() const { return m_scrollView; }
    const std::shared_ptr<BackgroundView>& backgroundView() const { return m_backgroundView; }
    const std::shared_ptr<ui::ImageView>& pageImage() const { return m_pageImage; }
    const std::shared_ptr<ui::ImageView>& backgroundImage() const { return m_backgroundImage; }
    const std::shared_ptr<ui::Button>& addNewItemButton() const { return m_addNewItemButton; }
    // Shown only when the storyboard can make the reminder editor.
    const std::shared_ptr<ui::Button>& addReminderButton() const { return m_addReminderButton; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator) override;
    // Places the elements for the page's size.
    void layoutPage();

private:
    void makeElements();
    void addHighlightForToday();
    void highlightTodayForDate(foundation::Date date, const std::shared_ptr<ui::Label>& forDayOfWeekLabel,
                               const std::shared_ptr<ui::Label>& andDayOfMonthLabel, bool update);
    void addCircleForDayOfMonthLabel(const std::shared_ptr<ui::Label>& label, int32_t andMarkerWidth);
    bool hasReminderEditor() const;

    foundation::Date m_dateOfDay;
    bool m_isLeftPage = false;
    std::shared_ptr<ui::Label> m_monthLabel, m_yearLabel, m_dayOfWeekLabel, m_dayOfMonthLabel;
    std::shared_ptr<DayView> m_dayView;
    std::shared_ptr<ui::ScrollView> m_scrollView;
    std::shared_ptr<BackgroundView> m_backgroundView;
    std::shared_ptr<ui::ImageView> m_pageImage, m_backgroundImage;
    std::shared_ptr<ui::Button> m_addNewItemButton, m_addReminderButton;
    std::shared_ptr<ui::View> m_rule;
    ui::Size m_headingSize;
    foundation::ObserverToken m_storeObserver;
    foundation::ObserverToken m_settingsObserver;
};
