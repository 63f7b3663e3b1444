/*
 * Builds lines of text for calendar events, from a single row up to a span of days.
 * eventsOfToday() and dayLines() check for authorization before they read through the shared
 * EventStoreSingleton, and come back without events when it is missing. rowText() formats one
 * event against a given day, both for dayLines() and for outside callers. requestAccess() is the
 * separate step that asks for permission and renews the store after a grant.
 */
#include "widget/TodayRows.h"

#include "app/search/SearchOrder.h"
#include "app/search/TitleMatcher.h"
#include "core/CalendarUtil.h"
#include "core/EventStoreSingleton.h"
#include "platform/foundation/Platform.h"

#include <algorithm>
#include <optional>

namespace TodayRows {

namespace {

// Every line or paragraph break becomes one space, so a row is one paragraph.
std::string flattenLineBreaks(const std::string& text) {
    // Works on bytes. Parts of a multi-byte UTF-8 character are 0x80 or above, so the first test
    // cannot hit inside one; its range also takes in vertical tab and form feed. The length checks
    // let a sequence cut off at the end of the text fall through and be copied as it is.
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x0A && c <= 0x0D) {
            out += ' ';
            i += 1;
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            out += ' '; // U+0085 next line
            i += 2;
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            out += ' '; // U+2028 line separator, U+2029 paragraph separator
            i += 3;
        } else {
            out += text[i];
            i += 1;
        }
    }
    return out;
}

} // namespace

std::string dateLine() {
    return CalendarUtil::getCurrentDateNormalStyleWithoutYear();
}

std::string rowText(const store::Event& event, foundation::Date today) {
    std::string time;
    std::string gap;
    // The time appears only in the row for the day the event starts: one running from 22:00 to
    // 02:00 has it on the first day and just dot and title on the second. The gap is set together
    // with the time, so a row without one has no double space.
    if (!event.isAllDay() && CalendarUtil::isSameDay(event.startDate(), today)) {
        time = CalendarUtil::getTimeFor(event.startDate());
        gap = " ";
    }
    // A row shows a few lines at most; a huge title (a pasted document) is cut long before
    // measuring it could stall the widget.
    std::string title = event.title();
    if (title.size() > MaxTitleBytes) {
        // title[cut] is the first byte to be dropped. If it continues a character, the cut moves
        // back to that character's first byte: with a three-byte character at bytes 999 to 1001,
        // cut goes from 1000 to 999 and the whole character is left out.
        size_t cut = MaxTitleBytes;
        while (cut > 0 && (static_cast<unsigned char>(title[cut]) & 0xC0) == 0x80)
            --cut; // not inside a UTF-8 sequence
        title = title.substr(0, cut) + "\u2026";
    }
    // "● %@%@%@%@": time, an empty text, gap, title.
    return flattenLineBreaks("\u25CF " + time + std::string() + gap + title);
}

std::optional<std::vector<EventPtr>> eventsOfToday() {
    // An empty optional means no access, while an empty list means a day without events; callers
    // tell the two apart.
    if (!EventStoreSingleton::isAuthorized())
        return std::nullopt;
    return EventStoreSingleton::sharedInstance()->getEventsForDate(CalendarUtil::getTodayMidnight());
}

std::vector<std::string> dayLines(foundation::Date first, int days, const std::string& search) {
    std::vector<std::string> lines;
    if (!EventStoreSingleton::isAuthorized() || days <= 0)
        return lines;
    auto shared = EventStoreSingleton::sharedInstance();
    auto calendars = shared->getCalendarArray();
    // Holds days + 1 midnights, so that day d runs from bounds[d] up to, but not including,
    // bounds[d + 1]. The store is then asked once for the whole span instead of once per day.
    std::vector<foundation::Date> bounds{CalendarUtil::normalizeToMidnight(first)};
    for (int d = 0; d < days; ++d)
        bounds.push_back(CalendarUtil::getNextDayForDate(bounds.back()));
    std::vector<EventPtr> events;
    if (!calendars.empty()) {
        const auto& store = shared->sharedEventStore();
        events = store->eventsMatchingPredicate(store->predicateForEventsWithStartDate(bounds.front(), bounds.back(), calendars));
        // Stable, so events with equal starts keep the order in which the store returned them.
        std::stable_sort(events.begin(), events.end(),
                         [](const EventPtr& a, const EventPtr& b) { return a->compareStartDateWithEvent(*b) < 0; });
    }
    const TitleMatcher matcher(search);
    if (!matcher.isEmpty()) {
        // Found events as the planner lists them: each once, under the day it starts.
        std::erase_if(events, [&](const EventPtr& e) { return !e || !matcher.matches(e->title()); });
        SearchOrder::sortNewestDayFirst(events);
        // Empty at first, which differs from any day, so the first event always gets a date line.
        // Later ones get one only when the day changes, which relies on the sort above keeping a
        // day's events together.
        std::optional<foundation::Date> shownDay;
        for (const auto& e : events) {
            const foundation::Date day = CalendarUtil::normalizeToMidnight(e->startDate());
            if (shownDay != day) {
                lines.push_back(CalendarUtil::getDateFullStyle(day));
                shownDay = day;
            }
            lines.push_back(rowText(*e, day));
        }
        return lines;
    }
    for (int d = 0; d < days; ++d) {
        const foundation::Date day = bounds[size_t(d)], next = bounds[size_t(d) + 1];
        std::vector<std::string> rows;
        // An event that ends exactly at midnight is not repeated on the day that begins there,
        // since day < endDate fails and it started earlier. One without length at that midnight is
        // listed there through the second condition.
        for (const auto& e : events) {
            // On the days it overlaps; one without length on the day it starts.
            if (e && e->startDate() < next && (day < e->endDate() || !(e->startDate() < day)))
                rows.push_back(rowText(*e, day));
        }
        if (rows.empty() && !matcher.isEmpty())
            continue;
        // Without a search, a day with no events still gets its date line.
        lines.push_back(CalendarUtil::getDateFullStyle(day));
        lines.insert(lines.end(), rows.begin(), rows.end());
    }
    return lines;
}

void requestAccess() {
    if (EventStoreSingleton::isAuthorized())
        return;
    // Captures nothing, so the answer may arrive at any later time without depending on a caller
    // that is still alive.
    auto completion = [](bool granted) {
        if (granted)
            EventStoreSingleton::renew();
    };
    auto eventStore = EventStoreSingleton::sharedInstance()->sharedEventStore();
    if (foundation::Platform::systemVersion() >= 17)
        eventStore->requestFullAccessToEventsWithCompletion(completion);
    else
        eventStore->requestAccessToEntityType(ENTITY_TYPE_QMK, completion);
}

} // namespace TodayRows
