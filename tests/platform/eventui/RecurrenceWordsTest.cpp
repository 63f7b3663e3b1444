// Rules written by other programs, said in words in each language.

#include "platform/eventui/RecurrenceWords.h"
#include "platform/eventui/EventTexts.h"
#include "platform/foundation/ScopedEnvironment.h"

#include <gtest/gtest.h>

namespace {

using eventui::texts::ruleWords;

// The moment handed to ruleWords with each rule. It is fixed so that the expected words do not
// depend on the day the tests run; 11 January 2027 is itself a Monday.
foundation::Date jan11() {
    return foundation::Date::fromSecondsSince1970(1799650800);
} // 2027-01-11 08:00 Berlin

TEST(RecurrenceWords, RulesOfOtherProgramsInThreeLanguages) {
    struct Case {
        const char* rule;
        const char* en;
        const char* de;
        const char* nl;
    };
    // TH,MO reads as Monday and Thursday: the days are told in week order, not in the order of the
    // rule. A daily rule limited to Monday to Friday reads as a weekly one, FR with BYSETPOS=-1
    // takes the same "last" form as -1SU, and COUNT=1 becomes "once" instead of a number.
    const Case cases[] = {
        {"FREQ=WEEKLY;BYDAY=MO", "Weekly on Monday", "Wöchentlich am Montag", "Wekelijks op maandag"},
        {"FREQ=WEEKLY;INTERVAL=2;BYDAY=TH,MO;COUNT=10", "Every 2 weeks on Monday and Thursday, 10 times",
         "Alle 2 Wochen am Montag und Donnerstag, 10-mal", "Elke 2 weken op maandag en donderdag, 10 keer"},
        {"FREQ=WEEKLY;BYDAY=MO;COUNT=1;WKST=SU", "Weekly on Monday, once", "Wöchentlich am Montag, einmal",
         "Wekelijks op maandag, één keer"},
        {"FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR", "Weekly on Monday, Tuesday, Wednesday, Thursday and Friday",
         "Wöchentlich am Montag, Dienstag, Mittwoch, Donnerstag und Freitag",
         "Wekelijks op maandag, dinsdag, woensdag, donderdag en vrijdag"},
        {"FREQ=MONTHLY;BYDAY=2TU", "Monthly on the second Tuesday", "Monatlich am zweiten Dienstag",
         "Maandelijks op de tweede dinsdag"},
        {"FREQ=MONTHLY;BYDAY=FR;BYSETPOS=-1", "Monthly on the last Friday", "Monatlich am letzten Freitag",
         "Maandelijks op de laatste vrijdag"},
        {"FREQ=MONTHLY;INTERVAL=3;BYMONTHDAY=15", "Every 3 months on the 15th", "Alle 3 Monate am 15.",
         "Elke 3 maanden op de 15e"},
        {"FREQ=MONTHLY;BYMONTHDAY=-1", "Monthly on the last day", "Monatlich am letzten Tag",
         "Maandelijks op de laatste dag"},
        {"FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU", "Yearly on the last Sunday in March",
         "Jährlich am letzten Sonntag im März", "Jaarlijks op de laatste zondag in maart"},
        {"FREQ=WEEKLY;BYDAY=MO;UNTIL=20270118T085959Z", "Weekly on Monday, until 11 Jan 2027",
         "Wöchentlich am Montag, bis 11.01.2027", "Wekelijks op maandag, tot 11 jan 2027"},
        // What no sentence says is left to the caller ("Custom").
        {"FREQ=DAILY;BYHOUR=9,17", "", "", ""},
        {"FREQ=MONTHLY;BYDAY=3MO,FR", "", "", ""},
        {"FREQ=WEEKLY;BYDAY=XX", "", "", ""},
    };
    const std::pair<const char*, const char*> languages[] = {
        {"en_GB", "en"}, {"de_DE", "de"}, {"nl_NL", "nl"}};
    for (const auto& [locale, language] : languages) {
        // Lives for one pass of the outer loop and has to exist before ruleWords is called,
        // because the rule text alone does not say which language is wanted.
        foundation::ScopedEnvironment env(locale, "Europe/Berlin", {language});
        for (const Case& c : cases) {
            // The first letter picks the column: 'e' English, 'd' German, anything else Dutch. A
            // fourth language needs its own column and its own branch here, or it is compared with
            // the Dutch words.
            const char* expected = language[0] == 'e' ? c.en : language[0] == 'd' ? c.de : c.nl;
            // A mismatch does not end the loops, so one run reports on all 13 rules in all 3
            // languages, 39 checks.
            EXPECT_EQ(ruleWords(c.rule, jan11()), expected) << c.rule << " in " << language;
        }
    }
}

} // namespace
