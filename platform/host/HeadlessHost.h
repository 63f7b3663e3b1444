#pragma once

#include "platform/ui/Window.h"

#include <cairo.h>

#include <memory>
#include <string>

namespace host {

// A window without a display: frames are drawn into a Cairo image surface, input
// is synthesised. With manual run-loop time (the default here) long presses and
// animations complete as soon as the loop is run until idle.
class HeadlessHost {
public:
    HeadlessHost(ui::Size size, double scale, bool manualTime = true);
    // Shows a window made elsewhere (an application window, say).
    HeadlessHost(std::shared_ptr<ui::Window> window, bool manualTime = true);
    ~HeadlessHost();
    HeadlessHost(const HeadlessHost&) = delete;
    HeadlessHost& operator=(const HeadlessHost&) = delete;

    const std::shared_ptr<ui::Window>& window() const { return m_window; }

    // Lays out and draws the window now; the image stays valid until the next frame.
    // `once`: a frame no other follows (a screenshot at exit) is drawn straight
    // into the image, without the views' layers that make later frames cheap.
    cairo_surface_t* renderFrame(bool once = false);
    // Off: frames the display cycle asks for are counted but not drawn, until
    // the caller draws one (a screenshot of the settled window).
    void setDrawsFrames(bool draws) { m_drawsFrames = draws; }
    // Draws a frame and writes it; false when the file cannot be written.
    bool writePNG(const std::string& path);
    // Device pixel at (x, y) of the last frame as 0xAARRGGBB (premultiplied).
    uint32_t pixelAt(int x, int y) const;
    // Frames the display cycle asked for (something changed) since the start.
    uint64_t framesDrawn() const { return m_framesDrawn; }

    // Runs the main loop until nothing is due within `horizonSeconds` (timers of
    // animations and long presses included when they fall inside it).
    bool runUntilIdle(double horizonSeconds = 5.0);
    // Moves manual time on, firing what falls due.
    void advance(double seconds);

    // Synthetic input in window points. Each call runs the loop once afterwards.
    ui::TouchSet touchDown(const std::vector<ui::Point>& points);
    void touchMove(const ui::TouchSet& touches, const std::vector<ui::Point>& points);
    void touchUp(const ui::TouchSet& touches);
    void tap(ui::Point point, int fingers = 1);
    // A drag of `fingers` fingers (side by side, 20 points apart) in `steps` moves over `seconds`.
    void drag(ui::Point from, ui::Point to, int fingers = 1, int steps = 10, double seconds = 0.2);
    void longPress(ui::Point point, double seconds = 0.6);
    bool key(const ui::KeyEvent& event);
    // What an input method sends: committed text, and text still being composed.
    bool text(const std::string& utf8);
    bool textEditing(const std::string& composing);

private:
    std::vector<ui::Point> fingerPoints(ui::Point centre, int fingers) const;
    std::shared_ptr<ui::Window> m_window;
    cairo_surface_t* m_surface = nullptr;
    uint64_t m_framesDrawn = 0;
    bool m_drawsFrames = true;
    bool m_restoreManual = false;
};

} // namespace host
