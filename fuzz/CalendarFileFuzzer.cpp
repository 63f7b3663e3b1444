// A calendar file from outside (an export, an invitation): cut into items, each
// of which the store's reader must read back as one UID.

#include "FuzzSupport.h"

#include "platform/store/CalendarFile.h"
#include "platform/store/ItemRecord.h"

using namespace store::detail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    store::CalendarFile::Failure failure;
    std::string error;
    auto file = store::CalendarFile::parse(text, failure, error);
    if (!file) {
        fuzz::expect(!error.empty() && failure != store::CalendarFile::Failure::None, "a refused file without a reason");
        return 0;
    }
    fuzz::expect(!file->items.empty(), "an accepted file without items");
    for (const auto& item : file->items) {
        std::string why;
        auto again = parseItem(item.text, why);
        fuzz::expect(again.has_value(), "an item the store's reader refuses");
        fuzz::expect(again && again->uid == item.uid, "an item that changed its UID");
        fuzz::expect(item.text.rfind("BEGIN:VCALENDAR", 0) == 0, "an item that does not start as a calendar");
    }
    return 0;
}
