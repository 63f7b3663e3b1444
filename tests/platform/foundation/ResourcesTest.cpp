/*
 * Covers how resource files are found and how texts and named colours are read from them. Some
 * tests point the QM_RESOURCES_DIR environment variable at a temporary folder filled with small
 * JSON tables, including broken ones; others unset it and read the shipped tables. Lookups go
 * through the public functions, so each result shows path choice, parsing and fallback together.
 * The variable has to be set before the first lookup of a test, and scope objects restore it at
 * the end.
 */
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/NamedColors.h"
#include "platform/foundation/Resources.h"
#include "platform/foundation/ScopedEnvironment.h"
#include "tests/platform/foundation/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <set>

using namespace foundation;
namespace fs = std::filesystem;

namespace {

// Creates the missing parent folders first, as an ofstream does not create them and would write
// nothing.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

nlohmann::json readJson(const fs::path& path) {
    std::ifstream in(path);
    return nlohmann::json::parse(in);
}

} // namespace

TEST(Resources, DirectoryFromEnvironmentElseSourceTree) {
    {
        qmtest::ScopedEnv env("QM_RESOURCES_DIR", "/somewhere/else");
        EXPECT_EQ(Resources::pathForResource("strings/en.json"), fs::path("/somewhere/else/strings/en.json"));
    }
    // An empty optional removes the variable, even if the caller's environment had set it, so the
    // lookup has to use its built-in folder.
    qmtest::ScopedEnv unset("QM_RESOURCES_DIR", std::nullopt);
    EXPECT_TRUE(fs::exists(Resources::pathForResource("strings/en.json")));
}

TEST(LocalizedStrings, LookupByPreferredLanguagesThenEnglishThenKey) {
    qmtest::TempDir dir;
    // Each table holds a different text for HELLO, so the result tells which file answered.
    // ONLY_EN exists in English alone, and NUMBER has a value that is not a string.
    writeFile(dir.path() / "strings" / "en.json", R"({"HELLO": "Hello", "ONLY_EN": "English only"})");
    writeFile(dir.path() / "strings" / "de.json", R"({"HELLO": "Hallo"})");
    writeFile(dir.path() / "strings" / "de_AT.json", R"({"HELLO": "Servus"})");
    writeFile(dir.path() / "strings" / "nl.json", R"({"HELLO": "Hallo!", "NUMBER": 3})");
    writeFile(dir.path() / "strings" / "fr.json", "{broken");
    // Declared after the folder, so the variable is restored before the folder is deleted.
    qmtest::ScopedEnv env("QM_RESOURCES_DIR", dir.path().string());

    // "de-DE" has no table of its own and falls back to de, while "de-AT" finds de_AT.json despite
    // the hyphen. With {"fr", "nl"} the unparsable French table is passed over and Dutch answers.
    // A number counts as no text, so the key itself comes back, as for an unknown key.
    struct Case {
        std::vector<std::string> languages;
        const char* key;
        const char* text;
    } cases[] = {
        {{"de-DE"}, "HELLO", "Hallo"},          {{"de-AT"}, "HELLO", "Servus"},
        {{"fr", "nl"}, "HELLO", "Hallo!"},      {{"de"}, "ONLY_EN", "English only"},
        {{"nl"}, "NUMBER", "NUMBER"},           {{"de"}, "MISSING_KEY", "MISSING_KEY"},
        {{"../en"}, "HELLO", "Hello"},          {{}, "HELLO", "Hello"},
    };
    testing::internal::CaptureStderr(); // the broken French table is reported
    for (const auto& c : cases)
        EXPECT_EQ(LocalizedStrings::localizedString(c.key, c.languages), c.text) << c.key;
    testing::internal::GetCapturedStderr();

    // Region and language list disagree on purpose: "Servus" shows that the list decides, since
    // the nl_NL locale would have given "Hallo!".
    ScopedEnvironment locale("nl_NL", "UTC", {"de_AT"});
    EXPECT_EQ(localizedString("HELLO"), "Servus");
}

TEST(LocalizedStrings, ToolkitWordsInEveryLanguageWithEnglishFallback) {
    qmtest::ScopedEnv unset("QM_RESOURCES_DIR", std::nullopt);
    // French stands for a language without toolkit words, so its row expects the English ones.
    struct Case {
        const char* language;
        const char* cancel;
        const char* done;
    } cases[] = {{"en", "Cancel", "Done"}, {"de", "Abbrechen", "Fertig"}, {"nl", "Annuleer", "Gereed"},
                 {"fr", "Cancel", "Done"}};
    for (const auto& c : cases) {
        EXPECT_EQ(LocalizedStrings::toolkitString("Cancel", {c.language}), c.cancel) << c.language;
        EXPECT_EQ(LocalizedStrings::toolkitString("Done", {c.language}), c.done) << c.language;
    }
    for (const char* key : {"Add", "Delete", "OK"})
        EXPECT_NE(LocalizedStrings::toolkitString(key, {"fr"}), "") << key;
}

// Every key of the shipped tables has a text in English, German and Dutch.
TEST(LocalizedStrings, ShippedTablesAreComplete) {
    // Here QM_RESOURCES_DIR is a macro fixed when the test is built, not the environment variable
    // of the same spelling, so the shipped tables are read whatever the environment says.
    fs::path strings = fs::path(QM_RESOURCES_DIR) / "strings";
    for (const char* prefix : {"", "toolkit."}) {
        // Collects the union of the keys of all three languages, so a key present just in German
        // is reported as lacking in English and Dutch too.
        std::set<std::string> keys;
        std::map<std::string, nlohmann::json> tables;
        for (const char* language : {"en", "de", "nl"}) {
            tables[language] = readJson(strings / (std::string(prefix) + language + ".json"));
            ASSERT_TRUE(tables[language].is_object()) << prefix << language;
            for (const auto& [key, value] : tables[language].items()) {
                keys.insert(key);
                EXPECT_TRUE(value.is_string() && !value.get<std::string>().empty()) << prefix << language << " " << key;
            }
        }
        // Runs after the three tables are loaded, because the union is incomplete until then.
        for (const auto& key : keys)
            for (const auto& [language, table] : tables)
                EXPECT_TRUE(table.contains(key)) << prefix << language << " lacks " << key;
    }
}

TEST(NamedColors, HexValues) {
    // Six digits give alpha 1; eight digits take alpha from the last pair, so 80 becomes 128 /
    // 255. Short forms, names, non-hex digits and even a trailing newline give no colour.
    struct Case {
        const char* text;
        std::optional<RGBA> rgba;
    } cases[] = {
        {"#FF0000", RGBA{1, 0, 0, 1}},
        {"#00ff0080", RGBA{0, 1, 0, 128 / 255.0}},
        {"#fff", std::nullopt},
        {"red", std::nullopt},
        {"#GG0000", std::nullopt},
        {"#FF0000\n", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NamedColors::parseHex(c.text), c.rgba) << c.text;
}

TEST(NamedColors, ShippedCherryBlossomColoursHaveLightAndDarkValues) {
    qmtest::ScopedEnv unset("QM_RESOURCES_DIR", std::nullopt);
    for (const char* name : {"Cherry Blossom Color Line", "Cherry Blossom Color Current Day",
                             "Cherry Blossom Color Text", "Cherry Blossom Color Titles"}) {
        auto color = NamedColors::colorNamed(name);
        // Has to stop the test on failure, as the next lines dereference the optional.
        ASSERT_TRUE(color) << name;
        EXPECT_TRUE(color->isDynamic()) << name;
        EXPECT_EQ(color->resolved(Appearance::Light).a, 1.0) << name;
    }
    EXPECT_FALSE(NamedColors::colorNamed("No Such Colour"));
}

TEST(NamedColors, BrokenEntriesGiveNoColour) {
    qmtest::TempDir dir;
    // "Good" has no dark value, "Bad" has a light value that is not hex, and "Odd" is a plain
    // string where an object is expected.
    writeFile(dir.path() / "colors" / "colors.json",
              R"({"Good": {"light": "#102030"}, "Bad": {"light": "blue"}, "Odd": "#102030"})");
    qmtest::ScopedEnv env("QM_RESOURCES_DIR", dir.path().string());
    auto good = NamedColors::colorNamed("Good");
    ASSERT_TRUE(good);
    // The dark lookup falls back to the light value: 0x10, 0x20 and 0x30 are 16, 32 and 48.
    EXPECT_EQ(good->resolved(Appearance::Dark), (RGBA{16 / 255.0, 32 / 255.0, 48 / 255.0, 1}));
    EXPECT_FALSE(NamedColors::colorNamed("Bad"));
    EXPECT_FALSE(NamedColors::colorNamed("Odd"));
}
