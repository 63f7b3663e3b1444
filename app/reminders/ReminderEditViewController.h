#pragma once

#include "app/reminders/ReminderEditViewDelegate.h"
#include "app/reminders/ReminderRecurrencePickerObject.h"
#include "app/reminders/UITextViewWithPlaceholder.h"
#include "platform/foundation/Date.h"
#include "platform/store/Reminder.h"
#include "platform/ui/controllers/EditingController.h"
#include "platform/ui/controllers/ViewController.h"
#include "platform/ui/controls/PickerView.h"
#include "platform/ui/controls/TextField.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class ColorPickerControl;

namespace ui {
class Button;
class DatePicker;
class Label;
class LayoutConstraint;
class ScrollView;
class Switch;
} // namespace ui

// The form for one reminder: title, highlight colour, due day, repeat, alarm and
// notes, and a delete bar when an existing reminder is edited. It reads the
// reminder its presenter hands over and writes the user's choices into it only
// when confirmed; the presenter saves or removes it in the store.
//
// Made by the storyboard under "ReminderEditView"; set delegate, reminder and
// editMode before it is shown inside a navigation controller.
//
// The form is modified once it differs from what it was opened with; Cancel
// with changes asks first (ui::UnsavedChanges), as every other way of closing it does.
class ReminderEditViewController : public ui::ViewController,
                                   public ui::EditingController,
                                   public ui::TextFieldDelegate,
                                   public ui::PickerViewDataSource,
                                   public ui::PickerViewDelegate,
                                   public UITextViewWithPlaceholderDelegate {
public:
    ReminderEditViewController();
    ~ReminderEditViewController() override;

    std::shared_ptr<ReminderEditViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<ReminderEditViewDelegate> delegate) { m_delegate = std::move(delegate); }
    const std::shared_ptr<store::Reminder>& reminder() const { return m_reminder; }
    void setReminder(std::shared_ptr<store::Reminder> reminder) { m_reminder = std::move(reminder); }
    bool editMode() const { return m_editMode; }
    void setEditMode(bool editMode) { m_editMode = editMode; }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

    // --- Actions bound to the screen ---
    // Closes at once without changes; with changes asks whether to discard them.
    void cancelAction();
    void doneAction();
    void deleteButtonClicked(ui::View& sender);
    void onDateRowClicked();
    void onRepeatRowClicked();
    void datePickerValuChanged(ui::DatePicker& sender);
    void dismissKeyboard();

    // --- Modified state ---
    bool isModified() const override;
    void discardChanges() override;
    bool saveChanges() override;

    // --- Inline pickers: 216 points when open, 0 when closed ---
    void showDatePicker(bool show);
    void showRepeatPicker(bool show);
    void showDatePickerAnimated(bool show);
    void showRepeatPickerAnimated(bool show);
    bool datePickerIsShown() const { return m_datePickerIsShown; }
    bool repeatPickerIsShown() const { return m_repeatPickerIsShown; }

    const std::vector<std::shared_ptr<ReminderRecurrencePickerObject>>& pickerData() const {
        return m_pickerData;
    }
    std::shared_ptr<ReminderRecurrencePickerObject> getPickerObjectAtRow(int64_t row) const;

    // --- Protocols ---
    bool textFieldShouldReturn(ui::TextField& field) override;
    int64_t numberOfComponentsInPickerView(ui::PickerView&) override { return 1; }
    int64_t numberOfRowsInComponent(ui::PickerView& pickerView, int64_t component) override;
    std::string titleForRow(ui::PickerView& pickerView, int64_t row, int64_t component) override;
    void didSelectRow(ui::PickerView& pickerView, int64_t row, int64_t component) override;
    void textViewBecomesFirstResponder() override;

    // --- The screen's elements (valid once the view is loaded) ---
    std::shared_ptr<ui::TextField> titleField() const { return m_titleField.lock(); }
    std::shared_ptr<ui::Label> highlightLabel() const { return m_highlightLabel.lock(); }
    std::shared_ptr<ColorPickerControl> colorPickerControl() const { return m_colorPickerControl.lock(); }
    std::shared_ptr<ui::View> dateRow() const { return m_dateRow.lock(); }
    std::shared_ptr<ui::Label> dateLabel() const { return m_dateLabel.lock(); }
    std::shared_ptr<ui::Label> dateValue() const { return m_dateValue.lock(); }
    std::shared_ptr<ui::DatePicker> datePicker() const { return m_datePicker.lock(); }
    std::shared_ptr<ui::LayoutConstraint> datePickerHeight() const { return m_datePickerHeight.lock(); }
    std::shared_ptr<ui::View> repeatRow() const { return m_repeatRow.lock(); }
    std::shared_ptr<ui::Label> repeatLabel() const { return m_repeatLabel.lock(); }
    std::shared_ptr<ui::Label> repeatValue() const { return m_repeatValue.lock(); }
    std::shared_ptr<ui::PickerView> repeatPicker() const { return m_repeatPicker.lock(); }
    std::shared_ptr<ui::LayoutConstraint> repeatPickerHeight() const { return m_repeatPickerHeight.lock(); }
    std::shared_ptr<ui::Label> alarmLabel() const { return m_alarmLabel.lock(); }
    std::shared_ptr<ui::Switch> alarmSwitch() const { return m_alarmSwitch.lock(); }
    std::shared_ptr<UITextViewWithPlaceholder> notesTextField() const { return m_notesTextField.lock(); }
    std::shared_ptr<ui::ScrollView> scrollView() const { return m_scrollView.lock(); }
    std::shared_ptr<ui::View> deleteBar() const { return m_deleteBar.lock(); }
    std::shared_ptr<ui::LayoutConstraint> deleteBarHeight() const { return m_deleteBarHeight.lock(); }
    std::shared_ptr<ui::Button> deleteButton() const { return m_deleteButton.lock(); }

    // The switch's "on" colour, blue channel beyond full on purpose (clamped when drawn).
    static foundation::Color alarmOnTintColor();
    static constexpr double PickerOpenHeight = 216;
    static constexpr double PickerAnimationDuration = 0.5;
    // The open height of the date picker: its month calendar needs more than the wheel's 216 points.
    double datePickerOpenHeight() const;

private:
    void setupDismissKeyboard();
    void addNavigationItems();
    void setupTitleField();
    void setupColorControl();
    void setupDateRow();
    void setupRepeatRow();
    void setupAlarmRow();
    void setupNotesTextfield();
    void setupDeleteButton();
    void hideDeleteBar();
    void setRecurrenceFromReminderInView();
    void buildPickerData();
    void showPicker(const std::shared_ptr<ui::View>& picker,
                    const std::shared_ptr<ui::LayoutConstraint>& height,
                    const std::shared_ptr<ui::Label>& value, double openHeight, bool show);
    double contentHeight() const;
    // Lays the form out at once (content size first, then the constraint pass).
    void layoutNow();
    void report(int64_t action);

    std::weak_ptr<ReminderEditViewDelegate> m_delegate;
    std::shared_ptr<store::Reminder> m_reminder;
    bool m_editMode = false;
    std::vector<std::shared_ptr<ReminderRecurrencePickerObject>> m_pickerData;
    bool m_datePickerIsShown = false;
    bool m_repeatPickerIsShown = false;

    std::weak_ptr<ui::TextField> m_titleField;
    std::weak_ptr<ui::Label> m_highlightLabel;
    std::weak_ptr<ColorPickerControl> m_colorPickerControl;
    std::weak_ptr<ui::View> m_dateRow;
    std::weak_ptr<ui::Label> m_dateLabel, m_dateValue;
    std::weak_ptr<ui::DatePicker> m_datePicker;
    std::weak_ptr<ui::LayoutConstraint> m_datePickerHeight;
    std::weak_ptr<ui::View> m_repeatRow;
    std::weak_ptr<ui::Label> m_repeatLabel, m_repeatValue;
    std::weak_ptr<ui::PickerView> m_repeatPicker;
    std::weak_ptr<ui::LayoutConstraint> m_repeatPickerHeight;
    std::weak_ptr<ui::Label> m_alarmLabel;
    std::weak_ptr<ui::Switch> m_alarmSwitch;
    std::weak_ptr<UITextViewWithPlaceholder> m_notesTextField;
    std::weak_ptr<ui::ScrollView> m_scrollView;
    std::weak_ptr<ui::View> m_content;
    std::weak_ptr<ui::View> m_deleteBar;
    std::weak_ptr<ui::LayoutConstraint> m_deleteBarHeight;
    std::weak_ptr<ui::Button> m_deleteButton;
    // The form as it was opened, to tell whether the user changed it.
    struct Snapshot {
        std::string title, notes;
        uint64_t color = 0;
        double day = 0;
        int64_t repeat = 0;
        bool alarm = false;
        bool operator==(const Snapshot&) const = default;
    };
    Snapshot currentForm() const;
    std::optional<Snapshot> m_opened;
};
