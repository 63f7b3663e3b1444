/*
 * Checks how locale, languages and time zone are derived from POSIX environment variables, and
 * that a scoped environment puts things back. Some tests call the parsing functions directly with
 * raw values; others set variables in nested scopes and ask for the current value again. This
 * relies on lookups following the variables as they change, not keeping the first answer.
 */
#include "platform/foundation/Locale.h"
#include "platform/foundation/ScopedEnvironment.h"
#include "platform/foundation/TimeZone.h"
#include "tests/platform/foundation/TestSupport.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

using namespace foundation;

// The codeset after the dot is dropped. A modifier is dropped too, unless it names a script, as in
// sr_RS.UTF-8@latin, which becomes sr_Latn_RS. C, POSIX, empty and malformed names give en_US.
TEST(Locale, IdentifierFromPosixNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"de_DE.UTF-8", "de_DE"},      {"nl_NL@euro", "nl_NL"}, {"en_GB.ISO-8859-1", "en_GB"},
        {"C", "en_US"},                {"POSIX", "en_US"},      {"", "en_US"},
        {"C.UTF-8", "en_US"},          {"sr_RS.UTF-8@latin", "sr_Latn_RS"},
        {"../../etc/passwd", "en_US"}, {"de-DE", "de_DE"},
    };
    for (const auto& [posix, expected] : cases)
        EXPECT_EQ(Locale::identifierFromPosix(posix), expected) << posix;
}

TEST(Locale, DateLocaleFollowsLcAllThenLcTimeThenLang) {
    ScopedEnvironment env("en_US", "UTC");
    EXPECT_EQ(Locale::current().identifier(), "en_US");
    {
        qmtest::ScopedEnv time("LC_TIME", "de_DE.UTF-8");
        EXPECT_EQ(Locale::current().identifier(), "de_DE");
        // LC_TIME is still German here, so the Dutch result shows that LC_ALL wins. Both are
        // undone at the closing brace, in reverse order.
        qmtest::ScopedEnv all("LC_ALL", "nl_NL.UTF-8");
        EXPECT_EQ(Locale::current().identifier(), "nl_NL");
    }
    EXPECT_EQ(Locale::current().identifier(), "en_US");
}

TEST(Locale, PreferredLanguagesFromLanguageListThenLocale) {
    {
        ScopedEnvironment env("en_US", "UTC", {"nl", "de_DE", "nl"});
        // The second "nl" is dropped, de_DE is written with a hyphen, and the locale's own
        // language, en, is added last as a fallback.
        EXPECT_EQ(Locale::preferredLanguages(), (std::vector<std::string>{"nl", "de-DE", "en"}));
    }
    {
        ScopedEnvironment env("de_DE", "UTC");
        EXPECT_EQ(Locale::preferredLanguages(), (std::vector<std::string>{"de"}));
        // Dates in Dutch do not make the texts Dutch.
        qmtest::ScopedEnv time("LC_TIME", "nl_NL.UTF-8");
        EXPECT_EQ(Locale::preferredLanguages(), (std::vector<std::string>{"de"}));
        // The language of texts follows LC_MESSAGES, which here overrides the German locale.
        qmtest::ScopedEnv messages("LC_MESSAGES", "nl_NL.UTF-8");
        EXPECT_EQ(Locale::preferredLanguages(), (std::vector<std::string>{"nl"}));
    }
}

// A leading colon, the zoneinfo folder and its posix subfolder are stripped, leaving the bare zone
// name.
TEST(TimeZone, IdentifierFromTZValues) {
    const std::pair<const char*, const char*> cases[] = {
        {":Europe/Berlin", "Europe/Berlin"},
        {"Europe/Berlin", "Europe/Berlin"},
        {"/usr/share/zoneinfo/America/New_York", "America/New_York"},
        {":/usr/share/zoneinfo/posix/Asia/Tokyo", "Asia/Tokyo"},
    };
    for (const auto& [tz, expected] : cases)
        EXPECT_EQ(TimeZone::identifierFromTZ(tz), expected) << tz;
}

TEST(TimeZone, SystemZoneFollowsTZ) {
    ScopedEnvironment env("en_US", ":Europe/Berlin");
    EXPECT_EQ(TimeZone::system().identifier(), "Europe/Berlin");
    // Berlin is one hour ahead of GMT in January and two in July, so the offset must be worked out
    // for the given date.
    EXPECT_EQ(TimeZone::system().secondsFromGMT(qmtest::berlin(2026, 1, 15)), 3600);
    EXPECT_EQ(TimeZone::system().secondsFromGMT(qmtest::berlin(2026, 7, 15)), 7200);
    qmtest::ScopedEnv tz("TZ", "Asia/Tokyo");
    EXPECT_EQ(TimeZone::system().identifier(), "Asia/Tokyo");
}

TEST(TimeZone, InvalidTZFallsBackToUtcWithOneMessage) {
    // Capture starts before the bad zone is set, so a message printed while the environment is
    // being built is counted as well.
    testing::internal::CaptureStderr();
    ScopedEnvironment env("en_US", "America/Nowhere");
    EXPECT_EQ(TimeZone::system().identifier(), "UTC");
    EXPECT_EQ(TimeZone::system().identifier(), "UTC");
    {
        qmtest::ScopedEnv other("TZ", "Europe/Berlin");
        // The result is not needed; the call makes the lookup see a valid zone in between. Going
        // back to the bad one must not report it again.
        TimeZone::system();
    }
    EXPECT_EQ(TimeZone::system().identifier(), "UTC");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("America/Nowhere"), std::string::npos);
    // First and last position are equal only if the name occurs once. Both would also be equal if
    // it were missing, which the check above rules out.
    EXPECT_EQ(err.find("America/Nowhere"), err.rfind("America/Nowhere")) << "reported more than once: " << err;
    EXPECT_FALSE(TimeZone::withIdentifier("Not/AZone").has_value());
}

TEST(ScopedEnvironment, SetsAndRestoresICUDefaultsAndVariables) {
    qmtest::ScopedEnv lang("LANG", "en_GB.UTF-8");
    qmtest::ScopedEnv tz("TZ", "Asia/Tokyo");
    // Puts the outer variables into ICU's defaults, giving the inner scope a known state to return
    // to.
    ScopedEnvironment::applyToICUDefaults();
    {
        ScopedEnvironment env("de_DE", "Europe/Berlin", {"de"});
        EXPECT_STREQ(icu::Locale::getDefault().getName(), "de_DE");
        icu::UnicodeString id;
        // createDefault hands over ownership, so the temporary unique_ptr frees the zone once its
        // ID is copied out.
        std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault())->getID(id);
        EXPECT_TRUE(id == icu::UnicodeString("Europe/Berlin"));
        EXPECT_STREQ(std::getenv("LANGUAGE"), "de");
    }
    EXPECT_STREQ(icu::Locale::getDefault().getName(), "en_GB");
    icu::UnicodeString id;
    std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault())->getID(id);
    EXPECT_TRUE(id == icu::UnicodeString("Asia/Tokyo"));
    EXPECT_STREQ(std::getenv("LANG"), "en_GB.UTF-8");
    // The inner scope set LANGUAGE; afterwards it must be absent, not merely empty.
    EXPECT_EQ(std::getenv("LANGUAGE"), nullptr);
}
