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

// The cache file read by parts: only its trailer and directory at first,
// then for each question the part of its table of time spans and the records
// the question touches, each checked by its own sum. Any damage makes the
// question fail, so that the caller reads the store in full instead.
class IndexView {
public:
    struct Calendar {
        std::string id;
        int64_t folderMtimeNs = 0; // -1: some of its records were left out
    };
    // Null when the file is missing, from another root or version, or its directory is damaged.
    static std::shared_ptr<const IndexView> open(const std::string& root);
    // The same on bytes that outlive the view (tests and fuzzing).
    static std::shared_ptr<const IndexView> fromBytes(std::string_view bytes, const std::string& root);
    ~IndexView();

    const std::vector<Calendar>& calendars() const;
    // Adds every event record whose occurrences may overlap [from, to) (and
    // some that do not); false when a part it read was damaged. With
    // `withReminders` also the records with alarms there (reminders by their
    // due, absolute triggers).
    bool eventsTouching(double from, double to, std::vector<std::shared_ptr<const ItemRecord>>& out,
                        bool withReminders = false) const;

    // Every record of one calendar (for a folder changed since the index was
    // written, to be checked file by file): each checked by the sum its
    // entries in the table carry; one without entries must be nowhere in time.
    // False when the calendar is unknown or a part it read was damaged.
    bool recordsOfCalendar(const std::string& id, std::vector<std::shared_ptr<const ItemRecord>>& out) const;

private:
    struct Data;
    static std::shared_ptr<const IndexView> fromData(std::shared_ptr<Data> data, const std::string& root,
                                                     bool own = true);
    explicit IndexView(std::shared_ptr<Data> data);
    std::shared_ptr<Data> m_data;
};

} // namespace store::detail
