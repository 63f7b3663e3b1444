/*
 * Checks the windowless host from both ends: what it draws, read back as pixels or from a PNG, and
 * what it passes on, such as keys, text, compositions and clipboard use. Sizes and frames are
 * given in points while pixelAt takes device pixels, so at scale 2 the coordinates double. Frames
 * are made only when a test asks for one or lets the host run. The clipboard is shared by the
 * whole process, so the test that changes its provider also has to remove it.
 */
#include "platform/host/HeadlessHost.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Label.h"
#include "platform/ui/controls/Clipboard.h"
#include "platform/ui/controls/TextField.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

using namespace ui;

TEST(HeadlessHost, WritesTheWindowAsAPngAtItsScale) {
    uitest::TempDir dir;
    host::HeadlessHost host({100, 60}, 2);
    auto red = std::make_shared<View>(Rect{10, 10, 20, 20});
    red->setBackgroundColor(foundation::Color(1, 0, 0));
    host.window()->addSubview(red);
    auto label = std::make_shared<Label>(Rect{40, 10, 60, 20});
    label->setText("Hi");
    host.window()->addSubview(label);
    const auto path = (dir.path() / "shot.png").string();
    // No frame has been asked for so far, so writing the file has to bring the window's drawing up
    // to date itself.
    ASSERT_TRUE(host.writePNG(path));
    cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    // 100 by 60 points at scale 2 make 200 by 120 pixels.
    EXPECT_EQ(cairo_image_surface_get_width(png), 200);
    EXPECT_EQ(cairo_image_surface_get_height(png), 120);
    // The file holds the window's pixels.
    const auto pngPixel = [png](int x, int y) {
        // Rows are found by the stride, which may be larger than the width times four bytes; x
        // then counts whole 32-bit pixels.
        return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(png) +
                                                 y * cairo_image_surface_get_stride(png))[x];
    };
    // The top byte is masked off because a PNG loaded without alpha leaves it undefined. The
    // points lie in the red view, between the views, in the corner and in the label's area.
    for (auto [x, y] : {std::pair{30, 30}, std::pair{70, 30}, std::pair{5, 5}, std::pair{150, 40}})
        EXPECT_EQ(pngPixel(x, y) & 0xFFFFFF, host.pixelAt(x, y) & 0xFFFFFF) << x << "," << y;
    cairo_surface_destroy(png);
    EXPECT_EQ(host.pixelAt(30, 30), 0xFFFF0000u); // inside the red view (device pixels)
    EXPECT_EQ(host.pixelAt(70, 30), 0xFFFFFFFFu);   // the white window background
    bool inked = false;                              // the label left dark pixels somewhere
    // The label's frame in device pixels: x 80 to 200 and y 20 to 60. A low byte under 0x80 cannot
    // come from the white background.
    for (int y = 20; y < 60; ++y)
        for (int x = 80; x < 200; ++x)
            inked = inked || (host.pixelAt(x, y) & 0xFF) < 0x80;
    EXPECT_TRUE(inked);
    // Writing into a directory that does not exist must report failure by its result.
    EXPECT_FALSE(host.writePNG((dir.path() / "missing" / "x.png").string()));
}

TEST(HeadlessHost, FramesAreDrawnOnlyWhileSomethingChanges) {
    host::HeadlessHost host({100, 100}, 1);
    auto box = std::make_shared<View>(Rect{0, 0, 10, 10});
    host.window()->addSubview(box);
    host.runUntilIdle();
    const auto settled = host.framesDrawn();
    host.advance(10); // ten idle seconds
    EXPECT_EQ(host.framesDrawn(), settled);
    box->setAlpha(0.5);
    host.runUntilIdle();
    // However long the host runs until idle, one change costs one frame.
    EXPECT_EQ(host.framesDrawn(), settled + 1);
    View::animateWithDuration(0.5, 0, AnimationOptionCurveLinear, [&] { box->setFrame({50, 0, 10, 10}); });
    host.runUntilIdle();
    // The extra 1 takes off the frame drawn for the alpha change. Half a second should give about
    // 30 frames, and the bounds leave 5 either way.
    const auto animated = host.framesDrawn() - settled - 1;
    EXPECT_GE(animated, 25u); // about 60 frames a second for half a second
    EXPECT_LE(animated, 35u);
    EXPECT_FALSE(Animator::shared().isAnimating());
    host.advance(10);
    EXPECT_EQ(host.framesDrawn(), settled + 1 + animated);
}

TEST(HeadlessHost, KeysTextAndScrollingReachTheirHooks) {
    host::HeadlessHost host({100, 100}, 1);
    std::vector<std::string> got;
    host.window()->setKeyHandler([&](const KeyEvent& e) {
        got.push_back(e.key + (e.control ? "+ctrl" : ""));
        // The handler's answer becomes the result of key(): true for Left and false for T, though
        // both were delivered.
        return e.key == "Left";
    });
    host.window()->setTextInputHandler([&](const std::string& s) {
        got.push_back("text:" + s);
        return true;
    });
    EXPECT_TRUE(host.key({"Left", true, false, false, false}));
    EXPECT_FALSE(host.key({"T", true, false, true, false}));
    // The two bytes form one UTF-8 character and must reach the handler together as one string.
    EXPECT_TRUE(host.window()->sendText("\xC3\xA9"));
    EXPECT_FALSE(host.window()->sendScroll(-20, 0)); // no scroll hook set
    EXPECT_EQ(got, (std::vector<std::string>{"Left", "T+ctrl", "text:\xC3\xA9"}));
}

TEST(HeadlessHost, ShowsAWindowMadeElsewhere) {
    auto window = std::make_shared<Window>(Size{40, 30}, 1);
    window->setBackgroundColor(foundation::Color(0, 0, 1));
    host::HeadlessHost host(window);
    // The host shares the given window and does not copy it or make its own.
    EXPECT_EQ(host.window(), window);
    host.renderFrame();
    EXPECT_EQ(host.pixelAt(20, 15), 0xFF0000FFu);
}

namespace {

// A tall view that draws bands 1000 points high: red, green, blue, red, ...
class BandsView : public View {
public:
    using View::View;
    void drawRect(GraphicsContext& ctx, const Rect& rect) override {
        static const foundation::Color colours[] = {foundation::Color(1, 0, 0), foundation::Color(0, 1, 0),
                                                    foundation::Color(0, 0, 1)};
        // Over a rect 40,000 points high i runs from 0 to 39. The colour repeats every three
        // bands, so band 39 is red like band 0.
        for (int i = 0; i * 1000.0 < rect.height(); ++i) {
            ctx.setFillColor(colours[i % 3]);
            ctx.fillRect({0, i * 1000.0, rect.width(), 1000});
        }
        ++draws;
    }
    int draws = 0;
};

} // namespace

TEST(HeadlessHost, AViewTallerThanAnImageCanHoldDrawsWhatShows) {
    // 40,000 points at 2x is 80,000 pixels: more than any image surface holds.
    host::HeadlessHost host({200, 300}, 2);
    auto scroller = std::make_shared<View>(Rect{0, 0, 200, 300});
    // The small view clips the tall one and scrolls by moving its bounds origin, so only 300
    // points show at a time.
    scroller->setClipsToBounds(true);
    auto tall = std::make_shared<BandsView>(Rect{0, 0, 200, 40000});
    scroller->addSubview(tall);
    host.window()->addSubview(scroller);
    struct Case {
        double offset;
        uint32_t top, bottom; // device pixels at window y 10 and 290 points
    } cases[] = {
        {0, 0xFFFF0000u, 0xFFFF0000u},
        {950, 0xFFFF0000u, 0xFF00FF00u},     // a band edge in view
        {20900, 0xFF0000FFu, 0xFFFF0000u},   // bands 20 (blue) and 21 (red)
        {39700, 0xFFFF0000u, 0xFFFF0000u},   // the last band, to the very end
    };
    for (const auto& c : cases) {
        // With offset 950 the window's y 10 shows content at 960, in the red band 0, and y 290
        // shows 1240, in the green band 1.
        scroller->setBounds({0, c.offset, 200, 300});
        host.renderFrame();
        EXPECT_EQ(host.pixelAt(100, 20), c.top) << "offset " << c.offset;
        EXPECT_EQ(host.pixelAt(100, 580), c.bottom) << "offset " << c.offset;
    }
    // There are four offsets and one frame for each, so fewer than four draws would mean an old
    // drawing was reused.
    EXPECT_GE(tall->draws, 4) << "drawn for each frame, not cached whole";
}

TEST(HeadlessHost, AnInputMethodsCompositionShowsMarkedUntilCommitted) {
    host::HeadlessHost host({300, 100}, 1);
    auto field = std::make_shared<TextField>(Rect{10, 10, 280, 30});
    host.window()->addSubview(field);
    // Without a first responder the composition has no place to go, and the call says so.
    EXPECT_FALSE(host.textEditing("に")) << "nobody is typing yet";
    ASSERT_TRUE(field->becomeFirstResponder());
    host.text("Tokyo ");
    EXPECT_TRUE(host.textEditing("に"));
    // Each call replaces the composition so far: the marked text becomes the new string, not both
    // joined.
    EXPECT_TRUE(host.textEditing("にほん"));
    EXPECT_EQ(field->markedText(), "にほん");
    EXPECT_EQ(field->text(), "Tokyo ") << "composition is not text yet";
    // Committed text takes the place of the composition, which is why nothing stays marked.
    host.text("日本");
    EXPECT_EQ(field->markedText(), "");
    EXPECT_EQ(field->text(), "Tokyo 日本");
    host.textEditing("x");
    host.textEditing(""); // the composition was dropped
    EXPECT_EQ(field->markedText(), "");
    EXPECT_EQ(field->text(), "Tokyo 日本");
}

TEST(HeadlessHost, CopyAndPasteGoThroughTheInstalledClipboardProvider) {
    host::HeadlessHost host({300, 100}, 1);
    auto field = std::make_shared<TextField>(Rect{10, 10, 280, 30});
    host.window()->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    // A desktop clipboard stand-in, installed the way the SDL host installs its own.
    std::optional<std::string> desktop = "from elsewhere";
    int reads = 0, writes = 0;
    auto& board = Clipboard::generalPasteboard();
    // Both functions capture the locals by reference, so they must be removed before this test
    // returns. The comma expressions count the call first and then do the work.
    board.setProvider([&] { return ++reads, desktop; }, [&](const std::string& t) { ++writes, desktop = t; });
    field->paste();
    EXPECT_EQ(field->text(), "from elsewhere");
    EXPECT_GE(reads, 1);
    // The arguments are start and end: "from " fills 0 to 4, and 14 is the length of the text, so
    // "elsewhere" is selected.
    field->setSelectedRange(5, 14);
    field->copy();
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(desktop, "elsewhere");
    desktop.reset(); // the desktop holds no text: paste changes nothing
    field->paste();
    EXPECT_EQ(field->text(), "from elsewhere");
    // Empty functions remove the provider. Without this the shared board would go on calling
    // functions whose variables no longer exist.
    board.setProvider({}, {});
    board.setString("memory");
    EXPECT_EQ(board.string(), "memory") << "back to the in-memory board";
    // The count is unchanged, so setString no longer went through the removed provider.
    EXPECT_EQ(writes, 1);
}
