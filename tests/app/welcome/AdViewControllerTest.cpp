/*
 * Tests the promotional screen: its six-page image carousel, the choice of image names, and its
 * buttons. Each test sets language and device first, because titles and image names depend on
 * them, and then makes the screen from the registered definitions or directly. The fixture puts a
 * recording URL handler and a spy delegate around the screen, so opening an address and asking to
 * be closed can be told apart. Gestures and position checks use window coordinates, which exist
 * only once the screen has been presented and settled.
 */
#include "app/welcome/AdViewController.h"
#include "app/welcome/CarouselPageContentController.h"
#include "app/welcome/WelcomeScreens.h"

#include "WelcomeTestSupport.h"
#include "platform/ui/Image.h"
#include "platform/ui/controllers/BarButtonItem.h"
#include "platform/ui/controllers/NavigationController.h"
#include "platform/ui/controllers/NavigationItem.h"
#include "platform/ui/controllers/PageControl.h"
#include "platform/ui/controllers/Storyboard.h"

#include <gtest/gtest.h>

namespace {

using foundation::DeviceIdiom;

// The order matters: entry i is the base name of carousel page i. Device, language and "rounded"
// are added to it later, so these are not complete image names.
const std::vector<std::string> kBaseNames{"first ad",    "tasks", "themes light",
                                          "themes dark", "month", "widgets"};

class AdViewTest : public qmtest::WelcomeStage {
protected:
    // The base class sets up its stage before the storyboard is filled. The handler only records
    // the address and reports success, so no browser is started by a tap.
    void SetUp() override {
        WelcomeStage::SetUp();
        board = std::make_shared<ui::Storyboard>();
        registerWelcomeScreens(*board);
        ui::Application::sharedApplication().setDesktopURLHandler([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
    }
    // Returns null if the definition yields another type. The delegate is the fixture's spy, which
    // stays alive for the whole test.
    std::shared_ptr<AdViewController> makeAd() {
        auto ad = std::dynamic_pointer_cast<AdViewController>(
            board->instantiateViewControllerWithIdentifier("AdView"));
        if (ad)
            ad->setDelegate(spy);
        return ad;
    }
    // As the week root does it: full screen over a presenting root.
    std::shared_ptr<AdViewController> presentAd(ui::Size size, ui::EdgeInsets safeArea = {}) {
        // The root is kept in the fixture so that a test can ask later whether it still presents
        // the screen.
        root = std::make_shared<ui::ViewController>();
        show(root, size, safeArea);
        auto ad = makeAd();
        ad->setPreferredContentSize({400, 1000});
        ad->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
        EXPECT_TRUE(root->presentViewController(ad, false));
        // Presentation is not animated, but pending work still has to run before frames and child
        // pages can be read.
        settle();
        return ad;
    }
    // The dots are looked for among the page controller's direct subviews; null means that it has
    // none.
    static std::shared_ptr<ui::PageControl> dotsOf(ui::PageViewController& pvc) {
        for (auto& v : pvc.view()->subviews())
            if (auto dots = std::dynamic_pointer_cast<ui::PageControl>(v))
                return dots;
        return nullptr;
    }
    // Expects at least one shown controller. One that is not a carousel page gives 999, outside 0
    // to 5, so a comparison fails cleanly instead of dereferencing null.
    static uint64_t shownPage(ui::PageViewController& pvc) {
        auto* page = dynamic_cast<CarouselPageContentController*>(pvc.viewControllers().front().get());
        return page ? page->pageIndex() : 999;
    }

    std::shared_ptr<ui::Storyboard> board;
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<qmtest::SpyInfoDelegate> spy = std::make_shared<qmtest::SpyInfoDelegate>();
    std::vector<std::string> opened;
};

TEST_F(AdViewTest, ScreenDefinitionsMakeTheFourScreens) {
    EXPECT_TRUE(std::dynamic_pointer_cast<AdViewController>(
        board->instantiateViewControllerWithIdentifier("AdView")));
    EXPECT_TRUE(board->instantiateViewControllerWithIdentifier("InfoView"));
    EXPECT_TRUE(std::dynamic_pointer_cast<CarouselPageContentController>(
        board->instantiateViewControllerWithIdentifier("CarouselPageContentController")));
    auto pvc = std::dynamic_pointer_cast<ui::PageViewController>(
        board->instantiateViewControllerWithIdentifier("CarouselPageController"));
    ASSERT_TRUE(pvc);
    EXPECT_EQ(pvc->transitionStyle(), ui::PageViewControllerTransitionStyle::Scroll);
    EXPECT_EQ(pvc->navigationOrientation(), ui::PageViewControllerNavigationOrientation::Horizontal);
}

TEST_F(AdViewTest, CarouselHasSixPagesThatDoNotWrap) {
    languages({"en"});
    device(DeviceIdiom::Tablet);
    auto ad = presentAd({1024, 768});
    EXPECT_EQ(ad->arrPageImages(), kBaseNames);
    auto pvc = ad->PageViewController();
    ASSERT_TRUE(pvc);
    // The page controller must be embedded both ways, its view inside the carousel view and itself
    // as a child of the screen, and fill that view completely.
    EXPECT_TRUE(pvc->view()->isDescendantOfView(ad->carouselView().get()));
    EXPECT_EQ(pvc->parentViewController(), ad);
    EXPECT_EQ(pvc->view()->frame().size, ad->carouselView()->bounds().size);
    ASSERT_EQ(pvc->viewControllers().size(), 1u);
    EXPECT_EQ(shownPage(*pvc), 0u);
    EXPECT_EQ(ad->presentationCountForPageViewController(*pvc), 6);
    EXPECT_EQ(ad->presentationIndexForPageViewController(*pvc), 0);

    // Each page is checked with its neighbours. Page 0 has none before it and page 5 none after
    // it; for page 1 the image is "tasks iPadPro rounded" and the neighbours are 0 and 2.
    for (uint64_t i = 0; i < 6; ++i) {
        auto page = ad->viewControllerAtIndex(i);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->pageIndex(), i);
        EXPECT_EQ(page->imgFile(), kBaseNames[i] + " iPadPro rounded");
        auto before = std::dynamic_pointer_cast<CarouselPageContentController>(
            ad->viewControllerBeforeViewController(*pvc, *page));
        auto after = std::dynamic_pointer_cast<CarouselPageContentController>(
            ad->viewControllerAfterViewController(*pvc, *page));
        EXPECT_EQ(before == nullptr, i == 0) << i;
        EXPECT_EQ(after == nullptr, i == 5) << i;
        if (before) {
            EXPECT_EQ(before->pageIndex(), i - 1);
        }
        if (after) {
            EXPECT_EQ(after->pageIndex(), i + 1);
        }
    }
    // With six pages the last valid index is 5, so 6 is the first that must give null.
    EXPECT_FALSE(ad->viewControllerAtIndex(6));
    EXPECT_FALSE(ad->viewControllerAtIndex(UINT64_MAX));
    // A page whose index is out of range has no neighbour after it, and a stranger none at all.
    auto stray = std::make_shared<CarouselPageContentController>();
    // One more than this index wraps round to 0, a real page, so the range has to be checked on
    // the page's own index for the answer to be none.
    stray->setPageIndex(UINT64_MAX);
    EXPECT_FALSE(ad->viewControllerAfterViewController(*pvc, *stray));
    auto stranger = std::make_shared<ui::ViewController>();
    // A controller that is not a carousel page carries no index to step from.
    EXPECT_FALSE(ad->viewControllerBeforeViewController(*pvc, *stranger));
}

TEST_F(AdViewTest, SwipingLeafsThroughWithSixDotsAndStopsAtBothEnds) {
    languages({"en"});
    device(DeviceIdiom::Phone);
    auto ad = presentAd({390, 844}, {47, 0, 34, 0});
    auto pvc = ad->PageViewController();
    auto dots = dotsOf(*pvc);
    ASSERT_TRUE(dots);
    EXPECT_EQ(dots->numberOfPages(), 6);
    EXPECT_EQ(dots->currentPage(), 0);
    // A null target converts to window coordinates, the ones the drags are given in. The points
    // lie 40 inside the carousel's left and right edges at half its height.
    ui::Rect area = ad->carouselView()->convertRect(ad->carouselView()->bounds(), nullptr);
    ui::Point right{area.maxX() - 40, area.midY()}, left{area.x() + 40, area.midY()};

    drag(left, right); // nothing before the first page
    EXPECT_EQ(shownPage(*pvc), 0u);
    // Five swipes lead from page 0 to page 5. The sixth must change neither the page nor the dots.
    for (int turn = 1; turn <= 6; ++turn)
        drag(right, left); // the sixth swipe finds no page after the last
    EXPECT_EQ(shownPage(*pvc), 5u);
    EXPECT_EQ(dots->currentPage(), 5);
    drag(left, right);
    EXPECT_EQ(shownPage(*pvc), 4u);
    EXPECT_EQ(dots->currentPage(), 4);
}

// The name is the base, the device part, " NL" for Dutch, then " rounded". A tablet is always
// "iPadPro" here, even with a bottom inset of 20; a phone takes the 6.5 inch name when it has a
// notch and the 5.5 inch name otherwise.
TEST_F(AdViewTest, ImageNamesFollowDeviceNotchAndFirstLanguage) {
    struct Case {
        DeviceIdiom idiom;
        int version;
        double bottomInset;
        std::vector<std::string> languages;
        const char* locale;
        const char* expected;
    };
    // Each row varies few inputs at a time. For example, a phone on version 17 with no bottom
    // inset and nl-BE first gives "tasks iphone 5.5 inch NL rounded"; with an inset of 34 and only
    // "nl" it would be the 6.5 inch name.
    const Case cases[] = {
        {DeviceIdiom::Tablet, 17, 0, {"en"}, "en_GB", "tasks iPadPro rounded"},
        {DeviceIdiom::Tablet, 17, 20, {"nl-BE"}, "en_GB", "tasks iPadPro NL rounded"},
        {DeviceIdiom::Phone, 17, 34, {"en"}, "en_GB", "tasks iphone 6.5 inch rounded"},
        {DeviceIdiom::Phone, 17, 0, {"nl-BE", "en"}, "en_GB", "tasks iphone 5.5 inch NL rounded"},
        {DeviceIdiom::Phone, 11, 34, {"nl"}, "en_GB", "tasks iphone 6.5 inch NL rounded"},
        {DeviceIdiom::Phone, 10, 34, {"nl"}, "en_GB", "tasks iphone 5.5 inch NL rounded"}, // no notch before
                                                                                           // 11
        {DeviceIdiom::Phone, 17, 34, {"en-NL"}, "en_GB", "tasks iphone 6.5 inch NL rounded"}, // contains "NL"
        {DeviceIdiom::Phone, 17, 34, {"NL"}, "en_GB", "tasks iphone 6.5 inch NL rounded"},
        {DeviceIdiom::Phone, 17, 34, {"en", "nl"}, "en_GB", "tasks iphone 6.5 inch rounded"}, // only the
                                                                                              // first counts
        {DeviceIdiom::Phone, 17, 34, {"de-DE"}, "de_DE", "tasks iphone 6.5 inch rounded"},
        {DeviceIdiom::Phone, 17, 34, {}, "nl_NL", "tasks iphone 6.5 inch NL rounded"}, // no list: the locale
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        languages(c.languages, c.locale);
        device(c.idiom, c.version);
        // The screen is never put into this window. The bottom inset is found through the
        // application's window, so a visible one is enough.
        window = std::make_shared<ui::AppWindow>(ui::Size{390, 844}, 1.0);
        window->setSafeAreaInsets({0, 0, c.bottomInset, 0});
        window->makeKeyAndVisible();
        auto ad = std::make_shared<AdViewController>();
        EXPECT_EQ(ad->getDeviceSpecificName("tasks"), c.expected);
        // Dropping the window keeps its inset from reaching the next case.
        window.reset();
    }
}

TEST_F(AdViewTest, NotchNeedsVersionElevenAndABottomInsetInTheAppWindow) {
    device(DeviceIdiom::Phone, 17);
    auto ad = std::make_shared<AdViewController>();
    // Without a window there is no inset to read, and the answer is no rather than a failure.
    EXPECT_FALSE(ad->phoneHasNotch()); // no window at all
    window = std::make_shared<ui::AppWindow>(ui::Size{390, 844}, 1.0);
    window->setSafeAreaInsets({47, 0, 0, 0}); // a status bar on top is no notch
    window->makeKeyAndVisible();
    EXPECT_FALSE(ad->phoneHasNotch());
    window->setSafeAreaInsets({47, 0, 34, 0});
    EXPECT_TRUE(ad->phoneHasNotch());
    // The window still has its inset of 34, so the version alone turns the answer round.
    device(DeviceIdiom::Phone, 10);
    EXPECT_FALSE(ad->phoneHasNotch());
}

// A missing text or a missing part gives false. The last row shows that case is ignored for
// letters outside ASCII as well.
TEST_F(AdViewTest, TextContainsIgnoresCaseAndNeedsBothTexts) {
    struct Case {
        std::optional<std::string_view> text, part;
        bool expected;
    };
    const Case cases[] = {
        {"nl-BE", "nl", true},       {"en-NL", "nl", true},       {"NL", "nl", true},
        {"nl", "NL", true},          {"de-DE", "nl", false},      {"n", "nl", false},
        {std::nullopt, "nl", false}, {"nl", std::nullopt, false}, {"", "nl", false},
        {"nl", "", false},           {"ÄBC", "äb", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AdViewController::text_Contains(c.text, c.part), c.expected)
            << (c.text ? *c.text : "(none)") << " / " << (c.part ? *c.part : "(none)");
}

// The large title needs both conditions, a phone and a first language containing "nl". "en-NL"
// counts as well, since the language is searched as text and not parsed.
TEST_F(AdViewTest, DutchTitleIsBoldThirtyOneOnAPhoneOnly) {
    struct Case {
        DeviceIdiom idiom;
        std::vector<std::string> languages;
        bool big;
    };
    const Case cases[] = {
        {DeviceIdiom::Phone, {"nl-BE"}, true},
        {DeviceIdiom::Phone, {"en-NL"}, true},
        {DeviceIdiom::Phone, {"en"}, false},
        {DeviceIdiom::Tablet, {"nl-BE"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.languages.front());
        languages(c.languages);
        device(c.idiom);
        auto ad = makeAd();
        // The title label exists only after the view has loaded; no window is needed to read its
        // font.
        ad->loadViewIfNeeded();
        auto font = ad->titleLabel()->font();
        EXPECT_EQ(font == ui::Font::boldSystemFontOfSize(31), c.big);
        EXPECT_TRUE(font.isBold());
        // The pages take the NL images in the same cases on a phone, and on a tablet too.
        auto first = ad->viewControllerAtIndex(0);
        // Every language in the table except plain "en" contains "nl", so this one comparison
        // gives the expected answer for all four rows.
        EXPECT_EQ(first->imgFile().find(" NL rounded") != std::string::npos, c.languages.front() != "en")
            << first->imgFile();
    }
}

TEST_F(AdViewTest, OkOpensTheStoreAndKeepsTheScreen) {
    languages({"en"});
    device(DeviceIdiom::Phone);
    auto ad = presentAd({390, 844});
    tapView(ad->okButton());
    EXPECT_EQ(opened, std::vector<std::string>{AdViewController::promotedAppURL()});
    EXPECT_TRUE(ui::Application::isWellFormedURL(AdViewController::promotedAppURL()));
    // The delegate hears nothing, and it is the delegate that closes the screen, so the screen is
    // still presented after the tap.
    EXPECT_TRUE(spy->finished.empty());
    EXPECT_EQ(root->presentedViewController(), ad);

    // A desktop that cannot open addresses: the button does nothing.
    ui::Application::sharedApplication().setDesktopURLHandler(nullptr);
    tapView(ad->okButton());
    // The count stays at the one address from the first tap, and the screen stays up as well.
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(root->presentedViewController(), ad);
}

TEST_F(AdViewTest, CancelAndDoneTellTheDelegateWhichClosesTheScreen) {
    languages({"en"});
    device(DeviceIdiom::Tablet);
    // Makes the spy close the screen when it is told, as a real opener would. Without it the
    // checks for no presented controller would fail.
    spy->dismiss = true;
    auto ad = presentAd({1024, 768});
    EXPECT_EQ(ad->cancelButton()->currentTitle(), "Not now");
    tapView(ad->cancelButton());
    ASSERT_EQ(spy->finished.size(), 1u);
    EXPECT_EQ(spy->finished[0], ad.get());
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_TRUE(opened.empty());

    // Done, shown when the screen sits in a navigation controller.
    auto again = makeAd();
    // The root is free again after the first screen was closed, so it can present the second one
    // inside a navigation controller.
    auto nav = ui::NavigationController::initWithRootViewController(again);
    ASSERT_TRUE(root->presentViewController(nav, false));
    settle();
    auto done = again->navigationItem()->rightBarButtonItem();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->systemItem(), ui::BarButtonSystemItem::Done);
    // The bar item has a view to tap only once the bar has been built, hence the settle() above.
    ASSERT_TRUE(done->view());
    tapView(done->view());
    ASSERT_EQ(spy->finished.size(), 2u);
    EXPECT_EQ(spy->finished[1], again.get());
    EXPECT_FALSE(root->presentedViewController());
}

// Six base names, three device parts and two languages make 36 names. They are put together here
// without the screen's own code, and the first missing picture ends the test.
TEST_F(AdViewTest, EveryImageAPageCanAskForExists) {
    for (const auto& base : kBaseNames)
        for (const char* deviceName : {"iPadPro", "iphone 6.5 inch", "iphone 5.5 inch"})
            for (const char* language : {"", " NL"}) {
                std::string name = base + " " + deviceName + language + " rounded";
                auto image = ui::Image::imageNamed(name);
                ASSERT_TRUE(image) << name;
                // Tablet pictures are wider than high, phone pictures are not.
                bool tablet = std::string(deviceName) == "iPadPro";
                EXPECT_EQ(image->size().width > image->size().height, tablet) << name;
            }
}

TEST_F(AdViewTest, AMissingImageLeavesThePageEmpty) {
    auto page = std::dynamic_pointer_cast<CarouselPageContentController>(
        board->instantiateViewControllerWithIdentifier("CarouselPageContentController"));
    // Setting the name before the view is first asked for covers loading with a bad name; the
    // second call below covers changing it afterwards, which must show at once.
    page->setImgFile("no such picture rounded");
    page->view()->setFrame({0, 0, 300, 500});
    page->view()->layoutIfNeeded();
    ASSERT_TRUE(page->ivScreenImage());
    EXPECT_FALSE(page->ivScreenImage()->image());
    page->setImgFile("month iphone 5.5 inch rounded");
    EXPECT_TRUE(page->ivScreenImage()->image());
    // The dots below the image stay clear.
    EXPECT_LE(page->ivScreenImage()->frame().maxY(), 500 - CarouselPageContentController::DotsHeight);
}

// Draws the whole screen in five settings and checks the arrangement in window coordinates. On the
// first phone the Cancel button must end at or above 844 - 34 = 810, and the carousel must be
// higher than 0.45 * 844, about 380.
TEST_F(AdViewTest, RendersOnAPhoneAndATablet) {
    struct Case {
        DeviceIdiom idiom;
        std::vector<std::string> languages;
        ui::Size size;
        ui::EdgeInsets safe;
        foundation::Appearance appearance;
        double carouselShare; // of the window's height, at least
        const char* name;
    };
    const auto light = foundation::Appearance::Light, dark = foundation::Appearance::Dark;
    const Case cases[] = {
        {DeviceIdiom::Phone, {"nl-NL"}, {390, 844}, {47, 0, 34, 0}, light, 0.45, "ad_phone_nl"},
        {DeviceIdiom::Phone, {"en"}, {375, 667}, {20, 0, 0, 0}, light, 0.45, "ad_phone_small_en"},
        {DeviceIdiom::Phone, {"en"}, {844, 390}, {0, 47, 21, 47}, light, 0.4, "ad_phone_landscape_en"},
        {DeviceIdiom::Tablet, {"en"}, {1024, 768}, {}, light, 0.45, "ad_tablet_en"},
        {DeviceIdiom::Tablet, {"nl"}, {1024, 768}, {}, dark, 0.45, "ad_tablet_nl_dark"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        languages(c.languages);
        // The old scope must end before the new one begins. A plain assignment would build the new
        // object first and destroy the old one afterwards, so the old scope would end on top of
        // the new one.
        platform.reset();
        platform = std::make_unique<foundation::ScopedPlatform>(c.idiom, 17, c.appearance);
        auto ad = presentAd(c.size, c.safe);
        auto page = std::dynamic_pointer_cast<CarouselPageContentController>(
            ad->PageViewController()->viewControllers().front());
        ASSERT_TRUE(page && page->ivScreenImage());
        EXPECT_TRUE(page->ivScreenImage()->image()) << page->imgFile();
        // Everything on screen, nothing under the home indicator, the buttons below the carousel.
        ui::Rect cancel = ad->cancelButton()->convertRect(ad->cancelButton()->bounds(), nullptr);
        ui::Rect ok = ad->okButton()->convertRect(ad->okButton()->bounds(), nullptr);
        ui::Rect carousel = ad->carouselView()->convertRect(ad->carouselView()->bounds(), nullptr);
        ui::Rect title = ad->titleLabel()->convertRect(ad->titleLabel()->bounds(), nullptr);
        EXPECT_LE(cancel.maxY(), c.size.height - c.safe.bottom);
        EXPECT_TRUE(ok.maxY() <= cancel.y() ||
                    ok.maxX() <= cancel.x()); // above it, or beside it on a low screen
        EXPECT_LE(carousel.maxY(), ok.y());
        EXPECT_GE(title.y(), c.safe.top);
        EXPECT_GT(carousel.height(), c.size.height * c.carouselShare);
        cairo_surface_t* shot = render(c.name);
        // The screenshot is drawn in the middle of the carousel: not the plain background there.
        ui::Rect image = page->ivScreenImage()->convertRect(page->ivScreenImage()->bounds(), nullptr);
        // Rows are stride bytes apart and a pixel takes 4 bytes. The position is used directly as
        // a pixel index, so one point must equal one pixel in this picture.
        unsigned char* px = cairo_image_surface_get_data(shot) +
                            int(image.midY()) * cairo_image_surface_get_stride(shot) + int(image.midX()) * 4;
        // Only three equal channels at 0 or 255 count as background; a mid grey or any tinted
        // pixel passes.
        EXPECT_FALSE(px[0] == px[1] && px[1] == px[2] &&
                     (px[0] == 255 || px[0] == 0)); // not plain white or black
        // The screen is closed and the window dropped, so that the next case starts with a fresh
        // root at its own size.
        root->dismissViewControllerAnimated(false);
        settle();
        window.reset();
    }
}

} // namespace
