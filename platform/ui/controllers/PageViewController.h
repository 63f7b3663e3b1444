#pragma once

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/controllers/Application.h"
#include "platform/ui/controllers/PageCurl.h"
#include "platform/ui/controllers/ViewController.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ui {

enum class PageViewControllerTransitionStyle { PageCurl, Scroll };
enum class PageViewControllerNavigationOrientation { Horizontal, Vertical };
enum class PageViewControllerSpineLocation { None, Min, Mid, Max };
enum class PageViewControllerNavigationDirection { Forward, Reverse };

using ViewControllers = std::vector<std::shared_ptr<ViewController>>;

struct PageViewControllerOptions {
    PageViewControllerSpineLocation spineLocation = PageViewControllerSpineLocation::Min;
    double interPageSpacing = 0;
};

class PageViewControllerDataSource {
public:
    virtual ~PageViewControllerDataSource() = default;
    // Asked when a turn starts; null ends the book in that direction.
    virtual std::shared_ptr<ViewController> viewControllerBeforeViewController(PageViewController&, ViewController&) = 0;
    virtual std::shared_ptr<ViewController> viewControllerAfterViewController(PageViewController&, ViewController&) = 0;
    // For page dots of a scrolling controller; a negative count shows none.
    virtual int presentationCountForPageViewController(PageViewController&) { return -1; }
    virtual int presentationIndexForPageViewController(PageViewController&) { return 0; }
};

class PageViewControllerDelegate {
public:
    virtual ~PageViewControllerDelegate() = default;
    // A turn by the user starts, towards these pages.
    virtual void willTransitionToViewControllers(PageViewController&, const ViewControllers& pending) { (void)pending; }
    // The turn is over: `completed` when the new pages stay, false when it fell back.
    virtual void didFinishAnimating(PageViewController&, bool finished, const ViewControllers& previousViewControllers,
                                    bool completed) {
        (void)finished;
        (void)previousViewControllers;
        (void)completed;
    }
    // The window turned between landscape and portrait; the answer is the new spine.
    virtual PageViewControllerSpineLocation spineLocationForInterfaceOrientation(PageViewController&,
                                                                                 InterfaceOrientation);
};

// Pages of a book: one page or two facing ones, turned by dragging (a page
// curl that follows the finger, or a sideways scroll), by a tap near the edge,
// or in code.
class PageViewController : public ViewController {
public:
    using Options = PageViewControllerOptions;
    static std::shared_ptr<PageViewController> initWithTransitionStyle(PageViewControllerTransitionStyle style,
                                                                       PageViewControllerNavigationOrientation orientation,
                                                                       Options options = {});
    PageViewController(PageViewControllerTransitionStyle style, PageViewControllerNavigationOrientation orientation,
                       Options options);
    ~PageViewController() override;

    PageViewControllerTransitionStyle transitionStyle() const { return m_style; }
    PageViewControllerNavigationOrientation navigationOrientation() const { return m_orientation; }
    PageViewControllerSpineLocation spineLocation() const { return m_spine; }
    bool isDoubleSided() const { return m_doubleSided; }
    void setDoubleSided(bool doubleSided) { m_doubleSided = doubleSided; }

    std::shared_ptr<PageViewControllerDataSource> dataSource() const { return m_dataSource.lock(); }
    void setDataSource(std::weak_ptr<PageViewControllerDataSource> dataSource) { m_dataSource = std::move(dataSource); }
    std::shared_ptr<PageViewControllerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<PageViewControllerDelegate> delegate) { m_delegate = std::move(delegate); }

    // The pages shown (one, or two with the spine in the middle).
    const ViewControllers& viewControllers() const { return m_pages; }
    // Shows these pages; with animation the book turns in `direction`. An empty list is
    // refused (false). A running turn is cut short first. `completion(finished)`.
    bool setViewControllers(ViewControllers controllers, PageViewControllerNavigationDirection direction,
                            bool animated, std::function<void(bool)> completion = {});

    // The pan that turns pages and the tap that turns them near the edges. A client may
    // take either off the view (the list stays as made).
    std::vector<std::shared_ptr<GestureRecognizer>> gestureRecognizers() const;
    const std::shared_ptr<PanGestureRecognizer>& panGestureRecognizer() const { return m_pan; }
    const std::shared_ptr<TapGestureRecognizer>& tapGestureRecognizer() const { return m_tap; }

    // Turns one step as a tap near the edge would (asks the data source, tells the delegate).
    bool turnPage(PageViewControllerNavigationDirection direction, bool animated = true);
    // A turn (by finger, tap or code) is running.
    bool isTurning() const { return m_turnState != nullptr; }
    // The curl being drawn during a page-curl turn, else null (tests, the demo).
    const PageCurl* currentCurl() const;
    // How far the running turn has gone, 0...1.
    double turnProgress() const;

    // Where each shown page lies in the view.
    std::vector<Rect> pageFrames() const;

    // A turn's length when it runs to its end by itself, in seconds.
    static constexpr double TurnDuration = 0.4;
    // Release speed (points per second, towards the turn) that completes a turn however short.
    static constexpr double FlingVelocity = 400;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    void viewWillTransitionToSize(Size size, TransitionCoordinator& coordinator) override;
    bool shouldAutomaticallyForwardAppearanceMethods() const override { return false; }
    std::vector<std::shared_ptr<ViewController>> appearanceChildren() const override;

private:
    struct Turn;
    void handlePan(PanGestureRecognizer& pan);
    void handleTap(TapGestureRecognizer& tap);
    // Asks the data source for the pages a turn would show; empty when the book ends.
    ViewControllers pendingPagesFor(PageViewControllerNavigationDirection direction);
    bool beginTurn(PageViewControllerNavigationDirection direction, ViewControllers pending, bool interactive,
                   Point start, bool byUser, std::function<void(bool)> completion);
    void updateTurn(Point finger);
    void finishTurn(bool complete, double velocityTowardsTurn);
    void animateTurnTo(double target);
    void endTurn(bool completed, bool finished = true);
    void cancelTurnNow();
    void installPages(const ViewControllers& pages);
    void layoutPages();
    std::shared_ptr<Image> snapshotOf(const std::shared_ptr<ViewController>& page, const Rect& frame);
    double scale() const;
    bool showsTwoPages() const;
    void updatePageControl();

    PageViewControllerTransitionStyle m_style;
    PageViewControllerNavigationOrientation m_orientation;
    PageViewControllerSpineLocation m_spine;
    double m_spacing;
    bool m_doubleSided = false;
    ViewControllers m_pages;
    std::weak_ptr<PageViewControllerDataSource> m_dataSource;
    std::weak_ptr<PageViewControllerDelegate> m_delegate;
    std::shared_ptr<PanGestureRecognizer> m_pan;
    std::shared_ptr<TapGestureRecognizer> m_tap;
    std::shared_ptr<View> m_curlView;
    std::shared_ptr<PageControl> m_pageControl;
    std::optional<InterfaceOrientation> m_interfaceOrientation;
    std::unique_ptr<Turn> m_turnState;
    bool m_inSpineCallback = false;
};

} // namespace ui
