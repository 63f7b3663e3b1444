#include "platform/store/Recurrence.h"

#include <libical/ical.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

namespace store::detail {

namespace {

const Zone& zoneOf(const TimeValue& v, const Zone& local) {
    return v.kind == TimeValue::Kind::Zoned && v.zone ? *v.zone : local;
}

// End of an occurrence starting at wall `startWall` (in `zone`), for the
// component's length: whole days for dates, exact seconds for times.
double occurrenceEnd(const ComponentRecord& c, const Zone& zone, int64_t startWall, double startInstant) {
    const TimeValue& s = *c.start;
    if (s.isDate()) {
        int64_t days = 1;
        if (c.end) {
            days = (wallSeconds(c.end->wall) - wallSeconds(s.wall)) / 86400;
        } else if (c.durationSeconds) {
            days = *c.durationSeconds / 86400;
        }
        if (days < 1) {
            days = 1;
        }
        return zone.toUtc(startWall + days * 86400);
    }
    double length = 0;
    if (c.end) {
        length = c.end->instant(zone) - s.instant(zone);
    } else if (c.durationSeconds) {
        length = static_cast<double>(*c.durationSeconds);
    }
    return startInstant + std::max(0.0, length);
}

bool hasByParts(const icalrecurrencetype& r) {
    return r.by_second[0] != ICAL_RECURRENCE_ARRAY_MAX || r.by_minute[0] != ICAL_RECURRENCE_ARRAY_MAX ||
           r.by_hour[0] != ICAL_RECURRENCE_ARRAY_MAX || r.by_day[0] != ICAL_RECURRENCE_ARRAY_MAX ||
           r.by_month_day[0] != ICAL_RECURRENCE_ARRAY_MAX || r.by_year_day[0] != ICAL_RECURRENCE_ARRAY_MAX ||
           r.by_week_no[0] != ICAL_RECURRENCE_ARRAY_MAX || r.by_month[0] != ICAL_RECURRENCE_ARRAY_MAX ||
           r.by_set_pos[0] != ICAL_RECURRENCE_ARRAY_MAX;
}

icaltimetype toIcal(const WallTime& w) {
    icaltimetype t = icaltime_null_time();
    t.year = w.year;
    t.month = w.month;
    t.day = w.day;
    t.is_date = w.isDate ? 1 : 0;
    if (!w.isDate) {
        t.hour = w.hour;
        t.minute = w.minute;
        t.second = w.second;
    }
    return t;
}

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int64_t floorMod(int64_t a, int64_t b) { return a - floorDiv(a, b) * b; }
// 0 = Sunday, for days since 1970-01-01 (a Thursday).
int64_t weekdayOf(int64_t day) { return floorMod(day + 4, 7); }

// DAILY without BY parts, or WEEKLY with at most plain weekdays in BYDAY
// (with COUNT only when DTSTART is one of them): the occurrences repeat whole
// periods from DTSTART's week, so they are computed directly. libical's iterator costs microseconds per
// step and must walk from DTSTART for a BYDAY rule. `weekOffsets` gets the
// days after the week's start (WKST) in order.
// The wall reading libical's iterator gives, in the series' own kind (dates or times).
WallTime wallOf(const icaltimetype& t, bool isDate) {
    return WallTime{t.year, t.month, t.day, t.is_date ? 0 : t.hour, t.is_date ? 0 : t.minute,
                    t.is_date ? 0 : t.second, isDate};
}

// The first wall reading at or after `wall` that is a whole number of periods after DTSTART's.
int64_t firstPeriodFrom(int64_t dtWall, int64_t period, int64_t wall) {
    return dtWall + (wall - dtWall + period - 1) / period * period;
}

bool plainRule(const icalrecurrencetype& r, int64_t dtWall, std::vector<int>& weekOffsets) {
    if (r.interval < 1 ||
        (r.freq != ICAL_DAILY_RECURRENCE && r.freq != ICAL_WEEKLY_RECURRENCE)) {
        return false;
    }
    if (r.by_second[0] != ICAL_RECURRENCE_ARRAY_MAX || r.by_minute[0] != ICAL_RECURRENCE_ARRAY_MAX ||
        r.by_hour[0] != ICAL_RECURRENCE_ARRAY_MAX || r.by_month_day[0] != ICAL_RECURRENCE_ARRAY_MAX ||
        r.by_year_day[0] != ICAL_RECURRENCE_ARRAY_MAX || r.by_week_no[0] != ICAL_RECURRENCE_ARRAY_MAX ||
        r.by_month[0] != ICAL_RECURRENCE_ARRAY_MAX || r.by_set_pos[0] != ICAL_RECURRENCE_ARRAY_MAX) {
        return false;
    }
    if (r.week_start < ICAL_SUNDAY_WEEKDAY || r.week_start > ICAL_SATURDAY_WEEKDAY) {
        return false;
    }
    const int64_t wkst = static_cast<int64_t>(r.week_start) - 1;
    std::set<int> offsets;
    for (int i = 0; i < ICAL_BY_DAY_SIZE && r.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
        if (r.freq != ICAL_WEEKLY_RECURRENCE || icalrecurrencetype_day_position(r.by_day[i]) != 0) {
            return false;
        }
        int64_t day = static_cast<int64_t>(icalrecurrencetype_day_day_of_week(r.by_day[i])) - 1;
        offsets.insert(static_cast<int>(floorMod(day - wkst, 7)));
    }
    const int dtOffset = static_cast<int>(floorMod(weekdayOf(floorDiv(dtWall, 86400)) - wkst, 7));
    if (offsets.empty()) {
        offsets.insert(dtOffset);
    }
    if (r.count > 0 && !offsets.count(dtOffset)) {
        return false; // DTSTART off the rule: libical decides what COUNT counts
    }
    weekOffsets.assign(offsets.begin(), offsets.end());
    return true;
}

// The day (since 1970) of the n-th `weekday` (0 = Sunday) of a month; n in
// 1..4 from its start or -1..-4 from its end: every month has those.
int64_t nthWeekdayOfMonth(int64_t year, int64_t month, int64_t weekday, int n) {
    if (n > 0) {
        const int64_t first = daysFromCivil(year, static_cast<unsigned>(month), 1);
        return first + floorMod(weekday - weekdayOf(first), 7) + (n - 1) * 7;
    }
    const int64_t next = month == 12 ? daysFromCivil(year + 1, 1, 1) : daysFromCivil(year, static_cast<unsigned>(month + 1), 1);
    const int64_t last = next - 1;
    return last - floorMod(weekdayOf(last) - weekday, 7) - (-n - 1) * 7;
}

// A rule that repeats DTSTART's own day every INTERVAL days, weeks, months or
// years (without BY parts, or a monthly one whose BYMONTHDAY is DTSTART's
// day), or DTSTART's n-th weekday of every INTERVAL months: its k-th
// occurrence is computed, COUNT or not. A month day past the 28th, 29
// February and a fifth weekday are left to libical: months and years without
// them are skipped there, which changes what COUNT counts.
struct SimpleRule {
    int nth = 0;          // monthly by the n-th weekday: its n, else 0
    int64_t weekday = 0;  // and the weekday, 0 = Sunday
};
std::optional<SimpleRule> simpleRule(const icalrecurrencetype& r, const WallTime& start) {
    if (r.interval < 1 || r.freq < ICAL_DAILY_RECURRENCE || r.freq > ICAL_YEARLY_RECURRENCE) {
        return std::nullopt;
    }
    if (r.freq == ICAL_MONTHLY_RECURRENCE && hasByParts(r)) {
        icalrecurrencetype rest = r;
        rest.by_month_day[0] = ICAL_RECURRENCE_ARRAY_MAX;
        rest.by_day[0] = ICAL_RECURRENCE_ARRAY_MAX;
        const bool oneMonthDay = r.by_month_day[0] != ICAL_RECURRENCE_ARRAY_MAX &&
                                 r.by_month_day[1] == ICAL_RECURRENCE_ARRAY_MAX && r.by_day[0] == ICAL_RECURRENCE_ARRAY_MAX;
        const bool oneWeekday = r.by_day[0] != ICAL_RECURRENCE_ARRAY_MAX && r.by_day[1] == ICAL_RECURRENCE_ARRAY_MAX &&
                                r.by_month_day[0] == ICAL_RECURRENCE_ARRAY_MAX;
        if (hasByParts(rest) || (!oneMonthDay && !oneWeekday)) {
            return std::nullopt;
        }
        if (oneMonthDay) {
            return r.by_month_day[0] == start.day && start.day <= 28 ? std::optional<SimpleRule>(SimpleRule{})
                                                                     : std::nullopt;
        }
        const int nth = icalrecurrencetype_day_position(r.by_day[0]);
        const int64_t weekday = static_cast<int64_t>(icalrecurrencetype_day_day_of_week(r.by_day[0])) - 1;
        if (nth == 0 || nth > 4 || nth < -4 || weekday < 0 || weekday > 6 ||
            nthWeekdayOfMonth(start.year, start.month, weekday, nth) != daysFromCivil(start.year, static_cast<unsigned>(start.month), static_cast<unsigned>(start.day))) {
            return std::nullopt; // DTSTART is not that weekday: libical decides what it counts
        }
        return SimpleRule{nth, weekday};
    }
    if (hasByParts(r) || (r.freq == ICAL_MONTHLY_RECURRENCE && start.day > 28) ||
        (r.freq == ICAL_YEARLY_RECURRENCE && start.month == 2 && start.day == 29)) {
        return std::nullopt;
    }
    return SimpleRule{};
}

// Whether a finer-than-daily rule's BYMONTH, BYMONTHDAY and BYDAY parts let
// any time of the day through, as libical judges them for such rules: a BYDAY
// with a position (1MO, -1SU) and a negative BYMONTHDAY never match there.
// Parts it does not judge count as yes.
bool dayCanMatch(const icalrecurrencetype& r, int64_t day) {
    int32_t year = 0, month = 0, date = 0;
    civilFromDays(day, year, month, date);
    if (r.by_month[0] != ICAL_RECURRENCE_ARRAY_MAX) {
        bool any = false;
        for (int i = 0; i < ICAL_BY_MONTH_SIZE && r.by_month[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
            any = any || r.by_month[i] == month;
        }
        if (!any) {
            return false;
        }
    }
    if (r.by_day[0] != ICAL_RECURRENCE_ARRAY_MAX) {
        bool any = false;
        for (int i = 0; i < ICAL_BY_DAY_SIZE && r.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
            if (icalrecurrencetype_day_position(r.by_day[i]) != 0) {
                continue;
            }
            any = any || static_cast<int64_t>(icalrecurrencetype_day_day_of_week(r.by_day[i])) - 1 == weekdayOf(day);
        }
        if (!any) {
            return false;
        }
    }
    if (r.by_month_day[0] != ICAL_RECURRENCE_ARRAY_MAX) {
        bool any = false;
        for (int i = 0; i < ICAL_BY_MONTHDAY_SIZE && r.by_month_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
            const int v = r.by_month_day[i];
            any = any || (v > 0 && v == date);
        }
        if (!any) {
            return false;
        }
    }
    return true;
}

// A monthly rule whose BYDAY names only positions no month has (6MO, -7FR):
// libical looks through every month to the year 2582 for one before it
// gives up, a third of a second for each expansion.
bool noMonthHasItsDays(const icalrecurrencetype& r) {
    if (r.freq != ICAL_MONTHLY_RECURRENCE || r.by_day[0] == ICAL_RECURRENCE_ARRAY_MAX) {
        return false;
    }
    for (int i = 0; i < ICAL_BY_DAY_SIZE && r.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
        const int position = icalrecurrencetype_day_position(r.by_day[i]);
        if (position >= -5 && position <= 5) {
            return false;
        }
    }
    return true;
}

// A finer-than-daily rule whose only BY parts besides the times of day are
// BYMONTH, BYMONTHDAY and BYDAY, which judge whole days.
bool onlyDaysRestricted(const icalrecurrencetype& r) {
    return (r.by_day[0] != ICAL_RECURRENCE_ARRAY_MAX || r.by_month[0] != ICAL_RECURRENCE_ARRAY_MAX ||
            r.by_month_day[0] != ICAL_RECURRENCE_ARRAY_MAX) &&
           r.by_year_day[0] == ICAL_RECURRENCE_ARRAY_MAX && r.by_week_no[0] == ICAL_RECURRENCE_ARRAY_MAX &&
           r.by_set_pos[0] == ICAL_RECURRENCE_ARRAY_MAX;
}

// The days of the Gregorian calendar repeat every 400 years.
constexpr int64_t kCalendarCycleDays = 146097;

// Steps such a rule from `startWall` (a whole number of periods after
// `dtWall`) with libical, which judges only the times of day: on each day the
// rule's day parts let through, from its first period. `take` receives each
// occurrence's wall reading in turn and returns false to stop; `pastDay`
// tells whether a wall reading lies past the window. COUNT counts the
// occurrences from DTSTART, as libical does.
template <typename Take, typename PastDay>
void expandByDays(const icalrecurrencetype& r, int64_t dtWall, int64_t startWall, int64_t period, bool isDate,
                  const ExpansionLimits& limits, const size_t& produced, bool& complete, Take take, PastDay pastDay) {
    icalrecurrencetype times = r;
    times.by_day[0] = ICAL_RECURRENCE_ARRAY_MAX;
    times.by_month[0] = ICAL_RECURRENCE_ARRAY_MAX;
    times.by_month_day[0] = ICAL_RECURRENCE_ARRAY_MAX;
    times.count = 0;
    int64_t cursor = startWall;
    int64_t counted = 0;
    int64_t step = 0;
    for (;;) {
        int64_t day = floorDiv(cursor, 86400);
        const int64_t cursorDay = day;
        while (!dayCanMatch(r, day)) {
            if (++day - cursorDay >= kCalendarCycleDays) {
                return; // no day in a whole cycle: none ever again
            }
        }
        // What libical gives on the first day of a start differs from what it gives on a day it walks into
        // (BYHOUR on an HOURLY rule with an INTERVAL takes every listed hour of a day it enters): start on
        // the period that begins the day before, which the rule leaves out, and pass over that day.
        const int64_t dayStart = day * 86400;
        if (day > cursorDay) {
            if (pastDay(dayStart)) {
                return;
            }
            // A whole number of periods fit in a day.
            cursor = firstPeriodFrom(dtWall, period, std::max(cursor, dayStart - 86400));
        }
        icalrecur_iterator* it = icalrecur_iterator_new(times, toIcal(wallFromSeconds(cursor, isDate)));
        if (!it) {
            return;
        }
        bool again = false;
        for (;;) {
            const icaltimetype t = icalrecur_iterator_next(it);
            if (icaltime_is_null_time(t)) {
                break;
            }
            if (++step > limits.maxSteps || produced >= limits.maxOccurrences) {
                complete = false;
                break;
            }
            const int64_t wall = wallSeconds(wallOf(t, isDate));
            if (wall < dayStart) {
                continue;
            }
            if (!dayCanMatch(r, floorDiv(wall, 86400))) {
                // Into a day the rule leaves out: on from the next day it lets through.
                cursor = wall;
                again = true;
                break;
            }
            if (r.count > 0 && ++counted > r.count) {
                break;
            }
            if (!take(wall)) {
                break;
            }
        }
        icalrecur_iterator_free(it);
        if (!again) {
            return;
        }
    }
}

} // namespace

void spanOf(const ComponentRecord& c, const Zone& local, double& start, double& end) {
    const Zone& zone = zoneOf(*c.start, local);
    start = c.start->instant(local);
    end = occurrenceEnd(c, zone, wallSeconds(c.start->wall), start);
}

TimeValue occurrenceValue(const ComponentRecord& master, const Zone& local, double originalStart) {
    TimeValue v = *master.start;
    if (v.kind == TimeValue::Kind::Utc) {
        v.wall = wallFromSeconds(static_cast<int64_t>(std::floor(originalStart)), false);
    } else {
        v.wall = zoneOf(v, local).wallAt(originalStart, v.isDate());
    }
    return v;
}

bool seriesIsFinite(const ComponentRecord& master) {
    if (master.rrule.empty()) {
        return true;
    }
    icalrecurrencetype r = icalrecurrencetype_from_string(master.rrule.c_str());
    return r.freq == ICAL_NO_RECURRENCE || r.count > 0 || !icaltime_is_null_time(r.until);
}

bool expandSeries(const ItemRecord& item, uint32_t itemIndex, const Zone& local, double from, double to,
                  std::vector<Occurrence>& out, const ExpansionLimits& limits, double* reached) {
    const ComponentRecord& m = item.master;
    if (!m.start) {
        return true;
    }
    const Zone& zone = zoneOf(*m.start, local);
    const bool isUtc = m.start->kind == TimeValue::Kind::Utc;
    auto instantOfWall = [&](int64_t wall) { return isUtc ? static_cast<double>(wall) : zone.toUtc(wall); };

    std::set<double> skipped;
    for (const TimeValue& ex : m.exdates) {
        skipped.insert(ex.instant(local));
        if (ex.isDate() && !m.start->isDate()) {
            // A date EXDATE on a timed series removes that day's occurrence.
            WallTime w = ex.wall;
            w.isDate = false;
            w.hour = m.start->wall.hour;
            w.minute = m.start->wall.minute;
            w.second = m.start->wall.second;
            skipped.insert(instantOfWall(wallSeconds(w)));
        }
    }
    for (const ComponentRecord& o : item.overrides) {
        skipped.insert(o.recurrenceId->instant(local));
    }

    const size_t outBegin = out.size();
    size_t produced = 0;
    auto emit = [&](int64_t wall, double instant) {
        if (instant >= to || skipped.count(instant)) {
            return;
        }
        double end = occurrenceEnd(m, zone, wall, instant);
        if (instant < from) {
            return;
        }
        out.push_back(Occurrence{instant, end, itemIndex, -1, instant, true});
        ++produced;
    };

    // UNTIL as the iterator sees it: a wall reading in the series' frame.
    auto untilWallOf = [&](const icalrecurrencetype& r) {
        if (icaltime_is_null_time(r.until)) {
            return INT64_MAX;
        }
        WallTime u{r.until.year, r.until.month, r.until.day, r.until.is_date ? 0 : r.until.hour,
                   r.until.is_date ? 0 : r.until.minute, r.until.is_date ? 0 : r.until.second, false};
        if (icaltime_is_utc(r.until) && !isUtc) {
            u = zone.wallAt(static_cast<double>(wallSeconds(u)), false);
            u.isDate = m.start->isDate();
        }
        return wallSeconds(u);
    };

    bool complete = true;
    int64_t dtWall = wallSeconds(m.start->wall);
    if (m.rrule.empty()) {
        emit(dtWall, instantOfWall(dtWall));
    } else {
        icalrecurrencetype r = icalrecurrencetype_from_string(m.rrule.c_str());
        std::vector<int> weekOffsets;
        if (r.freq == ICAL_NO_RECURRENCE || noMonthHasItsDays(r)) {
            emit(dtWall, instantOfWall(dtWall)); // what libical gives for the second: DTSTART alone
        } else if (limits.plainRulesDirectly && plainRule(r, dtWall, weekOffsets)) {
            // Whole periods from DTSTART's week straight to the window.
            const int64_t dtDay = floorDiv(dtWall, 86400);
            const int64_t timeOfDay = dtWall - dtDay * 86400;
            const int64_t wkst = static_cast<int64_t>(r.week_start) - 1; // 0 = Sunday
            const int64_t periodDays = (r.freq == ICAL_WEEKLY_RECURRENCE ? 7 : 1) * std::max<int64_t>(1, r.interval);
            const int64_t firstDay = r.freq == ICAL_WEEKLY_RECURRENCE ? dtDay - floorMod(weekdayOf(dtDay) - wkst, 7) : dtDay;
            if (r.freq != ICAL_WEEKLY_RECURRENCE) {
                weekOffsets = {0};
            }
            const int64_t untilWall = untilWallOf(r);
            double first = instantOfWall(dtWall);
            double length = std::max(0.0, occurrenceEnd(m, zone, dtWall, first) - first);
            // A day early for the zone's offset and a DST shift.
            int64_t fromDay = floorDiv(static_cast<int64_t>(std::floor(std::max(from - length, -1e11))), 86400) - 2;
            int64_t k = std::max<int64_t>(0, floorDiv(fromDay - firstDay, periodDays));
            bool dtstartMatched = false;
            for (int off : weekOffsets) {
                dtstartMatched = dtstartMatched || firstDay + off == dtDay;
            }
            if (!dtstartMatched || dtWall > untilWall) {
                emit(dtWall, first); // DTSTART is always the first occurrence
            }
            // With COUNT, which occurrence a day is: the first period holds those from DTSTART on.
            const auto perPeriod = static_cast<int64_t>(weekOffsets.size());
            const auto firstPeriod = static_cast<int64_t>(
                std::count_if(weekOffsets.begin(), weekOffsets.end(), [&](int off) { return firstDay + off >= dtDay; }));
            for (int64_t step = 0;; ++k) {
                bool past = false;
                for (int64_t index = 0; index < perPeriod; ++index) {
                    int64_t day = firstDay + k * periodDays + weekOffsets[static_cast<size_t>(index)];
                    if (day < dtDay) {
                        continue;
                    }
                    const int64_t ordinal = k == 0 ? index - (perPeriod - firstPeriod) : firstPeriod + (k - 1) * perPeriod + index;
                    if (r.count > 0 && ordinal >= r.count) {
                        past = true;
                        break;
                    }
                    if (++step > limits.maxSteps || produced >= limits.maxOccurrences) {
                        complete = false;
                        past = true;
                        break;
                    }
                    int64_t wall = day * 86400 + timeOfDay;
                    double instant = instantOfWall(wall);
                    if (instant >= to || wall > untilWall) {
                        past = true;
                        break;
                    }
                    emit(wall, instant);
                }
                if (past) {
                    break;
                }
            }
        } else if (auto simple = limits.plainRulesDirectly ? simpleRule(r, m.start->wall) : std::nullopt) {
            const WallTime& s = m.start->wall;
            const int64_t dtDay = floorDiv(dtWall, 86400);
            const int64_t timeOfDay = dtWall - dtDay * 86400;
            const int64_t interval = r.interval;
            const int64_t untilWall = untilWallOf(r);
            double first = instantOfWall(dtWall);
            double length = std::max(0.0, occurrenceEnd(m, zone, dtWall, first) - first);
            // A day early for the zone's offset and a DST shift.
            const int64_t fromDay = floorDiv(static_cast<int64_t>(std::floor(std::max(from - length, -1e11))), 86400) - 2;
            int32_t fromYear = 0, fromMonth = 0, fromDate = 0;
            civilFromDays(fromDay, fromYear, fromMonth, fromDate);
            const int64_t startMonths = int64_t{s.year} * 12 + s.month - 1;
            // The n-th occurrence's day; the first that may reach the window is jumped to.
            auto dayOf = [&](int64_t n) -> int64_t {
                switch (r.freq) {
                case ICAL_DAILY_RECURRENCE:
                    return dtDay + n * interval;
                case ICAL_WEEKLY_RECURRENCE:
                    return dtDay + n * interval * 7;
                case ICAL_MONTHLY_RECURRENCE: {
                    const int64_t months = startMonths + n * interval;
                    const int64_t year = floorDiv(months, 12);
                    const int64_t month = months - year * 12 + 1;
                    return simple->nth ? nthWeekdayOfMonth(year, month, simple->weekday, simple->nth)
                                       : daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(s.day));
                }
                default:
                    return daysFromCivil(s.year + n * interval, static_cast<unsigned>(s.month), static_cast<unsigned>(s.day));
                }
            };
            int64_t n = 0;
            switch (r.freq) {
            case ICAL_DAILY_RECURRENCE:
                n = floorDiv(fromDay - dtDay, interval);
                break;
            case ICAL_WEEKLY_RECURRENCE:
                n = floorDiv(fromDay - dtDay, interval * 7);
                break;
            case ICAL_MONTHLY_RECURRENCE:
                n = floorDiv(int64_t{fromYear} * 12 + fromMonth - 1 - startMonths, interval) - 1;
                break;
            default:
                n = floorDiv(int64_t{fromYear} - s.year, interval) - 1;
                break;
            }
            for (int64_t step = 0, k = std::max<int64_t>(0, n);; ++k) {
                if (r.count > 0 && k >= r.count) {
                    break;
                }
                if (++step > limits.maxSteps || produced >= limits.maxOccurrences) {
                    complete = false;
                    break;
                }
                const int64_t wall = dayOf(k) * 86400 + timeOfDay;
                const double instant = instantOfWall(wall);
                if (instant >= to || wall > untilWall) {
                    break;
                }
                emit(wall, instant);
            }
        } else {
            if (!icaltime_is_null_time(r.until) && icaltime_is_utc(r.until) && !isUtc) {
                // UNTIL is an instant; the iterator compares wall readings.
                double untilInstant = static_cast<double>(wallSeconds(
                    WallTime{r.until.year, r.until.month, r.until.day, r.until.hour, r.until.minute, r.until.second,
                             false}));
                WallTime w = zone.wallAt(untilInstant, false);
                r.until = toIcal(w);
                if (m.start->isDate()) {
                    r.until.is_date = 1;
                }
            }
            int64_t startWall = dtWall;
            static const int64_t kPeriods[] = {1, 60, 3600, 86400, 604800};
            const int64_t period = r.freq >= ICAL_SECONDLY_RECURRENCE && r.freq <= ICAL_WEEKLY_RECURRENCE
                                       ? kPeriods[r.freq - ICAL_SECONDLY_RECURRENCE] * std::max<int64_t>(1, r.interval)
                                       : 0;
            // libical restarts a finer rule's steps at a day it skips (BYDAY, BYHOUR on a MINUTELY rule), so
            // with BY parts only steps that fit a day whole keep the same pattern after a jump.
            if (r.count <= 0 && period > 0 && (!hasByParts(r) || period >= 86400 || 86400 % period == 0)) {
                // Jump close to the window: such a rule repeats the same pattern every INTERVAL periods of a
                // fixed wall length, so a start whole periods later gives the same occurrences from there on
                // (BY parts take what they leave open from DTSTART, which the jump keeps).
                double first = instantOfWall(dtWall);
                double length = std::max(0.0, occurrenceEnd(m, zone, dtWall, first) - first);
                // The wall reading at the window's start, less one period and a DST shift.
                double earliest = from - length;
                int64_t fromWall = static_cast<int64_t>(std::floor(earliest)) +
                                   (isUtc ? 0 : zone.offsetAt(earliest)) - period - 3600;
                if (fromWall > dtWall) {
                    int64_t k = (fromWall - dtWall) / period;
                    startWall = dtWall + k * period;
                }
                if (startWall > dtWall && period < 86400 && hasByParts(r)) {
                    // A finer rule on some days only (BYDAY=MO,TU) would be stepped through every
                    // second or minute of the days between: start near the first day that can have one.
                    int64_t day = floorDiv(startWall, 86400);
                    const int64_t firstDay = day;
                    for (int n = 0; n < 400 && !dayCanMatch(r, day); ++n) {
                        ++day;
                    }
                    if (!dayCanMatch(r, day)) {
                        day = firstDay;
                    }
                    // libical gives less on the first day of a start than on a day it walks into
                    // (HOURLY;BYHOUR=14 begun at 08:00 skips that day's 14:00): begin on the period
                    // that starts the day before, which either has none or lies before the window.
                    const int64_t leadIn = (day - 1) * 86400;
                    startWall = leadIn <= dtWall ? dtWall : firstPeriodFrom(dtWall, period, leadIn);
                }
            }
            // Each occurrence in turn, by its wall reading; false once past the window.
            bool dtstartSeen = false;
            int64_t lastWall = dtWall;
            auto take = [&](int64_t wall) {
                lastWall = wall;
                dtstartSeen = dtstartSeen || wall == dtWall;
                const double instant = instantOfWall(wall);
                if (instant >= to) {
                    return false;
                }
                emit(wall, instant);
                return true;
            };
            if (limits.finerRulesByDays && period > 0 && period < 86400 && 86400 % period == 0 &&
                onlyDaysRestricted(r)) {
                // libical finds a finer rule's next time by trying every period in turn, however many
                // days its BY parts leave out: HOURLY;BYMONTH=2;BYMONTHDAY=29 would be stepped through
                // every hour of 28 years, and a rule that never matches through every hour to 2582, in
                // one call. The days are judged here instead, and libical, without those parts, only
                // steps through the days that can match.
                expandByDays(r, dtWall, startWall, period, m.start->isDate(), limits, produced, complete, take,
                             [&](int64_t wall) { return instantOfWall(wall) >= to; });
            } else if (icalrecur_iterator* it =
                           icalrecur_iterator_new(r, toIcal(wallFromSeconds(startWall, m.start->isDate())))) {
                for (int64_t step = 0;; ++step) {
                    icaltimetype t = icalrecur_iterator_next(it);
                    if (icaltime_is_null_time(t)) {
                        break;
                    }
                    if (step >= limits.maxSteps || produced >= limits.maxOccurrences) {
                        complete = false;
                        break;
                    }
                    if (!take(wallSeconds(wallOf(t, m.start->isDate())))) {
                        break;
                    }
                }
                icalrecur_iterator_free(it);
            } else {
                emit(dtWall, instantOfWall(dtWall));
                dtstartSeen = true;
            }
            if (!complete && reached && startWall == dtWall) {
                *reached = instantOfWall(lastWall);
            }
            // DTSTART is always the first occurrence, even when the rule would not produce it.
            if (!dtstartSeen && startWall == dtWall) {
                emit(dtWall, instantOfWall(dtWall));
            }
        }
    }
    // RDATEs are sorted by wall reading when read: only those near the window
    // are looked at, and each once (a file may list hundreds of thousands).
    if (!m.rdates.empty()) {
        std::vector<double> fromRule;
        for (size_t k = outBegin; k < out.size(); ++k) {
            if (out[k].item == itemIndex) {
                fromRule.push_back(out[k].start);
            }
        }
        std::sort(fromRule.begin(), fromRule.end());
        // Wall readings are within a day or so of their instants.
        const double margin = 3 * 86400.0;
        const double loWall = std::max(from, -1e11) - margin;
        const double hiWall = std::min(to, 1e11) + margin;
        auto first = std::lower_bound(m.rdates.begin(), m.rdates.end(), loWall, [](const TimeValue& v, double wall) {
            return static_cast<double>(wallSeconds(v.wall)) < wall;
        });
        std::vector<std::pair<double, int64_t>> near; // (instant, wall)
        for (auto rd = first; rd != m.rdates.end() && static_cast<double>(wallSeconds(rd->wall)) < hiWall; ++rd) {
            if (rd->isDate() != m.start->isDate()) {
                continue;
            }
            double instant = rd->instant(local);
            int64_t wall = rd->kind == TimeValue::Kind::Utc ? wallSeconds(zone.wallAt(instant, false)) : wallSeconds(rd->wall);
            near.emplace_back(instant, wall);
        }
        std::sort(near.begin(), near.end());
        for (size_t k = 0; k < near.size(); ++k) {
            const auto& [instant, wall] = near[k];
            if ((k > 0 && near[k - 1].first == instant) ||
                std::binary_search(fromRule.begin(), fromRule.end(), instant)) {
                continue;
            }
            emit(wall, instant);
        }
    }
    return complete;
}

} // namespace store::detail
