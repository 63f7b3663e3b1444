#pragma once

#include "platform/ui/Touch.h"
#include "platform/ui/View.h"

#include <functional>
#include <string>

namespace ui {

// A key press (or release) as the backends deliver it.
struct KeyEvent {
    std::string key; // SDL-style key names: "Left", "Right", "Return", "T", "Escape" ...
    bool down = true;
    bool shift = false, control = false, alt = false;
};

// The root of what is on screen: a view of the window's size that runs one display
// cycle (update constraints, lay out, draw) per run-loop turn that has work, and
// turns backend input into touches, gestures and keys. A backend (host/) shows its frames.
class Window : public View {
public:
    Window(Size size, double scale);
    ~Window() override;

    double scale() const { return m_scale; }
    void setScale(double scale);
    // Resizes the window (points); the tree is laid out again.
    void setSize(Size size) { setFrame({0, 0, size.width, size.height}); }

    // --- Display cycle ---
    // Something on screen changed: a frame is due at the end of this run-loop turn.
    void setNeedsFrame();
    bool needsFrame() const { return m_needsFrame; }
    // Runs the cycle now if something changed: constraints, layout, then the present handler.
    void displayIfNeeded();
    // Lays out and draws the whole window into `ctx` (window coordinates).
    void render(GraphicsContext& ctx);
    // The backend's "show a new frame" hook; it calls render() with its own context.
    void setPresentHandler(std::function<void()> handler) { m_present = std::move(handler); }
    uint64_t framesPresented() const { return m_framesPresented; }
    // Light/dark changed: drawings keep resolved colours, so every view draws again.
    void appearanceDidChange();

    // --- Touches (window coordinates) ---
    TouchSet beginTouches(const std::vector<Point>& points);
    void moveTouches(const TouchSet& touches, const std::vector<Point>& points);
    void endTouches(const TouchSet& touches);
    void cancelTouches(const TouchSet& touches);
    const TouchSet& activeTouches() const { return m_touches; }

    // --- Keys, text and scrolling; each returns whether a handler took it ---
    void setKeyHandler(std::function<bool(const KeyEvent&)> handler) { m_keyHandler = std::move(handler); }
    bool sendKey(const KeyEvent& event);
    void setTextInputHandler(std::function<bool(const std::string&)> handler) { m_textHandler = std::move(handler); }
    bool sendText(const std::string& utf8);
    // An input method's text still being composed, shown marked until committed
    // through sendText; empty when the composition is dropped.
    void setMarkedTextHandler(std::function<bool(const std::string&)> handler) { m_markedHandler = std::move(handler); }
    bool sendMarkedText(const std::string& utf8);
    // Scroll deltas in points; positive dx scrolls towards the right.
    void setScrollHandler(std::function<bool(double dx, double dy)> handler) { m_scrollHandler = std::move(handler); }
    bool sendScroll(double dx, double dy);
    // The keyboard's modifiers as the backend last saw them (a scroll carries none of its own).
    void setModifiers(bool shift, bool control) { m_shiftHeld = shift, m_controlHeld = control; }
    bool shiftHeld() const { return m_shiftHeld; }
    bool controlHeld() const { return m_controlHeld; }

private:
    bool arbitrate(GestureRecognizer& recognizer);
    void deliverToRecognizers(const TouchSet& touches, const Event& event, TouchPhase phase);
    void deliverToViews(const TouchSet& touches, const Event& event, TouchPhase phase);
    void endSequenceIfDone();
    double now() const;

    double m_scale;
    bool m_needsFrame = true;
    uint64_t m_observer = 0;
    uint64_t m_framesPresented = 0;
    std::function<void()> m_present;
    TouchSet m_touches;
    std::vector<std::shared_ptr<GestureRecognizer>> m_sequenceRecognizers;
    std::function<bool(const KeyEvent&)> m_keyHandler;
    std::function<bool(const std::string&)> m_textHandler;
    std::function<bool(const std::string&)> m_markedHandler;
    std::function<bool(double, double)> m_scrollHandler;
    bool m_shiftHeld = false;
    bool m_controlHeld = false;
};

} // namespace ui
