// The shipped string tables (their key sets are compared in ResourcesTest):
// German and Dutch leave no text in English where the language has a word of
// its own, keep the placeholders, and use one register and one word for an event.

#include "platform/foundation/Resources.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace {

using Table = std::map<std::string, std::string>;

Table load(const std::string& name) {
    std::ifstream in(foundation::Resources::pathForResource("strings/" + name + ".json"));
    EXPECT_TRUE(in) << name;
    Table table;
    const auto json = nlohmann::json::parse(in, nullptr, false);
    EXPECT_TRUE(json.is_object()) << name;
    if (json.is_object())
        for (const auto& [key, value] : json.items())
            table[key] = value.is_string() ? value.get<std::string>() : std::string();
    return table;
}

std::multiset<std::string> placeholders(const std::string& text) {
    std::multiset<std::string> out;
    // The words of a plural message's cases are the language's own, not placeholders.
    static const std::regex cases("\\b(zero|one|two|few|many|other|=[0-9]+) *\\{[^{}]*\\}");
    const std::string plain = std::regex_replace(text, cases, "");
    static const std::regex pattern("%@|%[0-9]*[dsfu]|\\{[a-z0-9_]*\\}");
    for (auto it = std::sregex_iterator(plain.begin(), plain.end(), pattern); it != std::sregex_iterator();
         ++it)
        out.insert(it->str());
    return out;
}

// Texts that are the same word in the language as in English.
const std::map<std::string, std::set<std::string>> SameAsEnglish = {
    {"de", {"APP_SETTINGS_TITLE", "EKUI_REPEAT_WITH_END", "SETTINGS_FONT_NORMAL", "OK", "ALARMS_WHEN_RELATIVE", "EKUI_RULE_NTH_DAY", "EKUI_RULE_IN_MONTHS"}},
    {"nl",
     {"APP_SETTINGS_TITLE", "EKUI_REPEAT_WITH_END", "WEEK_NUMBER_LABEL", "SETTINGS_GROUP_WEEK",
      "SETTINGS_SYNC_ACCOUNT", "OK", "ALARMS_WHEN_RELATIVE", "EKUI_RULE_NTH_DAY", "EKUI_RULE_IN_MONTHS"}},
};

TEST(StringTables, GermanAndDutchLeaveNoTextInEnglish) {
    for (const std::string prefix : {"", "toolkit."}) {
        const Table english = load(prefix + "en");
        ASSERT_FALSE(english.empty());
        for (const std::string language : {"de", "nl"}) {
            SCOPED_TRACE(prefix + language);
            const Table table = load(prefix + language);
            for (const auto& [key, text] : english) {
                auto it = table.find(key);
                if (it == table.end())
                    continue;
                if (!SameAsEnglish.at(language).count(key)) {
                    EXPECT_NE(it->second, text) << key << " is still English";
                }
                EXPECT_EQ(placeholders(it->second), placeholders(text)) << key;
            }
        }
    }
}

// German says "du" and "Termin" throughout; Dutch "je" and "afspraak".
TEST(StringTables, OneRegisterAndOneWordForAnEvent) {
    struct Rule {
        std::string language;
        std::regex unwanted;
        const char* why;
    };
    const std::vector<Rule> rules = {
        {"de", std::regex("\\b(Ihr|Ihre|Ihrem|Ihren|Ihrer|Ihres|Ihnen)\\b"), "the formal register"},
        {"de", std::regex("[^.!?:\\n]\\s+Sie\\b"), "the formal register"},
        {"de", std::regex("Ereignis"), "another word for an event than Termin"},
        {"nl", std::regex("\\b(u|uw|U|Uw)\\b"), "the formal register"},
        {"nl", std::regex("[Aa]ctiviteit|[Gg]ebeurtenis"), "another word for an event than afspraak"},
    };
    for (const auto& rule : rules)
        for (const std::string prefix : {"", "toolkit."})
            for (const auto& [key, text] : load(prefix + rule.language))
                EXPECT_FALSE(std::regex_search(text, rule.unwanted))
                    << rule.language << " " << key << ": " << rule.why;
}

} // namespace
