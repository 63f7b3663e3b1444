#pragma once

#include "platform/ui/Geometry.h"

#include <optional>
#include <string>

// The sheet a print goes on, always landscape: US Letter where the locale's
// region uses it (the United States, Canada and a few others), A4 elsewhere.
struct PrintPaper {
    enum class Kind { A4, Letter };

    // From the locale that names paper: LC_ALL, else LC_PAPER, else LANG, as the C library reads them.
    static Kind forLocale();
    // From a POSIX locale name such as "en_CA.UTF-8"; "C", "POSIX" and names without a region in
    // the data give A4.
    static Kind forLocaleName(const std::string& name);
    // "a4" or "letter" (any case); nothing for anything else.
    static std::optional<Kind> parse(const std::string& text);
    // The sheet in points (72 a inch), wider than high.
    static ui::Size landscapeSize(Kind kind);
};
