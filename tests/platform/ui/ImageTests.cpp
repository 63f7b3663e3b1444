/*
 * A fixture builds a throwaway resources folder of small pictures, points QM_RESOURCES_DIR at it,
 * and the tests then ask for images by name. Each picture has its own telling size, so most checks
 * compare sizes to learn which file was picked. The last test passes a loaded image to an
 * ImageView and reads back the recorded drawing calls, so no real surface is needed.
 */
#include "platform/ui/ImageView.h"
#include "platform/ui/RecordingGraphicsContext.h"

#include "UiTestSupport.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace ui;

namespace {

// Paints one flat colour over the whole surface. The context goes before the file is written,
// while the surface needs its own destroy because the two are counted separately.
void writePng(const std::filesystem::path& path, int w, int h) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0.2, 0.4, 0.8);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
}

// A resources folder of its own, visible through QM_RESOURCES_DIR for the test.
class ImageResources : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("QM_RESOURCES_DIR");
        // The value is copied into a string because the pointer from getenv may not survive the
        // setenv below. An empty optional means the variable was not set at all, which TearDown
        // must restore differently.
        m_old = old ? std::optional<std::string>(old) : std::nullopt;
        auto images = m_dir.path() / "images" / "pages";
        std::filesystem::create_directories(images);
        writePng(images / "left page_blue.png", 30, 20);
        writePng(images / "tiny@2x.png", 8, 4);
        writePng(images / "paper.png", 10, 10);
        // Twice the side of paper.png, so the size alone tells the dark variant from the plain
        // one.
        writePng(images / "paper@dark.png", 20, 20);
        std::ofstream(images / "Page Left.svg")
            << "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='10'><rect width='40' height='10' "
               "fill='red'/></svg>";
        GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 12, 6);
        gdk_pixbuf_fill(pixbuf, 0x336699ff);
        gdk_pixbuf_save(pixbuf, (images / "photo.jpg").c_str(), "jpeg", nullptr, nullptr);
        g_object_unref(pixbuf);
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // a test looks for them.
        std::ofstream(images / "broken.png") << "not a png at all";
        std::ofstream(images / "empty.svg") << "";
        setenv("QM_RESOURCES_DIR", m_dir.path().c_str(), 1);
    }
    void TearDown() override {
        if (m_old)
            setenv("QM_RESOURCES_DIR", m_old->c_str(), 1);
        else
            unsetenv("QM_RESOURCES_DIR");
    }
    // As a fixture member it outlives TearDown, so the variable stops naming the folder before the
    // folder is removed.
    uitest::TempDir m_dir;
    std::optional<std::string> m_old;
};

} // namespace

TEST_F(ImageResources, NamesResolveWithOrWithoutExtension) {
    struct Case {
        std::string name;
        Size size;
    };
    const Case cases[] = {
        {"left page_blue.png", {30, 20}}, {"left page_blue", {30, 20}}, {"Page Left", {40, 10}},
        {"Page Left.svg", {40, 10}},      {"photo", {12, 6}},           {"tiny", {4, 2}}, // @2x: two pixels a point
        {"tiny.png", {4, 2}},
    };
    for (const auto& c : cases) {
        auto image = Image::imageNamed(c.name);
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(image->size(), c.size) << c.name;
    }
    // Both pointers live until the comparison ends, so the second lookup happens while the first
    // image is still held.
    EXPECT_EQ(Image::imageNamed("left page_blue"), Image::imageNamed("left page_blue")); // cached while alive
}

TEST_F(ImageResources, DarkAppearancePrefersADarkVariant) {
    EXPECT_EQ(Image::imageNamed("paper.png")->size(), (Size{10, 10}));
    foundation::ScopedPlatform dark(foundation::DeviceIdiom::Tablet, 17, foundation::Appearance::Dark);
    EXPECT_EQ(Image::imageNamed("paper.png")->size(), (Size{20, 20}));
    EXPECT_EQ(Image::imageNamed("paper")->size(), (Size{20, 20}));
    EXPECT_EQ(Image::imageNamed("tiny")->size(), (Size{4, 2})); // no dark variant: the plain one
}

TEST_F(ImageResources, MissingOrBrokenImagesGiveNoImage) {
    // Failure is a null result for a missing file, for content that does not decode, for a path
    // that climbs out of the folder, and for an extension that differs from the one on disk.
    for (const char* name : {"no such image", "broken.png", "broken", "empty.svg", "", "../../etc/passwd",
                             "left page_blue.gif"})
        EXPECT_EQ(Image::imageNamed(name), nullptr) << name;
    EXPECT_EQ(Image::imageWithContentsOfFile((m_dir.path() / "nothing.png").string()), nullptr);
}

TEST_F(ImageResources, ImageViewDrawsByContentModeAndSizesToItsImage) {
    auto view = std::make_shared<ImageView>(Image::imageNamed("left page_blue"));
    EXPECT_EQ(view->frame(), (Rect{0, 0, 30, 20}));
    EXPECT_EQ(view->intrinsicContentSize(), (Size{30, 20}));
    view->setFrame({0, 0, 100, 100});
    view->setContentMode(ContentMode::ScaleAspectFit);
    RecordingGraphicsContext ctx;
    view->drawRect(ctx, view->bounds());
    auto images = ctx.callsOf(RecordingGraphicsContext::Op::Image);
    ASSERT_EQ(images.size(), 1u);
    // The scale is the smaller of 100/30 and 100/20, so 3.33. The height becomes 20 * 3.33 = 66.7
    // and the spare 33.3 is split above and below, giving y = 16.7.
    EXPECT_NEAR(images[0].rect.y(), 50 - 100.0 / 3, 1e-9);
    EXPECT_NEAR(images[0].rect.height(), 200.0 / 3, 1e-9);
    EXPECT_EQ(images[0].rect.x(), 0);
    EXPECT_EQ(images[0].rect.width(), 100);
    EXPECT_EQ(images[0].text, "left page_blue.png");

    view->setImage(nullptr); // no image: nothing drawn, no intrinsic size
    // A new recorder, since ctx still holds the image call from before.
    RecordingGraphicsContext empty;
    view->drawRect(empty, view->bounds());
    EXPECT_TRUE(empty.calls().empty());
    EXPECT_EQ(view->intrinsicContentSize().width, NoIntrinsicMetric);
}
