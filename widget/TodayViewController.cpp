/*
 * Drives a calendar widget's view: it builds the controls, fetches today's events and turns them
 * into table rows sized to their text. Host updates and change notifications both end in
 * updateWidget, which refreshes the date, refetches the events, reloads the table and, in expanded
 * mode, asks the host for a new size. The table callbacks, the layout and the text lines all read
 * the event list that this fetch leaves behind. The list stays unset until a fetch runs with
 * calendar access, and the readers treat unset as no rows. Row heights depend on the table's
 * current width, so the table needs its frame before anything is measured.
 */
#include "widget/TodayViewController.h"

#include "core/CalendarUtil.h"
#include "core/EventStoreSingleton.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Platform.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/Calendar.h"
#include "platform/ui/GestureRecognizer.h"
#include "widget/EventCell.h"
#include "widget/TodayRows.h"

#include <algorithm>
#include <cmath>

using widgethost::WidgetDisplayMode;

namespace {

constexpr double Margin = 10;         // above the date and below the table
constexpr double SideInset = 16;      // left of the date and the rows
constexpr double TrailingInset = 8;   // right of the button and the rows
constexpr double DateLabelHeight = 24;
constexpr double EventFontSize = 13;

// A null context counts as no support, so a caller that gets true may use the context without its
// own null check.
bool hostSupportsDisplayModes(const std::shared_ptr<widgethost::ExtensionContext>& context) {
    return context && context->supportsDisplayModes();
}

} // namespace

// The day is set here because row texts are built from it. shared_from_this() cannot be used yet,
// so the wiring that needs it waits for viewDidLoad.
TodayViewController::TodayViewController() : m_lastToday(foundation::Clock::now()) {}

TodayViewController::~TodayViewController() = default;

void TodayViewController::loadView() {
    ui::ViewController::loadView();
    auto root = view();
    root->setBackgroundColor(foundation::Color::clear());

    // The members hold the controls weakly and the view tree owns them. Each control must be added
    // to the root before its local pointer goes away, or the weak member would expire at once.
    auto label = std::make_shared<ui::Label>();
    label->setFont(ui::Font::boldSystemFontOfSize(17));
    label->setUserInteractionEnabled(true);
    root->addSubview(label);
    m_todayDateLabel = label;

    auto button = ui::Button::buttonWithType(ui::ButtonType::System);
    button->setTitleFont(ui::Font::systemFontOfSize(15));
    button->setContentAlignment(ui::TextAlignment::Right);
    root->addSubview(button);
    m_buttonNewCalendarItem = button;

    auto table = std::make_shared<ui::TableView>(ui::TableViewStyle::Plain);
    table->setBackgroundColor(foundation::Color::clear());
    table->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    table->registerPrototype(EventCell::ReuseIdentifier,
                             [](const std::string&) { return std::make_shared<EventCell>(); });
    root->addSubview(table);
    m_tableView = table;
}

void TodayViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // Needs the controller to be owned by a shared_ptr already. The table, the gesture and the
    // button get only weak references, so the controls do not keep alive the controller whose view
    // holds them.
    auto self = std::static_pointer_cast<TodayViewController>(shared_from_this());
    auto table = tableView();
    table->setDataSource(std::weak_ptr<ui::TableViewDataSource>(self));
    table->setDelegate(std::weak_ptr<ui::TableViewDelegate>(self));
    table->setEstimatedRowHeight(0);
    table->setEstimatedSectionHeaderHeight(0);
    table->setEstimatedSectionFooterHeight(0);

    auto context = extensionContext();
    if (hostSupportsDisplayModes(context))
        context->setWidgetLargestAvailableDisplayMode(WidgetDisplayMode::Expanded);
    else
        todayDateLabel()->setTextColor(foundation::Color::white());

    // Set before updateWidget below, because the rows' text is made with this day.
    m_lastToday = foundation::Clock::now();
    updateTodayDateLabel();

    std::weak_ptr<TodayViewController> weak = self;
    todayDateLabel()->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& r) {
        if (r.state() != ui::GestureRecognizerState::Ended)
            return;
        if (auto me = weak.lock())
            me->labelTap();
    }));

    auto button = buttonNewCalendarItem();
    button->setTitle(foundation::localizedString("NEW_CALENDAR_ITEM"));
    button->addTarget(
        [weak](ui::Control& sender) {
            if (auto me = weak.lock())
                me->newButtonClicked(sender);
        },
        ui::ControlEventTouchUpInside);

    addCalendarChangeNotifications();
    updateWidget();
}

void TodayViewController::viewDidLayoutSubviews() {
    ui::ViewController::viewDidLayoutSubviews();
    ui::Rect bounds = view()->bounds();
    double width = bounds.width();
    auto button = buttonNewCalendarItem();
    // The button gets its natural width, but at most half the view. In a view 320 wide with a
    // natural width of 100, the button starts at 320 - 8 - 100 = 212 and the date is 320 - 16 - 8
    // - 100 - 8 = 188 wide, ending at 204 and leaving a gap of 8. The max calls keep widths from
    // going negative in a very narrow view.
    double buttonWidth = std::min(button->intrinsicContentSize().width, std::max(0.0, width / 2));
    button->setFrame({width - TrailingInset - buttonWidth, Margin, buttonWidth, DateLabelHeight});
    todayDateLabel()->setFrame(
        {SideInset, Margin, std::max(0.0, width - SideInset - TrailingInset - buttonWidth - 8), DateLabelHeight});
    double tableTop = Margin + DateLabelHeight;
    const double tableWidth = std::max(0.0, width - SideInset - TrailingInset);
    double tableHeight = std::max(0.0, bounds.height() - tableTop - Margin);
    // The rows that fit show whole; the next one is left out rather than cut in half.
    auto table = tableView();
    // This first frame gives the table its width, which heightForRowAtIndexPath reads from the
    // table's bounds. Without it the rows below would be measured against the previous width.
    table->setFrame({SideInset, tableTop, tableWidth, tableHeight});
    if (m_eventArray) {
        double whole = 0;
        for (size_t row = 0; row < m_eventArray->size(); ++row) {
            const double h = heightForRowAtIndexPath(*table, ui::IndexPath::indexPathForRow(int64_t(row), 0));
            // The half point of slack lets a row in that overshoots only by a fraction. With a
            // height of 50 and rows of 20, two rows make 40 and the third would reach 60, so the
            // loop stops at 40.
            if (whole + h > tableHeight + 0.5)
                break;
            whole += h;
        }
        // Shrinks the table only when some row was left out. If all rows fit, both sums are equal
        // and the table keeps the full height; if not even the first row fits, the height becomes
        // 0.
        if (whole < computeTableHeight())
            tableHeight = whole;
    }
    table->setFrame({SideInset, tableTop, tableWidth, tableHeight});
}

void TodayViewController::addCalendarChangeNotifications() {
    auto& center = foundation::NotificationCenter::defaultCenter();
    std::weak_ptr<TodayViewController> weak = std::static_pointer_cast<TodayViewController>(shared_from_this());
    // Captures the controller weakly, so a registered handler neither prolongs its life nor calls
    // it after it is gone.
    auto handler = [weak](const foundation::Notification& n) {
        // Settings may be written from another thread; the interface is the main thread's.
        if (!foundation::RunLoop::isMainThread()) {
            // The notification is captured by value, since the reference passed in may no longer
            // be valid when the main queue runs the block.
            foundation::dispatch::main().async([weak, n] {
                if (auto me = weak.lock())
                    me->eventStoreChanged(n);
            });
            return;
        }
        if (auto me = weak.lock())
            me->eventStoreChanged(n);
    };
    if (EventStoreSingleton::isAuthorized())
        m_observers.push_back(center.addObserver(store::EventStore::kChangedNotification, nullptr, handler));
    m_observers.push_back(center.addObserver(CALENDAR_CHANGE_EVENT, nullptr, handler));
    m_observers.push_back(center.addObserver(foundation::UserDefaults::didChangeNotification, nullptr, handler));
}

void TodayViewController::eventStoreChanged(const foundation::Notification&) {
    updateWidget();
}

void TodayViewController::widgetPerformUpdateWithCompletionHandler(
    std::function<void(widgethost::WidgetUpdateResult)> completionHandler) {
    requestAccessToCalendarEvents();
    // The day must move forward before updateWidget rebuilds the rows, since their text depends on
    // it. The completion handler is called last, once the new events are in place, and is checked
    // first because calling an empty std::function throws.
    m_lastToday = foundation::Clock::now();
    updateWidget();
    if (completionHandler)
        completionHandler(widgethost::WidgetUpdateResult::NewData);
}

// Can run before the view exists, as when the host asks for an update early. The date label and
// table are therefore checked for null, and the event list is still filled for widgetTextLines.
void TodayViewController::updateWidget() {
    updateTodayDateLabel();
    // The fetch must come before reloadData, because the table's callbacks read the list it
    // stores.
    fillEventArrayForDate(CalendarUtil::getTodayMidnight());
    if (auto table = tableView())
        table->reloadData();
    if (!isViewLoaded())
        return;
    // Other rows may need another height: expanded, the host resizes for them;
    // compact, the rows that fit are counted again.
    view()->setNeedsLayout();
    auto context = extensionContext();
    // Calls the mode-change handler directly, although the mode is the same, because that is where
    // the preferred height is computed from the new rows.
    if (hostSupportsDisplayModes(context) && context->widgetActiveDisplayMode() == WidgetDisplayMode::Expanded)
        widgetActiveDisplayModeDidChange(WidgetDisplayMode::Expanded,
                                         context->widgetMaximumSizeForDisplayMode(WidgetDisplayMode::Expanded));
}

void TodayViewController::updateTodayDateLabel() {
    if (auto label = todayDateLabel())
        label->setText(TodayRows::dateLine());
}

void TodayViewController::fillEventArrayForDate(foundation::Date date) {
    // Without access the list is left as it is: unset if nothing was ever fetched, otherwise the
    // previous events.
    if (!EventStoreSingleton::isAuthorized())
        return;
    m_eventArray = EventStoreSingleton::sharedInstance()->getEventsForDate(date);
}

void TodayViewController::requestAccessToCalendarEvents() {
    TodayRows::requestAccess();
}

void TodayViewController::requestAccessCompletion(bool granted) {
    if (granted)
        EventStoreSingleton::renew();
}

void TodayViewController::openURL(const char* url) {
    if (auto context = extensionContext())
        context->openURL(url, [](bool) {});
}

void TodayViewController::newButtonClicked(ui::Control&) {
    openURL(NewItemURL);
}

void TodayViewController::labelTap() {
    openURL(TodayURL);
}

ui::Font TodayViewController::getEventLabelFont() {
    return ui::Font::systemFontOfSize(EventFontSize);
}

ui::AttributedString TodayViewController::makeAttributedTextForEvent(const store::Event& event) const {
    ui::AttributedString result(TodayRows::rowText(event, m_lastToday));
    result.addAttribute(ui::AttributeName::Font, getEventLabelFont(), {0, result.length()});
    // Only the dot takes the calendar's colour. Ranges count bytes, and the dot is 3 bytes in
    // UTF-8, so the range is {0, 3}; this relies on the row text starting with the dot. An event
    // without a calendar gets no colour attribute.
    if (const auto& calendar = event.calendar())
        result.addAttribute(ui::AttributeName::ForegroundColor, calendar->color(),
                            {0, std::string("\u25CF").size()});
    return result;
}

// Measures a copy with a line break added, then takes off the font's point size. If the copy
// measures 45, the row is 45 - 13 = 32 high.
double TodayViewController::heightForText(const ui::AttributedString& text, double width) const {
    ui::AttributedString measured = text;
    measured.appendString("\n", {{ui::AttributeName::Font, getEventLabelFont()}});
    return measured.boundingHeightForWidth(width, getEventLabelFont()) - getEventLabelFont().pointSize();
}

// Sums the same per-row heights that the table and the layout use, at the table's current width,
// so the three agree. Gives 0 without a table or a fetched list.
double TodayViewController::computeTableHeight() {
    double sum = 0;
    auto table = tableView();
    if (!table || !m_eventArray)
        return 0;
    for (size_t row = 0; row < m_eventArray->size(); ++row)
        sum += heightForRowAtIndexPath(*table, ui::IndexPath::indexPathForRow(int64_t(row), 0));
    return sum;
}

void TodayViewController::widgetActiveDisplayModeDidChange(WidgetDisplayMode activeDisplayMode, ui::Size maxSize) {
    if (activeDisplayMode == WidgetDisplayMode::Compact) {
        setPreferredContentSize(maxSize);
        return;
    }
    auto label = todayDateLabel();
    double labelHeight = label ? label->frame().height() : 0;
    // The 20 equals the layout's two margins of 10 and must change with Margin. With rows
    // totalling 60 and a label of 24, the height asked for is 104; the layout then leaves 104 - 34
    // - 10 = 60 for the table, just enough for every row. Only the compact branch uses maxSize.
    setPreferredContentSize({0, computeTableHeight() + labelHeight + 20});
}

// Works without a view: the date line is then built directly instead of being read from the label.
// Null events are skipped, matching their zero height in the table.
std::vector<std::string> TodayViewController::widgetTextLines() const {
    std::vector<std::string> lines;
    auto label = todayDateLabel();
    lines.push_back(label ? label->text() : TodayRows::dateLine());
    if (m_eventArray)
        for (const auto& event : *m_eventArray)
            if (event)
                lines.push_back(TodayRows::rowText(*event, m_lastToday));
    return lines;
}

int64_t TodayViewController::numberOfRowsInSection(ui::TableView&, int64_t) {
    return m_eventArray ? int64_t(m_eventArray->size()) : 0;
}

std::shared_ptr<ui::TableViewCell> TodayViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                             ui::IndexPath indexPath) {
    auto cell = std::dynamic_pointer_cast<EventCell>(table.dequeueReusableCellWithIdentifier(EventCell::ReuseIdentifier));
    if (!cell)
        cell = std::make_shared<EventCell>();
    auto label = cell->titleLabel();
    // A row outside the list or a null event clears the text, so a reused cell does not keep
    // showing its former event.
    if (m_eventArray && indexPath.row >= 0 && size_t(indexPath.row) < m_eventArray->size() &&
        (*m_eventArray)[size_t(indexPath.row)])
        label->setAttributedText(makeAttributedTextForEvent(*(*m_eventArray)[size_t(indexPath.row)]));
    else
        label->setAttributedText(std::nullopt);

    // A reused cell still carries its earlier recognizer; without this removal one tap would call
    // labelTap several times. The loop walks a copy because removing changes the label's own list.
    for (auto recognizer : std::vector(label->gestureRecognizers()))
        label->removeGestureRecognizer(recognizer);
    std::weak_ptr<TodayViewController> weak = std::static_pointer_cast<TodayViewController>(shared_from_this());
    label->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& r) {
        if (r.state() != ui::GestureRecognizerState::Ended)
            return;
        if (auto me = weak.lock())
            me->labelTap();
    }));
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    if (!hostSupportsDisplayModes(extensionContext()))
        label->setTextColor(foundation::Color::white());
    return cell;
}

// Rows outside the list and null events get height 0, so they add nothing to the sums in the
// layout and in computeTableHeight.
double TodayViewController::heightForRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    if (!m_eventArray || indexPath.row < 0 || size_t(indexPath.row) >= m_eventArray->size() ||
        !(*m_eventArray)[size_t(indexPath.row)])
        return 0;
    return heightForText(makeAttributedTextForEvent(*(*m_eventArray)[size_t(indexPath.row)]),
                         table.bounds().width());
}

// Left empty because taps on a row are handled by the recognizer that cellForRowAtIndexPath puts
// on its label.
void TodayViewController::didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath) {}
