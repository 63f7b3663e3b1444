#pragma once

#include "platform/foundation/Locale.h"

#include <string>
#include <string_view>
#include <vector>

namespace foundation {

// Texts of localisation keys, from JSON tables in the resources folder:
// strings/<language>.json for the application and strings/toolkit.<language>.json
// for the toolkit's own few words ("OK", "Cancel", ...). Tables are objects of
// key -> text. A key is looked up in the table of each preferred language
// ("de-AT" tries de_AT, then de), then English; the key itself when no
// table has it. Tables are read once per resources folder; thread-safe.
class LocalizedStrings {
public:
    static std::string localizedString(std::string_view key);
    static std::string toolkitString(std::string_view key);

    // The language the texts are shown in: the first preferred language that
    // has a table, else English; and whether it is written right to left
    // (which sets the paragraph direction of every text, whatever its letters).
    static std::string interfaceLanguage();
    static bool interfaceIsRightToLeft();

    // The same lookups with an explicit language list (tests, the widget).
    static std::string localizedString(std::string_view key, const std::vector<std::string>& languages);
    static std::string toolkitString(std::string_view key, const std::vector<std::string>& languages);

};

// Shorthand for the application's tables.
inline std::string localizedString(std::string_view key) { return LocalizedStrings::localizedString(key); }

} // namespace foundation
