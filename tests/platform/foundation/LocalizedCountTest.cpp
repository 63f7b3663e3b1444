/*
 * Checks that a count is put into words by the plural rules of the text's language, while its
 * digits are grouped the way the user's locale does it. The first test looks texts up by key under
 * a set environment, the second hands message texts straight to formatCount, and the last runs the
 * count texts of the en, de and nl tables through that same call. A message that does not parse is
 * reported on stderr, so the tests capture that stream.
 */
#include "platform/foundation/LocalizedCount.h"
#include "platform/foundation/ScopedEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

using namespace foundation;
namespace fs = std::filesystem;

TEST(LocalizedCount, EachLanguagesPluralRulesAndTheUsersNumbers) {
    struct Case {
        const char* locale;
        const char* language;
        const char* key;
        int64_t count;
        const char* text;
    } cases[] = {
        {"en_GB", "en", "EKUI_ALERT_MINUTES", 1, "1 minute before"},
        {"en_GB", "en", "EKUI_ALERT_MINUTES", 5, "5 minutes before"},
        {"en_GB", "en", "EKUI_ALERT_MINUTES", 0, "0 minutes before"},
        {"de_DE", "de", "EKUI_ALERT_MINUTES", 1, "1 Minute vorher"},
        {"de_DE", "de", "EKUI_ALERT_DAYS", 2, "2 Tage vorher"},
        {"nl_NL", "nl", "EKUI_ALERT_MINUTES", 1, "1 minuut ervoor"},
        {"nl_NL", "nl", "EKUI_REPEAT_END_AFTER", 3, "3 keer"},
        {"en_US", "en", "EKUI_ALERT_MINUTES", 1000, "1,000 minutes before"},
        {"de_DE", "de", "EKUI_ALERT_MINUTES", 1000, "1.000 Minuten vorher"},
        {"de_DE", "de", "EKUI_REPEAT_EVERY_WEEKS", 1, "Jede Woche"},
        // German words for a user whose numbers are British.
        {"en_GB", "de", "EKUI_ALERT_DAYS", 3, "3 Tage vorher"},
    };
    // Each case gets its own environment, since locale and language vary independently of each
    // other.
    for (const auto& c : cases) {
        ScopedEnvironment env(c.locale, "UTC", {c.language});
        EXPECT_EQ(localizedCount(c.key, c.count), c.text) << c.locale << " " << c.key << " " << c.count;
    }
}

TEST(LocalizedCount, PlainTextsAndBrokenMessagesStillShowTheCount) {
    ScopedEnvironment env("en_GB", "UTC", {"en"});
    // In a plain text the count fills the first %@ and the listed arguments the rest. In a plural
    // message # shows the count, so %@ starts with the first argument, here "Work".
    EXPECT_EQ(formatCount("%@ Mal, bis %@", "de", 4, {"Montag"}), "4 Mal, bis Montag");
    EXPECT_EQ(formatCount("{count, plural, one {# file in %@} other {# files in %@}}", "en", 2, {"Work"}),
              "2 files in Work");
    testing::internal::CaptureStderr();
    // The outer brace is never closed, yet the text still comes out with its count and the trouble
    // goes to stderr.
    EXPECT_EQ(formatCount("{count, plural, one {# item} other {# items}", "en", 7), "7 items");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("not a valid plural message"), std::string::npos);
}

// Every shipped text with a count is a message its language's rules can format.
TEST(LocalizedCount, ShippedCountTextsFormatInTheirLanguage) {
    for (const char* language : {"en", "de", "nl"}) {
        std::ifstream in(fs::path(QM_RESOURCES_DIR) / "strings" / (std::string(language) + ".json"));
        auto table = nlohmann::json::parse(in);
        int found = 0;
        for (const auto& [key, value] : table.items()) {
            const std::string text = value.get<std::string>();
            if (text.find("{count") == std::string::npos)
                continue;
            ++found;
            // 21 ends in 1 but is no singular in these languages; 1000 brings in digit grouping.
            for (int64_t n : {0, 1, 2, 21, 1000}) {
                testing::internal::CaptureStderr();
                std::string out = formatCount(text, language, n);
                // The capture is ended on each pass because gtest allows only one open capture of
                // a stream.
                EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << language << " " << key;
                // Leftover braces or # mean the message was shown unformatted.
                EXPECT_EQ(out.find_first_of("{}#"), std::string::npos)
                    << language << " " << key << ": " << out;
            }
        }
        // Without a floor the loop would also pass if it matched no text at all.
        EXPECT_GE(found, 12) << language;
    }
}
