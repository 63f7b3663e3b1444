#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qmsync {

// Just enough of iCalendar's text form for sync's own needs (a UID, a
// title, a new UID for a kept copy); every other byte is left as it was.
class IcsText {
public:
    // Lines with their folded continuations joined, line ends removed.
    static std::vector<std::string> unfold(std::string_view text);
    // The value of the first property `name` (any case), escapes undone for text.
    static std::string firstValue(std::string_view text, std::string_view name);
    // Every UID property (series and its changed occurrences) set to `uid`.
    static std::string replaceUid(std::string_view text, const std::string& uid);
    static std::string newUid();
};

} // namespace qmsync
