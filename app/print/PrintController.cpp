/*
 * Writes a print subject to a PDF, hands the file to PrintDelivery and tells the user the result
 * in an alert. print() looks up the folder and writes the PDF before it returns, so a failure
 * there is reported at once, while the delivery result arrives later through a callback.
 * m_printing is set from the hand-over until that callback, and a print asked for in between
 * returns with no alert and no call to finished.
 */
#include "app/print/PrintController.h"

#include "platform/foundation/LocalizedStrings.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/ViewController.h"

#include <filesystem>

namespace {

void tell(const std::shared_ptr<ui::ViewController>& presenter, const std::string& message) {
    auto front = PrintController::frontScreen(presenter);
    if (!front)
        return;
    auto alert = ui::AlertController::alertControllerWithTitle(foundation::localizedString("PRINT_TITLE"), message,
                                                               ui::AlertControllerStyle::Alert);
    // Weak, because the alert holds this action and a shared pointer inside it would keep the
    // alert alive.
    std::weak_ptr<ui::AlertController> weakAlert = alert;
    alert->addAction(ui::AlertAction::actionWithTitle("OK", ui::AlertActionStyle::Default, [weakAlert](ui::AlertAction&) {
        if (auto a = weakAlert.lock())
            a->dismissViewControllerAnimated(true);
    }));
    front->presentViewController(alert, true);
}

std::string filled(const char* key, const std::string& value) {
    std::string text = foundation::localizedString(key);
    if (auto at = text.find("%@"); at != std::string::npos)
        text.replace(at, 2, value);
    return text;
}

} // namespace

// A screen already being dismissed does not count, so nothing is presented on one that is going
// away. A null base gives null, and tell() then shows nothing.
std::shared_ptr<ui::ViewController> PrintController::frontScreen(std::shared_ptr<ui::ViewController> base) {
    while (base) {
        auto presented = base->presentedViewController();
        if (!presented || presented->isBeingDismissed())
            break;
        base = presented;
    }
    return base;
}

void PrintController::print(const std::optional<PrintSubject>& subject, const std::shared_ptr<ui::ViewController>& presenter,
                            std::function<void(const PrintDelivery::Outcome&)> finished) {
    if (m_printing)
        return;
    auto fail = [&](const std::string& message) {
        tell(presenter, message);
        if (finished)
            finished({false, message});
    };
    if (!subject)
        return fail(foundation::localizedString("PRINT_NOTHING"));
    std::string error;
    auto folder = PrintDelivery::folder(error);
    if (!folder)
        return fail(filled("PRINT_FAILED_WRITE", error));
    const std::string path = (std::filesystem::path(*folder) / subject->fileName()).string();
    if (!SpreadPrinter::writeSubject(*subject, path, PrintPaper::forLocale(), error))
        return fail(filled("PRINT_FAILED_WRITE", error));
    m_printing = true;
    std::weak_ptr<ui::ViewController> weakPresenter = presenter;
    // Delivery may outlast both objects. If they are gone, the flag and the alert are skipped, but
    // finished still runs.
    std::weak_ptr<PrintController> weakSelf = weak_from_this();
    PrintDelivery::deliver(path, subject->title(), [weakSelf, weakPresenter, finished](PrintDelivery::Outcome outcome) {
        if (auto self = weakSelf.lock())
            self->m_printing = false;
        if (auto shown = weakPresenter.lock())
            tell(shown, outcome.message);
        if (finished)
            finished(outcome);
    });
}
