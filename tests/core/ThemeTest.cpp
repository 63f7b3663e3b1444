/*
 * Checks the looks of the eight themes that ThemeManagerSingleton holds, and how the current theme
 * is picked from the "pref_theme" setting. Most tests set up their surroundings first (platform
 * version, resource folder) and then build a manager of their own, so that its themes are made
 * under those conditions. Two tests use the shared instance instead, one of them to show that a
 * long-lived manager follows a changed setting. Colours are compared in two ways: as Color
 * objects, which tells which colour was chosen, or resolved to RGBA for an appearance, which tells
 * what it comes out as.
 */
#include "core/ThemeManagerSingleton.h"
#include "platform/foundation/NamedColors.h"
#include "platform/foundation/Platform.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/platform/foundation/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

using foundation::Appearance;
using foundation::Color;
using foundation::DeviceIdiom;
using foundation::RGBA;
using foundation::ScopedPlatform;
using foundation::UserDefaults;

namespace {

// Takes channels on the 0 to 255 scale, as Theme::fromRGBA does, but alpha already on the 0 to 1
// scale. Nothing is clamped, so 272 becomes about 1.067 and can be compared with a theme colour
// given the same way.
RGBA rgb(double r, double g, double b, double a = 1) { return {r / 255, g / 255, b / 255, a}; }

// GoogleTest builds a new fixture for each test, so both members are in place before the test body
// runs and are undone after it. A test that needs another resource folder puts its own ScopedEnv
// on top of m_resources.
class ThemeTest : public testing::Test {
protected:
    qmtest::ScopedConfigHome m_home;
    qmtest::ScopedEnv m_resources{"QM_RESOURCES_DIR", std::nullopt};
};

} // namespace

TEST_F(ThemeTest, ColourFromChannelValuesIsNotClamped) {
    RGBA red = Theme::fromRGBA(255, 59, 48, 1).resolved(Appearance::Light);
    EXPECT_DOUBLE_EQ(red.r, 1.0);
    EXPECT_DOUBLE_EQ(red.g, 59 / 255.0);
    EXPECT_DOUBLE_EQ(red.b, 48 / 255.0);
    EXPECT_DOUBLE_EQ(red.a, 1.0);
    // 272 lies above the channel range, and 272 / 255 = 1.0667 must come through as it is. The
    // tolerance is there because 1.067 is a rounded figure.
    EXPECT_NEAR(Theme::fromRGBA(83, 200, 272, 0.35).resolved().b, 1.067, 0.001);
}

TEST_F(ThemeTest, EightThemesInOrderWithTheirImagesAndDecoration) {
    struct Case {
        const char* name;
        const char* left;
        const char* right;
        // In the table below the rows with a background image are exactly those with drawing type
        // 2. A new row that breaks this pairing deserves a second look.
        int64_t drawingType;
        std::optional<std::string> image;
        bool tiled;
        int64_t contentMode;
    } cases[] = {
        {"Default", "Page Left", "Page Right", 0, std::nullopt, false, 1},
        {"Blue Dots", "left page_blue.png", "right page_blue.png", 1, std::nullopt, false, 1},
        {"Space Gray", "left page_space_gray.jpg", "right page_space_gray.jpg", 0, std::nullopt, false, 1},
        {"Pineapple", "left page_pineapple.png", "right page_pineapple.png", 2, "pineapple.png", false, 1},
        {"Palm Beach", "left page_palm.jpg", "right page_palm.jpg", 2, "palm_tree.png", false, 11},
        {"High Contrast", "left page_pure white.png", "right page_pure white.png", 0, std::nullopt, false, 1},
        {"Dark", "left page_dark.jpg", "right page_dark.jpg", 2, "dark spot4.png", true, 1},
        {"Cherry Blossom", "Cherry Blossom Page Left", "Cherry Blossom Page Right", 2, "Cherry Blossom", false, 1},
    };
    ThemeManagerSingleton manager;
    // The loop below indexes the list up to 7, so a shorter list has to end the test here.
    ASSERT_EQ(manager.themeList.size(), 8u);
    EXPECT_EQ(manager.themeList[0], manager.defaultTheme);
    // A theme's place in the list, its idNumber and its row in the table are one and the same
    // number. Reordering either list breaks this.
    for (int32_t id = 0; id < 8; ++id) {
        const Theme& theme = *manager.themeList[id];
        const Case& c = cases[id];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(theme.idNumber, id);
        EXPECT_EQ(theme.name, c.name);
        EXPECT_EQ(theme.leftPageImageName, c.left);
        EXPECT_EQ(theme.rightPageImageName, c.right);
        EXPECT_EQ(theme.backgroundDrawingType, c.drawingType);
        EXPECT_EQ(theme.backgroundImageName, c.image);
        EXPECT_EQ(theme.backgroundImageTiling, c.tiled);
        EXPECT_EQ(theme.backgroundImageContentMode, c.contentMode);
        // Cherry Blossom, id 7, is the one theme with a heading colour. It gets one only from
        // platform version 11 on and with its named colours found, so this line also depends on
        // the surroundings the test runs in.
        EXPECT_EQ(theme.fontColorHeading.has_value(), id == 7);
    }
}

TEST_F(ThemeTest, ColourChangesOfTheFixedThemes) {
    ThemeManagerSingleton manager;
    auto theme = [&](int32_t id) { return manager.getThemeWithId(id); };
    RGBA black = rgb(0, 0, 0), white = rgb(255, 255, 255), blue = rgb(53, 170, 242);
    struct Case {
        int32_t id;
        // One checkBox value serves for both fill and border. Themes 0 and 7 have no row, because
        // their colours depend on the platform version and are tested separately below.
        RGBA line, marker, checkBox, fontDefault, fontEvents, fontCurrentDay;
    } cases[] = {
        {1, rgb(86, 107, 187), rgb(86, 107, 187), black, black, black, white},
        {2, rgb(196, 199, 204), rgb(39, 41, 45), white, white, white, white},
        {3, rgb(225, 103, 100), rgb(225, 103, 100), white, white, black, white},
        {4, black, black, black, black, black, white},
        {5, rgb(204, 204, 204), black, black, black, black, white},
        {6, RGBA{0, 0, 0, 0}, rgb(210, 205, 186), rgb(210, 205, 186), rgb(210, 205, 186), white, rgb(133, 107, 82)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto t = theme(c.id);
        // These six themes have fixed colours, so both appearances must give the same values.
        for (auto appearance : {Appearance::Light, Appearance::Dark}) {
            EXPECT_EQ(t->lineColor.resolved(appearance), c.line);
            EXPECT_EQ(t->colorCurrentDayMarker.resolved(appearance), c.marker);
            EXPECT_EQ(t->checkBoxFillColor.resolved(appearance), c.checkBox);
            EXPECT_EQ(t->checkBoxBorderColor.resolved(appearance), c.checkBox);
            EXPECT_EQ(t->fontColorDefault.resolved(appearance), c.fontDefault);
            EXPECT_EQ(t->fontColorEvents.resolved(appearance), c.fontEvents);
            EXPECT_EQ(t->fontColorCurrentDay.resolved(appearance), c.fontCurrentDay);
        }
    }
    // The Dark theme draws its lines fully transparent, which the row above states as alpha 0.
    EXPECT_TRUE(theme(6)->lineColor.isClear());
    EXPECT_EQ(theme(3)->fontColorWeekNumber, Color::white());
    EXPECT_EQ(theme(3)->fontColorEvents, Color::black());
    EXPECT_EQ(theme(1)->checkBoxFillColor, Color::black());
    EXPECT_EQ(theme(0)->checkBoxFillColor.resolved(), blue);
}

TEST_F(ThemeTest, DefaultThemeFollowsTheAppearanceFromVersion13) {
    // 12 and 13 lie on either side of the switch to system colours; 9 and 17 lie further out.
    for (int32_t version : {9, 12, 13, 17}) {
        // Declared before the manager, so the manager is both built and destroyed while this
        // version is in force. The other way round, the themes would be made for the wrong
        // version.
        ScopedPlatform platform(DeviceIdiom::Tablet, version);
        ThemeManagerSingleton manager;
        const Theme& theme = *manager.defaultTheme;
        SCOPED_TRACE(version);
        if (version >= 13) {
            EXPECT_EQ(theme.fontColorDefault, Color::label());
            EXPECT_EQ(theme.fontColorWeekNumber, Color::label());
            EXPECT_EQ(theme.fontColorEvents, Color::label());
            EXPECT_EQ(theme.fontColorCurrentDay, Color::systemBackground());
            EXPECT_EQ(theme.colorCurrentDayMarker, Color::secondaryLabel());
            EXPECT_EQ(theme.lineColor, Color::separator());
            // The label colour has to differ between light and dark, otherwise the theme would not
            // follow the appearance at all.
            EXPECT_NE(theme.fontColorDefault.resolved(Appearance::Light), theme.fontColorDefault.resolved(Appearance::Dark));
        } else {
            EXPECT_EQ(theme.fontColorDefault, Color::black());
            EXPECT_EQ(theme.fontColorCurrentDay, Color::white());
            EXPECT_EQ(theme.colorCurrentDayMarker, Color::grey());
            // Below version 13 the line colour stays 204 / 255 = 0.8 even when dark is asked for.
            // The extra parentheses keep the macro from splitting the braces at their commas.
            EXPECT_EQ(theme.lineColor.resolved(Appearance::Dark), (RGBA{0.8, 0.8, 0.8, 1}));
        }
    }
}

TEST_F(ThemeTest, CherryBlossomUsesNamedColoursFromVersion11) {
    for (int32_t version : {10, 11}) {
        ScopedPlatform platform(DeviceIdiom::Phone, version);
        ThemeManagerSingleton manager;
        const Theme& theme = *manager.getThemeWithId(7);
        SCOPED_TRACE(version);
        EXPECT_EQ(theme.checkBoxFillColor.resolved(), rgb(255, 90, 163));
        EXPECT_EQ(theme.checkBoxBorderColor.resolved(), rgb(255, 90, 163));
        if (version >= 11) {
            auto titles = foundation::NamedColors::colorNamed("Cherry Blossom Color Titles");
            // The value is dereferenced below. The check also keeps the heading comparison honest,
            // since two empty optionals would count as equal.
            ASSERT_TRUE(titles);
            EXPECT_EQ(theme.lineColor, foundation::NamedColors::colorNamed("Cherry Blossom Color Line"));
            EXPECT_EQ(theme.colorCurrentDayMarker, foundation::NamedColors::colorNamed("Cherry Blossom Color Current Day"));
            EXPECT_EQ(theme.fontColorEvents, foundation::NamedColors::colorNamed("Cherry Blossom Color Text"));
            EXPECT_EQ(theme.fontColorDefault, *titles);
            EXPECT_EQ(theme.fontColorWeekNumber, *titles);
            EXPECT_EQ(theme.fontColorHeading, titles);
        } else {
            EXPECT_EQ(theme.lineColor.resolved(), rgb(219, 102, 128));
            EXPECT_EQ(theme.colorCurrentDayMarker.resolved(), rgb(255, 90, 163));
            EXPECT_EQ(theme.fontColorEvents, Color::black());
            EXPECT_EQ(theme.fontColorDefault, Color::black());
            EXPECT_FALSE(theme.fontColorHeading.has_value());
        }
    }
}

TEST_F(ThemeTest, CherryBlossomWithoutItsColourResourcesKeepsFixedColours) {
    qmtest::TempDir empty;
    // Hides the fixture's setting for this test. It is destroyed before the TempDir, so the
    // variable stops naming the folder before that folder goes.
    qmtest::ScopedEnv resources("QM_RESOURCES_DIR", empty.path().string());
    ScopedPlatform platform(DeviceIdiom::Tablet, 17);
    ThemeManagerSingleton manager;
    const Theme& theme = *manager.getThemeWithId(7);
    // Version 17 would take the named colours, but the folder is empty, so the values are those of
    // version 10, and the heading colour stays unset.
    EXPECT_EQ(theme.lineColor.resolved(), rgb(219, 102, 128));
    EXPECT_FALSE(theme.fontColorHeading.has_value());
}

TEST_F(ThemeTest, MarkerColoursAreTheSameInEveryTheme) {
    // Built without a manager, so it shows the marker colours a theme has from its constructor.
    // The loop then checks that the manager changes none of them.
    Theme fresh(0, "fresh");
    EXPECT_EQ(fresh.markerColorYellow.resolved(), rgb(234, 241, 41, 0.35));
    EXPECT_EQ(fresh.markerColorGreen.resolved(), rgb(72, 218, 21, 0.35));
    EXPECT_EQ(fresh.markerColorBlue.resolved(), rgb(83, 200, 272, 0.35));
    EXPECT_EQ(fresh.markerColorOrange.resolved(), rgb(223, 129, 55, 0.35));
    EXPECT_EQ(fresh.markerColorPink.resolved(), rgb(219, 84, 150, 0.35));
    for (const auto& theme : ThemeManagerSingleton::sharedInstance().themeList) {
        SCOPED_TRACE(theme->name);
        EXPECT_EQ(theme->markerColorYellow, fresh.markerColorYellow);
        EXPECT_EQ(theme->markerColorGreen, fresh.markerColorGreen);
        EXPECT_EQ(theme->markerColorBlue, fresh.markerColorBlue);
        EXPECT_EQ(theme->markerColorOrange, fresh.markerColorOrange);
        EXPECT_EQ(theme->markerColorPink, fresh.markerColorPink);
    }
}

TEST_F(ThemeTest, CurrentThemeFromTheSettingAtEachCall) {
    ThemeManagerSingleton& manager = ThemeManagerSingleton::sharedInstance();
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // With nothing stored yet, the default theme is the answer.
    EXPECT_EQ(manager.getCurrentTheme(), manager.defaultTheme);
    struct Case {
        UserDefaults::Value stored;
        const char* name;
    } cases[] = {
        {int64_t(6), "Dark"},     {int64_t(8), "Default"},          {int64_t(-1), "Default"},
        {std::string("3"), "Pineapple"}, {std::string("seven"), "Default"}, {int64_t(1) << 40, "Default"},
        {int64_t(7), "Cherry Blossom"},  {int64_t(0), "Default"},
    };
    // One manager serves all rows, so the setting must be read again at each call. Ids 8 and -1
    // lie just outside the range 0 to 7 and fall back to Default, as do a word and a number too
    // big for 32 bits. The text "3" is accepted as the number 3.
    for (const auto& c : cases) {
        defaults.setObject(c.stored, "pref_theme");
        EXPECT_EQ(manager.getCurrentTheme()->name, c.name);
    }
    EXPECT_EQ(manager.getThemeWithId(0), manager.defaultTheme);
    EXPECT_EQ(manager.getThemeWithId(6), manager.getThemeWithId(6)) << "one record per theme";
}
