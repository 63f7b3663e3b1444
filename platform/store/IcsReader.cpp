// Reads one .ics file through libical into an ItemRecord.

#include "platform/store/ItemRecord.h"
#include "platform/store/ZoneResolver.h"

#include <libical/ical.h>

#include <algorithm>
#include <map>
#include <memory>

namespace store::detail {

namespace {

// Freeing the root frees the whole tree, so component and property pointers taken from it are
// valid only while this handle lives.
struct ComponentDeleter {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using ComponentHandle = std::unique_ptr<icalcomponent, ComponentDeleter>;

// Finds the zone for a TZID: ZoneResolver is asked by name first, and the file's own VTIMEZONE is
// used only when that gives nothing. The map holds plain pointers into the parsed tree, so the
// root must outlive this object.
class FileZones {
public:
    // The VTIMEZONEs are listed here, before the item loop: libical's
    // first/next walk of the root is one cursor, which a walk in the middle
    // of the loop would move under it.
    explicit FileZones(icalcomponent* root) {
        for (icalcompiter it = icalcomponent_begin_component(root, ICAL_VTIMEZONE_COMPONENT);
             icalcomponent* tz = icalcompiter_deref(&it); icalcompiter_next(&it)) {
            icalproperty* p = icalcomponent_get_first_property(tz, ICAL_TZID_PROPERTY);
            const char* id = p ? icalproperty_get_tzid(p) : nullptr;
            if (id) {
                m_vtimezones.emplace(unquoted(id), tz); // the first of a name wins
            }
        }
    }

    // Null when the name is unknown and the file carries no usable VTIMEZONE for it.
    std::shared_ptr<const Zone> zoneFor(const std::string& tzid) {
        auto it = m_cache.find(tzid);
        if (it != m_cache.end()) {
            return it->second;
        }
        auto zone = ZoneResolver::named(tzid);
        if (!zone) {
            zone = ZoneResolver::resolve(tzid, vtimezoneText(tzid));
        }
        // A null result is cached too, so a name that cannot be resolved is tried once, however
        // many properties use it.
        m_cache.emplace(tzid, zone);
        return zone;
    }

private:
    static std::string unquoted(std::string id) {
        // Names from VTIMEZONEs and names being looked up both pass through here, so a quoted and
        // an unquoted spelling meet. The length check leaves a lone quote character as it is.
        if (id.size() >= 2 && id.front() == '"' && id.back() == '"') {
            id = id.substr(1, id.size() - 2);
        }
        return id;
    }

    std::string vtimezoneText(const std::string& tzid) const {
        auto it = m_vtimezones.find(unquoted(tzid));
        if (it == m_vtimezones.end()) {
            return {};
        }
        // The _r form returns a buffer that the caller owns, hence the free below, which also
        // accepts null.
        char* text = icalcomponent_as_ical_string_r(it->second);
        std::string out = text ? text : "";
        free(text);
        return out;
    }

    std::map<std::string, icalcomponent*> m_vtimezones;
    std::map<std::string, std::shared_ptr<const Zone>> m_cache;
};

// Turns libical components into ComponentRecords. One Reader serves the whole file, so its
// components share the zone cache. When timeValue or readComponent returns false, `error` holds
// the reason.
struct Reader {
    FileZones zones;
    std::string error;

    // Checks one libical time and sorts it into date, UTC, zoned or floating. On false, `out` may
    // be partly filled, so callers read into a local value and store it only on success.
    bool timeValue(icalproperty* prop, icaltimetype t, TimeValue& out) {
        if (icaltime_is_null_time(t)) {
            error = std::string("an empty or malformed ") + icalproperty_get_property_name(prop);
            return false;
        }
        // A date has its clock fields set to zero, so that nothing left in them reaches the wall
        // time or its check.
        out.wall = WallTime{t.year, t.month, t.day, t.is_date ? 0 : t.hour, t.is_date ? 0 : t.minute,
                            t.is_date ? 0 : t.second, t.is_date != 0};
        if (!isValidWallTime(out.wall)) {
            error = std::string("an impossible date in ") + icalproperty_get_property_name(prop);
            return false;
        }
        icalparameter* tzParam = icalproperty_get_first_parameter(prop, ICAL_TZID_PARAMETER);
        // The order matters: a date or a UTC time is settled before TZID is looked at, so a stray
        // TZID on either is ignored and cannot fail the read. Only a time with neither a UTC mark
        // nor a TZID is floating.
        if (t.is_date) {
            out.kind = TimeValue::Kind::Date;
        } else if (icaltime_is_utc(t)) {
            out.kind = TimeValue::Kind::Utc;
        } else if (tzParam && icalparameter_get_tzid(tzParam)) {
            out.tzid = icalparameter_get_tzid(tzParam);
            out.zone = zones.zoneFor(out.tzid);
            // An unknown zone is an error and not read as floating, which would move the item to
            // another instant. For a start or an end this rejects the whole file; for an alarm
            // only the alarm is lost.
            if (!out.zone) {
                error = "an unknown time zone \"" + out.tzid + "\"";
                return false;
            }
            out.kind = TimeValue::Kind::Zoned;
        } else {
            out.kind = TimeValue::Kind::Floating;
        }
        return true;
    }

    // Every alarm with a trigger, whatever the editor shows of it; an unreadable one is left out.
    void readTrigger(icalcomponent* a, icalproperty* trig, ComponentRecord& rec) {
        AlarmTrigger t;
        // Without an ACTION property the trigger keeps the default action of AlarmTrigger.
        if (icalproperty* act = icalcomponent_get_first_property(a, ICAL_ACTION_PROPERTY)) {
            switch (icalproperty_get_action(act)) {
            case ICAL_ACTION_DISPLAY: t.action = AlarmTrigger::Action::Display; break;
            case ICAL_ACTION_AUDIO: t.action = AlarmTrigger::Action::Audio; break;
            case ICAL_ACTION_EMAIL: t.action = AlarmTrigger::Action::Email; break;
            case ICAL_ACTION_PROCEDURE: t.action = AlarmTrigger::Action::Procedure; break;
            default: t.action = AlarmTrigger::Action::Other; break;
            }
        }
        icalparameter* related = icalproperty_get_first_parameter(trig, ICAL_RELATED_PARAMETER);
        t.relatedToEnd = related && icalparameter_get_related(related) == ICAL_RELATED_END;
        icaltriggertype tt = icalproperty_get_trigger(trig);
        if (!icaltime_is_null_time(tt.time)) {
            TimeValue v;
            // timeValue writes its reason into the shared `error`. The old text is put back
            // because a skipped alarm must not leave a message behind for a component that reads
            // well.
            const std::string kept = error;
            if (!timeValue(trig, tt.time, v) || v.isDate()) {
                error = kept;
                return;
            }
            t.absolute = v;
        } else {
            // The sign gives the direction: -PT15M becomes -900, fifteen minutes before the start
            // or, with RELATED=END, before the end.
            t.offsetSeconds = icaldurationtype_as_int(tt.duration);
        }
        icalproperty* repeat = icalcomponent_get_first_property(a, ICAL_REPEAT_PROPERTY);
        icalproperty* duration = icalcomponent_get_first_property(a, ICAL_DURATION_PROPERTY);
        // Repeats need both a count and a positive gap. REPEAT:3 with DURATION:PT5M gives repeat 3
        // and repeatSeconds 300; with either one absent or not positive, both fields keep their
        // defaults.
        if (repeat && duration) {
            const int n = icalproperty_get_repeat(repeat);
            const int64_t every = icaldurationtype_as_int(icalproperty_get_duration(duration));
            if (n > 0 && every > 0) {
                t.repeat = std::min(n, 100); // a hostile REPEAT stays cheap
                t.repeatSeconds = every;
            }
        }
        rec.triggers.push_back(std::move(t));
    }

    // Walks the properties once in file order, then the alarms, and checks the fields against each
    // other last, since DTEND may come before DTSTART. For the texts and single times a later
    // duplicate replaces an earlier one; RDATE and EXDATE add up. False means that the whole file
    // is refused.
    bool readComponent(icalcomponent* c, ComponentRecord& rec, bool isEvent) {
        for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_ANY_PROPERTY); p;
             p = icalcomponent_get_next_property(c, ICAL_ANY_PROPERTY)) {
            switch (icalproperty_isa(p)) {
            case ICAL_SUMMARY_PROPERTY:
                if (const char* s = icalproperty_get_summary(p)) {
                    rec.summary = s;
                }
                break;
            case ICAL_DESCRIPTION_PROPERTY:
                if (const char* s = icalproperty_get_description(p)) {
                    rec.notes = s;
                }
                break;
            case ICAL_LOCATION_PROPERTY:
                if (const char* s = icalproperty_get_location(p)) {
                    rec.location = s;
                }
                break;
            case ICAL_URL_PROPERTY:
                if (const char* s = icalproperty_get_url(p)) {
                    rec.url = s;
                }
                break;
            case ICAL_DTSTART_PROPERTY: {
                TimeValue v;
                if (!timeValue(p, icalproperty_get_dtstart(p), v)) {
                    return false;
                }
                rec.start = v;
                break;
            }
            case ICAL_DTEND_PROPERTY: {
                TimeValue v;
                if (!timeValue(p, icalproperty_get_dtend(p), v)) {
                    return false;
                }
                rec.end = v;
                break;
            }
            case ICAL_DUE_PROPERTY: {
                TimeValue v;
                if (!timeValue(p, icalproperty_get_due(p), v)) {
                    return false;
                }
                rec.due = v;
                break;
            }
            case ICAL_RECURRENCEID_PROPERTY: {
                TimeValue v;
                if (!timeValue(p, icalproperty_get_recurrenceid(p), v)) {
                    return false;
                }
                rec.recurrenceId = v;
                break;
            }
            case ICAL_DURATION_PROPERTY:
                // Kept apart from rec.end; nothing here works out an end from it.
                rec.durationSeconds = icaldurationtype_as_int(icalproperty_get_duration(p));
                break;
            case ICAL_RRULE_PROPERTY:
                // Only the first RRULE is read. Its full text goes to rec.rrule, while the rule
                // object below carries just frequency and interval, so parts such as COUNT, UNTIL
                // or BYDAY are found in the text alone.
                if (rec.rrule.empty()) {
                    if (const char* s = icalproperty_get_value_as_string(p)) {
                        rec.rrule = s;
                    }
                    icalrecurrencetype r = icalproperty_get_rrule(p);
                    if (r.freq >= ICAL_DAILY_RECURRENCE && r.freq <= ICAL_YEARLY_RECURRENCE) {
                        // Subtracting the daily value makes daily 0, weekly 1, monthly 2 and
                        // yearly 3, so RecurrenceFrequency must keep that order. An hourly or
                        // finer rule keeps its text but adds no rule object.
                        auto freq = static_cast<RecurrenceFrequency>(r.freq - ICAL_DAILY_RECURRENCE);
                        rec.recurrenceRules.push_back(
                            RecurrenceRule::initRecurrenceWithFrequency(freq, r.interval < 1 ? 1 : r.interval));
                    }
                }
                break;
            case ICAL_RDATE_PROPERTY: {
                icaldatetimeperiodtype dp = icalproperty_get_rdate(p);
                // An RDATE holds either a time or a period. Of a period only the start is used and
                // its length is dropped.
                icaltimetype t = icaltime_is_null_time(dp.time) ? dp.period.start : dp.time;
                TimeValue v;
                if (!timeValue(p, t, v)) {
                    return false;
                }
                rec.rdates.push_back(v);
                break;
            }
            case ICAL_EXDATE_PROPERTY: {
                TimeValue v;
                if (!timeValue(p, icalproperty_get_exdate(p), v)) {
                    return false;
                }
                rec.exdates.push_back(v);
                break;
            }
            case ICAL_PRIORITY_PROPERTY:
                rec.priority = icalproperty_get_priority(p);
                // Outside 0 to 9 the value becomes 0, which iCalendar defines as no priority.
                if (rec.priority < 0 || rec.priority > 9) {
                    rec.priority = 0;
                }
                break;
            case ICAL_STATUS_PROPERTY:
                if (icalproperty_get_status(p) == ICAL_STATUS_COMPLETED) {
                    rec.completed = true;
                } else if (icalproperty_get_status(p) == ICAL_STATUS_CANCELLED) {
                    rec.cancelled = true;
                }
                break;
            case ICAL_COMPLETED_PROPERTY:
                // A completion date alone marks the item as done, even if STATUS is missing or
                // says something else.
                rec.completed = true;
                break;
            default:
                break;
            }
        }
        for (icalcomponent* a = icalcomponent_get_first_component(c, ICAL_VALARM_COMPONENT); a;
             a = icalcomponent_get_next_component(c, ICAL_VALARM_COMPONENT)) {
            icalproperty* trig = icalcomponent_get_first_property(a, ICAL_TRIGGER_PROPERTY);
            if (!trig) {
                continue;
            }
            // This comes before the filter below, so rec.triggers also gets alarms tied to the
            // end, which rec.alarms leaves out. The two lists can differ in length and must not be
            // matched by index.
            readTrigger(a, trig, rec);
            icalparameter* related = icalproperty_get_first_parameter(trig, ICAL_RELATED_PARAMETER);
            if (related && icalparameter_get_related(related) == ICAL_RELATED_END) {
                continue; // not an offset from the start; kept in the file, not shown
            }
            icaltriggertype t = icalproperty_get_trigger(trig);
            if (!icaltime_is_null_time(t.time)) {
                TimeValue v;
                if (timeValue(trig, t.time, v)) {
                    rec.alarms.push_back(Alarm::alarmWithAbsoluteDate(foundation::Date::fromSecondsSince1970(
                        v.instant(*ZoneResolver::utc()))));
                } else {
                    error.clear(); // an unreadable alarm is left alone, not fatal
                }
            } else {
                rec.alarms.push_back(Alarm::alarmWithRelativeOffset(icaldurationtype_as_int(t.duration)));
            }
        }
        // In wall order, for a quick look-up of those near a range.
        std::stable_sort(rec.rdates.begin(), rec.rdates.end(), [](const TimeValue& a, const TimeValue& b) {
            return wallSeconds(a.wall) < wallSeconds(b.wall);
        });
        // Only events need a start; a task may have none.
        if (isEvent && !rec.start) {
            error = "an event without a start (DTSTART)";
            return false;
        }
        if (rec.end && rec.start && rec.end->isDate() != rec.start->isDate()) {
            rec.end.reset(); // mixed forms: fall back to the default length
        }
        return true;
    }
};

// libical's time grows with the square of a line's length (an unfolded 4 MB
// line took a second, 8 MB four); folded, the same value costs next to
// nothing. Lines far longer than any writer folds at are folded here, at
// character boundaries, which changes no value. Null when none is that long.
constexpr size_t kLongLine = 4096;

// The first pass only looks for a long line, so ordinary files are not copied. Once one is found,
// the second pass rewrites the whole text, folding each line of more than 74 bytes.
std::optional<std::string> foldedLongLines(const std::string& text) {
    size_t pos = 0;
    bool any = false;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string::npos ? text.size() : nl;
        if (end - pos > kLongLine) {
            any = true;
            break;
        }
        pos = end + 1;
    }
    if (!any) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(text.size() + text.size() / 64);
    pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string::npos ? text.size() : nl;
        const bool crlf = end > pos && text[end - 1] == '\r';
        const size_t contentEnd = crlf ? end - 1 : end;
        // The fold uses the line end of the line it breaks, so a file with mixed line ends stays
        // as mixed as it was.
        const char* breakText = crlf ? "\r\n " : "\n ";
        size_t i = pos;
        size_t lineBytes = 0;
        while (i < contentEnd) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            // Steps over whole UTF-8 characters; a byte that is no valid lead counts as 1, and a
            // sequence cut off by the line end is shortened to fit.
            size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
            len = std::min(len, contentEnd - i);
            // The first piece holds up to 74 bytes and later ones 73 after the space. 200 ASCII
            // bytes become 74, 73 and 53.
            if (lineBytes + len > 74 && lineBytes > 0) {
                out += breakText;
                lineBytes = 1;
            }
            out.append(text, i, len);
            lineBytes += len;
            i += len;
        }
        if (nl != std::string::npos) {
            out.append(text, contentEnd, end + 1 - contentEnd); // its own line end
        }
        pos = end + 1;
    }
    return out;
}

} // namespace

// Reads the text of one file into one item: a master, plus overrides for changed occurrences, all
// events or all tasks and all with one UID. `error` is set only when the result is empty; on
// success it is left as the caller passed it.
std::optional<ItemRecord> parseItem(const std::string& text, std::string& error) {
    // libical takes a C string and would stop at the first NUL, so the rest of the file would be
    // dropped without a word.
    if (text.find('\0') != std::string::npos) {
        error = "binary content";
        return std::nullopt;
    }
    icalerror_clear_errno();
    const auto folded = foldedLongLines(text);
    ComponentHandle root(icalparser_parse_string(folded ? folded->c_str() : text.c_str()));
    if (!root) {
        error = "bad syntax or a missing END";
        return std::nullopt;
    }
    if (icalcomponent_isa(root.get()) != ICAL_VCALENDAR_COMPONENT) {
        // libical wraps several top-level components in an XROOT, which tells that case apart from
        // a file with a single component of another kind.
        error = icalcomponent_isa(root.get()) == ICAL_XROOT_COMPONENT ? "several calendars in one file"
                                                                      : "no VCALENDAR";
        return std::nullopt;
    }
    // Declared after `root`, so it is destroyed first and its zone pointers never outlive the
    // tree. Building it also lists the time zones before the loop below starts.
    Reader reader{FileZones(root.get()), {}};
    ItemRecord item;
    bool haveMaster = false;
    // 0 until a component is found, then 1 for events or 2 for tasks.
    int kinds = 0;
    for (icalcomponent_kind kind : {ICAL_VEVENT_COMPONENT, ICAL_VTODO_COMPONENT}) {
        bool isEvent = kind == ICAL_VEVENT_COMPONENT;
        // This walk uses the root's own cursor. readComponent moves only the cursors of `c` and
        // its alarms, so the walk is not disturbed.
        for (icalcomponent* c = icalcomponent_get_first_component(root.get(), kind); c;
             c = icalcomponent_get_next_component(root.get(), kind)) {
            if (kinds == 0) {
                kinds = isEvent ? 1 : 2;
            } else if (kinds != (isEvent ? 1 : 2)) {
                error = "both events and tasks in one file";
                return std::nullopt;
            }
            const char* uid = icalcomponent_get_uid(c);
            std::string u = uid ? uid : "";
            // True only for the first component, which sets the UID that the others must match. A
            // missing UID counts as an empty one, so two components without a UID agree here.
            if (!haveMaster && item.overrides.empty()) {
                item.uid = u;
            } else if (u != item.uid) {
                error = kSeveralItemsError;
                return std::nullopt;
            }
            ComponentRecord rec;
            if (!reader.readComponent(c, rec, isEvent)) {
                error = reader.error;
                return std::nullopt;
            }
            // RECURRENCE-ID alone separates an override from the master, so the overrides may
            // stand before their master in the file.
            if (rec.recurrenceId) {
                item.overrides.push_back(std::move(rec));
            } else if (haveMaster) {
                error = "two items with one UID";
                return std::nullopt;
            } else {
                item.master = std::move(rec);
                haveMaster = true;
            }
            item.type = isEvent ? EntityType::Event : EntityType::Reminder;
        }
    }
    // Applies to events only; tasks that are all overrides go on to the error below.
    if (!haveMaster && kinds == 1 && !item.overrides.empty()) {
        // Changed occurrences whose series lives elsewhere: a series of just
        // those dates, each taken by its override, shows each on its own day.
        std::stable_sort(item.overrides.begin(), item.overrides.end(), [](const ComponentRecord& a, const ComponentRecord& b) {
            return wallSeconds(a.recurrenceId->wall) < wallSeconds(b.recurrenceId->wall);
        });
        item.master.summary = item.overrides.front().summary;
        // Overrides for 12 May and 5 May are sorted to 5 and 12: the series starts on 5 May, takes
        // its summary from that override and lists both days as rdates. Each override has a
        // recurrenceId, since that is what put it in this list.
        item.master.start = item.overrides.front().recurrenceId;
        for (const auto& o : item.overrides) {
            item.master.rdates.push_back(*o.recurrenceId);
        }
        // Marks the master as made up from the overrides, so that it can be told from one read
        // from the file.
        item.orphanOverrides = true;
        return item;
    }
    if (!haveMaster) {
        error = kinds == 0 ? "no event or task" : "changed occurrences without their series";
        return std::nullopt;
    }
    return item;
}

} // namespace store::detail
