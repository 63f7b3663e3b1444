#pragma once

#include "platform/store/Calendar.h"
#include "platform/store/EventStore.h"
#include "platform/ui/controls/TableViewController.h"

#include <vector>

namespace eventui {

class CalendarChooser;

enum class CalendarChooserSelectionStyle { Single, Multiple };
enum class CalendarChooserDisplayStyle { AllCalendars, WritableCalendarsOnly };

class CalendarChooserDelegate {
public:
    virtual ~CalendarChooserDelegate() = default;
    // After every change of the selection by the user.
    virtual void calendarChooserSelectionDidChange(CalendarChooser&) {}
    virtual void calendarChooserDidFinish(CalendarChooser&) {}
    virtual void calendarChooserDidCancel(CalendarChooser&) {}
};

// Every event calendar of a store with its colour and title, each row checked
// when selected. A tap flips a row (or, for single selection, moves the check)
// and reports the change at once; Done reports finishing, Cancel cancelling.
class CalendarChooser : public ui::TableViewController {
public:
    static std::shared_ptr<CalendarChooser> initWithSelectionStyle(CalendarChooserSelectionStyle selectionStyle,
                                                                   CalendarChooserDisplayStyle displayStyle,
                                                                   store::EntityType entityType,
                                                                   std::shared_ptr<store::EventStore> eventStore);
    CalendarChooser(CalendarChooserSelectionStyle selectionStyle, CalendarChooserDisplayStyle displayStyle,
                    store::EntityType entityType, std::shared_ptr<store::EventStore> eventStore);

    std::shared_ptr<CalendarChooserDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<CalendarChooserDelegate> delegate) { m_delegate = std::move(delegate); }
    bool showsDoneButton() const { return m_showsDone; }
    void setShowsDoneButton(bool shows);
    bool showsCancelButton() const { return m_showsCancel; }
    void setShowsCancelButton(bool shows);
    // The selection, in the order of the list.
    std::vector<store::CalendarPtr> selectedCalendars() const;
    // Calendars given that the store does not know are ignored.
    void setSelectedCalendars(const std::vector<store::CalendarPtr>& calendars);
    // The calendars listed, in order.
    const std::vector<store::CalendarPtr>& calendars() const { return m_calendars; }
    bool isSelected(const store::Calendar& calendar) const;

    void finish();
    void cancel();
    // A tap on a row.
    void toggleCalendarAtIndex(size_t index);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    int64_t numberOfRowsInSection(ui::TableView&, int64_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
    std::string titleForFooterInSection(ui::TableView&, int64_t section) override;

private:
    void loadCalendars();
    void updateButtons();

    CalendarChooserSelectionStyle m_selectionStyle;
    store::EntityType m_entityType;
    std::shared_ptr<store::EventStore> m_store;
    std::weak_ptr<CalendarChooserDelegate> m_delegate;
    bool m_showsDone = false;
    bool m_showsCancel = false;
    std::vector<store::CalendarPtr> m_calendars;
    std::vector<std::string> m_selected; // identifiers
};

} // namespace eventui
