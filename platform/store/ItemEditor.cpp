/*
 * Edits one calendar item inside its iCalendar text, line by line, so that properties no edit
 * names stay as they were. The editing methods find the component with master() or overrideFor(),
 * read its times with timeOfLine, and write them back through valueAt and formatTime in the form
 * already in use. They share m_doc, m_uid, m_local and m_now. Ranges are line numbers in m_doc: an
 * insert or erase above one makes it stale, so ranges are either corrected by hand or looked up
 * again. Most edits end in touch().
 */
#include "platform/store/ItemEditor.h"

#include "platform/store/ZoneResolver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace store::detail {

namespace {

// Writes no zone mark: a caller with a UTC time adds the "Z" itself. 9 March 2024 at 08:05 gives
// "20240309T080500", and as a date "20240309".
std::string formatWall(const WallTime& w) {
    char b[32];
    if (w.isDate) {
        std::snprintf(b, sizeof b, "%04d%02d%02d", w.year, w.month, w.day);
    } else {
        std::snprintf(b, sizeof b, "%04d%02d%02dT%02d%02d%02d", w.year, w.month, w.day, w.hour, w.minute, w.second);
    }
    return b;
}

// Reads only the digits and the "T"; a trailing "Z" is ignored here, so callers check for it
// themselves. Fewer than 15 characters, or no "T" at index 8, reads as a date. An impossible day
// or time gives nothing, through isValidWallTime.
std::optional<WallTime> parseWall(const std::string& v) {
    WallTime w;
    if (v.size() >= 8 && std::sscanf(v.c_str(), "%4d%2d%2d", &w.year, &w.month, &w.day) == 3) {
        if (v.size() >= 15 && v[8] == 'T' &&
            std::sscanf(v.c_str() + 9, "%2d%2d%2d", &w.hour, &w.minute, &w.second) == 3) {
            w.isDate = false;
        } else {
            w.isDate = true;
        }
        if (isValidWallTime(w)) {
            return w;
        }
    }
    return std::nullopt;
}

// "key=value" pairs of a parameter text (";TZID=X;VALUE=DATE"), upper-case keys.
std::optional<std::string> param(const std::string& params, const std::string& key) {
    // Only the keys in the text are upper-cased, so `key` must be passed in capitals. Values keep
    // their case.
    size_t i = 0;
    while (i < params.size()) {
        if (params[i] != ';') {
            ++i;
            continue;
        }
        size_t eq = params.find('=', i);
        if (eq == std::string::npos) {
            break;
        }
        std::string k = params.substr(i + 1, eq - i - 1);
        for (auto& c : k) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        size_t j = eq + 1;
        std::string value;
        // A quoted value may hold ";" or ":", so it ends at the closing quote and not at the next
        // semicolon: ;TZID="A;B";VALUE=DATE gives A;B for TZID. Without a closing quote the rest
        // of the text is the value.
        bool quoted = j < params.size() && params[j] == '"';
        if (quoted) {
            size_t close = params.find('"', j + 1);
            value = params.substr(j + 1, close == std::string::npos ? std::string::npos : close - j - 1);
            j = close == std::string::npos ? params.size() : close + 1;
        } else {
            size_t semi = params.find(';', j);
            value = params.substr(j, semi == std::string::npos ? std::string::npos : semi - j);
            j = semi == std::string::npos ? params.size() : semi;
        }
        if (k == key) {
            return value;
        }
        // `j` stands at the next ";", just after a closing quote, or at the end; the skip at the
        // top of the loop covers what lies between.
        i = j;
    }
    return std::nullopt;
}

// Rounds to whole seconds first, so the zero test also catches -0.4 and no "-PT0S" can come out.
// -5400 gives "-PT1H30M", 90000 gives "P1DT1H".
std::string formatDuration(double seconds) {
    int64_t s = static_cast<int64_t>(std::llround(seconds));
    std::string out = s < 0 ? "-P" : "P";
    s = std::llabs(s);
    if (s == 0) {
        return "PT0S";
    }
    // Whole days leave before the "T" is added, because a "T" must be followed by a time part:
    // 172800 is "P2D".
    if (s % 86400 == 0) {
        return out + std::to_string(s / 86400) + "D";
    }
    if (s >= 86400) {
        out += std::to_string(s / 86400) + "D";
        s %= 86400;
    }
    out += "T";
    if (s >= 3600) {
        out += std::to_string(s / 3600) + "H";
    }
    if (s % 3600 >= 60) {
        out += std::to_string(s % 3600 / 60) + "M";
    }
    if (s % 60) {
        out += std::to_string(s % 60) + "S";
    }
    return out;
}

// Indexed by the value of RecurrenceFrequency, and cast back to it in ruleFromText. The order must
// follow that enum, and the loop there counts to four.
const char* const kFrequencyNames[] = {"DAILY", "WEEKLY", "MONTHLY", "YEARLY"};

// The cast to unsigned char is needed because toupper is undefined for negative values, which
// bytes of UTF-8 text can be where char is signed.
std::string upper(std::string text) {
    for (auto& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// Text values may hold anything; a URI may not hold line breaks or controls.
std::string cleanUri(const std::string& text) {
    // Bytes from 0x80 up pass, so UTF-8 in an address survives.
    std::string out;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) {
            out += c;
        }
    }
    return out;
}

} // namespace

// Splits the value of an RRULE at ";" and keeps the parts the rule type can hold. Other parts,
// such as BYDAY, only mark the rule as custom; the full text is kept in m_text, so ruleText can
// write it back unchanged. Without a FREQ, or with one outside the four known names (HOURLY, say),
// there is no rule. If COUNT and UNTIL both appear, the later one wins.
std::optional<RecurrenceRule> ruleFromText(const std::string& text, const Zone& local) {
    std::optional<RecurrenceFrequency> frequency;
    int64_t interval = 1;
    std::optional<RecurrenceEnd> end;
    bool custom = false;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t semi = text.find(';', pos);
        std::string part = text.substr(pos, semi == std::string::npos ? std::string::npos : semi - pos);
        size_t eq = part.find('=');
        std::string key = upper(part.substr(0, eq));
        std::string value = eq == std::string::npos ? "" : part.substr(eq + 1);
        if (key == "FREQ") {
            std::string v = upper(value);
            for (int i = 0; i < 4; ++i) {
                if (v == kFrequencyNames[i]) {
                    frequency = static_cast<RecurrenceFrequency>(i);
                }
            }
        } else if (key == "INTERVAL") {
            // atoll gives 0 for text that is no number, so a missing, zero or negative interval
            // becomes 1.
            interval = std::max<int64_t>(1, std::atoll(value.c_str()));
        } else if (key == "COUNT") {
            end = RecurrenceEnd::recurrenceEndWithOccurrenceCount(std::atoll(value.c_str()));
        } else if (key == "UNTIL") {
            // A date without a time includes that whole day: 20240310 becomes 11 March 00:00 in
            // the local zone less one second, so an occurrence late on the 10th still counts.
            if (auto w = parseWall(value)) {
                double until;
                if (w->isDate) {
                    // A date ends after that day.
                    WallTime next = wallFromSeconds(wallSeconds(*w) + 86400, false);
                    until = local.toUtc(wallSeconds(next)) - 1;
                } else if (value.back() == 'Z' || value.back() == 'z') {
                    // back() is allowed here, as parseWall accepted the value and so it has at
                    // least eight characters.
                    until = static_cast<double>(wallSeconds(*w));
                } else {
                    until = local.toUtc(wallSeconds(*w));
                }
                end = RecurrenceEnd::recurrenceEndWithEndDate(foundation::Date::fromSecondsSince1970(until));
            } else {
                // An UNTIL that can't be read leaves the rule without an end from this part; the
                // custom mark tells that the fields don't carry everything.
                custom = true;
            }
        } else if (!part.empty() && key != "WKST") {
            // WKST is passed over without the mark, and so is the empty part left by a trailing
            // ";".
            custom = true;
        }
        if (semi == std::string::npos) {
            break;
        }
        pos = semi + 1;
    }
    if (!frequency) {
        return std::nullopt;
    }
    RecurrenceRule rule = RecurrenceRule::initRecurrenceWithFrequency(*frequency, interval, end ? &*end : nullptr);
    rule.m_custom = custom;
    rule.m_text = text;
    return rule;
}

// Knows only all-day or not, so a timed series gets its UNTIL in UTC. For a floating start, use
// the overload that takes the kind.
std::string ItemEditor::ruleText(const RecurrenceRule& rule, bool allDay, const Zone& local) {
    return ruleText(rule, allDay ? TimeValue::Kind::Date : TimeValue::Kind::Utc, local);
}

namespace {
// An UNTIL for the last moment `until` of a series whose DTSTART is of `kind`: RFC 5545 asks for a
// DATE with a DATE start, a local time with a floating one, and UTC otherwise.
std::string untilText(double until, TimeValue::Kind kind, const Zone& local) {
    // For one last moment, 10 March 2024 22:59:59 UTC with a local zone an hour ahead, the result
    // is 20240310 for a date start, 20240310T235959 for a floating one, and 20240310T225959Z for
    // the others.
    switch (kind) {
    case TimeValue::Kind::Date:
        return formatWall(local.wallAt(until, true));
    case TimeValue::Kind::Floating:
        return formatWall(local.wallAt(until, false));
    case TimeValue::Kind::Utc:
    case TimeValue::Kind::Zoned:
        break;
    }
    return formatWall(wallFromSeconds(static_cast<int64_t>(std::floor(until)), false)) + "Z";
}
} // namespace

// A rule that came from text is returned word for word, which keeps parts the fields can't
// express. Only a rule without text is built from its fields.
std::string ItemEditor::ruleText(const RecurrenceRule& rule, TimeValue::Kind startKind, const Zone& local) {
    if (!rule.text().empty()) {
        return rule.text();
    }
    std::string text = std::string("FREQ=") + kFrequencyNames[static_cast<int>(rule.frequency())];
    // An interval of 1 is the default of RRULE and is left out.
    if (rule.interval() > 1) {
        text += ";INTERVAL=" + std::to_string(rule.interval());
    }
    if (const auto& end = rule.recurrenceEnd()) {
        if (end->endDate()) {
            text += ";UNTIL=" + untilText(end->endDate()->timeIntervalSince1970(), startKind, local);
        } else {
            text += ";COUNT=" + std::to_string(end->occurrenceCount());
        }
    }
    return text;
}

// Reads the first value only of a comma list; mapDates therefore hands in lines cut down to one
// value. The tests go from date to "Z" to TZID, so a UTC value stays UTC even when a TZID stands
// beside it. Nothing is returned when the digits can't be read.
std::optional<TimeValue> ItemEditor::timeOfLine(const IcsDocument::Line& line) {
    std::string first = line.value.substr(0, line.value.find(','));
    auto wall = parseWall(first);
    if (!wall) {
        return std::nullopt;
    }
    TimeValue v;
    v.wall = *wall;
    auto valueType = param(line.params, "VALUE");
    // VALUE=DATE wins over a time written after it: the time is set to zero so that day arithmetic
    // on the wall seconds stays on whole days.
    if (wall->isDate || (valueType && *valueType == "DATE")) {
        v.wall.isDate = true;
        v.wall.hour = v.wall.minute = v.wall.second = 0;
        v.kind = TimeValue::Kind::Date;
    } else if (!first.empty() && first.back() == 'Z') {
        v.kind = TimeValue::Kind::Utc;
    } else if (auto tzid = param(line.params, "TZID")) {
        v.kind = TimeValue::Kind::Zoned;
        v.tzid = *tzid;
        // May be null for a zone name that isn't known. The name is still kept in tzid and written
        // back; code that needs an instant falls back to m_local.
        v.zone = ZoneResolver::named(*tzid);
    } else {
        v.kind = TimeValue::Kind::Floating;
    }
    return v;
}

// The reverse of timeOfLine: the kind chooses the parameter or suffix, so a value read and written
// again keeps its form.
std::string ItemEditor::formatTime(const std::string& name, const TimeValue& v) {
    switch (v.kind) {
    case TimeValue::Kind::Date:
        return name + ";VALUE=DATE:" + formatWall(v.wall);
    case TimeValue::Kind::Utc:
        return name + ":" + formatWall(v.wall) + "Z";
    case TimeValue::Kind::Zoned:
        return name + ";TZID=" + IcsDocument::paramValue(v.tzid) + ":" + formatWall(v.wall);
    case TimeValue::Kind::Floating:
        break;
    }
    return name + ":" + formatWall(v.wall);
}

// Gives the text as it will read back from the file: "a\r\nb" and "a\rb" both become "a\nb", and
// control characters other than tab and newline are dropped.
std::string ItemEditor::storedText(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                // The "\n" that follows is added on the next pass, so the pair yields one line
                // break and not two.
                continue;
            }
            out += '\n';
        } else if (c == '\n' || c == '\t' || static_cast<unsigned char>(c) >= 0x20) {
            out += c;
        }
    }
    // libical reads a value without the blanks at its ends.
    const size_t first = out.find_first_not_of(" \t");
    // Text of blanks alone becomes empty, which also keeps substr from being called with npos.
    if (first == std::string::npos) {
        return {};
    }
    return out.substr(first, out.find_last_not_of(" \t") - first + 1);
}

std::string ItemEditor::storedUri(const std::string& text) { return cleanUri(text); }

// The smallest file the editing methods can work on: one component with only its UID. The UID is
// escaped because master() compares with the escaped form. Times, DTSTAMP and the rest come from
// the edit that follows.
std::string ItemEditor::newItemText(const std::string& kind, const std::string& uid) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Quillmark//Quillmark//EN\r\nBEGIN:" + kind +
           "\r\nUID:" + IcsDocument::escapeText(uid) + "\r\nEND:" + kind + "\r\nEND:VCALENDAR\r\n";
}

// Finds the component that stands for the whole series or a single item. Its overrides carry the
// same UID, so RECURRENCE-ID is what tells them apart. An empty m_uid accepts the first component
// without one. The range returned holds only until lines are inserted or erased above or inside
// it.
std::optional<IcsDocument::Range> ItemEditor::master() const {
    for (const auto& r : m_doc.items()) {
        if (m_doc.value(r, "RECURRENCE-ID")) {
            continue;
        }
        if (m_doc.value(r, "UID").value_or("") == IcsDocument::escapeText(m_uid) || m_uid.empty()) {
            return r;
        }
    }
    return std::nullopt;
}

// Compares instants and not text, since a RECURRENCE-ID may be written in UTC while the series is
// in a named zone. A difference under one second counts as equal, because `occurrence` is a
// double. Overrides whose RECURRENCE-ID can't be read are passed over.
std::optional<IcsDocument::Range> ItemEditor::overrideFor(double occurrence) const {
    for (const auto& r : m_doc.items()) {
        auto lines = m_doc.propertyLines(r, "RECURRENCE-ID");
        if (lines.empty()) {
            continue;
        }
        if (!m_uid.empty() && m_doc.value(r, "UID").value_or("") != IcsDocument::escapeText(m_uid)) {
            continue;
        }
        auto v = timeOfLine(m_doc.line(lines.front()));
        if (v && std::fabs(v->instant(*m_local) - occurrence) < 1.0) {
            return r;
        }
    }
    return std::nullopt;
}

// Turns an instant into a value in the form of `like` (UTC, zoned or floating), or in the local
// zone if there is none to follow. Although const, it may insert a VTIMEZONE into m_doc, which
// moves the lines below it: setTimes corrects its range afterwards, and applyReminder looks its
// range up after the call.
TimeValue ItemEditor::valueAt(double instant, const std::optional<TimeValue>& like, bool isDate) const {
    TimeValue v;
    if (isDate) {
        v.kind = TimeValue::Kind::Date;
        v.wall = m_local->wallAt(instant, true);
        return v;
    }
    // A date can't serve as a pattern for a timed value, so an event changed from all-day to timed
    // goes on to the local zone below.
    if (like && !like->isDate()) {
        v = *like;
        if (v.kind == TimeValue::Kind::Utc) {
            v.wall = wallFromSeconds(static_cast<int64_t>(std::floor(instant)), false);
        } else {
            // A zoned value whose zone isn't known is worked out in the local zone but keeps its
            // own TZID.
            v.wall = (v.kind == TimeValue::Kind::Zoned && v.zone ? *v.zone : *m_local).wallAt(instant, false);
        }
        return v;
    }
    // New times are written in the local zone, named so other programs read them alike.
    const std::string& id = m_local->identifier();
    // UTC needs no zone rules in the file. A local zone that can't be found by its name is written
    // as UTC too, so that the instant stays right without a name that nobody could resolve.
    if (id == "UTC" || id == "Etc/UTC" || id == "GMT" || ZoneResolver::named(id) == nullptr) {
        v.kind = TimeValue::Kind::Utc;
        v.wall = wallFromSeconds(static_cast<int64_t>(std::floor(instant)), false);
        return v;
    }
    v.kind = TimeValue::Kind::Zoned;
    v.tzid = id;
    v.zone = m_local;
    v.wall = m_local->wallAt(instant, false);
    // Other programs need the zone's rules in the file.
    bool present = false;
    // A zone already described in the file has a TZID line with this value; a second description
    // isn't added.
    for (size_t i = 0; i < m_doc.lineCount(); ++i) {
        const auto& l = m_doc.line(i);
        if (l.name == "TZID" && l.value == id) {
            present = true;
            break;
        }
    }
    if (!present) {
        std::string text = ZoneResolver::vtimezoneText(id);
        auto items = m_doc.items();
        // With no component there is no place to insert before, and with no rules there is nothing
        // to insert; the value then still names the zone.
        if (!text.empty() && !items.empty()) {
            IcsDocument zoneDoc(text);
            std::vector<std::string> lines;
            for (size_t i = 0; i < zoneDoc.lineCount(); ++i) {
                lines.push_back(IcsDocument::contentOf(zoneDoc.line(i)));
            }
            m_doc.insertLines(items.front().begin, lines);
        }
    }
    return v;
}

// Marks a component as changed now. DTSTAMP is set in each case, but LAST-MODIFIED and SEQUENCE
// only where the component already has them: SEQUENCE:3 becomes 4, and none is added to one
// without.
void ItemEditor::touch(IcsDocument::Range& range) {
    WallTime now = wallFromSeconds(static_cast<int64_t>(std::floor(m_now)), false);
    m_doc.setProperty(range, "DTSTAMP", "DTSTAMP:" + formatWall(now) + "Z");
    if (!m_doc.propertyLines(range, "LAST-MODIFIED").empty()) {
        m_doc.setProperty(range, "LAST-MODIFIED", "LAST-MODIFIED:" + formatWall(now) + "Z");
    }
    if (auto seq = m_doc.value(range, "SEQUENCE")) {
        m_doc.setProperty(range, "SEQUENCE", "SEQUENCE:" + std::to_string(std::atoll(seq->c_str()) + 1));
    }
}

// Replaces start and end together. The old values are read first, both to keep their form and
// because valueAt may shift the lines they stand on. Uses c.start, c.end and c.allDay without
// checking c.times, which is up to the caller.
void ItemEditor::setTimes(IcsDocument::Range& range, const EventChanges& c) {
    std::optional<TimeValue> likeStart, likeEnd;
    if (auto lines = m_doc.propertyLines(range, "DTSTART"); !lines.empty()) {
        likeStart = timeOfLine(m_doc.line(lines.front()));
    }
    if (auto lines = m_doc.propertyLines(range, "DTEND"); !lines.empty()) {
        likeEnd = timeOfLine(m_doc.line(lines.front()));
    }
    // Taken before the first valueAt, so that the difference below counts what both calls
    // inserted.
    const size_t linesBefore = m_doc.lineCount();
    TimeValue start = valueAt(c.start, likeStart, c.allDay);
    TimeValue end;
    if (c.allDay) {
        // The end date is exclusive: an end inside a day ends after that day.
        WallTime endWall = m_local->wallAt(c.end, false);
        // An end at exactly midnight is already exclusive. An end on 10 March at 15:00 gives DTEND
        // 11 March; an end on 11 March at 00:00 gives 11 March as well.
        bool midnight = endWall.hour == 0 && endWall.minute == 0 && endWall.second == 0;
        int64_t endDays = daysFromCivil(endWall.year, static_cast<unsigned>(endWall.month),
                                        static_cast<unsigned>(endWall.day)) + (midnight ? 0 : 1);
        int64_t startDays = wallSeconds(start.wall) / 86400;
        // An all-day event covers at least one day, also when the end equals or precedes the
        // start.
        if (endDays <= startDays) {
            endDays = startDays + 1;
        }
        end.kind = TimeValue::Kind::Date;
        end.wall = wallFromSeconds(endDays * 86400, true);
    } else {
        // The end is held at or after the start. Without a DTEND to follow, it takes the form just
        // chosen for the start, so both are written in the same zone.
        end = valueAt(std::max(c.end, c.start), likeEnd ? likeEnd : std::optional<TimeValue>(start), false);
    }
    // valueAt may have inserted a VTIMEZONE before the first component.
    const size_t added = m_doc.lineCount() - linesBefore;
    // The zone's lines went in above this component, so both ends of the range move by the same
    // amount. Without this the properties would be written into the wrong lines.
    range.begin += added;
    range.end += added;
    m_doc.setProperty(range, "DTSTART", formatTime("DTSTART", start));
    // DTEND and DURATION must not appear together in one event, so a DURATION goes when DTEND is
    // written.
    m_doc.setProperty(range, "DURATION", "");
    m_doc.setProperty(range, "DTEND", formatTime("DTEND", end));
}

// Replaces the alarms that count from the start or have a fixed time with the given list. Alarms
// without a TRIGGER, or tied to the end, are left alone. An empty list just removes.
void ItemEditor::setAlarms(IcsDocument::Range& range, const std::vector<Alarm>& alarms) {
    auto valarms = m_doc.children(range, "VALARM");
    // From last to first, so that erasing one block leaves the ranges of the blocks before it
    // valid.
    for (auto it = valarms.rbegin(); it != valarms.rend(); ++it) {
        auto trig = m_doc.propertyLines(*it, "TRIGGER");
        if (trig.empty()) {
            continue;
        }
        auto related = param(m_doc.line(trig.front()).params, "RELATED");
        if (related && *related == "END") {
            continue; // an alarm we do not show stays as it is
        }
        // Ranges include their END line, hence the extra 1. eraseLines is given only line numbers,
        // so the end of the component is corrected by hand.
        size_t count = it->end - it->begin + 1;
        m_doc.eraseLines(it->begin, it->end);
        range.end -= count;
    }
    std::vector<std::string> lines;
    for (const Alarm& a : alarms) {
        lines.push_back("BEGIN:VALARM");
        lines.push_back("ACTION:DISPLAY");
        lines.push_back("DESCRIPTION:Reminder");
        if (a.absoluteDate()) {
            // A fixed trigger is written in UTC, the form RFC 5545 requires for it.
            WallTime w = wallFromSeconds(static_cast<int64_t>(std::floor(a.absoluteDate()->timeIntervalSince1970())), false);
            lines.push_back("TRIGGER;VALUE=DATE-TIME:" + formatWall(w) + "Z");
        } else {
            // A negative offset lies before the start: -900 gives TRIGGER:-PT15M.
            lines.push_back("TRIGGER:" + formatDuration(a.relativeOffset()));
        }
        lines.push_back("END:VALARM");
    }
    // range.end is the component's END line, so the alarms land just inside it, and the addition
    // makes range.end point at END again.
    m_doc.insertLines(range.end, lines);
    range.end += lines.size();
}

// Erases the overrides one at a time and asks for the items anew after each, since the ranges
// below an erased block are stale. Each pass removes one, so the loop ends. With an empty m_uid
// the overrides of all UIDs go.
void ItemEditor::dropOverrides() {
    for (;;) {
        auto items = m_doc.items();
        auto it = std::find_if(items.begin(), items.end(), [&](const IcsDocument::Range& r) {
            return !m_doc.propertyLines(r, "RECURRENCE-ID").empty() &&
                   (m_uid.empty() || m_doc.value(r, "UID").value_or("") == IcsDocument::escapeText(m_uid));
        });
        if (it == items.end()) {
            return;
        }
        m_doc.eraseLines(it->begin, it->end);
    }
}

// Writes the first rule only. An empty list turns the series into a single item.
void ItemEditor::setRules(IcsDocument::Range& range, const std::vector<RecurrenceRule>& rules) {
    if (rules.empty()) {
        // No longer a series: its extra and left-out dates go with the rule.
        for (const char* name : {"RRULE", "RDATE", "EXDATE", "EXRULE"}) {
            m_doc.setProperty(range, name, "");
        }
        return;
    }
    // The form of UNTIL follows the DTSTART now in the document, so new times have to be written
    // before the rules, as applyEvent does. UTC is used if no start can be read.
    TimeValue::Kind kind = TimeValue::Kind::Utc;
    if (auto lines = m_doc.propertyLines(range, "DTSTART"); !lines.empty()) {
        if (auto start = timeOfLine(m_doc.line(lines.front()))) {
            kind = start->kind;
        }
    }
    m_doc.setProperty(range, "RRULE", "RRULE:" + ruleText(rules.front(), kind, *m_local));
}

// Without `occurrence` the edit is for the whole series; with it, for that one occurrence, in its
// override, which is made if there is none. The order is times, fields, rules, stamp, and then the
// overrides of the series. A false return doesn't undo lines already changed in m_doc.
bool ItemEditor::applyEvent(const EventChanges& changes, std::optional<double> occurrence, std::string& error) {
    // Comes before master() is asked, because erasing overrides can move the component's lines.
    if (changes.rules && changes.rules->empty() && !occurrence) {
        dropOverrides(); // changed occurrences of a series that no longer repeats
    }
    auto m = master();
    // A changed occurrence is edited where it is, also when its series is not in the file.
    std::optional<IcsDocument::Range> existing = occurrence ? overrideFor(*occurrence) : std::nullopt;
    if (!m && !existing) {
        error = "the event is no longer in its file";
        return false;
    }
    std::optional<IcsDocument::Range> target = existing ? existing : m;
    if (occurrence) {
        if (!existing) {
            // A new override: the series' properties, this occurrence's identity and times.
            std::vector<size_t> keep;
            int depth = 0;
            // Depth is 1 on the component's own properties and 2 inside a VALARM. Only at depth 1
            // are the series' properties left out, so nested blocks are copied whole.
            for (size_t i = m->begin; i <= m->end; ++i) {
                const auto& l = m_doc.line(i);
                if (l.name == "BEGIN") {
                    ++depth;
                } else if (l.name == "END") {
                    --depth;
                }
                bool own = depth == 1 && l.name != "BEGIN" && l.name != "END";
                if (own && (l.name == "RRULE" || l.name == "RDATE" || l.name == "EXDATE" || l.name == "EXRULE" ||
                            l.name == "RECURRENCE-ID")) {
                    continue;
                }
                keep.push_back(i);
            }
            // The copy goes right after the series, so the range in `m` isn't moved. BEGIN and END
            // are both kept, so `keep` is never empty and the range below is sound.
            size_t at = m->end + 1;
            m_doc.insertCopies(at, keep);
            IcsDocument::Range copy{at, at + keep.size() - 1};
            std::optional<TimeValue> like;
            if (auto lines = m_doc.propertyLines(copy, "DTSTART"); !lines.empty()) {
                like = timeOfLine(m_doc.line(lines.front()));
            }
            if (!like) {
                error = "the series has no readable start";
                return false;
            }
            // RECURRENCE-ID takes the form of the series' DTSTART. With a start of
            // DTSTART;TZID=Europe/Paris:20240304T090000, the occurrence a week later becomes
            // RECURRENCE-ID;TZID=Europe/Paris:20240311T090000.
            TimeValue rid = like->kind == TimeValue::Kind::Utc
                                ? TimeValue{TimeValue::Kind::Utc, wallFromSeconds(static_cast<int64_t>(*occurrence), false), nullptr, ""}
                                : *like;
            if (like->kind != TimeValue::Kind::Utc) {
                rid.wall = (like->kind == TimeValue::Kind::Zoned && like->zone ? *like->zone : *m_local)
                               .wallAt(*occurrence, like->isDate());
            }
            // Placed right after the BEGIN line; the copy is one line longer for it.
            m_doc.insertLines(copy.begin + 1, {formatTime("RECURRENCE-ID", rid)});
            copy.end += 1;
            target = copy;
        }
    }
    IcsDocument::Range& r = *target;
    // Must be read before setTimes overwrites it: the distance from this to the new start is what
    // moveOccurrences applies to the other dates.
    std::optional<TimeValue> startBefore;
    if (auto lines = m_doc.propertyLines(r, "DTSTART"); !lines.empty()) {
        startBefore = timeOfLine(m_doc.line(lines.front()));
    }
    if (changes.times) {
        setTimes(r, changes);
    }
    applyFields(r, changes);
    // One occurrence can't carry a rule of its own, so rules are taken only for the whole series.
    if (changes.rules && !occurrence) {
        setRules(r, *changes.rules);
    }
    touch(r);
    if (!occurrence) {
        // The series as a whole: its changed occurrences follow.
        if (auto m2 = master(); m2 && changes.times && startBefore) {
            if (auto lines = m_doc.propertyLines(*m2, "DTSTART"); !lines.empty()) {
                if (auto startAfter = timeOfLine(m_doc.line(lines.front()))) {
                    moveOccurrences(*startBefore, *startAfter);
                }
            }
        }
        // New fields replace those of the overrides too, so an occurrence with its own title takes
        // the series' title when that is changed.
        applyToOverrides(changes);
    }
    return true;
}

// An unset field is left alone, while an empty one removes its property, since setProperty is then
// given an empty line. Used for the series and for each override alike.
void ItemEditor::applyFields(IcsDocument::Range& r, const EventChanges& changes) {
    if (changes.title) {
        m_doc.setProperty(r, "SUMMARY", changes.title->empty() ? "" : "SUMMARY:" + IcsDocument::escapeText(*changes.title));
    }
    if (changes.alarms) {
        setAlarms(r, *changes.alarms);
    }
    auto text = [](const std::string& name, const std::string& value) {
        return value.empty() ? std::string() : name + ":" + IcsDocument::escapeText(value);
    };
    if (changes.location) {
        m_doc.setProperty(r, "LOCATION", text("LOCATION", *changes.location));
    }
    if (changes.notes) {
        m_doc.setProperty(r, "DESCRIPTION", text("DESCRIPTION", *changes.notes));
    }
    if (changes.url) {
        // Filtered before the test for empty, so an address of nothing but control characters
        // removes the property.
        std::string uri = cleanUri(*changes.url);
        m_doc.setProperty(r, "URL", uri.empty() ? "" : "URL:" + uri);
    }
}

// Gives positions in m_doc.items() and not ranges: a position stays right while properties inside
// components are added or removed, a line range doesn't.
std::vector<size_t> ItemEditor::overrideIndices() const {
    std::vector<size_t> out;
    auto items = m_doc.items();
    for (size_t i = 0; i < items.size(); ++i) {
        if (!m_doc.propertyLines(items[i], "RECURRENCE-ID").empty() &&
            (m_uid.empty() || m_doc.value(items[i], "UID").value_or("") == IcsDocument::escapeText(m_uid))) {
            out.push_back(i);
        }
    }
    return out;
}

void ItemEditor::applyToOverrides(const EventChanges& changes) {
    // With only times or rules changed there is nothing to copy, and the overrides shouldn't get a
    // new stamp from here.
    if (!changes.title && !changes.alarms && !changes.location && !changes.notes && !changes.url) {
        return;
    }
    // Edits inside one override leave the number and order of components as they are.
    for (size_t i : overrideIndices()) {
        // Read again on each pass, because the edit before may have changed the number of lines
        // above.
        IcsDocument::Range r = m_doc.items()[i];
        applyFields(r, changes);
        touch(r);
    }
}

// Passes each date of EXDATE and RDATE through `map`, which returns the new value, or nothing to
// drop the date. A line in which something changed is replaced by one line per remaining value;
// the others keep their exact text. `range` is kept in step.
void ItemEditor::mapDates(IcsDocument::Range& range,
                          const std::function<std::optional<TimeValue>(const TimeValue&)>& map) {
    for (const char* name : {"EXDATE", "RDATE"}) {
        auto lines = m_doc.propertyLines(range, name);
        // From last to first: a line may be replaced by several or by none, which would shift the
        // numbers of lines still to come below it.
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            // A copy, because the original is erased further down while its text is still needed.
            const IcsDocument::Line line = m_doc.line(*it);
            std::vector<std::string> out;
            bool changed = false;
            size_t pos = 0;
            while (pos <= line.value.size()) {
                size_t comma = line.value.find(',', pos);
                IcsDocument::Line one = line;
                one.value = line.value.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
                auto v = timeOfLine(one);
                if (!v || one.value.find('/') != std::string::npos) {
                    out.push_back(IcsDocument::contentOf(one)); // a period: kept as it is
                } else if (auto mapped = map(*v)) {
                    std::string text = formatTime(name, *mapped);
                    // Both sides go through formatTime, so a value that was merely spelled
                    // differently doesn't count as changed.
                    changed = changed || text != formatTime(name, *v);
                    out.push_back(text);
                } else {
                    changed = true;
                }
                if (comma == std::string::npos) {
                    break;
                }
                pos = comma + 1;
            }
            if (!changed) {
                continue;
            }
            m_doc.eraseLines(*it, *it);
            // Goes in where the erased line stood. If all dates were dropped, `out` is empty and
            // the component is one line shorter.
            m_doc.insertLines(*it, out);
            range.end = range.end - 1 + out.size();
        }
    }
}

// Shifts extra dates, left-out dates and overrides after the series' start went from `from` to
// `to`. Without this, an EXDATE or RECURRENCE-ID would no longer match a slot of the moved series.
// Called after the new DTSTART is written.
void ItemEditor::moveOccurrences(const TimeValue& from, const TimeValue& to) {
    if (from.kind == to.kind && from.wall == to.wall && from.tzid == to.tzid) {
        return;
    }
    const Zone& fromZone = from.kind == TimeValue::Kind::Zoned && from.zone ? *from.zone : *m_local;
    // Occurrences keep their wall time in the series' zone: moved by the same wall distance.
    const int64_t delta = wallSeconds(to.wall) - wallSeconds(from.wall);
    // Reads a date as wall time in the old series' zone, adds the distance, and gives it the form
    // of `to`. With a start moved from 09:00 to 10:30 the distance is 5400, and an EXDATE at 09:00
    // becomes 10:30, also across a clock change.
    auto moved = [&](const TimeValue& v) {
        double instant = v.instant(*m_local);
        int64_t wall = from.kind == TimeValue::Kind::Utc ? static_cast<int64_t>(std::floor(instant))
                                                         : wallSeconds(fromZone.wallAt(instant, false));
        wall += delta;
        TimeValue r = to;
        // For a date the time of day is taken off. The double remainder keeps this right before
        // 1970: -3600 gives a remainder of 82800 and so -86400, the start of the day before.
        r.wall = to.isDate() ? wallFromSeconds(wall - ((wall % 86400) + 86400) % 86400, true) : wallFromSeconds(wall, false);
        return r;
    };
    if (auto m = master()) {
        mapDates(*m, [&](const TimeValue& v) { return std::optional<TimeValue>(moved(v)); });
    }
    for (size_t i : overrideIndices()) {
        IcsDocument::Range r = m_doc.items()[i];
        auto ridLines = m_doc.propertyLines(r, "RECURRENCE-ID");
        // overrideIndices lists only components with a RECURRENCE-ID, so front() has a line to
        // give.
        auto rid = timeOfLine(m_doc.line(ridLines.front()));
        if (!rid) {
            continue;
        }
        std::optional<TimeValue> start, end;
        if (auto lines = m_doc.propertyLines(r, "DTSTART"); !lines.empty()) {
            start = timeOfLine(m_doc.line(lines.front()));
        }
        if (auto lines = m_doc.propertyLines(r, "DTEND"); !lines.empty()) {
            end = timeOfLine(m_doc.line(lines.front()));
        }
        // `rid` still holds the old slot after this line, and the comparison below needs that old
        // value.
        m_doc.setProperty(r, "RECURRENCE-ID", formatTime("RECURRENCE-ID", moved(*rid)));
        // One that kept its slot's time keeps it; one moved on its own stays where it was put.
        if (start && std::fabs(start->instant(*m_local) - rid->instant(*m_local)) < 1.0) {
            TimeValue newStart = moved(*start);
            m_doc.setProperty(r, "DTSTART", formatTime("DTSTART", newStart));
            if (end) {
                TimeValue newEnd = moved(*end);
                // When timed events become all-day, 09:00 and 10:00 fall on the same date. The
                // exclusive end is then put one day after the start.
                if (newEnd.isDate() && wallSeconds(newEnd.wall) <= wallSeconds(newStart.wall)) {
                    newEnd.wall = wallFromSeconds(wallSeconds(newStart.wall) + 86400, true);
                }
                m_doc.setProperty(r, "DTEND", formatTime("DTEND", newEnd));
            }
        }
    }
}

// Takes one occurrence out: its override goes, and an EXDATE in the series keeps the rule from
// producing it again. Both steps are needed, as without the EXDATE the plain occurrence would come
// back.
bool ItemEditor::removeOccurrence(double occurrence, std::string& error) {
    bool erased = false;
    if (auto o = overrideFor(occurrence)) {
        m_doc.eraseLines(o->begin, o->end);
        erased = true;
    }
    // Asked after the erase, which may have moved the series' lines.
    auto m = master();
    if (!m && erased) {
        return true; // a changed occurrence whose series is elsewhere: gone with its override
    }
    if (!m) {
        error = "the event is no longer in its file";
        return false;
    }
    std::optional<TimeValue> like;
    if (auto lines = m_doc.propertyLines(*m, "DTSTART"); !lines.empty()) {
        like = timeOfLine(m_doc.line(lines.front()));
    }
    if (!like) {
        error = "the series has no readable start";
        return false;
    }
    // EXDATE has to name the slot in the form of DTSTART, so kind and zone are copied and only the
    // wall time is worked out for this occurrence.
    TimeValue ex = *like;
    if (ex.kind == TimeValue::Kind::Utc) {
        ex.wall = wallFromSeconds(static_cast<int64_t>(std::floor(occurrence)), false);
    } else {
        ex.wall = (ex.kind == TimeValue::Kind::Zoned && ex.zone ? *ex.zone : *m_local).wallAt(occurrence, ex.isDate());
    }
    // Added as a line of its own before END, so dates left out earlier stay.
    m_doc.insertLines(m->end, {formatTime("EXDATE", ex)});
    m->end += 1;
    touch(*m);
    return true;
}

// Ends the series just before `occurrence`: later overrides are erased, the rule gets a new UNTIL,
// and later EXDATE and RDATE values are dropped. Fails if the event has no RRULE or no readable
// start.
bool ItemEditor::endSeriesBefore(double occurrence, std::string& error) {
    // Overrides from that occurrence on go with the ended part.
    for (;;) {
        bool erased = false;
        for (const auto& r : m_doc.items()) {
            auto lines = m_doc.propertyLines(r, "RECURRENCE-ID");
            if (lines.empty()) {
                continue;
            }
            auto v = timeOfLine(m_doc.line(lines.front()));
            // The half second allows for rounding in the double, so that the override of the
            // occurrence itself is included.
            if (v && v->instant(*m_local) >= occurrence - 0.5) {
                m_doc.eraseLines(r.begin, r.end);
                erased = true;
                // The list being walked is stale after an erase; the outer loop starts again with
                // a fresh one.
                break;
            }
        }
        if (!erased) {
            break;
        }
    }
    auto m = master();
    if (!m) {
        error = "the event is no longer in its file";
        return false;
    }
    auto rule = m_doc.value(*m, "RRULE");
    std::optional<TimeValue> like;
    if (auto lines = m_doc.propertyLines(*m, "DTSTART"); !lines.empty()) {
        like = timeOfLine(m_doc.line(lines.front()));
    }
    if (!rule || !like) {
        error = "the event does not repeat by a rule";
        return false;
    }
    std::string kept;
    size_t pos = 0;
    while (pos <= rule->size()) {
        size_t semi = rule->find(';', pos);
        std::string part = rule->substr(pos, semi == std::string::npos ? std::string::npos : semi - pos);
        // This local name hides the function upper() until the end of the loop body.
        std::string upper = part;
        for (auto& ch : upper) {
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        }
        // COUNT and UNTIL may not stand in one rule, so both old ends go before the new one is
        // added; the other parts keep their order and spelling.
        if (!part.empty() && upper.rfind("COUNT=", 0) != 0 && upper.rfind("UNTIL=", 0) != 0) {
            kept += (kept.empty() ? "" : ";") + part;
        }
        if (semi == std::string::npos) {
            break;
        }
        pos = semi + 1;
    }
    const Zone& zone = like->kind == TimeValue::Kind::Zoned && like->zone ? *like->zone : *m_local;
    // One second earlier, because UNTIL is inclusive. For an occurrence on 11 March at 08:00:00
    // UTC, FREQ=WEEKLY;COUNT=10 becomes FREQ=WEEKLY;UNTIL=20240311T075959Z. For an all-day series
    // it is the day before.
    m_doc.setProperty(*m, "RRULE", "RRULE:" + kept + ";UNTIL=" + untilText(occurrence - 1, like->kind, zone));
    // Extra dates from there on belong to the ended part too.
    mapDates(*m, [&](const TimeValue& v) {
        return v.instant(*m_local) >= occurrence - 0.5 ? std::nullopt : std::optional<TimeValue>(v);
    });
    touch(*m);
    return true;
}

// The other half of a split: reduces the document to the series from `occurrence` on, under
// `newUid`. `countBefore` is what is taken off COUNT. Without `keepChanged`, all overrides and all
// EXDATE and RDATE values that can be read are dropped.
bool ItemEditor::keepSeriesFrom(double occurrence, const std::string& newUid, int64_t countBefore, bool keepChanged,
                                std::string& error) {
    // Only this series' components, and of its overrides those from the occurrence on.
    for (;;) {
        bool erased = false;
        for (const auto& r : m_doc.items()) {
            bool other = m_doc.value(r, "UID").value_or("") != IcsDocument::escapeText(m_uid);
            bool before = false;
            if (auto lines = m_doc.propertyLines(r, "RECURRENCE-ID"); !lines.empty()) {
                auto v = timeOfLine(m_doc.line(lines.front()));
                // An override whose RECURRENCE-ID can't be read has no known place in time and is
                // dropped too.
                before = !keepChanged || !v || v->instant(*m_local) < occurrence - 0.5;
            }
            if (other || before) {
                m_doc.eraseLines(r.begin, r.end);
                erased = true;
                break;
            }
        }
        if (!erased) {
            break;
        }
    }
    auto m = master();
    std::optional<TimeValue> like;
    if (m) {
        if (auto lines = m_doc.propertyLines(*m, "DTSTART"); !lines.empty()) {
            like = timeOfLine(m_doc.line(lines.front()));
        }
    }
    if (!m || !like) {
        error = "the series has no readable start";
        return false;
    }
    // It starts at the occurrence, in the same form, with the same length.
    TimeValue start = *like;
    if (start.kind == TimeValue::Kind::Utc) {
        start.wall = wallFromSeconds(static_cast<int64_t>(std::floor(occurrence)), false);
    } else {
        start.wall = (start.kind == TimeValue::Kind::Zoned && start.zone ? *start.zone : *m_local)
                         .wallAt(occurrence, start.isDate());
    }
    // The distance in wall time, applied to DTEND as well. A series from 4 March 09:00 to 10:30,
    // split at 18 March, shifts by 1209600 seconds and ends at 10:30 on the 18th. An event with a
    // DURATION needs no such step.
    const int64_t shift = wallSeconds(start.wall) - wallSeconds(like->wall);
    m_doc.setProperty(*m, "DTSTART", formatTime("DTSTART", start));
    if (auto lines = m_doc.propertyLines(*m, "DTEND"); !lines.empty()) {
        if (auto end = timeOfLine(m_doc.line(lines.front()))) {
            end->wall = wallFromSeconds(wallSeconds(end->wall) + shift, end->isDate());
            m_doc.setProperty(*m, "DTEND", formatTime("DTEND", *end));
        }
    }
    mapDates(*m, [&](const TimeValue& v) {
        return !keepChanged || v.instant(*m_local) < occurrence - 0.5 ? std::nullopt : std::optional<TimeValue>(v);
    });
    if (auto rule = m_doc.value(*m, "RRULE")) {
        std::string text;
        size_t pos = 0;
        while (pos <= rule->size()) {
            size_t semi = rule->find(';', pos);
            std::string part = rule->substr(pos, semi == std::string::npos ? std::string::npos : semi - pos);
            if (upper(part).rfind("COUNT=", 0) == 0) {
                // The 6 skips "COUNT=". With COUNT=10 and 4 occurrences before the split, 6
                // remain; it stays at 1 or more. An UNTIL is kept as it is, for the last day
                // doesn't change.
                part = "COUNT=" + std::to_string(std::max<int64_t>(1, std::atoll(part.c_str() + 6) - countBefore));
            }
            if (!part.empty()) {
                text += (text.empty() ? "" : ";") + part;
            }
            if (semi == std::string::npos) {
                break;
            }
            pos = semi + 1;
        }
        m_doc.setProperty(*m, "RRULE", "RRULE:" + text);
    }
    // The series and its overrides must get the same UID, or the overrides would lose their
    // series. The items are fetched on each pass because removing CREATED shifts the lines below.
    for (size_t i = 0; i < m_doc.items().size(); ++i) {
        IcsDocument::Range r = m_doc.items()[i];
        m_doc.setProperty(r, "UID", "UID:" + IcsDocument::escapeText(newUid));
        m_doc.setProperty(r, "CREATED", "");
    }
    // From here on master() has to look for the new UID.
    m_uid = newUid;
    return true;
}

// Builds a whole property line from date parts. Without an hour it is a date; missing parts become
// 1970, month 1, day 1, minute 0 and second 0. As it may insert a VTIMEZONE, ranges taken before
// the call can be stale.
std::string ItemEditor::componentsLine(const std::string& name, const foundation::DateComponents& c) const {
    WallTime w;
    w.year = static_cast<int32_t>(c.year.value_or(1970));
    w.month = static_cast<int32_t>(c.month.value_or(1));
    w.day = static_cast<int32_t>(c.day.value_or(1));
    if (!c.hour) {
        w.isDate = true;
        return name + ";VALUE=DATE:" + formatWall(w);
    }
    w.hour = static_cast<int32_t>(*c.hour);
    w.minute = static_cast<int32_t>(c.minute.value_or(0));
    w.second = static_cast<int32_t>(c.second.value_or(0));
    if (!c.timeZone || c.timeZone->empty()) {
        return name + ":" + formatWall(w);
    }
    if (*c.timeZone == "UTC" || *c.timeZone == "GMT" || *c.timeZone == "Etc/UTC") {
        return name + ":" + formatWall(w) + "Z";
    }
    TimeValue like;
    like.kind = TimeValue::Kind::Zoned;
    like.tzid = *c.timeZone;
    like.zone = ZoneResolver::named(*c.timeZone);
    if (!like.zone) {
        return name + ":" + formatWall(w); // an unknown zone: floating, read in the local zone
    }
    // Makes sure the VTIMEZONE is present, as for events.
    std::shared_ptr<const Zone> saved = m_local;
    // Without a pattern, valueAt writes in the zone of m_local and adds that zone's rules. m_local
    // is therefore swapped for this one call, made only for the insertion, and put back at once;
    // `saved` keeps the old zone alive meanwhile.
    const_cast<ItemEditor*>(this)->m_local = like.zone;
    (void)valueAt(like.zone->toUtc(wallSeconds(w)), std::nullopt, false);
    const_cast<ItemEditor*>(this)->m_local = saved;
    return name + ";TZID=" + IcsDocument::paramValue(*c.timeZone) + ":" + formatWall(w);
}

// Unset fields are left alone. A due or start that is set but has no value gives an empty line,
// which removes the property.
bool ItemEditor::applyReminder(const ReminderChanges& c, std::string& error) {
    auto located = master();
    if (!located) {
        error = "the reminder is no longer in its file";
        return false;
    }
    // Lines that need a VTIMEZONE add it before the component: compute them first.
    std::string dueLine = c.due && c.dueValue ? componentsLine("DUE", *c.dueValue) : "";
    std::string startLine = c.start && c.startValue ? componentsLine("DTSTART", *c.startValue) : "";
    // Looked up a second time on purpose: the lines built above may have added a VTIMEZONE before
    // the component, so `located` can be stale.
    IcsDocument::Range r = *master();
    if (c.title) {
        m_doc.setProperty(r, "SUMMARY", c.title->empty() ? "" : "SUMMARY:" + IcsDocument::escapeText(*c.title));
    }
    if (c.notes) {
        m_doc.setProperty(r, "DESCRIPTION", c.notes->empty() ? "" : "DESCRIPTION:" + IcsDocument::escapeText(*c.notes));
    }
    if (c.due) {
        m_doc.setProperty(r, "DUE", dueLine);
    }
    if (c.start) {
        m_doc.setProperty(r, "DTSTART", startLine);
    }
    if (c.priority) {
        // Priority 0 means undefined in iCalendar, the same as no PRIORITY line.
        m_doc.setProperty(r, "PRIORITY", *c.priority == 0 ? "" : "PRIORITY:" + std::to_string(*c.priority));
    }
    if (c.completed) {
        // STATUS, COMPLETED and PERCENT-COMPLETE change together, so that a program reading any
        // one of them sees the same state.
        if (*c.completed) {
            WallTime now = wallFromSeconds(static_cast<int64_t>(std::floor(m_now)), false);
            m_doc.setProperty(r, "STATUS", "STATUS:COMPLETED");
            m_doc.setProperty(r, "COMPLETED", "COMPLETED:" + formatWall(now) + "Z");
            m_doc.setProperty(r, "PERCENT-COMPLETE", "PERCENT-COMPLETE:100");
        } else {
            m_doc.setProperty(r, "STATUS", "STATUS:NEEDS-ACTION");
            m_doc.setProperty(r, "COMPLETED", "");
            m_doc.setProperty(r, "PERCENT-COMPLETE", "");
        }
    }
    if (c.rules) {
        // In the order of RecurrenceFrequency, whose value is the index.
        static const char* kFreq[] = {"DAILY", "WEEKLY", "MONTHLY", "YEARLY"};
        std::string line;
        if (!c.rules->empty()) {
            const RecurrenceRule& rule = c.rules->front();
            line = std::string("RRULE:FREQ=") + kFreq[static_cast<int>(rule.frequency())];
            if (rule.interval() > 1) {
                line += ";INTERVAL=" + std::to_string(rule.interval());
            }
        }
        m_doc.setProperty(r, "RRULE", line);
    }
    if (c.alarms) {
        setAlarms(r, *c.alarms);
    }
    touch(r);
    return true;
}

// Moves a repeating reminder on to its next occurrence. The arguments are complete property lines,
// such as componentsLine returns; here an empty one means the property stays, not that it is
// removed.
bool ItemEditor::advanceSeries(const std::string& startLine, const std::string& dueLine, std::string& error) {
    auto located = master();
    if (!located) {
        error = "the reminder is no longer in its file";
        return false;
    }
    IcsDocument::Range r = *located;
    if (!startLine.empty()) {
        m_doc.setProperty(r, "DTSTART", startLine);
    }
    if (!dueLine.empty()) {
        m_doc.setProperty(r, "DUE", dueLine);
    }
    if (auto rule = m_doc.value(r, "RRULE")) {
        // The occurrence done is no longer the series': COUNT counts from the new start.
        std::string text;
        size_t pos = 0;
        while (pos <= rule->size()) {
            size_t semi = rule->find(';', pos);
            std::string part = rule->substr(pos, semi == std::string::npos ? std::string::npos : semi - pos);
            if (upper(part).rfind("COUNT=", 0) == 0) {
                // COUNT=5 becomes 4 once an occurrence is done, and it doesn't fall below 1.
                part = "COUNT=" + std::to_string(std::max<long long>(1, std::atoll(part.c_str() + 6) - 1));
            }
            text += (text.empty() ? "" : ";") + part;
            if (semi == std::string::npos) {
                break;
            }
            pos = semi + 1;
        }
        // A rule without a COUNT is normally rebuilt to the same text, and its line is then not
        // written again.
        if (text != *rule) {
            m_doc.setProperty(r, "RRULE", "RRULE:" + text);
        }
    }
    touch(r);
    return true;
}

// Turns the document into a single finished reminder with its own UID: overrides and recurrence
// properties go, and the completion is stamped with m_now. Overrides are dropped first, while they
// and m_uid still share the old UID. m_uid isn't changed here, so a later master() call would
// still look for the old one.
bool ItemEditor::makeCompletedCopy(const std::string& uid, std::string& error) {
    dropOverrides();
    auto located = master();
    if (!located) {
        error = "the reminder is no longer in its file";
        return false;
    }
    IcsDocument::Range r = *located;
    m_doc.setProperty(r, "UID", "UID:" + IcsDocument::escapeText(uid));
    for (const char* name : {"RRULE", "RDATE", "EXDATE", "EXRULE"}) {
        m_doc.setProperty(r, name, "");
    }
    WallTime now = wallFromSeconds(static_cast<int64_t>(std::floor(m_now)), false);
    m_doc.setProperty(r, "STATUS", "STATUS:COMPLETED");
    m_doc.setProperty(r, "COMPLETED", "COMPLETED:" + formatWall(now) + "Z");
    m_doc.setProperty(r, "PERCENT-COMPLETE", "PERCENT-COMPLETE:100");
    touch(r);
    return true;
}

} // namespace store::detail
