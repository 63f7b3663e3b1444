// quillmark-curl-demo: a book of diary pages that turn with a page curl.
// In a window: drag a page (Ctrl for two fingers), or use the arrow keys.
// Headless: writes a PNG of a page held half-turned, or of the bar and presentations.
#include "platform/host/curldemo/DemoBook.h"

#include "platform/foundation/RunLoop.h"
#include "platform/host/SdlHost.h"
#include "platform/ui/CairoGraphicsContext.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/AppWindow.h"
#include "platform/ui/controllers/Application.h"
#include "platform/ui/controllers/PresentationController.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace ui;
using demo::DemoBook;
using demo::makeControlsScene;

namespace {

// The result is the exit status for bad arguments; 1 stands for a window that did not open or an
// image that could not be written.
int usage() {
    std::fprintf(stderr, "usage: quillmark-curl-demo [--headless --screenshot FILE] [--scene curl|controls|alert]\n"
                         "                           [--progress 0..1] [--corner] [--size WxH] [--scale S]\n");
    return 2;
}

// Renders the window once into an image of its size in points times the scale, and writes that as
// a PNG. False when the writing fails; the surface is freed either way.
bool writeFrame(Window& window, double scale, const std::string& path) {
    cairo_surface_t* surface = CairoGraphicsContext::createImageSurface(window.bounds().size, scale);
    {
        cairo_t* cr = cairo_create(surface);
        CairoGraphicsContext ctx(cr, scale);
        // Gives up the local reference before drawing, so the context must hold one of its own for
        // render(). The inner block ends the context before the surface is written and destroyed.
        cairo_destroy(cr);
        window.render(ctx);
    }
    bool ok = CairoGraphicsContext::writePNG(surface, path);
    cairo_surface_destroy(surface);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    bool headless = false, corner = false;
    std::string screenshot = "curl-demo.png", scene = "curl";
    double progress = 0.5, scale = 2;
    Size size{1024, 768};
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Steps the loop's own index past the value, so the value is not read again as an option.
        // Null when the option is the last argument.
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--headless") {
            headless = true;
        } else if (arg == "--corner") {
            corner = true;
        } else if (arg == "--screenshot" || arg == "--scene" || arg == "--progress" || arg == "--size" ||
                   arg == "--scale") {
            // Whatever follows is taken as the value, even another option: "--scene --corner"
            // makes the scene "--corner", which the check after the loop refuses.
            const char* value = next();
            if (!value)
                return usage();
            // atof gives 0 for text that is no number: as a scale that is refused below, as a
            // progress it means a finger that does not move sideways. A size needs both numbers,
            // each from 200 to 8000, so "800" alone is refused.
            if (arg == "--screenshot")
                screenshot = value;
            else if (arg == "--scene")
                scene = value;
            else if (arg == "--progress")
                progress = std::atof(value);
            else if (arg == "--scale")
                scale = std::atof(value);
            else if (std::sscanf(value, "%lfx%lf", &size.width, &size.height) != 2 || size.width < 200 ||
                     size.height < 200 || size.width > 8000 || size.height > 8000)
                return usage();
        } else {
            return usage();
        }
    }
    // Written as a negation so that a NaN scale, for which both comparisons are false, is refused
    // as well.
    if (!(scale > 0 && scale <= 4) || (scene != "curl" && scene != "controls" && scene != "alert"))
        return usage();

    auto book = std::make_shared<DemoBook>();
    std::shared_ptr<ViewController> root = book;
    if (scene != "curl")
        root = makeControlsScene(book);

    // The window takes only the size and the scene's root from the options. Progress, corner and
    // scale shape the headless image, and the popover and the alert are shown only there.
    if (!headless) {
        host::SdlHost host(size, "Quillmark curl demo");
        if (!host.isOpen()) {
            std::fprintf(stderr, "quillmark-curl-demo: no window (%s); try --headless\n", host.error().c_str());
            return 1;
        }
        auto window = host.window();
        book->followSizeChanges(true);
        root->view()->setFrame(window->bounds());
        root->view()->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        window->addSubview(root->view());
        // The root's view is added to the window by hand here, so its appearance calls are made by
        // hand too, around the first layout.
        root->beginAppearanceTransition(true, false);
        window->layoutIfNeeded();
        root->endAppearanceTransition();
        // The handler holds its own reference to the book. Releases and other keys return false;
        // for the arrows, turnPage's own result is passed on.
        window->setKeyHandler([book](const KeyEvent& key) {
            if (!key.down)
                return false;
            if (key.key == "Right" || key.key == "Left")
                return book->pages()->turnPage(key.key == "Right" ? PageViewControllerNavigationDirection::Forward
                                                                  : PageViewControllerNavigationDirection::Reverse);
            return false;
        });
        host.run();
        return 0;
    }

    // From here on the clock moves by the advance() calls below and not by real time, so the drag
    // does not depend on how fast the machine is.
    foundation::RunLoop::main().setManualTime(true);
    auto window = std::make_shared<AppWindow>(size, scale);
    window->setRootViewController(root);
    Application::sharedApplication().launch(std::make_shared<ApplicationDelegate>(), window);
    // Lets the work queued by the launch finish before the page frames are measured.
    foundation::RunLoop::main().runUntilIdle();

    TouchSet held;
    if (scene == "curl") {
        // Pull the right page from near its outer edge and hold it part of the way over.
        Rect pages = book->pages()->view()->convertRect(book->pages()->view()->bounds(), nullptr);
        auto frames = book->pages()->pageFrames();
        double pageWidth = frames.back().width();
        Point from{pages.maxX() - 8, corner ? pages.maxY() - 20 : pages.midY() + 60};
        // A full turn carries the page's outer edge across both pages, hence two page widths for
        // progress 1. With pages 496 points wide, 0.5 pulls the finger 496 points to the left;
        // with --corner it also rises by 70.
        Point to{from.x - progress * 2 * pageWidth, corner ? from.y - 140 * progress : from.y};
        held = window->beginTouches({from});
        auto& loop = foundation::RunLoop::main();
        // Twenty moves, 0.02 s apart, make a drag of 0.4 s that ends exactly at `to`. Time
        // advances before each move, so no two moves share a moment.
        for (int i = 1; i <= 20; ++i) {
            loop.advance(0.02);
            window->moveTouches(held, {{from.x + (to.x - from.x) * i / 20, from.y + (to.y - from.y) * i / 20}});
        }
        // Only a warning: the image is still written, and the exit status does not change.
        if (!book->pages()->isTurning())
            std::fprintf(stderr, "quillmark-curl-demo: the page did not start turning\n");
    } else if (scene == "controls") {
        auto content = std::make_shared<ViewController>();
        content->setTitle("Settings");
        auto inner = NavigationController::initWithRootViewController(content);
        inner->setPreferredContentSize({360, 420});
        inner->setModalPresentationStyle(ModalPresentationStyle::Popover);
        auto nav = std::static_pointer_cast<NavigationController>(root);
        // Index 1 is the date button set up in makeControlsScene. Its view may be null, and then a
        // fixed rectangle in the book's corner serves as the source.
        auto anchor = book->navigationItem()->rightBarButtonItems()[1]->view();
        auto popover = inner->popoverPresentationController();
        popover->setSourceView(book->view());
        popover->setSourceRect(anchor ? anchor->convertRect(anchor->bounds(), book->view().get()) : Rect{0, 0, 100, 100});
        popover->setPermittedArrowDirections(PopoverArrowDirectionUp);
        book->presentViewController(inner, false);
    } else {
        // Only "alert" is left here, as the scene names were checked after parsing.
        auto alert = AlertController::alertControllerWithTitle(
            "No access to calendars", "Quillmark needs calendar access. You can grant it in the settings.",
            AlertControllerStyle::Alert);
        alert->addAction(AlertAction::actionWithTitle("Cancel", AlertActionStyle::Cancel));
        alert->addAction(AlertAction::actionWithTitle("OK", AlertActionStyle::Default));
        root->presentViewController(alert, false);
    }
    // The image shows the window as it stands at this moment, so what was just presented, without
    // animation, has to be laid out first.
    window->layoutIfNeeded();
    if (!writeFrame(*window, scale, screenshot)) {
        std::fprintf(stderr, "quillmark-curl-demo: cannot write %s\n", screenshot.c_str());
        return 1;
    }
    // The touches are let go only after the image is written, as the page is to be shown while
    // still held. Only the curl scene has any.
    if (!held.empty())
        window->endTouches(held);
    return 0;
}
