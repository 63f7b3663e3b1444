/*
 * Fills one day's box on a calendar page: ruled lines, a label with a coloured marker for each
 * entry, and the gestures that open, edit or create items. Loading copies the day's events into
 * m_entries. A fixed box then builds labels only until its height is used up, while a scrolling
 * box or another target view gets them all at once. Layout passes carry the build on from m_built
 * and end by counting what does not fit. A store change clears the box and builds it again.
 * Editors are presented through the weakly held page, and their results return through the
 * delegate methods, which hand the writes to WriteOutcome.
 */
#include "app/dayrender/DayView.h"

#include "app/dayrender/ColorMarkerView.h"
#include "app/reminders/ReminderEditViewController.h"
#include "app/shell/AppDelegate.h"
#include "core/CalendarUtil.h"
#include "core/EventStoreSingleton.h"
#include "core/ThemeManagerSingleton.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/LocalizedCount.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Platform.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/TimeZone.h"
#include "platform/eventui/WriteOutcome.h"
#include "platform/store/Event.h"
#include "platform/store/Reminder.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/controllers/Application.h"
#include "platform/ui/controllers/NavigationController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using foundation::Date;

namespace {

// The result is cut at 255 characters. The arguments go through C varargs unchecked, so each must
// have exactly the type its placeholder names; callers cast to int32_t for %d for that reason.
std::string format(const char* fmt, auto... args) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, fmt, args...);
    return buffer;
}

// The constraints are held by `view`, so every view named in the format must be `view` itself or
// lie inside it.
void addFormat(ui::View& view, const std::string& format, const ui::ViewsDictionary& views) {
    view.addConstraints(ui::LayoutConstraint::constraintsWithVisualFormat(format, {}, {}, views));
}

bool isPad() { return foundation::Platform::isTablet(); }

} // namespace

DayView::DayView() { initializationCodeMethod(); }

DayView::DayView(const ui::Rect& frame) : ui::View(frame) { initializationCodeMethod(); }

DayView::~DayView() = default;

void DayView::initializationCodeMethod() {
    m_labelFontSize = 10;
    m_colorMarkerHeight = 6;
    m_colorMarkerSpace = 2;
    m_dayViewSpace = 20;
    m_maxNumberLines = 2;
    m_isScrollable = false;
    m_isWeekend = false;
    m_isSunday = false;
    m_labelFont = ui::Font::fontWithName("Trebuchet MS", 10);
}

// Changes the typeface as well as the size: from here on the system font replaces the Trebuchet MS
// of the initial set-up. Entry labels already built are not touched; they take the new font when
// the box is rebuilt.
void DayView::setLabelFontSize(int32_t size) {
    m_labelFontSize = size;
    m_labelFont = ui::Font::systemFontOfSize(size);
}

// --- Derived sizes ---

double DayView::getLabelHeight() const {
    // Rounds the line height up to the next half point: 11.3 becomes 22.6, then 23, then 11.5. The
    // cast to float drops tiny double noise that would otherwise push an exact half up to the next
    // one.
    return std::ceil(static_cast<float>(m_labelFont.lineHeight() * 2)) / 2;
}

// Two weekend boxes share a page's width, so the margins where they meet are halved. With a space
// of 20, Sunday has 10 on the left and 20 on the right, and the other weekend box has 20 and 10.
int32_t DayView::getDayViewLeftSpace() const { return m_isSunday ? m_dayViewSpace / 2 : m_dayViewSpace; }

int32_t DayView::getDayViewRightSpace() const {
    return m_isWeekend && !m_isSunday ? m_dayViewSpace / 2 : m_dayViewSpace;
}

// Works from the page's width and not the box's own, so it is usable before the box has been laid
// out. On a page 320 wide with a space of 20, a weekday gets 320 - 40 = 280 and a weekend box (320
// - 60) / 2 = 130, the 60 being the margins of both boxes. A Sunday must therefore have
// m_isWeekend set as well as m_isSunday. Without a page the result is 0, which the building code
// takes as "not known".
int32_t DayView::getLabelWidth() const {
    auto page = m_page.lock();
    if (!page)
        return 0;
    auto width = static_cast<int32_t>(page->view()->frame().width());
    return m_isWeekend ? (width - 3 * m_dayViewSpace) / 2 : width - 2 * m_dayViewSpace;
}

bool DayView::isToday() const { return m_dateOfDay && CalendarUtil::isSameDay(*m_dateOfDay, Date::now()); }

// --- Loading ---

void DayView::loadEvents() {
    if (!m_dateOfDay || m_page.expired())
        return;
    // Without access the box stays empty and observes nothing, but it still gets the long press,
    // which is what brings up the permission alert. Later refreshes go through updateEvents, which
    // adds no recognizer.
    if (EventStoreSingleton::isAuthorized()) {
        addEventsWithDate(*m_dateOfDay, *this);
        addCalendarChangeNotifications();
    }
    makeLongPressRecognizer();
}

void DayView::updateEvents() {
    if (!m_dateOfDay || m_page.expired())
        return;
    // The old views have to go first: addEventsWithDate resets the bookkeeping but leaves existing
    // subviews in place, so new entries would be laid over the old ones.
    clearView();
    addEventsWithDate(*m_dateOfDay, *this);
    setNeedsDisplay();
}

void DayView::clearView() {
    m_entries.clear();
    m_built = 0;
    m_lastLabel.reset();
    m_entryViews.clear();
    m_moreLabel.reset();
    // Both loops run over copies, because removing a constraint or a subview changes the list
    // being walked. Every constraint and subview of the box goes, not just the entries, so nothing
    // that should outlive a rebuild can be added to it.
    removeConstraints(std::vector<std::shared_ptr<ui::LayoutConstraint>>(constraints()));
    for (const auto& subview : std::vector<std::shared_ptr<ui::View>>(subviews()))
        subview->removeFromSuperview();
}

// Only times that fall on `day` are written. With end times on, an event from 09:00 to 10:30 reads
// "09:00 - 10:30 Title"; if it ends on a later day it reads "09:00 Title", and on its last day " -
// 10:30 Title". An all-day event is just its title.
std::string DayView::textForEvent(const store::Event& event, Date day, bool withEndTime) {
    std::string startPart, endPart, separator;
    if (!event.isAllDay()) {
        if (CalendarUtil::isSameDay(event.startDate(), day)) {
            startPart = CalendarUtil::getTimeFor(event.startDate());
            separator = " ";
        }
        if (withEndTime) {
            if (CalendarUtil::isSameDay(event.endDate(), day))
                endPart = " - " + CalendarUtil::getTimeFor(event.endDate());
            separator = " ";
        }
    }
    return startPart + endPart + separator + event.title();
}

// The text is made on first use, since entries that never reach the box need none. It uses the day
// and the end-time setting stored at loading, so entries built in a later layout pass match the
// first ones. The reference holds only until m_entries changes.
const std::string& DayView::entryText(size_t index) {
    Entry& entry = m_entries[index];
    if (!entry.text)
        entry.text = textForEvent(*entry.event, m_entriesDay, m_entriesWithEndTime);
    return *entry.text;
}

void DayView::addEventsWithDate(Date date, ui::View& toView) {
    // updateEvents does not check access itself, so a box whose access has gone is cleared and
    // then left empty here.
    if (!EventStoreSingleton::isAuthorized())
        return;
    auto events = EventStoreSingleton::sharedInstance()->getEventsForDate(date);
    bool withEndTime = foundation::UserDefaults::standardUserDefaults().boolForKey("pref_endTime");
    m_entries.clear();
    m_entries.reserve(events.size());
    m_entriesDay = date;
    m_entriesWithEndTime = withEndTime;
    for (const auto& event : events)
        m_entries.push_back({event, event->calendar() ? event->calendar()->color() : foundation::Color::grey(), {}});
    m_built = 0;
    m_lastLabel.reset();
    m_entryViews.clear();
    // A scrolling box or a foreign target has no height to stop at, so every entry is built now.
    // Setting m_built to the end leaves layoutSubviews nothing to continue, and m_entryViews stays
    // empty, so no entry is hidden later.
    if (&toView != this || m_isScrollable) {
        // Measured at the box's width from the start, as fillRoom does: a rebuild after a store change
        // gets no first layout pass that would set it, and at the stand-in width each entry took two rules.
        const int32_t width = getLabelWidth();
        std::shared_ptr<ui::Label> previous;
        for (size_t i = 0; i < m_entries.size(); ++i) {
            previous = addEventWithText(entryText(i), toView, static_cast<int32_t>(i), m_entries[i].color,
                                        previous, i + 1 == m_entries.size());
            if (width > 0)
                previous->setPreferredMaxLayoutWidth(width);
        }
        m_built = m_entries.size();
        toView.setNeedsUpdateConstraints();
        return;
    }
    // While the box has no height yet this builds nothing; layoutSubviews goes on once the frame
    // is known.
    fillRoom(bounds().height());
}

void DayView::fillRoom(double room) {
    // Each new label is measured at the box's label width as it is made (the
    // layout reuses that measurement), so the box gets just the entries that
    // reach into it; one without text takes no room.
    const int32_t width = getLabelWidth();
    auto previous = m_lastLabel.lock();
    const size_t before = m_built;
    // The theme is fetched once for the whole run and used by addEventWithText while it is set. It
    // is dropped after the loop so that a later build sees a changed theme.
    m_buildTheme = ThemeManagerSingleton::sharedInstance().getCurrentTheme();
    // The loop stops only after the room is used up, so the last label may hang over the edge.
    // With room 30 and labels of 12 it goes 18, 6, -6: three are built, and updateMoreLine then
    // decides which of them may show.
    while (m_built < m_entries.size() && room > 0) {
        previous = addEventWithText(entryText(m_built), *this, static_cast<int32_t>(m_built), m_entries[m_built].color,
                                    previous, m_built + 1 == m_entries.size());
        if (width > 0)
            previous->setPreferredMaxLayoutWidth(width);
        room -= previous->intrinsicContentSize().height;
        ++m_built;
    }
    m_buildTheme.reset();
    // Kept so that the next call can hang its first label under this one. It is a weak reference,
    // as the view tree owns the labels.
    m_lastLabel = previous;
    if (m_built != before)
        setNeedsUpdateConstraints();
}

void DayView::layoutSubviews() {
    ui::View::layoutSubviews();
    if (m_isScrollable)
        return;
    if (m_built < m_entries.size()) {
        // Frames are solved by now: room left under the last entry takes more.
        auto last = m_lastLabel.lock();
        // With no label yet, the whole height counts as room.
        const double room = bounds().height() - (last ? last->frame().maxY() : 0);
        if (room > 0) {
            // New labels have no solved frames yet, so the count line must wait for the next pass.
            // This ends, because each round with room left builds at least one entry and m_built
            // cannot pass the number of entries.
            fillRoom(room);
            setNeedsLayout();
            return;
        }
    }
    updateMoreLine();
}

std::shared_ptr<ui::Label> DayView::moreLabel() const { return m_moreLabel; }

void DayView::updateMoreLine() {
    const double height = bounds().height();
    const double line = getLabelHeight();
    auto bottomOf = [](const std::pair<std::weak_ptr<ui::View>, std::weak_ptr<ui::View>>& entry) {
        auto label = entry.first.lock();
        return label ? label->frame().maxY() : 0.0;
    };
    // Labels are stacked, so the bottom of the last one speaks for all. The 0.5 forgives rounding
    // in the solved frames.
    const bool allFit = m_built == m_entries.size() &&
                        (m_entryViews.empty() || bottomOf(m_entryViews.back()) <= height + 0.5);
    size_t kept = m_entryViews.size();
    if (!allFit) {
        // Whole entries only, and a line left under them for the count of the others.
        kept = 0;
        // In a box 30 high with three entries of 12 each, the third ends at 36, so not all fit.
        // One line is set aside, leaving 18: the first entry ends at 12 and stays, the second at
        // 24 and is hidden, and the line then counts 2.
        while (kept < m_entryViews.size() && bottomOf(m_entryViews[kept]) <= height - line + 0.5)
            ++kept;
    }
    // The flag is written both ways, so entries hidden earlier come back when the box grows. A
    // marker must follow its label.
    for (size_t i = 0; i < m_entryViews.size(); ++i) {
        const bool hidden = i >= kept;
        if (auto label = m_entryViews[i].first.lock())
            label->setHidden(hidden);
        if (auto marker = m_entryViews[i].second.lock())
            marker->setHidden(hidden);
    }
    if (allFit) {
        if (m_moreLabel)
            m_moreLabel->removeFromSuperview();
        m_moreLabel.reset();
        return;
    }
    // Made once and then reused from pass to pass until all fits or the box is cleared. The tap
    // reads m_showWholeDay when it happens, so the callback may be set after the label exists.
    if (!m_moreLabel) {
        m_moreLabel = std::make_shared<ui::Label>();
        m_moreLabel->setBackgroundColor(foundation::Color::clear());
        m_moreLabel->setNumberOfLines(1);
        m_moreLabel->setLineBreakMode(ui::LineBreakMode::ByTruncatingTail);
        m_moreLabel->setUserInteractionEnabled(true);
        std::weak_ptr<DayView> weakSelf = std::static_pointer_cast<DayView>(shared_from_this());
        m_moreLabel->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weakSelf](ui::GestureRecognizer&) {
            auto self = weakSelf.lock();
            if (self && self->m_showWholeDay)
                self->m_showWholeDay();
        }));
        addSubview(m_moreLabel);
    }
    m_moreLabel->setFont(m_labelFont);
    m_moreLabel->setTextColor(ThemeManagerSingleton::sharedInstance().getCurrentTheme()->fontColorEvents);
    // The count includes entries never built: with 10 entries, 4 of them built and 2 kept, it is
    // 8.
    m_moreLabel->setText(
        foundation::localizedCount("MORE_ENTRIES", int64_t(m_entries.size() - kept)));
    // This label is placed by frame and not by constraints, directly under the last kept entry, or
    // at the top when none is kept. It has to be placed again in each pass, as that edge moves.
    const double top = kept > 0 ? bottomOf(m_entryViews[kept - 1]) : 0;
    const double left = getDayViewLeftSpace();
    m_moreLabel->setFrame({left, top, std::max(0.0, bounds().width() - left - getDayViewRightSpace()), line});
}

// Each entry hangs under the previous label, so the caller passes the returned label back in for
// the next one; null starts at the top. The box must already be owned by a shared_ptr, because
// shared_from_this is used, so this cannot run from a constructor.
std::shared_ptr<ui::Label> DayView::addEventWithText(const std::string& text, ui::View& toView, int32_t atIndex,
                                                     const foundation::Color& withColor,
                                                     const std::shared_ptr<ui::Label>& withPreviousLabel,
                                                     bool isLast) {
    const auto& theme = m_buildTheme ? *m_buildTheme : *ThemeManagerSingleton::sharedInstance().getCurrentTheme();
    auto label = std::make_shared<ui::Label>();
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    label->setNumberOfLines(m_maxNumberLines);
    label->setLineBreakMode(ui::LineBreakMode::ByTruncatingTail);
    label->setContentHuggingPriority(ui::layout::Priority::Required, ui::LayoutConstraintAxis::Vertical);
    label->setContentCompressionResistancePriority(ui::layout::Priority::Required, ui::LayoutConstraintAxis::Vertical);
    // A provisional width, replaced by the callers as soon as getLabelWidth gives a real one.
    label->setPreferredMaxLayoutWidth(120);
    label->setTextColor(theme.fontColorEvents);
    label->setText(text);
    label->setBackgroundColor(foundation::Color::clear());
    label->setFont(m_labelFont);
    label->setUserInteractionEnabled(true);
    // The label holds this handler and the box holds the label, so a strong pointer would keep the
    // box alive for ever.
    std::weak_ptr<DayView> weakSelf = std::static_pointer_cast<DayView>(shared_from_this());
    label->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weakSelf](ui::GestureRecognizer& tap) {
        if (auto self = weakSelf.lock())
            self->eventLabelTap(tap);
    }));
    // The tag is the entry's index in the day's event list; eventLabelTap and showEvent find the
    // event and the label by it.
    label->setTag(atIndex);
    toView.addSubview(label);

    auto marker = std::make_shared<ColorMarkerView>();
    marker->setColorMarker(withColor);
    marker->setTranslatesAutoresizingMaskIntoConstraints(false);
    toView.addSubview(marker);
    // Only a fixed box hides entries, so only there are the pairs recorded. Their order has to
    // match m_entries, as updateMoreLine counts by position.
    if (&toView == this && !m_isScrollable)
        m_entryViews.emplace_back(label, marker);

    const int32_t left = getDayViewLeftSpace(), right = getDayViewRightSpace();
    const double h = getLabelHeight();
    int32_t mh = m_colorMarkerHeight, ms = m_colorMarkerSpace;
    const int32_t n = m_maxNumberLines;
    // The marker sits in the box's left margin; a narrow margin (Sunday's half box with
    // large text) takes the gap first, then the marker, so the box does not cut it.
    if (mh + ms > left)
        ms = std::max(1, left - mh);
    // With a marker of 14, a gap of 4 and a margin of 10, the gap first drops to 1. 15 is still
    // too wide, so the marker shrinks to 9, and 9 + 1 fills the margin exactly.
    if (mh + ms > left)
        mh = std::max(2, left - ms);
    // Centres the marker on the entry's first line, not on the whole label: a line of 12 and a
    // marker of 6 give an offset of 3, cut to a whole number.
    const auto o = static_cast<int32_t>((h - mh) * 0.5);

    ui::ViewsDictionary views{{"colorMarker", marker}, {"eventLabel", label}};
    // The height of the full number of lines is only a wish at priority 300. The required hugging
    // and compression resistance set above win, so an entry with one line of text takes up one
    // line.
    addFormat(*label, format("V:[eventLabel(%d@300)]", static_cast<int32_t>(h * n)), views);
    // The leading gap is what remains of the margin, so the text always starts at `left`: with 20,
    // 6 and 2 the marker runs from 12 to 18 and the label begins at 20, in line with the ruled
    // lines.
    addFormat(toView, format("H:|-(%d)-[colorMarker(%d)]-(%d)-[eventLabel]-(%d)-|", left - mh - ms, mh, ms, right),
              views);
    std::string labelFormat, markerFormat;
    if (!withPreviousLabel) {
        labelFormat = "V:|[eventLabel]";
        markerFormat = format("V:|-(%d)-[colorMarker(%d)]", o, mh);
    } else {
        // Label and marker both hang from the previous label's bottom edge, which keeps the marker
        // on its own entry however many lines the text wraps to.
        views["previousLabel"] = withPreviousLabel;
        labelFormat = "V:[previousLabel][eventLabel]";
        markerFormat = format("V:[previousLabel]-(%d)-[colorMarker(%d)]", o, mh);
    }
    // Ties the last label to the bottom with a gap of 5, so the stacked entries can determine the
    // height of the scrolled content. At priority 750 it gives way to a required height.
    if (m_isScrollable && isLast)
        labelFormat += "-5@750-|";
    addFormat(toView, labelFormat, views);
    addFormat(toView, markerFormat, views);
    return label;
}

// --- Notifications ---

void DayView::addCalendarChangeNotifications() {
    // A second call would otherwise register everything twice and rebuild the box twice for each
    // change.
    if (!m_observers.empty())
        return;
    std::weak_ptr<DayView> weakSelf = std::static_pointer_cast<DayView>(shared_from_this());
    auto changed = [weakSelf](const foundation::Notification&) {
        if (auto self = weakSelf.lock())
            self->eventStoreChanged();
    };
    auto& center = foundation::NotificationCenter::defaultCenter();
    m_observers.push_back(center.addObserver(store::EventStore::kChangedNotification, nullptr, changed));
    m_observers.push_back(center.addObserver(CALENDAR_CHANGE_EVENT, nullptr, changed));
    m_observers.push_back(center.addObserver(QMK_CLOSE_ALL_EVENT, nullptr, [weakSelf](const foundation::Notification&) {
        if (auto self = weakSelf.lock())
            self->closeAll();
    }));
}

void DayView::eventStoreChanged() {
    // Selection changes may be posted from background work; rebuild once on the main thread.
    if (foundation::RunLoop::isMainThread() && !m_rebuildPosted) {
        updateEvents();
        return;
    }
    // The waiting rebuild reads the store when it runs, so it covers this change too.
    if (m_rebuildPosted)
        return;
    m_rebuildPosted = true;
    std::weak_ptr<DayView> weakSelf = std::static_pointer_cast<DayView>(shared_from_this());
    foundation::dispatch::main().async([weakSelf] {
        if (auto self = weakSelf.lock()) {
            // Cleared before the rebuild, so that a change reported while it runs is not swallowed
            // as already covered.
            self->m_rebuildPosted = false;
            self->updateEvents();
        }
    });
}

void DayView::closeAll() {
    auto page = m_page.lock();
    if (!page)
        return;
    // Takes pushed screens off the stack first, then whatever is presented over the page. Neither
    // step is animated, so the second does not have to wait for the first.
    if (auto nav = page->navigationController())
        nav->popToRootViewControllerAnimated(false);
    page->dismissViewControllerAnimated(false);
}

// --- Gestures ---

void DayView::makeLongPressRecognizer() {
    std::weak_ptr<DayView> weakSelf = std::static_pointer_cast<DayView>(shared_from_this());
    addGestureRecognizer(std::make_shared<ui::LongPressGestureRecognizer>([weakSelf](ui::GestureRecognizer& press) {
        if (auto self = weakSelf.lock())
            self->longPressDetected(press);
    }));
}

void DayView::longPressDetected(ui::GestureRecognizer& recognizer) {
    auto page = m_page.lock();
    if (!page)
        return;
    if (!EventStoreSingleton::isAuthorized()) {
        page->presentViewController(createAlertControllerNoPermission(), true);
        return;
    }
    // A long press also reports later states of the same touch; without this test one press would
    // add several items.
    if (recognizer.state() == ui::GestureRecognizerState::Began)
        addNewItem();
}

void DayView::eventLabelTap(ui::GestureRecognizer& recognizer) {
    auto label = recognizer.view();
    if (!label || !m_dateOfDay || !EventStoreSingleton::isAuthorized())
        return;
    auto index = label->tag();
    // The list is read again and indexed by the tag, which relies on getEventsForDate giving the
    // same order as when the label was built. The range test ignores a tap on an index the list no
    // longer has.
    auto events = EventStoreSingleton::sharedInstance()->getEventsForDate(*m_dateOfDay);
    if (index >= 0 && static_cast<size_t>(index) < events.size())
        editEvent(events[static_cast<size_t>(index)], label);
}

// Returns false when the event is not on this day, so the caller knows nothing was opened.
// Occurrences of a repeating event can share an identifier, so the one at `occurrence` wins and
// ends the search; failing that, the first with the identifier is used.
bool DayView::showEvent(const std::string& identifier, Date occurrence) {
    if (!m_dateOfDay || !EventStoreSingleton::isAuthorized())
        return false;
    auto events = EventStoreSingleton::sharedInstance()->getEventsForDate(*m_dateOfDay);
    int32_t found = -1;
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i]->calendarItemIdentifier() != identifier)
            continue;
        if (events[i]->occurrenceDate().value_or(events[i]->startDate()) == occurrence) {
            found = static_cast<int32_t>(i);
            break;
        }
        if (found < 0)
            found = static_cast<int32_t>(i);
    }
    if (found < 0)
        return false;
    // Its entry when shown, else the day box.
    std::shared_ptr<ui::View> anchor = shared_from_this();
    for (const auto& child : subviews())
        if (child->tag() == found && std::dynamic_pointer_cast<ui::Label>(child)) {
            anchor = child;
            break;
        }
    editEvent(events[static_cast<size_t>(found)], anchor);
    return true;
}

// `anchor` must be in the coordinates of the page's view, and the page must still exist; the
// callers see to both.
void DayView::presentAsPopover(const std::shared_ptr<ui::ViewController>& controller, const ui::Rect& anchor) {
    auto page = m_page.lock();
    controller->setPreferredContentSize({400, 1000});
    controller->setModalPresentationStyle(ui::ModalPresentationStyle::Popover);
    auto popover = controller->popoverPresentationController();
    popover->setPermittedArrowDirections(ui::PopoverArrowDirectionLeft | ui::PopoverArrowDirectionRight);
    popover->setSourceView(page->view());
    auto rect = anchor;
    // The arrow may only point left or right, so it sits at a side of the rectangle. Capping the
    // width keeps that side near the start of a wide box: one from 20 to 320 is anchored at 20 to
    // 120.
    if (rect.width() > 100)
        rect.size.width = 100;
    popover->setSourceRect(rect);
    popover->setDelegate(std::static_pointer_cast<DayView>(shared_from_this()));
    page->presentViewController(controller, true);
}

void DayView::editEvent(const std::shared_ptr<store::Event>& event, const std::shared_ptr<ui::View>& withUIView) {
    auto page = m_page.lock();
    if (!page)
        return;
    m_detail = std::make_shared<eventui::EventViewController>();
    m_detail->setEventStore(EventStoreSingleton::sharedInstance()->sharedEventStore());
    m_detail->setEvent(event);
    m_detail->setAllowsEditing(true);
    m_detail->setDelegate(std::static_pointer_cast<DayView>(shared_from_this()));
    if (isPad()) {
        auto nav = ui::NavigationController::initWithRootViewController(m_detail);
        // A frame is given in the superview's coordinates, so the conversion starts from the
        // superview and not from the view itself.
        auto anchor = withUIView->superview() ? withUIView->superview()->convertRect(withUIView->frame(), page->view().get())
                                              : withUIView->frame();
        presentAsPopover(nav, anchor);
    } else if (auto nav = page->navigationController()) {
        nav->pushViewController(m_detail, true);
    } else {
        page->presentViewController(ui::NavigationController::initWithRootViewController(m_detail), true);
    }
}

// Goes back to the screen below `controller`, which also removes anything above it: with page,
// viewer and editor on the stack, removing the viewer leaves the page. A controller that is the
// root or not on the stack is left alone, as there is nothing to go back to.
void DayView::popSpecificViewController(const std::shared_ptr<ui::ViewController>& controller,
                                        const std::shared_ptr<ui::NavigationController>& fromNavigationController) {
    if (!controller || !fromNavigationController)
        return;
    const auto& stack = fromNavigationController->viewControllers();
    auto it = std::find(stack.begin(), stack.end(), controller);
    if (it == stack.end() || it == stack.begin())
        return;
    fromNavigationController->popToViewController(*(it - 1), true);
}

void DayView::didCompleteWithAction(eventui::EventViewController& controller, eventui::EventViewAction action) {
    // This action leaves the viewer open; the others go on to close it.
    if (action == eventui::EventViewAction::Responded)
        return;
    if (action == eventui::EventViewAction::Deleted && !isPad()) {
        auto self = controller.shared_from_this();
        popSpecificViewController(self, controller.navigationController());
        return;
    }
    // A popover (or a modal stand-in on a phone without navigation) closes; a pushed viewer pops.
    if (auto presenting = controller.presentingViewController())
        presenting->dismissViewControllerAnimated(false);
    else if (auto nav = controller.navigationController(); nav && !isPad())
        popSpecificViewController(controller.shared_from_this(), nav);
}

// --- New items ---

void DayView::addEventView() {
    auto page = m_page.lock();
    if (!page || !m_dateOfDay)
        return;
    auto eventStore = EventStoreSingleton::sharedInstance()->sharedEventStore();
    auto editor = std::make_shared<eventui::EventEditViewController>();
    editor->setEventStore(eventStore);
    auto event = store::Event::eventWithEventStore(eventStore);
    // The new event starts an hour after the box's date at the current hour. In hour 14 the offset
    // is 1; in hour 23 it is 0, since another hour would move the start into the next day.
    auto start = CalendarUtil::addHours(CalendarUtil::currentHour() == 23 ? 0 : 1,
                                        CalendarUtil::getDateWithCurrentHour(*m_dateOfDay));
    event->setStartDate(start);
    event->setEndDate(start.addingTimeInterval(3600));
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // Presence is tested first, so an unset preference adds no alarm, whatever number would be
    // read for it. A stored 15 gives an offset of -900 seconds, 0 an alarm at the start itself,
    // and -1 none.
    if (defaults.objectForKey("pref_defaultAlertTime")) {
        auto minutes = defaults.integerForKey("pref_defaultAlertTime");
        if (minutes != -1)
            event->addAlarm(store::Alarm::alarmWithRelativeOffset(-60.0 * static_cast<double>(minutes)));
    }
    editor->setEvent(event);
    editor->setEditViewDelegate(std::static_pointer_cast<DayView>(shared_from_this()));
    // The editor's Cancel and Add live in a navigation bar, so it comes in a navigation controller.
    auto nav = ui::NavigationController::initWithRootViewController(editor);
    if (isPad()) {
        auto anchor = superview() ? superview()->convertRect(frame(), page->view().get()) : frame();
        presentAsPopover(nav, anchor);
    } else {
        page->presentViewController(nav, true);
    }
}

void DayView::addReminderView() {
    auto page = m_page.lock();
    auto storyboard = m_storyboard.lock();
    if (!page || !storyboard || !m_dateOfDay)
        return;
    // The cast gives null when the storyboard holds another class under this name; then nothing is
    // shown.
    auto editor = std::dynamic_pointer_cast<ReminderEditViewController>(
        storyboard->instantiateViewControllerWithIdentifier("ReminderEditView"));
    if (!editor)
        return;
    editor->setModalPresentationStyle(ui::ModalPresentationStyle::OverCurrentContext);
    editor->setDelegate(std::static_pointer_cast<DayView>(shared_from_this()));
    // One set of components, marked with the device's time zone, serves as both due and start
    // date, so the two cannot differ.
    auto components = CalendarUtil::componentsFromDate(*m_dateOfDay);
    components.timeZone = foundation::TimeZone::system().identifier();
    auto eventStore = EventStoreSingleton::sharedInstance()->sharedEventStore();
    auto reminder = store::Reminder::reminderWithEventStore(eventStore);
    reminder->setDueDateComponents(components);
    reminder->setStartDateComponents(components);
    reminder->setCalendar(EventStoreSingleton::sharedInstance()->getSingleCalendar());
    editor->setReminder(reminder);
    auto nav = ui::NavigationController::initWithRootViewController(editor);
    if (isPad()) {
        auto anchor = superview() ? superview()->convertRect(frame(), page->view().get()) : frame();
        presentAsPopover(nav, anchor);
    } else {
        page->presentViewController(nav, true);
    }
}

namespace {

// Closes an editor from its presenter: the editor itself would only dismiss the alert still fading out over it.
std::function<void()> closingEditor(std::weak_ptr<ui::ViewController> weakEditor) {
    // The step may run after the editor has gone, so it holds the editor weakly and then does
    // nothing.
    return [weakEditor] {
        if (auto e = weakEditor.lock()) {
            if (auto presenter = e->presentingViewController())
                presenter->dismissViewControllerAnimated(true);
            else
                e->dismissViewControllerAnimated(true);
        }
    };
}

} // namespace

void DayView::didCompleteWithAction(ReminderEditViewController& editor, int64_t action) {
    auto eventStore = EventStoreSingleton::sharedInstance()->sharedEventStore();
    auto reminder = editor.reminder();
    auto shown = std::static_pointer_cast<ui::ViewController>(editor.shared_from_this());
    // Any other action, or a missing reminder or store, closes the editor without writing
    // anything.
    if (!reminder || !eventStore ||
        (action != ReminderEditActionDone && action != ReminderEditActionDeleteConfirmed)) {
        editor.dismissViewControllerAnimated(true);
        return;
    }
    // The editor closes once the change is on disk; until then it stays with the alert.
    std::weak_ptr<ui::ViewController> weakEditor = shown;
    auto close = closingEditor(weakEditor);
    const bool removing = action == ReminderEditActionDeleteConfirmed;
    // The steps and the Operation passed to perform below are chosen by the same flag and have to
    // agree.
    auto steps = removing ? eventui::WriteOutcome::reminderRemoval(eventStore, reminder)
                          : eventui::WriteOutcome::reminderSave(eventStore, reminder);
    steps.editing = true;
    steps.landed = close;
    steps.discarded = close; // the day shows what the store holds
    eventui::WriteOutcome::perform(shown, removing ? eventui::WriteOutcome::Operation::DeleteReminder
                                                   : eventui::WriteOutcome::Operation::SaveReminder,
                                   std::move(steps));
}

store::CalendarPtr DayView::defaultCalendarForNewEvents(eventui::EventEditViewController&) {
    return EventStoreSingleton::sharedInstance()->getDefaultCalendarFromStore();
}

void DayView::didCompleteWithAction(eventui::EventEditViewController& controller,
                                    eventui::EventEditViewAction action) {
    auto eventStore = controller.eventStore();
    auto event = controller.event();
    auto shown = std::static_pointer_cast<ui::ViewController>(controller.shared_from_this());
    // Cancelling ends here, before any step is prepared, so the store is not written to.
    if (!eventStore || !event || action == eventui::EventEditViewAction::Canceled) {
        controller.dismissViewControllerAnimated(true);
        return;
    }
    std::weak_ptr<ui::ViewController> weakEditor = shown;
    auto close = closingEditor(weakEditor);
    const bool removing = action == eventui::EventEditViewAction::Deleted;
    // Unlike a reminder, an event carries the editor's span into both the removal and the save, so
    // the choice made there applies to either.
    auto steps = removing ? eventui::WriteOutcome::eventRemoval(eventStore, event, controller.span())
                          : eventui::WriteOutcome::eventSave(eventStore, event, controller.span());
    steps.editing = true;
    steps.landed = close;
    steps.discarded = close; // nothing of it is on disk, and the day shows what is
    eventui::WriteOutcome::perform(shown, removing ? eventui::WriteOutcome::Operation::DeleteEvent
                                                   : eventui::WriteOutcome::Operation::SaveEvent,
                                   std::move(steps));
}

std::shared_ptr<ui::AlertController> DayView::createAlertControllerNoPermission() {
    auto alert = ui::AlertController::alertControllerWithTitle(foundation::localizedString("NO_ACCESS_TITLE"),
                                                               foundation::localizedString("NO_ACCESS_MESSAGE"),
                                                               ui::AlertControllerStyle::Alert);
    // The alert holds its action's handler, so a strong pointer inside it would keep the alert
    // alive after it closes.
    std::weak_ptr<ui::AlertController> weakAlert = alert;
    alert->addAction(ui::AlertAction::actionWithTitle("OK", ui::AlertActionStyle::Default, [weakAlert](ui::AlertAction&) {
        if (auto shown = weakAlert.lock())
            shown->dismissViewControllerAnimated(true);
        ui::Application::sharedApplication().openURL(ui::Application::OpenSettingsURLString);
    }));
    return alert;
}

// --- Layout and drawing ---

void DayView::updateConstraints() {
    ui::View::updateConstraints();
    // How a label wraps, and so its height, depends on this width, so it is set again whenever
    // constraints are updated, for instance after new entries. Only direct subviews are reached;
    // labels put into another view keep the width they were built with.
    const auto width = getLabelWidth();
    for (const auto& subview : subviews())
        if (auto label = std::dynamic_pointer_cast<ui::Label>(subview))
            label->setPreferredMaxLayoutWidth(width);
}

void DayView::drawRect(ui::GraphicsContext& ctx, const ui::Rect& rect) {
    ui::View::drawRect(ctx, rect);
    const double h = getLabelHeight();
    // A font without a line height would make the division below fail to give a usable count.
    if (h <= 0)
        return;
    // Whole lines only: a box 100 high with lines of 12 gets 8 rules.
    const auto count = static_cast<int32_t>(bounds().height() / h);
    const double descender = m_labelFont.descender();
    // The fraction is cut off, so a box 187.6 wide is ruled as if it were 187 wide.
    const auto width = static_cast<double>(static_cast<int32_t>(bounds().width()));
    ui::ScopedGState state(ctx);
    ctx.setStrokeColor(ThemeManagerSingleton::sharedInstance().getCurrentTheme()->lineColor);
    // The rules keep the pitch of the entries' text lines. The descender shifts each one from the
    // bottom of its row: with a height of 12 and a descender of -2.5 they lie at 9.5, 21.5 and so
    // on.
    for (int32_t i = 0; i < count; ++i)
        drawLine(ctx, (i + 1) * h + descender, width);
}

// Uses the same margins as the labels, so rules and text share their edges: in a Sunday box 150
// wide with a space of 20, the line runs from 10 to 130.
void DayView::drawLine(ui::GraphicsContext& ctx, double withYpos, double andWidth) {
    ui::BezierPath path;
    path.moveToPoint({static_cast<double>(getDayViewLeftSpace()), withYpos});
    path.addLineToPoint({andWidth - getDayViewRightSpace(), withYpos});
    path.setLineWidth(0.5);
    ctx.strokePath(path);
}
