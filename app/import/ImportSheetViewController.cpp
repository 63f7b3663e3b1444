/*
 * Shows a calendar file in a modal sheet, lets the user pick the target calendars and imports its
 * items. Control moves through m_phase: reading ends in Refused or Ready, and Add leads from Ready
 * through Writing to Done. Reading and writing run on a background queue and post their progress
 * and results to the main queue, where the sheet's state is changed. The items, m_holders and
 * m_results share one index, which the table rows use too. After a change of phase or calendar,
 * update() derives the texts, visibility and enabled states of the controls afresh.
 */
#include "app/import/ImportSheetViewController.h"

#include "core/EventStoreSingleton.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/LocalizedCount.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Label.h"
#include "platform/ui/controllers/AppWindow.h"
#include "platform/ui/controllers/BarButtonItem.h"
#include "platform/ui/controllers/NavigationItem.h"
#include "platform/ui/controllers/Application.h"
#include "platform/ui/controls/Button.h"

#include <algorithm>

namespace {

using foundation::localizedString;

// A localised text with its %@ filled in order.
std::string filled(const char* key, std::initializer_list<std::string> values) {
    std::string text = localizedString(key);
    // Each value takes the first placeholder still left, so the order of the list must match that
    // of the text; values beyond the last placeholder are dropped.
    for (const auto& v : values) {
        auto at = text.find("%@");
        if (at == std::string::npos)
            break;
        text.replace(at, 2, v);
    }
    return text;
}

std::string count(const char* key, size_t n) {
    return foundation::localizedCount(key, static_cast<int64_t>(n));
}

std::string toolkit(const char* word) { return foundation::LocalizedStrings::toolkitString(word); }

std::string fileNameOf(const std::string& path) {
    auto slash = path.rfind('/');
    // "/tmp/work.ics" gives "work.ics", and a path without a slash is returned whole.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A thin bar filled to its share.
class ProgressBar : public ui::View {
public:
    double share = 0;
    void drawRect(ui::GraphicsContext& ctx, const ui::Rect&) override {
        const ui::Rect b = bounds();
        ctx.setFillColor(foundation::Color::separator());
        ctx.fillPath(ui::BezierPath::bezierPathWithRoundedRect(b, b.size.height / 2));
        ui::Rect done = b;
        // The share is clamped here, so callers may pass a value outside 0 to 1 without the fill
        // leaving the bar. At 0.25 a bar 400 wide is filled for 100 points.
        done.size.width = b.size.width * std::clamp(share, 0.0, 1.0);
        if (done.size.width > 0) {
            ctx.setFillColor(foundation::Color::systemBlue());
            ctx.fillPath(ui::BezierPath::bezierPathWithRoundedRect(done, b.size.height / 2));
        }
    }
};

// Finds the controller a new sheet can be presented on: the end of the chain of presented
// controllers, or null without a key window. The walk stops before one that is being dismissed,
// since a sheet put on it would be presented from a screen on its way out.
std::shared_ptr<ui::ViewController> frontController() {
    auto window = ui::Application::sharedApplication().keyWindow();
    auto top = window ? window->rootViewController() : nullptr;
    while (top && top->presentedViewController() && !top->presentedViewController()->isBeingDismissed())
        top = top->presentedViewController();
    return top;
}

// Turns a store error into a sentence for the user. Codes without a text of their own fall to the
// default, which carries the store's own message along.
std::string reasonFor(const store::StoreError& error) {
    switch (error.code) {
    case store::StoreError::Code::Conflict:
        return localizedString("IMPORT_ERROR_CONFLICT");
    case store::StoreError::Code::NotFound:
        return localizedString("IMPORT_ERROR_NO_CALENDAR");
    case store::StoreError::Code::NotAuthorized:
        return localizedString("IMPORT_ERROR_NO_ACCESS");
    case store::StoreError::Code::InvalidItem:
        return localizedString("IMPORT_ERROR_UNREADABLE");
    default:
        return filled("IMPORT_ERROR_NOT_WRITTEN", {error.message});
    }
}

} // namespace

// Returns false when there is no controller to present on; otherwise the answer is that of the
// presentation itself.
bool ImportSheetViewController::openFile(const std::string& path) {
    auto top = frontController();
    if (!top)
        return false;
    auto sheet = std::make_shared<ImportSheetViewController>(path, EventStoreSingleton::sharedInstance()->sharedEventStore());
    sheet->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    sheet->setPreferredContentSize(ui::Size{560, 620});
    return top->presentViewController(sheet, true);
}

ImportSheetViewController::ImportSheetViewController(std::string path, std::shared_ptr<store::EventStore> store)
    : m_path(std::move(path)), m_store(std::move(store)) {}

void ImportSheetViewController::loadView() {
    ViewController::loadView(); // a view that reports its layout passes
    auto root = view();
    m_title = std::make_shared<ui::Label>();
    m_title->setFont(ui::Font::boldSystemFontOfSize(19));
    m_title->setText(localizedString("IMPORT_TITLE"));
    m_summary = std::make_shared<ui::Label>();
    m_summary->setFont(ui::Font::systemFontOfSize(14));
    m_summary->setTextColor(foundation::Color::secondaryLabel());
    m_message = std::make_shared<ui::Label>();
    m_message->setFont(ui::Font::systemFontOfSize(14));
    // Zero lines means no limit, so the message wraps and viewWillLayoutSubviews gives it the
    // height it needs.
    m_message->setNumberOfLines(0);
    m_bar = std::make_shared<ProgressBar>();
    std::weak_ptr<ImportSheetViewController> weakSelf =
        std::static_pointer_cast<ImportSheetViewController>(shared_from_this());
    // Makes a button that calls a member function of the sheet. The action holds the sheet weakly:
    // the sheet owns its buttons, and a strong pointer back would keep both alive for good.
    auto button = [&](void (ImportSheetViewController::*action)()) {
        auto b = ui::Button::buttonWithType(ui::ButtonType::System);
        b->addTarget([weakSelf, action](ui::Control&) {
            if (auto self = weakSelf.lock())
                ((*self).*action)();
        }, ui::ControlEventTouchUpInside);
        return b;
    };
    m_events = button(&ImportSheetViewController::nextEventCalendar);
    m_tasks = button(&ImportSheetViewController::nextTaskList);
    m_events->setContentAlignment(ui::TextAlignment::Left);
    m_tasks->setContentAlignment(ui::TextAlignment::Left);
    m_add = button(&ImportSheetViewController::add);
    m_add->setTitleFont(ui::Font::boldSystemFontOfSize(17));
    m_cancel = button(&ImportSheetViewController::cancel);
    m_table = std::make_shared<ui::TableView>(ui::TableViewStyle::Plain);
    m_table->registerCellStyle("item", ui::TableViewCellStyle::Subtitle);
    m_table->setRowHeight(54);
    m_table->setAllowsSelection(false);
    // The controls are all created before this point, and update() relies on that once the view
    // counts as loaded.
    for (const auto& v : std::vector<std::shared_ptr<ui::View>>{m_title, m_summary, m_message, m_bar, m_events, m_tasks,
                                                               m_table, m_add, m_cancel})
        root->addSubview(v);
}

void ImportSheetViewController::viewDidLoad() {
    auto self = std::static_pointer_cast<ImportSheetViewController>(shared_from_this());
    m_table->setDataSource(std::weak_ptr<ui::TableViewDataSource>(self));
    m_table->setDelegate(std::weak_ptr<ui::TableViewDelegate>(self));
    // The keys' way to the buttons: Escape is Cancel, Ctrl+Return is Add (ModalKeys).
    std::weak_ptr<ImportSheetViewController> weakSelf = self;
    navigationItem()->setLeftBarButtonItem(
        ui::BarButtonItem::initWithBarButtonSystemItem(ui::BarButtonSystemItem::Cancel, [weakSelf](ui::BarButtonItem&) {
            if (auto sheet = weakSelf.lock())
                sheet->cancel();
        }));
    navigationItem()->setRightBarButtonItem(ui::BarButtonItem::initWithTitle(
        toolkit("Add"), ui::BarButtonItemStyle::Done, [weakSelf](ui::BarButtonItem&) {
            if (auto sheet = weakSelf.lock())
                sheet->add();
        }));
    // The first update() puts up the reading message and the bar before the work starts. What the
    // reader posts back goes through the main queue, so it can't interrupt this method.
    update();
    startReading();
}

// Stacks the controls from the top, with hidden ones taking no room, and gives the table what is
// left above the two bottom buttons. In a view of 560 by 620 with no message, no bar and one
// calendar button, y ends at 110, the table runs from 114 to 560 and the buttons start at 570.
void ImportSheetViewController::viewWillLayoutSubviews() {
    const ui::Rect b = view()->bounds();
    const double margin = 20, width = b.size.width - 2 * margin;
    double y = margin;
    m_title->setFrame({{margin, y}, {width, 26}});
    y += 28;
    m_summary->setFrame({{margin, y}, {width, 20}});
    y += 26;
    // An empty message gets neither height nor the gap of 8 below it, so the controls beneath move
    // up.
    const double messageHeight = m_message->text().empty() ? 0 : m_message->sizeThatFits({width, 200}).height;
    m_message->setFrame({{margin, y}, {width, messageHeight}});
    y += messageHeight + (messageHeight > 0 ? 8 : 0);
    if (!m_bar->isHidden()) {
        m_bar->setFrame({{margin, y}, {width, 6}});
        y += 14;
    }
    // Goes over the addresses of the members, which avoids copying the shared pointers into the
    // list.
    for (auto* button : {&m_events, &m_tasks}) {
        if (!(*button)->isHidden()) {
            (*button)->setFrame({{margin, y}, {width, 34}});
            y += 36;
        }
    }
    const double bottom = b.size.height - 56;
    // The height is held at zero or above, as a long message in a low window could push y past the
    // bottom row.
    m_table->setFrame({{0, y + 4}, {b.size.width, std::max(0.0, bottom - y - 8)}});
    m_cancel->setFrame({{margin, bottom + 6}, {120, 44}});
    m_add->setFrame({{b.size.width - margin - 120, bottom + 6}, {120, 44}});
}

// Reads the file on a background queue. The path and store are copied into the block and the sheet
// is held weakly, so closing the sheet during the read is allowed: the read goes on, and its
// progress and result are then dropped.
void ImportSheetViewController::startReading() {
    std::weak_ptr<ImportSheetViewController> weakSelf =
        std::static_pointer_cast<ImportSheetViewController>(shared_from_this());
    const std::string path = m_path;
    auto store = m_store;
    foundation::dispatch::global().async([weakSelf, path, store] {
        // Called by the reader on its own thread; views may be touched only on the main one, so
        // each share is posted there.
        auto progress = [weakSelf](double share) {
            foundation::dispatch::main().async([weakSelf, share] {
                if (auto self = weakSelf.lock())
                    self->setProgress(share);
            });
        };
        store::CalendarFile::Failure failure;
        std::string error;
        auto file = store::CalendarFile::read(path, failure, error, progress);
        // Which UIDs are in a calendar already: asked here, off the main thread.
        std::vector<store::CalendarPtr> holders;
        // The UIDs go in the order of the items, because detailFor later takes the holder at an
        // item's index as that item's own.
        if (file && store) {
            std::vector<std::string> uids;
            for (const auto& item : file->items)
                uids.push_back(item.uid);
            holders = store->calendarsHoldingUids(uids);
        }
        // The results travel behind one shared pointer, so copying the block for the queue doesn't
        // copy the whole file.
        auto shared = std::make_shared<std::tuple<std::optional<store::CalendarFile>, std::vector<store::CalendarPtr>,
                                                  store::CalendarFile::Failure, std::string>>(
            std::move(file), std::move(holders), failure, std::move(error));
        foundation::dispatch::main().async([weakSelf, shared] {
            if (auto self = weakSelf.lock()) {
                // The holders must be in place before fileRead, which sizes them to the items and
                // reloads the table that shows them.
                self->m_holders = std::move(std::get<1>(*shared));
                self->fileRead(std::move(std::get<0>(*shared)), std::get<2>(*shared), std::move(std::get<3>(*shared)));
            }
        });
    });
}

// Takes the outcome of the read on the main queue and moves the sheet to Refused or Ready. On
// refusal m_file stays empty, which also keeps the table hidden and without rows.
void ImportSheetViewController::fileRead(std::optional<store::CalendarFile> file,
                                         store::CalendarFile::Failure failure, std::string error) {
    if (!file) {
        m_phase = Phase::Refused;
        const char* key = failure == store::CalendarFile::Failure::TooBig        ? "IMPORT_REFUSED_TOO_BIG"
                          : failure == store::CalendarFile::Failure::NotCalendar ? "IMPORT_REFUSED_NOT_CALENDAR"
                          : failure == store::CalendarFile::Failure::NothingReadable ? "IMPORT_REFUSED_NOTHING"
                                                                                     : "IMPORT_REFUSED_UNREADABLE";
        // The localised reason names the file; the reader's own error follows in brackets on a
        // line of its own.
        m_refusal = filled(key, {fileNameOf(m_path)}) + "\n(" + error + ")";
        update();
        return;
    }
    m_file = std::move(file);
    // Pads the list with nulls when the store wasn't asked, so that there is one entry for each
    // item.
    m_holders.resize(m_file->items.size());
    if (m_store) {
        m_eventCalendars = m_store->calendarsForNewEvents();
        m_taskLists = m_store->calendarsForNewReminders();
    }
    // The first calendar of each list is the default. Null means there is none to write to, and
    // update() then disables Add if the file has items of that kind.
    m_eventCalendar = m_eventCalendars.empty() ? nullptr : m_eventCalendars.front();
    m_taskList = m_taskLists.empty() ? nullptr : m_taskLists.front();
    m_phase = Phase::Ready;
    m_table->reloadData();
    update();
}

void ImportSheetViewController::setProgress(double share) {
    m_progress = share;
    // The cast holds because loadView creates m_bar as a ProgressBar; another type of view there
    // would make this undefined.
    static_cast<ProgressBar&>(*m_bar).share = share;
    m_bar->setNeedsDisplay();
}

void ImportSheetViewController::nextEventCalendar() {
    // With fewer than two calendars there is nothing to switch to, and outside Ready the choice is
    // fixed.
    if (m_phase != Phase::Ready || m_eventCalendars.size() < 2)
        return;
    auto it = std::find(m_eventCalendars.begin(), m_eventCalendars.end(), m_eventCalendar);
    // Steps to the next calendar and wraps round: with A, B and C, a click on C leads back to A. A
    // choice no longer in the list also starts again at the front.
    m_eventCalendar = it == m_eventCalendars.end() || it + 1 == m_eventCalendars.end() ? m_eventCalendars.front() : *(it + 1);
    update();
}

void ImportSheetViewController::nextTaskList() {
    if (m_phase != Phase::Ready || m_taskLists.size() < 2)
        return;
    auto it = std::find(m_taskLists.begin(), m_taskLists.end(), m_taskList);
    // Same round as for the event calendars, kept apart so that events and tasks can go to
    // different places.
    m_taskList = it == m_taskLists.end() || it + 1 == m_taskLists.end() ? m_taskLists.front() : *(it + 1);
    update();
}

// Serves as Add and, once the sheet has finished, as Done. The navigation item's button calls it
// too, whatever the state of the visible button, so the phase has to be checked here.
void ImportSheetViewController::add() {
    if (m_phase == Phase::Done || m_phase == Phase::Refused) {
        dismissViewControllerAnimated(true);
        return;
    }
    if (m_phase != Phase::Ready || !m_file || !m_store)
        return;
    // Set before the work is queued: a second call then finds Writing and returns, so the items
    // can't be sent twice.
    m_phase = Phase::Writing;
    setProgress(0);
    update();
    std::weak_ptr<ImportSheetViewController> weakSelf =
        std::static_pointer_cast<ImportSheetViewController>(shared_from_this());
    // The sheet keeps the file alive while the write runs (Cancel is off meanwhile).
    auto keep = std::static_pointer_cast<ImportSheetViewController>(shared_from_this());
    // These pointers lead into m_file, so m_file must not be replaced or changed until written()
    // has run.
    std::vector<const store::CalendarFile::Item*> items;
    for (const auto& i : m_file->items)
        items.push_back(&i);
    const std::string events = m_eventCalendar ? m_eventCalendar->calendarIdentifier() : std::string();
    const std::string tasks = m_taskList ? m_taskList->calendarIdentifier() : std::string();
    auto store = m_store;
    foundation::dispatch::global().async([keep, weakSelf, items, events, tasks, store] {
        // At least 1, so that an empty list can't cause a division by zero. With 12 items, 3 done
        // gives a share of 0.25.
        const double total = static_cast<double>(std::max<size_t>(1, items.size()));
        auto results = store->importItems(items, events, tasks, [weakSelf, total](size_t done) {
            foundation::dispatch::main().async([weakSelf, share = static_cast<double>(done) / total] {
                if (auto self = weakSelf.lock())
                    self->setProgress(share);
            });
        });
        auto shared = std::make_shared<std::vector<store::EventStore::ImportResult>>(std::move(results));
        // The strong pointer goes along to the main queue, so written() has a live sheet to report
        // to.
        foundation::dispatch::main().async([keep, shared] { keep->written(std::move(*shared)); });
    });
}

// Stores one result per item, in the order add() sent them. The rows are reloaded because each now
// shows its outcome in place of the state before the import.
void ImportSheetViewController::written(std::vector<store::EventStore::ImportResult> results) {
    m_results = std::move(results);
    m_phase = Phase::Done;
    m_table->reloadData();
    update();
}

void ImportSheetViewController::cancel() {
    if (m_phase == Phase::Writing)
        return; // the batch finishes; the sheet then says what it did
    dismissViewControllerAnimated(true);
}

// Builds the text above the table from the phase and the stored results, one line per statement;
// an empty string means there is nothing to say and the layout closes the gap.
std::string ImportSheetViewController::messageText() const {
    using Outcome = store::EventStore::ImportResult::Outcome;
    std::vector<std::string> lines;
    switch (m_phase) {
    case Phase::Reading:
        lines.push_back(localizedString("IMPORT_READING"));
        break;
    case Phase::Refused:
        lines.push_back(m_refusal);
        break;
    case Phase::Writing:
        lines.push_back(localizedString("IMPORT_WRITING"));
        break;
    case Phase::Ready:
        // m_file can be used without a check in this phase, as fileRead fills it before it sets
        // Ready.
        if (m_file->invitation)
            lines.push_back(localizedString("IMPORT_INVITATION"));
        // A missing calendar matters only for a kind the file holds: a file of events alone
        // doesn't complain about a lack of task lists.
        if ((m_file->count(store::EntityType::Event) > 0 && !m_eventCalendar) ||
            (m_file->count(store::EntityType::Reminder) > 0 && !m_taskList))
            lines.push_back(localizedString("IMPORT_NO_CALENDAR"));
        break;
    case Phase::Done: {
        size_t added = 0, updated = 0, unchanged = 0, failed = 0;
        for (const auto& r : m_results) {
            // Each comparison counts as 0 or 1, so one pass gives all four totals.
            added += r.outcome == Outcome::Added;
            updated += r.outcome == Outcome::Updated;
            unchanged += r.outcome == Outcome::Unchanged;
            failed += r.outcome == Outcome::Failed;
        }
        // The added count is shown even when it is zero, so the line is never empty; updated and
        // unchanged appear only when there are some.
        std::string done = count("IMPORT_ADDED", added);
        if (updated)
            done += ", " + count("IMPORT_UPDATED", updated);
        if (unchanged)
            done += ", " + count("IMPORT_UNCHANGED", unchanged);
        lines.push_back(done);
        if (failed) {
            lines.push_back(count("IMPORT_FAILED", failed));
            size_t shown = 0;
            // Lists the first three failures and skips the other items. With 5 failed, three lines
            // are followed by an ellipsis; with exactly 3 there is none.
            for (size_t k = 0; k < m_results.size() && shown < 3; ++k) {
                if (m_results[k].outcome != Outcome::Failed)
                    continue;
                // The result's index is also the item's index, which is how the failure gets its
                // title.
                const auto& item = m_file->items[k];
                lines.push_back("• " + (item.title.empty() ? localizedString("IMPORT_UNTITLED") : item.title) + ": " +
                                reasonFor(m_results[k].error));
                ++shown;
            }
            if (failed > shown)
                lines.push_back("…");
        }
        break;
    }
    }
    // Parts the reader skipped are named before and after the import, but left out during the
    // write. They are cut to three in the same way as the failures.
    if (m_file && !m_file->problems.empty() && m_phase != Phase::Writing) {
        lines.push_back(count("IMPORT_SKIPPED", m_file->problems.size()));
        for (size_t k = 0; k < m_file->problems.size() && k < 3; ++k)
            lines.push_back("• " + m_file->problems[k]);
        if (m_file->problems.size() > 3)
            lines.push_back("…");
    }
    std::string text;
    for (const auto& l : lines)
        text += (text.empty() ? "" : "\n") + l;
    return text;
}

void ImportSheetViewController::update() {
    // The controls exist only after loadView, so an earlier call has nothing to set.
    if (!isViewLoaded())
        return;
    std::string summary = fileNameOf(m_path);
    if (m_file) {
        const size_t events = m_file->count(store::EntityType::Event);
        const size_t tasks = m_file->count(store::EntityType::Reminder);
        summary += " · ";
        if (events)
            summary += count("IMPORT_EVENTS", events);
        if (events && tasks)
            summary += ", ";
        if (tasks)
            summary += count("IMPORT_TASKS", tasks);
    }
    m_summary->setText(summary);
    m_message->setText(messageText());
    m_message->setTextColor(m_phase == Phase::Refused ? foundation::Color::systemRed() : foundation::Color::label());
    // The bar serves both the read and the write; add() sets it back to zero in between.
    m_bar->setHidden(m_phase != Phase::Reading && m_phase != Phase::Writing);
    // The calendar buttons stay visible during the write, so the user can see where the items go,
    // but they are enabled only in Ready.
    const bool choosing = m_phase == Phase::Ready || m_phase == Phase::Writing;
    const bool hasEvents = m_file && m_file->count(store::EntityType::Event) > 0;
    const bool hasTasks = m_file && m_file->count(store::EntityType::Reminder) > 0;
    m_events->setHidden(!choosing || !hasEvents || !m_eventCalendar);
    m_tasks->setHidden(!choosing || !hasTasks || !m_taskList);
    // The arrow appears only when a click would change something, that is with two or more
    // calendars.
    if (m_eventCalendar)
        m_events->setTitle(filled("IMPORT_EVENTS_INTO", {m_eventCalendar->title()}) +
                           (m_eventCalendars.size() > 1 ? "  ▸" : ""));
    if (m_taskList)
        m_tasks->setTitle(filled("IMPORT_TASKS_INTO", {m_taskList->title()}) + (m_taskLists.size() > 1 ? "  ▸" : ""));
    m_events->setEnabled(m_phase == Phase::Ready);
    m_tasks->setEnabled(m_phase == Phase::Ready);
    const bool finished = m_phase == Phase::Done || m_phase == Phase::Refused;
    m_add->setTitle(finished ? toolkit("Done") : toolkit("Add"));
    // In Ready, Add needs a target for each kind present: a file with events and tasks needs both
    // a calendar and a task list, one with events alone just the calendar.
    m_add->setEnabled(finished || (m_phase == Phase::Ready && (!hasEvents || m_eventCalendar) &&
                                   (!hasTasks || m_taskList)));
    m_cancel->setTitle(toolkit("Cancel"));
    m_cancel->setHidden(finished);
    // Matches the check in cancel(): a write under way can't be stopped from here.
    m_cancel->setEnabled(m_phase != Phase::Writing);
    m_table->setHidden(!m_file);
    // The message's height and the set of hidden controls may have changed, and both decide where
    // the rest goes.
    view()->setNeedsLayout();
}

int64_t ImportSheetViewController::numberOfRowsInSection(ui::TableView&, int64_t) {
    return m_file ? static_cast<int64_t>(m_file->items.size()) : 0;
}

// Makes a row's second line: the date, then a note for repeating items, then the item's state,
// with a task marked in front. The index must be below the number of items, which
// cellForRowAtIndexPath checks.
std::string ImportSheetViewController::detailFor(size_t index) const {
    using Outcome = store::EventStore::ImportResult::Outcome;
    const auto& item = m_file->items[index];
    std::string when;
    if (item.start) {
        thread_local foundation::DateFormatter dayTime, day;
        thread_local bool prepared = false;
        // The formatters are set up once per thread and then reused, as this runs for each row
        // shown. All-day items use the one without a time.
        if (!prepared) {
            dayTime.setLocalizedDateFormatFromTemplate("EEEdMMMyyyyjmm");
            day.setLocalizedDateFormatFromTemplate("EEEdMMMyyyy");
            prepared = true;
        }
        when = item.allDay ? day.stringFromDate(*item.start) + ", " + localizedString("IMPORT_ALL_DAY")
                           : dayTime.stringFromDate(*item.start);
    } else {
        when = localizedString("IMPORT_NO_DATE");
    }
    if (item.recurring)
        when += " · " + localizedString("IMPORT_REPEATS");
    if (item.type == store::EntityType::Reminder)
        when = localizedString("IMPORT_TASK") + " · " + when;
    std::string state;
    // The outcome of the import comes first. Before it m_results is empty, so the row says which
    // calendar already holds the item, or else that it is new.
    if (index < m_results.size()) {
        const auto& r = m_results[index];
        state = r.outcome == Outcome::Added     ? localizedString("IMPORT_STATE_ADDED")
                : r.outcome == Outcome::Updated ? localizedString("IMPORT_STATE_UPDATED")
                : r.outcome == Outcome::Unchanged ? localizedString("IMPORT_STATE_UNCHANGED")
                                                  : filled("IMPORT_STATE_FAILED", {reasonFor(r.error)});
    } else if (index < m_holders.size() && m_holders[index]) {
        state = filled("IMPORT_STATE_KNOWN", {m_holders[index]->title()});
    } else {
        state = localizedString("IMPORT_STATE_NEW");
    }
    return when + " · " + state;
}

std::shared_ptr<ui::TableViewCell> ImportSheetViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                   ui::IndexPath indexPath) {
    auto cell = table.dequeueReusableCellWithIdentifier("item");
    const size_t index = static_cast<size_t>(indexPath.row);
    // Also catches a negative row, which the conversion turns into a very large index.
    if (!m_file || index >= m_file->items.size())
        return cell;
    const auto& item = m_file->items[index];
    cell->textLabel()->setText(item.title.empty() ? localizedString("IMPORT_UNTITLED") : item.title);
    cell->detailTextLabel()->setText(detailFor(index));
    const bool failed = index < m_results.size() &&
                        m_results[index].outcome == store::EventStore::ImportResult::Outcome::Failed;
    // Cells are reused, so the colour is set in both cases; otherwise a row could keep the red of
    // a failed one shown before.
    cell->detailTextLabel()->setTextColor(failed ? foundation::Color::systemRed() : foundation::Color::secondaryLabel());
    return cell;
}
