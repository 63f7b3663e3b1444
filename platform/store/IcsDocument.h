#pragma once

// Private to the store: an .ics file as its content lines, for minimal edits.
// Lines we do not touch keep their bytes (folding, escaping, order, line
// ends, properties libical would drop); only edited properties are rewritten.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace store::detail {

class IcsDocument {
public:
    struct Line {
        std::string raw;  // as in the file, folds and line end included
        std::string name; // upper-case property name ("BEGIN", "SUMMARY", ...)
        std::string params; // the text between the name and the value separator, ";" included
        std::string value;  // unfolded value
    };
    // Line indices of a component's BEGIN and END.
    struct Range {
        size_t begin = 0;
        size_t end = 0;
    };

    explicit IcsDocument(const std::string& text);
    std::string text() const;
    const std::string& newline() const { return m_newline; }

    // VEVENT and VTODO components directly inside the VCALENDAR.
    std::vector<Range> items() const;
    // Components nested directly inside `range` (VALARM, ...).
    std::vector<Range> children(const Range& range, const std::string& name) const;
    // Indices of the lines of property `name` that belong to `range` itself.
    std::vector<size_t> propertyLines(const Range& range, const std::string& name) const;
    const Line& line(size_t index) const { return m_lines[index]; }
    size_t lineCount() const { return m_lines.size(); }
    // First value of a property of the component, or absent.
    std::optional<std::string> value(const Range& range, const std::string& name) const;

    // Replaces every line of property `name` of the component with `contentLine`
    // (unfolded "NAME;PARAMS:value"; empty removes the property), at the place of
    // the first one, else just before the component's END.
    void setProperty(Range& range, const std::string& name, const std::string& contentLine);
    // Inserts unfolded content lines before line `at`; ranges after it move.
    void insertLines(size_t at, const std::vector<std::string>& contentLines);
    void eraseLines(size_t from, size_t toInclusive);
    // Inserts copies of the given lines, bytes unchanged, before line `at`.
    void insertCopies(size_t at, const std::vector<size_t>& indices);
    // The unfolded content line ("NAME;PARAMS:value").
    static std::string contentOf(const Line& line) { return line.name + line.params + ":" + line.value; }

    // An unfolded content line, folded at 75 octets with this document's line end.
    std::string fold(const std::string& contentLine) const;
    static std::string escapeText(const std::string& text);
    // Parameter value, quoted when it holds ":", ";" or ",".
    static std::string paramValue(const std::string& text);

private:
    static Line parseLine(std::string raw);
    std::vector<Line> m_lines;
    std::string m_newline = "\r\n";
};

} // namespace store::detail
