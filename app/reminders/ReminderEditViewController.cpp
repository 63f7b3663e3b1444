/*
 * Shows a form for one reminder and reports to a delegate what the user decided. loadView builds
 * the rows, viewDidLoad fills them from m_reminder and takes a snapshot, and isModified compares
 * the controls with it later. Edits stay in the controls until doneAction copies them into the
 * reminder; storing it is left to the delegate. The two pickers open inline through their height
 * constraints, and the content view is then sized again from contentHeight. The reminder and
 * m_editMode must be set before the view loads, as the setup methods read them during viewDidLoad.
 */
#include "app/reminders/ReminderEditViewController.h"

#include "app/reminders/ColorPickerControl.h"
#include "core/CalendarUtil.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Platform.h"
#include "platform/foundation/TimeZone.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/BarButtonItem.h"
#include "platform/ui/controllers/NavigationBar.h"
#include "platform/ui/controllers/NavigationController.h"
#include "platform/ui/controllers/NavigationItem.h"
#include "platform/ui/controllers/PresentationController.h"
#include "platform/ui/controllers/UnsavedChanges.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/DatePicker.h"
#include "platform/ui/controls/KeyboardFocus.h"
#include "platform/ui/controls/ScrollView.h"
#include "platform/ui/controls/Switch.h"

#include <algorithm>

using foundation::Color;
using ui::LayoutConstraint;
using A = ui::layout::Attribute;

namespace {

constexpr double kMargin = 16;
// The row, title and notes heights are written out again as plain numbers in loadView's vertical
// format, while contentHeight adds up these constants. Change one and the other must follow, or
// the scrollable height no longer fits the rows.
constexpr double kRowHeight = 44;
constexpr double kTitleHeight = 44;
constexpr double kNotesHeight = 120;
constexpr double kDeleteBarHeight = 50;
// Comes to 205. loadView fixes the picker at this width, so the label beside it takes what is left
// of the row.
constexpr double kColorPickerWidth = 6 * 30 + 5 * 5;
constexpr double kColorPickerHeight = 30;
constexpr uint64_t kNoColorIndex = 0;

// The platform's standard label colour (black before system 13).
Color standardLabelColor() {
    return foundation::Platform::systemVersion() >= 13 ? Color::label() : Color::black();
}

std::shared_ptr<ui::Label> makeLabel(double size = 17) {
    auto label = std::make_shared<ui::Label>();
    label->setFont(ui::Font::systemFontOfSize(size));
    label->setTextColor(standardLabelColor());
    // The views are placed by constraints alone; constraints made from the autoresizing mask as
    // well would conflict with them.
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    return label;
}

std::shared_ptr<ui::View> makeRow() {
    auto row = std::make_shared<ui::View>();
    row->setTranslatesAutoresizingMaskIntoConstraints(false);
    return row;
}

void addFormat(ui::View& to, const std::string& format, const ui::ViewsDictionary& views,
               uint32_t options = 0) {
    to.addConstraints(LayoutConstraint::constraintsWithVisualFormat(format, options, {}, views));
}

std::shared_ptr<LayoutConstraint> heightConstraint(const std::shared_ptr<ui::View>& view, double height) {
    // The constraint is returned and not added, so the caller can keep it and change its constant
    // later, as the pickers and the delete bar do.
    return LayoutConstraint::constraintWithItem(view, A::Height, ui::layout::Relation::Equal, nullptr,
                                                A::NotAnAttribute, 1, height);
}

std::shared_ptr<LayoutConstraint> centreY(const std::shared_ptr<ui::View>& view,
                                          const std::shared_ptr<ui::View>& in) {
    return LayoutConstraint::constraintWithItem(view, A::CenterY, ui::layout::Relation::Equal, in, A::CenterY,
                                                1, 0);
}

// Colour index and priority: index = 10 - priority, 0 for 0 on both sides.
uint64_t indexForPriority(int32_t priority) {
    // Priority 9 gives index 1, 5 gives 5 and 1 gives 9, which may lie past the picker's last
    // item, so callers compare the result with numberOfColors before using it.
    return priority == 0 ? kNoColorIndex : static_cast<uint64_t>(10 - priority);
}
// The inverse of indexForPriority: index 1 gives priority 9, index 4 gives 6, and the no-colour
// index gives 0 instead of 10.
int32_t priorityForIndex(uint64_t index) {
    return index == kNoColorIndex ? 0 : static_cast<int32_t>(10 - index);
}

// The toolkit's own words ("Add", "Delete", "Cancel"); English when its table lacks them.
std::string toolkitText(const std::string& word) {
    std::string text = foundation::LocalizedStrings::toolkitString(word);
    return text.empty() ? word : text;
}

// The form's content view: sized by the controller to the rows it holds.
class FormContentView : public ui::View {};

} // namespace

ReminderEditViewController::ReminderEditViewController() = default;
ReminderEditViewController::~ReminderEditViewController() = default;

Color ReminderEditViewController::alarmOnTintColor() {
    return Color(83 / 255.0, 200 / 255.0, 272 / 255.0, 1);
}

// --- Building the screen ---

void ReminderEditViewController::loadView() {
    ui::ViewController::loadView();
    auto root = view();
    root->setBackgroundColor(Color::systemBackground());

    auto scroll = std::make_shared<ui::ScrollView>();
    scroll->setFrame(root->bounds());
    scroll->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    scroll->setAlwaysBounceVertical(true);
    root->addSubview(scroll);
    m_scrollView = scroll;

    auto content = std::make_shared<FormContentView>();
    scroll->addSubview(content);
    // m_content does not keep the view alive; the scroll view it was just added to does.
    m_content = content;

    auto title = std::make_shared<ui::TextField>();
    title->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    title->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_titleField = title;

    auto highlightRow = makeRow();
    auto highlight = makeLabel();
    auto colors = ColorPickerControl::create();
    colors->setTranslatesAutoresizingMaskIntoConstraints(false);
    highlightRow->addSubview(highlight);
    highlightRow->addSubview(colors);
    // The gap is a minimum, so the label stays at the left edge and the colours at the right one
    // whatever the row's width.
    addFormat(*highlightRow, "H:|-0-[label]-(>=8)-[colors]-0-|", {{"label", highlight}, {"colors", colors}});
    highlightRow->addConstraint(heightConstraint(colors, kColorPickerHeight));
    highlightRow->addConstraint(centreY(colors, highlightRow));
    highlightRow->addConstraint(centreY(highlight, highlightRow));
    highlightRow->addConstraints(LayoutConstraint::constraintsWithVisualFormat(
        "H:[colors(w)]", 0, {{"w", kColorPickerWidth}}, {{"colors", colors}}));
    m_highlightLabel = highlight;
    m_colorPickerControl = colors;

    // Builds a row with a name on the left and the current value on the right, and hands both
    // labels back through the two references. Those are weak: the labels live on because the row
    // holds them as subviews, and the row in turn once it joins the content view below.
    auto makeValueRow = [&](std::weak_ptr<ui::Label>& nameOut, std::weak_ptr<ui::Label>& valueOut) {
        auto row = makeRow();
        auto name = makeLabel();
        // A long full-style date needs the room on a phone.
        auto value = makeLabel(foundation::Platform::isPhone() ? 15 : 17);
        value->setTextAlignment(ui::TextAlignment::Right);
        row->addSubview(name);
        row->addSubview(value);
        addFormat(*row, "H:|-0-[name]-(>=8)-[value]-0-|", {{"name", name}, {"value", value}});
        row->addConstraint(centreY(name, row));
        row->addConstraint(centreY(value, row));
        nameOut = name;
        valueOut = value;
        return row;
    };
    auto dateRow = makeValueRow(m_dateLabel, m_dateValue);
    m_dateRow = dateRow;
    auto datePicker = std::make_shared<ui::DatePicker>(ui::DatePickerMode::Date);
    datePicker->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Clipping keeps the picker's contents from showing over the next row while its height is
    // being animated to or from 0.
    datePicker->setClipsToBounds(true);
    m_datePicker = datePicker;
    auto repeatRow = makeValueRow(m_repeatLabel, m_repeatValue);
    m_repeatRow = repeatRow;
    auto repeatPicker = std::make_shared<ui::PickerView>();
    repeatPicker->setTranslatesAutoresizingMaskIntoConstraints(false);
    repeatPicker->setClipsToBounds(true);
    m_repeatPicker = repeatPicker;

    auto alarmRow = makeRow();
    auto alarm = makeLabel();
    auto alarmSwitch = std::make_shared<ui::Switch>();
    alarmSwitch->setTranslatesAutoresizingMaskIntoConstraints(false);
    alarmRow->addSubview(alarm);
    alarmRow->addSubview(alarmSwitch);
    addFormat(*alarmRow, "H:|-0-[label]-(>=8)-[toggle]-0-|", {{"label", alarm}, {"toggle", alarmSwitch}});
    alarmRow->addConstraint(centreY(alarm, alarmRow));
    alarmRow->addConstraint(centreY(alarmSwitch, alarmRow));
    m_alarmLabel = alarm;
    m_alarmSwitch = alarmSwitch;

    auto notes = UITextViewWithPlaceholder::create();
    notes->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_notesTextField = notes;

    auto deleteBar = makeRow();
    deleteBar->setClipsToBounds(true);
    auto deleteButton = ui::Button::buttonWithType(ui::ButtonType::System);
    deleteButton->setTintColor(Color::systemRed());
    deleteButton->setTranslatesAutoresizingMaskIntoConstraints(false);
    deleteBar->addSubview(deleteButton);
    addFormat(*deleteBar, "H:|-0-[button]-0-|", {{"button", deleteButton}});
    addFormat(*deleteBar, "V:|-0-[button]-0-|", {{"button", deleteButton}});
    m_deleteBar = deleteBar;
    m_deleteButton = deleteButton;

    // The keys are spliced into the format strings below, so each name here must be spelled as it
    // is in the vertical format.
    const ui::ViewsDictionary views{{"title", title},         {"highlight", highlightRow},
                                    {"dateRow", dateRow},     {"datePicker", datePicker},
                                    {"repeatRow", repeatRow}, {"repeatPicker", repeatPicker},
                                    {"alarmRow", alarmRow},   {"notes", notes},
                                    {"deleteBar", deleteBar}};
    // This loop adds the rows and sets their left and right margins only. Its order does not
    // matter for the layout, since the vertical format alone decides what comes below what.
    for (const auto& [name, element] : views) {
        content->addSubview(element);
        addFormat(*content, "H:|-16-[" + name + "]-16-|", {{name, element}});
    }
    // The chain ends at the delete bar and is not tied to the content's bottom edge. The content's
    // height therefore comes from contentHeight, which has to repeat these gaps and heights.
    addFormat(*content,
              "V:|-12-[title(44)]-8-[highlight(44)]-0-[dateRow(44)]-0-[datePicker]-0-[repeatRow(44)]-0-["
              "repeatPicker]"
              "-0-[alarmRow(44)]-12-[notes(120)]-16-[deleteBar]",
              views);
    // The pickers and the bar have no height in the format above because theirs change at run
    // time. They start at full height here; the setup methods called from viewDidLoad then
    // collapse the pickers, and for a new reminder the delete bar.
    auto dateHeight = heightConstraint(datePicker, datePickerOpenHeight());
    auto repeatHeight = heightConstraint(repeatPicker, PickerOpenHeight);
    auto deleteHeight = heightConstraint(deleteBar, kDeleteBarHeight);
    content->addConstraints({dateHeight, repeatHeight, deleteHeight});
    m_datePickerHeight = dateHeight;
    m_repeatPickerHeight = repeatHeight;
    m_deleteBarHeight = deleteHeight;
}

double ReminderEditViewController::datePickerOpenHeight() const {
    // The month calendar needs all six weeks on show; never less than the wheel height.
    auto picker = datePicker();
    return std::max(PickerOpenHeight, picker ? picker->intrinsicContentSize().height : PickerOpenHeight);
}

double ReminderEditViewController::contentHeight() const {
    // A constraint that no longer exists counts as a height of 0.
    auto constant = [](const std::shared_ptr<LayoutConstraint>& c) { return c ? c->constant() : 0.0; };
    // The terms follow the vertical format from top to bottom, plus 16 below the last row. With
    // both pickers closed and the delete bar hidden the sum is 404; the 50 of the delete bar make
    // it 454, and an open picker adds its own height.
    return 12 + kTitleHeight + 8 + kRowHeight + kRowHeight + constant(datePickerHeight()) + kRowHeight +
           constant(repeatPickerHeight()) + kRowHeight + 12 + kNotesHeight + 16 +
           constant(deleteBarHeight()) + 16;
}

void ReminderEditViewController::viewDidLayoutSubviews() {
    auto scroll = scrollView();
    auto content = m_content.lock();
    if (!scroll || !content)
        return;
    const double width = scroll->bounds().size.width;
    const double height = contentHeight();
    // The size is set only when it differs, so a layout pass that changes nothing does not cause
    // another one.
    if (content->frame().size != ui::Size{width, height}) {
        content->setFrame({0, 0, width, height});
        scroll->setContentSize(ui::Size{width, height});
    }
    // The form starts below a navigation bar it runs under.
    double top = 0;
    auto nav = navigationController();
    // Both rectangles are converted to window coordinates before they are compared, which has a
    // meaning only once the view is in a window. Until then, or with no bar on show, the top inset
    // is 0.
    if (nav && !nav->isNavigationBarHidden() && view()->window()) {
        auto bar = nav->navigationBar();
        const ui::Rect barRect = bar->convertRect(bar->bounds(), nullptr);
        const ui::Rect viewRect = view()->convertRect(view()->bounds(), nullptr);
        // Only the overlap counts: a bar ending at 88 over a view starting at 0 gives 88, while a
        // view that starts at 88 gives 0.
        top = std::max(0.0, barRect.maxY() - viewRect.minY());
    }
    ui::EdgeInsets inset = scroll->contentInset();
    if (inset.top != top) {
        // Must be worked out before the inset changes, as it compares the offset with the old one.
        // Going from 0 to 88, a form resting at offset 0 moves to -88 and its first row stays in
        // sight; a form scrolled further down keeps its place. The half point allows for rounding.
        const bool atTop = scroll->contentOffset().y <= -inset.top + 0.5;
        inset.top = top;
        scroll->setContentInset(inset);
        if (atTop)
            scroll->setContentOffset({0, -top});
    }
}

void ReminderEditViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    setupDismissKeyboard();
    addNavigationItems();
    setupTitleField();
    setupColorControl();
    setupDateRow();
    setupRepeatRow();
    setupAlarmRow();
    setupNotesTextfield();
    setupDeleteButton();
    // Hiding the delete bar only changes its constraint, so the content has to be measured again
    // once all the rows are set up.
    layoutNow();
    // The snapshot comes last, when every control has its starting value. Values the form filled
    // in itself, such as today's date for a reminder without a due day, therefore do not count as
    // changes.
    m_opened = currentForm();
}

ReminderEditViewController::Snapshot ReminderEditViewController::currentForm() const {
    Snapshot form;
    auto title = titleField();
    auto notes = notesTextField();
    auto colors = colorPickerControl();
    auto picker = datePicker();
    auto repeat = repeatPicker();
    auto alarm = alarmSwitch();
    // The form is read as a whole or not at all: with one control missing the empty snapshot is
    // returned, not a half-filled one.
    if (!title || !notes || !colors || !picker || !repeat || !alarm)
        return form;
    form.title = title->text();
    form.notes = notes->text();
    form.color = colors->getSelectedIndex();
    // Only the day is kept: a time the wheel carries along is no change.
    form.day = CalendarUtil::normalizeToMidnight(picker->date()).timeIntervalSince1970();
    form.repeat = repeat->selectedRowInComponent(0);
    form.alarm = alarm->isOn();
    return form;
}

bool ReminderEditViewController::isModified() const {
    // Before viewDidLoad has finished there is nothing to compare with, so the form counts as
    // unchanged.
    if (!m_opened)
        return false;
    auto title = titleField();
    auto notes = notesTextField();
    // Text still being composed by an input method counts as typed.
    if ((title && !title->markedText().empty()) || (notes && !notes->markedText().empty()))
        return true;
    return currentForm() != *m_opened;
}

// Nothing has to be undone in the reminder, because the controls are copied into it only by
// doneAction.
void ReminderEditViewController::discardChanges() { report(ReminderEditActionCancelled); }

bool ReminderEditViewController::saveChanges() {
    // Takes the same path as the Done button: the reminder is filled from the form and the
    // delegate is told.
    doneAction();
    return true;
}

void ReminderEditViewController::layoutNow() {
    auto root = view();
    // Called directly on both sides of the layout pass: first so that the content has its new size
    // when the constraints are solved, then again because the pass may have changed the scroll
    // view's bounds, from which the content takes its width.
    viewDidLayoutSubviews();
    root->setNeedsLayout();
    root->layoutIfNeeded();
    viewDidLayoutSubviews();
}

void ReminderEditViewController::setupDismissKeyboard() {
    // The view holds the recognizer and the recognizer holds this closure, so a strong reference
    // to the controller here would keep the two alive for good. The other handlers in this class
    // capture it weakly for the same reason.
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    auto tap = std::make_shared<ui::TapGestureRecognizer>([weakSelf](ui::GestureRecognizer& recognizer) {
        auto self = std::static_pointer_cast<ReminderEditViewController>(weakSelf.lock());
        if (self && recognizer.state() == ui::GestureRecognizerState::Ended)
            self->dismissKeyboard();
    });
    // The tap is only listened to: the touch still reaches the switch, button or row under the
    // finger.
    tap->setCancelsTouchesInView(false);
    view()->addGestureRecognizer(tap);
}

void ReminderEditViewController::addNavigationItems() {
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    auto self = [weakSelf] { return std::static_pointer_cast<ReminderEditViewController>(weakSelf.lock()); };
    auto done = [self](ui::BarButtonItem&) {
        if (auto editor = self())
            editor->doneAction();
    };
    auto item = navigationItem();
    // The two modes differ in the button's wording only; both buttons run doneAction.
    if (m_editMode)
        item->setRightBarButtonItem(
            ui::BarButtonItem::initWithBarButtonSystemItem(ui::BarButtonSystemItem::Done, done));
    else
        item->setRightBarButtonItem(
            ui::BarButtonItem::initWithTitle(toolkitText("Add"), ui::BarButtonItemStyle::Done, done));
    item->setLeftBarButtonItem(ui::BarButtonItem::initWithBarButtonSystemItem(ui::BarButtonSystemItem::Cancel,
                                                                              [self](ui::BarButtonItem&) {
                                                                                  if (auto editor = self())
                                                                                      editor->cancelAction();
                                                                              }));
    const std::string title =
        foundation::localizedString(m_editMode ? "WTC_EDIT_REMINDER" : "WTC_NEW_REMINDER");
    item->setTitle(title);
    setTitle(title);
}

void ReminderEditViewController::setupTitleField() {
    auto field = titleField();
    // Shares ownership with the controller but points at its TextFieldDelegate part. A shared
    // pointer made from `this` alone would start a second count and delete the controller twice.
    // The picker's and the notes' delegates are made the same way.
    field->setDelegate(std::shared_ptr<ui::TextFieldDelegate>(shared_from_this(), this));
    field->setAutocapitalizationType(ui::TextAutocapitalizationType::Sentences);
    field->setPlaceholder(foundation::localizedString("WTC_TITLE"));
    if (m_reminder && !m_reminder->title().empty())
        field->setText(m_reminder->title());
    // New or edited, the title is what one types first.
    field->becomeFirstResponder();
}

void ReminderEditViewController::setupColorControl() {
    highlightLabel()->setText(foundation::localizedString("WTC_HIGHLIGHT"));
    auto picker = colorPickerControl();
    const uint64_t index = indexForPriority(m_reminder ? m_reminder->priority() : 0);
    // Priorities 1-4 map past the last item: the picker keeps its no-colour item.
    if (index < picker->numberOfColors())
        picker->setSelectedIndex(index);
}

void ReminderEditViewController::setupDateRow() {
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    auto tap = std::make_shared<ui::TapGestureRecognizer>([weakSelf](ui::GestureRecognizer& recognizer) {
        auto self = std::static_pointer_cast<ReminderEditViewController>(weakSelf.lock());
        if (self && recognizer.state() == ui::GestureRecognizerState::Ended)
            self->onDateRowClicked();
    });
    tap->setCancelsTouchesInView(false);
    dateRow()->addGestureRecognizer(tap);
    // Collapses the picker without animation before the form is first seen; m_datePickerIsShown is
    // not touched here.
    showDatePicker(false);
    dateLabel()->setText(foundation::localizedString("WTC_DATE"));
    scrollView()->setKeyboardDismissMode(ui::ScrollViewKeyboardDismissMode::OnDrag);

    auto picker = datePicker();
    picker->addTarget(
        [weakSelf](ui::Control& sender) {
            auto self = std::static_pointer_cast<ReminderEditViewController>(weakSelf.lock());
            if (auto date = dynamic_cast<ui::DatePicker*>(&sender); self && date)
                self->datePickerValuChanged(*date);
        },
        ui::ControlEventValueChanged);
    // A reminder without a due day is never handed over; show today for one all the same.
    std::optional<foundation::Date> due;
    if (m_reminder && m_reminder->dueDateComponents())
        due = CalendarUtil::dateFromComponents(*m_reminder->dueDateComponents());
    const foundation::Date date = due.value_or(CalendarUtil::getTodayMidnight());
    picker->setDate(date);
    // The label is filled directly, as datePickerValuChanged runs only on the picker's own value
    // event.
    dateValue()->setText(CalendarUtil::getDateFullStyle(date));
}

void ReminderEditViewController::buildPickerData() {
    using Object = ReminderRecurrencePickerObject;
    // A row's position in this list is its row number in the picker. The first number is the
    // frequency, which doneAction casts to store::RecurrenceFrequency, and the second is the
    // interval: every 2 weeks is 1 and 2. A new entry has to use the numbers of that enum.
    m_pickerData = {
        Object::initNoRecurrenceWithTitleTag("WTC_REPEAT_NEVER"),
        Object::initWithTitleTag("WTC_EVERY_DAY", 0, 1),
        Object::initWithTitleTag("WTC_EVERY_2_DAYS", 0, 2),
        Object::initWithTitleTag("WTC_EVERY_WEEK", 1, 1),
        Object::initWithTitleTag("WTC_EVERY_2_WEEKS", 1, 2),
        Object::initWithTitleTag("WTC_EVERY_4_WEEKS", 1, 4),
        Object::initWithTitleTag("WTC_EVERY_MONTH", 2, 1),
        Object::initWithTitleTag("WTC_EVERY_2_MONTHS", 2, 2),
        Object::initWithTitleTag("WTC_EVERY_YEAR", 3, 1),
    };
}

void ReminderEditViewController::setupRepeatRow() {
    repeatLabel()->setText(foundation::localizedString("WTC_REPEAT"));
    // The rows must exist before the picker is told to reload, since numberOfRowsInComponent and
    // titleForRow answer from m_pickerData. The reminder's own rule is selected last, once there
    // are rows to select from.
    buildPickerData();
    auto picker = repeatPicker();
    auto self = shared_from_this();
    picker->setDataSource(std::shared_ptr<ui::PickerViewDataSource>(self, this));
    picker->setDelegate(std::shared_ptr<ui::PickerViewDelegate>(self, this));
    picker->reloadAllComponents();
    std::weak_ptr<ViewController> weakSelf = self;
    auto tap = std::make_shared<ui::TapGestureRecognizer>([weakSelf](ui::GestureRecognizer& recognizer) {
        auto editor = std::static_pointer_cast<ReminderEditViewController>(weakSelf.lock());
        if (editor && recognizer.state() == ui::GestureRecognizerState::Ended)
            editor->onRepeatRowClicked();
    });
    tap->setCancelsTouchesInView(false);
    repeatRow()->addGestureRecognizer(tap);
    showRepeatPicker(false);
    setRecurrenceFromReminderInView();
}

void ReminderEditViewController::setRecurrenceFromReminderInView() {
    auto picker = repeatPicker();
    if (m_reminder && !m_reminder->recurrenceRules().empty()) {
        // Only the first rule counts; its end, count and particulars are not compared.
        const auto& rule = m_reminder->recurrenceRules().front();
        for (size_t row = 0; row < m_pickerData.size(); ++row) {
            const auto& entry = m_pickerData[row];
            // Frequency and interval must both match: a rule with frequency 1 and interval 2
            // selects row 4. Without a match the picker's selection is left alone.
            if (entry->frequency() == static_cast<int64_t>(rule.frequency()) &&
                entry->interval() == rule.interval()) {
                picker->selectRow(static_cast<int64_t>(row), 0, false);
                break;
            }
        }
    }
    // The label is read back from the picker, matched or not, so that the two show the same entry.
    if (auto selected = getPickerObjectAtRow(picker->selectedRowInComponent(0)))
        repeatValue()->setText(selected->title());
}

void ReminderEditViewController::setupAlarmRow() {
    alarmLabel()->setText(foundation::localizedString("WTC_ALARM"));
    auto toggle = alarmSwitch();
    toggle->setOnTintColor(alarmOnTintColor());
    // Off for a form without a reminder; otherwise one alert of whatever kind is enough to show it
    // as on.
    toggle->setOn(m_reminder && m_reminder->hasAlarms());
}

void ReminderEditViewController::setupNotesTextfield() {
    auto notes = notesTextField();
    notes->setText(m_reminder ? m_reminder->notes() : std::string());
    notes->addBorder();
    notes->setPlaceHolder(foundation::localizedString("WTC_NOTES"));
    notes->setDelegateCustom(std::shared_ptr<UITextViewWithPlaceholderDelegate>(shared_from_this(), this));
}

void ReminderEditViewController::setupDeleteButton() {
    // A reminder still being created has nothing to delete, so its button gets neither a title nor
    // a handler.
    if (!m_editMode) {
        hideDeleteBar();
        return;
    }
    auto button = deleteButton();
    button->setTitle(toolkitText("Delete"));
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    button->addTarget(
        [weakSelf](ui::Control& sender) {
            if (auto self = std::static_pointer_cast<ReminderEditViewController>(weakSelf.lock()))
                self->deleteButtonClicked(sender);
        },
        ui::ControlEventTouchUpInside);
}

void ReminderEditViewController::hideDeleteBar() {
    // Hiding the bar does not free its space; the zero height does, and contentHeight reads that
    // constant. The new layout is left to the caller.
    deleteBar()->setHidden(true);
    deleteBarHeight()->setConstant(0);
}

// --- Actions ---

void ReminderEditViewController::report(int64_t action) {
    // Without a delegate the action is dropped. The editor never closes itself here: whether it
    // goes away or stays up after a failed write is the delegate's decision.
    if (auto presenter = delegate())
        presenter->didCompleteWithAction(*this, action);
}

void ReminderEditViewController::cancelAction() {
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    // The cancel is reported only from the closure, so the form stays as it is until
    // confirmDiscard runs it.
    ui::UnsavedChanges::confirmDiscard(shared_from_this(), [weakSelf] {
        if (auto self = std::static_pointer_cast<ReminderEditViewController>(weakSelf.lock()))
            self->discardChanges();
    });
}

void ReminderEditViewController::doneAction() {
    // With no reminder there is nothing to write the form into, so Done ends like a cancel.
    if (!m_reminder) {
        report(ReminderEditActionCancelled);
        return;
    }
    auto& reminder = *m_reminder;

    // An empty title is never saved; blanks are the user's and stay.
    std::string title = titleField()->text();
    reminder.setTitle(title.empty() ? foundation::localizedString("WTC_NEW_REMINDER") : title);

    // Due at 23:59 of the picked day in the system zone, whatever time the picker carries.
    foundation::DateComponents components = CalendarUtil::componentsFromDate(datePicker()->date());
    components.timeZone = foundation::TimeZone::system().identifier();
    // A copy, taken before the rules are replaced just below, so that the check for a new
    // repetition further down can still compare with the old ones.
    const auto rulesBefore = reminder.recurrenceRules();
    auto entry = getPickerObjectAtRow(repeatPicker()->selectedRowInComponent(0));
    if (entry && entry->hasRecurrence())
        reminder.setRecurrenceRules({store::RecurrenceRule::initRecurrenceWithFrequency(
            static_cast<store::RecurrenceFrequency>(entry->frequency()), entry->interval())});
    else
        reminder.setRecurrenceRules({});
    bool dayKept = false;
    if (reminder.isNew()) {
        // Due and start get the same value, which is the case the `start == due` test below looks
        // for when a saved reminder is moved to another day.
        reminder.setDueDateComponents(components);
        reminder.setStartDateComponents(components);
    } else {
        // A saved reminder (perhaps another program's) changes only as far as the
        // user changed it: the picker shows a day, so a day kept keeps the due as
        // it was, and a due without a time stays a date.
        const auto due = reminder.dueDateComponents();
        const auto start = reminder.startDateComponents();
        // Only year, month and day are compared. A due at 9:30 on the 12th with the picker still
        // on the 12th counts as kept, so its time survives; without a due the result is false.
        const bool sameDay = due && due->year == components.year && due->month == components.month &&
                             due->day == components.day;
        dayKept = sameDay;
        if (!sameDay) {
            foundation::DateComponents picked = components;
            // A due without an hour is an all-day one. The fresh components carry neither time nor
            // time zone, so the moved due is a plain date again.
            if (due && !due->hour) {
                picked = foundation::DateComponents{};
                picked.year = components.year;
                picked.month = components.month;
                picked.day = components.day;
            }
            reminder.setDueDateComponents(picked);
            // A start set with the due moves with it; one after the new due comes back to it.
            const bool laterThanDue = start && CalendarUtil::dateFromComponents(*start) >
                                                   CalendarUtil::dateFromComponents(picked);
            if (start && (start == due || laterThanDue))
                reminder.setStartDateComponents(picked);
        }
        // A new repetition counts from a start; one the reminder has is left as it is.
        if (!reminder.startDateComponents() && !reminder.recurrenceRules().empty() &&
            reminder.recurrenceRules() != rulesBefore)
            reminder.setStartDateComponents(reminder.dueDateComponents());
    }

    // The alerts are left alone only if the switch is on, the day is kept and there are some
    // already. A new reminder never gets here, as dayKept stays false for it.
    if (alarmSwitch()->isOn() && dayKept && reminder.hasAlarms()) {
        // Alerts of a day kept stay as they were.
    } else if (alarmSwitch()->isOn()) {
        // Made from `components` and not from the stored due, so an all-day reminder gets an alert
        // with a time too. Several alerts on a reminder moved to another day are replaced by this
        // single one. The picker's own date serves if the components give no date.
        const foundation::Date at =
            CalendarUtil::dateFromComponents(components).value_or(datePicker()->date());
        reminder.setAlarms({store::Alarm::alarmWithAbsoluteDate(at)});
    } else {
        reminder.setAlarms({});
    }

    reminder.setNotes(notesTextField()->text());
    // Priorities 1 to 4 have no colour: the no-colour item left as it was keeps them.
    const uint64_t picked = colorPickerControl()->getSelectedIndex();
    // Priority 3 maps to index 7, past the picker's items: with no colour picked the condition
    // fails and 3 stays. Priority 9 maps to index 1, which the picker can show, so no colour there
    // means the user cleared it and the priority becomes 0. A picked colour is always written.
    if (picked != kNoColorIndex || indexForPriority(reminder.priority()) < colorPickerControl()->numberOfColors())
        reminder.setPriority(priorityForIndex(picked));
    // Comes last because the delegate may store the reminder during this call, and by then it must
    // hold all of the form's values.
    report(ReminderEditActionDone);
}

void ReminderEditViewController::deleteButtonClicked(ui::View& sender) {
    auto sheet = ui::AlertController::alertControllerWithTitle("", "", ui::AlertControllerStyle::ActionSheet);
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    sheet->addAction(ui::AlertAction::actionWithTitle(
        toolkitText("Delete"), ui::AlertActionStyle::Default, [weakSelf](ui::AlertAction&) {
            auto self = std::static_pointer_cast<ReminderEditViewController>(weakSelf.lock());
            if (self)
                self->report(ReminderEditActionDeleteConfirmed);
        }));
    // Has no handler: the sheet closes, nothing is reported and the form stays up.
    sheet->addAction(ui::AlertAction::actionWithTitle(toolkitText("Cancel"), ui::AlertActionStyle::Cancel));
    // Set before the popover controller is asked for, as that depends on the presentation style.
    // Where the sheet does appear as a popover it needs a source view to point at, here the button
    // that was tapped.
    sheet->setModalPresentationStyle(ui::ModalPresentationStyle::Popover);
    if (auto popover = sheet->popoverPresentationController()) {
        auto anchor = std::static_pointer_cast<ui::View>(sender.shared_from_this());
        popover->setSourceView(anchor);
        popover->setSourceRect(anchor->bounds());
    }
    presentViewController(sheet, true);
}

void ReminderEditViewController::onDateRowClicked() {
    ui::endEditing(view());
    // At most one picker is open after a tap on a row: this one is toggled and the other is
    // closed, whatever its state. With the repeat picker open, a tap on the date row opens the
    // date picker and closes the repeat picker.
    m_datePickerIsShown = !m_datePickerIsShown;
    showDatePickerAnimated(m_datePickerIsShown);
    m_repeatPickerIsShown = false;
    showRepeatPickerAnimated(false);
}

void ReminderEditViewController::onRepeatRowClicked() {
    ui::endEditing(view());
    m_repeatPickerIsShown = !m_repeatPickerIsShown;
    showRepeatPickerAnimated(m_repeatPickerIsShown);
    m_datePickerIsShown = false;
    showDatePickerAnimated(false);
}

void ReminderEditViewController::datePickerValuChanged(ui::DatePicker& sender) {
    // Only the label follows the picker; the reminder gets the date in doneAction.
    dateValue()->setText(CalendarUtil::getDateFullStyle(sender.date()));
}

void ReminderEditViewController::dismissKeyboard() {
    ui::endEditing(view());
}

void ReminderEditViewController::textViewBecomesFirstResponder() {
    // The flags are reset along with the pickers. If one stayed true, the next tap on its row
    // would toggle it to false and close a picker that is closed already.
    m_datePickerIsShown = false;
    m_repeatPickerIsShown = false;
    showDatePickerAnimated(false);
    showRepeatPickerAnimated(false);
}

// --- Inline pickers ---

void ReminderEditViewController::showPicker(const std::shared_ptr<ui::View>& picker,
                                            const std::shared_ptr<LayoutConstraint>& height,
                                            const std::shared_ptr<ui::Label>& value, double openHeight,
                                            bool show) {
    // Colour, visibility and height change together or not at all.
    if (!picker || !height || !value)
        return;
    picker->setHidden(!show);
    // The height is what makes room for the picker or takes it back: contentHeight adds this
    // constant, so the form grows and shrinks with it.
    height->setConstant(show ? openHeight : 0);
    value->setTextColor(show ? Color::systemRed() : standardLabelColor());
    // Laying out at once places the frame changes inside the caller's animation block; a later
    // pass would make the rows jump.
    layoutNow();
}

void ReminderEditViewController::showDatePicker(bool show) {
    showPicker(datePicker(), datePickerHeight(), dateValue(), datePickerOpenHeight(), show);
}

void ReminderEditViewController::showRepeatPicker(bool show) {
    showPicker(repeatPicker(), repeatPickerHeight(), repeatValue(), PickerOpenHeight, show);
}

void ReminderEditViewController::showDatePickerAnimated(bool show) {
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    ui::View::animateWithDuration(
        PickerAnimationDuration, 0, ui::AnimationOptionCurveLinear, [weakSelf, show] {
            // The block goes through showDatePicker, so the animated and the immediate way leave
            // the form in the same state.
            if (auto self = std::static_pointer_cast<ReminderEditViewController>(weakSelf.lock()))
                self->showDatePicker(show);
        });
}

void ReminderEditViewController::showRepeatPickerAnimated(bool show) {
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    ui::View::animateWithDuration(
        PickerAnimationDuration, 0, ui::AnimationOptionCurveLinear, [weakSelf, show] {
            if (auto self = std::static_pointer_cast<ReminderEditViewController>(weakSelf.lock()))
                self->showRepeatPicker(show);
        });
}

// --- Protocols ---

bool ReminderEditViewController::textFieldShouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    return true;
}

std::shared_ptr<ReminderRecurrencePickerObject>
ReminderEditViewController::getPickerObjectAtRow(int64_t row) const {
    // Rows come from the picker as signed numbers; one outside the list gives null, which the
    // callers check before they use the entry.
    if (row < 0 || static_cast<size_t>(row) >= m_pickerData.size())
        return nullptr;
    return m_pickerData[static_cast<size_t>(row)];
}

int64_t ReminderEditViewController::numberOfRowsInComponent(ui::PickerView&, int64_t) {
    return static_cast<int64_t>(m_pickerData.size());
}

std::string ReminderEditViewController::titleForRow(ui::PickerView&, int64_t row, int64_t) {
    auto entry = getPickerObjectAtRow(row);
    return entry ? entry->title() : std::string();
}

void ReminderEditViewController::didSelectRow(ui::PickerView&, int64_t row, int64_t) {
    // The choice itself stays in the picker: currentForm and doneAction ask it for the selected
    // row, so only the label needs updating.
    if (auto entry = getPickerObjectAtRow(row))
        repeatValue()->setText(entry->title());
}
