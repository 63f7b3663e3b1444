// The store's alarms laid out in time, for the program that rings them.

#include "platform/store/EventStore.h"
#include "platform/store/Recurrence.h"
#include "platform/store/StoreState.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace store {

using namespace detail;

namespace {

// Every other action is passed over in both ring and reachOf, so an item holding only such alarms
// is still visited but adds nothing to the result.
bool rings(const AlarmTrigger& t) {
    return t.action == AlarmTrigger::Action::Display || t.action == AlarmTrigger::Action::Audio;
}

// Rounds down to a whole second, also before 1970 (-0.5 becomes -1), for use in alarm keys. The
// finite check comes first because converting NaN or infinity to an integer is undefined.
std::string secondsText(double s) {
    return std::isfinite(s) ? std::to_string(static_cast<int64_t>(std::floor(s))) : "x";
}

// Lays out the ringings of one component's alarms that fall in [from, to).
class Collector {
public:
    // Item, zone and output list are held by reference, so all three must outlive the collector.
    Collector(const ItemRecord& item, const Zone& local, double from, double to, std::vector<RingingAlarm>& out)
        : m_item(item), m_local(local), m_from(from), m_to(to), m_out(out) {}

    // `start`/`end` are the occurrence's (NaN when the item has no time);
    // `occurrence` its original start for a series.
    void ring(const ComponentRecord& c, double start, double end, bool allDay, std::optional<double> occurrence,
              bool relativeOnly, bool absoluteOnly) {
        // The two flags let a series ring its absolute alarms once and its relative ones per
        // occurrence; with both false every DISPLAY or AUDIO trigger is taken.
        for (const AlarmTrigger& t : c.triggers) {
            if (!rings(t) || (relativeOnly && t.absolute) || (absoluteOnly && !t.absolute)) {
                continue;
            }
            double first = 0;
            if (t.absolute) {
                first = t.absolute->instant(m_local);
            } else {
                // Without a finite anchor a relative alarm has no moment to ring and is skipped,
                // while an absolute one on the same item still rings.
                const double anchor = t.relatedToEnd ? end : start;
                if (!std::isfinite(anchor)) {
                    continue;
                }
                first = anchor + static_cast<double>(t.offsetSeconds);
            }
            // The repeat count is the number of extra ringings, hence the <=. An anchor at 10:00
            // with offset -900, repeat 2 and 300 seconds between gives 09:45, 09:50 and 09:55,
            // each tested against the range on its own.
            for (int32_t k = 0; k <= t.repeat; ++k) {
                const double at = first + static_cast<double>(k) * static_cast<double>(t.repeatSeconds);
                // The range is half open: a ringing exactly at its end belongs to the next range,
                // so adjoining ranges neither repeat nor lose it. The negated test also rejects
                // NaN.
                if (at < m_from || !(at < m_to)) {
                    continue;
                }
                RingingAlarm a;
                a.itemIdentifier = m_item.identifier;
                a.calendarIdentifier = m_item.calendarId;
                a.type = m_item.type;
                a.title = c.summary;
                a.location = c.location;
                a.fireDate = foundation::Date::fromSecondsSince1970(at);
                // An item without a start shows the ringing time as its start, and one without an
                // end shows its start as its end, so both dates are always filled.
                a.hasTime = std::isfinite(start);
                a.startDate = foundation::Date::fromSecondsSince1970(a.hasTime ? start : at);
                a.endDate = foundation::Date::fromSecondsSince1970(std::isfinite(end) ? end : a.startDate.timeIntervalSince1970());
                a.allDay = allDay;
                if (occurrence) {
                    a.occurrenceDate = foundation::Date::fromSecondsSince1970(*occurrence);
                }
                a.sound = t.action == AlarmTrigger::Action::Audio;
                a.repetition = k;
                // What the alarm is and when it rings: the same ringing keeps its key, a moved one gets a new one.
                a.key = m_item.identifier + "|" + (occurrence ? secondsText(*occurrence) : "-") + "|" +
                        std::to_string(static_cast<int>(t.action)) + (t.relatedToEnd ? "E" : "S") +
                        (t.absolute ? "A" : std::to_string(t.offsetSeconds)) + "|" + std::to_string(k) + "|" +
                        secondsText(at);
                m_out.push_back(std::move(a));
            }
        }
    }

private:
    const ItemRecord& m_item;
    const Zone& m_local;
    double m_from, m_to;
    std::vector<RingingAlarm>& m_out;
};

// How far before and after an occurrence's start its relative alarms reach.
void reachOf(const ComponentRecord& c, double length, double& before, double& after) {
    // Both results only grow from what the caller passes in. An offset of -900 with two repeats
    // 300 seconds apart spans -900 to -300, so before becomes 900 and after stays as it was. An
    // alarm at the end of a one-hour event gives after 3600.
    for (const AlarmTrigger& t : c.triggers) {
        if (!rings(t) || t.absolute) {
            continue;
        }
        const double lo = static_cast<double>(t.offsetSeconds) + (t.relatedToEnd ? std::max(0.0, length) : 0.0);
        const double hi = lo + static_cast<double>(t.repeat) * static_cast<double>(t.repeatSeconds);
        before = std::max(before, -lo);
        after = std::max(after, hi);
    }
}

// Rings the master's absolute alarms once, its relative ones on each plain occurrence, and then
// each override's own alarms. A master without a start ends the work at once, overrides included.
void collectEvent(const ItemRecord& item, uint32_t index, const Zone& local, double from, double to,
                  std::vector<RingingAlarm>& out) {
    Collector collect(item, local, from, to, out);
    const ComponentRecord& m = item.master;
    if (!m.start) {
        return;
    }
    double start = 0, end = 0;
    spanOf(m, local, start, end);
    // With orphan overrides the item is not treated as a series: nothing is expanded and its
    // ringings carry no occurrence date.
    const bool recurring = m.recurs() && !item.orphanOverrides;
    if (!m.cancelled && !m.triggers.empty()) {
        // An absolute alarm names one fixed moment, so it is laid out once with the first
        // occurrence's times; doing it per occurrence would ring it again for each of them.
        collect.ring(m, start, end, m.start->isDate(), recurring ? std::optional<double>(start) : std::nullopt,
                     false, true);
        double before = 0, after = 0;
        reachOf(m, end - start, before, after);
        if (!recurring) {
            collect.ring(m, start, end, m.start->isDate(), std::nullopt, true, false);
        } else {
            // Occurrences whose alarms may ring in the range; a hostile reach stays bounded.
            before = std::min(before, 400 * 86400.0);
            after = std::min(after, 400 * 86400.0);
            std::vector<Occurrence> found;
            // An occurrence can ring in the range only if it starts between from - after and to +
            // before. With an alarm 900 seconds ahead, starts up to 901 seconds past the end are
            // expanded, the extra second being margin. The collector still checks each exact time.
            expandSeries(item, index, local, from - after - 1, to + before + 1, found);
            for (const Occurrence& o : found) {
                // Overridden occurrences are left to the loop below, since an override carries its
                // own alarms, or none, in place of the master's.
                if (o.overrideIndex < 0) {
                    collect.ring(m, o.start, o.end, m.start->isDate(), o.originalStart, true, false);
                }
            }
        }
    }
    // This runs even when the master is cancelled or has no alarms. No window is needed, as each
    // override is one occurrence and the collector drops what falls outside the range.
    for (const ComponentRecord& o : item.overrides) {
        if (!o.start || o.cancelled || o.triggers.empty()) {
            continue;
        }
        spanOf(o, local, start, end);
        std::optional<double> occurrence;
        // The original start, not the moved one, identifies the occurrence, matching what expanded
        // occurrences pass.
        if (!item.orphanOverrides && o.recurrenceId) {
            occurrence = o.recurrenceId->instant(local);
        }
        collect.ring(o, start, end, o.start->isDate(), occurrence, false, false);
    }
}

void collectReminder(const ItemRecord& item, const Zone& local, double from, double to, std::vector<RingingAlarm>& out) {
    const ComponentRecord& m = item.master;
    if (m.completed || m.cancelled || m.triggers.empty()) {
        return;
    }
    // NaN marks a missing time: ring then skips relative alarms and keeps absolute ones.
    const double nan = std::nan("");
    const double due = m.due ? m.due->instant(local) : nan;
    const double start = m.start ? m.start->instant(local) : nan;
    // A task's alarm is relative to its start, or to its due when it has no
    // start (as its writers mean it); RELATED=END is the due.
    const double anchorStart = m.start ? start : due;
    // Each anchor falls back on the other date, so a relative alarm is lost only when the task has
    // neither.
    const double anchorEnd = m.due ? due : start;
    const auto& shown = m.due ? m.due : m.start;
    // The notification shows the due, the alarms count from their anchors.
    for (const AlarmTrigger& t : m.triggers) {
        // Each trigger gets a component of its own because its anchor depends on the trigger. Only
        // summary, location and triggers are copied, as ring reads nothing else from the
        // component.
        ComponentRecord one;
        one.summary = m.summary;
        one.location = m.location;
        one.triggers = {t};
        std::vector<RingingAlarm> rung;
        Collector single(item, local, from, to, rung);
        single.ring(one, t.relatedToEnd ? anchorEnd : anchorStart, t.relatedToEnd ? anchorEnd : anchorStart,
                    shown && shown->isDate(), std::nullopt, false, false);
        // Replaces the anchor that ring stored as the shown time. A task starting 09:00 and due
        // 17:00 with an alarm 30 minutes before its start rings at 08:30 but shows 17:00.
        for (auto& a : rung) {
            a.hasTime = static_cast<bool>(shown);
            if (shown) {
                a.startDate = a.endDate = foundation::Date::fromSecondsSince1970(m.due ? due : start);
            }
            out.push_back(std::move(a));
        }
    }
}

} // namespace

std::vector<RingingAlarm> EventStore::alarmsRingingBetween(foundation::Date fromDate, foundation::Date toDate,
                                                           const std::optional<std::vector<std::string>>& calendars,
                                                           double reach) const {
    std::vector<RingingAlarm> out;
    const double from = fromDate.timeIntervalSince1970();
    const double to = toDate.timeIntervalSince1970();
    // Written as a negation so that a NaN bound, like an empty or reversed range, gives an empty
    // result.
    if (!(to > from) || !authorized()) {
        return out;
    }
    std::shared_ptr<const Snapshot> snap;
    if (!m_state->watch && !m_state->current()) {
        snap = m_state->alarmsFromIndex(from - reach, to + reach);
    }
    // Reached when a snapshot is already loaded, when the store watches, or when the index gave no
    // answer.
    if (!snap) {
        ensureLoaded();
        snap = m_state->current();
    }
    auto local = ZoneResolver::local();
    for (uint32_t i = 0; i < snap->items.size(); ++i) {
        const auto& item = snap->items[i];
        // Empty slots are skipped but still counted, because expandSeries is given the item's
        // position in the snapshot.
        if (!item) {
            continue;
        }
        // An absent list means all calendars, whereas a present but empty one matches none.
        if (calendars && std::find(calendars->begin(), calendars->end(), item->calendarId) == calendars->end()) {
            continue;
        }
        // Items without alarms are dropped here, before any series is expanded.
        bool any = !item->master.triggers.empty();
        for (const auto& o : item->overrides) {
            any = any || !o.triggers.empty();
        }
        if (!any) {
            continue;
        }
        if (item->type == EntityType::Event) {
            collectEvent(*item, i, *local, from, to, out);
        } else {
            collectReminder(*item, *local, from, to, out);
        }
    }
    // Ties in time are ordered by key, which keeps the order stable and puts equal ringings side
    // by side, as std::unique compares neighbours only.
    std::sort(out.begin(), out.end(), [](const RingingAlarm& a, const RingingAlarm& b) {
        if (a.fireDate != b.fireDate) {
            return a.fireDate < b.fireDate;
        }
        return a.key < b.key;
    });
    // One ringing once, even when two alarms say the same.
    out.erase(std::unique(out.begin(), out.end(), [](const RingingAlarm& a, const RingingAlarm& b) { return a.key == b.key; }),
              out.end());
    return out;
}

} // namespace store
