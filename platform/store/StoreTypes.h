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
    enum class Code { None, NotAuthorized, NotFound, InvalidItem, Conflict, Io, Unsupported, DeletedElsewhere };
    // Why a write did not land, where the system says so (Io failures): the user is told in these words.
    enum class Reason { Unknown, DiskFull, ReadOnly, NoPermission, TooBig };
    Code code = Code::None;
    std::string message;
    Reason reason = Reason::Unknown;

    explicit operator bool() const { return code != Code::None; }
};

} // namespace store
