#pragma once

#include "platform/foundation/Date.h"
#include "platform/store/Calendar.h"
#include "platform/store/Event.h"
#include "platform/store/EventStore.h"
#include "platform/ui/Label.h"
#include "platform/ui/controllers/EditingController.h"
#include "platform/ui/controls/DatePicker.h"
#include "platform/ui/controls/PickerView.h"
#include "platform/ui/controls/Switch.h"
#include "platform/ui/controls/TableViewController.h"
#include "platform/ui/controls/TextField.h"
#include "platform/ui/controls/TextView.h"

#include <optional>
#include <vector>

namespace eventui {

class EventEditViewController;

// Numbered as on the phone platform.
enum class EventEditViewAction : int32_t { Canceled = 0, Saved = 1, Deleted = 2 };

class EventEditViewDelegate {
public:
    virtual ~EventEditViewDelegate() = default;
    // The editor is finished; saving or removing the event is the delegate's job
    // (through WriteOutcome, which keeps the editor up while the write has not landed).
    virtual void didCompleteWithAction(EventEditViewController& controller, EventEditViewAction action) = 0;
    // The calendar a new event starts in; null: the store's default.
    virtual store::CalendarPtr defaultCalendarForNewEvents(EventEditViewController& controller) {
        (void)controller;
        return nullptr;
    }
};

// The form for a new or existing event: title, location, all-day, start and
// end, repeat, calendar, alert and notes. Cancel, Add (new) or Done (existing),
// and Delete for an existing event. Add/Done writes the form into the event and
// reports Saved; a start after the end is refused with a message and nothing is
// reported. A repetition the choices cannot express shows in words (or as "Custom") and is
// kept as written unless another choice is made. End Repeat (Never or On Date) belongs to a
// repetition; a rule's end is kept across choices. Saving or deleting an occurrence of a
// series asks first whether it is for this event only or for the future ones too.
//
// The form is modified once it differs from what it was opened with; Cancel
// with changes asks first (ui::UnsavedChanges), as every other way of closing it does.
class EventEditViewController : public ui::TableViewController,
                                public ui::TextFieldDelegate,
                                public ui::TextViewDelegate,
                                public ui::EditingController {
public:
    EventEditViewController();

    std::shared_ptr<store::EventStore> eventStore() const { return m_store; }
    void setEventStore(std::shared_ptr<store::EventStore> store) { m_store = std::move(store); }
    // Null before the view loads: a new event is made then, starting at the next full hour.
    std::shared_ptr<store::Event> event() const { return m_event; }
    void setEvent(std::shared_ptr<store::Event> event);
    std::shared_ptr<EventEditViewDelegate> editViewDelegate() const { return m_delegate.lock(); }
    void setEditViewDelegate(std::weak_ptr<EventEditViewDelegate> delegate) { m_delegate = std::move(delegate); }
    bool isNewEvent() const { return !m_event || m_event->isNew(); }

    // --- The form (what the user edits) ---
    const std::shared_ptr<ui::TextField>& titleField() const { return m_titleField; }
    const std::shared_ptr<ui::TextField>& locationField() const { return m_locationField; }
    const std::shared_ptr<ui::TextView>& notesView() const { return m_notesView; }
    const std::shared_ptr<ui::PickerView>& repeatPicker() const { return m_repeatPicker; }
    // The repeat choices as shown ("None", "Every Day", ... and "Custom" for a rule
    // they cannot express) and the one selected.
    std::vector<std::string> repeatTitles() const;
    size_t selectedRepeat() const { return m_repeat; }
    const std::shared_ptr<ui::Switch>& allDaySwitch() const { return m_allDaySwitch; }
    const std::shared_ptr<ui::DatePicker>& startPicker() const { return m_startPicker; }
    const std::shared_ptr<ui::DatePicker>& endPicker() const { return m_endPicker; }
    const std::shared_ptr<ui::PickerView>& calendarPicker() const { return m_calendarPicker; }
    const std::shared_ptr<ui::PickerView>& alertPicker() const { return m_alertPicker; }
    // End Repeat: Never, On Date (and the loaded end when it is a number of times), and the day.
    const std::shared_ptr<ui::PickerView>& endRepeatPicker() const { return m_endRepeatPicker; }
    const std::shared_ptr<ui::DatePicker>& endRepeatDatePicker() const { return m_endRepeatDatePicker; }
    // The End Repeat row's value as shown ("Never", "11 Jan 2027").
    std::string endRepeatText() const;
    foundation::Date startDate() const { return m_start; }
    foundation::Date endDate() const { return m_end; }
    store::CalendarPtr calendar() const { return m_calendar; }
    // The alert choices: minutes before the start, nullopt for none.
    const std::vector<std::optional<double>>& alertOffsets() const { return m_alertOffsets; }
    size_t selectedAlert() const { return m_alert; }
    // The rows of a section, as the table shows them (for tests and the screen itself).
    enum class Row { Title, Location, AllDay, Start, StartPicker, End, EndPicker, Repeat, Calendar, CalendarPicker,
                     Alert, AlertPicker, Notes, Delete, RepeatPicker, EndRepeat, EndRepeatPicker, EndRepeatDatePicker };
    const std::vector<std::vector<Row>>& rows() const { return m_rows; }
    std::optional<ui::IndexPath> indexPathOfRow(Row row) const;

    // --- The buttons ---
    // Closes at once without changes; with changes asks whether to discard them.
    void cancel();
    // Add or Done: false (and a message on screen) when the form cannot be saved.
    bool done();
    // The Delete row: asks first (for a repeating event: this occurrence only).
    void deleteEvent();
    const std::string& lastErrorMessage() const { return m_error; }
    // Which occurrences the reported save or deletion is for (asked for an occurrence of a series).
    store::Span span() const { return m_span; }

    // --- Modified state ---
    bool isModified() const override;
    void discardChanges() override;
    bool saveChanges() override { return done(); }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    int64_t numberOfSectionsInTableView(ui::TableView&) override;
    int64_t numberOfRowsInSection(ui::TableView&, int64_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
    double heightForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
    bool textFieldShouldReturn(ui::TextField& field) override;
    void textViewDidChange(ui::TextView& view) override;

private:
    class Choices;
    bool m_focusedTitle = false;
    void buildControls();
    void loadFromEvent();
    void rebuildRows();
    void refreshValues();
    void toggle(Row pickerRow);
    void report(EventEditViewAction action);
    // Writes the form into the event and reports Saved.
    void saveForm();
    bool isOccurrenceOfSeries() const;
    void showMessage(const std::string& title, const std::string& message);

    std::shared_ptr<store::EventStore> m_store;
    std::shared_ptr<store::Event> m_event;
    std::weak_ptr<EventEditViewDelegate> m_delegate;

    std::shared_ptr<ui::TextField> m_titleField, m_locationField;
    std::shared_ptr<ui::Switch> m_allDaySwitch;
    std::shared_ptr<ui::DatePicker> m_startPicker, m_endPicker;
    std::shared_ptr<ui::PickerView> m_calendarPicker, m_alertPicker, m_repeatPicker, m_endRepeatPicker;
    std::shared_ptr<ui::DatePicker> m_endRepeatDatePicker;
    std::shared_ptr<ui::Label> m_startValue, m_endValue, m_calendarValue, m_alertValue, m_repeatValue, m_endRepeatValue;
    std::shared_ptr<ui::TextView> m_notesView;
    std::shared_ptr<ui::Label> m_notesPlaceholder;
    std::shared_ptr<Choices> m_choices;

    foundation::Date m_start, m_end;
    bool m_allDay = false;
    store::CalendarPtr m_calendar;
    std::vector<store::CalendarPtr> m_calendars;
    std::vector<std::optional<double>> m_alertOffsets;
    size_t m_alert = 0;
    // Repeat choices: no rule (none), or a frequency and interval; the loaded rule
    // when no choice expresses it.
    struct RepeatChoice {
        std::string key;
        std::optional<store::RecurrenceFrequency> frequency;
        int64_t interval = 1;
    };
    std::vector<RepeatChoice> m_repeatChoices;
    // The kept rule in words, shown for its "Custom" choice; empty: "Custom".
    std::string m_customRepeatTitle;
    std::string repeatChoiceTitle(size_t index) const;
    size_t m_repeat = 0, m_loadedRepeat = 0;
    std::optional<store::RecurrenceEnd> m_repeatEnd;
    // The end as chosen: none, on a day (inclusive), or the loaded one (a count, or a custom rule's).
    enum class EndRepeat { Never, OnDate, Kept };
    EndRepeat m_endRepeat = EndRepeat::Never, m_loadedEndRepeat = EndRepeat::Never;
    foundation::Date m_endRepeatDay, m_loadedEndRepeatDay;
    std::vector<EndRepeat> m_endRepeatChoices;
    std::optional<foundation::Date> m_lastOccurrence; // of the loaded series, when it ends on a date
    store::Span m_span = store::Span::ThisEvent;
    std::optional<Row> m_open;
    std::vector<std::vector<Row>> m_rows;
    std::string m_error;
    bool m_reported = false;
    // The form as it was opened, to tell whether the user changed it.
    struct Snapshot {
        std::string title, location, notes;
        bool allDay = false;
        foundation::Date start, end;
        size_t repeat = 0, alert = 0;
        std::string calendar;
        bool operator==(const Snapshot&) const = default;
    };
    Snapshot currentForm() const;
    std::optional<Snapshot> m_opened;
};

} // namespace eventui
