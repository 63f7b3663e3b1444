#pragma once

#include "platform/foundation/Color.h"

#include <memory>
#include <optional>
#include <string>

namespace store {

// One calendar: a folder of the store. Immutable; a change on disk gives a new object.
class Calendar {
public:
    Calendar(std::string identifier, std::string title, foundation::Color color)
        : m_identifier(std::move(identifier)), m_title(std::move(title)), m_color(color) {}
    Calendar(const Calendar&) = delete;
    Calendar& operator=(const Calendar&) = delete;

    // The folder name; stable while the folder keeps its name.
    const std::string& calendarIdentifier() const { return m_identifier; }
    const std::string& title() const { return m_title; }
    // The colour of the calendar's items.
    const foundation::Color& CGColor() const { return m_color; }
    const foundation::Color& color() const { return m_color; }

    // A colour for a calendar without a readable `color` file: the same
    // identifier always gets the same colour.
    static foundation::Color paletteColorFor(const std::string& identifier);
    // "#RRGGBB" or "#RRGGBBAA" (surrounding white space allowed); absent otherwise.
    static std::optional<foundation::Color> parseColor(const std::string& text);

private:
    std::string m_identifier;
    std::string m_title;
    foundation::Color m_color;
};

using CalendarPtr = std::shared_ptr<const Calendar>;

} // namespace store
