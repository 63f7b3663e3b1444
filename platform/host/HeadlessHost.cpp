/*
 * Drives a window without a display: synthetic touches, keys and text go into the ui::Window, then
 * the main run loop is run so that what they set off happens before the call returns. When the
 * window asks for a frame, its present handler counts it and, if drawing is on, draws into one
 * Cairo image surface kept from frame to frame. Gestures are put together from touchDown,
 * touchMove and touchUp, with advance moving time between them so that timers see the touch last.
 * The run loop is shared by the whole process, so its manual-time mode is saved at construction
 * and put back at the end.
 */
#include "platform/host/HeadlessHost.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/CairoGraphicsContext.h"

namespace host {

using foundation::RunLoop;

HeadlessHost::HeadlessHost(ui::Size size, double scale, bool manualTime)
    : HeadlessHost(std::make_shared<ui::Window>(size, scale), manualTime) {}

HeadlessHost::HeadlessHost(std::shared_ptr<ui::Window> window, bool manualTime) : m_window(std::move(window)) {
    m_restoreManual = RunLoop::main().manualTime();
    if (manualTime)
        RunLoop::main().setManualTime(true);
    m_window->setPresentHandler([this] {
        ++m_framesDrawn;
        if (m_drawsFrames)
            renderFrame();
    });
}

HeadlessHost::~HeadlessHost() {
    // The handler holds a bare `this` and the window is shared, so it may outlive the host; left
    // in place, its next frame would call into a dead object.
    m_window->setPresentHandler({});
    if (m_surface)
        cairo_surface_destroy(m_surface);
    RunLoop::main().setManualTime(m_restoreManual);
}

cairo_surface_t* HeadlessHost::renderFrame(bool once) {
    const ui::Size size = m_window->bounds().size;
    const double scale = m_window->scale();
    // Sizes are compared in device pixels, rounded up: 101 points at scale 1.5 are 151.5, so 152.
    // On a mismatch the old surface goes, and with it the pointer an earlier call returned.
    if (m_surface && (cairo_image_surface_get_width(m_surface) != int(std::ceil(size.width * scale)) ||
                      cairo_image_surface_get_height(m_surface) != int(std::ceil(size.height * scale)))) {
        cairo_surface_destroy(m_surface);
        m_surface = nullptr;
    }
    if (!m_surface)
        m_surface = ui::CairoGraphicsContext::createImageSurface(size, scale);
    cairo_t* cr = cairo_create(m_surface);
    // The surface still holds the last frame, so it is wiped to transparent; otherwise translucent
    // drawing would pile up on old pixels.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    {
        // The inner block ends the context before the cairo_t it draws through is destroyed.
        ui::CairoGraphicsContext ctx(cr, scale);
        ctx.setDrawsOnce(once);
        m_window->render(ctx);
    }
    cairo_destroy(cr);
    cairo_surface_flush(m_surface);
    return m_surface;
}

bool HeadlessHost::writePNG(const std::string& path) {
    return ui::CairoGraphicsContext::writePNG(renderFrame(), path);
}

uint32_t HeadlessHost::pixelAt(int x, int y) const {
    // Before the first frame and outside the image the answer is 0, which is also what a fully
    // transparent pixel gives.
    if (!m_surface || x < 0 || y < 0 || x >= cairo_image_surface_get_width(m_surface) ||
        y >= cairo_image_surface_get_height(m_surface))
        return 0;
    const unsigned char* data = cairo_image_surface_get_data(m_surface);
    const int stride = cairo_image_surface_get_stride(m_surface);
    return *reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride) + size_t(x) * 4);
}

bool HeadlessHost::runUntilIdle(double horizon) { return RunLoop::main().runUntilIdle(horizon); }

void HeadlessHost::advance(double seconds) {
    RunLoop::main().advance(seconds);
    RunLoop::main().runUntilIdle(0);
}

std::vector<ui::Point> HeadlessHost::fingerPoints(ui::Point c, int fingers) const {
    std::vector<ui::Point> points;
    // The row is centred on c: around x = 100, two fingers land at 90 and 110, three at 80, 100
    // and 120.
    for (int i = 0; i < fingers; ++i)
        points.push_back({c.x + (i - (fingers - 1) / 2.0) * 20, c.y});
    return points;
}

ui::TouchSet HeadlessHost::touchDown(const std::vector<ui::Point>& points) {
    auto touches = m_window->beginTouches(points);
    RunLoop::main().runUntilIdle(0);
    return touches;
}

void HeadlessHost::touchMove(const ui::TouchSet& touches, const std::vector<ui::Point>& points) {
    m_window->moveTouches(touches, points);
    RunLoop::main().runUntilIdle(0);
}

void HeadlessHost::touchUp(const ui::TouchSet& touches) {
    m_window->endTouches(touches);
    RunLoop::main().runUntilIdle(0);
}

void HeadlessHost::tap(ui::Point point, int fingers) {
    auto touches = touchDown(fingerPoints(point, fingers));
    advance(0.05);
    touchUp(touches);
}

void HeadlessHost::drag(ui::Point from, ui::Point to, int fingers, int steps, double seconds) {
    steps = std::max(1, steps);
    auto touches = touchDown(fingerPoints(from, fingers));
    for (int i = 1; i <= steps; ++i) {
        advance(seconds / steps);
        // Worked out from i, not summed up, so the last t is exactly 1 and the touches end on
        // `to`: from 0 to 100 in 4 steps gives 25, 50, 75, 100.
        double t = double(i) / steps;
        touchMove(touches, fingerPoints({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t}, fingers));
    }
    touchUp(touches);
}

void HeadlessHost::longPress(ui::Point point, double seconds) {
    auto touches = touchDown({point});
    advance(seconds);
    touchUp(touches);
}

bool HeadlessHost::key(const ui::KeyEvent& event) {
    bool taken = m_window->sendKey(event);
    RunLoop::main().runUntilIdle(0);
    return taken;
}

bool HeadlessHost::text(const std::string& utf8) {
    bool taken = m_window->sendText(utf8);
    RunLoop::main().runUntilIdle(0);
    return taken;
}

bool HeadlessHost::textEditing(const std::string& composing) {
    bool taken = m_window->sendMarkedText(composing);
    RunLoop::main().runUntilIdle(0);
    return taken;
}

} // namespace host
