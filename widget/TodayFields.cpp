/*
 * Turns an event into separate one-line fields, and boils a day down to one text, a state word and
 * the time of the next change. fieldsOf() handles a single event, while summarize() walks the list
 * once and takes its wording from TodayRows::rowText, so that text is cut and flattened like a
 * row. Neither keeps anything between calls.
 */
#include "widget/TodayFields.h"

#include "core/CalendarUtil.h"
#include "platform/store/Calendar.h"

namespace TodayFields {

namespace {

// Line and paragraph breaks become spaces: a field stays on its line.
std::string oneLine(std::string text) {
    // The pair "\r\n" is tried first so that it becomes one space: "A\r\nB" gives "A B". With "\n"
    // ahead of it, the same pair would leave two.
    for (const char* breaks : {"\r\n", "\n", "\r", "\u0085", "\u2028", "\u2029"}) {
        const std::string b = breaks;
        for (size_t at = text.find(b); at != std::string::npos; at = text.find(b, at + 1))
            text.replace(at, b.size(), " ");
    }
    return text;
}

// The event's row without the widget's dot in front.
std::string rowWithoutDot(const store::Event& event, foundation::Date now) {
    std::string row = TodayRows::rowText(event, now);
    static const std::string dot = "\u25CF ";
    return row.rfind(dot, 0) == 0 ? row.substr(dot.size()) : row;
}

} // namespace

widgethost::WidgetTextEvent fieldsOf(const store::Event& event) {
    widgethost::WidgetTextEvent fields;
    if (!event.isAllDay()) {
        fields.startTime = CalendarUtil::getTimeFor(event.startDate());
        fields.endTime = CalendarUtil::getTimeFor(event.endDate());
    }
    fields.title = oneLine(event.title());
    if (const auto& calendar = event.calendar())
        fields.calendar = oneLine(calendar->title());
    fields.location = oneLine(event.location());
    return fields;
}

widgethost::WidgetTextSummary summarize(const std::optional<std::vector<TodayRows::EventPtr>>& events,
                                        foundation::Date now, const std::string& dateLine, size_t overdue) {
    widgethost::WidgetTextSummary summary{dateLine, "no-access", 0};
    if (!events)
        return summary;
    const store::Event *current = nullptr, *next = nullptr, *allDay = nullptr;
    // Zero means that no change lies ahead. sooner() keeps the earliest boundary strictly after
    // now: at 10:00, events of 9:00-11:00 and 10:30-12:00 give 10:30.
    double changesAt = 0;
    const auto sooner = [&](foundation::Date at) {
        if (now < at && (changesAt == 0 || at.timeIntervalSince1970() < changesAt))
            changesAt = at.timeIntervalSince1970();
    };
    for (const auto& event : *events) {
        if (!event)
            continue;
        if (event->isAllDay()) {
            if (!allDay)
                allDay = event.get();
            continue;
        }
        // The start counts as inside and the end as outside, so an event ending exactly at now is
        // over and one without length is never current. Of several running events the first in the
        // list is kept, but next is the earliest start whatever the list's order.
        const bool started = !(now < event->startDate());
        const bool ended = !(now < event->endDate());
        if (started && !ended && !current)
            current = event.get();
        else if (!started && (!next || event->startDate() < next->startDate()))
            next = event.get();
        sooner(event->startDate());
        sooner(event->endDate());
    }
    const store::Event* shown = current ? current : next ? next : allDay;
    if (shown)
        summary.text = rowWithoutDot(*shown, now);
    // Overdue outranks a running event. An all-day event can supply the text, yet the state stays
    // free.
    summary.state = overdue > 0 ? "overdue" : current ? "busy" : "free";
    summary.changesAt = changesAt;
    return summary;
}

} // namespace TodayFields
