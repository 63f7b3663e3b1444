/*
 * Turns widget events into text for status bars and terminals, either through a user's template or
 * as one JSON object. A template is parsed once into a sequence of literal runs and fields, and
 * rendering walks that sequence for an event. Mistakes in the template therefore show up while
 * parsing, and rendering has no error path.
 */
#include "platform/widgethost/TextFormat.h"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

namespace widgethost {

namespace {

// The numbers must match the order of TextTemplate::Field, where Literal is 0, because parse casts
// them to it. The enum is private to the class, so this table cannot name its values.
constexpr std::array<std::pair<const char*, int>, 5> kFields{{
    {"start-time", 1}, {"end-time", 2}, {"title", 3}, {"calendar", 4}, {"location", 5}}};

} // namespace

std::string TextTemplate::fieldList() {
    std::string list;
    for (const auto& [name, id] : kFields) {
        (void)id;
        list += (list.empty() ? "{" : ", {") + std::string(name) + "}";
    }
    return list;
}

std::optional<TextTemplate> TextTemplate::parse(const std::string& text, std::string& error) {
    TextTemplate result;
    std::string literal;
    // A moved-from string has an unspecified value, so it is cleared before it collects the next
    // run. Empty runs add no piece.
    const auto flush = [&] {
        if (!literal.empty())
            result.m_pieces.push_back({Field::Literal, std::move(literal)});
        literal.clear();
    };
    // Doubled braces are tested before single ones. In "{{{title}}}" the first two give a literal
    // "{", the third opens the field, which closes at index 8, and the last two give "}".
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '{' && i + 1 < text.size() && text[i + 1] == '{') {
            literal += '{';
            ++i;
        } else if (c == '}' && i + 1 < text.size() && text[i + 1] == '}') {
            literal += '}';
            ++i;
        } else if (c == '}') {
            error = "a lone } at character " + std::to_string(i + 1) + " of the template (write }} for a brace)";
            return std::nullopt;
        } else if (c == '{') {
            const size_t close = text.find('}', i + 1);
            if (close == std::string::npos) {
                error = "a { at character " + std::to_string(i + 1) + " of the template is never closed (write {{ for a brace)";
                return std::nullopt;
            }
            const std::string name = text.substr(i + 1, close - i - 1);
            // Literal doubles as "not found", since no table entry has the number 0; an empty
            // name, from "{}", ends up there too.
            Field field = Field::Literal;
            for (const auto& [known, id] : kFields)
                if (name == known)
                    field = static_cast<Field>(id);
            if (field == Field::Literal) {
                error = "unknown field {" + name + "} in the template; the fields are " + fieldList();
                return std::nullopt;
            }
            flush();
            result.m_pieces.push_back({field, {}});
            i = close;
        } else {
            literal += c;
        }
    }
    flush();
    return result;
}

// Event text is appended as it is: braces inside a title are not read as fields, because parsing
// is already over.
std::string TextTemplate::render(const WidgetTextEvent& event) const {
    std::string line;
    for (const auto& piece : m_pieces) {
        switch (piece.field) {
        case Field::Literal:
            line += piece.literal;
            break;
        case Field::StartTime:
            line += event.startTime;
            break;
        case Field::EndTime:
            line += event.endTime;
            break;
        case Field::Title:
            line += event.title;
            break;
        case Field::Calendar:
            line += event.calendar;
            break;
        case Field::Location:
            line += event.location;
            break;
        }
    }
    return line;
}

std::string waybarJson(const WidgetTextSummary& summary, const std::vector<std::string>& tooltipLines) {
    std::string tooltip;
    for (const auto& line : tooltipLines)
        tooltip += (tooltip.empty() ? "" : "\n") + line;
    // The ordered variant keeps the keys in the order written here; the plain json type would sort
    // them.
    nlohmann::ordered_json object{{"text", summary.text}, {"tooltip", tooltip}, {"class", summary.state}};
    // A title that is not valid UTF-8 is shown with replacement characters rather than lost.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace widgethost
