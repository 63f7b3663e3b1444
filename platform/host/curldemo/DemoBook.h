#pragma once

#include "platform/ui/controllers/NavigationController.h"
#include "platform/ui/controllers/PageViewController.h"

#include <memory>

namespace demo {

// One page of a paper diary: a numbered heading, ruled lines and a few entries.
class DemoPage : public ui::ViewController {
public:
    explicit DemoPage(int number) : number(number) {}
    void loadView() override;
    const int number;
};

// An endless book of demo pages, two facing pages in landscape, one in portrait.
class DemoBook : public ui::ViewController,
                 public ui::PageViewControllerDataSource,
                 public ui::PageViewControllerDelegate {
public:
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    void viewWillTransitionToSize(ui::Size size, ui::TransitionCoordinator& coordinator) override;

    std::shared_ptr<ui::ViewController> viewControllerBeforeViewController(ui::PageViewController&,
                                                                           ui::ViewController& vc) override;
    std::shared_ptr<ui::ViewController> viewControllerAfterViewController(ui::PageViewController&,
                                                                          ui::ViewController& vc) override;
    ui::PageViewControllerSpineLocation spineLocationForInterfaceOrientation(ui::PageViewController& pvc,
                                                                             ui::InterfaceOrientation o) override;

    const std::shared_ptr<ui::PageViewController>& pages() const { return m_pages; }
    // A plain host window does not send size transitions: the book watches its own size.
    void followSizeChanges(bool on) { m_followSize = on; }

private:
    std::shared_ptr<ui::PageViewController> m_pages;
    bool m_followSize = false;
    ui::Size m_lastSize;
};

// A navigation bar with buttons, over a book, for looking at the controls.
std::shared_ptr<ui::NavigationController> makeControlsScene(std::shared_ptr<DemoBook> book);

} // namespace demo
