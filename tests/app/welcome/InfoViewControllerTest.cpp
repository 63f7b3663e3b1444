/*
 * Tests the text screen used for the welcome message and the release notes: a heading and a long
 * text in a scroll view, with a Done button that tells a delegate. The fixture makes the screen
 * from its registered definition, fills in localized texts and hands it the spy. A test must
 * therefore choose the language before it calls makeInfo(). Most checks concern wrapping: the
 * text's width limit follows the device and window, and its height and the scroll range follow
 * from that limit.
 */
#include "app/welcome/InfoViewController.h"
#include "app/welcome/WelcomeScreens.h"

#include "WelcomeTestSupport.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/ui/controllers/BarButtonItem.h"
#include "platform/ui/controllers/NavigationController.h"
#include "platform/ui/controllers/NavigationItem.h"
#include "platform/ui/controllers/Storyboard.h"

#include <gtest/gtest.h>

namespace {

using foundation::DeviceIdiom;

class InfoViewTest : public qmtest::WelcomeStage {
protected:
    // "InfoView" from the screen definitions with the welcome texts, inside a navigation controller.
    std::shared_ptr<InfoViewController> makeInfo(bool preferredSize = true) {
        auto board = std::make_shared<ui::Storyboard>();
        registerWelcomeScreens(*board);
        auto info = std::dynamic_pointer_cast<InfoViewController>(
            board->instantiateViewControllerWithIdentifier("InfoView"));
        if (!info)
            return nullptr;
        info->setTitleToDisplay(foundation::localizedString("WELCOME_TITLE"));
        info->setHeadingToDisplay(foundation::localizedString("WELCOME_HEADING"));
        info->setTextToDisplay(foundation::localizedString("WELCOME_MESSAGE"));
        info->setDelegate(spy);
        if (preferredSize)
            info->setPreferredContentSize({400, 1000});
        return info;
    }
    // The screen takes its delegate as a weak pointer, so the fixture has to own the spy for the
    // length of a test.
    std::shared_ptr<qmtest::SpyInfoDelegate> spy = std::make_shared<qmtest::SpyInfoDelegate>();
};

TEST_F(InfoViewTest, ShowsTheThreeTextsAndDoneTellsTheDelegate) {
    languages({"de"});
    device(DeviceIdiom::Phone);
    auto info = makeInfo();
    ASSERT_TRUE(info);
    // The title is shown by the navigation bar and Done sits in it, so the screen is tested inside
    // a navigation controller.
    auto nav = ui::NavigationController::initWithRootViewController(info);
    show(nav, {390, 844});

    EXPECT_EQ(nav->navigationBar()->topItem()->title(), "Willkommen");
    EXPECT_EQ(info->headingLabel()->text(), "Deine Woche wie in einem Papierkalender");
    EXPECT_EQ(info->textLabel()->text(), foundation::localizedString("WELCOME_MESSAGE"));
    EXPECT_TRUE(info->headingLabel()->isDescendantOfView(info->scrollview().get()));
    EXPECT_TRUE(info->textLabel()->isDescendantOfView(info->scrollview().get()));
    // The heading starts below the translucent bar and the text below the heading.
    ui::Rect bar = nav->navigationBar()->convertRect(nav->navigationBar()->bounds(), nullptr);
    ui::Rect heading = info->headingLabel()->convertRect(info->headingLabel()->bounds(), nullptr);
    ui::Rect text = info->textLabel()->convertRect(info->textLabel()->bounds(), nullptr);
    EXPECT_GE(heading.y(), bar.maxY());
    EXPECT_GE(text.y(), heading.maxY());

    auto done = info->navigationItem()->rightBarButtonItem();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->systemItem(), ui::BarButtonSystemItem::Done);
    // Showing the screen alone must not report it as finished; only the tap below may.
    EXPECT_TRUE(spy->finished.empty());
    ASSERT_TRUE(done->view());
    tapView(done->view());
    ASSERT_EQ(spy->finished.size(), 1u);
    EXPECT_EQ(spy->finished[0], info.get());
}

TEST_F(InfoViewTest, DoneWithoutADelegateDoesNothing) {
    languages({"en"});
    device(DeviceIdiom::Tablet);
    auto info = makeInfo();
    // Replaces the spy that makeInfo() set, first with an empty pointer and later with one whose
    // owner is gone. Both calls to doneAction() must simply return, and the fixture's spy must
    // stay untouched.
    info->setDelegate(std::weak_ptr<InfoViewDelegate>());
    show(ui::NavigationController::initWithRootViewController(info), {1024, 768});
    info->doneAction();
    auto temporary = std::make_shared<qmtest::SpyInfoDelegate>();
    info->setDelegate(temporary);
    temporary.reset(); // the opener is gone
    info->doneAction();
    EXPECT_TRUE(spy->finished.empty());
}

// The limit is the usable width less 40. That is 400 - 40 = 360 for the sheet, 1024 - 40 = 984
// without a preferred size, and 390 - 40 = 350 on a phone, where the preferred 400 is not used.
TEST_F(InfoViewTest, WrapWidthFollowsTheDeviceAndTheScreen) {
    struct Case {
        DeviceIdiom idiom;
        ui::Size window;
        bool preferredSize;
        double expected;
    };
    const Case cases[] = {
        {DeviceIdiom::Tablet, {1024, 768}, true, 360},  // the sheet's preferred width
        {DeviceIdiom::Tablet, {1024, 768}, false, 984}, // no preferred size: the screen
        {DeviceIdiom::Tablet, {300, 600}, true, 260},   // a sheet squeezed by a small window
        {DeviceIdiom::Phone, {390, 844}, true, 350},    // a phone ignores the preferred size
        {DeviceIdiom::Phone, {844, 390}, true, 804},
    };
    languages({"en"});
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.window.width << "x" << c.window.height);
        device(c.idiom);
        auto info = makeInfo(c.preferredSize);
        show(ui::NavigationController::initWithRootViewController(info), c.window);
        EXPECT_DOUBLE_EQ(info->textLabel()->preferredMaxLayoutWidth(), c.expected);
        EXPECT_LE(info->textLabel()->frame().width(), c.expected);
        // The label must also make use of the limit: with 360 it has to be wider than 300.
        EXPECT_GT(info->textLabel()->frame().width(), c.expected - 60); // wrapped, not a narrow column
        // Each case needs a window of its own size, so the old one is dropped first.
        window.reset();
    }
}

TEST_F(InfoViewTest, TurningThePhoneRewrapsTheText) {
    languages({"nl"});
    device(DeviceIdiom::Phone);
    auto info = makeInfo();
    show(ui::NavigationController::initWithRootViewController(info), {390, 844});
    auto text = info->textLabel();
    // Kept to compare with the height after turning, and after turning back.
    double portraitHeight = text->frame().height();
    EXPECT_DOUBLE_EQ(text->preferredMaxLayoutWidth(), 350);
    // The long text needs scrolling in portrait.
    EXPECT_GT(info->scrollview()->maximumContentOffsetY(), 0);

    window->setFrame({0, 0, 844, 390});
    settle();
    EXPECT_DOUBLE_EQ(text->preferredMaxLayoutWidth(), 804);
    // The limit grows from 350 to 804, so the text needs roughly 350 / 804, or 44 percent, of its
    // old height. The factor 0.6 leaves room for line breaks and paragraph ends.
    EXPECT_LT(text->frame().height(), portraitHeight * 0.6);
    EXPECT_GT(text->frame().width(), 700);
    // The whole text can be scrolled into view.
    auto scroll = info->scrollview();
    // The requested offset lies far beyond the end on purpose; what is then read back is where the
    // view really stopped.
    scroll->setContentOffset({0, 1e6});
    EXPECT_GE(scroll->contentOffset().y + scroll->frame().height(), text->frame().maxY());

    window->setFrame({0, 0, 390, 844});
    settle();
    EXPECT_DOUBLE_EQ(text->preferredMaxLayoutWidth(), 350);
    // The height must be exactly the first one again, so nothing of the landscape layout may
    // remain.
    EXPECT_DOUBLE_EQ(text->frame().height(), portraitHeight);
}

TEST_F(InfoViewTest, TextsChangedAfterLoadingAreShown) {
    languages({"en"});
    device(DeviceIdiom::Tablet);
    auto info = makeInfo();
    show(ui::NavigationController::initWithRootViewController(info), {1024, 768});
    double before = info->textLabel()->frame().height();
    // The view is loaded by now, so these setters have to reach the labels themselves. settle()
    // runs the new layout before the height is compared.
    info->setTitleToDisplay(foundation::localizedString("WELCOME_TITLE"));
    info->setHeadingToDisplay(foundation::localizedString("RELEASE_NOTES_HEADING"));
    info->setTextToDisplay("Short.");
    settle();
    EXPECT_EQ(info->headingLabel()->text(), "What's new");
    EXPECT_EQ(info->textLabel()->text(), "Short.");
    EXPECT_LT(info->textLabel()->frame().height(), before);
}

TEST_F(InfoViewTest, RendersOnAPhoneAndATabletSheet) {
    languages({"en"});
    device(DeviceIdiom::Phone);
    auto info = makeInfo();
    show(ui::NavigationController::initWithRootViewController(info), {390, 844}, {47, 0, 34, 0});
    render("info_phone_welcome");

    device(DeviceIdiom::Tablet);
    auto notes = makeInfo();
    notes->setHeadingToDisplay(foundation::localizedString("RELEASE_NOTES_HEADING"));
    notes->setTextToDisplay(foundation::localizedString("RELEASE_NOTES_MESSAGE"));
    auto nav = ui::NavigationController::initWithRootViewController(notes);
    // The navigation controller is what gets presented, so the sheet's size and style have to be
    // set on it and not only on the screen inside.
    nav->setPreferredContentSize({400, 1000});
    nav->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    auto base = std::make_shared<ui::ViewController>();
    show(base, {1024, 1366});
    ASSERT_TRUE(base->presentViewController(nav, false));
    settle();
    cairo_surface_t* shot = render("info_tablet_release_notes");
    // Text is drawn: some dark pixels inside the sheet's text column.
    ui::Rect text = notes->textLabel()->convertRect(notes->textLabel()->bounds(), nullptr);
    // The text must have a real height first, otherwise the loop below would have next to nothing
    // to count.
    ASSERT_GT(text.height(), 40);
    int dark = 0;
    unsigned char* data = cairo_image_surface_get_data(shot);
    int stride = cairo_image_surface_get_stride(shot);
    // Goes through the text's rectangle in window coordinates, taking one point as one pixel of 4
    // bytes. A pixel is dark when its first three bytes are all below 100, and more than 200 of
    // them are needed so that a few stray ones do not pass as text.
    for (int y = int(text.y()); y < int(text.maxY()); ++y)
        for (int x = int(text.x()); x < int(text.maxX()); ++x) {
            auto* px = data + y * stride + x * 4;
            if (px[0] < 100 && px[1] < 100 && px[2] < 100)
                ++dark;
        }
    EXPECT_GT(dark, 200);
}

} // namespace

namespace {

// Guards layout and scrolling for a text far longer than the window. 700 paragraphs in more than
// 40000 points means over 57 points for each, its blank line included.
TEST_F(InfoViewTest, AHugeTextIsLaidOutAndScrollsToItsEnd) {
    languages({"en"});
    device(DeviceIdiom::Phone);
    auto info = makeInfo();
    std::string huge;
    for (int i = 0; i < 700; ++i)
        huge +=
            "Paragraph " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog, twice.\n\n";
    info->setTextToDisplay(huge);
    show(ui::NavigationController::initWithRootViewController(info), {390, 844});
    auto scroll = info->scrollview();
    EXPECT_GT(info->textLabel()->frame().height(), 40000);
    // The offset is again far too large, and the view must stop where its lower edge meets the end
    // of the text plus the bottom inset, to within one point.
    scroll->setContentOffset({0, 1e9});
    EXPECT_NEAR(scroll->contentOffset().y + scroll->frame().height(),
                info->textLabel()->frame().maxY() + scroll->contentInset().bottom, 1);
    // Drawing it is not checked here: a view taller than a drawing surface can be (32767
    // pixels) is not drawn at all by the toolkit yet.
    EXPECT_EQ(cairo_surface_status(render("info_phone_huge_end")), CAIRO_STATUS_SUCCESS);
}

} // namespace
