/*
 * Ties storyboard identifiers to factories that each build a new controller when called.
 * AdViewController looks up the two carousel identifiers by the same strings, so a renamed one
 * would send it to its own fallback.
 */
#include "app/welcome/WelcomeScreens.h"

#include "app/welcome/AdViewController.h"
#include "app/welcome/CarouselPageContentController.h"
#include "app/welcome/InfoViewController.h"
#include "platform/ui/controllers/PageViewController.h"

void registerWelcomeScreens(ui::Storyboard& storyboard) {
    storyboard.registerViewController("InfoView", [] { return std::make_shared<InfoViewController>(); });
    storyboard.registerViewController("AdView", [] { return std::make_shared<AdViewController>(); });
    // A sideways-scrolling carousel, one page at a time.
    storyboard.registerViewController("CarouselPageController", [] {
        // Uses the same style and direction as the fallback in AdViewController::viewDidLoad; keep
        // the two alike.
        return ui::PageViewController::initWithTransitionStyle(
            ui::PageViewControllerTransitionStyle::Scroll,
            ui::PageViewControllerNavigationOrientation::Horizontal);
    });
    storyboard.registerViewController("CarouselPageContentController",
                                      [] { return std::make_shared<CarouselPageContentController>(); });
}
