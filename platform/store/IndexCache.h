#pragma once

// Private to the store: the parsed items kept under $XDG_CACHE_HOME/quillmark
// so that a reopen need not parse every file again. Only a speed-up: every
// record carries the stamp of the file it came from, a calendar folder whose
// own stamp changed is checked file by file, and an unreadable cache is
// ignored and rewritten.

#include "platform/store/ItemRecord.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace store::detail {

struct CachedCalendar {
    int64_t folderMtimeNs = 0;
    std::vector<std::shared_ptr<const ItemRecord>> items;
};

class IndexCache {
public:
    // The cache file for a store root.
    static std::string pathFor(const std::string& root);
    // Folder modification time in nanoseconds, or -1.
    static int64_t folderStamp(const std::string& dir);

    // False when the file is missing, from another root or version, or damaged.
    static bool read(const std::string& root, std::map<std::string, CachedCalendar>& out);
    // The same on the bytes of a cache file (tests and fuzzing).
    static bool parse(std::string_view file, const std::string& root, std::map<std::string, CachedCalendar>& out);
    // The sum a cache file ends with, of all the bytes before it.
    static uint64_t checkSumOf(std::string_view data);
    static bool write(const std::string& root, const std::map<std::string, CachedCalendar>& calendars,
                      const std::string& path);
};

} // namespace store::detail
