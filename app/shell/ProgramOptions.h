#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/Platform.h"
#include "app/print/PrintPaper.h"
#include "platform/ui/Geometry.h"

#include <optional>
#include <string>
#include <vector>

// The planner's command line.
struct ProgramOptions {
    std::optional<std::string> storeRoot;
    bool demo = false;
    std::optional<foundation::Date> now;
    std::optional<std::string> nowText; // as given, for the programs the planner starts
    foundation::DeviceIdiom idiom = foundation::DeviceIdiom::Tablet;
    std::optional<ui::Size> size;
    bool headless = false;
    std::optional<std::string> screenshot;
    // --pdf FILE: week spreads written to a PDF without a window; --weeks of them, on --paper.
    std::optional<std::string> pdf;
    int weeks = 1;
    std::optional<PrintPaper::Kind> paper;
    std::optional<bool> calendarAccess;
    // Light or dark, whatever the desktop and the settings say.
    std::optional<foundation::Appearance> appearance;
    // URLs to open ("QuillmarkNew://", "QuillmarkToday://", "file://" of a calendar
    // file; a path given instead is made absolute and becomes a "file://" URL).
    std::vector<std::string> urls;
    // --import FILE: its items added without a window (--calendar NAME: into that calendar).
    std::optional<std::string> importFile;
    std::optional<std::string> importCalendar;
    bool help = false;
    bool version = false;

    // The window size in points: --size, else the idiom's default.
    ui::Size windowSize() const;

    // Parses argv; on failure returns nothing and sets `error` to one line.
    static std::optional<ProgramOptions> parse(const std::vector<std::string>& arguments, std::string& error);
    // "2026-03-05T09:30" in the local time zone; nothing for anything else.
    static std::optional<foundation::Date> parseNow(const std::string& text);
    static const char* usage();
};
