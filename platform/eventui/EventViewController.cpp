/*
 * Flattens one event into m_sections, a list of text lines per table section, and lets the table
 * callbacks answer from that list. rebuild() is the sole place that fills it, so a change to the
 * event or to what may be edited shows up after rebuild() has run. Edits and removals are handed
 * to WriteOutcome as steps: "landed" runs when the change went through, "discarded" when the user
 * let it go. The event object is shared with the editor, so a failed save can leave unsaved values
 * in it; m_unsaved remembers that and showStored() puts the stored values back.
 */
#include "platform/eventui/EventViewController.h"

#include "platform/eventui/EventTexts.h"
#include "platform/eventui/WriteOutcome.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/BarButtonItem.h"
#include "platform/ui/controllers/NavigationController.h"
#include "platform/ui/controllers/NavigationItem.h"

#include <algorithm>

namespace eventui {

using ui::IndexPath;

namespace {

// The viewer lays out the start of very long notes only (a pasted document
// can be megabytes), cut at a character and marked as cut; the editor has them all.
std::string shownNotes(const std::string& notes) {
    // The limit counts bytes, not characters. Bytes of the form 10xxxxxx continue a UTF-8
    // character, so the loop steps back to the byte that starts one. With a three-byte character
    // at 7999, bytes 8000 and 8001 are continuations: cut goes from 8000 to 7999 and the whole
    // character is left out. notes[cut] is in range because shorter texts have already returned.
    constexpr size_t kShown = 8000;
    if (notes.size() <= kShown) {
        return notes;
    }
    size_t cut = kShown;
    while (cut > 0 && (static_cast<unsigned char>(notes[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return notes.substr(0, cut) + "\u2026";
}
// These two can be fixed numbers because rebuild() adds both sections for any event, before the
// optional ones. The positions of alerts, notes and Delete vary and are kept in members.
constexpr int kTitleSection = 0;
constexpr int kCalendarSection = 1;
} // namespace

EventViewController::EventViewController() : ui::TableViewController(ui::TableViewStyle::Grouped) {}

// Before the view loads this just stores the event, and viewDidLoad() builds the rows.
// setEventStore() does not rebuild, so set the store first: the Delete row and the end date of a
// series depend on it.
void EventViewController::setEvent(std::shared_ptr<store::Event> event) {
    m_event = std::move(event);
    if (isViewLoaded())
        rebuild();
}

// Editing shows in two places, the Edit button and the Delete row, so both are refreshed.
void EventViewController::setAllowsEditing(bool allows) {
    m_allowsEditing = allows;
    if (isViewLoaded()) {
        updateButtons();
        rebuild();
    }
}

void EventViewController::viewDidLoad() {
    navigationItem()->setTitle(texts::format("EKUI_EVENT_DETAILS"));
    updateButtons();
    rebuild();
}

// Needs a controller already owned by a shared_ptr, since shared_from_this() throws otherwise;
// that rules out calling it from the constructor. The button handlers hold the controller weakly,
// so its own buttons can't keep it alive.
void EventViewController::updateButtons() {
    auto weak = std::weak_ptr<EventViewController>(std::static_pointer_cast<EventViewController>(shared_from_this()));
    auto item = navigationItem();
    std::vector<std::shared_ptr<ui::BarButtonItem>> right{
        ui::BarButtonItem::initWithBarButtonSystemItem(ui::BarButtonSystemItem::Done, [weak](ui::BarButtonItem&) {
            if (auto self = weak.lock())
                self->done();
        })};
    if (m_allowsEditing)
        right.push_back(ui::BarButtonItem::initWithTitle(texts::format("EKUI_EDIT"), ui::BarButtonItemStyle::Plain,
                                                         [weak](ui::BarButtonItem&) {
                                                             if (auto self = weak.lock())
                                                                 self->edit();
                                                         }));
    // Replaces the whole list, so repeated calls don't pile up Edit buttons.
    item->setRightBarButtonItems(right);
}

void EventViewController::rebuild() {
    m_sections.clear();
    m_secondaryHeadLine.clear();
    // SIZE_MAX means "no such section": it equals no index the table asks for, so the comparisons
    // elsewhere need no separate check. Resetting all three first keeps an index from an earlier
    // event from pointing at the wrong section.
    m_deleteSection = m_alertSection = m_notesSection = SIZE_MAX;
    if (m_event) {
        std::vector<std::string> head{m_event->title().empty() ? texts::format("EKUI_NEW_EVENT") : m_event->title()};
        // Each line added to head gets one flag here, so both lists share the same index. Title,
        // location, one time line and a repetition give false, true, false, true.
        m_secondaryHeadLine.push_back(false);
        if (!m_event->location().empty()) {
            head.push_back(m_event->location());
            m_secondaryHeadLine.push_back(true);
        }
        for (auto& line : texts::timeLines(*m_event)) {
            head.push_back(line);
            m_secondaryHeadLine.push_back(false);
        }
        // The store is asked just for a repeating event; without rules or without a store the date
        // stays empty.
        auto last = m_store && m_event->hasRecurrenceRules() ? m_store->lastOccurrenceDate(m_event) : std::nullopt;
        if (auto repeat = texts::recurrenceText(*m_event, last); !repeat.empty()) {
            head.push_back(repeat);
            m_secondaryHeadLine.push_back(true);
        }
        m_sections.push_back(head);
        // Added even when the event has no calendar, so that this section keeps index 1.
        m_sections.push_back({m_event->calendar() ? m_event->calendar()->title() : texts::format("EKUI_NO_CALENDARS")});
        std::vector<std::string> alerts;
        for (auto& a : m_event->alarms())
            alerts.push_back(texts::alarmText(a));
        if (!alerts.empty()) {
            // The size before the push is the index the new section will get; the same goes for
            // notes and Delete below.
            m_alertSection = m_sections.size();
            m_sections.push_back(alerts);
        }
        if (!m_event->notes().empty() || !m_event->url().empty()) {
            m_notesSection = m_sections.size();
            // Both entries are stored even if one is empty: notesHeight() and the cell read [0] as
            // notes and [1] as link without checking the size.
            m_sections.push_back({shownNotes(m_event->notes()), m_event->url()});
        }
        // Removal goes through the store, so without one the row is left out instead of doing
        // nothing when tapped.
        if (m_allowsEditing && m_store) {
            m_deleteSection = m_sections.size();
            m_sections.push_back({texts::format("EKUI_DELETE_EVENT")});
        }
    }
    // Comes last, so the table counts its rows from the finished sections. With no event there are
    // no sections and the table goes empty.
    if (auto table = tableView())
        table->reloadData();
}

int64_t EventViewController::numberOfSectionsInTableView(ui::TableView&) { return int64_t(m_sections.size()); }

int64_t EventViewController::numberOfRowsInSection(ui::TableView&, int64_t section) {
    // The title section is one tall row; alerts are one row each; notes and link share one row.
    if (size_t(section) == m_alertSection)
        return int64_t(m_sections[size_t(section)].size());
    return section < int64_t(m_sections.size()) ? 1 : 0;
}

// Call it only while m_notesSection is set, as it indexes m_sections with it. Font, line count and
// width must match those in cellForRowAtIndexPath(), or the text gets cut or leaves a gap. Notes
// 40 high with a link give 24 + 18 + 40 + 22 = 104.
double EventViewController::notesHeight(double width) const {
    ui::Label probe;
    probe.setFont(ui::Font::systemFontOfSize(15));
    probe.setNumberOfLines(0);
    probe.setText(m_sections[m_notesSection][0]);
    // The 32 are the 16-point margins on both sides; the huge height lets the text wrap as far as
    // it needs.
    double h = m_sections[m_notesSection][0].empty() ? 0 : probe.sizeThatFits({width - 32, 1e6}).height;
    if (!m_sections[m_notesSection][1].empty())
        h += 22;
    return std::max(44.0, 24 + 18 + h);
}

double EventViewController::heightForRowAtIndexPath(ui::TableView& table, IndexPath ip) {
    // Must follow the layout in cellForRowAtIndexPath(). Four lines give 36 + 66 + 16 = 118; there
    // the title ends at 40 and the three 22-point lines end at 106, leaving 12 below.
    if (ip.section == kTitleSection)
        return 36 + 22.0 * double(m_sections[0].size() - 1) + 16;
    if (size_t(ip.section) == m_notesSection)
        return notesHeight(table.frame().width());
    return 44;
}

bool EventViewController::shouldHighlightRowAtIndexPath(ui::TableView&, IndexPath ip) {
    return size_t(ip.section) == m_deleteSection;
}

std::shared_ptr<ui::TableViewCell> EventViewController::cellForRowAtIndexPath(ui::TableView& table, IndexPath ip) {
    // Built anew for each request instead of reused, so there are no old subviews to remove.
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    const double w = table.frame().width();
    auto& lines = m_sections[size_t(ip.section)];
    if (ip.section == kTitleSection) {
        auto title = std::make_shared<ui::Label>(ui::Rect{16, 10, w - 32, 30});
        title->setFont(ui::Font::boldSystemFontOfSize(22));
        title->setText(lines[0]);
        cell->contentView()->addSubview(title);
        for (size_t i = 1; i < lines.size(); ++i) {
            auto line = std::make_shared<ui::Label>(ui::Rect{16, 40 + 22.0 * double(i - 1), w - 32, 22});
            line->setFont(ui::Font::systemFontOfSize(15));
            line->setTextColor(i < m_secondaryHeadLine.size() && m_secondaryHeadLine[i] ? foundation::Color::secondaryLabel()
                                                                                         : foundation::Color::label());
            line->setText(lines[i]);
            cell->contentView()->addSubview(line);
        }
    } else if (ip.section == kCalendarSection) {
        cell->textLabel()->setText(texts::format("EKUI_CALENDAR"));
        // Stops short of the colour dot: in a table 320 wide the label runs from 128 to 280 and
        // the dot from 290 to 302.
        auto value = std::make_shared<ui::Label>(ui::Rect{w * 0.4, 0, w * 0.6 - 40, 44});
        value->setTextAlignment(ui::TextAlignment::Right);
        value->setTextColor(foundation::Color::secondaryLabel());
        value->setText(lines[0]);
        cell->contentView()->addSubview(value);
        if (m_event && m_event->calendar()) {
            auto dot = std::make_shared<ui::View>(ui::Rect{w - 30, 16, 12, 12});
            dot->setBackgroundColor(m_event->calendar()->color());
            cell->contentView()->addSubview(dot);
        }
    } else if (size_t(ip.section) == m_notesSection) {
        auto caption = std::make_shared<ui::Label>(ui::Rect{16, 8, w - 32, 18});
        caption->setFont(ui::Font::systemFontOfSize(13));
        caption->setTextColor(foundation::Color::secondaryLabel());
        caption->setText(texts::format("EKUI_NOTES_PLACEHOLDER"));
        cell->contentView()->addSubview(caption);
        // Running top edge: the link sits right under the notes, or takes their place at 28 when
        // there are none.
        double y = 28;
        if (!lines[0].empty()) {
            auto notes = std::make_shared<ui::Label>();
            notes->setFont(ui::Font::systemFontOfSize(15));
            notes->setNumberOfLines(0);
            notes->setText(lines[0]);
            double h = notes->sizeThatFits({w - 32, 1e6}).height;
            notes->setFrame({16, y, w - 32, h});
            cell->contentView()->addSubview(notes);
            y += h;
        }
        if (!lines[1].empty()) {
            auto link = std::make_shared<ui::Label>(ui::Rect{16, y, w - 32, 22});
            link->setFont(ui::Font::systemFontOfSize(15));
            link->setTextColor(foundation::Color::systemBlue());
            link->setText(lines[1]);
            cell->contentView()->addSubview(link);
        }
    } else if (size_t(ip.section) == m_deleteSection) {
        cell->textLabel()->setText(lines[0]);
        cell->textLabel()->setTextColor(foundation::Color::systemRed());
        cell->textLabel()->setTextAlignment(ui::TextAlignment::Center);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Default);
    } else {
        // The sections tested above leave just the alerts here. They have one row per line, and
        // the caption stands on the first row alone.
        cell->textLabel()->setText(ip.row == 0 ? texts::format("EKUI_ALERT") : std::string());
        auto value = std::make_shared<ui::Label>(ui::Rect{w * 0.3, 0, w * 0.7 - 16, 44});
        value->setTextAlignment(ui::TextAlignment::Right);
        value->setTextColor(foundation::Color::secondaryLabel());
        value->setText(lines[size_t(ip.row)]);
        cell->contentView()->addSubview(value);
    }
    return cell;
}

void EventViewController::didSelectRowAtIndexPath(ui::TableView& table, IndexPath ip) {
    table.deselectRowAtIndexPath(ip, true);
    if (size_t(ip.section) == m_deleteSection)
        deleteEvent();
}

void EventViewController::done() {
    // The delegate may drop its last reference to this controller while handling the call; this
    // one keeps it alive until the call returns.
    auto keep = shared_from_this();
    if (auto d = delegate())
        d->didCompleteWithAction(*this, EventViewAction::Done);
}

// Returns null when editing is off, the event or store is missing, or the editor could not be
// presented. The editor gets m_event itself, not a copy, and answers through
// didCompleteWithAction() below.
std::shared_ptr<EventEditViewController> EventViewController::edit() {
    if (!m_allowsEditing || !m_event || !m_store)
        return nullptr;
    auto editor = std::make_shared<EventEditViewController>();
    editor->setEventStore(m_store);
    editor->setEvent(m_event);
    editor->setEditViewDelegate(std::static_pointer_cast<EventViewController>(shared_from_this()));
    auto nav = ui::NavigationController::initWithRootViewController(editor);
    nav->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
    if (!presentViewController(nav, true))
        return nullptr;
    return editor;
}

void EventViewController::didCompleteWithAction(EventEditViewController& editor, EventEditViewAction action) {
    auto weak = std::weak_ptr<EventViewController>(std::static_pointer_cast<EventViewController>(shared_from_this()));
    // The editor covers this screen, so whatever WriteOutcome has to show is presented from the
    // editor.
    auto presenter = std::static_pointer_cast<ui::ViewController>(editor.shared_from_this());
    // Without a store or an event nothing can be written, so that case ends like a cancel.
    if (action == EventEditViewAction::Canceled || !m_store || !m_event) {
        // A write that failed earlier left the form's values in the event: show the disk's again.
        if (m_unsaved)
            showStored();
        dismissViewControllerAnimated(true);
        return;
    }
    if (action == EventEditViewAction::Deleted) {
        auto steps = WriteOutcome::eventRemoval(m_store, m_event, editor.span());
        steps.editing = true;
        // The editor goes first and the delegate is told last, since it may close this viewer in
        // response. The locked self keeps the controller alive through both calls.
        steps.landed = [weak] {
            if (auto self = weak.lock()) {
                self->dismissViewControllerAnimated(true);
                if (auto d = self->delegate())
                    d->didCompleteWithAction(*self, EventViewAction::Deleted);
            }
        };
        // The editor is dismissed before showStored(), which may report Deleted and so have the
        // viewer closed.
        steps.discarded = [weak] {
            if (auto self = weak.lock()) {
                self->dismissViewControllerAnimated(true);
                self->showStored();
            }
        };
        WriteOutcome::perform(presenter, WriteOutcome::Operation::DeleteEvent, std::move(steps));
        return;
    }
    auto steps = WriteOutcome::eventSave(m_store, m_event, editor.span());
    steps.editing = true;
    // The event already holds the saved values, so rebuilding the rows is enough. The delegate is
    // not told: the viewer stays open after a save.
    steps.landed = [weak] {
        if (auto self = weak.lock()) {
            self->m_unsaved = false;
            self->rebuild();
            self->dismissViewControllerAnimated(true);
        }
    };
    steps.discarded = [weak] {
        if (auto self = weak.lock()) {
            self->dismissViewControllerAnimated(true);
            self->showStored();
        }
    };
    // A later Cancel reads this flag to decide whether the event must be reset; a save that lands
    // or showStored() clears it.
    if (!WriteOutcome::perform(presenter, WriteOutcome::Operation::SaveEvent, std::move(steps)))
        m_unsaved = true; // the editor stays up with the alert
}

// Needs m_event set. An event no longer stored is reported as Deleted even though nothing was
// removed here, because that is how the owner learns to close the viewer.
void EventViewController::showStored() {
    m_unsaved = false;
    auto stored = m_store ? m_store->storedVersionOfEvent(m_event) : nullptr;
    if (!stored) {
        // Gone from the disk: the viewer of it closes.
        if (auto d = delegate())
            d->didCompleteWithAction(*this, EventViewAction::Deleted);
        return;
    }
    // The same object may be shown elsewhere too (a search's results): it takes the disk's values.
    store::EventStore::rebaseEvent(m_event, stored, store::EventStore::Ours::Drop);
    // The rows are copies of the event's texts, so they don't follow the change made to the event
    // in place.
    rebuild();
}

store::CalendarPtr EventViewController::defaultCalendarForNewEvents(EventEditViewController&) {
    return m_store ? m_store->defaultCalendarForNewEvents() : nullptr;
}

void EventViewController::deleteEvent() {
    if (!m_event || !m_store)
        return;
    auto weak = std::weak_ptr<EventViewController>(std::static_pointer_cast<EventViewController>(shared_from_this()));
    // The choice between one and future events needs both a rule and an occurrence date. An event
    // with rules but no occurrence date gets the single Delete action.
    const bool series = m_event->hasRecurrenceRules() && m_event->occurrenceDate().has_value();
    auto sheet = ui::AlertController::alertControllerWithTitle(
        "", series ? texts::format("EKUI_REPEATING_EVENT_MESSAGE") : "", ui::AlertControllerStyle::ActionSheet);
    // Makes one handler per span, each holding the controller weakly in case it is gone by the
    // time the user answers.
    auto choose = [weak](store::Span span) {
        return [weak, span](ui::AlertAction&) {
            if (auto self = weak.lock())
                self->removeNow(span);
        };
    };
    // The span is ThisEvent in both cases; only the wording differs.
    sheet->addAction(ui::AlertAction::actionWithTitle(texts::format(series ? "EKUI_DELETE_THIS_EVENT_ONLY" : "EKUI_DELETE_EVENT"),
                                                      ui::AlertActionStyle::Destructive, choose(store::Span::ThisEvent)));
    if (series)
        sheet->addAction(ui::AlertAction::actionWithTitle(texts::format("EKUI_DELETE_FUTURE_EVENTS"),
                                                          ui::AlertActionStyle::Destructive, choose(store::Span::FutureEvents)));
    sheet->addAction(ui::AlertAction::actionWithTitle(ui::platformText("Cancel"), ui::AlertActionStyle::Cancel));
    presentViewController(sheet, true);
}

// Runs after the user has confirmed in the sheet. No editor is open on this path, so the viewer
// itself is the presenter, steps.editing is not set and nothing is dismissed here: the delegate is
// told and does the closing.
void EventViewController::removeNow(store::Span span) {
    auto weak = std::weak_ptr<EventViewController>(std::static_pointer_cast<EventViewController>(shared_from_this()));
    auto steps = WriteOutcome::eventRemoval(m_store, m_event, span);
    steps.landed = [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        if (auto d = self->delegate())
            d->didCompleteWithAction(*self, EventViewAction::Deleted);
    };
    steps.discarded = [weak] {
        if (auto self = weak.lock())
            self->showStored();
    };
    WriteOutcome::perform(shared_from_this(), WriteOutcome::Operation::DeleteEvent, std::move(steps));
}

} // namespace eventui
