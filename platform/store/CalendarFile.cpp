/*
 * Splits one calendar text with many events and tasks into a small calendar text per UID and
 * checks each by parsing it with the store's record reader. read tests and loads a file, then
 * passes its text to parse. parse first walks the lines once with a stack of open components,
 * gathering the calendar's properties, the VTIMEZONE texts and groups of parts that share a UID.
 * Worker threads then build and parse one text per group and write the result into the slot of
 * that group, so items keep the order in which their UIDs first appear. A broken component becomes
 * a line in problems while the rest goes on.
 */
#include "platform/store/CalendarFile.h"

#include "platform/store/ItemRecord.h"
#include "platform/store/StoreState.h"
#include "platform/store/VdirFiles.h"
#include "platform/store/ZoneResolver.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <sched.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace store {

using namespace detail;

namespace {

// The cores this process may run on (a container or taskset may allow fewer than the machine has).
unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The call can fail, for instance when the kernel's CPU mask is larger than this set; 0 then
    // selects the fallback below.
    const int n = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
    // hardware_concurrency may return 0 when it does not know, so the lower bound of 1 is needed;
    // more than 8 threads are not used.
    return std::clamp(n > 0 ? static_cast<unsigned>(n) : std::thread::hardware_concurrency(), 1u, 8u);
}

// Changes ASCII letters only, whatever the locale, so UTF-8 bytes stay intact and the length stays
// the same. tzidOf depends on that: it uses offsets found in the upper-case copy on the original.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// One content line, unfolded, with where its bytes are in the text.
struct Line {
    size_t begin = 0, end = 0; // raw bytes, line end included
    std::string name;          // upper case
    std::string params;        // from the first ";" to the value separator
    std::string value;
};

// Walks a text line by line and joins folded lines. It holds a reference, so the text must outlive
// the reader.
class LineReader {
public:
    explicit LineReader(const std::string& text) : m_text(text) {}

    bool next(Line& line) {
        const size_t n = m_text.size();
        while (m_pos < n && (m_text[m_pos] == '\r' || m_text[m_pos] == '\n'))
            ++m_pos; // blank lines
        if (m_pos >= n)
            return false;
        line.begin = m_pos;
        std::string logical;
        for (;;) {
            size_t nl = m_text.find('\n', m_pos);
            size_t stop = nl == std::string::npos ? n : nl;
            // A CR is dropped only right before the line end, so CRLF and LF files read the same.
            size_t contentEnd = stop > m_pos && m_text[stop - 1] == '\r' ? stop - 1 : stop;
            logical.append(m_text, m_pos, contentEnd - m_pos);
            m_pos = nl == std::string::npos ? n : nl + 1;
            // "SUMMARY:Team", a line end and "  lunch" give "SUMMARY:Team lunch": the first blank
            // marks the fold and goes, the second is content and stays.
            if (m_pos < n && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t'))
                ++m_pos; // a fold: the line goes on without that blank
            else
                break;
        }
        line.end = m_pos;
        // Name, parameters (quoted values may hold ":" and ";"), value.
        size_t i = 0;
        while (i < logical.size() && logical[i] != ';' && logical[i] != ':')
            ++i;
        line.name = upper(logical.substr(0, i));
        // The line X;P="a:b":c gives the name X, the parameters ;P="a:b" and the value c. Without
        // the quote tracking the value would start at b.
        size_t paramsStart = i;
        bool quoted = false;
        while (i < logical.size() && (quoted || logical[i] != ':')) {
            if (logical[i] == '"')
                quoted = !quoted;
            ++i;
        }
        line.params = logical.substr(paramsStart, i - paramsStart);
        // A line with no separator gets an empty value and is still returned.
        line.value = i < logical.size() ? logical.substr(i + 1) : std::string();
        // Lets "END:VEVENT " with a trailing blank match its BEGIN. The raw bytes between begin
        // and end keep the blank.
        while (!line.value.empty() && (line.value.back() == ' ' || line.value.back() == '\t'))
            line.value.pop_back();
        return true;
    }
    size_t position() const { return m_pos; }

private:
    const std::string& m_text;
    size_t m_pos = 0;
};

// The TZID parameter of a line, unquoted; empty without one.
std::string tzidOf(const std::string& params) {
    // Parameter names ignore case, so the search runs on an upper-case copy, but the zone name is
    // cut from the original because its case matters for the lookup.
    std::string up = upper(params);
    // The leading semicolon keeps a parameter such as X-TZID from matching.
    size_t at = up.find(";TZID=");
    if (at == std::string::npos)
        return {};
    size_t start = at + 6;
    if (start < params.size() && params[start] == '"') {
        // If the closing quote is missing, the rest of the parameters is taken.
        size_t close = params.find('"', start + 1);
        return params.substr(start + 1, close == std::string::npos ? std::string::npos : close - start - 1);
    }
    size_t stop = params.find(';', start);
    return params.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
}

// A VEVENT or VTODO as written, waiting for the others of its UID.
struct Part {
    std::string kind;
    // The raw bytes from BEGIN to END, folds included, so properties this code does not know pass
    // through unchanged.
    std::string text;
    // The zones its lines name; they decide which VTIMEZONE texts go into the group's file.
    std::set<std::string> tzids;
};

// The parts of one UID in file order. A recurring event and its changed occurrences share a UID
// and have to end up in the same text.
struct Group {
    std::string uid;
    std::vector<Part> parts;
    std::string problem; // set: left out
};

// For messages only: 61 bytes or more are cut to 57 and three dots, so the result has at most 60.
std::string shortUid(const std::string& uid) { return uid.size() > 60 ? uid.substr(0, 57) + "..." : uid; }

} // namespace

size_t CalendarFile::count(EntityType type) const {
    return static_cast<size_t>(std::count_if(items.begin(), items.end(), [&](const Item& i) { return i.type == type; }));
}

std::optional<CalendarFile> CalendarFile::read(const std::string& path, Failure& failure, std::string& error,
                                               const std::function<void(double)>& progress,
                                               const std::atomic<bool>* cancel) {
    // A cancelled run returns nothing and leaves this at None, which tells it apart from an error.
    failure = Failure::None;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        failure = Failure::Unreadable;
        error = "cannot open " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        failure = Failure::Unreadable;
        error = path + " is not a file";
        return std::nullopt;
    }
    // Tested before loading, so an oversized file costs no memory.
    if (st.st_size > kMaxFileBytes) {
        failure = Failure::TooBig;
        error = path + " is larger than " + std::to_string(kMaxFileBytes / (1024 * 1024)) + " MB";
        return std::nullopt;
    }
    std::string text;
    // The limit is passed again because the file may have grown since stat.
    if (!vdir::readFile(path, text, kMaxFileBytes)) {
        failure = Failure::Unreadable;
        error = "cannot read " + path;
        return std::nullopt;
    }
    return parse(text, failure, error, progress, cancel);
}

std::optional<CalendarFile> CalendarFile::parse(const std::string& text, Failure& failure, std::string& error,
                                                const std::function<void(double)>& progress,
                                                const std::atomic<bool>* cancel) {
    failure = Failure::None;
    if (static_cast<int64_t>(text.size()) > kMaxFileBytes) {
        failure = Failure::TooBig;
        error = "the file is larger than " + std::to_string(kMaxFileBytes / (1024 * 1024)) + " MB";
        return std::nullopt;
    }
    // This also turns away UTF-16 text, where ASCII characters carry a zero byte.
    if (text.find('\0') != std::string::npos) {
        failure = Failure::NotCalendar;
        error = "the file holds binary content, not calendar text";
        return std::nullopt;
    }
    // Lines added later use the file's own line end. CRLF wins if it occurs anywhere, and also
    // when the text has no LF at all.
    const std::string nl = text.find("\r\n") != std::string::npos || text.find('\n') == std::string::npos ? "\r\n" : "\n";
    CalendarFile file;
    std::vector<std::string> header;                // the calendar's own lines, METHOD left out
    std::map<std::string, std::string> vtimezones;  // TZID -> VTIMEZONE text, the first of a name
    std::vector<Group> groups;
    // Maps a UID to an index and not to a pointer, because groups moves its elements when it
    // grows.
    std::unordered_map<std::string, size_t> groupOf;
    bool sawCalendar = false;

    LineReader reader(text);
    Line line;
    // stack[0] is the calendar and stack[1] the component being collected. Deeper ones, such as an
    // alarm, are only tracked so that their END lines match; their text is part of stack[1].
    std::vector<std::string> stack; // open components
    size_t partBegin = 0;
    Part part;
    std::string partUid;
    // Events and tasks share this count, so "task 3" in a message is the third component of either
    // kind.
    size_t partCount = 0;
    std::string zoneId;
    std::string skipping; // the kind of a broken component whose lines are passed over
    auto partName = [&] { return part.kind == "VTODO" ? std::string("task ") : std::string("event "); };
    auto abandon = [&](const std::string& why) {
        file.problems.push_back(partName() + std::to_string(partCount) +
                                (partUid.empty() ? std::string() : " (UID " + shortUid(partUid) + ")") + ": " + why);
    };
    while (reader.next(line)) {
        if (cancel && cancel->load())
            return std::nullopt;
        // True when this line crossed a multiple of 1 MiB. An 80-byte line that ends at 1048600
        // leaves 24, less than 80, and reports; the next one ends at 1048680, leaves 104 and does
        // not. Reading the lines fills the first half of the scale.
        if (progress && (reader.position() & 0xFFFFF) < (line.end - line.begin))
            progress(0.5 * static_cast<double>(reader.position()) / static_cast<double>(text.size()));
        const std::string value = upper(line.value);
        if (line.name == "BEGIN") {
            // A nested BEGIN, such as an alarm's, still belongs to the broken component. The four
            // kinds tested here stand directly in a calendar, so one of them means that a new
            // component has begun.
            if (!skipping.empty()) {
                if (value != "VEVENT" && value != "VTODO" && value != "VTIMEZONE" && value != "VJOURNAL")
                    continue;
                skipping.clear(); // a new component starts: the broken one is over
            }
            if (stack.empty()) {
                if (value == "VCALENDAR") {
                    sawCalendar = true;
                    stack.push_back(value);
                }
                continue; // anything before a calendar (mail headers) is not ours
            }
            if (stack.size() == 1) {
                // Remembers where the component starts, so that its END can copy the raw bytes in
                // one piece.
                partBegin = line.begin;
                part = Part{value, {}, {}};
                partUid.clear();
                zoneId.clear();
                if (value == "VEVENT" || value == "VTODO")
                    ++partCount;
            }
            stack.push_back(value);
            continue;
        }
        if (stack.empty())
            continue;
        if (!skipping.empty()) {
            // The rest of a broken component: up to its END, or the next component.
            if (line.name == "END" && (value == skipping || value == "VCALENDAR")) {
                skipping.clear();
                // A text may hold several calendars one after the other; with the stack empty, the
                // next BEGIN:VCALENDAR opens a new one.
                if (value == "VCALENDAR")
                    stack.clear();
            }
            continue;
        }
        if (line.name == "END") {
            if (value != stack.back()) {
                if (stack.size() == 1)
                    continue; // a stray END (of a component cut short before)
                if (stack[1] == "VEVENT" || stack[1] == "VTODO")
                    abandon("BEGIN:" + stack.back() + " ends with END:" + value);
                // If an alarm is open in an event and END:VEVENT comes, the event is given up but
                // also over, so nothing is skipped. If END:VTODO comes instead, the event's
                // remaining lines are passed over until END:VEVENT or a new component.
                skipping = value == stack[1] ? std::string() : stack[1];
                stack.resize(1);
                if (value == "VCALENDAR")
                    stack.clear(), skipping.clear();
                continue;
            }
            stack.pop_back();
            // Goes on only when a component directly under the calendar has closed. A nested one
            // is already inside the range that will be copied, and for the calendar itself there
            // is nothing to collect.
            if (stack.size() != 1)
                continue;
            std::string whole = text.substr(partBegin, line.end - partBegin);
            // The last line of a text may lack its line end, and what is appended later must start
            // on a new line.
            if (whole.empty() || whole.back() != '\n')
                whole += nl;
            if (part.kind == "VTIMEZONE") {
                // A zone without a TZID cannot be referred to by an event, so it is dropped
                // without a message.
                if (!zoneId.empty())
                    vtimezones.emplace(zoneId, std::move(whole));
            } else if (part.kind == "VEVENT" || part.kind == "VTODO") {
                if (partUid.empty()) {
                    // vdir needs a UID: a new one, written just after the BEGIN line.
                    partUid = "import-" + vdir::randomToken();
                    size_t afterBegin = whole.find('\n') + 1;
                    whole.insert(afterBegin, "UID:" + partUid + nl);
                }
                part.text = std::move(whole);
                // emplace leaves an existing entry alone, so a UID seen before leads to its old
                // group and the part joins it, however far apart the two stand in the file.
                auto [it, fresh] = groupOf.emplace(partUid, groups.size());
                if (fresh)
                    groups.push_back(Group{partUid, {}, {}});
                groups[it->second].parts.push_back(std::move(part));
            } else {
                file.problems.push_back(part.kind + ": not an event or a task; left out");
            }
            continue;
        }
        if (stack.size() == 1) {
            // METHOD is not copied; only whether one of the calendars was a REQUEST is remembered.
            // VERSION and PRODID are left out as well, because the head built below writes its own
            // and they must not appear twice.
            if (line.name == "METHOD") {
                file.invitation = file.invitation || value == "REQUEST";
            } else if (line.name != "VERSION" && line.name != "PRODID" && groups.empty() && vtimezones.empty()) {
                // The calendar's own properties come before its components; a
                // line after them is a remnant of a broken one.
                header.push_back(text.substr(line.begin, line.end - line.begin));
                if (header.back().back() != '\n')
                    header.back() += nl;
            }
            continue;
        }
        // Only lines directly in the component count here, since a UID inside a nested alarm must
        // not become the event's. Of several UID lines the first one with a value wins.
        if (stack.size() == 2) {
            if (line.name == "UID" && partUid.empty())
                partUid = line.value;
            if (line.name == "TZID" && part.kind == "VTIMEZONE")
                zoneId = line.value;
        }
        // Unlike the UID, zones are collected from nested components too, since those lines are
        // copied along and need their VTIMEZONE as well.
        if (part.kind == "VEVENT" || part.kind == "VTODO") {
            std::string tzid = tzidOf(line.params);
            if (!tzid.empty())
                part.tzids.insert(tzid);
        }
    }
    // A component that was given up earlier has left only the calendar on the stack, so it is not
    // reported a second time.
    if (stack.size() >= 2 && (stack[1] == "VEVENT" || stack[1] == "VTODO"))
        abandon("cut off: the file ends before END:" + stack[1]);
    if (!sawCalendar) {
        failure = Failure::NotCalendar;
        error = "not a calendar file (no BEGIN:VCALENDAR)";
        return std::nullopt;
    }

    // One file per UID, read back by the store's own reader on a few threads.
    std::string head = "BEGIN:VCALENDAR" + nl + "VERSION:2.0" + nl + "PRODID:-//Quillmark//Import//EN" + nl;
    for (const auto& h : header)
        head += h;
    // Sized before the threads start. Each group has its own slot in both vectors, so the workers
    // need no lock to write results.
    std::vector<Item> items(groups.size());
    std::vector<std::string> itemProblems(groups.size());
    std::map<std::string, std::string> namedZones; // zones the file names without a VTIMEZONE
    std::atomic<size_t> nextGroup{0}, done{0};
    auto work = [&] {
        // fetch_add gives each index to one thread only, and a thread that meets a large group
        // does not hold up the others.
        for (size_t g; (g = nextGroup.fetch_add(1)) < groups.size();) {
            if (cancel && cancel->load())
                return;
            Group& group = groups[g];
            std::set<std::string> tzids;
            for (const auto& p : group.parts)
                tzids.insert(p.tzids.begin(), p.tzids.end());
            std::string out = head;
            for (const auto& tzid : tzids) {
                auto it = vtimezones.find(tzid);
                // at() finds an entry because the loop before the threads start puts each zone
                // that has no VTIMEZONE into namedZones. An unknown zone has an empty text there
                // and adds nothing.
                const std::string& zone = it != vtimezones.end() ? it->second : namedZones.at(tzid);
                out += zone;
                if (!out.empty() && out.back() != '\n')
                    out += nl;
            }
            for (const auto& p : group.parts)
                out += p.text;
            out += "END:VCALENDAR" + nl;
            Item& item = items[g];
            std::string why;
            // A text over the limit is not parsed. In both failing cases item.record stays null,
            // which is what the code below and the final loop test.
            if (static_cast<int64_t>(out.size()) > vdir::kMaxItemBytes) {
                why = "larger than " + std::to_string(vdir::kMaxItemBytes / (1024 * 1024)) + " MB";
            } else if (auto record = recordFromText("", "", out, FileStamp{}, why)) {
                item.uid = record->uid;
                item.type = record->type;
                item.title = record->master.summary;
                // A task is dated by its due time when it has one, otherwise by its start, as an
                // event is.
                const auto& when = record->type == EntityType::Reminder && record->master.due ? record->master.due
                                                                                             : record->master.start;
                if (when) {
                    item.start = foundation::Date::fromSecondsSince1970(when->instant(*ZoneResolver::local()));
                    item.allDay = when->isDate();
                }
                item.recurring = record->master.recurs() && !record->orphanOverrides;
                item.overrides = record->overrides.size();
                item.text = std::move(out);
                item.record = std::move(record);
            }
            // There is no record to take a title from, so the raw parts are scanned again and the
            // first SUMMARY with a value names the item in the message.
            if (!item.record) {
                std::string title;
                for (const auto& p : group.parts) {
                    LineReader r(p.text);
                    Line l;
                    while (title.empty() && r.next(l))
                        if (l.name == "SUMMARY")
                            title = l.value;
                }
                itemProblems[g] = (group.parts.front().kind == "VTODO" ? "task" : "event") +
                                  (title.empty() ? std::string() : " \"" + shortUid(title) + "\"") + " (UID " +
                                  shortUid(group.uid) + "): " + why;
            }
            // The atomic increment gives each finished group its own number, so exactly one thread
            // sees the total. progress can be called from several threads at once and its values
            // may arrive out of order. With 1024 groups, the 512th reports 0.75.
            size_t d = ++done;
            if (progress && (d % 512 == 0 || d == groups.size()))
                progress(0.5 + 0.5 * static_cast<double>(d) / static_cast<double>(groups.size()));
        }
    };
    // Zones are set up on this thread first: libical's first load of a zone is not safe on several.
    ZoneResolver::utc();
    ZoneResolver::local();
    for (const auto& group : groups)
        for (const auto& p : group.parts)
            for (const auto& tzid : p.tzids)
                if (!vtimezones.count(tzid) && !namedZones.count(tzid))
                    namedZones.emplace(tzid, ZoneResolver::vtimezoneText(tzid)); // empty when unknown
    const unsigned threads = usableCores();
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread works too: four cores give three extra threads. With
    // 64 groups or fewer it does all the work alone.
    for (unsigned t = 1; t < threads && groups.size() > 64; ++t)
        pool.emplace_back(work);
    work();
    for (auto& t : pool)
        t.join();
    // Must come before the results are gathered: after a cancel some slots are empty, and they
    // would be counted as problems with no text.
    if (cancel && cancel->load())
        return std::nullopt;
    for (size_t g = 0; g < groups.size(); ++g) {
        if (items[g].record)
            file.items.push_back(std::move(items[g]));
        else
            file.problems.push_back(std::move(itemProblems[g]));
    }
    // One readable item is enough for success, and the failures are then listed in problems.
    // Without one the call fails and quotes the first problem as an example.
    if (file.items.empty()) {
        failure = Failure::NothingReadable;
        error = file.problems.empty() ? "the file holds no event or task"
                                      : "no event or task in it can be read (" + file.problems.front() + ")";
        return std::nullopt;
    }
    return file;
}

} // namespace store
