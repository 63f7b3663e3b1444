// Zones answer from a table of their transitions; every answer must be the one
// ICU gives, around every transition (gaps, overlaps, odd offsets, a skipped
// day, a zone that dropped DST) and outside the table's years.

#include "platform/store/ZoneResolver.h"

#include <gtest/gtest.h>
#include <unicode/basictz.h>
#include <unicode/timezone.h>
#include <unicode/tztrans.h>
#include <unicode/tzrule.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// ICU counts in milliseconds and the tests in seconds, hence the factors of 1000.
struct Icu {
    std::unique_ptr<icu::BasicTimeZone> zone;
    // In a gap and in an overlap alike, ICU is asked for the offset in force before the
    // transition. When a clock goes from +1 to +2 at 02:00, the skipped 02:30 becomes 01:30 UTC;
    // when it goes back, the repeated 02:30 means its first pass, 00:30 UTC.
    double toUtc(int64_t wall) const {
        int32_t raw = 0, dst = 0;
        UErrorCode status = U_ZERO_ERROR;
        zone->getOffsetFromLocal(static_cast<double>(wall) * 1000.0, UCAL_TZ_LOCAL_FORMER, UCAL_TZ_LOCAL_FORMER, raw,
                                 dst, status);
        return static_cast<double>(wall) - (raw + dst) / 1000.0;
    }
    int32_t offsetAt(double utc) const {
        int32_t raw = 0, dst = 0;
        UErrorCode status = U_ZERO_ERROR;
        zone->getOffset(utc * 1000.0, false, raw, dst, status);
        return (raw + dst) / 1000;
    }
};

TEST(ZoneTableTest, EveryAnswerIsIcusAroundEveryTransition) {
    const std::vector<std::string> zones = {"Europe/Berlin",   "America/New_York", "Australia/Lord_Howe",
                                            "Asia/Kolkata",    "Pacific/Apia",     "America/Sao_Paulo",
                                            "Europe/Dublin",   "Africa/Casablanca", "Asia/Kathmandu",
                                            "America/St_Johns", "Europe/Amsterdam", "UTC"};
    for (const auto& id : zones) {
        auto zone = store::detail::ZoneResolver::named(id);
        ASSERT_TRUE(zone) << id;
        Icu icu{std::unique_ptr<icu::BasicTimeZone>(
            dynamic_cast<icu::BasicTimeZone*>(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id))))};
        ASSERT_TRUE(icu.zone) << id;

        std::vector<int64_t> walls, instants;
        // Every half hour across each transition, and each side of it by a second.
        icu::TimeZoneTransition tr;
        double base = -2208988800.0 * 1000.0 + 86400000.0 * 3;
        int transitions = 0;
        // The search excludes base itself, so setting base to the transition just found moves it
        // on. The upper bound ends the loop for zones whose rules repeat without end.
        while (icu.zone->getNextTransition(base, false, tr) && tr.getTime() < 4102444800.0 * 1000.0) {
            const int64_t at = static_cast<int64_t>(tr.getTime() / 1000.0);
            for (int64_t d = -3 * 3600; d <= 3 * 3600; d += 1800) {
                walls.push_back(at + icu.offsetAt(static_cast<double>(at) - 86400.0) + d);
            }
            for (int64_t d : {-1, 0, 1}) {
                instants.push_back(at + d);
                walls.push_back(at + icu.offsetAt(static_cast<double>(at) - 86400.0) + d);
                // The offset a day later gives the other edge of the jump: for +1 to +2 at 01:00
                // UTC the two offsets give walls 02:00 and 03:00, the ends of the gap.
                walls.push_back(at + icu.offsetAt(static_cast<double>(at) + 86400.0) + d);
            }
            base = tr.getTime();
            ++transitions;
        }
        // Ordinary days in many years, and years outside the table.
        for (int64_t t = -2500000000; t < 4300000000; t += 86400 * 97 + 3607) {
            // Each step is 97 days and 3607 seconds, so the time of day drifts from one sample to
            // the next.
            walls.push_back(t);
            instants.push_back(t);
        }
        for (int64_t w : walls) {
            ASSERT_EQ(zone->toUtc(w), icu.toUtc(w)) << id << " wall " << w;
        }
        for (int64_t u : instants) {
            ASSERT_EQ(zone->offsetAt(static_cast<double>(u)), icu.offsetAt(static_cast<double>(u))) << id << " at " << u;
            // A fraction must not cross an edge early: with a transition at -100, the instant
            // -100.5 is still on the old side, though truncating it would give -100.
            ASSERT_EQ(zone->offsetAt(static_cast<double>(u) + 0.5), icu.offsetAt(static_cast<double>(u) + 0.5)) << id;
        }
        // The count keeps a zone from passing because the search found no edges; the three zones
        // named here are exempt.
        if (id != "UTC" && id != "Asia/Kolkata" && id != "Asia/Kathmandu") {
            EXPECT_GT(transitions, 20) << id;
        }
    }
}

} // namespace
