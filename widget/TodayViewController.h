#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/Event.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/controllers/ViewController.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/TableView.h"
#include "platform/widgethost/WidgetProviding.h"
#include "widget/TodayRows.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The Today widget: today's date and one row per event of today from the
// calendars selected in the planner. A tap on the date or a row opens the
// planner at today; the button opens its new-item flow.
class TodayViewController : public ui::ViewController,
                            public ui::TableViewDataSource,
                            public ui::TableViewDelegate,
                            public widgethost::WidgetProviding {
public:
    using EventPtr = std::shared_ptr<store::Event>;

    static constexpr const char* NewItemURL = "QuillmarkNew://";
    static constexpr const char* TodayURL = "QuillmarkToday://";
    // The longest title a row takes, in bytes; longer ones end in an ellipsis.
    static constexpr size_t MaxTitleBytes = TodayRows::MaxTitleBytes;

    TodayViewController();
    ~TodayViewController() override;

    // The widget's interface: date label and button in the top line, the table below.
    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

    void addCalendarChangeNotifications();
    void eventStoreChanged(const foundation::Notification& notification);
    void updateWidget();
    void updateTodayDateLabel();
    void fillEventArrayForDate(foundation::Date date);
    void requestAccessToCalendarEvents();
    // Renews the store after a grant; nothing else (it may run on any thread).
    static void requestAccessCompletion(bool granted);
    void newButtonClicked(ui::Control& sender);
    void labelTap();

    // The row text of an event and the height of its row.
    ui::AttributedString makeAttributedTextForEvent(const store::Event& event) const;
    static ui::Font getEventLabelFont();
    double computeTableHeight();

    // --- Widget host ---
    void widgetPerformUpdateWithCompletionHandler(
        std::function<void(widgethost::WidgetUpdateResult)> completionHandler) override;
    void widgetActiveDisplayModeDidChange(widgethost::WidgetDisplayMode activeDisplayMode, ui::Size maxSize) override;
    std::vector<std::string> widgetTextLines() const override;

    // --- Table ---
    int64_t numberOfRowsInSection(ui::TableView& tableView, int64_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;
    double heightForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;

    // --- Fields ---
    foundation::Date lastToday() const { return m_lastToday; }
    std::shared_ptr<ui::Label> todayDateLabel() const { return m_todayDateLabel.lock(); }
    std::shared_ptr<ui::Button> buttonNewCalendarItem() const { return m_buttonNewCalendarItem.lock(); }
    std::shared_ptr<ui::TableView> tableView() const { return m_tableView.lock(); }
    const std::optional<std::vector<EventPtr>>& eventArray() const { return m_eventArray; }

private:
    // Asks the host to open `url`; its answer does not matter.
    void openURL(const char* url);
    double heightForText(const ui::AttributedString& text, double width) const;

    foundation::Date m_lastToday;
    std::weak_ptr<ui::Label> m_todayDateLabel;
    std::weak_ptr<ui::Button> m_buttonNewCalendarItem;
    std::weak_ptr<ui::TableView> m_tableView;
    std::optional<std::vector<EventPtr>> m_eventArray;
    std::vector<foundation::ObserverToken> m_observers;
};
