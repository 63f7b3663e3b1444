/*
 * Keeps a snapshot of today's date line and events and hands it out as lines, fields or a summary.
 * create() subscribes to changes and loads the first snapshot; after that, update() or a
 * notification refreshes it through reload(), and a notification also calls the host's change
 * handler. The const getters format the stored events without fetching them again. close() ends
 * the cycle by dropping the subscriptions, the events and the shared store.
 */
#include "widget/TodayText.h"

#include "widget/TodayFields.h"

#include "core/CalendarUtil.h"
#include "core/EventStoreSingleton.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"

std::shared_ptr<TodayText> TodayText::create() {
    auto text = std::shared_ptr<TodayText>(new TodayText());
    // observe() calls shared_from_this(), which needs a shared_ptr that already owns the object,
    // so it cannot move into the constructor.
    text->observe();
    text->reload();
    return text;
}

TodayText::TodayText() : m_lastToday(foundation::Clock::now()) {}

TodayText::~TodayText() = default;

void TodayText::observe() {
    auto& center = foundation::NotificationCenter::defaultCenter();
    // The handler holds a weak pointer so that a subscription does not keep the object alive. It
    // is locked only when the work runs, because a call queued for the main thread may arrive
    // after the object is gone.
    std::weak_ptr<TodayText> weak = shared_from_this();
    auto handler = [weak](const foundation::Notification&) {
        auto changed = [weak] {
            if (auto me = weak.lock()) {
                me->reload();
                if (me->m_changed)
                    me->m_changed();
            }
        };
        // Settings may be written from another thread; the host's loop is the main thread's.
        if (foundation::RunLoop::isMainThread())
            changed();
        else
            foundation::dispatch::main().async(changed);
    };
    if (EventStoreSingleton::isAuthorized())
        m_observers.push_back(center.addObserver(store::EventStore::kChangedNotification, nullptr, handler));
    m_observers.push_back(center.addObserver(CALENDAR_CHANGE_EVENT, nullptr, handler));
    m_observers.push_back(center.addObserver(foundation::UserDefaults::didChangeNotification, nullptr, handler));
}

void TodayText::update() {
    TodayRows::requestAccess();
    // lines() shows start times only for events starting on this day, so it moves to the present
    // with each update.
    m_lastToday = foundation::Clock::now();
    reload();
}

void TodayText::reload() {
    m_dateLine = TodayRows::dateLine();
    // Without access the previous events stay in place rather than being cleared. m_events is
    // therefore empty only before the first successful load and after close().
    if (auto events = TodayRows::eventsOfToday())
        m_events = std::move(events);
}

std::vector<std::string> TodayText::lines() const {
    std::vector<std::string> lines{m_dateLine};
    if (m_events)
        for (const auto& event : *m_events)
            if (event)
                lines.push_back(TodayRows::rowText(*event, m_lastToday));
    return lines;
}

std::vector<widgethost::WidgetTextEvent> TodayText::events() const {
    std::vector<widgethost::WidgetTextEvent> fields;
    if (m_events)
        for (const auto& event : *m_events)
            if (event)
                fields.push_back(TodayFields::fieldsOf(*event));
    return fields;
}

widgethost::WidgetTextSummary TodayText::summary() const {
    size_t overdue = 0;
    // Reminders are counted only once events have been loaded; otherwise the summary reports no
    // access and the count would go unused. A count that is not available is taken as zero.
    if (m_events)
        overdue = EventStoreSingleton::sharedInstance()->countDueAndNotCompletedReminders().value_or(0);
    return TodayFields::summarize(m_events, foundation::Clock::now(), m_dateLine, overdue);
}

void TodayText::close() {
    // Subscriptions go first, so that no new notification starts a reload while the rest is being
    // let go.
    m_observers.clear();
    m_events.reset(); // events hold the store's records
    EventStoreSingleton::release();
}

std::vector<std::string> TodayText::dayLines(int days, const std::string& search) {
    if (search.empty())
        return TodayRows::dayLines(foundation::Clock::now(), days);
    // A search looks a year back and a year ahead, like the planner's.
    const auto today = CalendarUtil::getTodayMidnight();
    // In a search the days argument plays no part; the span comes from the two dates a year either
    // side of today.
    const auto first = CalendarUtil::getPreviousYearForDate(today);
    const auto span = CalendarUtil::getDaysBetweenStart(first, CalendarUtil::getNextYearForDate(today));
    return TodayRows::dayLines(first, int(span), search);
}
