#pragma once

#include "platform/widgethost/WidgetProviding.h"

#include <optional>
#include <string>
#include <vector>

namespace widgethost {

// A line per event in the manner of khal's --format: fields in braces
// ({start-time}, {end-time}, {title}, {calendar}, {location}), "{{" and "}}"
// for the braces themselves.
class TextTemplate {
public:
    // Nothing, with `error` saying what is wrong and where, for an unknown field or a stray brace.
    static std::optional<TextTemplate> parse(const std::string& text, std::string& error);
    std::string render(const WidgetTextEvent& event) const;
    // "{start-time}, {end-time}, ..." for messages and the help.
    static std::string fieldList();

private:
    enum class Field { Literal, StartTime, EndTime, Title, Calendar, Location };
    struct Piece {
        Field field;
        std::string literal;
    };
    std::vector<Piece> m_pieces;
};

// One JSON object on one line in waybar's convention for custom modules:
// "text", "tooltip" (the lines, newline-separated) and "class".
std::string waybarJson(const WidgetTextSummary& summary, const std::vector<std::string>& tooltipLines);

} // namespace widgethost
