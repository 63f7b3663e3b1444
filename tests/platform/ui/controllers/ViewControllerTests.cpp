/*
 * Checks the order of events around controllers, windows and the application, along with
 * storyboard lookup, URL routing and safe area insets. Spy controllers and the spy application
 * delegate write to one shared log, and entries() reads it back, optionally by name prefix, so the
 * order between different objects can be compared. Tests clear the log after their setup so that
 * only the step under test is left in it. The application object is shared by the whole process,
 * so the tests that use it install their own delegate or handlers first.
 */
#include "ControllerTestSupport.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/controllers/Storyboard.h"

using namespace ui;
using namespace qmtest;
using Strings = std::vector<std::string>;

// The view is loaded on demand and once only: asking for it again after the window is shown must
// not raise the count. The layout pass falls between willAppear and didAppear, so sizes are
// settled by the time didAppear runs.
TEST_F(ControllerTest, ShowingTheRootLoadsOnceThenAppearsAroundALayoutPass) {
    auto a = spy("A");
    auto w = shownWindow(a);
    (void)a->view();
    EXPECT_EQ(a->loads, 1);
    auto seen = entries();
    Strings expected{"A.load", "A.willAppear", "A.willLayout", "A.didLayout", "A.didAppear"};
    // Guards the range taken below, which needs at least five entries. Only the first five are
    // compared, so further layout passes may follow.
    ASSERT_GE(seen.size(), expected.size());
    EXPECT_EQ(Strings(seen.begin(), seen.begin() + 5), expected);
    EXPECT_EQ(a->view()->frame(), (Rect{0, 0, 1024, 768}));

    // Replacing the root hides the old one.
    log->clear();
    auto b = spy("B");
    w->setRootViewController(b);
    EXPECT_EQ(entries("A."), (Strings{"A.willDisappear", "A.didDisappear"}));
    EXPECT_TRUE(b->isAppeared());
    EXPECT_FALSE(a->isAppeared());
}

// Resizes from 1024x768 to 768x1024 and checks that parent and child both hear the new size before
// the parent lays out, so they can prepare for it.
TEST_F(ControllerTest, AWindowResizeSendsTheSizeTransitionBeforeTheLayout) {
    auto a = spy("A");
    auto child = spy("C");
    // Containment takes three steps in this order: register the child, add its view, then tell it
    // that the move is complete.
    a->addChildViewController(child);
    a->view()->addSubview(child->view());
    child->didMoveToParentViewController(a);
    auto w = shownWindow(a);
    log->clear();
    w->setSize({768, 1024});
    auto seen = entries();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), "A.size 768x1024");
    EXPECT_NE(std::find(seen.begin(), seen.end(), "C.size 768x1024"), seen.end());
    auto layout = std::find(seen.begin(), seen.end(), "A.willLayout");
    ASSERT_NE(layout, seen.end());
    // The child's notice has to precede the parent's layout as well. The parent's own notice is
    // already known to be the first entry.
    EXPECT_LT(std::find(seen.begin(), seen.end(), "C.size 768x1024"), layout);
    EXPECT_EQ(a->view()->frame().size, (Size{768, 1024}));
    EXPECT_TRUE(w->isLandscape() == false);
}

// A child follows its view: registering it alone causes no events, and adding the view to a parent
// on screen brings the full load and appear sequence.
TEST_F(ControllerTest, ChildControllersAppearAndDisappearWithTheirViews) {
    auto parent = spy("P");
    auto w = shownWindow(parent);
    auto child = spy("C");
    parent->addChildViewController(child);
    EXPECT_EQ(child->parentViewController(), parent);
    EXPECT_TRUE(entries("C.").empty()) << "nothing happens before the view is added";
    parent->view()->addSubview(child->view());
    child->didMoveToParentViewController(parent);
    EXPECT_EQ(entries("C."), (Strings{"C.load", "C.willAppear", "C.willLayout", "C.didLayout", "C.didAppear"}));

    log->clear();
    // The parent disappearing takes the child with it.
    w->setRootViewController(nullptr);
    // The two phases are interleaved, not nested: parent and child both get willDisappear before
    // either gets didDisappear, with the parent first each time.
    EXPECT_EQ(entries(), (Strings{"P.willDisappear", "C.willDisappear", "P.didDisappear", "C.didDisappear"}));

    log->clear();
    // Removal mirrors insertion: the view leaves first, then the controller is unregistered, which
    // clears the link in both directions.
    child->view()->removeFromSuperview();
    child->removeFromParentViewController();
    EXPECT_TRUE(parent->childViewControllers().empty());
    EXPECT_EQ(child->parentViewController(), nullptr);
}

// The touch at 50, 50 lands in a plain view covering 10 to 110 that does nothing with it, so it
// moves up the responder chain to the controller owning the enclosing view. After a root
// controller the chain goes on to the window.
TEST_F(ControllerTest, UnhandledTouchesReachTheControllerThroughTheResponderChain) {
    auto a = spy("A");
    auto w = shownWindow(a);
    auto inner = std::make_shared<View>(Rect{10, 10, 100, 100});
    a->view()->addSubview(inner);
    auto touches = w->beginTouches({{50, 50}});
    w->endTouches(touches);
    EXPECT_EQ(entries("A.touches"), (Strings{"A.touchesBegan"}));
    EXPECT_EQ(a->nextResponder(), std::static_pointer_cast<Responder>(w));
}

// Each request runs the registered factory again, and the storyboard then marks the new controller
// with itself and with the identifier it was made from.
TEST_F(ControllerTest, StoryboardMakesRegisteredScreensAndReportsUnknownOnes) {
    auto sb = std::make_shared<Storyboard>("Main");
    int built = 0;
    sb->registerViewController("InfoView", [&] {
        ++built;
        auto vc = std::make_shared<ViewController>();
        vc->setTitle("Info");
        return vc;
    });
    // A factory may return null. That counts as a failure just like an unknown identifier: the
    // caller gets null and lastError() is set.
    sb->registerViewController("Broken", [] { return std::shared_ptr<ViewController>(); });

    auto a = sb->instantiateViewControllerWithIdentifier("InfoView");
    auto b = sb->instantiateViewControllerWithIdentifier("InfoView");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b) << "a new screen every time";
    EXPECT_EQ(built, 2);
    EXPECT_EQ(a->storyboard(), sb);
    EXPECT_EQ(a->restorationIdentifier(), "InfoView");
    EXPECT_TRUE(sb->lastError().empty());

    for (const char* bad : {"NoSuchScreen", "", "Broken"}) {
        EXPECT_EQ(sb->instantiateViewControllerWithIdentifier(bad), nullptr) << bad;
        // The message must contain the identifier in single quotes, for example 'NoSuchScreen', so
        // the cause can be found even if the identifier is empty.
        EXPECT_NE(sb->lastError().find(std::string("'") + bad + "'"), std::string::npos) << sb->lastError();
    }
    // Looking up a storyboard by name gives the same object each time, in contrast to the
    // controllers, which are new for each request.
    EXPECT_EQ(Storyboard::storyboardWithName("Main"), Storyboard::storyboardWithName("Main"));
}

namespace {

// Records application events in the same log as the spy controllers, under the prefix "app.", so a
// test can place them before or after a controller's own events.
class SpyDelegate : public ApplicationDelegate {
public:
    explicit SpyDelegate(std::shared_ptr<std::vector<std::string>> log) : m_log(std::move(log)) {}
    // The comma expression logs the event and then returns true, which reports a successful
    // launch.
    bool didFinishLaunchingWithOptions(Application&, const LaunchOptions&) override { return add("launch"), true; }
    void applicationDidBecomeActive(Application&) override { add("active"); }
    void applicationWillResignActive(Application&) override { add("resign"); }
    void applicationDidEnterBackground(Application&) override { add("background"); }
    void applicationWillEnterForeground(Application&) override { add("foreground"); }
    void applicationWillTerminate(Application&) override { add("terminate"); }
    bool openURL(Application&, const std::string& url, const OpenURLOptions&) override {
        add("open " + url);
        return true;
    }
    // Removes five menus by identifier; the life cycle test checks that exactly Application, Edit,
    // View and Window remain.
    void buildMenuWithBuilder(MenuBuilder& builder) override {
        for (const char* m : {"File", "Services", "Format", "Toolbar", "Help"})
            builder.removeMenuForIdentifier(m);
    }
    void add(const std::string& s) { m_log->push_back("app." + s); }

private:
    std::shared_ptr<std::vector<std::string>> m_log;
};

} // namespace

// Follows one application from launch to termination and counts activations through the
// notification, independently of the delegate's log.
TEST_F(ControllerTest, ApplicationLifeCycleCountsEveryActivation) {
    auto& app = Application::sharedApplication();
    int activations = 0;
    auto token = foundation::NotificationCenter::defaultCenter().addObserver(
        "UIApplicationDidBecomeActiveNotification", nullptr, [&](const foundation::Notification&) { ++activations; });
    auto root = spy("R");
    auto window = std::make_shared<AppWindow>(Size{1024, 768}, 1.0);
    window->setRootViewController(root);
    auto delegate = std::make_shared<SpyDelegate>(log);
    app.launch(delegate, window);
    EXPECT_EQ(delegate->window(), window);
    EXPECT_EQ(app.keyWindow(), window);
    EXPECT_EQ(activations, 1);
    // Launch, then the root shows, then the application is active.
    auto seen = entries();
    // Gives the index of an entry in the copied log, so a smaller value means an earlier event.
    auto pos = [&](const std::string& s) { return std::find(seen.begin(), seen.end(), s) - seen.begin(); };
    EXPECT_LT(pos("app.launch"), pos("R.didAppear"));
    EXPECT_LT(pos("R.didAppear"), pos("app.active"));

    log->clear();
    app.resignActive();
    app.becomeActive();   // focus back
    app.enterBackground(); // minimised
    app.enterForeground(); // restored
    app.becomeActive();    // already active: not counted twice
    app.terminate();
    // Entering the background resigns first, and entering the foreground activates again by
    // itself, so the explicit becomeActive() after it adds nothing. Terminating an active
    // application also resigns first.
    EXPECT_EQ(entries("app."), (Strings{"app.resign", "app.active", "app.resign", "app.background", "app.foreground",
                                        "app.active", "app.resign", "app.terminate"}));
    // One from the launch, one when focus returns and one after the restore make three.
    EXPECT_EQ(activations, 3);
    EXPECT_EQ(app.menus(), (Strings{"Application", "Edit", "View", "Window"}));
    // The orientation follows the window's shape: 1024x768 is landscape, and the resize to 390x844
    // turns it to portrait with no other call.
    EXPECT_EQ(app.statusBarOrientation(), InterfaceOrientation::LandscapeLeft);
    window->setSize({390, 844});
    EXPECT_EQ(app.statusBarOrientation(), InterfaceOrientation::Portrait);
}

// Valid URLs are split by scheme between the settings handler and the desktop handler. Malformed
// ones reach neither, and the completion reports false.
TEST_F(ControllerTest, OpenURLRoutesSettingsAndDesktopURLsAndRefusesMalformedOnes) {
    auto& app = Application::sharedApplication();
    Strings settings, desktop;
    app.setSettingsPageHandler([&](const std::string& u) { return settings.push_back(u), true; });
    app.setDesktopURLHandler([&](const std::string& u) { return desktop.push_back(u), true; });
    struct Case {
        std::string url;
        bool ok;
    } cases[] = {
        {"app-settings:", true},
        {"https://example.org/a?b=c", true},
        {"mailto:someone@example.org", true},
        {"", false},
        {"no scheme here", false},
        {"http://bad url", false},
        {"1http://x", false},
        {std::string("x:a\nb"), false},
        {"x:" + std::string(9000, 'a'), false},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected answer, so a completion that never runs fails the
        // check. It is read right after the call, so the completion must run before openURL()
        // returns.
        bool result = !c.ok;
        app.openURL(c.url, {}, [&](bool ok) { result = ok; });
        EXPECT_EQ(result, c.ok) << c.url;
    }
    // Together the two lists hold exactly the three valid URLs, which shows that none of the six
    // malformed ones was passed on.
    EXPECT_EQ(settings, (Strings{"app-settings:"}));
    EXPECT_EQ(desktop, (Strings{"https://example.org/a?b=c", "mailto:someone@example.org"}));

    // Without a settings page nothing opens, and the completion hears so.
    app.setSettingsPageHandler({});
    bool result = true;
    app.openURL("app-settings:", {}, [&](bool ok) { result = ok; });
    EXPECT_FALSE(result);

    // Incoming URLs go to the delegate, malformed ones do not.
    auto delegate = std::make_shared<SpyDelegate>(log);
    // Launching again makes this delegate the receiver of incoming URLs. No window is needed for
    // that.
    app.launch(delegate, nullptr);
    EXPECT_TRUE(app.handleOpenURL("QuillmarkNew://"));
    EXPECT_FALSE(app.handleOpenURL("not a url"));
    EXPECT_EQ(entries("app.open"), (Strings{"app.open QuillmarkNew://"}));
    // The scheme is the text before the first colon with its letter case kept. With nothing before
    // the colon the result is empty.
    EXPECT_EQ(Application::schemeOfURL("QuillmarkToday://x"), "QuillmarkToday");
    EXPECT_EQ(Application::schemeOfURL("://x"), "");
    // A command line tool takes an argument that begins with a dash as an option and not as a URL,
    // so such a string must be refused.
    EXPECT_FALSE(Application::openWithXdgOpen("-x:option-injection"));
}

// Insets are given as top, left, bottom, right. The window is 844x390 with 44 covered at each side
// and 21 at the bottom, and a view gets only the part of those strips that lies over it.
TEST_F(ControllerTest, SafeAreaInsetsOfAViewAreTheWindowsInsetsItOverlaps) {
    auto a = spy("A");
    auto w = shownWindow(a, {844, 390});
    w->setSafeAreaInsets({0, 44, 21, 44});
    auto inner = std::make_shared<View>(Rect{20, 0, 400, 390});
    a->view()->addSubview(inner);
    EXPECT_EQ(safeAreaInsetsOfView(*a->view()), (EdgeInsets{0, 44, 21, 44}));
    // The view starts at x = 20, so 44 - 20 = 24 of the left strip covers it. It ends at 420, well
    // short of the right strip at 800, so that side is 0.
    EXPECT_EQ(safeAreaInsetsOfView(*inner), (EdgeInsets{0, 24, 21, 0}));
    View loose(Rect{0, 0, 10, 10});
    // A view that is in no window has nothing to overlap and gets zero insets.
    EXPECT_EQ(safeAreaInsetsOfView(loose), EdgeInsets{});

    // A view partly outside the window (sliding in during a pop) is covered only where the window's strips are.
    auto sliding = std::make_shared<View>(Rect{-500, 0, 844, 390});
    a->view()->addSubview(sliding);
    // The view spans -500 to 344, and the left inset is the strip's own width of 44, not the 544
    // measured from the view's left edge. Its right edge lies short of 800, so the right inset is
    // 0.
    EXPECT_EQ(safeAreaInsetsOfView(*sliding), (EdgeInsets{0, 44, 21, 0}));
    w->setSafeAreaInsets({});
    // With the window's insets cleared, being partly off screen must not produce an inset by
    // itself.
    EXPECT_EQ(safeAreaInsetsOfView(*sliding), EdgeInsets{});
}
