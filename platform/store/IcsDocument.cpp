/*
 * Splits iCalendar text into content lines, each holding its original bytes beside a parsed name,
 * parameters and value, so that one property can change while the others are written back as they
 * were. The constructor groups physical lines, parseLine reads each group, and text() joins the
 * raw bytes again. Queries count BEGIN and END lines to find components and return plain indices
 * into the line list. Edits shift those indices: setProperty corrects the one range it is given,
 * while after other inserts and erases the caller must adjust the ranges it holds.
 */
#include "platform/store/IcsDocument.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace store::detail {

IcsDocument::IcsDocument(const std::string& text) {
    size_t crlf = text.find("\r\n");
    size_t lf = text.find('\n');
    // The first line end decides. "A\r\nB\n" has crlf 1 and lf 2, so CRLF stays; "A\nB\r\n" has lf
    // 1 and crlf 3, so new lines get a bare LF. Text without a line end keeps the CRLF default.
    if (lf != std::string::npos && (crlf == std::string::npos || crlf > lf)) {
        m_newline = "\n";
    }
    // Physical lines, each with its line end; continuation lines join the line before.
    std::vector<std::string> physical;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        size_t next = nl == std::string::npos ? text.size() : nl + 1;
        physical.push_back(text.substr(pos, next - pos));
        pos = next;
    }
    std::string current;
    for (auto& p : physical) {
        // No physical line is empty, so p[0] exists. A white-space line at the very start has
        // nothing to continue and begins a line of its own, so its bytes are kept.
        if (!current.empty() && (p[0] == ' ' || p[0] == '\t')) {
            current += p;
            continue;
        }
        if (!current.empty()) {
            m_lines.push_back(parseLine(std::move(current)));
        }
        current = p;
    }
    if (!current.empty()) {
        m_lines.push_back(parseLine(std::move(current)));
    }
}

IcsDocument::Line IcsDocument::parseLine(std::string raw) {
    Line line;
    // Unfold: drop each line end and the one white-space character after it.
    std::string unfolded;
    unfolded.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        // Only a CR right before an LF belongs to the line end; a lone CR stays in the content.
        if (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') {
            continue;
        }
        if (c == '\n') {
            if (i + 1 < raw.size() && (raw[i + 1] == ' ' || raw[i + 1] == '\t')) {
                ++i;
            }
            continue;
        }
        unfolded.push_back(c);
    }
    size_t nameEnd = unfolded.find_first_of(";:");
    // Without ';' or ':' the whole line becomes the name, and a blank line gives an empty one; raw
    // still holds the bytes.
    std::string name = unfolded.substr(0, nameEnd);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    if (nameEnd == std::string::npos && (name == "BEGIN" || name == "END")) {
        // A bare BEGIN or END is no line at all to libical, which reads the file: it neither
        // opens nor closes a component, here too.
        name.clear();
    }
    line.name = name;
    if (nameEnd != std::string::npos) {
        // The value starts at the first ':' outside a quoted parameter value.
        bool quoted = false;
        size_t i = nameEnd;
        for (; i < unfolded.size(); ++i) {
            if (unfolded[i] == '"') {
                quoted = !quoted;
            } else if (unfolded[i] == ':' && !quoted) {
                break;
            }
        }
        // DTSTART;TZID="a:b":20240105 gives params ;TZID="a:b" and value 20240105. With no
        // separator found, all that is left goes to params and the value is empty.
        line.params = unfolded.substr(nameEnd, i - nameEnd);
        line.value = i < unfolded.size() ? unfolded.substr(i + 1) : "";
    }
    line.raw = std::move(raw);
    return line;
}

std::string IcsDocument::text() const {
    std::string out;
    for (const auto& line : m_lines) {
        out += line.raw;
    }
    return out;
}

// Depth 1 is the outer VCALENDAR and depth 2 its direct children. A VALARM in an event reaches
// depth 3, so its END does not close the event.
std::vector<IcsDocument::Range> IcsDocument::items() const {
    std::vector<Range> out;
    int depth = 0;
    size_t begin = SIZE_MAX;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const Line& l = m_lines[i];
        if (l.name == "BEGIN") {
            ++depth;
            if (depth == 2 && (l.value == "VEVENT" || l.value == "VTODO")) {
                begin = i;
            }
        } else if (l.name == "END") {
            // An END is matched by depth alone, before the count goes down; its value is not
            // compared.
            if (depth == 2 && begin != SIZE_MAX) {
                out.push_back(Range{begin, i});
                begin = SIZE_MAX;
            }
            --depth;
        }
    }
    return out;
}

std::vector<IcsDocument::Range> IcsDocument::children(const Range& range, const std::string& name) const {
    std::vector<Range> out;
    // Counting starts after the range's own BEGIN, so depth 0 is the component itself and 1 a
    // direct child.
    int depth = 0;
    size_t begin = SIZE_MAX;
    for (size_t i = range.begin + 1; i < range.end; ++i) {
        const Line& l = m_lines[i];
        if (l.name == "BEGIN") {
            ++depth;
            if (depth == 1 && l.value == name) {
                begin = i;
            }
        } else if (l.name == "END") {
            if (depth == 1 && begin != SIZE_MAX) {
                out.push_back(Range{begin, i});
                begin = SIZE_MAX;
            }
            --depth;
        }
    }
    return out;
}

std::vector<size_t> IcsDocument::propertyLines(const Range& range, const std::string& name) const {
    std::vector<size_t> out;
    int depth = 0;
    for (size_t i = range.begin + 1; i < range.end; ++i) {
        const Line& l = m_lines[i];
        if (l.name == "BEGIN") {
            ++depth;
        } else if (l.name == "END") {
            // Only lines at depth 0 count: a DESCRIPTION inside an alarm is not taken for the
            // event's own.
            --depth;
        } else if (depth == 0 && l.name == name) {
            out.push_back(i);
        }
    }
    return out;
}

std::optional<std::string> IcsDocument::value(const Range& range, const std::string& name) const {
    auto lines = propertyLines(range, name);
    if (lines.empty()) {
        return std::nullopt;
    }
    return m_lines[lines.front()].value;
}

void IcsDocument::setProperty(Range& range, const std::string& name, const std::string& contentLine) {
    auto lines = propertyLines(range, name);
    size_t at = lines.empty() ? range.end : lines.front();
    // Erasing from the back keeps the smaller indices valid, and `at` with them. For range {2, 8}
    // with matches at 4 and 6, end falls to 6, the new line goes in at 4 and end becomes 7.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(*it));
        --range.end;
    }
    if (!contentLine.empty()) {
        m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), parseLine(fold(contentLine)));
        ++range.end;
    }
}

void IcsDocument::insertLines(size_t at, const std::vector<std::string>& contentLines) {
    std::vector<Line> parsed;
    for (const auto& c : contentLines) {
        parsed.push_back(parseLine(fold(c)));
    }
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), parsed.begin(), parsed.end());
}

void IcsDocument::eraseLines(size_t from, size_t toInclusive) {
    m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(from),
                  m_lines.begin() + static_cast<std::ptrdiff_t>(toInclusive + 1));
}

void IcsDocument::insertCopies(size_t at, const std::vector<size_t>& indices) {
    // The copies are taken before the insert, which would shift the lines that the indices point
    // to.
    std::vector<Line> copies;
    for (size_t i : indices) {
        copies.push_back(m_lines[i]);
    }
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), copies.begin(), copies.end());
}

std::string IcsDocument::fold(const std::string& contentLine) const {
    std::string out;
    size_t lineBytes = 0;
    size_t limit = 75;
    for (size_t i = 0; i < contentLine.size();) {
        unsigned char c = static_cast<unsigned char>(contentLine[i]);
        // Length of a UTF-8 sequence by its lead byte, so that a fold never splits a character; a
        // stray byte counts as 1. The next line cuts a sequence that runs past the end.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        len = std::min(len, contentLine.size() - i);
        if (lineBytes + len > limit) {
            out += m_newline;
            out += ' ';
            // The leading space counts towards the limit: 160 ASCII bytes come out as 75, then 74,
            // then 11 bytes of content.
            lineBytes = 1;
        }
        out.append(contentLine, i, len);
        lineBytes += len;
        i += len;
    }
    out += m_newline;
    return out;
}

std::string IcsDocument::escapeText(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        switch (c) {
        case '\\': out += "\\\\"; break;
        case ';': out += "\\;"; break;
        case ',': out += "\\,"; break;
        case '\r':
            // The CR of a CRLF is dropped and its LF writes the escape, so one line break gives
            // one \n; a lone CR writes its own.
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                break;
            }
            out += "\\n";
            break;
        case '\n': out += "\\n"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
                break; // control characters are not allowed in a value
            }
            out += c;
        }
    }
    return out;
}

std::string IcsDocument::paramValue(const std::string& text) {
    std::string clean;
    for (char c : text) {
        // Quotes are removed because a quote inside would end the quoted form early: Dan "D", Jr
        // becomes "Dan D, Jr", quoted for its comma.
        if (c != '"' && static_cast<unsigned char>(c) >= 0x20) {
            clean += c;
        }
    }
    if (clean.find_first_of(":;,") != std::string::npos) {
        return "\"" + clean + "\"";
    }
    return clean;
}

} // namespace store::detail
