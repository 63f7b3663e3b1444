/*
 * Reads and edits iCalendar text line by line without building a component tree. Lookups unfold
 * the text first and then match property names without regard to case. Replacing a UID works on
 * the raw lines instead, so folding and line ends elsewhere stay byte for byte the same.
 */
#include "platform/sync/IcsText.h"

#include <cctype>
#include <cstdio>
#include <random>

namespace qmsync {

namespace {

// The property name of a logical line: up to the first ':' or ';'.
std::string nameOf(std::string_view line) {
    // Parameters start at ';', so "uid;X=1:abc" gives "UID".
    size_t end = line.find_first_of(":;");
    std::string name(line.substr(0, end == std::string_view::npos ? line.size() : end));
    for (auto& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// The value after the first ':' that is not inside a quoted parameter.
std::string_view valueOf(std::string_view line) {
    // A quoted parameter may hold a colon: CN="a:b":c gives c, not b":c.
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted)
            return line.substr(i + 1);
    }
    return {};
}

std::string unescape(std::string_view v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            char n = v[++i];
            // An escaped line break becomes a space, which keeps the value on one line: "a\, b\nc"
            // turns into "a, b c". A lone backslash at the very end is kept.
            out += (n == 'n' || n == 'N') ? ' ' : n;
        } else {
            out += v[i];
        }
    }
    return out;
}

} // namespace

std::vector<std::string> IcsText::unfold(std::string_view text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Only the one leading blank belongs to the fold, so further blanks are kept as text. A
        // blank at the start of the first line has nothing to join and stays an ordinary line.
        if (!lines.empty() && !line.empty() && (line.front() == ' ' || line.front() == '\t'))
            lines.back().append(line.substr(1));
        else
            lines.emplace_back(line);
        pos = end + 1;
    }
    return lines;
}

// Components are not told apart: the first match in the whole text wins. A missing property and an
// empty value both give an empty string.
std::string IcsText::firstValue(std::string_view text, std::string_view name) {
    std::string wanted(name);
    for (auto& c : wanted)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const auto& line : unfold(text)) {
        if (nameOf(line) == wanted)
            return unescape(valueOf(line));
    }
    return {};
}

std::string IcsText::replaceUid(std::string_view text, const std::string& uid) {
    std::string out;
    size_t pos = 0;
    bool skippingFold = false;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        size_t next = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view line = text.substr(pos, next - pos);
        bool continuation = !line.empty() && (line.front() == ' ' || line.front() == '\t');
        // The rest of a folded old UID goes with it; kept, it would be joined onto the new one.
        // "UID:ab\r\n cd\r\n" with uid x becomes just "UID:x\r\n".
        if (continuation && skippingFold) {
            pos = next;
            continue;
        }
        skippingFold = false;
        if (!continuation && nameOf(line) == "UID") {
            // The new line takes over the old line's end, which may be absent on the last line.
            // Parameters of the old UID are dropped.
            bool crlf = line.size() >= 2 && line.substr(line.size() - 2) == "\r\n";
            out += "UID:" + uid + (crlf ? "\r\n" : (line.back() == '\n' ? "\n" : ""));
            skippingFold = true;
        } else {
            out.append(line);
        }
        pos = next;
    }
    return out;
}

std::string IcsText::newUid() {
    std::random_device rd;
    // The shift binds tighter than the xor, so one random word fills the upper half of the seed
    // and the other the lower.
    std::mt19937_64 rng(static_cast<uint64_t>(rd()) << 32 ^ rd());
    char buf[40];
    std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(rng()),
                  static_cast<unsigned long long>(rng()));
    return std::string(buf) + "-quillmark";
}

} // namespace qmsync
