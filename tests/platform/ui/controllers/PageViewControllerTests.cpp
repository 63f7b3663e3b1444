/*
 * Turns the pages of a page view controller by drags, taps, resizes and code, and checks the page
 * dots and the drawing of the curl as well. The page tests share a fixture that builds a numbered
 * book in a window; its source makes pages on demand and records each question and delegate call
 * as a string, which the tests compare in order. Touches are fed in through the window while the
 * main run loop is advanced by hand, so speed is under the test's control. The curl tests work
 * without a window: they draw a leaf onto cairo surfaces and read single pixels or compare whole
 * frames.
 */
#include "ControllerTestSupport.h"

#include "platform/ui/CairoGraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/controllers/PageControl.h"
#include "platform/ui/controllers/PageViewController.h"

#include <cairo.h>

#include <limits>

using namespace ui;
using namespace qmtest;
using Strings = std::vector<std::string>;

namespace {

// Carries its number so the source can work out a neighbour from the page alone; the same number
// names it in the shared log, as in "p2.willAppear".
class NumberedPage : public SpyController {
public:
    NumberedPage(int n, std::shared_ptr<Strings> log) : SpyController("p" + std::to_string(n), log), number(n) {}
    int number;
};

// Pages first...last; records what it is asked and the pan's touch count.
class BookSource : public PageViewControllerDataSource, public PageViewControllerDelegate {
public:
    BookSource(int first, int last, std::shared_ptr<Strings> log) : m_first(first), m_last(last), m_log(log) {}
    // Makes a new controller on each call, so two pages with the same number are different
    // objects. The tests therefore compare numbers and not pointers.
    std::shared_ptr<ViewController> page(int n) { return std::make_shared<NumberedPage>(n, m_log); }
    std::shared_ptr<ViewController> viewControllerBeforeViewController(PageViewController& pvc, ViewController& vc) override {
        // The cast holds because the pages in these tests come from page(); a controller of
        // another type on show would break it.
        int n = static_cast<NumberedPage&>(vc).number;
        asked.push_back("before " + std::to_string(n) + touches(pvc));
        // Null marks the start of the book: with a first page of 0, the question "before 0" is
        // still recorded but gets no page.
        return n - 1 < m_first ? nullptr : page(n - 1);
    }
    std::shared_ptr<ViewController> viewControllerAfterViewController(PageViewController& pvc, ViewController& vc) override {
        int n = static_cast<NumberedPage&>(vc).number;
        asked.push_back("after " + std::to_string(n) + touches(pvc));
        return n + 1 > m_last ? nullptr : page(n + 1);
    }
    int presentationCountForPageViewController(PageViewController&) override { return count; }
    int presentationIndexForPageViewController(PageViewController& pvc) override {
        // The index counts from the first page of the book, so page 0 of a book that starts at -10
        // has index 10. It needs at least one page on show.
        return static_cast<NumberedPage&>(*pvc.viewControllers().front()).number - m_first;
    }
    void willTransitionToViewControllers(PageViewController&, const ViewControllers& pending) override {
        events.push_back("will " + numbers(pending));
    }
    void didFinishAnimating(PageViewController&, bool finished, const ViewControllers& previous, bool completed) override {
        // The two flags stay apart in the text: "did finished cancelled" is an animation that ran
        // out but fell back, "did cancelled" one that was cut short.
        events.push_back(std::string("did ") + (finished ? "finished " : "") + (completed ? "completed " : "cancelled ") +
                         "from " + numbers(previous));
    }
    PageViewControllerSpineLocation spineLocationForInterfaceOrientation(PageViewController& pvc,
                                                                         InterfaceOrientation o) override {
        events.push_back(Application::isLandscape(o) ? "spine landscape" : "spine portrait");
        auto first = pvc.viewControllers().front();
        // Changes the pages from inside the callback, before the new spine is returned, so that
        // their count fits it: landscape shows the first page and the next one around a middle
        // spine, portrait keeps just the first. From 4,5 portrait leaves 4, and landscape brings
        // back 4,5.
        if (Application::isLandscape(o)) {
            pvc.setViewControllers({first, page(static_cast<NumberedPage&>(*first).number + 1)},
                                   PageViewControllerNavigationDirection::Forward, true);
            return PageViewControllerSpineLocation::Mid;
        }
        pvc.setViewControllers({first}, PageViewControllerNavigationDirection::Forward, true);
        return PageViewControllerSpineLocation::Min;
    }
    static std::string numbers(const ViewControllers& pages) {
        std::string s;
        for (auto& p : pages)
            s += (s.empty() ? "" : ",") + std::to_string(static_cast<NumberedPage&>(*p).number);
        return s;
    }
    std::string touches(PageViewController& pvc) {
        // One finger adds nothing to the record, so most expectations stay short; three fingers
        // add " x3". The recogniser may be null and then counts as no touches.
        size_t t = pvc.panGestureRecognizer() ? pvc.panGestureRecognizer()->numberOfTouches() : 0;
        return t > 1 ? " x" + std::to_string(t) : "";
    }
    Strings asked, events;
    int count = -1;

private:
    int m_first, m_last;
    std::shared_ptr<Strings> m_log;
};

// Holds the source, root and window of the current book as members, because drag() and the checks
// use them after book() has returned. A second call to book() replaces all three.
class PageTest : public ControllerTest {
protected:
    // A book in a root controller, filling a window.
    std::shared_ptr<PageViewController> book(PageViewControllerTransitionStyle style, PageViewControllerSpineLocation spine,
                                             std::vector<int> shown, int first, int last, Size size = {1024, 768}) {
        source = std::make_shared<BookSource>(first, last, log);
        PageViewControllerOptions options;
        options.spineLocation = spine;
        auto pvc = PageViewController::initWithTransitionStyle(
            style, PageViewControllerNavigationOrientation::Horizontal, options);
        ViewControllers pages;
        for (int n : shown)
            pages.push_back(source->page(n));
        // The first pages go in before the data source and delegate are attached, so the setup
        // itself cannot show up in the source's records.
        pvc->setViewControllers(pages, PageViewControllerNavigationDirection::Forward, false);
        pvc->setDataSource(source);
        pvc->setDelegate(source);
        root = std::make_shared<ViewController>();
        root->view()->setFrame({0, 0, size.width, size.height});
        // The child is added, its view placed in the parent's, and didMoveToParentViewController
        // called last, which is the usual order for embedding a controller.
        root->addChildViewController(pvc);
        root->view()->addSubview(pvc->view());
        pvc->view()->setFrame({0, 0, size.width, size.height});
        // Lets the book follow its parent when the window changes size; the resizing test depends
        // on it.
        pvc->view()->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        pvc->didMoveToParentViewController(root);
        window = shownWindow(root, size);
        // Forgets the loading and appearance of the first pages, so the log a test reads starts
        // with its own actions.
        log->clear();
        return pvc;
    }
    // A drag from `from` by `by`, in `steps` moves `dt` seconds apart; `fingers` side by side.
    void drag(Point from, Point by, int steps, double dt, int fingers = 1, bool release = true) {
        // Puts the fingers 30 points apart down the page: three fingers at y 300 touch at 300, 330
        // and 360.
        auto points = [&](Point p) {
            std::vector<Point> ps;
            for (int i = 0; i < fingers; ++i)
                ps.push_back({p.x, p.y + 30.0 * i});
            return ps;
        };
        auto touches = window->beginTouches(points(from));
        auto& loop = foundation::RunLoop::main();
        // Each position is worked out from the start and not from the last step, so the final move
        // lands exactly on the target. From x 1000 by -500 in 10 steps gives 950, 900 and so on to
        // 500.
        for (int i = 1; i <= steps; ++i) {
            // Time passes before each move, and that gives the drag its speed: 50 points every 0.1
            // s is 500 points per second.
            loop.advance(dt);
            window->moveTouches(touches, points({from.x + by.x * i / steps, from.y + by.y * i / steps}));
        }
        // Without release the fingers stay down, which lets a test look at a turn in progress.
        // That test then has to end the touches itself through window->activeTouches().
        if (release) {
            loop.advance(dt);
            window->endTouches(touches);
        }
    }
    static std::string shown(const PageViewController& pvc) { return BookSource::numbers(pvc.viewControllers()); }

    std::shared_ptr<BookSource> source;
    std::shared_ptr<ViewController> root;
    std::shared_ptr<AppWindow> window;
};

} // namespace

// With the spine in the middle a turn needs a whole spread, so the source is asked twice: for the
// page after 1, and then for the one after the page it has just given.
TEST_F(PageTest, AForwardTurnOfASpreadAsksForTwoPagesAndCompletesPastTheMiddle) {
    auto pvc = book(PageViewControllerTransitionStyle::PageCurl, PageViewControllerSpineLocation::Mid, {0, 1}, -10, 10);
    EXPECT_TRUE(pvc->isDoubleSided());
    // The 1024 wide view is split at the spine into two pages of 512.
    EXPECT_EQ(pvc->pageFrames(), (std::vector<Rect>{{0, 0, 512, 768}, {512, 0, 512, 768}}));
    // Drag the right page from its edge well past its middle, slowly.
    drag({1000, 400}, {-500, 0}, 10, 0.1, 1, false);
    EXPECT_EQ(source->asked, (Strings{"after 1", "after 2"}));
    EXPECT_EQ(source->events, (Strings{"will 2,3"}));
    ASSERT_TRUE(pvc->isTurning());
    ASSERT_NE(pvc->currentCurl(), nullptr);
    // The finger has gone from 1000 to 500, just past the spine at 512, hence a tolerance and not
    // an exact half.
    EXPECT_NEAR(pvc->turnProgress(), 0.5, 0.05) << "the finger is on the spine";
    EXPECT_EQ(entries("p2.willAppear").size(), 1u);
    window->endTouches(window->activeTouches());
    settle();
    EXPECT_FALSE(pvc->isTurning());
    EXPECT_EQ(shown(*pvc), "2,3");
    EXPECT_EQ(source->events, (Strings{"will 2,3", "did finished completed from 0,1"}));
    // Looks for an entry anywhere in the log, since the order of calls between the four pages is
    // left open here.
    auto has = [&](const std::string& e) { auto all = entries(); return std::find(all.begin(), all.end(), e) != all.end(); };
    EXPECT_TRUE(has("p0.didDisappear"));
    EXPECT_TRUE(has("p3.didAppear"));
    EXPECT_FALSE(pvc->viewControllers().front()->view()->isHidden());
    // The two old pages are no longer children once the turn is over; otherwise there would be
    // four.
    EXPECT_EQ(pvc->childViewControllers().size(), 2u);

    // Backwards: the page before the left one, then the one before that.
    source->asked.clear();
    drag({20, 400}, {600, 0}, 10, 0.1);
    settle();
    EXPECT_EQ(source->asked, (Strings{"before 2", "before 1"}));
    EXPECT_EQ(shown(*pvc), "0,1");
}

TEST_F(PageTest, ShortDragsFallBackFlingsComplete) {
    // Distance and speed are varied against each other. The first row moves 80 points in 0.8 s,
    // 100 points per second, and falls back; the second covers the same way in 0.02 s, 4000 points
    // per second, and completes. The third is slow too, but ends at x 80, well past the middle of
    // a 390 wide page at 195.
    struct Case {
        double distance;
        int steps;
        double dt;
        bool completes;
    } cases[] = {
        {-80, 8, 0.1, false},  // a short slow drag falls back
        {-80, 2, 0.01, true},  // the same distance flung completes
        {-300, 10, 0.1, true}, // past the middle of the page completes
    };
    for (const auto& c : cases) {
        // A new book for each case, so that neither the page shown nor the recorded events carry
        // over from the one before.
        auto pvc = book(PageViewControllerTransitionStyle::PageCurl, PageViewControllerSpineLocation::Min, {5}, 0, 9,
                        {390, 844});
        // Hold still before letting go, so a slow drag has no speed left.
        drag({380, 400}, {c.distance, 0}, c.steps, c.dt);
        settle();
        EXPECT_EQ(shown(*pvc), c.completes ? "6" : "5") << c.distance << " in " << c.steps * c.dt << " s";
        // The animation runs to its end in both outcomes, so "finished" appears either way and
        // "completed" or "cancelled" tells them apart.
        EXPECT_EQ(source->events.back(), c.completes ? "did finished completed from 5" : "did finished cancelled from 5");
        if (!c.completes) {
            // The page that was not turned to is loaded, laid out and told it will appear, then
            // taken away again without a didAppear. The page that stays must still count as
            // appeared and be the one child left.
            EXPECT_EQ(entries("p6."), (Strings{"p6.load", "p6.willLayout", "p6.didLayout", "p6.willAppear",
                                               "p6.willDisappear", "p6.didDisappear"}));
            EXPECT_TRUE(pvc->viewControllers().front()->isAppeared());
            EXPECT_EQ(pvc->childViewControllers().size(), 1u);
        }
    }
}

TEST_F(PageTest, AVerticalBookTurnsUpAndBringsThePreviousPageBackDown) {
    source = std::make_shared<BookSource>(0, 9, log);
    // Built by hand because book() makes horizontal books; here the controller is the window's
    // root itself.
    auto pvc = PageViewController::initWithTransitionStyle(PageViewControllerTransitionStyle::PageCurl,
                                                           PageViewControllerNavigationOrientation::Vertical);
    pvc->setViewControllers({source->page(4)}, PageViewControllerNavigationDirection::Forward, false);
    pvc->setDataSource(source);
    pvc->setDelegate(source);
    window = shownWindow(pvc, {800, 800});
    // From y 790 up to 290, with the finger kept down so that the hinge can be read in mid-turn.
    drag({400, 790}, {0, -500}, 10, 0.05, 1, false);
    ASSERT_TRUE(pvc->isTurning());
    EXPECT_EQ(pvc->currentCurl()->hinge(), CurlHinge::Top) << "a wall calendar: the spine along the top";
    window->endTouches(window->activeTouches());
    settle();
    EXPECT_EQ(shown(*pvc), "5");
    // Dragging down brings the previous page back over this one, from the spine.
    drag({400, 20}, {0, 300}, 10, 0.05, 1, false);
    ASSERT_TRUE(pvc->isTurning());
    // Going backward, progress grows with the way from the spine at the top: 300 of 800 points is
    // 0.375.
    EXPECT_NEAR(pvc->turnProgress(), 300.0 / 800, 0.02);
    window->endTouches(window->activeTouches());
    settle();
    EXPECT_EQ(shown(*pvc), "4");
    // A single page on show needs one new page for a turn, so each drag asks once.
    EXPECT_EQ(source->asked, (Strings{"after 4", "before 5"}));
}

// The spread 8,9 would need 10 and 11. The source has 10 but answers null after it, and half a
// spread is not enough to start a turn.
TEST_F(PageTest, TheBookEndsWhereTheDataSourceHasNothing) {
    auto pvc = book(PageViewControllerTransitionStyle::PageCurl, PageViewControllerSpineLocation::Mid, {8, 9}, 0, 10);
    drag({1000, 400}, {-600, 0}, 10, 0.05);
    settle();
    EXPECT_EQ(source->asked, (Strings{"after 9", "after 10"}));
    EXPECT_TRUE(source->events.empty()) << "no turn, no delegate calls";
    EXPECT_EQ(shown(*pvc), "8,9");
    // A turn asked for in code meets the same end of the book and reports it by returning false.
    EXPECT_FALSE(pvc->turnPage(PageViewControllerNavigationDirection::Forward));
}

TEST_F(PageTest, TheDataSourceReadsTheNumberOfTouchesOfThePan) {
    auto pvc = book(PageViewControllerTransitionStyle::PageCurl, PageViewControllerSpineLocation::Mid, {0, 1}, -10, 10);
    // Raises the limit above three, so that the three-finger drag is still taken as a pan.
    pvc->panGestureRecognizer()->setMaximumNumberOfTouches(5);
    drag({1000, 300}, {-600, 0}, 10, 0.05, 3);
    settle();
    EXPECT_EQ(source->asked, (Strings{"after 1 x3", "after 2 x3"}));
}

// The page is 1024 wide: 1010 is 14 points from the right edge and turns forward, 10 is near the
// left edge and turns back, 512 is the middle.
TEST_F(PageTest, TapsNearTheEdgeTurnUntilTheClientRemovesTheRecogniser) {
    auto pvc = book(PageViewControllerTransitionStyle::PageCurl, PageViewControllerSpineLocation::Min, {3}, 0, 9);
    tap(*window, {1010, 400});
    settle();
    EXPECT_EQ(shown(*pvc), "4");
    tap(*window, {10, 400});
    settle();
    EXPECT_EQ(shown(*pvc), "3");
    tap(*window, {512, 400});
    settle();
    EXPECT_EQ(shown(*pvc), "3") << "the middle does not turn";
    // A turn made by a tap reaches the delegate with the same calls as a dragged one; the tap in
    // the middle adds none.
    EXPECT_EQ(source->events, (Strings{"will 4", "did finished completed from 3", "will 3", "did finished completed from 4"}));

    // The recogniser is found by its type in the controller's list and then removed from the
    // controller's view. After that a tap at the edge that turned the page before has no effect.
    std::shared_ptr<GestureRecognizer> tapRecognizer;
    for (auto& g : pvc->gestureRecognizers())
        if (std::dynamic_pointer_cast<TapGestureRecognizer>(g))
            tapRecognizer = g;
    ASSERT_TRUE(tapRecognizer);
    pvc->view()->removeGestureRecognizer(tapRecognizer);
    tap(*window, {1010, 400});
    settle();
    EXPECT_EQ(shown(*pvc), "3");
}

TEST_F(PageTest, ResizingAcrossTheOrientationAsksForTheSpine) {
    auto pvc = book(PageViewControllerTransitionStyle::PageCurl, PageViewControllerSpineLocation::Mid, {4, 5}, 0, 9);
    // 1100 by 800 is still wider than tall, so the size changes without the delegate being asked
    // for a spine.
    window->setSize({1100, 800}); // still landscape
    EXPECT_TRUE(source->events.empty());
    window->setSize({768, 1024});
    EXPECT_EQ(source->events, (Strings{"spine portrait"}));
    EXPECT_EQ(pvc->spineLocation(), PageViewControllerSpineLocation::Min);
    EXPECT_FALSE(pvc->isTurning()) << "pages set during the callback apply at once";
    EXPECT_EQ(shown(*pvc), "4");
    // With the spine at the edge the one remaining page takes the whole new size.
    EXPECT_EQ(pvc->viewControllers().front()->view()->frame(), (Rect{0, 0, 768, 1024}));
    window->setSize({1024, 768});
    EXPECT_EQ(source->events, (Strings{"spine portrait", "spine landscape"}));
    EXPECT_EQ(shown(*pvc), "4,5");
    // Back in landscape the second page starts at the spine, 1024 / 2 = 512.
    EXPECT_EQ(pvc->viewControllers()[1]->view()->frame(), (Rect{512, 0, 512, 768}));
}

TEST_F(PageTest, SetViewControllersAnimatedCurlsThenCompletes) {
    auto pvc = book(PageViewControllerTransitionStyle::PageCurl, PageViewControllerSpineLocation::Mid, {0, 1}, -10, 10);
    // An empty list is refused with false and, as the later checks show, leaves the book in
    // working order.
    EXPECT_FALSE(pvc->setViewControllers({}, PageViewControllerNavigationDirection::Forward, false));
    bool finished = false;
    ASSERT_TRUE(pvc->setViewControllers({source->page(-2), source->page(-1)}, PageViewControllerNavigationDirection::Reverse,
                                        true, [&](bool f) { finished = f; }));
    // The turn is under way as soon as the call returns; the completion handler's flag is checked
    // after settle().
    EXPECT_TRUE(pvc->isTurning());
    EXPECT_EQ(pvc->currentCurl()->hinge(), CurlHinge::Right) << "a backward turn lifts the left page";
    settle();
    EXPECT_TRUE(finished);
    EXPECT_EQ(shown(*pvc), "-2,-1");
    EXPECT_TRUE(source->events.empty()) << "turns made in code are not reported";
    EXPECT_TRUE(source->asked.empty());

    // New pages set while the user is turning cut the turn short; the old pages do not stay.
    drag({1000, 400}, {-300, 0}, 5, 0.05, 1, false);
    ASSERT_TRUE(pvc->isTurning());
    // Set without animation while a finger is still down, so the turn has to be given up within
    // the call itself. The delegate then hears "did cancelled", without "finished", because the
    // animation never ran out.
    pvc->setViewControllers({source->page(7), source->page(8)}, PageViewControllerNavigationDirection::Forward, false);
    EXPECT_FALSE(pvc->isTurning());
    EXPECT_EQ(source->events.back(), "did cancelled from -2,-1");
    EXPECT_EQ(shown(*pvc), "7,8");
    // The fingers of the abandoned drag are still on the glass. Lifting them must neither finish
    // the old turn nor bring back its pages.
    window->endTouches(window->activeTouches());
    settle();
    EXPECT_EQ(shown(*pvc), "7,8");
    EXPECT_EQ(pvc->childViewControllers().size(), 2u);
}

TEST_F(PageTest, AScrollingCarouselShowsItsCountAndIndexInPageDots) {
    auto pvc = book(PageViewControllerTransitionStyle::Scroll, PageViewControllerSpineLocation::None, {0}, 0, 3,
                    {400, 300});
    // The count is changed after the first pages were set, so pages are set once more to have it
    // read again: four dots, and page 1 at index 1 - 0 = 1.
    source->count = 4;
    pvc->setViewControllers({source->page(1)}, PageViewControllerNavigationDirection::Forward, false);
    std::shared_ptr<PageControl> dots;
    // The controller puts the dots among its own subviews, so they are found there by type.
    for (auto& v : pvc->view()->subviews())
        if (auto pc = std::dynamic_pointer_cast<PageControl>(v))
            dots = pc;
    ASSERT_TRUE(dots);
    EXPECT_EQ(dots->numberOfPages(), 4);
    EXPECT_EQ(dots->currentPage(), 1);
    // Mid-drag the next page follows the finger.
    drag({350, 150}, {-200, 0}, 10, 0.1, 1, false);
    ASSERT_TRUE(pvc->isTurning());
    // The finger has moved from 350 to 150, and the current page moves left by about the same 200
    // points.
    EXPECT_NEAR(pvc->viewControllers().front()->view()->frame().x(), -200, 12);
    window->endTouches(window->activeTouches());
    settle();
    EXPECT_EQ(shown(*pvc), "2");
    EXPECT_EQ(dots->currentPage(), 2);
    // After the scroll the new page sits at the origin and fills the view, with no offset left
    // from the drag.
    EXPECT_EQ(pvc->viewControllers().front()->view()->frame(), (Rect{0, 0, 400, 300}));
}

TEST(PageControlTest, DotsFollowTheSharedAppearanceAndTaps) {
    // The shared appearance outlives this test, which is why it is reset on the last line;
    // otherwise controls made later in the same run would pick up red.
    PageControl::appearance().currentPageIndicatorTintColor = foundation::Color::red();
    auto dots = std::make_shared<PageControl>();
    dots->setFrame({0, 0, 200, PageControl::Height});
    dots->setNumberOfPages(5);
    // Beyond the end the page is held to the last one: with five pages, 9 becomes 4.
    dots->setCurrentPage(9);
    EXPECT_EQ(dots->currentPage(), 4);
    EXPECT_EQ(dots->currentPageIndicatorTintColor(), foundation::Color::red());
    // A colour set on the control itself wins over the shared one.
    dots->setCurrentPageIndicatorTintColor(foundation::Color::black());
    EXPECT_EQ(dots->currentPageIndicatorTintColor(), foundation::Color::black());
    EXPECT_EQ(dots->dotRect(1).x() - dots->dotRect(0).x(), PageControl::DotSize + PageControl::DotSpacing);
    // The row is centred: the middle between the left end of the first dot and the right end of
    // the last is half the width of 200.
    EXPECT_NEAR((dots->dotRect(0).minX() + dots->dotRect(4).maxX()) / 2, 100, 1e-9);
    // Hiding takes both the flag and a count of one.
    dots->setHidesForSinglePage(true);
    dots->setNumberOfPages(1);
    EXPECT_TRUE(dots->isHidden());
    PageControl::appearance() = {};
}

namespace {

// A page of one plain colour, so a single pixel tells which sheet was drawn there. The local
// surface reference is given up once the image has been made, and the caller gets just the image.
std::shared_ptr<Image> solid(double r, double g, double b, Size size) {
    cairo_surface_t* s = CairoGraphicsContext::createImageSurface(size, 1);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_paint(cr);
    cairo_destroy(cr);
    auto image = Image::imageWithSurface(s, 1);
    cairo_surface_destroy(s);
    return image;
}

// The dominant channel of a pixel: 'r', 'g', 'b', or '?' when none clearly dominates.
char colourAt(cairo_surface_t* s, int x, int y) {
    // Cairo may hold back drawing, so the surface is flushed before its memory is read.
    cairo_surface_flush(s);
    // The stride is in bytes and can be larger than the width times four, so the row is found by
    // byte before the cast to pixels.
    auto* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    uint32_t px = reinterpret_cast<uint32_t*>(row)[x];
    int r = (px >> 16) & 0xff, g = (px >> 8) & 0xff, b = px & 0xff;
    // A channel must be more than twice each of the others. White therefore gives '?', and so does
    // black, as 0 is not greater than 0; a shaded red still counts as red.
    if (r > 2 * g && r > 2 * b)
        return 'r';
    if (g > 2 * r && g > 2 * b)
        return 'g';
    if (b > 2 * r && b > 2 * g)
        return 'b';
    return '?';
}

} // namespace

TEST(PageCurlTest, AHalfTurnedLeafShowsFrontBackAndThePageBeneathWhereTheyLie) {
    // Right page of a spread: red front, green back (the next left page), blue beneath.
    PageCurl curl({200, 0, 200, 100}, CurlHinge::Left);
    // Each sheet is an image with the place where it lies flat. The back lies at x 0 to 200, left
    // of the spine, because that is where it ends up once the leaf has turned.
    curl.setFront({solid(1, 0, 0, {200, 100}), {200, 0, 200, 100}});
    curl.setBack({solid(0, 1, 0, {200, 100}), {0, 0, 200, 100}});
    curl.setUnder({solid(0, 0, 1, {200, 100}), {200, 0, 200, 100}});
    // The bounds take in both halves of the spread, so the leaf may be drawn over the left side as
    // well.
    curl.setBounds({0, 0, 400, 100});
    cairo_surface_t* out = CairoGraphicsContext::createImageSurface({400, 100}, 1);
    // Paints the target white before each frame, so no sample can pick up colour from the one
    // before; '?' in the table then means left untouched.
    auto frameAt = [&](double progress) {
        cairo_t* cr = cairo_create(out);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        curl.setProgress({399, 50}, progress);
        curl.draw(cr);
        cairo_destroy(cr);
    };
    // Progress 0 is flat and 1 fully turned. At 0.3 all three sheets show at once along the row y
    // 50: front at 210, back at 300, the page beneath at 395.
    struct Sample {
        double progress;
        int x;
        char colour;
    } samples[] = {
        {0, 210, 'r'}, {0, 390, 'r'}, {0, 100, '?'},  // flat: all front, nothing drawn left of the spine
        {0.3, 210, 'r'},                              // near the spine the page still lies flat
        {0.3, 395, 'b'},                              // the edge has lifted: the page beneath shows
        {0.3, 300, 'g'},                              // the turned-over part shows the back
        {0.6, 390, 'b'}, {0.6, 180, 'g'}, {0.6, 150, '?'}, // past the spine: the back reaches over the left side
        {1, 250, 'b'}, {1, 390, 'b'}, {1, 50, 'g'},   // turned over: next spread
    };
    for (const auto& s : samples) {
        frameAt(s.progress);
        EXPECT_EQ(colourAt(out, s.x, 50), s.colour) << "progress " << s.progress << " at x " << s.x;
    }
    // The fold leans with a corner drag, and never further than allowed.
    curl.setTouch({399, 99}, {250, 20});
    EXPECT_GT(std::abs(curl.fold().angle), 0.1);
    EXPECT_LE(std::abs(curl.fold().angle), 35 * M_PI / 180 + 1e-9);
    // A drag away from the spine or a broken point leaves the page flat.
    for (Point finger : {Point{450, 50}, Point{NAN, 50}}) {
        curl.setTouch({399, 50}, finger);
        EXPECT_EQ(curl.progress(), 0);
        frameAt(0);
        EXPECT_EQ(colourAt(out, 390, 50), 'r');
    }
    cairo_surface_destroy(out);
}

// No back sheet is set, so the reverse has to be made from the front. With the hinge at the top
// the fold runs across the page, and the samples go down one column at x 100.
TEST(PageCurlTest, ASingleSidedLeafShowsItsOwnReverseLightened) {
    PageCurl curl({0, 0, 200, 100}, CurlHinge::Top);
    curl.setFront({solid(1, 0, 0, {200, 100}), {0, 0, 200, 100}});
    curl.setUnder({solid(0, 0, 1, {200, 100}), {0, 0, 200, 100}});
    cairo_surface_t* out = CairoGraphicsContext::createImageSurface({200, 100}, 1);
    cairo_t* cr = cairo_create(out);
    curl.setProgress({100, 99}, 0.3);
    curl.draw(cr);
    cairo_destroy(cr);
    cairo_surface_flush(out);
    // Spine on top: flat red near it, blue near the bottom edge, the pale reverse between.
    EXPECT_EQ(colourAt(out, 100, 5), 'r');
    EXPECT_EQ(colourAt(out, 100, 97), 'b');
    auto* row = cairo_image_surface_get_data(out) + 62 * cairo_image_surface_get_stride(out);
    uint32_t px = reinterpret_cast<uint32_t*>(row)[100];
    int r = (px >> 16) & 0xff, g = (px >> 8) & 0xff;
    // The front is pure red with no green in it, so green above 90 in this pixel shows that the
    // reverse was lightened and not just drawn again.
    EXPECT_GT(r, 200) << "reddish";
    EXPECT_GT(g, 90) << "but pale: seen through the paper";
    cairo_surface_destroy(out);
}

namespace {

// A page whose every pixel tells where it is: a drawn leaf that lands in the wrong place shows.
std::shared_ptr<Image> patterned(double hue, Size size) {
    // The surface is made at scale 2 and the image is told the same scale, so that it measures
    // `size` in points.
    cairo_surface_t* s = CairoGraphicsContext::createImageSurface(size, 2);
    cairo_t* cr = cairo_create(s);
    // The slanted gradient changes along both axes, and the thin black bars every 13 points make
    // even a small sideways shift visible.
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, size.width, size.height);
    cairo_pattern_add_color_stop_rgb(p, 0, hue, 0.2, 1 - hue);
    cairo_pattern_add_color_stop_rgb(p, 1, 1 - hue, 0.9, hue);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (double x = 5; x < size.width; x += 13)
        cairo_rectangle(cr, x, 0, 1.5, size.height);
    cairo_fill(cr);
    cairo_destroy(cr);
    auto image = Image::imageWithSurface(s, 2);
    cairo_surface_destroy(s);
    return image;
}

// Pixels of `a` and `b` (same size) further apart than `tolerance` in some channel.
int differingPixels(cairo_surface_t* a, cairo_surface_t* b, int tolerance) {
    // Both surfaces are flushed, since the pixels of each are read directly below.
    cairo_surface_flush(a);
    cairo_surface_flush(b);
    int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a), n = 0;
    for (int y = 0; y < h; ++y) {
        auto* ra = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(a) + y * cairo_image_surface_get_stride(a));
        auto* rb = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(b) + y * cairo_image_surface_get_stride(b));
        // Shifts of 0, 8, 16 and 24 visit the four channels, alpha included; a tolerance of 0 asks
        // for identical pixels.
        for (int x = 0; x < w; ++x)
            for (int shift = 0; shift < 32; shift += 8)
                if (std::abs(int((ra[x] >> shift) & 0xff) - int((rb[x] >> shift) & 0xff)) > tolerance) {
                    // Counts the pixel once and leaves the channel loop, so the result is a number
                    // of pixels and not of channels.
                    ++n;
                    break;
                }
    }
    return n;
}

} // namespace

// Draws one and the same fold by several routes and compares the pixels, so the way a frame is
// written cannot change how it looks.
TEST(PageCurlTest, EveryKindOfTargetGetsTheSameFrame) {
    // A corner drag of the right page of a 200 x 100 spread, at 2x.
    PageCurl curl({100, 0, 100, 100}, CurlHinge::Left);
    curl.setFront({patterned(0.9, {100, 100}), {100, 0, 100, 100}});
    curl.setBack({patterned(0.1, {100, 100}), {0, 0, 100, 100}});
    curl.setUnder({patterned(0.5, {100, 100}), {100, 0, 100, 100}});
    curl.setBounds({0, 0, 200, 100});
    curl.setTouch({199, 99}, {120, 55});
    // Gives each route the same white target of 400 by 200 pixels, the 200 by 100 spread at 2x.
    // The caller owns the surface returned; all of them are destroyed at the end of the test.
    auto frame = [&](auto&& prepare) {
        cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 200);
        cairo_t* cr = cairo_create(out);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        prepare(cr);
        cairo_destroy(cr);
        return out;
    };
    // The yardstick for the others: scaled through the context's transform and written straight
    // into the target's pixels.
    cairo_surface_t* reference = frame([&](cairo_t* cr) {
        cairo_scale(cr, 2, 2);
        curl.draw(cr);
        EXPECT_TRUE(curl.lastDrawnInPlace());
    });

    // A target with a scale of its own, and a group (an offset target) take the same pixels.
    cairo_surface_t* scaled = CairoGraphicsContext::createImageSurface({200, 100}, 2);
    {
        // No cairo_scale here, as this surface has a scale of 2 itself; scaling again would draw
        // the leaf twice as large.
        cairo_t* cr = cairo_create(scaled);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        curl.draw(cr);
        EXPECT_TRUE(curl.lastDrawnInPlace());
        cairo_destroy(cr);
    }
    cairo_surface_t* grouped = frame([&](cairo_t* cr) {
        cairo_scale(cr, 2, 2);
        // In points; at 2x this is the pixel rectangle 40, 20, 340, 170 that the table below
        // compares. Clipping before the group is pushed gives the group a surface that does not
        // start at the target's origin.
        cairo_rectangle(cr, 20, 10, 170, 85);
        cairo_clip(cr);
        cairo_push_group(cr);
        curl.draw(cr);
        cairo_pop_group_to_source(cr);
        cairo_paint(cr);
    });
    // A target that cannot be written directly: worked out in an image of its own.
    cairo_surface_t* recorded = frame([&](cairo_t* cr) {
        // A recording surface stores drawing commands and has no pixels to write into, hence the
        // false expected after drawing. The recording is then painted onto the ordinary target for
        // comparison.
        cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
        cairo_t* rc = cairo_create(recording);
        cairo_scale(rc, 2, 2);
        curl.draw(rc);
        EXPECT_FALSE(curl.lastDrawnInPlace());
        cairo_destroy(rc);
        cairo_set_source_surface(cr, recording, 0, 0);
        cairo_paint(cr);
        cairo_surface_destroy(recording);
    });
    // A clip keeps everything outside it as it was.
    cairo_surface_t* clipped = frame([&](cairo_t* cr) {
        cairo_scale(cr, 2, 2);
        // 150 points wide, so the clip ends at pixel 300, where the table switches from
        // `reference` to `blank`.
        cairo_rectangle(cr, 0, 0, 150, 100);
        cairo_clip(cr);
        curl.draw(cr);
    });
    // White and nothing else. It stands for "untouched" outside the clips, and more than 20000 of
    // the 80000 pixels in the reference must differ from it, so that equal but empty frames cannot
    // pass.
    cairo_surface_t* blank = frame([](cairo_t*) {});

    // The two direct routes must agree exactly, while the recorded one has been composited once
    // more and may be off by 2 in a channel.
    EXPECT_EQ(differingPixels(reference, scaled, 0), 0);
    EXPECT_EQ(differingPixels(reference, recorded, 2), 0);
    // Copies the part into an image of its own, because differingPixels() reads image memory and a
    // sub-surface does not offer it. The caller destroys the copy.
    auto region = [](cairo_surface_t* s, int x, int y, int w, int h) {
        cairo_surface_t* part = cairo_surface_create_for_rectangle(s, x, y, w, h);
        cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* cr = cairo_create(copy);
        cairo_set_source_surface(cr, part, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(part);
        return copy;
    };
    // The rectangles are in pixels, and each is compared with the same place in `expected`.
    struct Case {
        cairo_surface_t* frame;
        int x, y, w, h;
        cairo_surface_t* expected;
        const char* what;
    } cases[] = {
        {grouped, 40, 20, 340, 170, reference, "a group inside the clip"},
        {grouped, 0, 0, 400, 20, blank, "a group outside the clip"},
        {clipped, 0, 0, 300, 200, reference, "inside the clip"},
        {clipped, 300, 0, 100, 200, blank, "outside the clip"},
    };
    for (const Case& c : cases) {
        cairo_surface_t* got = region(c.frame, c.x, c.y, c.w, c.h);
        cairo_surface_t* want = region(c.expected, c.x, c.y, c.w, c.h);
        EXPECT_EQ(differingPixels(got, want, 1), 0) << c.what;
        cairo_surface_destroy(got);
        cairo_surface_destroy(want);
    }
    // The frame is not the blank one: the leaf is there.
    EXPECT_GT(differingPixels(reference, blank, 8), 20000);
    for (cairo_surface_t* s : {reference, scaled, grouped, recorded, clipped, blank})
        cairo_surface_destroy(s);
}

TEST(PageCurlTest, TheLeaningEdgeOfTheTurnedPaperIsSmoothedAndSeeThroughPagesBlend) {
    // Red front, green back, over a white target; a corner drag leans the turned paper's edge.
    PageCurl curl({200, 0, 200, 100}, CurlHinge::Left);
    curl.setFront({solid(1, 0, 0, {200, 100}), {200, 0, 200, 100}});
    curl.setBack({solid(0, 1, 0, {200, 100}), {0, 0, 200, 100}});
    curl.setUnder({solid(0, 0, 1, {200, 100}), {200, 0, 200, 100}});
    curl.setBounds({0, 0, 400, 100});
    // Pulled from the bottom corner up and to the left, so that the fold and the paper's edge run
    // at a slant.
    curl.setTouch({399, 99}, {300, 40});
    cairo_surface_t* out = CairoGraphicsContext::createImageSurface({400, 100}, 1);
    cairo_t* cr = cairo_create(out);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    curl.draw(cr);
    cairo_destroy(cr);
    cairo_surface_flush(out);
    // Along each row the turned paper (green) meets the front (red, darkened by the shadow);
    // the edge crosses pixels at a slant, so where they meet a pixel mixes both.
    int rowsWithEdge = 0, rowsSmoothed = 0;
    // Rows 45, 50 and so on to 90 make ten, the number of edges expected below.
    for (int y = 45; y < 95; y += 5) {
        auto* row = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(out) + y * cairo_image_surface_get_stride(out));
        auto mixed = [](uint32_t px) { return ((px >> 16) & 0xff) >= 16 && ((px >> 8) & 0xff) >= 16; };
        // Starts at 202 so that looking two pixels back stays within the leaf, which begins at
        // 200.
        for (int x = 202; x < 399; ++x) {
            if (colourAt(out, x, y) == 'g') {
                // Takes the first green pixel of the row. Red two pixels before it means the
                // change happens within that gap; the row counts as smoothed when the pixel
                // between, or the green one itself, holds both colours. The second count can never
                // exceed the first, so equal totals mean each edge found was smoothed.
                rowsWithEdge += colourAt(out, x - 2, y) == 'r';
                rowsSmoothed += colourAt(out, x - 2, y) == 'r' && (mixed(row[x - 1]) || mixed(row[x]));
                break;
            }
        }
    }
    EXPECT_EQ(rowsWithEdge, 10);
    EXPECT_EQ(rowsSmoothed, rowsWithEdge);

    // A page that is partly see-through lets the target show through its flat part.
    cairo_surface_t* glass = CairoGraphicsContext::createImageSurface({200, 100}, 1);
    cr = cairo_create(glass);
    cairo_set_source_rgba(cr, 1, 0, 0, 0.5);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Replaces just the front; the fold and the other sheets stay as they were.
    curl.setFront({Image::imageWithSurface(glass, 1), {200, 0, 200, 100}});
    cairo_surface_destroy(glass);
    cr = cairo_create(out);
    // Starts from white again, otherwise the half red would be laid over the first frame.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    curl.draw(cr);
    cairo_destroy(cr);
    cairo_surface_flush(out);
    uint32_t px = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(out) + 10 * cairo_image_surface_get_stride(out))[210];
    // Half red over white keeps red at 255, while green drops to half of 255, about 127. The pixel
    // at 210, 10 is near the spine, where the page lies flat.
    EXPECT_NEAR(double((px >> 16) & 0xff), 255, 2);
    EXPECT_NEAR(double((px >> 8) & 0xff), 127, 3) << "half red over white";
    cairo_surface_destroy(out);
}

TEST(PageCurlTest, NothingIsDrawnOutsideTheBoundsWhateverTheFold) {
    // A 260 x 120 spread inside a larger frame filled with a sentinel; each hinge, grabbed at a
    // corner or an edge and pulled to ordinary, far and broken places.
    const Rect bounds{20, 10, 260, 120};
    // The two rectangles of a row meet at the hinge and together fill the bounds. For Left the
    // leaf starts at x 150, where the facing page ends (20 + 130); for Top the leaf starts at y 70
    // (10 + 60).
    struct Leaf {
        CurlHinge hinge;
        Rect leaf, facing;
    } leaves[] = {
        {CurlHinge::Left, {150, 10, 130, 120}, {20, 10, 130, 120}},
        {CurlHinge::Right, {20, 10, 130, 120}, {150, 10, 130, 120}},
        {CurlHinge::Top, {20, 70, 260, 60}, {20, 10, 260, 60}},
        {CurlHinge::Bottom, {20, 10, 260, 60}, {20, 70, 260, 60}},
    };
    for (double scale : {1.0, 2.0}) {
        cairo_surface_t* out = CairoGraphicsContext::createImageSurface({300, 140}, scale);
        for (const Leaf& l : leaves) {
            // Without a back sheet the reverse comes from the front, so each hinge is tried with
            // both kinds of leaf.
            for (bool single : {false, true}) {
                PageCurl curl(l.leaf, l.hinge);
                curl.setFront({patterned(0.8, l.leaf.size), l.leaf});
                if (!single)
                    curl.setBack({patterned(0.2, l.facing.size), l.facing});
                curl.setUnder({patterned(0.5, l.leaf.size), l.leaf});
                curl.setBounds(bounds);
                // Leaf coordinates run away from the hinge first and along it second, so one
                // formula gives the free corner for each of the four hinges. The half point keeps
                // the grab inside the leaf.
                Point corner = curl.fromLeaf({curl.leafLength() - 0.5, curl.leafBreadth() - 0.5});
                Point edge = curl.fromLeaf({curl.leafLength() - 0.5, curl.leafBreadth() / 2});
                Point spine = curl.fromLeaf({0, curl.leafBreadth() / 2});
                for (Point grab : {corner, edge}) {
                    // In order: halfway to the spine and 7 points higher, on the spine, opposite
                    // the grab beyond the spine, far outside the frame, 40 points further down,
                    // and a point that is not a number.
                    for (Point finger : {Point{(grab.x + spine.x) / 2, (grab.y + spine.y) / 2 - 7}, spine,
                                         Point{2 * spine.x - grab.x, 2 * spine.y - grab.y}, Point{-500, 900},
                                         Point{grab.x, grab.y + 40}, Point{NAN, 3}}) {
                        cairo_t* cr = cairo_create(out);
                        // Full magenta is stored as 0xffff00ff, the value the loop below compares
                        // with, so even a faint stroke outside the bounds changes it.
                        cairo_set_source_rgb(cr, 1, 0, 1);
                        cairo_paint(cr);
                        curl.setTouch(grab, finger);
                        curl.draw(cr);
                        cairo_destroy(cr);
                        cairo_surface_flush(out);
                        int w = cairo_image_surface_get_width(out), h = cairo_image_surface_get_height(out), stray = 0;
                        for (int y = 0; y < h; ++y) {
                            auto* row = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(out) +
                                                                    y * cairo_image_surface_get_stride(out));
                            // Tests the middle of each pixel, turned back into points. At scale 2
                            // pixel 39 has its middle at 19.75, outside the left bound of 20, and
                            // pixel 40 at 20.25, inside.
                            for (int x = 0; x < w; ++x)
                                if (!bounds.contains({(x + 0.5) / scale, (y + 0.5) / scale}) && row[x] != 0xffff00ffu)
                                    ++stray;
                        }
                        EXPECT_EQ(stray, 0) << "hinge " << int(l.hinge) << " scale " << scale << " finger " << finger.x
                                            << "," << finger.y << (single ? " single" : "");
                    }
                }
            }
        }
        cairo_surface_destroy(out);
    }
}

// Feeds in sizes and places that are no numbers, infinite, empty or extreme. Getting through each
// draw is part of the check, along with the facing page staying untouched.
TEST(PageCurlTest, BrokenSheetsAndLeavesDrawNothingWrongAndNeverCrash) {
    cairo_surface_t* out = CairoGraphicsContext::createImageSurface({200, 100}, 2);
    auto image = patterned(0.5, {100, 100});
    const double inf = std::numeric_limits<double>::infinity();
    // The first four rows break the sheet and keep the leaf sound; the last two break the leaf
    // itself.
    struct Case {
        Rect leaf, sheet;
    } cases[] = {
        {{100, 0, 100, 100}, {NAN, 0, 100, 100}},
        {{100, 0, 100, 100}, {100, 0, inf, 100}},
        {{100, 0, 100, 100}, {100, 0, 0, 100}},
        {{100, 0, 100, 100}, {100, 0, 1e-300, 1e300}},
        {{100, 0, NAN, 100}, {100, 0, 100, 100}},
        {{100, 0, 100, inf}, {100, 0, 100, 100}},
    };
    for (const Case& c : cases) {
        PageCurl curl(c.leaf, CurlHinge::Left);
        curl.setFront({image, c.sheet});
        curl.setBack({image, c.sheet});
        curl.setUnder({image, c.sheet});
        curl.setBounds({0, 0, 200, 100});
        // The finger stops at 130, still 30 points right of the spine at 100. The pixel checked
        // below, column 20 of row 100, is the point 10, 50 at scale 2 and so lies on the facing
        // page.
        curl.setTouch({199, 99}, {130, 50});
        cairo_t* cr = cairo_create(out);
        cairo_set_source_rgb(cr, 1, 0, 1);
        cairo_paint(cr);
        curl.draw(cr);
        cairo_destroy(cr);
        // Left of the spine nothing is turned over yet: the facing page stays as it was.
        EXPECT_EQ(reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(out) + 100 * cairo_image_surface_get_stride(out))[20],
                  0xffff00ffu);
    }
    cairo_surface_destroy(out);
}
