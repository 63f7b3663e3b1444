#pragma once

#include "app/print/PrintDelivery.h"
#include "app/print/SpreadPrinter.h"

#include <functional>
#include <memory>
#include <optional>

namespace ui {
class ViewController;
}

// Print from the window: the subject in front becomes a PDF in the print
// folder, goes to the printer or the PDF viewer, and an alert on the screen in
// front says what was done or what failed.
class PrintController {
public:
    // Prints `subject` (nothing: the pages are turning, which is said too); the alert is
    // presented on the front-most screen above `presenter`. A second print while one is
    // under way is ignored. `finished` (tests) hears the outcome after the alert is up.
    static void print(const std::optional<PrintSubject>& subject, const std::shared_ptr<ui::ViewController>& presenter,
                      std::function<void(const PrintDelivery::Outcome&)> finished = {});
    static bool isPrinting();
    // The screen that shows in front: `base` or what it presents, all the way up.
    static std::shared_ptr<ui::ViewController> frontScreen(std::shared_ptr<ui::ViewController> base);
};
