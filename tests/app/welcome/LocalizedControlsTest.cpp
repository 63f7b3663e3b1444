/*
 * Checks that a label or button treats its text as a key and swaps it for the text in the user's
 * language. The factories taking a key and an explicit awakeFromNib must give the same kind of
 * result. Each test installs its language list before building a control, because the text is
 * looked up when the control loads.
 */
#include "app/welcome/LocalizedButton.h"
#include "app/welcome/LocalizedLabel.h"

#include "platform/foundation/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(LocalizedControls, KeysBecomeTextsInTheUsersLanguageAndUnknownKeysStay) {
    struct Case {
        std::vector<std::string> languages;
        const char* key;
        const char* expected;
    };
    // A regional tag such as de-AT gets the German text. With {"fr", "nl"} the second choice
    // supplies Dutch, with "fr" alone the result is English, and a key without an entry comes back
    // as it is.
    const Case cases[] = {
        {{"en"}, "AD_BUTTON_CANCEL", "Not now"},
        {{"de-AT"}, "AD_BUTTON_CANCEL", "Nicht jetzt"},
        {{"nl-BE"}, "WELCOME_TITLE", "Welkom"},
        {{"fr", "nl"}, "WELCOME_TITLE", "Welkom"},
        {{"fr"}, "WELCOME_TITLE", "Welcome"},
        {{"nl"}, "NO_SUCH_KEY_ANYWHERE", "NO_SUCH_KEY_ANYWHERE"},
        {{"de"}, "", ""},
    };
    for (const auto& c : cases) {
        foundation::ScopedEnvironment env("en_GB", "Europe/Berlin", c.languages);
        auto label = LocalizedLabel::labelWithKey(c.key);
        EXPECT_EQ(label->text(), c.expected) << c.key;
        auto button = LocalizedButton::buttonWithKey(c.key);
        EXPECT_EQ(button->titleForState(ui::ControlStateNormal), c.expected) << c.key;
    }
}

TEST(LocalizedControls, OnlyTheLoadStepTranslates) {
    foundation::ScopedEnvironment env("de_DE", "Europe/Berlin", {"de"});
    auto label = std::make_shared<LocalizedLabel>();
    label->setText("WELCOME_TITLE");
    EXPECT_EQ(label->text(), "WELCOME_TITLE");
    label->awakeFromNib();
    EXPECT_EQ(label->text(), "Willkommen");

    // Only the normal title is a key; a highlighted title of its own is left alone.
    auto button = std::make_shared<LocalizedButton>();
    button->setTitle("AD_BUTTON_OK");
    // Both states hold the same key, so translating the wrong one would show.
    button->setTitle("AD_BUTTON_OK", ui::ControlStateHighlighted);
    button->awakeFromNib();
    EXPECT_EQ(button->titleForState(ui::ControlStateNormal), "Im Software-Store zeigen");
    EXPECT_EQ(button->titleForState(ui::ControlStateHighlighted), "AD_BUTTON_OK");
}

} // namespace
