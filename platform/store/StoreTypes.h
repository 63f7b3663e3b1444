#pragma once

#include <cstdint>
#include <string>

namespace store {

// Numbered as the phone platform numbers them; callers compare the numbers.
enum class EntityType : int32_t { Event = 0, Reminder = 1 };

enum class AuthorizationStatus : int32_t {
    NotDetermined = 0,
    Restricted = 1,
    Denied = 2,
    Authorized = 3, // "full access" on newer systems
    WriteOnly = 4,
};

// Which occurrences of a recurring event a save or removal touches.
enum class Span : int32_t { ThisEvent = 0, FutureEvents = 1 };

// What went wrong in a save or removal, for callers that look.
struct StoreError {
    // DeletedElsewhere: the item's file was removed by another program (or device) since it was read.
    // TooBig: the item would be bigger than the store reads (nothing written).
    // NotAsShown: the save was written, but the file reads back with other values than the
    // ones shown (the message names the fields); nothing is rewritten to hide it.
    enum class Code { None, NotAuthorized, NotFound, InvalidItem, Conflict, Io, Unsupported, DeletedElsewhere,
                      TooBig, NotAsShown };
    // Why a write did not land, where the system says so (Io failures): the user is told in these words.
    // A refusal for size is Code::TooBig with Reason::TooBig.
    enum class Reason { Unknown, DiskFull, ReadOnly, NoPermission, TooBig };
    Code code = Code::None;
    std::string message;
    Reason reason = Reason::Unknown;

    explicit operator bool() const { return code != Code::None; }
};

// A file in a calendar folder that the store leaves out, and why.
struct SkippedFile {
    enum class Reason {
        TooBig,       // larger than an item may be
        SeveralItems, // items with different UIDs in one file: an export, to be imported
        NotCalendar,  // not a calendar file, or one that cannot be parsed
        Unreadable,
    };
    std::string calendarIdentifier; // its folder
    std::string fileName;
    std::string path;
    Reason reason = Reason::NotCalendar;
    std::string detail; // the reader's own words, for a log
};

} // namespace store
