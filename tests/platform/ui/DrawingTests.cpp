/*
 * Checks drawing in two ways: a recording context whose calls are compared by geometry, colour and
 * width, and a Cairo context whose image surface is read back pixel by pixel. Tests state
 * positions in points but read results in device pixels, so a coordinate passed to pixelAt is the
 * point multiplied by the canvas scale. Where exact pixels can't be demanded, the same shape is
 * drawn again with plain Cairo calls, and both the largest and the average channel difference are
 * bounded. The later tests use whole views, comparing snapshots with direct drawing and counting
 * drawRect calls to see which views were skipped.
 */
#include "platform/foundation/Platform.h"
#include "platform/ui/CairoGraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/RecordingGraphicsContext.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/View.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace ui;
using foundation::Color;
using Op = RecordingGraphicsContext::Op;

namespace {

// Un-premultiplied 8-bit channels of one device pixel.
struct Pixel {
    int r, g, b, a;
};
// Expects a 32-bit premultiplied ARGB surface and does no bounds check, so x and y must lie inside
// it. The stride counts bytes, so the row is found on the byte pointer before the cast to 32-bit
// pixels. Half-transparent red stored as 0x80800000 has a = 128 and comes back as r = 128 * 255 /
// 128 = 255.
Pixel pixelAt(cairo_surface_t* s, int x, int y) {
    // Cairo may still hold pending drawing; it must be flushed before the memory is read directly.
    cairo_surface_flush(s);
    auto* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    uint32_t v = reinterpret_cast<uint32_t*>(row)[x];
    int a = int(v >> 24);
    // A fully transparent pixel has no colour to recover, and the test on a keeps it from dividing
    // by zero.
    auto un = [&](int c) { return a ? c * 255 / a : 0; };
    return {un(int((v >> 16) & 255)), un(int((v >> 8) & 255)), un(int(v & 255)), a};
}

// Owns the surface and the cr. The context draws through the same cr, so a test can set a
// transform or clip with plain Cairo calls and have ctx draw under it.
struct CairoCanvas {
    cairo_surface_t* surface;
    cairo_t* cr;
    std::unique_ptr<CairoGraphicsContext> ctx;
    CairoCanvas(Size size, double scale) {
        surface = CairoGraphicsContext::createImageSurface(size, scale);
        cr = cairo_create(surface);
        ctx = std::make_unique<CairoGraphicsContext>(cr, scale);
    }
    ~CairoCanvas() {
        // Members are destroyed after the destructor body, so without this reset the context would
        // outlive the cr it was built on.
        ctx.reset();
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
};

} // namespace

TEST(Drawing, RecordingKeepsGeometryColoursAndLineWidths) {
    RecordingGraphicsContext ctx;
    ctx.translate(10, 5);
    {
        // Saves the state here and restores it at the closing brace, which ends the inner
        // translation, colours and width together.
        ScopedGState state(ctx);
        ctx.translate(100, 0);
        ctx.setFillColor(Color(1, 0, 0));
        ctx.setStrokeColor(Color(0, 0, 1));
        auto circle = BezierPath::bezierPathWithArcCenter({3, 3}, 2, 0, 2 * std::numbers::pi, true);
        circle.setLineWidth(0.5);
        ctx.fillAndStrokePath(circle);
    }
    ctx.setStrokeColor(Color(0, 1, 0));
    ctx.setLineWidth(0.5);
    ctx.strokeLine({0, 12}, {50, 12});

    auto fills = ctx.callsOf(Op::FillAndStrokePath);
    ASSERT_EQ(fills.size(), 1u);
    // The circle's box starts at (1, 1) and is 4 wide: x = 10 + 100 + 1 = 111, y = 5 + 0 + 1 = 6.
    // The 0.5 line width does not enlarge the recorded rectangle.
    EXPECT_EQ(fills[0].rect, (Rect{111, 6, 4, 4})); // both translations applied
    EXPECT_EQ(fills[0].fillColor, (foundation::RGBA{1, 0, 0, 1}));
    EXPECT_EQ(fills[0].strokeColor, (foundation::RGBA{0, 0, 1, 1}));
    EXPECT_EQ(fills[0].lineWidth, 0.5);
    auto lines = ctx.callsOf(Op::Line);
    ASSERT_EQ(lines.size(), 1u);
    // The restore dropped the inner translation but kept the outer one.
    EXPECT_EQ(lines[0].from, (Point{10, 17}));
    // With only the outer translation left, (0, 12) becomes (10, 17) and (50, 12) becomes (60,
    // 17).
    EXPECT_EQ(lines[0].to, (Point{60, 17}));
    EXPECT_EQ(lines[0].strokeColor, (foundation::RGBA{0, 1, 0, 1}));
    EXPECT_EQ(ctx.callsOf(Op::Save).size(), ctx.callsOf(Op::Restore).size());
}

TEST(Drawing, DynamicColoursResolveForTheAppearanceWhenSet) {
    const Color dynamic = Color::dynamic({1, 1, 1, 1}, {0, 0, 0, 1});
    for (auto appearance : {foundation::Appearance::Light, foundation::Appearance::Dark}) {
        // The colour is set while this scope holds the appearance, and the recorded value is then
        // compared with one resolved by naming the appearance outright.
        foundation::ScopedPlatform platform(foundation::DeviceIdiom::Tablet, 17, appearance);
        RecordingGraphicsContext ctx;
        ctx.setFillColor(dynamic);
        ctx.fillRect({0, 0, 1, 1});
        EXPECT_EQ(ctx.calls().back().fillColor, dynamic.resolved(appearance));
    }
}

TEST(Drawing, CairoFillsStrokesAndClipsAtDeviceScale) {
    // 20 x 10 points at scale 2 make a surface of 40 x 20 pixels.
    CairoCanvas canvas({20, 10}, 2);
    auto& ctx = *canvas.ctx;
    ctx.setFillColor(Color(1, 0, 0));
    ctx.fillRect({0, 0, 10, 10});
    {
        ScopedGState state(ctx);
        // The strip from 10 to 15 points is pixel columns 20 to 29, so column 24 below is inside
        // it and column 34 outside.
        ctx.clipToRect({10, 0, 5, 10});
        ctx.setFillColor(Color(0, 0, 1));
        ctx.fillRect({0, 0, 20, 10}); // only the clipped strip turns blue
    }
    ctx.setStrokeColor(Color(0, 1, 0));
    ctx.setLineWidth(1);
    // One point wide and centred on 9.5, the line covers 9 to 10 points, which is exactly pixel
    // rows 18 and 19, so no row is half covered.
    ctx.strokeLine({0, 9.5}, {20, 9.5});

    auto red = pixelAt(canvas.surface, 5, 5); // device pixels: 2 per point
    EXPECT_EQ(red.r, 255);
    EXPECT_EQ(red.b, 0);
    auto blue = pixelAt(canvas.surface, 24, 5);
    EXPECT_EQ(blue.b, 255);
    EXPECT_EQ(pixelAt(canvas.surface, 34, 5).a, 0); // outside the clip: untouched
    // Column 30 lies just past the blue strip, so green here also shows that the clip ended with
    // the scope.
    auto line = pixelAt(canvas.surface, 30, 19);
    EXPECT_EQ(line.g, 255);
    EXPECT_EQ(line.a, 255);
}

TEST(Drawing, PatternColourTilesItsImage) {
    // A 2x2-point image, left column black, right column white, tiled across 8 points.
    cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2, 2);
    cairo_t* tcr = cairo_create(tile);
    cairo_set_source_rgb(tcr, 1, 1, 1);
    cairo_paint(tcr);
    cairo_set_source_rgb(tcr, 0, 0, 0);
    cairo_rectangle(tcr, 0, 0, 1, 2);
    cairo_fill(tcr);
    cairo_destroy(tcr);
    auto image = Image::imageWithSurface(tile, 1, "tile");
    // The image is drawn after this release, so it must keep the pixels alive by itself.
    cairo_surface_destroy(tile);
    ASSERT_TRUE(image);

    CairoCanvas canvas({8, 2}, 1);
    canvas.ctx->setFillColor(colorWithPatternImage(image));
    canvas.ctx->fillRect({0, 0, 8, 2});
    // Columns 0 and 1 are the tile's black and white; column 2 starts the next copy, so even
    // columns give 0 and odd ones 255.
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(pixelAt(canvas.surface, x, 1).r, x % 2 == 0 ? 0 : 255) << x;
    // The image must come back as the same object, not as an equal copy.
    EXPECT_EQ(patternImageOfColor(colorWithPatternImage(image)), image);
    EXPECT_TRUE(colorWithPatternImage(nullptr).isClear());
}

TEST(Drawing, ImagesAreDrawnStretchedIntoTheirRectangle) {
    cairo_surface_t* src = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* scr = cairo_create(src);
    cairo_set_source_rgb(scr, 0, 0, 1);
    cairo_paint(scr);
    cairo_destroy(scr);
    auto image = Image::imageWithSurface(src, 1, "dot");
    cairo_surface_destroy(src);

    CairoCanvas canvas({10, 10}, 1);
    // The single pixel is stretched over pixels 2 to 7 in both directions. (1, 1) and (8, 8) are
    // the nearest diagonal neighbours and must stay empty, so the edges may not bleed outwards.
    canvas.ctx->drawImage(*image, {2, 2, 6, 6});
    EXPECT_EQ(pixelAt(canvas.surface, 5, 5).b, 255);
    EXPECT_EQ(pixelAt(canvas.surface, 1, 1).a, 0);
    EXPECT_EQ(pixelAt(canvas.surface, 8, 8).a, 0);
}

TEST(Drawing, AScaledImageDrawnAgainMatchesTheFilteredDrawingAndKeepsTwoSizes) {
    // A 40 x 30 gradient with a hard edge: resampling differences would show.
    cairo_surface_t* src = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 30);
    cairo_t* scr = cairo_create(src);
    cairo_pattern_t* ramp = cairo_pattern_create_linear(0, 0, 40, 30);
    cairo_pattern_add_color_stop_rgb(ramp, 0, 1, 0, 0);
    cairo_pattern_add_color_stop_rgb(ramp, 1, 0, 0, 1);
    cairo_set_source(scr, ramp);
    cairo_paint(scr);
    cairo_set_source_rgb(scr, 0, 1, 0);
    cairo_rectangle(scr, 10, 0, 3, 30);
    cairo_fill(scr);
    cairo_pattern_destroy(ramp);
    cairo_destroy(scr);
    auto image = Image::imageWithSurface(src, 1, "ramp");
    cairo_surface_destroy(src);

    // The reference: the image filtered straight into the target.
    const auto reference = [&](Rect rect, double scale) {
        auto* out = CairoGraphicsContext::createImageSurface({60, 60}, scale);
        cairo_t* cr = cairo_create(out);
        // The clip is set before the transform, in the target's own units. It is needed because a
        // padded source would otherwise paint the whole surface.
        cairo_rectangle(cr, rect.x(), rect.y(), rect.width(), rect.height());
        cairo_clip(cr);
        cairo_translate(cr, rect.x(), rect.y());
        // Maps the 40 x 30 image onto the rectangle: for 15 x 20 the factors are 0.375 and 0.667.
        cairo_scale(cr, rect.width() / 40, rect.height() / 30);
        cairo_set_source_surface(cr, image->surface(), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        // Padding repeats the border pixels when the filter reaches past the image; without it the
        // edges would mix with transparency.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_paint(cr);
        cairo_destroy(cr);
        // The caller owns the returned surface and must destroy it.
        return out;
    };
    struct Case {
        Rect rect;
        double scale;
        int worst;      // largest difference of a channel
        double average; // over all pixels
    };
    // Shrunk and grown on whole pixels (resampled once: the same pixels), sliding between pixels
    // (resampled once, then blended: edges soften a little), and at a size between pixels
    // (filtered each time).
    for (const Case& c : {Case{{3, 4, 15, 20}, 2, 2, 0.1}, Case{{1, 2, 50, 33}, 1, 2, 0.1},
                          Case{{0.3, 0.7, 15, 20}, 1, 80, 2.5}, Case{{2, 3, 15.3, 20}, 1, 2, 0.1}}) {
        SCOPED_TRACE(testing::Message() << c.rect.x() << "," << c.rect.y() << " " << c.rect.width() << " at " << c.scale);
        cairo_surface_t* expected = reference(c.rect, c.scale);
        // Each pass has a fresh canvas but the same image, so the second can draw from a resampled
        // surface the image kept from the first. Both must meet the same limits.
        for (int pass = 0; pass < 2; ++pass) {
            CairoCanvas canvas({60, 60}, c.scale);
            canvas.ctx->drawImage(*image, c.rect);
            const int side = static_cast<int>(60 * c.scale);
            int worst = 0;
            double total = 0;
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) {
                    Pixel a = pixelAt(canvas.surface, x, y), b = pixelAt(expected, x, y);
                    // A pixel's difference is that of its worst channel, alpha included, so the
                    // average below is an average of these maxima.
                    const int d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b),
                                            std::abs(a.a - b.a)});
                    worst = std::max(worst, d);
                    total += d;
                }
            EXPECT_LE(worst, c.worst) << "pass " << pass;
            EXPECT_LE(total / (side * side), c.average) << "pass " << pass;
        }
        cairo_surface_destroy(expected);
    }
    // The last two sizes stay; asking again for one of them gives the same pixels, not a new resampling.
    cairo_surface_t* first = image->resampledSurface(30, 40);
    // Each call hands out a reference of its own, even when the surface is the same one.
    cairo_surface_t* again = image->resampledSurface(30, 40);
    EXPECT_EQ(first, again);
    // Asking for two other sizes is enough to displace 30 x 40, although the caller's references
    // are dropped at once.
    cairo_surface_destroy(image->resampledSurface(10, 10));
    cairo_surface_destroy(image->resampledSurface(11, 11));
    cairo_surface_t* later = image->resampledSurface(30, 40);
    // The test still holds first, so its address can't be reused and a different pointer really
    // means a new surface.
    EXPECT_NE(later, first); // pushed out by two newer sizes
    // An empty size and an excessive one both give null instead of a surface.
    EXPECT_EQ(image->resampledSurface(0, 10), nullptr);
    EXPECT_EQ(image->resampledSurface(10, 100000), nullptr);
    // first and again are one surface with two references, so it is rightly destroyed twice.
    for (auto* s : {first, again, later})
        cairo_surface_destroy(s);
}

TEST(Drawing, AStrokedCircleLooksLikeCairosStroke) {
    // Whole circles are stroked by filling their ring; arcs and other paths take Cairo's stroker.
    struct Case {
        BezierPath path;
        bool fill;
    };
    auto circle = BezierPath::bezierPathWithArcCenter({10, 10}, 6, 0, 2 * std::numbers::pi, true);
    circle.setLineWidth(0.5);
    // Runs a full turn downwards from 1 + 2 pi to 1, so a whole circle must be handled whatever
    // its starting angle and direction.
    auto thick = BezierPath::bezierPathWithArcCenter({10, 10}, 5, 1 + 2 * std::numbers::pi, 1, false);
    thick.setLineWidth(3);
    auto half = BezierPath::bezierPathWithArcCenter({10, 10}, 6, 0, std::numbers::pi, true);
    half.setLineWidth(1);
    // Counter-clockwise from 0 to 2 pi is no turn at all in Cairo.
    auto backwards = BezierPath::bezierPathWithArcCenter({10, 10}, 6, 0, 2 * std::numbers::pi, false);
    backwards.setLineWidth(1);
    for (const Case& c :
         {Case{circle, true}, Case{circle, false}, Case{thick, true}, Case{half, false}, Case{backwards, true}}) {
        CairoCanvas ours({20, 20}, 2);
        // The fill is opaque and the stroke is not, so the inner half of the stroke shows yellow
        // through it and the order of filling and stroking matters.
        ours.ctx->setFillColor(Color(1, 1, 0));
        ours.ctx->setStrokeColor(Color(0, 0, 1, 0.8));
        if (c.fill)
            ours.ctx->fillAndStrokePath(c.path);
        else
            ours.ctx->strokePath(c.path);
        CairoCanvas cairo({20, 20}, 2);
        // The path's first element is its arc. Its centre, radius and angles are handed to Cairo
        // unchanged, so both sides draw from the same numbers.
        const auto& arc = c.path.elements()[0];
        cairo_new_path(cairo.cr);
        // Clockwise means growing angles, which is cairo_arc; the other direction needs
        // cairo_arc_negative, or a different part of the circle would be drawn.
        if (arc.clockwise)
            cairo_arc(cairo.cr, arc.point.x, arc.point.y, arc.radius, arc.startAngle, arc.endAngle);
        else
            cairo_arc_negative(cairo.cr, arc.point.x, arc.point.y, arc.radius, arc.startAngle, arc.endAngle);
        if (c.fill) {
            cairo_set_source_rgb(cairo.cr, 1, 1, 0);
            // Preserving keeps the path for the stroke that follows; a plain fill would clear it.
            cairo_fill_preserve(cairo.cr);
        }
        cairo_set_source_rgba(cairo.cr, 0, 0, 1, 0.8);
        cairo_set_line_width(cairo.cr, c.path.lineWidth());
        cairo_stroke(cairo.cr);
        // Edge pixels may differ a little (two ways of flattening the curve), nothing more.
        int worst = 0, total = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                Pixel a = pixelAt(ours.surface, x, y), b = pixelAt(cairo.surface, x, y);
                // Colour differences are weighted by alpha because un-premultiplied colour is
                // coarse in faint pixels: a difference of 100 at alpha 51 counts as 20.
                const int d = std::max({std::abs(a.r - b.r) * a.a / 255, std::abs(a.b - b.b) * a.a / 255,
                                        std::abs(a.a - b.a)});
                worst = std::max(worst, d);
                total += d;
            }
        EXPECT_LE(worst, 48) << "width " << c.path.lineWidth() << (c.fill ? " filled" : "");
        // 20 points at scale 2 give 40 x 40 = 1600 pixels.
        EXPECT_LE(total / 1600.0, 2.0) << "width " << c.path.lineWidth() << (c.fill ? " filled" : "");
    }
}

TEST(Drawing, SmallFilledCirclesLandWhereCairoDrawsThemWhateverTheTransformClipOrLayer) {
    // Small filled and outlined circles are stamped from a cache; each must
    // cover the pixels Cairo's own path would, at any offset, scale, clip and in a layer.
    struct Case {
        // dx and dy are points, so the shift in pixels depends on the scale: 0.3 and 0.55 at scale
        // 2 move the circle by 0.6 and 1.1 pixels.
        double scale, dx, dy;
        bool clipped, layered;
        foundation::RGBA fill;
    } cases[] = {
        {2, 0, 0, false, false, {1, 0.5, 0, 1}},      {2, 0.3, 0.55, false, false, {1, 0.5, 0, 1}},
        {1, 3.125, 7.8, false, false, {0, 1, 0, 1}},  {2, 1.37, 0.11, true, false, {1, 0.5, 0, 1}},
        {2, 0.25, 0.5, false, true, {0.2, 0.4, 1, 0.5}}, {3, 2.6, 1.1, true, true, {1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        for (int repeat = 0; repeat < 2; ++repeat) { // the second time from the cache
            CairoCanvas ours({30, 30}, c.scale), cairo({30, 30}, c.scale);
            for (auto* canvas : {&ours, &cairo}) {
                // Transform and clip are set on the cr and not through the context, so our drawing
                // has to take them from Cairo's current state.
                cairo_translate(canvas->cr, c.dx, c.dy);
                if (c.clipped) {
                    // The clip ends at x = 12, the circle's centre, so half of the marker is cut
                    // away.
                    cairo_rectangle(canvas->cr, 0, 0, 12, 30);
                    cairo_clip(canvas->cr);
                }
            }
            // Only our side uses a layer. On an empty canvas, and ended at full opacity, it must
            // give the same result as drawing directly.
            if (c.layered)
                ours.ctx->beginTransparencyLayer();
            ours.ctx->setFillColor(Color(c.fill));
            ours.ctx->setStrokeColor(Color(0, 0, 1, 0.8));
            auto marker = BezierPath::bezierPathWithArcCenter({12, 10}, 5, 0, 2 * std::numbers::pi, true);
            marker.setLineWidth(0.5);
            ours.ctx->fillAndStrokePath(marker);
            if (c.layered)
                ours.ctx->endTransparencyLayer(1);
            cairo_arc(cairo.cr, 12, 10, 5, 0, 2 * std::numbers::pi);
            cairo_set_source_rgba(cairo.cr, c.fill.r, c.fill.g, c.fill.b, c.fill.a);
            cairo_fill_preserve(cairo.cr);
            cairo_set_source_rgba(cairo.cr, 0, 0, 1, 0.8);
            cairo_set_line_width(cairo.cr, 0.5);
            cairo_stroke(cairo.cr);
            const int side = static_cast<int>(30 * c.scale);
            int worst = 0, total = 0;
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) {
                    // Compared as in the stroked circle test, with colour weighted by alpha, but
                    // with green counted too since the fills differ in it.
                    Pixel a = pixelAt(ours.surface, x, y), b = pixelAt(cairo.surface, x, y);
                    const int d = std::max({std::abs(a.r - b.r) * a.a / 255, std::abs(a.g - b.g) * a.a / 255,
                                            std::abs(a.b - b.b) * a.a / 255, std::abs(a.a - b.a)});
                    worst = std::max(worst, d);
                    total += d;
                }
            // Placed to an eighth of a pixel, and Cairo's coverage steps with the position:
            // edge pixels differ somewhat, a misplaced or misscaled circle far more.
            EXPECT_LE(worst, 96) << "scale " << c.scale << " at " << c.dx << "," << c.dy;
            EXPECT_LE(total / double(side * side), 2.0) << "scale " << c.scale << " at " << c.dx << "," << c.dy;
        }
    }
}

TEST(Drawing, LinesPastTheLimitOfAClippingLayoutStayHidden) {
    // Word wrapping cuts after the limit without an ellipsis: the lines past it are
    // in the layout but must not be drawn.
    const std::string text = "The quick brown fox jumps over the lazy dog and keeps running far beyond the hills";
    TextLayout::Options options;
    options.font = Font::systemFontOfSize(12);
    options.width = 80;
    options.numberOfLines = 2;
    options.lineBreakMode = LineBreakMode::ByWordWrapping;
    TextLayout layout(AttributedString(text), options);
    // The reported count stops at the limit although the text needs more lines at this width.
    ASSERT_EQ(layout.lineCount(), 2);
    // The canvas is much taller than two lines, so text drawn past the limit would land on it and
    // be counted.
    CairoCanvas canvas({100, 120}, 1);
    canvas.ctx->drawText(layout, {0, 0});
    // Rounded up so that a pixel row partly inside the layout counts as above the limit.
    const int limit = int(std::ceil(layout.size().height));
    int inkAbove = 0, inkBelow = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 100; ++x)
            (y < limit ? inkAbove : inkBelow) += pixelAt(canvas.surface, x, y).a > 0;
    // Guards the next check, which would also pass if nothing had been drawn.
    EXPECT_GT(inkAbove, 50);
    EXPECT_EQ(inkBelow, 0);
}

TEST(Drawing, A2xSnapshotDrawsAtItsSizeInPoints) {
    auto view = std::make_shared<View>();
    view->setFrame({0, 0, 10, 10});
    view->setBackgroundColor(foundation::Color(1, 0, 0));
    auto snapshot = view->snapshotImage(2);
    ASSERT_TRUE(snapshot);
    // The 20 x 20 pixels of the snapshot must be reported as 10 x 10 points, since drawing relies
    // on the size in points.
    EXPECT_EQ(snapshot->size(), (Size{10, 10}));

    CairoCanvas canvas({20, 20}, 2);
    canvas.ctx->drawImage(*snapshot, {0, 0, 10, 10});
    EXPECT_EQ(pixelAt(canvas.surface, 18, 18).r, 255); // the whole 10-point square, not a quarter
    EXPECT_EQ(pixelAt(canvas.surface, 22, 22).a, 0);
}

namespace {
// Counts how often the hierarchy asks it to draw, and leaves opaque blue so that its place also
// shows in the pixels.
struct CountingView : View {
    int draws = 0;
    void drawRect(GraphicsContext& ctx, const Rect& rect) override {
        ++draws;
        ctx.setFillColor(Color(0, 0, 1));
        ctx.fillRect(rect);
    }
};
} // namespace

TEST(Drawing, ASnapshotCoveredByAnOpaquePictureNeedsNoClearingAndLooksTheSame) {
    // An 8 x 6 pixel picture, opaque or with one transparent pixel.
    auto picture = [](bool hole) {
        // Each pixel gets its own colour from its column and row. The largest values, 7 * 30 = 210
        // and 5 * 40 = 200, still fit a byte, so no channel spills into its neighbour.
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 6);
        auto* data = cairo_image_surface_get_data(s);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                reinterpret_cast<uint32_t*>(data + y * cairo_image_surface_get_stride(s))[x] =
                    0xff000000u | uint32_t(x * 30) << 16 | uint32_t(y * 40) << 8 | 0x40u;
        if (hole)
            reinterpret_cast<uint32_t*>(data)[0] = 0;
        // Needed after writing to the memory directly, so that Cairo doesn't go on using anything
        // it cached from before.
        cairo_surface_mark_dirty(s);
        auto image = Image::imageWithSurface(s, 1);
        cairo_surface_destroy(s);
        return image;
    };
    struct Case {
        const char* name;
        Size page;
        Rect paper;
        bool hole = false;
        ContentMode mode = ContentMode::ScaleToFill;
        double alpha = 1;
        bool covered;
    };
    // At scale 2, covered needs page and paper on whole pixels. An origin of -1.5 is -3 pixels and
    // passes, while a width of 30.25 is 60.5 and an origin of -0.25 is -0.5, and both fail. A
    // height of 19.5 leaves one of 40 rows bare. Fitting 8 x 6 into 30 x 20 gives a width of about
    // 26.7, leaving bare strips at the sides.
    const Case cases[] = {
        {"paper over the page", {30, 20}, {0, 0, 30, 20}, false, ContentMode::ScaleToFill, 1, true},
        {"paper reaching beyond it", {30, 20}, {-2, -1.5, 40, 30}, false, ContentMode::ScaleToFill, 1, true},
        {"paper with a hole", {30, 20}, {0, 0, 30, 20}, true, ContentMode::ScaleToFill, 1, false},
        {"paper short of the edge", {30, 20}, {0, 0, 30, 19.5}, false, ContentMode::ScaleToFill, 1, false},
        {"a page between pixels", {30.25, 20}, {0, 0, 31, 20}, false, ContentMode::ScaleToFill, 1, false},
        {"paper between pixels", {30, 20}, {-0.25, 0, 31, 20}, false, ContentMode::ScaleToFill, 1, false},
        {"see-through paper", {30, 20}, {0, 0, 30, 20}, false, ContentMode::ScaleToFill, 0.5, false},
        {"paper fitted, not stretched", {30, 20}, {0, 0, 30, 20}, false, ContentMode::ScaleAspectFit, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = std::make_shared<View>();
        page->setFrame({0, 0, c.page.width, c.page.height});
        auto paper = std::make_shared<ImageView>(picture(c.hole));
        paper->setFrame(c.paper);
        paper->setContentMode(c.mode);
        paper->setAlpha(c.alpha);
        page->addSubview(paper);
        auto ink = std::make_shared<CountingView>();
        // Placed between pixels on purpose: its edges blend with what lies beneath, so a wrong
        // background would show there as well.
        ink->setFrame({3.3, 4.1, 5, 2.2});
        page->addSubview(ink);
        EXPECT_EQ(page->snapshotIsCoveredOpaquely(2), c.covered);

        { std::vector<unsigned char> junk(64 * 40 * 4, 0xab); } // leaves memory that is not zero
        // If this surface is left uncleared and gets the memory just freed, any spot the picture
        // missed would show up as a difference below.
        auto snapshot = page->snapshotImage(2);
        CairoCanvas cleared(c.page, 2);
        cleared.ctx->setDrawsOnce(true); // as a snapshot draws
        page->drawViewHierarchy(*cleared.ctx);
        const int width = cairo_image_surface_get_width(cleared.surface);
        const int height = cairo_image_surface_get_height(cleared.surface);
        // Both surfaces are read at the same coordinates, so the sizes must agree before the loop
        // starts.
        ASSERT_EQ(cairo_image_surface_get_width(snapshot->surface()), width);
        ASSERT_EQ(cairo_image_surface_get_height(snapshot->surface()), height);
        int differing = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                Pixel a = pixelAt(snapshot->surface(), x, y), b = pixelAt(cleared.surface, x, y);
                differing += a.r != b.r || a.g != b.g || a.b != b.b || a.a != b.a;
            }
        // Unlike the comparisons with Cairo, this allows no tolerance: skipping the clearing must
        // not change a single pixel.
        EXPECT_EQ(differing, 0);
    }
    // A view without a background, picture or subviews has nothing to cover it.
    EXPECT_FALSE(std::make_shared<View>()->snapshotIsCoveredOpaquely(2));
}


TEST(Drawing, ViewsWhollyOutsideTheClipAreNotDrawn) {
    auto box = std::make_shared<View>();
    box->setFrame({0, 0, 100, 100});
    box->setClipsToBounds(true);
    auto inside = std::make_shared<CountingView>(), edge = std::make_shared<CountingView>(),
         below = std::make_shared<CountingView>();
    inside->setFrame({0, 10, 50, 20});
    // Spans 95 to 115 and so shows its top 5 points inside the box. The next view starts at 100,
    // where the box ends, and touching the edge does not count as visible.
    edge->setFrame({0, 95, 50, 20});
    below->setFrame({0, 100, 50, 20});
    // A container without clipping may show children beyond its own frame.
    auto container = std::make_shared<View>();
    container->setFrame({0, 300, 10, 10});
    auto reaching = std::make_shared<CountingView>();
    // Relative to the container this is y = 300 - 250 = 50 in the box. The container's own frame
    // lies outside the clip, so skipping it by that frame would lose a visible child.
    reaching->setFrame({0, -250, 10, 10});
    container->addSubview(reaching);
    for (const auto& v : std::vector<std::shared_ptr<View>>{inside, edge, below, container})
        box->addSubview(v);

    auto snapshot = box->snapshotImage(1);
    EXPECT_EQ(inside->draws, 1);
    EXPECT_EQ(edge->draws, 1);
    EXPECT_EQ(below->draws, 0);
    EXPECT_EQ(reaching->draws, 1);

    // The recording backend cannot tell its clip: it records everything.
    RecordingGraphicsContext recording;
    box->drawViewHierarchy(recording);
    // The count was 0 after the snapshot, so this one draw comes from the recording.
    EXPECT_EQ(below->draws, 1);
}

TEST(Drawing, UnbalancedRestoreAndBrokenSizesAreHarmless) {
    CairoCanvas canvas({4, 4}, 1);
    canvas.ctx->restoreGState(); // nothing saved: ignored
    // A size out of range is clamped instead of failing: the huge width is capped and the negative
    // height becomes one pixel, so the caller still gets a usable surface to destroy.
    cairo_surface_t* huge = CairoGraphicsContext::createImageSurface({1e12, -5}, 2);
    EXPECT_EQ(cairo_surface_status(huge), CAIRO_STATUS_SUCCESS);
    EXPECT_LE(cairo_image_surface_get_width(huge), 16384);
    EXPECT_EQ(cairo_image_surface_get_height(huge), 1);
    cairo_surface_destroy(huge);
}
