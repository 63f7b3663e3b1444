/*
 * Puts a navigation controller in a shown window, pushes, pops and taps, and checks the stack, the
 * bar and the calls its controllers receive. Spy controllers write their load, appearance and
 * layout calls to a log shared with the fixture, and the tests compare it as ordered strings, so
 * the sequence counts and not just the end state. The log is cleared before a step whose calls are
 * compared. Where a step is animated, settle() lets it finish before the end state is checked.
 */
#include "ControllerTestSupport.h"

#include "platform/ui/controllers/NavigationController.h"

using namespace ui;
using namespace qmtest;
using Strings = std::vector<std::string>;

namespace {

// Folds the title and the animated flag into one string per call, so a single list comparison
// checks order, target and animation together.
class SpyNavDelegate : public NavigationControllerDelegate {
public:
    void willShowViewController(NavigationController&, ViewController& vc, bool animated) override {
        shown.push_back(vc.title() + (animated ? " animated" : ""));
    }
    Strings shown;
};

// Hands back the same controller it was given, so a spy can be created, named and stored in one
// expression.
std::shared_ptr<SpyController> titled(std::shared_ptr<SpyController> vc, const std::string& title) {
    vc->setTitle(title);
    return vc;
}

} // namespace

TEST_F(ControllerTest, NavigationPushAndPopRunAppearanceAndTellTheDelegate) {
    auto root = titled(spy("R"), "Week");
    auto nav = NavigationController::initWithRootViewController(root);
    auto d = std::make_shared<SpyNavDelegate>();
    nav->setDelegate(d);
    auto w = shownWindow(nav);
    EXPECT_EQ(d->shown, (Strings{"Week"})) << "the first show counts";
    EXPECT_TRUE(root->isAppeared());

    // Drops what showing the root logged, so the exact comparison below covers the push alone.
    log->clear();
    auto day = titled(spy("D"), "Day");
    nav->pushViewController(day, true);
    // Mid-animation both are in transition.
    EXPECT_EQ(entries(), (Strings{"D.load", "D.willAppear", "R.willDisappear", "D.willLayout", "D.didLayout"}));
    EXPECT_TRUE(nav->isTransitioning());
    settle();
    EXPECT_FALSE(nav->isTransitioning());
    EXPECT_TRUE(day->isAppeared());
    EXPECT_FALSE(root->isAppeared());
    EXPECT_EQ(root->view()->superview(), nullptr) << "the covered view leaves the hierarchy";
    EXPECT_EQ(day->navigationController(), nav);
    EXPECT_EQ(nav->topViewController(), day);

    // The back button is titled after the previous controller; tapping it pops.
    auto bar = nav->navigationBar();
    EXPECT_EQ(bar->backButtonTitle(), "Week");
    ASSERT_TRUE(bar->backButtonItem() && bar->backButtonItem()->view());
    // The back button's view needs its final frame before its centre is worked out in window
    // coordinates, otherwise the tap could miss it.
    w->layoutIfNeeded();
    auto backView = bar->backButtonItem()->view();
    Point centre = backView->convertPoint(Point{backView->bounds().midX(), backView->bounds().midY()}, nullptr);
    log->clear();
    tap(*w, centre);
    settle();
    EXPECT_EQ(nav->topViewController(), root);
    EXPECT_EQ(entries("D."), (Strings{"D.willDisappear", "D.didDisappear"}));
    EXPECT_EQ(day->parentViewController(), nullptr);
    // A pop is reported like a push, with the controller being uncovered: three shows, of which
    // the first was not animated.
    EXPECT_EQ(d->shown, (Strings{"Week", "Day animated", "Week animated"}));
}

TEST_F(ControllerTest, PopToAndPopToRootReturnWhatWasTakenOff) {
    auto a = titled(spy("A"), "A"), b = titled(spy("B"), "B"), c = titled(spy("C"), "C");
    auto nav = NavigationController::initWithRootViewController(a);
    auto w = shownWindow(nav);
    nav->pushViewController(b, false);
    nav->pushViewController(c, false);
    nav->pushViewController(c, false); // already there: ignored
    EXPECT_EQ(nav->viewControllers().size(), 3u);
    // A controller that was never pushed gives an empty result and leaves the three entries in
    // place, as the next pop shows.
    EXPECT_EQ(nav->popToViewController(spy("X"), false).size(), 0u) << "not on the stack";
    log->clear();
    auto popped = nav->popToRootViewControllerAnimated(false);
    // The removed controllers come in stack order, lowest first, and not in the order they would
    // be popped one by one.
    EXPECT_EQ(popped, (std::vector<std::shared_ptr<ViewController>>{b, c}));
    // Only the top one was shown, so only it disappears; b never reappears.
    EXPECT_EQ(entries(), (Strings{"A.willAppear", "C.willDisappear", "A.willLayout", "A.didLayout",
                                  "C.didDisappear", "A.didAppear"}));
    // With one controller left there is nothing to take off: the single pop answers null and the
    // pop to root an empty list.
    EXPECT_EQ(nav->popViewControllerAnimated(false), nullptr) << "the root stays";
    EXPECT_TRUE(nav->popToRootViewControllerAnimated(false).empty());
}

TEST_F(ControllerTest, NavigationBarShowsItemsInOrderAndHidesWithAnimation) {
    auto root = titled(spy("R"), "Spread");
    auto nav = NavigationController::initWithRootViewController(root);
    auto w = shownWindow(nav);
    Strings tapped;
    // The handler copies the title, since it runs after this lambda has returned, but refers to
    // the list the test reads.
    auto item = [&](const std::string& t) {
        return BarButtonItem::initWithTitle(t, BarButtonItemStyle::Plain, [&tapped, t](BarButtonItem&) { tapped.push_back(t); });
    };
    auto add = BarButtonItem::initWithBarButtonSystemItem(BarButtonSystemItem::Add,
                                                          [&](BarButtonItem&) { tapped.push_back("+"); });
    auto today = item("Today"), month = item("Month"), hide = item("Hide");
    root->navigationItem()->setRightBarButtonItems({add, today, month});
    root->navigationItem()->setLeftBarButtonItem(hide);
    w->layoutIfNeeded();
    auto bar = nav->navigationBar();
    // Left edges are converted to window coordinates so that items can be compared whatever view
    // each one sits in.
    auto xOf = [&](const std::shared_ptr<BarButtonItem>& i) { return i->view()->convertPoint(Point{0, 0}, nullptr).x; };
    // The first right item sits at the right edge, the next ones inwards.
    EXPECT_GT(xOf(add), xOf(today));
    EXPECT_GT(xOf(today), xOf(month));
    EXPECT_LT(xOf(hide), xOf(month));
    // The item's right end must lie at 1024 - 8 = 1016 in the window, which leaves a margin of 8
    // points.
    EXPECT_NEAR(add->view()->convertPoint(Point{add->view()->bounds().width(), 0}, nullptr).x, 1024 - 8, 0.5);
    // The title is centred in the bar.
    Rect title = bar->titleLabel()->frame();
    EXPECT_NEAR(title.midX(), 512, 1);
    EXPECT_EQ(bar->titleLabel()->text(), "Spread");
    EXPECT_TRUE(bar->backButtonTitle().empty());

    // Taps halfway across the item at a fixed height in its own view, so layout must be current
    // when this is called.
    auto hit = [&](const std::shared_ptr<BarButtonItem>& i) {
        tap(*w, i->view()->convertPoint(Point{i->view()->bounds().midX(), 22}, nullptr));
    };
    hit(add);
    hit(month);
    today->setEnabled(false);
    w->layoutIfNeeded();
    hit(today);
    EXPECT_EQ(tapped, (Strings{"+", "Month"}));

    // Translucent: content runs under the bar; opaque: below it.
    EXPECT_EQ(root->view()->frame().y(), 0);
    bar->setTranslucent(false);
    w->layoutIfNeeded();
    EXPECT_EQ(root->view()->frame().y(), NavigationBar::Height);

    nav->setNavigationBarHidden(true, true);
    // The controller reports the requested state at once, while the bar's own hidden flag changes
    // when the slide has ended.
    EXPECT_TRUE(nav->isNavigationBarHidden());
    EXPECT_FALSE(bar->isHidden()) << "still sliding away";
    settle();
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(root->view()->frame().y(), 0);
    nav->setNavigationBarHidden(false, false);
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(bar->frame().y(), 0);

    EXPECT_TRUE(nav->isToolbarHidden());
    nav->setToolbarHidden(false);
    EXPECT_FALSE(nav->toolbar()->isHidden());
}

// Short of room, a long title is set smaller rather than cut, and a back button keeps only its chevron.
TEST_F(ControllerTest, ANarrowBarShrinksALongTitleAndTheBackTitle) {
    auto first = titled(spy("A"), "Settings");
    auto nav = NavigationController::initWithRootViewController(first);
    auto w = shownWindow(nav, {400, 600});
    auto editor = titled(spy("B"), "Erinnerung bearbeiten");
    editor->navigationItem()->setLeftBarButtonItem(BarButtonItem::initWithTitle("Abbrechen", BarButtonItemStyle::Plain));
    editor->navigationItem()->setRightBarButtonItem(BarButtonItem::initWithTitle("Fertig", BarButtonItemStyle::Done));
    nav->pushViewController(editor, false);
    w->layoutIfNeeded();
    auto title = nav->navigationBar()->titleLabel();
    EXPECT_LT(title->font().pointSize(), 17);
    // Shrinking has to go far enough: the frame is at least as wide as the text at its new size,
    // rounded up.
    EXPECT_GE(title->frame().width(), std::ceil(title->intrinsicContentSize().width));

    // Many buttons on a phone: the back button gives up its title, and nothing overlaps.
    auto page = titled(spy("C"), "");
    std::vector<std::shared_ptr<BarButtonItem>> icons;
    for (const char* t : {"1", "2", "3", "4", "5", "6"})
        icons.push_back(BarButtonItem::initWithTitle(t, BarButtonItemStyle::Plain));
    page->navigationItem()->setRightBarButtonItems(icons);
    nav->pushViewController(page, false);
    w->layoutIfNeeded();
    auto views = nav->navigationBar()->subviews();
    double backRight = 0, iconsLeft = 1e9;
    for (const auto& item : icons)
        iconsLeft = std::min(iconsLeft, item->view()->frame().x());
    // The back button's parts are found by position: subviews with a real size that start within
    // 50 points of the left edge. The furthest right end among them must not pass the leftmost
    // icon.
    for (const auto& v : views)
        if (v->frame().x() < 50 && v->frame().width() > 0 && v->frame().height() > 0)
            backRight = std::max(backRight, v->frame().maxX());
    EXPECT_LE(backRight, iconsLeft);
}

TEST_F(ControllerTest, BarStylesAndAppearancesResolveTheColoursDrawn) {
    auto nav = NavigationController::initWithRootViewController(spy("R"));
    auto bar = nav->navigationBar();
    bar->setTranslucent(false);
    bar->setBarStyle(BarStyle::Black);
    EXPECT_EQ(bar->resolvedBackground(), (foundation::RGBA{0, 0, 0, 1}));
    EXPECT_EQ(bar->resolvedTitleColor().r, 1.0) << "light title on a black bar";
    NavigationBarAppearance look;
    look.configureWithOpaqueBackground();
    look.backgroundColor = foundation::Color::black();
    look.titleColor = foundation::Color::white();
    // Back to the default style first, so the black background and white title below come from the
    // appearance and not from the bar style.
    bar->setBarStyle(BarStyle::Default);
    bar->setStandardAppearance(look);
    bar->setOverrideUserInterfaceStyle(UserInterfaceStyle::Dark);
    EXPECT_EQ(bar->resolvedBackground(), (foundation::RGBA{0, 0, 0, 1}));
    EXPECT_EQ(bar->resolvedTitleColor(), (foundation::RGBA{1, 1, 1, 1}));
    bar->setTintColor(foundation::Color::white());
    EXPECT_EQ(bar->tintColor(), foundation::Color::white());

    // A system item brings its own style and text: Done is styled and titled, whereas Add has an
    // empty display title.
    auto done = BarButtonItem::initWithBarButtonSystemItem(BarButtonSystemItem::Done);
    EXPECT_EQ(done->style(), BarButtonItemStyle::Done);
    EXPECT_FALSE(done->displayTitle().empty());
    EXPECT_TRUE(BarButtonItem::initWithBarButtonSystemItem(BarButtonSystemItem::Add)->displayTitle().empty());
}
