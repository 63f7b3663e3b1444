#pragma once

#include "app/reminders/ReminderEditViewDelegate.h"
#include "core/Theme.h"
#include "platform/eventui/EventEditViewController.h"
#include "platform/eventui/EventViewController.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Font.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/PresentationController.h"
#include "platform/ui/controllers/Storyboard.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace store {
class Event;
}

// One calendar day as a box of ruled lines: an entry per event of the
// selected calendars (a marker in the calendar's colour, then time and title).
// A tap on an entry opens the event viewer, a long press the new-event editor.
class DayView : public ui::View,
                public eventui::EventViewDelegate,
                public eventui::EventEditViewDelegate,
                public ui::PopoverPresentationControllerDelegate,
                public ReminderEditViewDelegate {
public:
    DayView();
    explicit DayView(const ui::Rect& frame);
    ~DayView() override;

    // --- Configuration by the hosting page ---
    std::optional<foundation::Date> dateOfDay() const { return m_dateOfDay; }
    void setDateOfDay(std::optional<foundation::Date> date) { m_dateOfDay = date; }
    std::shared_ptr<ui::ViewController> pageDataViewController() const { return m_page.lock(); }
    void setPageDataViewController(std::weak_ptr<ui::ViewController> page) { m_page = std::move(page); }
    std::shared_ptr<ui::Storyboard> storyboard() const { return m_storyboard.lock(); }
    void setStoryboard(std::weak_ptr<ui::Storyboard> storyboard) { m_storyboard = std::move(storyboard); }
    const std::shared_ptr<eventui::EventViewController>& detailViewController() const { return m_detail; }

    int32_t labelFontSize() const { return m_labelFontSize; }
    // Also makes the entries' font the system font of that size.
    void setLabelFontSize(int32_t size);
    const ui::Font& labelFont() const { return m_labelFont; }
    int32_t colorMarkerHeight() const { return m_colorMarkerHeight; }
    void setColorMarkerHeight(int32_t v) { m_colorMarkerHeight = v; }
    int32_t colorMarkerSpace() const { return m_colorMarkerSpace; }
    void setColorMarkerSpace(int32_t v) { m_colorMarkerSpace = v; }
    int32_t dayViewSpace() const { return m_dayViewSpace; }
    void setDayViewSpace(int32_t v) { m_dayViewSpace = v; }
    int32_t maxNumberLines() const { return m_maxNumberLines; }
    void setMaxNumberLines(int32_t v) { m_maxNumberLines = v; }
    bool isWeekend() const { return m_isWeekend; }
    void setIsWeekend(bool v) { m_isWeekend = v; }
    bool isSunday() const { return m_isSunday; }
    void setIsSunday(bool v) { m_isSunday = v; }
    bool isScrollable() const { return m_isScrollable; }
    void setIsScrollable(bool v) { m_isScrollable = v; }

    // --- Operations ---
    void loadEvents();
    void updateEvents();
    void clearView();
    bool isToday() const;
    // Opens the viewer of the item's occurrence on this day (by its original
    // start, else its first here), as a click on its entry does; false when none.
    bool showEvent(const std::string& identifier, foundation::Date occurrence);
    void addNewItem() { addEventView(); }
    void addEventView();
    void addReminderView();

    double getLabelHeight() const;
    int32_t getDayViewLeftSpace() const;
    int32_t getDayViewRightSpace() const;
    int32_t getLabelWidth() const;

    // Entry texts for a day (start, end, separator and title), exposed for tests.
    static std::string textForEvent(const store::Event& event, foundation::Date day, bool withEndTime);

    // The long press and tap actions (gesture targets; tests call them too).
    void longPressDetected(ui::GestureRecognizer& recognizer);
    void eventLabelTap(ui::GestureRecognizer& recognizer);
    void editEvent(const std::shared_ptr<store::Event>& event, const std::shared_ptr<ui::View>& withUIView);
    void closeAll();
    std::shared_ptr<ui::AlertController> createAlertControllerNoPermission();
    static void popSpecificViewController(const std::shared_ptr<ui::ViewController>& controller,
                                          const std::shared_ptr<ui::NavigationController>& fromNavigationController);

    // --- Roles ---
    void didCompleteWithAction(eventui::EventViewController& controller, eventui::EventViewAction action) override;
    void didCompleteWithAction(eventui::EventEditViewController& controller,
                               eventui::EventEditViewAction action) override;
    store::CalendarPtr defaultCalendarForNewEvents(eventui::EventEditViewController& controller) override;
    void didCompleteWithAction(ReminderEditViewController& editor, int64_t action) override;
    bool popoverPresentationControllerShouldDismissPopover(ui::PopoverPresentationController&) override { return true; }
    ui::ModalPresentationStyle adaptivePresentationStyleForPresentationController(ui::PresentationController&) override {
        return ui::ModalPresentationStyle::None;
    }

    void updateConstraints() override;
    void layoutSubviews() override;
    void drawRect(ui::GraphicsContext& ctx, const ui::Rect& rect) override;

    // Events of the day, and how many have their label and marker. A box that
    // does not scroll builds only the entries that can reach into its height
    // and builds more when it grows; the others could never be seen.
    size_t eventCount() const { return m_entries.size(); }
    size_t builtEntryCount() const { return m_built; }

    // A box that cannot show every entry ends with a line "+N more" in the entries' style;
    // a click on it runs this (the week page opens the day pages on the day).
    void setShowWholeDayAction(std::function<void()> action) { m_showWholeDay = std::move(action); }
    // The "+N more" line while it shows, else empty.
    std::shared_ptr<ui::Label> moreLabel() const;

private:
    // An entry's text is made when its label is: a box shows a few of the
    // day's events, and formatting the times of the others is wasted.
    struct Entry {
        std::shared_ptr<const store::Event> event;
        foundation::Color color;
        std::optional<std::string> text;
    };
    const std::string& entryText(size_t index);
    foundation::Date m_entriesDay;
    bool m_entriesWithEndTime = false;
    // Builds entries until they fill `room` more points or none are left.
    void fillRoom(double room);

    void initializationCodeMethod();
    void addEventsWithDate(foundation::Date date, ui::View& toView);
    std::shared_ptr<ui::Label> addEventWithText(const std::string& text, ui::View& toView, int32_t atIndex,
                                                const foundation::Color& withColor,
                                                const std::shared_ptr<ui::Label>& withPreviousLabel, bool isLast);
    void addCalendarChangeNotifications();
    void eventStoreChanged();
    void makeLongPressRecognizer();
    void drawLine(ui::GraphicsContext& ctx, double withYpos, double andWidth);
    // Hides the entries that do not fit whole, with room for the "+N more" line, and places it.
    void updateMoreLine();
    void presentAsPopover(const std::shared_ptr<ui::ViewController>& controller, const ui::Rect& anchor);

    std::optional<foundation::Date> m_dateOfDay;
    std::weak_ptr<ui::ViewController> m_page;
    std::weak_ptr<ui::Storyboard> m_storyboard;
    std::shared_ptr<eventui::EventViewController> m_detail;
    int32_t m_labelFontSize = 10;
    ui::Font m_labelFont;
    int32_t m_colorMarkerHeight = 6;
    int32_t m_colorMarkerSpace = 2;
    int32_t m_dayViewSpace = 20;
    int32_t m_maxNumberLines = 2;
    bool m_isWeekend = false;
    bool m_isSunday = false;
    bool m_isScrollable = false;
    std::vector<foundation::ObserverToken> m_observers;
    foundation::ObserverToken m_closeAllObserver;
    bool m_rebuildPosted = false;
    std::vector<Entry> m_entries;
    size_t m_built = 0;
    std::weak_ptr<ui::Label> m_lastLabel;
    // Each built entry's label and marker, in order (a box that does not scroll).
    std::vector<std::pair<std::weak_ptr<ui::View>, std::weak_ptr<ui::View>>> m_entryViews;
    std::shared_ptr<ui::Label> m_moreLabel;
    std::function<void()> m_showWholeDay;
    // The theme while a batch of entries is made (looking it up reads the settings file's stamp).
    std::shared_ptr<Theme> m_buildTheme;
};
