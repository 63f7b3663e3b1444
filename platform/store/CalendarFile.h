#pragma once

#include "platform/foundation/Date.h"
#include "platform/store/StoreTypes.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace store {

namespace detail {
struct ItemRecord;
}

// A calendar file from outside (an export, a mailed invitation) cut into
// store items: one per UID, a series with its overrides together, each with
// the VTIMEZONEs it names and every line of its components as written.
// The file is untrusted: it is size-limited, no name from it becomes a path,
// and a broken part is left out and named in `problems`.
struct CalendarFile {
    struct Item {
        std::string uid;
        EntityType type = EntityType::Event;
        std::string title;
        // The start (a task: its due date, else its start); absent without one.
        std::optional<foundation::Date> start;
        bool allDay = false;
        bool recurring = false;
        size_t overrides = 0;
        // The item's own file: a VCALENDAR holding only this UID.
        std::string text;
        // What the store's reader made of `text` (it read it back once).
        std::shared_ptr<const detail::ItemRecord> record;
    };
    std::vector<Item> items;
    // Parts left out, each "what: why" in English (the window adds its own sentence).
    std::vector<std::string> problems;
    // METHOD:REQUEST: an invitation, imported as a plain event (the METHOD is not kept).
    bool invitation = false;

    size_t count(EntityType type) const;

    // Why a file cannot be imported at all.
    enum class Failure { None, Unreadable, TooBig, NotCalendar, NothingReadable };
    static constexpr int64_t kMaxFileBytes = 256ll * 1024 * 1024;

    // Reads and cuts up `path`; nothing with `failure` and a one-line `error` when the file cannot be imported.
    // `progress` (any thread) gets the share done, 0 to 1.
    static std::optional<CalendarFile> read(const std::string& path, Failure& failure, std::string& error,
                                            const std::function<void(double)>& progress = nullptr,
                                            const std::atomic<bool>* cancel = nullptr);
    static std::optional<CalendarFile> parse(const std::string& text, Failure& failure, std::string& error,
                                             const std::function<void(double)>& progress = nullptr,
                                             const std::atomic<bool>* cancel = nullptr);
};

} // namespace store
