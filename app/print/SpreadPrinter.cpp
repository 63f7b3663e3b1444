/*
 * Turns the calendar screen in front into landscape PDF pages. The subject functions check that a
 * root's pages are loaded and at rest, and bundle their page-view controller with the first date,
 * which gives the file name and title. The write functions open a document, set its title, draw
 * through drawShownPages and finish the document. A subject shares the live controller and holds
 * no picture of it, so it has to be drawn while the same pages are still up.
 */
#include "app/print/SpreadPrinter.h"

#include "app/monthday/DayPagesRootViewController.h"
#include "app/monthday/DayViewController.h"
#include "app/monthday/MonthPagesRootViewController.h"
#include "app/monthday/MonthViewController.h"
#include "app/navigation/WeekPagesRootViewController.h"
#include "app/week/WeekViewController.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/PdfDocument.h"
#include "platform/ui/controllers/NavigationController.h"

#include <algorithm>
#include <ctime>

namespace {

std::string formatted(foundation::Date date, const char* skeleton) {
    foundation::DateFormatter formatter;
    formatter.setLocalizedDateFormatFromTemplate(skeleton);
    return formatter.stringFromDate(date);
}

// Only the first %@ is replaced; a translation without one comes back as it is and the value is
// dropped.
std::string filled(const char* key, const std::string& value) {
    std::string text = foundation::localizedString(key);
    if (auto at = text.find("%@"); at != std::string::npos)
        text.replace(at, 2, value);
    return text;
}

// Local calendar date for the file name, independent of the language.
std::string isoDay(foundation::Date date, bool withDay) {
    const std::time_t t = static_cast<std::time_t>(date.timeIntervalSince1970());
    std::tm tm{};
    localtime_r(&t, &tm);
    // The longer form, such as 2027-01-04, takes 10 characters and a closing zero, so 16 bytes
    // hold it.
    char buffer[16];
    std::strftime(buffer, sizeof buffer, withDay ? "%Y-%m-%d" : "%Y-%m", &tm);
    return buffer;
}

// drawShownPages copies the pages' places as they are, so a turn under way would be printed half
// done. The null test comes first because the rest goes through the pointer.
bool shownAtRest(const std::shared_ptr<ui::PageViewController>& pages) {
    return pages && pages->isViewLoaded() && !pages->isTurning() && !pages->viewControllers().empty();
}

} // namespace

std::string PrintSubject::fileName() const {
    switch (kind) {
    case Kind::Month:
        return "quillmark-month-" + isoDay(first, false) + ".pdf";
    case Kind::Days:
        return "quillmark-days-" + isoDay(first, true) + ".pdf";
    case Kind::Week:
        // Week leaves the switch and returns below, so the function ends in a return for a value
        // outside the enum too.
        break;
    }
    return "quillmark-week-" + isoDay(first, true) + ".pdf";
}

std::string PrintSubject::title() const {
    switch (kind) {
    case Kind::Month:
        return formatted(first, "yMMMM");
    case Kind::Days:
        return formatted(first, "yMMMMEEEEd");
    case Kind::Week:
        break;
    }
    return filled("PRINT_TITLE_WEEK", formatted(first, "yMMMMd"));
}

std::optional<PrintSubject> SpreadPrinter::weekSubject(WeekPagesRootViewController& root) {
    auto pages = root.shownWeekPages();
    // The empty test has to stay ahead of front(), and the week data is tested because the
    // subject's date is read from it below.
    if (pages.empty() || !shownAtRest(root.pageViewController()) || !pages.front()->weekData())
        return std::nullopt;
    return PrintSubject{root.pageViewController(), PrintSubject::Kind::Week,
                        pages.front()->weekData()->getBeginningOfWeek()};
}

std::optional<PrintSubject> SpreadPrinter::monthSubject(MonthPagesRootViewController& root) {
    auto page = root.currentPage();
    if (!page || !shownAtRest(root.pageViewController()))
        return std::nullopt;
    return PrintSubject{root.pageViewController(), PrintSubject::Kind::Month, page->dateOfMonth()};
}

std::optional<PrintSubject> SpreadPrinter::daySubject(DayPagesRootViewController& root) {
    auto shown = root.shownDayPages();
    if (shown.empty() || !shownAtRest(root.pageViewController()))
        return std::nullopt;
    return PrintSubject{root.pageViewController(), PrintSubject::Kind::Days, shown.front()->dateOfDay()};
}

// A presented screen that holds no month pages is passed over: the search goes on to pushed day
// pages and then to the week.
std::optional<PrintSubject> SpreadPrinter::subjectInFront(WeekPagesRootViewController& root) {
    // The month pages are presented over the spread, in a navigation controller of their own.
    if (auto presented = root.presentedViewController()) {
        auto shown = presented;
        if (auto nav = std::dynamic_pointer_cast<ui::NavigationController>(presented))
            shown = nav->topViewController();
        if (auto month = std::dynamic_pointer_cast<MonthPagesRootViewController>(shown))
            return monthSubject(*month);
    }
    if (auto nav = root.navigationController())
        if (auto day = std::dynamic_pointer_cast<DayPagesRootViewController>(nav->topViewController()))
            return daySubject(*day);
    return weekSubject(root);
}

bool SpreadPrinter::drawShownPages(ui::PageViewController& pages, ui::PdfDocument& document) {
    auto container = pages.view();
    // Where each page lies, in the page-view controller's view.
    std::vector<std::pair<std::shared_ptr<ui::View>, ui::Rect>> placed;
    ui::Rect bounds;
    for (const auto& page : pages.viewControllers()) {
        if (!page || !page->isViewLoaded())
            continue;
        auto view = page->view();
        const ui::Rect frame = view->superview() ? view->superview()->convertRect(view->frame(), container.get())
                                                 : view->frame();
        // Empty frames are dropped so that they neither stretch the bounds nor leave a zero width
        // or height to divide by.
        if (frame.isEmpty())
            continue;
        // The first frame replaces the default rectangle; joining the two could pull the bounds
        // towards 0, 0.
        bounds = placed.empty() ? frame : bounds.unionWith(frame);
        placed.emplace_back(view, frame);
    }
    if (placed.empty())
        return false;
    const ui::Size sheet = document.pageSize();
    // The smaller ratio wins, so both directions fit. On Letter, 792 x 612, the margins leave 744
    // x 564; bounds of 1000 x 600 give 0.744 and 0.94, so the drawing is 744 x 446.4, with 24
    // points free at each side and 82.8 above and below.
    const double scale = std::min((sheet.width - 2 * Margin) / bounds.width(), (sheet.height - 2 * Margin) / bounds.height());
    {
        auto& ctx = document.context();
        ui::ScopedGState state(ctx);
        // The calls act on a point in reverse order: the bounds' corner moves to the origin, then
        // the scale applies, then the centring. In another order the offsets would be scaled
        // wrongly.
        ctx.translate((sheet.width - bounds.width() * scale) / 2, (sheet.height - bounds.height() * scale) / 2);
        ctx.concat(ui::AffineTransform::scale(scale, scale));
        ctx.translate(-bounds.x(), -bounds.y());
        for (const auto& [view, frame] : placed) {
            // A saved state for each page undoes its shift before the next page; otherwise the
            // shifts would add up.
            ui::ScopedGState pageState(ctx);
            ctx.translate(frame.x(), frame.y());
            view->drawViewHierarchy(ctx);
        }
    }
    document.endPage();
    return true;
}

bool SpreadPrinter::writeSubject(const PrintSubject& subject, const std::string& path, PrintPaper::Kind paper,
                                 std::string& error) {
    auto document = ui::PdfDocument::create(path, PrintPaper::landscapeSize(paper), error);
    if (!document)
        return false;
    document->setMetadata(subject.title(), "Quillmark");
    if (!subject.pages || !drawShownPages(*subject.pages, *document)) {
        error = "nothing is shown to print";
        return false;
    }
    return document->finish(error);
}

// Pages the root itself forward and leaves it on the last week drawn. The document's title comes
// from the first week alone.
bool SpreadPrinter::writeWeeks(WeekPagesRootViewController& root, int weeks, const std::string& path,
                               PrintPaper::Kind paper, const std::function<void()>& settle, std::string& error) {
    auto document = ui::PdfDocument::create(path, PrintPaper::landscapeSize(paper), error);
    if (!document)
        return false;
    auto first = weekSubject(root);
    if (!first) {
        error = "the week spread is not shown";
        return false;
    }
    const int32_t firstPage = root.shownWeekPages().front()->pageNumber();
    document->setMetadata(first->title(), "Quillmark");
    for (int week = 0; week < weeks; ++week) {
        if (week > 0) {
            // A week takes two pages, so from page 10 the third spread (week 2) loads page 14. The
            // load is not animated, since weekSubject gives nothing while pages turn.
            root.loadPagesWithAnimation(false, firstPage + 2 * week);
            if (settle)
                settle();
        }
        auto subject = weekSubject(root);
        if (!subject || !drawShownPages(*subject->pages, *document)) {
            error = "the week spread could not be drawn";
            return false;
        }
    }
    return document->finish(error);
}
