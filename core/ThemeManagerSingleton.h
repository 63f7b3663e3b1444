#pragma once

#include "core/Theme.h"

#include <cstdint>
#include <memory>
#include <vector>

// The fixed list of eight themes, built once, and the one the user chose.
// Main thread only.
class ThemeManagerSingleton {
public:
    // The process's manager, built on first use with the platform as it is then.
    static ThemeManagerSingleton& sharedInstance();

    // Builds a separate list (tests build one per platform version).
    ThemeManagerSingleton();
    ThemeManagerSingleton(const ThemeManagerSingleton&) = delete;
    ThemeManagerSingleton& operator=(const ThemeManagerSingleton&) = delete;

    // The theme "pref_theme" names (a number, or a text holding one); the
    // default theme when the key is absent or names no theme. Read at each call.
    std::shared_ptr<Theme> getCurrentTheme() const;
    // The theme with that id, else the default theme.
    std::shared_ptr<Theme> getThemeWithId(int32_t idNumber) const;

    std::vector<std::shared_ptr<Theme>> themeList;
    std::shared_ptr<Theme> defaultTheme;

    void buildThemes();
    static std::shared_ptr<Theme> buildDefaultTheme();
    static std::shared_ptr<Theme> buildTheme1();
    static std::shared_ptr<Theme> buildTheme2();
    static std::shared_ptr<Theme> buildTheme3();
    static std::shared_ptr<Theme> buildTheme4();
    static std::shared_ptr<Theme> buildTheme5();
    static std::shared_ptr<Theme> buildTheme6();
    static std::shared_ptr<Theme> buildTheme7();
};
