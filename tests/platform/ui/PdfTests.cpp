/*
 * Checks PDF output end to end, from drawing calls to the bytes of the finished file. The first
 * test draws one view tree to an image surface, then to a PDF, then to an image again, and uses
 * the pdftotext and pdfimages command-line tools to prove that the PDF holds text and paths rather
 * than pictures. The second covers failure and cleanup: a document needs a writable path, and only
 * finish() leaves a file in the folder. Each test works in its own temporary folder.
 */
#include "platform/ui/BezierPath.h"
#include "platform/ui/CairoGraphicsContext.h"
#include "platform/ui/Label.h"
#include "platform/ui/PdfDocument.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <numbers>

using namespace ui;

namespace {

// Runs the command through the shell and collects its standard output until fread returns 0. The
// exit status is dropped and a failed popen gives an empty string, so callers must check for
// content that only a successful run prints.
std::string output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

// A view that draws a few small round markers, which the screen stamps from cached pixels.
class Dots : public View {
public:
    void drawRect(GraphicsContext& ctx, const Rect&) override {
        ctx.setFillColor(foundation::Color(0.2, 0.6, 0.2));
        ctx.setStrokeColor(foundation::Color(0, 0, 0));
        for (int i = 0; i < 4; ++i) {
            // Centres fall at x = 10, 30, 50 and 70 with radius 4, so all four dots fit the 100 by
            // 20 frame the test gives this view.
            auto dot = BezierPath::bezierPathWithArcCenter({10.0 + 20 * i, 10}, 4, 0, 2 * std::numbers::pi, true);
            dot.setLineWidth(1);
            ctx.fillAndStrokePath(dot);
        }
    }
};

} // namespace

TEST(PdfDocument, ViewsWithCachedDrawingsGoIntoThePdfAsTextAndPaths) {
    uitest::TempDir dir;
    auto window = std::make_shared<Window>(Size{300, 200}, 1.0);
    auto label = std::make_shared<Label>();
    label->setText("Written on paper");
    label->setFrame({20, 20, 260, 30});
    window->addSubview(label);
    auto dots = std::make_shared<Dots>();
    dots->setFrame({20, 100, 100, 20});
    window->addSubview(dots);
    window->layoutIfNeeded();

    // A screen frame at the PDF's own scale: every view now holds its drawing as an image.
    auto frame = [&] {
        cairo_surface_t* surface = CairoGraphicsContext::createImageSurface({300, 200}, 1.0);
        cairo_t* cr = cairo_create(surface);
        {
            // The inner scope ends the graphics context before cairo_destroy releases the cairo_t
            // it draws on.
            CairoGraphicsContext ctx(cr, 1.0);
            window->drawViewHierarchy(ctx);
        }
        cairo_destroy(cr);
        // Cairo requires a flush before the pixel data is read directly.
        cairo_surface_flush(surface);
        // Copies stride times 200 rows, because the surface and its data are destroyed before the
        // lambda returns.
        std::string pixels(reinterpret_cast<const char*>(cairo_image_surface_get_data(surface)),
                           size_t(cairo_image_surface_get_stride(surface)) * 200);
        cairo_surface_destroy(surface);
        return pixels;
    };
    // This frame must come before the PDF is drawn: it fills the cached drawings that the PDF must
    // not pick up, and it is the reference for the last check.
    const std::string before = frame();

    const std::string path = (dir.path() / "page.pdf").string();
    std::string error;
    auto document = PdfDocument::create(path, {300, 200}, error);
    ASSERT_TRUE(document) << error;
    window->drawViewHierarchy(document->context());
    ASSERT_TRUE(document->finish(error)) << error;

    EXPECT_NE(output("pdftotext '" + path + "' -").find("Written on paper"), std::string::npos)
        << "the label's text must be text in the PDF, not its cached pixels";
    // pdfimages lists a header of two lines and then one line per image.
    const std::string images = output("pdfimages -list '" + path + "'");
    // Two newlines mean the header alone, so no images. A tool that failed to run would print
    // nothing, count 0 and fail here too.
    EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 2) << images;
    EXPECT_EQ(frame(), before) << "the screen's next frame is unchanged";
}

TEST(PdfDocument, AFileThatCannotBeWrittenIsToldAndLeavesNothing) {
    uitest::TempDir dir;
    std::string error;
    EXPECT_FALSE(PdfDocument::create((dir.path() / "missing" / "a.pdf").string(), {100, 100}, error));
    EXPECT_NE(error.find("missing/a.pdf"), std::string::npos) << error;
    error.clear();
    // The path is the existing folder itself, which must be refused with a message that says so.
    EXPECT_FALSE(PdfDocument::create(dir.path().string(), {100, 100}, error));
    EXPECT_NE(error.find("folder"), std::string::npos) << error;

    {
        // Given up before finishing: no file, no temporary one.
        auto abandoned = PdfDocument::create((dir.path() / "b.pdf").string(), {100, 100}, error);
        ASSERT_TRUE(abandoned);
        abandoned->context().fillRect({0, 0, 10, 10});
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    auto document = PdfDocument::create((dir.path() / "c.pdf").string(), {100, 100}, error);
    ASSERT_TRUE(document);
    // Two endPage() calls followed by finish() give exactly two pages, so finish() adds no empty
    // third one.
    document->endPage();
    document->endPage();
    ASSERT_TRUE(document->finish(error)) << error;
    EXPECT_EQ(document->pageCount(), 2);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"c.pdf"});
}
