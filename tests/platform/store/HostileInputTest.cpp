// Files that name a new time zone each (found by fuzzing the reader): what the
// reader keeps for them stays bounded however many it reads.

#include "StoreTestSupport.h"

#include "platform/store/ItemRecord.h"
#include "platform/store/ZoneResolver.h"

using namespace storetest;

namespace {

TEST(HostileZonesTest, ZonesNamedByFilesAreNotKeptWithoutBound) {
    const std::string customZone = "BEGIN:VTIMEZONE\nTZID:Zone-%\nBEGIN:STANDARD\nDTSTART:16010101T030000\n"
                                   "TZOFFSETFROM:+0200\nTZOFFSETTO:+0100\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\n"
                                   "END:STANDARD\nEND:VTIMEZONE\n";
    size_t shown = 0;
    for (int i = 0; i < 3000; ++i) {
        const std::string n = std::to_string(i);
        std::string zone = customZone;
        zone.replace(zone.find('%'), 1, n);
        // A zone only its own VTIMEZONE describes, and one nobody knows.
        const std::string custom = ics(zone + "BEGIN:VEVENT\nUID:z" + n + "\nDTSTART;TZID=Zone-" + n +
                                       ":20260305T100000\nEND:VEVENT");
        const std::string unknown = ics("BEGIN:VEVENT\nUID:u" + n + "\nDTSTART;TZID=Mars/" + n +
                                        ":20260305T100000\nEND:VEVENT");
        std::string error;
        shown += store::detail::parseItem(custom, error).has_value();
        EXPECT_FALSE(store::detail::parseItem(unknown, error).has_value());
    }
    EXPECT_EQ(shown, 3000u); // each file's own zone is used
    EXPECT_LE(store::detail::ZoneResolver::cachedCount(), 512u);
}

} // namespace
