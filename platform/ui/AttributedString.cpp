/*
 * Builds up text with attribute runs and measures its height at a given width. Attributes enter
 * through addAttribute(), which filters and cuts them, except when whole strings are joined: there
 * the other string's runs are copied with shifted positions. New runs go to the end and overlaps
 * are not merged, so their order is the order of the calls.
 */
#include "platform/ui/AttributedString.h"

#include "platform/ui/TextLayout.h"

#include <cmath>

namespace ui {

namespace {
// Ties each name to the one variant type it may hold, so a Font passed for a colour name is
// dropped by addAttribute().
bool valueFits(AttributeName name, const AttributeValue& value) {
    switch (name) {
    case AttributeName::Font:
        return std::holds_alternative<Font>(value);
    case AttributeName::ForegroundColor:
    case AttributeName::BackgroundColor:
    case AttributeName::StrikethroughColor:
        return std::holds_alternative<foundation::Color>(value);
    case AttributeName::StrikethroughStyle:
        return std::holds_alternative<UnderlineStyle>(value);
    }
    return false;
}
} // namespace

void AttributedString::addAttribute(AttributeName name, AttributeValue value, Range range) {
    if (range.location >= m_text.size() || range.length == 0 || !valueFits(name, value))
        return;
    // The check above ensures location < size, so the subtraction cannot wrap: in a text of 10,
    // location 8 with length 5 is cut to length 2.
    range.length = std::min(range.length, m_text.size() - range.location);
    m_runs.push_back({name, std::move(value), range});
}

void AttributedString::addAttributes(const std::vector<std::pair<AttributeName, AttributeValue>>& attributes,
                                     Range range) {
    for (const auto& [name, value] : attributes)
        addAttribute(name, value, range);
}

void AttributedString::appendAttributedString(const AttributedString& other) {
    size_t offset = m_text.size();
    m_text += other.m_text;
    // Each run is copied by value, so shifting it leaves the other string's run alone: behind a
    // text of 5, a run at 2 moves to 7.
    for (Run run : other.m_runs) {
        run.range.location += offset;
        m_runs.push_back(std::move(run));
    }
}

void AttributedString::appendString(const std::string& text,
                                    const std::vector<std::pair<AttributeName, AttributeValue>>& attributes) {
    size_t offset = m_text.size();
    m_text += text;
    // An empty text gives a range of length 0, which addAttribute() drops, so no empty runs
    // appear.
    addAttributes(attributes, {offset, text.size()});
}

double AttributedString::boundingHeightForWidth(double width, const Font& defaultFont) const {
    TextLayout::Options options;
    options.width = width;
    options.numberOfLines = 0;
    options.lineBreakMode = LineBreakMode::ByWordWrapping;
    options.font = defaultFont;
    TextLayout layout(*this, options);
    // Rounds up, so a layout height of 33.2 becomes 34 and still fits.
    return std::ceil(layout.size().height);
}

} // namespace ui
