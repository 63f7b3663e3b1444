/*
 * Runs one window's display cycle and routes its input. A change sets m_needsFrame and posts an
 * empty task to the main run loop; the observer added by the constructor then calls
 * displayIfNeeded, which lays out the tree and calls the present handler. Touches go from
 * beginTouches through moveTouches to endTouches or cancelTouches, and each phase reaches gesture
 * recognizers before views. The arbiter installed on recognizers leads back into arbitrate, which
 * can fail rivals and cancel the views' touches in the middle of a delivery. m_touches and
 * m_sequenceRecognizers hold the state of the current touch sequence, and endSequenceIfDone
 * settles it once no touch is left.
 */
#include "platform/ui/Window.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/GestureRecognizer.h"

#include <algorithm>
#include <map>

namespace ui {

using foundation::RunLoop;

// A zero or negative scale falls back to 1 here, whereas setScale ignores such a value and keeps
// the old one.
Window::Window(Size size, double scale) : m_scale(scale > 0 ? scale : 1) {
    m_isWindow = true;
    setFrame({0, 0, size.width, size.height});
    setBackgroundColor(foundation::Color::systemBackground());
    // The observer tests the flag because displayIfNeeded presents without testing it; otherwise
    // idle turns would draw frames too.
    m_observer = RunLoop::main().addBeforeWaitingObserver([this] {
        if (m_needsFrame)
            displayIfNeeded();
    });
    // m_needsFrame starts out true, so setNeedsFrame would return early and post nothing; the turn
    // has to be requested directly.
    RunLoop::main().post([] {}); // the first frame
}

// The observer captures a raw `this`, so it must not outlive the window.
Window::~Window() { RunLoop::main().removeObserver(m_observer); }

double Window::now() const { return RunLoop::main().time(); }

void Window::setScale(double scale) {
    if (scale <= 0 || scale == m_scale)
        return;
    m_scale = scale;
    setNeedsFrame();
}

void Window::setNeedsFrame() {
    // A flag already set means a turn has been requested, so ten changes in one turn still cost
    // one frame.
    if (m_needsFrame)
        return;
    m_needsFrame = true;
    // Make sure a turn with work follows, so the before-waiting observer runs.
    RunLoop::main().post([] {});
}

void Window::displayIfNeeded() {
    layoutIfNeeded();
    // Cleared after layout, so requests made by layout itself are covered by this frame, and
    // before the present handler, so a change made while presenting asks for another one.
    m_needsFrame = false;
    if (m_present) {
        ++m_framesPresented;
        m_present();
    }
}

void Window::render(GraphicsContext& ctx) {
    // Laying out here too lets render be called on its own, outside displayIfNeeded.
    layoutIfNeeded();
    drawViewHierarchy(ctx);
}

void Window::appearanceDidChange() {
    // The stack holds raw pointers into the tree, so views must not be removed while the walk
    // runs.
    std::vector<View*> stack{this};
    while (!stack.empty()) {
        View* v = stack.back();
        stack.pop_back();
        v->setNeedsDisplay();
        for (const auto& sub : v->subviews())
            stack.push_back(sub.get());
    }
}

// ---------------------------------------------------------------- touches

TouchSet Window::beginTouches(const std::vector<Point>& points) {
    // Needs a window owned by a shared_ptr; without one, shared_from_this throws.
    auto self = std::static_pointer_cast<Window>(shared_from_this());
    // Hit testing depends on frames, so pending layout has to be settled first.
    layoutIfNeeded();
    TouchSet began;
    const double time = now();
    for (Point p : points) {
        auto touch = std::make_shared<Touch>(self, p, time);
        // With no view hit, the touch gets no recognizers but is still tracked in m_touches until
        // it ends.
        auto hit = hitTest(p);
        touch->setView(hit);
        std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
        // Climbing from the hit view to the root puts the deepest view's recognizers first, an
        // order deliverToRecognizers keeps.
        for (auto v = hit; v; v = v->superview())
            for (const auto& r : v->gestureRecognizers()) {
                // Enabled state and the delegate are asked only as the touch begins; a recognizer
                // skipped here sees no later phase of this touch.
                if (!r->isEnabled())
                    continue;
                if (auto d = r->delegate(); d && !d->shouldReceiveTouch(*r, *touch))
                    continue;
                recognizers.push_back(r);
                // A second finger, or a recognizer kept from the last sequence, may already be
                // listed; a duplicate would be weighed twice in arbitrate.
                if (std::find(m_sequenceRecognizers.begin(), m_sequenceRecognizers.end(), r) ==
                    m_sequenceRecognizers.end()) {
                    m_sequenceRecognizers.push_back(r);
                    // A weak pointer keeps the recognizer's arbiter from holding the window alive.
                    // Once the window is gone, the arbiter grants every request.
                    std::weak_ptr<Window> weak = self;
                    r->setArbiter([weak](GestureRecognizer& g, GestureRecognizerState) {
                        auto w = weak.lock();
                        return w ? w->arbitrate(g) : true;
                    });
                }
            }
        touch->setGestureRecognizers(std::move(recognizers));
        m_touches.push_back(touch);
        began.push_back(touch);
    }
    // Delivery waits until all new touches are registered, so two fingers landing together reach a
    // shared recognizer as one call with two touches.
    Event event(m_touches, time);
    deliverToRecognizers(began, event, TouchPhase::Began);
    deliverToViews(began, event, TouchPhase::Began);
    return began;
}

void Window::moveTouches(const TouchSet& touches, const std::vector<Point>& points) {
    TouchSet moved;
    const double time = now();
    // Touches and points pair up by index and the surplus of the longer list is ignored: three
    // touches with two points move only the first two.
    for (size_t i = 0; i < touches.size() && i < points.size(); ++i) {
        if (std::find(m_touches.begin(), m_touches.end(), touches[i]) == m_touches.end())
            continue; // ended already
        touches[i]->update(TouchPhase::Moved, points[i], time);
        moved.push_back(touches[i]);
    }
    if (moved.empty())
        return;
    Event event(m_touches, time);
    // Recognizers go first: if one wins here and cancels touches in views, deliverToViews then
    // skips those touches.
    deliverToRecognizers(moved, event, TouchPhase::Moved);
    deliverToViews(moved, event, TouchPhase::Moved);
}

void Window::endTouches(const TouchSet& touches) {
    TouchSet ended;
    const double time = now();
    for (const auto& t : touches)
        if (std::find(m_touches.begin(), m_touches.end(), t) != m_touches.end()) {
            t->update(TouchPhase::Ended, t->windowLocation(), time);
            ended.push_back(t);
        }
    if (ended.empty())
        return;
    Event event(m_touches, time);
    deliverToRecognizers(ended, event, TouchPhase::Ended);
    deliverToViews(ended, event, TouchPhase::Ended);
    // Removed only after delivery, because a recognizer may win on the touch's end and arbitrate
    // then looks for its touches in m_touches.
    for (const auto& t : ended)
        m_touches.erase(std::remove(m_touches.begin(), m_touches.end(), t), m_touches.end());
    endSequenceIfDone();
}

void Window::cancelTouches(const TouchSet& touches) {
    TouchSet cancelled;
    const double time = now();
    for (const auto& t : touches)
        if (std::find(m_touches.begin(), m_touches.end(), t) != m_touches.end()) {
            t->update(TouchPhase::Cancelled, t->windowLocation(), time);
            cancelled.push_back(t);
        }
    if (cancelled.empty())
        return;
    Event event(m_touches, time);
    // Recognizers hear of the cancel even for touches already withdrawn from their views, as only
    // deliverToViews checks for that.
    deliverToRecognizers(cancelled, event, TouchPhase::Cancelled);
    deliverToViews(cancelled, event, TouchPhase::Cancelled);
    for (const auto& t : cancelled)
        m_touches.erase(std::remove(m_touches.begin(), m_touches.end(), t), m_touches.end());
    endSequenceIfDone();
}

void Window::deliverToRecognizers(const TouchSet& touches, const Event& event, TouchPhase phase) {
    // Each recogniser gets its share of the touches, deepest view's recognisers first.
    std::vector<std::pair<std::shared_ptr<GestureRecognizer>, TouchSet>> work;
    // Two touches on a view with recognizer A inside one with recognizer B give A: {t1, t2}, then
    // B: {t1, t2}. The whole list is built before any handler runs, and its shared pointers keep
    // the recognizers alive meanwhile.
    for (const auto& t : touches)
        for (const auto& r : t->gestureRecognizers()) {
            auto it = std::find_if(work.begin(), work.end(), [&](auto& w) { return w.first == r; });
            if (it == work.end())
                work.push_back({r, {t}});
            else
                it->second.push_back(t);
        }
    // A handler may re-enter arbitrate and fail a recognizer further down this list; that one
    // still gets its call.
    for (auto& [r, set] : work) {
        switch (phase) {
        case TouchPhase::Began:
            r->handleTouchesBegan(set, event);
            break;
        case TouchPhase::Moved:
        case TouchPhase::Stationary:
            r->handleTouchesMoved(set, event);
            break;
        case TouchPhase::Ended:
            r->handleTouchesEnded(set, event);
            break;
        case TouchPhase::Cancelled:
            r->handleTouchesCancelled(set, event);
            break;
        }
    }
}

void Window::deliverToViews(const TouchSet& touches, const Event& event, TouchPhase phase) {
    std::vector<std::pair<std::shared_ptr<View>, TouchSet>> byView;
    for (const auto& t : touches) {
        // Skips touches that arbitrate withdrew, so a view told of a cancel gets no later move or
        // end for them.
        if (!t->isDeliveredToView())
            continue;
        auto v = t->view();
        if (!v)
            continue;
        auto it = std::find_if(byView.begin(), byView.end(), [&](auto& p) { return p.first == v; });
        if (it == byView.end())
            byView.push_back({v, {t}});
        else
            it->second.push_back(t);
    }
    for (auto& [view, set] : byView) {
        switch (phase) {
        case TouchPhase::Began:
            view->touchesBegan(set, event);
            break;
        case TouchPhase::Moved:
        case TouchPhase::Stationary:
            view->touchesMoved(set, event);
            break;
        case TouchPhase::Ended:
            view->touchesEnded(set, event);
            break;
        case TouchPhase::Cancelled:
            view->touchesCancelled(set, event);
            break;
        }
    }
}

// Decides whether `r` may win the current sequence; true also means that its rivals have been
// failed and, if it asks for that, its touches cancelled in views.
bool Window::arbitrate(GestureRecognizer& r) {
    using S = GestureRecognizerState;
    // One consenting delegate is enough. Each is asked with its own recognizer as the first
    // argument.
    auto simultaneous = [](GestureRecognizer& a, GestureRecognizer& b) {
        auto da = a.delegate(), db = b.delegate();
        return (da && da->shouldRecognizeSimultaneouslyWithGestureRecognizer(a, b)) ||
               (db && db->shouldRecognizeSimultaneouslyWithGestureRecognizer(b, a));
    };
    // Only one recogniser of a touch sequence wins, unless a delegate lets two share.
    for (const auto& other : m_sequenceRecognizers) {
        if (other.get() == &r)
            continue;
        // Ended still counts as a win until the sequence is reset, so a finished gesture goes on
        // blocking others; Failed and Cancelled do not.
        S s = other->state();
        bool won = s == S::Began || s == S::Changed || s == S::Ended;
        if (won && !simultaneous(r, *other))
            return false;
    }
    // Runs only once no earlier winner excludes `r`, so a refused recognizer leaves the others
    // untouched.
    for (const auto& other : m_sequenceRecognizers)
        if (other.get() != &r && other->state() == S::Possible && !simultaneous(r, *other))
            other->failWithoutActions();
    if (r.cancelsTouchesInView()) {
        TouchSet cancelled;
        for (const auto& t : m_touches) {
            const auto& rs = t->gestureRecognizers();
            // Only touches `r` itself receives are taken from views; another finger elsewhere
            // carries on.
            bool mine = std::any_of(rs.begin(), rs.end(), [&](auto& x) { return x.get() == &r; });
            if (mine && t->isDeliveredToView()) {
                cancelled.push_back(t);
            }
        }
        if (!cancelled.empty()) {
            Event event(m_touches, now());
            // The cancel must come before stopDeliveryToView, since deliverToViews skips stopped
            // touches and the views would never hear of it.
            deliverToViews(cancelled, event, TouchPhase::Cancelled);
            for (const auto& t : cancelled)
                t->stopDeliveryToView();
        }
    }
    return true;
}

void Window::endSequenceIfDone() {
    if (!m_touches.empty())
        return;
    using S = GestureRecognizerState;
    // Moved out so that the loop can refill the member with just the recognizers that carry over.
    auto recognizers = std::move(m_sequenceRecognizers);
    m_sequenceRecognizers.clear();
    for (const auto& r : recognizers) {
        // A Possible recognizer is reset too, unless it waits for another sequence; then it stays
        // listed and still takes part in arbitration when the next touch lands.
        S s = r->state();
        if (s == S::Ended || s == S::Cancelled || s == S::Failed)
            r->reset();
        else if (s == S::Possible && r->isWaitingForNextSequence())
            m_sequenceRecognizers.push_back(r); // a tap waiting for its next tap
        else if (s == S::Possible)
            r->reset();
    }
}

// ---------------------------------------------------------------- keys

bool Window::sendKey(const KeyEvent& event) { return m_keyHandler && m_keyHandler(event); }
// An unset handler gives false through the short circuit, where calling an empty std::function
// would throw.
bool Window::sendText(const std::string& utf8) { return m_textHandler && m_textHandler(utf8); }
bool Window::sendMarkedText(const std::string& utf8) { return m_markedHandler && m_markedHandler(utf8); }
bool Window::sendScroll(double dx, double dy) { return m_scrollHandler && m_scrollHandler(dx, dy); }

} // namespace ui
