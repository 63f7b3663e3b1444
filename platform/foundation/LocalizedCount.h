#pragma once

#include "platform/foundation/Locale.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

// Texts with a count in them, through the plural rules of the text's
// language. A table holds an ICU message with a `count` argument:
// "{count, plural, one {# minute before} other {# minutes before}}"; `#` is the
// count in the user's number format. After it, each %@ takes the next of
// `args`. A text that is no message (a translator's plain "%@ Mal") gets the
// count for its first %@; a broken message is said once on standard error
// and gives its "other" words as well as it can.
std::string localizedCount(std::string_view key, int64_t count, const std::vector<std::string>& args = {});

// The same for a text at hand, with the plural rules of `language` ("de", "nl_BE").
std::string formatCount(const std::string& text, const std::string& language, int64_t count,
                        const std::vector<std::string>& args = {});

} // namespace foundation
