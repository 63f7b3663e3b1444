#pragma once

#include "app/print/PrintPaper.h"
#include "platform/foundation/Date.h"
#include "platform/ui/controllers/PageViewController.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class DayPagesRootViewController;
class MonthPagesRootViewController;
class WeekPagesRootViewController;
namespace ui {
class PdfDocument;
}

// What a print takes: the pages of the screen in front (the week spread, the
// month page or the day pages) and what to call them.
struct PrintSubject {
    enum class Kind { Week, Month, Days };
    std::shared_ptr<ui::PageViewController> pages;
    Kind kind = Kind::Week;
    // The week's first day, the month's first day or the first day page.
    foundation::Date first;

    // A clear file name: "quillmark-week-2027-01-04.pdf", "quillmark-month-2027-01.pdf".
    std::string fileName() const;
    // The document's title in the user's language ("Week of 4 January 2027").
    std::string title() const;
};

// Draws the shown pages into PDF pages through the same drawing interface as
// the screen: the views' cached images are left aside and drawn again as
// paths and text. Only the pages are drawn, never a screen presented over them.
class SpreadPrinter {
public:
    // Space left round the pages on the sheet, in points (a printer cannot print to the edge).
    static constexpr double Margin = 24;

    // The screen in front of the planner whose root is `root`: the month pages when they are
    // presented, the day pages when they are pushed, else the week spread. Nothing while pages turn.
    static std::optional<PrintSubject> subjectInFront(WeekPagesRootViewController& root);
    // The pages each root shows; nothing while they turn.
    static std::optional<PrintSubject> weekSubject(WeekPagesRootViewController& root);
    static std::optional<PrintSubject> monthSubject(MonthPagesRootViewController& root);
    static std::optional<PrintSubject> daySubject(DayPagesRootViewController& root);

    // One PDF page: the shown pages as they lie on the screen, scaled to fit inside the margins.
    // False when nothing is shown.
    static bool drawShownPages(ui::PageViewController& pages, ui::PdfDocument& document);
    // The subject on one landscape sheet of `paper`, written to `path`.
    static bool writeSubject(const PrintSubject& subject, const std::string& path, PrintPaper::Kind paper,
                             std::string& error);
    // `weeks` week spreads, one a page, from the week the root shows now; `settle` runs after
    // each week is put up (the caller's run loop, so the pages load their events).
    static bool writeWeeks(WeekPagesRootViewController& root, int weeks, const std::string& path,
                           PrintPaper::Kind paper, const std::function<void()>& settle, std::string& error);
};
