#pragma once

#include <cstdint>
#include <string>

namespace qmsync {

// The counts in quillmark-sync's words (English, as all its output): the
// number in the user's format, the words chosen by ICU's English plural rules.
class SyncWords {
public:
    // "1 item", "3 items", "1,000 items".
    static std::string count(int64_t n, const char* one, const char* other);
    static std::string number(int64_t n);
};

} // namespace qmsync
