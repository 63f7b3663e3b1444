#pragma once

#include "platform/foundation/Color.h"
#include "platform/ui/Font.h"

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

namespace ui {

// A range of UTF-8 bytes of a text (Pango's unit; one visible character may be several bytes).
struct Range {
    size_t location = 0;
    size_t length = 0;
    bool operator==(const Range&) const = default;
};

enum class AttributeName { Font, ForegroundColor, BackgroundColor, StrikethroughStyle, StrikethroughColor };

// Values of StrikethroughStyle.
enum class UnderlineStyle { None = 0, Single = 1, Thick = 2 };

using AttributeValue = std::variant<Font, foundation::Color, UnderlineStyle>;

// Text with attributes on byte ranges. Later attributes of the same name win where they overlap.
class AttributedString {
public:
    struct Run {
        AttributeName name;
        AttributeValue value;
        Range range;
    };

    AttributedString() = default;
    explicit AttributedString(std::string text) : m_text(std::move(text)) {}

    const std::string& string() const { return m_text; }
    size_t length() const { return m_text.size(); }
    const std::vector<Run>& runs() const { return m_runs; }

    // A range reaching past the end is cut at the end; one starting past it is ignored.
    // A value of the wrong kind for the name is ignored.
    void addAttribute(AttributeName name, AttributeValue value, Range range);
    void addAttributes(const std::vector<std::pair<AttributeName, AttributeValue>>& attributes, Range range);
    void appendAttributedString(const AttributedString& other);
    void appendString(const std::string& text, const std::vector<std::pair<AttributeName, AttributeValue>>& attributes = {});

    // The height of the text wrapped at `width` (unlimited lines), rounded up to whole points,
    // using `defaultFont` where no font attribute is set.
    double boundingHeightForWidth(double width, const Font& defaultFont = Font()) const;

private:
    std::string m_text;
    std::vector<Run> m_runs;
};

} // namespace ui
