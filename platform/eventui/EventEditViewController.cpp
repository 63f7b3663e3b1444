/*
 * A table form that edits one calendar event: the event is copied into controls and members,
 * changed there, and written back only when the user saves. loadFromEvent() fills the form and
 * takes the baselines for later comparison, user input changes the members, refreshValues() renews
 * the value labels and rebuildRows() decides which rows exist. done() checks the form, asks about
 * the span for an occurrence of a series and goes on to saveForm(), which changes the event.
 * Saving, deleting and cancelling end in report(), which leaves the rest to the delegate. The
 * controls must be built before an event is loaded into them.
 */
#include "platform/eventui/EventEditViewController.h"

#include "platform/eventui/EventTexts.h"
#include "platform/eventui/RecurrenceWords.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/BarButtonItem.h"
#include "platform/ui/controllers/NavigationItem.h"
#include "platform/ui/controllers/UnsavedChanges.h"
#include "platform/ui/controls/KeyboardFocus.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace eventui {

using foundation::Date;
using ui::IndexPath;

namespace {
constexpr double Minute = 60;
// Minutes before the start offered for the alert.
const double kAlertMinutes[] = {0, 5, 10, 15, 30, 60, 120, 1440, 2880, 10080};

std::shared_ptr<ui::Label> valueLabel() {
    auto l = std::make_shared<ui::Label>();
    l->setTextAlignment(ui::TextAlignment::Right);
    l->setTextColor(foundation::Color::secondaryLabel());
    return l;
}
} // namespace

// Rows of the calendar and alert wheels.
class EventEditViewController::Choices : public ui::PickerViewDataSource, public ui::PickerViewDelegate {
public:
    // The editor holds this object through a shared pointer, so the way back is a plain pointer;
    // an owning one would form a cycle and neither would be freed.
    explicit Choices(EventEditViewController* editor) : m_editor(editor) {}
    // One object serves four wheels and tells them apart by address. The alert wheel is the case
    // left over at the end, here and in the two methods below, so a fifth wheel needs its own test
    // before that.
    int64_t numberOfRowsInComponent(ui::PickerView& p, int64_t) override {
        if (&p == m_editor->m_repeatPicker.get())
            return int64_t(m_editor->m_repeatChoices.size());
        if (&p == m_editor->m_endRepeatPicker.get())
            return int64_t(m_editor->m_endRepeatChoices.size());
        return &p == m_editor->m_calendarPicker.get() ? int64_t(m_editor->m_calendars.size())
                                                      : int64_t(m_editor->m_alertOffsets.size());
    }
    std::string titleForRow(ui::PickerView& p, int64_t row, int64_t) override {
        if (&p == m_editor->m_repeatPicker.get()) {
            return m_editor->repeatChoiceTitle(size_t(row));
        }
        if (&p == m_editor->m_endRepeatPicker.get()) {
            switch (m_editor->m_endRepeatChoices[size_t(row)]) {
            case EndRepeat::Never:
                return texts::format("EKUI_REPEAT_NEVER");
            case EndRepeat::OnDate:
                return texts::format("EKUI_END_REPEAT_ON_DATE");
            case EndRepeat::Kept:
                return m_editor->endRepeatText();
            }
        }
        if (&p == m_editor->m_calendarPicker.get())
            return m_editor->m_calendars[size_t(row)]->title();
        auto& offset = m_editor->m_alertOffsets[size_t(row)];
        // The list holds seconds before the start as positive numbers, while an alarm's relative
        // offset is negative before the start: 900 here becomes an alarm at -900. An empty entry
        // means no alert, which differs from 0, an alert at the start itself.
        return offset ? texts::alarmText(store::Alarm::alarmWithRelativeOffset(-*offset)) : texts::format("EKUI_ALERT_NONE");
    }
    // The form's members change first, then the labels, then the rows, because both later steps
    // read the members. Calendar and alert choices add or remove no rows, so they stop after the
    // labels.
    void didSelectRow(ui::PickerView& p, int64_t row, int64_t) override {
        if (&p == m_editor->m_repeatPicker.get()) {
            m_editor->m_repeat = size_t(row);
            m_editor->refreshValues();
            m_editor->rebuildRows(); // the end row comes and goes with a repetition
            return;
        }
        if (&p == m_editor->m_endRepeatPicker.get()) {
            m_editor->m_endRepeat = m_editor->m_endRepeatChoices[size_t(row)];
            m_editor->refreshValues();
            m_editor->rebuildRows(); // the day's picker comes and goes with On Date
            return;
        }
        if (&p == m_editor->m_calendarPicker.get())
            m_editor->m_calendar = m_editor->m_calendars[size_t(row)];
        else
            m_editor->m_alert = size_t(row);
        m_editor->refreshValues();
    }

private:
    EventEditViewController* m_editor; // owns this object
};

EventEditViewController::EventEditViewController() : ui::TableViewController(ui::TableViewStyle::Grouped) {}

// Before the view is loaded there are no controls to fill, so the event is only kept and
// viewDidLoad() loads it. Later the form is filled again at once, and edits made in it are
// replaced by the new event's values.
void EventEditViewController::setEvent(std::shared_ptr<store::Event> event) {
    m_event = std::move(event);
    if (isViewLoaded()) {
        loadFromEvent();
        rebuildRows();
    }
}

// The order matters: buildControls() makes what loadFromEvent() writes to, an event must exist
// before it is loaded, and rebuildRows() needs the loaded repetition to know whether the end row
// belongs in the list.
void EventEditViewController::viewDidLoad() {
    buildControls();
    if (!m_event && m_store) {
        // A new event at the next full hour, one hour long.
        m_event = store::Event::eventWithEventStore(m_store);
        // At 14:37:20 the 37 minutes and then the 20 seconds are taken off, which gives 14:00:00;
        // the event then runs from 15:00 to 16:00. At 14:00 sharp it is also 15:00, so the start
        // is later than now.
        auto cal = foundation::Calendar::current();
        Date now = foundation::Clock::now();
        Date hour = cal.dateByAddingUnit(foundation::CalendarUnit::Minute, -cal.component(foundation::CalendarUnit::Minute, now), now);
        hour = hour.addingTimeInterval(-double(cal.component(foundation::CalendarUnit::Second, now)));
        m_event->setStartDate(hour.addingTimeInterval(3600));
        m_event->setEndDate(hour.addingTimeInterval(7200));
    }
    loadFromEvent();

    // The button handlers hold the editor weakly, so that they do not keep it alive; pressed after
    // it is gone, they do nothing.
    auto weak = std::weak_ptr<EventEditViewController>(std::static_pointer_cast<EventEditViewController>(shared_from_this()));
    auto item = navigationItem();
    item->setTitle(texts::format(isNewEvent() ? "EKUI_NEW_EVENT" : "EKUI_EDIT_EVENT"));
    item->setLeftBarButtonItem(ui::BarButtonItem::initWithBarButtonSystemItem(ui::BarButtonSystemItem::Cancel, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock())
            self->cancel();
    }));
    auto doneAction = [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock())
            self->done();
    };
    item->setRightBarButtonItem(isNewEvent() ? ui::BarButtonItem::initWithTitle(ui::platformText("Add"), ui::BarButtonItemStyle::Done, doneAction)
                                             : ui::BarButtonItem::initWithBarButtonSystemItem(ui::BarButtonSystemItem::Done, doneAction));
    rebuildRows();
}

void EventEditViewController::viewDidAppear(bool animated) {
    ui::TableViewController::viewDidAppear(animated);
    // The title is what one types first; on the desktop the keyboard is always there.
    if (!m_focusedTitle && m_titleField) {
        // Set once and not cleared here, so that appearing again does not pull the focus back from
        // another field to the title.
        m_focusedTitle = true;
        m_titleField->becomeFirstResponder();
    }
}

// Makes the controls once, as members. cellForRowAtIndexPath() places these same objects into
// newly made cells, so typed text and picker positions do not depend on a cell living on. The
// handlers that capture a bare this belong to controls the editor itself holds; an owning capture
// would be a cycle.
void EventEditViewController::buildControls() {
    m_choices = std::make_shared<Choices>(this);
    // Made without a size: a text set before the table places them must not leave them scrolled.
    m_titleField = std::make_shared<ui::TextField>(ui::Rect{});
    m_titleField->setPlaceholder(texts::format("EKUI_TITLE_PLACEHOLDER"));
    m_titleField->setAutocapitalizationType(ui::TextAutocapitalizationType::Sentences);
    m_titleField->setReturnKeyType(ui::ReturnKeyType::Done);
    m_titleField->setDelegate(std::dynamic_pointer_cast<ui::TextFieldDelegate>(shared_from_this()));
    m_locationField = std::make_shared<ui::TextField>(ui::Rect{});
    m_locationField->setPlaceholder(texts::format("EKUI_LOCATION_PLACEHOLDER"));
    m_locationField->setReturnKeyType(ui::ReturnKeyType::Done);
    m_locationField->setDelegate(std::dynamic_pointer_cast<ui::TextFieldDelegate>(shared_from_this()));
    m_notesView = std::make_shared<ui::TextView>(ui::Rect{});
    m_notesView->setAutocapitalizationType(ui::TextAutocapitalizationType::Sentences);
    m_notesView->setDelegate(std::dynamic_pointer_cast<ui::TextViewDelegate>(shared_from_this()));
    m_notesPlaceholder = std::make_shared<ui::Label>();
    m_notesPlaceholder->setText(texts::format("EKUI_NOTES_PLACEHOLDER"));
    m_notesPlaceholder->setTextColor(foundation::Color::systemGrey());
    // The placeholder is placed over the notes view, so it must let taps through to the text below
    // it.
    m_notesPlaceholder->setUserInteractionEnabled(false);
    m_allDaySwitch = std::make_shared<ui::Switch>();
    m_allDaySwitch->addTarget(
        [this](ui::Control&) {
            // Only the way of showing changes: m_start and m_end keep their times of day, so
            // switching all-day off again brings the hours back. done() and saveForm() cut them to
            // whole days.
            m_allDay = m_allDaySwitch->isOn();
            auto mode = m_allDay ? ui::DatePickerMode::Date : ui::DatePickerMode::DateAndTime;
            m_startPicker->setDatePickerMode(mode);
            m_endPicker->setDatePickerMode(mode);
            refreshValues();
            rebuildRows();
        },
        ui::ControlEventValueChanged);
    m_startPicker = std::make_shared<ui::DatePicker>(ui::DatePickerMode::DateAndTime);
    m_endPicker = std::make_shared<ui::DatePicker>(ui::DatePickerMode::DateAndTime);
    m_startPicker->setMinuteInterval(5);
    m_endPicker->setMinuteInterval(5);
    // An event from 10:00 to 11:30 whose start moves to 14:00 then ends at 15:30. The length has
    // to be read before m_start is overwritten, as it is the distance between the old values.
    m_startPicker->addTarget(
        [this](ui::Control&) {
            // Moving the start moves the end with it, keeping the length.
            double length = m_end.timeIntervalSinceDate(m_start);
            m_start = m_startPicker->date();
            // If the end was before the start, the length is negative; it counts as zero, so
            // moving the start also brings the end up to it.
            m_end = m_start.addingTimeInterval(std::max(0.0, length));
            m_endPicker->setDate(m_end);
            refreshValues();
        },
        ui::ControlEventValueChanged);
    m_endPicker->addTarget(
        [this](ui::Control&) {
            m_end = m_endPicker->date();
            refreshValues();
        },
        ui::ControlEventValueChanged);
    m_calendarPicker = std::make_shared<ui::PickerView>();
    m_alertPicker = std::make_shared<ui::PickerView>();
    m_repeatPicker = std::make_shared<ui::PickerView>();
    m_endRepeatPicker = std::make_shared<ui::PickerView>();
    m_endRepeatDatePicker = std::make_shared<ui::DatePicker>(ui::DatePickerMode::Date);
    m_endRepeatDatePicker->addTarget(
        [this](ui::Control&) {
            // Kept as the start of the day, because done() and saveForm() compare it with other
            // days' starts. Picking the loaded day again is then no change, whatever time the
            // picker carries.
            m_endRepeatDay = foundation::Calendar::current().startOfDay(m_endRepeatDatePicker->date());
            refreshValues();
        },
        ui::ControlEventValueChanged);
    for (auto& p : {m_calendarPicker, m_alertPicker, m_repeatPicker, m_endRepeatPicker}) {
        p->setDataSource(m_choices);
        p->setDelegate(m_choices);
    }
    m_startValue = valueLabel();
    m_endValue = valueLabel();
    m_calendarValue = valueLabel();
    m_alertValue = valueLabel();
    m_repeatValue = valueLabel();
    m_endRepeatValue = valueLabel();
}

// Fills the form from m_event and may run again for another event, so lists and choices are
// rebuilt rather than added to. Without an event it returns early; if none was loaded before,
// m_opened stays empty and isModified() answers no.
void EventEditViewController::loadFromEvent() {
    if (!m_event)
        return;
    m_titleField->setText(m_event->title());
    m_locationField->setText(m_event->location());
    m_notesView->setText(m_event->notes());
    m_notesPlaceholder->setHidden(!m_event->notes().empty());
    m_allDay = m_event->isAllDay();
    m_allDaySwitch->setOn(m_allDay);
    m_start = m_event->startDate();
    m_end = m_event->endDate();
    // An all-day event from 3 May to midnight at the start of 5 May gets an end of 4 May 23:59:59
    // and shows 4 May. saveForm() takes that day's start and adds one day, which is 5 May again.
    // An event of no length is left alone, since a second less would put its end before its start.
    if (m_allDay && m_end > m_start)
        m_end = m_end.addingTimeInterval(-1); // shown as the last day, not the exclusive midnight after it
    auto mode = m_allDay ? ui::DatePickerMode::Date : ui::DatePickerMode::DateAndTime;
    m_startPicker->setDatePickerMode(mode);
    m_endPicker->setDatePickerMode(mode);
    m_startPicker->setDate(m_start);
    m_endPicker->setDate(m_end);

    // Task lists are not offered: a server refuses events there.
    m_calendars = m_store ? m_store->calendarsForNewEvents() : std::vector<store::CalendarPtr>{};
    m_calendar = m_event->calendar();
    if (m_store && !isNewEvent())
        m_store->keepFileForRestoring(m_event); // so that a save after a deletion elsewhere can bring it back whole
    // For a new event the delegate's calendar comes first, then the store's default. If neither
    // gives one, the calendar the event already has stays chosen.
    if (isNewEvent()) {
        store::CalendarPtr preferred;
        if (auto d = editViewDelegate())
            preferred = d->defaultCalendarForNewEvents(*this);
        if (!preferred && m_store)
            preferred = m_store->defaultCalendarForNewEvents();
        if (preferred)
            m_calendar = preferred;
    }
    // The event's own calendar may be missing from those offered for new events. It is added at
    // the end so that the wheel can show it and saving leaves the event where it is. Identifiers
    // are compared, so two objects for the same calendar count as one.
    if (m_calendar && std::none_of(m_calendars.begin(), m_calendars.end(), [&](auto& c) {
            return c->calendarIdentifier() == m_calendar->calendarIdentifier();
        }))
        m_calendars.push_back(m_calendar);
    for (size_t i = 0; i < m_calendars.size(); ++i)
        if (m_calendar && m_calendars[i]->calendarIdentifier() == m_calendar->calendarIdentifier())
            m_calendarPicker->selectRow(int64_t(i), 0, false);
    m_calendarPicker->reloadAllComponents();

    // The first entry is empty and stands for no alert, so the offsets follow from index 1: an
    // alarm 15 minutes before the start is 900 seconds and sits at index 4.
    m_alertOffsets = {std::nullopt};
    for (double m : kAlertMinutes)
        m_alertOffsets.push_back(m * Minute);
    m_alert = 0;
    if (!m_event->alarms().empty() && !m_event->alarms().front().absoluteDate()) {
        // The sign is turned to match the list. An alarm 5 minutes after the start has an offset
        // of 300, becomes -300 here, is not found and gets an entry of its own; saving turns it
        // back into 300.
        double before = -m_event->alarms().front().relativeOffset();
        auto it = std::find(m_alertOffsets.begin(), m_alertOffsets.end(), std::optional<double>(before));
        if (it == m_alertOffsets.end()) {
            // An alert the list does not offer stays selectable, so saving keeps it.
            m_alertOffsets.push_back(before);
            // Adding to the vector may move its storage, so the iterator from the search is not
            // usable any more and is taken anew.
            it = m_alertOffsets.end() - 1;
        }
        m_alert = size_t(it - m_alertOffsets.begin());
    }
    m_alertPicker->reloadAllComponents();
    m_alertPicker->selectRow(int64_t(m_alert), 0, false);

    using F = store::RecurrenceFrequency;
    // Each entry is a text key, a frequency and an interval. The entry for no repetition and the
    // custom one added further down both lack a frequency, so code that must tell them apart looks
    // at the key.
    m_repeatChoices = {{"EKUI_REPEAT_NONE", std::nullopt, 1},  {"EKUI_REPEAT_DAILY", F::Daily, 1},
                       {"EKUI_REPEAT_WEEKLY", F::Weekly, 1},   {"EKUI_REPEAT_BIWEEKLY", F::Weekly, 2},
                       {"EKUI_REPEAT_MONTHLY", F::Monthly, 1}, {"EKUI_REPEAT_YEARLY", F::Yearly, 1}};
    m_repeat = 0;
    m_repeatEnd.reset();
    m_customRepeatTitle.clear();
    if (m_event->hasRecurrenceRules()) {
        const auto& rules = m_event->recurrenceRules();
        if (!rules.empty()) {
            m_repeatEnd = rules.front().recurrenceEnd();
        }
        auto it = m_repeatChoices.end();
        // Only a single plain rule can match the list: weekly with interval 2 is found as the
        // fourth entry, weekly with interval 3 is not. Several rules, or one that says more than
        // frequency and interval, leave the iterator at the end and lead to the custom entry.
        if (rules.size() == 1 && !rules.front().isCustom())
            it = std::find_if(m_repeatChoices.begin(), m_repeatChoices.end(), [&](const RepeatChoice& c) {
                return c.frequency == rules.front().frequency() && c.interval == rules.front().interval();
            });
        if (m_store)
            m_lastOccurrence = m_store->lastOccurrenceDate(m_event);
        if (it == m_repeatChoices.end()) {
            // Kept as it is unless the user picks another choice; said in words where it can be,
            // without its end (End Repeat shows that).
            std::string rule = rules.size() == 1 ? rules.front().text() : "", repetition;
            // Goes through the parts between semicolons and leaves out the two that set an end:
            // FREQ=MONTHLY;BYDAY=2TU;COUNT=10 becomes FREQ=MONTHLY;BYDAY=2TU. The key is put in
            // capitals first, so lower case is recognised too. The last part has no semicolon
            // after it, which is why the search result is limited to the length of the text.
            for (size_t pos = 0; pos < rule.size();) {
                size_t semi = std::min(rule.find(';', pos), rule.size());
                std::string part = rule.substr(pos, semi - pos);
                std::string key = part.substr(0, part.find('='));
                std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::toupper(c)); });
                if (key != "COUNT" && key != "UNTIL")
                    repetition += (repetition.empty() ? "" : ";") + part;
                pos = semi + 1;
            }
            // With several rules the text is empty, and so is the title; repeatChoiceTitle() then
            // uses the general wording of the custom entry.
            m_customRepeatTitle = repetition.empty() ? "" : texts::ruleWords(repetition, std::nullopt);
            m_repeatChoices.push_back({"EKUI_REPEAT_CUSTOM_RULE", std::nullopt, 0});
            it = m_repeatChoices.end() - 1;
        }
        m_repeat = size_t(it - m_repeatChoices.begin());
    }
    auto cal = foundation::Calendar::current();
    m_endRepeatChoices = {EndRepeat::Never, EndRepeat::OnDate};
    m_endRepeat = EndRepeat::Never;
    // The start's own day is the first suggestion for On Date, the earliest day that done()
    // accepts for the loaded start.
    m_endRepeatDay = cal.startOfDay(m_start);
    if (m_repeatEnd) {
        const bool custom = m_repeat < m_repeatChoices.size() && m_repeatChoices[m_repeat].key == "EKUI_REPEAT_CUSTOM_RULE";
        // Only a plain rule that ends on a date becomes an editable day. An end by count, or the
        // end of a custom rule, gets a third entry that stands for leaving it as it is; that entry
        // is not offered otherwise.
        if (m_repeatEnd->endDate() && !custom) {
            m_endRepeat = EndRepeat::OnDate;
            // The day of the last occurrence, as a user sees the series end.
            m_endRepeatDay = cal.startOfDay(m_lastOccurrence ? *m_lastOccurrence : *m_repeatEnd->endDate());
        } else {
            m_endRepeatChoices.push_back(EndRepeat::Kept);
            m_endRepeat = EndRepeat::Kept;
        }
    }
    // The baselines for the end of the repetition. done() and saveForm() compare with them to find
    // out whether the user changed it, so they must be taken after the values above are settled.
    m_loadedEndRepeat = m_endRepeat;
    m_loadedEndRepeatDay = m_endRepeatDay;
    m_endRepeatPicker->reloadAllComponents();
    m_endRepeatPicker->selectRow(int64_t(std::find(m_endRepeatChoices.begin(), m_endRepeatChoices.end(), m_endRepeat) -
                                         m_endRepeatChoices.begin()),
                                 0, false);
    m_endRepeatDatePicker->setDate(m_endRepeatDay);
    m_loadedRepeat = m_repeat;
    m_repeatPicker->reloadAllComponents();
    m_repeatPicker->selectRow(int64_t(m_repeat), 0, false);
    refreshValues();
    // Taken last, when the fields and choices hold the event's values. Taken earlier, the filling
    // of the form would itself look like a change by the user.
    m_opened = currentForm();
}

// Reads the texts from the fields and the rest from the members. The calendar is noted by
// identifier, not by pointer. Before the controls exist the result is an empty form.
EventEditViewController::Snapshot EventEditViewController::currentForm() const {
    Snapshot form;
    if (!m_titleField)
        return form;
    form.title = m_titleField->text();
    form.location = m_locationField->text();
    form.notes = m_notesView->text();
    form.allDay = m_allDay;
    form.start = m_start;
    form.end = m_end;
    form.repeat = m_repeat;
    form.alert = m_alert;
    form.calendar = m_calendar ? m_calendar->calendarIdentifier() : std::string();
    return form;
}

// Compares values rather than noting that something was touched: a title changed and then typed
// back as it was does not count as a modification.
bool EventEditViewController::isModified() const {
    if (!m_opened)
        return false;
    // Text still being composed by an input method counts as typed.
    if (!m_titleField->markedText().empty() || !m_locationField->markedText().empty() ||
        !m_notesView->markedText().empty())
        return true;
    return currentForm() != *m_opened;
}

// Nothing has to be undone in the event, because the form's values reach it only in saveForm().
void EventEditViewController::discardChanges() { report(EventEditViewAction::Canceled); }

std::vector<std::string> EventEditViewController::repeatTitles() const {
    std::vector<std::string> out;
    for (size_t i = 0; i < m_repeatChoices.size(); ++i)
        out.push_back(repeatChoiceTitle(i));
    return out;
}

// The index must be within m_repeatChoices; it is not checked here, so callers that use m_repeat
// test it first.
std::string EventEditViewController::repeatChoiceTitle(size_t index) const {
    const auto& c = m_repeatChoices[index];
    return c.key == "EKUI_REPEAT_CUSTOM_RULE" && !m_customRepeatTitle.empty() ? m_customRepeatTitle : texts::format(c.key);
}

std::string EventEditViewController::endRepeatText() const {
    foundation::DateFormatter f;
    f.setDateStyle(foundation::DateFormatterStyle::Medium);
    f.setTimeStyle(foundation::DateFormatterStyle::None);
    switch (m_endRepeat) {
    case EndRepeat::Never:
        return texts::format("EKUI_REPEAT_NEVER");
    case EndRepeat::OnDate:
        return f.stringFromDate(m_endRepeatDay);
    case EndRepeat::Kept:
        break;
    }
    if (!m_repeatEnd)
        return texts::format("EKUI_REPEAT_NEVER");
    // The last occurrence is shown where it is known, since the rule's date may fall between
    // occurrences: a series on Mondays that runs until a Wednesday shows the Monday before it.
    if (m_repeatEnd->endDate())
        return f.stringFromDate(m_lastOccurrence ? *m_lastOccurrence : *m_repeatEnd->endDate());
    return texts::recurrenceEndText(*m_repeatEnd);
}

// Writes the members into the labels and leaves the rows alone. A change that also makes rows come
// or go needs rebuildRows() after it.
void EventEditViewController::refreshValues() {
    m_startValue->setText(texts::dateValue(m_start, m_allDay));
    m_endValue->setText(texts::dateValue(m_end, m_allDay));
    // An end before the start shows struck red, as a warning before saving.
    bool bad = m_allDay ? foundation::Calendar::current().startOfDay(m_end) < foundation::Calendar::current().startOfDay(m_start)
                        : m_end < m_start;
    // The test is the same as in done(). For all-day events only the days count, so an end at
    // 09:00 on the day of a 10:00 start is no error. An end equal to the start is accepted in both
    // modes.
    m_endValue->setTextColor(bad ? foundation::Color::systemRed() : foundation::Color::secondaryLabel());
    m_calendarValue->setText(m_calendar ? m_calendar->title() : texts::format("EKUI_NO_CALENDARS"));
    // Before an event has been loaded the list is empty and m_alert has nothing to point at, so no
    // alert is shown.
    std::optional<double> offset = m_alertOffsets.empty() ? std::nullopt : m_alertOffsets[m_alert];
    m_alertValue->setText(offset ? texts::alarmText(store::Alarm::alarmWithRelativeOffset(-*offset)) : texts::format("EKUI_ALERT_NONE"));
    if (m_repeat < m_repeatChoices.size()) {
        m_repeatValue->setText(repeatChoiceTitle(m_repeat));
    }
    m_endRepeatValue->setText(endRepeatText());
}

// Builds the whole list from m_open, the repetition and whether the event is new. With the start
// picker open, the second section goes from AllDay, Start, End to AllDay, Start, StartPicker, End.
// Index paths shift with this, so the table's callbacks look up the row in m_rows, and the table
// is reloaded together with it.
void EventEditViewController::rebuildRows() {
    using R = Row;
    m_rows.clear();
    m_rows.push_back({R::Title, R::Location});
    std::vector<Row> times{R::AllDay, R::Start};
    if (m_open == R::StartPicker)
        times.push_back(R::StartPicker);
    times.push_back(R::End);
    if (m_open == R::EndPicker)
        times.push_back(R::EndPicker);
    m_rows.push_back(times);
    std::vector<Row> more{R::Repeat};
    if (m_open == R::RepeatPicker)
        more.push_back(R::RepeatPicker);
    // The end belongs to a repetition.
    if (m_repeat < m_repeatChoices.size() && m_repeatChoices[m_repeat].key != "EKUI_REPEAT_NONE") {
        more.push_back(R::EndRepeat);
        // m_open holds one value, so opening a picker closes the one before. This is the one case
        // where an open picker can bring two rows: the wheel, and below it the day's picker while
        // On Date is chosen.
        if (m_open == R::EndRepeatPicker) {
            more.push_back(R::EndRepeatPicker);
            if (m_endRepeat == EndRepeat::OnDate)
                more.push_back(R::EndRepeatDatePicker);
        }
    }
    more.push_back(R::Calendar);
    if (m_open == R::CalendarPicker)
        more.push_back(R::CalendarPicker);
    more.push_back(R::Alert);
    if (m_open == R::AlertPicker)
        more.push_back(R::AlertPicker);
    m_rows.push_back(more);
    m_rows.push_back({R::Notes});
    if (!isNewEvent())
        m_rows.push_back({R::Delete});
    if (auto table = tableView())
        table->reloadData();
}

// Gives nothing for a row that is not in the list at the moment, such as a closed picker or Delete
// for a new event.
std::optional<IndexPath> EventEditViewController::indexPathOfRow(Row row) const {
    for (size_t s = 0; s < m_rows.size(); ++s)
        for (size_t r = 0; r < m_rows[s].size(); ++r)
            if (m_rows[s][r] == row)
                return IndexPath{int64_t(s), int64_t(r)};
    return std::nullopt;
}

int64_t EventEditViewController::numberOfSectionsInTableView(ui::TableView&) { return int64_t(m_rows.size()); }

int64_t EventEditViewController::numberOfRowsInSection(ui::TableView&, int64_t section) {
    return section < int64_t(m_rows.size()) ? int64_t(m_rows[size_t(section)].size()) : 0;
}

double EventEditViewController::heightForRowAtIndexPath(ui::TableView&, IndexPath ip) {
    switch (m_rows[size_t(ip.section)][size_t(ip.row)]) {
    case Row::StartPicker:
    case Row::EndPicker:
    case Row::EndRepeatDatePicker:
        // The three date pickers share the start picker's height. The 8 extra points are the
        // margin of 4 above and below that cellForRowAtIndexPath() leaves around them.
        return m_startPicker->intrinsicContentSize().height + 8;
    case Row::EndRepeatPicker:
        return 132;
    case Row::CalendarPicker:
    case Row::AlertPicker:
    case Row::RepeatPicker:
        return 180;
    case Row::Notes:
        return 132;
    default:
        return 44;
    }
}

// Makes a new cell on each call and puts the lasting controls into it. Positions are worked out
// from the table's width and the row's height, so both are fixed before something is placed.
std::shared_ptr<ui::TableViewCell> EventEditViewController::cellForRowAtIndexPath(ui::TableView& table, IndexPath ip) {
    Row row = m_rows[size_t(ip.section)][size_t(ip.row)];
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Value1);
    const double w = table.frame().width();
    cell->setFrame({0, 0, w, heightForRowAtIndexPath(table, ip)});
    const double h = heightForRowAtIndexPath(table, ip);
    auto place = [&](const std::shared_ptr<ui::View>& v, ui::Rect r) {
        v->setFrame(r);
        cell->contentView()->addSubview(v);
    };
    auto titled = [&](const std::string& key, const std::shared_ptr<ui::Label>& value) {
        cell->textLabel()->setText(texts::format(key));
        if (value)
            place(value, {w * 0.35, 0, w * 0.65 - 16, h});
    };
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    switch (row) {
    case Row::Title:
        place(m_titleField, {16, 5, w - 32, 34});
        break;
    case Row::Location:
        place(m_locationField, {16, 5, w - 32, 34});
        break;
    case Row::AllDay:
        cell->textLabel()->setText(texts::format("EKUI_ALL_DAY"));
        cell->setAccessoryView(m_allDaySwitch);
        break;
    case Row::Start:
        titled("EKUI_STARTS", m_startValue);
        break;
    case Row::End:
        titled("EKUI_ENDS", m_endValue);
        break;
    case Row::StartPicker:
    case Row::EndPicker: {
        auto& picker = row == Row::StartPicker ? m_startPicker : m_endPicker;
        // At most 360 wide and centred: in a table 600 wide the picker starts at 120, in one 320
        // wide it starts at 0 and fills the width.
        place(picker, {std::max(0.0, (w - 360) / 2), 4, std::min(w, 360.0), h - 8});
        break;
    }
    case Row::Repeat:
        titled("EKUI_REPEAT", m_repeatValue);
        break;
    case Row::RepeatPicker:
        place(m_repeatPicker, {0, 0, w, h});
        break;
    case Row::EndRepeat:
        titled("EKUI_END_REPEAT", m_endRepeatValue);
        break;
    case Row::EndRepeatPicker:
        place(m_endRepeatPicker, {0, 0, w, h});
        break;
    case Row::EndRepeatDatePicker:
        place(m_endRepeatDatePicker, {std::max(0.0, (w - 360) / 2), 4, std::min(w, 360.0), h - 8});
        break;
    case Row::Calendar: {
        titled("EKUI_CALENDAR", nullptr);
        // The label is 20 points shorter than in the other rows to make room for the dot. In a
        // table 400 wide it ends at 364, and the dot reaches from 372 to 384, where the other
        // rows' values end.
        place(m_calendarValue, {w * 0.35, 0, w * 0.65 - 36, h});
        auto dot = std::make_shared<ui::View>(ui::Rect{w - 28, h / 2 - 6, 12, 12});
        dot->setBackgroundColor(m_calendar ? m_calendar->color() : foundation::Color::clear());
        cell->contentView()->addSubview(dot);
        break;
    }
    case Row::CalendarPicker:
        place(m_calendarPicker, {0, 0, w, h});
        break;
    case Row::Alert:
        titled("EKUI_ALERT", m_alertValue);
        break;
    case Row::AlertPicker:
        place(m_alertPicker, {0, 0, w, h});
        break;
    case Row::Notes:
        place(m_notesView, {12, 4, w - 24, h - 8});
        place(m_notesPlaceholder, {20, 10, w - 40, 22});
        break;
    case Row::Delete:
        cell->textLabel()->setText(texts::format("EKUI_DELETE_EVENT"));
        cell->textLabel()->setTextColor(foundation::Color::systemRed());
        cell->textLabel()->setTextAlignment(ui::TextAlignment::Center);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Default);
        break;
    }
    // These rows open a picker when tapped, so they show the selection; they must match the cases
    // in didSelectRowAtIndexPath(). Delete has set its own style above.
    if (row == Row::Start || row == Row::End || row == Row::Calendar || row == Row::Alert || row == Row::Repeat ||
        row == Row::EndRepeat)
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Default);
    return cell;
}

// Tapping the row of the open picker closes it; tapping another row moves on to that one's picker.
// Editing ends first, before the table is reloaded and the text fields are put into new cells.
void EventEditViewController::toggle(Row pickerRow) {
    ui::KeyboardFocus::endEditing(view(), true);
    m_open = m_open == pickerRow ? std::nullopt : std::optional<Row>(pickerRow);
    rebuildRows();
}

void EventEditViewController::didSelectRowAtIndexPath(ui::TableView&, IndexPath ip) {
    switch (m_rows[size_t(ip.section)][size_t(ip.row)]) {
    case Row::Start:
        return toggle(Row::StartPicker);
    case Row::End:
        return toggle(Row::EndPicker);
    case Row::Calendar:
        return toggle(Row::CalendarPicker);
    case Row::Alert:
        return toggle(Row::AlertPicker);
    case Row::Repeat:
        return toggle(Row::RepeatPicker);
    case Row::EndRepeat:
        // A rule written elsewhere keeps its own end.
        if (m_repeat < m_repeatChoices.size() && m_repeatChoices[m_repeat].key == "EKUI_REPEAT_CUSTOM_RULE")
            return;
        return toggle(Row::EndRepeatPicker);
    case Row::Delete:
        return deleteEvent();
    default:
        return;
    }
}

// Return only closes the keyboard; it does not save the form.
bool EventEditViewController::textFieldShouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    return true;
}

// Text still being composed is not yet part of the view's text, so it is asked for separately;
// otherwise the placeholder would show through it.
void EventEditViewController::textViewDidChange(ui::TextView& view) {
    m_notesPlaceholder->setHidden(!view.text().empty() || !view.markedText().empty());
}

// The single way out to the delegate. The flag stops a second report while the first is under way,
// for example when ending the editing or the delegate's own work leads back here.
void EventEditViewController::report(EventEditViewAction action) {
    if (m_reported)
        return;
    m_reported = true;
    // The delegate may let go of the editor during the call. This reference keeps it alive until
    // the flag has been reset below.
    auto keep = shared_from_this();
    ui::KeyboardFocus::endEditing(view(), true);
    if (auto d = editViewDelegate())
        d->didCompleteWithAction(*this, action);
    m_reported = false; // the delegate may keep the editor up (a failed save) and let it report again
}

// Leaves the question about unsaved changes to UnsavedChanges. The callback may come later, so it
// holds the editor weakly; it leads to discardChanges().
void EventEditViewController::cancel() {
    std::weak_ptr<EventEditViewController> weak = std::static_pointer_cast<EventEditViewController>(shared_from_this());
    ui::UnsavedChanges::confirmDiscard(shared_from_this(), [weak] {
        if (auto self = weak.lock())
            self->discardChanges();
    });
}

void EventEditViewController::showMessage(const std::string& title, const std::string& message) {
    // The text is also kept in m_error, apart from the alert; done() clears it once the form
    // passes its checks.
    m_error = message;
    auto alert = ui::AlertController::alertControllerWithTitle(title, message, ui::AlertControllerStyle::Alert);
    alert->addAction(ui::AlertAction::actionWithTitle(ui::platformText("OK"), ui::AlertActionStyle::Default));
    presentViewController(alert, true);
}

// Checks the form and starts saving. False means there is no event or a message was shown. True
// means the form was accepted, which for an occurrence of a series is only the point where the
// question appears: the event is unchanged until an answer is picked, and stays so on Cancel.
bool EventEditViewController::done() {
    if (!m_event)
        return false;
    auto cal = foundation::Calendar::current();
    Date start = m_start, end = m_end;
    if (m_allDay) {
        start = cal.startOfDay(m_start);
        Date lastDay = cal.startOfDay(m_end);
        if (lastDay < start) {
            showMessage(texts::format("EKUI_CANNOT_SAVE_TITLE"), texts::format("EKUI_END_BEFORE_START"));
            return false;
        }
        end = cal.startOfDayAddingDays(1, lastDay);
    } else if (end < start) {
        showMessage(texts::format("EKUI_CANNOT_SAVE_TITLE"), texts::format("EKUI_END_BEFORE_START"));
        return false;
    }
    const bool repeating = m_repeat < m_repeatChoices.size() && m_repeatChoices[m_repeat].key != "EKUI_REPEAT_NONE";
    // Whole days are compared, so a series may end on the day it starts. Moving the start to 12
    // June while the end stays on 10 June is refused here.
    if (repeating && m_endRepeat == EndRepeat::OnDate && m_endRepeatDay < cal.startOfDay(start)) {
        showMessage(texts::format("EKUI_CANNOT_SAVE_TITLE"), texts::format("EKUI_END_REPEAT_BEFORE_START"));
        return false;
    }
    m_error.clear();
    if (!isOccurrenceOfSeries()) {
        m_span = store::Span::ThisEvent;
        saveForm();
        return true;
    }
    // An occurrence of a series: for it alone, or for it and the later ones. A new repetition
    // is the series' business, so it is asked for the future ones only.
    const bool endChanged = m_endRepeat != m_loadedEndRepeat ||
                            (m_endRepeat == EndRepeat::OnDate && m_endRepeatDay != m_loadedEndRepeatDay);
    auto weak = std::weak_ptr<EventEditViewController>(std::static_pointer_cast<EventEditViewController>(shared_from_this()));
    auto sheet = ui::AlertController::alertControllerWithTitle("", texts::format("EKUI_REPEATING_EVENT_MESSAGE"),
                                                               ui::AlertControllerStyle::ActionSheet);
    // Makes one handler for each span. The answer comes after done() has returned, so the handler
    // holds the editor weakly and sets m_span before saving, which has the span in place when the
    // delegate is called.
    auto choose = [weak](store::Span span) {
        return [weak, span](ui::AlertAction&) {
            if (auto self = weak.lock()) {
                self->m_span = span;
                self->saveForm();
            }
        };
    };
    if (m_repeat == m_loadedRepeat && !endChanged)
        sheet->addAction(ui::AlertAction::actionWithTitle(texts::format("EKUI_SAVE_THIS_EVENT_ONLY"), ui::AlertActionStyle::Default,
                                                          choose(store::Span::ThisEvent)));
    sheet->addAction(ui::AlertAction::actionWithTitle(texts::format("EKUI_SAVE_FUTURE_EVENTS"), ui::AlertActionStyle::Default,
                                                      choose(store::Span::FutureEvents)));
    sheet->addAction(ui::AlertAction::actionWithTitle(ui::platformText("Cancel"), ui::AlertActionStyle::Cancel));
    presentViewController(sheet, true);
    return true;
}

// A new event does not count, even with a repetition already chosen in the form: there is no
// stored series yet whose other occurrences could be affected.
bool EventEditViewController::isOccurrenceOfSeries() const {
    return !isNewEvent() && m_event->hasRecurrenceRules() && m_event->occurrenceDate().has_value();
}

// Writes the form into the event and reports it as saved; storing it is not done here. It relies
// on the checks in done() and works out the all-day bounds again, because it may run later, from
// the sheet's answer. One day picked as start and end, 4 May, becomes midnight on 4 May to
// midnight on 5 May.
void EventEditViewController::saveForm() {
    auto cal = foundation::Calendar::current();
    Date start = m_start, end = m_end;
    if (m_allDay) {
        start = cal.startOfDay(m_start);
        end = cal.startOfDayAddingDays(1, cal.startOfDay(m_end));
    }
    m_event->setTitle(m_titleField->text());
    if (m_locationField->text() != m_event->location())
        m_event->setLocation(m_locationField->text());
    if (m_notesView->text() != m_event->notes())
        m_event->setNotes(m_notesView->text());
    // The day counts only while On Date is chosen; with another choice m_endRepeatDay is just a
    // suggestion nobody has picked.
    const bool endChanged = m_endRepeat != m_loadedEndRepeat ||
                            (m_endRepeat == EndRepeat::OnDate && m_endRepeatDay != m_loadedEndRepeatDay);
    // The rule is rebuilt from frequency and interval alone, so this is done only after a change.
    // A custom entry has no frequency and is not the one for no repetition, so it passes through
    // both branches and the event keeps its rules.
    if ((m_repeat != m_loadedRepeat || endChanged) && m_repeat < m_repeatChoices.size()) {
        const RepeatChoice& choice = m_repeatChoices[m_repeat];
        if (choice.frequency) {
            // If only the repetition changed, say from weekly to daily, the loaded end goes into
            // the new rule unchanged. A newly chosen 10 June becomes 10 June 23:59:59, so an
            // occurrence at 18:00 that day still belongs to the series.
            std::optional<store::RecurrenceEnd> repeatEnd = m_repeatEnd; // as loaded, to the second
            if (endChanged && m_endRepeat == EndRepeat::Never)
                repeatEnd.reset();
            else if (endChanged && m_endRepeat == EndRepeat::OnDate)
                // The chosen day is the last one with occurrences.
                repeatEnd = store::RecurrenceEnd::recurrenceEndWithEndDate(
                    cal.startOfDayAddingDays(1, m_endRepeatDay).addingTimeInterval(-1));
            m_event->setRecurrenceRules({store::RecurrenceRule::initRecurrenceWithFrequency(
                *choice.frequency, choice.interval, repeatEnd ? &*repeatEnd : nullptr)});
        } else if (choice.key == "EKUI_REPEAT_NONE") {
            m_event->setRecurrenceRules({});
        }
    }
    m_event->setAllDay(m_allDay);
    m_event->setStartDate(start);
    m_event->setEndDate(end);
    if (m_calendar)
        m_event->setCalendar(m_calendar);
    // The first relative alarm is the one the form shows; any others stay as they were.
    std::vector<store::Alarm> alarms = m_event->alarms();
    auto first = std::find_if(alarms.begin(), alarms.end(), [](const store::Alarm& a) { return !a.absoluteDate(); });
    auto& offset = m_alertOffsets[m_alert];
    // Another offset replaces the alarm in its place, and no alert removes it. If there was no
    // relative alarm, the new one goes to the front, where loadFromEvent() looks for it.
    if (first != alarms.end()) {
        if (offset)
            *first = store::Alarm::alarmWithRelativeOffset(-*offset);
        else
            alarms.erase(first);
    } else if (offset) {
        alarms.insert(alarms.begin(), store::Alarm::alarmWithRelativeOffset(-*offset));
    }
    m_event->setAlarms(alarms);
    report(EventEditViewAction::Saved);
}

// Asks first and then only reports: the event is not removed here. m_span is set before the
// report, so the delegate finds the answer in place. A new event has nothing stored to delete, so
// the call does nothing.
void EventEditViewController::deleteEvent() {
    if (isNewEvent())
        return;
    auto weak = std::weak_ptr<EventEditViewController>(std::static_pointer_cast<EventEditViewController>(shared_from_this()));
    // For an occurrence of a series the sheet offers this one alone or the future ones too.
    // Otherwise there is a single delete button, which uses the span for this event.
    const bool series = isOccurrenceOfSeries();
    auto sheet = ui::AlertController::alertControllerWithTitle(
        "", series ? texts::format("EKUI_REPEATING_EVENT_MESSAGE") : "", ui::AlertControllerStyle::ActionSheet);
    auto choose = [weak](store::Span span) {
        return [weak, span](ui::AlertAction&) {
            if (auto self = weak.lock()) {
                self->m_span = span;
                self->report(EventEditViewAction::Deleted);
            }
        };
    };
    sheet->addAction(ui::AlertAction::actionWithTitle(texts::format(series ? "EKUI_DELETE_THIS_EVENT_ONLY" : "EKUI_DELETE_EVENT"),
                                                      ui::AlertActionStyle::Destructive, choose(store::Span::ThisEvent)));
    if (series)
        sheet->addAction(ui::AlertAction::actionWithTitle(texts::format("EKUI_DELETE_FUTURE_EVENTS"),
                                                          ui::AlertActionStyle::Destructive, choose(store::Span::FutureEvents)));
    sheet->addAction(ui::AlertAction::actionWithTitle(ui::platformText("Cancel"), ui::AlertActionStyle::Cancel));
    presentViewController(sheet, true);
}

} // namespace eventui
