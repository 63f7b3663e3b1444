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
// front says what was done or what failed. A page root owns one.
class PrintController : public std::enable_shared_from_this<PrintController> {
public:
    static std::shared_ptr<PrintController> create() { return std::shared_ptr<PrintController>(new PrintController()); }
    PrintController(const PrintController&) = delete;
    PrintController& operator=(const PrintController&) = delete;

    // Prints `subject` (nothing: the pages are turning, which is said too); the alert is
    // presented on the front-most screen above `presenter`. A second print while one is
    // under way is ignored. `finished` (tests) hears the outcome after the alert is up.
    void print(const std::optional<PrintSubject>& subject, const std::shared_ptr<ui::ViewController>& presenter,
               std::function<void(const PrintDelivery::Outcome&)> finished = {});
    bool isPrinting() const { return m_printing; }
    // The screen that shows in front: `base` or what it presents, all the way up.
    static std::shared_ptr<ui::ViewController> frontScreen(std::shared_ptr<ui::ViewController> base);

private:
    PrintController() = default;
    bool m_printing = false;
};
