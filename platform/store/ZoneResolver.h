#pragma once

// Private to the store. Resolves TZIDs once per process: the system zone
// database by name first (also Windows names), a file's VTIMEZONE only when
// the name is unknown, shared by content. Expanding a VTIMEZONE per file
// costs about twenty times more than the rest of reading.

#include "platform/store/TimeValue.h"

#include <memory>
#include <string>

namespace store::detail {

class ZoneResolver {
public:
    // Null when neither the name nor `vtimezone` (the VTIMEZONE text, may be empty) gives a zone.
    static std::shared_ptr<const Zone> resolve(const std::string& tzid, const std::string& vtimezone);
    // The zone by name only.
    static std::shared_ptr<const Zone> named(const std::string& tzid);
    static std::shared_ptr<const Zone> utc();
    // ICU's default zone, the zone of dates and floating times.
    static std::shared_ptr<const Zone> local();
    // A VTIMEZONE for a zone name, for files we write; empty when unknown.
    static std::string vtimezoneText(const std::string& tzid);
    // Names and VTIMEZONE texts resolved and kept (bounded whatever the files hold).
    static size_t cachedCount();
};

} // namespace store::detail
