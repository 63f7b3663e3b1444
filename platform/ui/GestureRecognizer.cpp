/*
 * Turns streams of touches into tap, long-press and pan gestures. The handle functions keep the
 * list of touches that are down and pass events to the subclass hooks while the recogniser is
 * enabled and active. The hooks decide by calling setState(), which asks for permission to start
 * and runs the actions. After ending or failing, a recogniser ignores further events until reset()
 * makes it possible again. Tap and long press also depend on main run loop timers, so their state
 * can change with no touch event.
 */
#include "platform/ui/GestureRecognizer.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {
double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

Point centroidOf(const TouchSet& touches, const View* view) {
    // No touches give (0, 0) instead of a division by zero.
    if (touches.empty())
        return {};
    Point sum;
    for (const auto& t : touches) {
        Point p = t->locationInView(view);
        sum.x += p.x, sum.y += p.y;
    }
    return {sum.x / double(touches.size()), sum.y / double(touches.size())};
}
} // namespace

GestureRecognizer::GestureRecognizer(Action action) {
    // An empty function is dropped because calling one later would throw.
    if (action)
        m_actions.push_back(std::move(action));
}

void GestureRecognizer::addTarget(Action action) {
    if (action)
        m_actions.push_back(std::move(action));
}

void GestureRecognizer::setEnabled(bool enabled) {
    m_enabled = enabled;
    // A gesture under way is cancelled and its actions run; one that is still possible keeps its
    // state, since nothing has been reported yet.
    if (!enabled && isActive() && m_state != GestureRecognizerState::Possible)
        setState(GestureRecognizerState::Cancelled);
}

bool GestureRecognizer::isActive() const {
    return m_state == GestureRecognizerState::Possible || m_state == GestureRecognizerState::Began ||
           m_state == GestureRecognizerState::Changed;
}

Point GestureRecognizer::locationInView(const View* view) const { return centroidOf(m_touches, view); }

Point GestureRecognizer::locationOfTouch(size_t index, const View* view) const {
    return index < m_touches.size() ? m_touches[index]->locationInView(view) : Point{};
}

void GestureRecognizer::setState(GestureRecognizerState state) {
    using S = GestureRecognizerState;
    // Permission is needed only to start: on Began, or on Ended straight from Possible, which is
    // how a tap is recognised. The delegate is asked first and the arbiter only if it agrees. A
    // refusal becomes Failed, which runs no actions.
    const bool recognising = state == S::Began || (state == S::Ended && m_state == S::Possible);
    if (recognising) {
        auto d = delegate();
        if (d && !d->gestureRecognizerShouldBegin(*this))
            state = S::Failed;
        else if (m_arbiter && !m_arbiter(*this, state))
            state = S::Failed;
    }
    m_state = state;
    if (state == S::Began || state == S::Changed || state == S::Ended || state == S::Cancelled) {
        // An action may drop the last outside reference or change the target list, so the object
        // is kept alive and a copy of the list is walked. The recogniser must be owned by a
        // shared_ptr, or shared_from_this() throws.
        auto keep = shared_from_this();
        auto actions = m_actions;
        for (auto& action : actions)
            action(*this);
    }
}

void GestureRecognizer::handleTouchesBegan(const TouchSet& touches, const Event& event) {
    // Touches are recorded even while the recogniser is disabled or finished, so the finger count
    // stays right; one already listed is not added twice.
    for (const auto& t : touches)
        if (std::find(m_touches.begin(), m_touches.end(), t) == m_touches.end())
            m_touches.push_back(t);
    if (m_enabled && isActive())
        touchesBegan(touches, event);
}

void GestureRecognizer::handleTouchesMoved(const TouchSet& touches, const Event& event) {
    if (m_enabled && isActive())
        touchesMoved(touches, event);
}

void GestureRecognizer::handleTouchesEnded(const TouchSet& touches, const Event& event) {
    // The hook runs before the touches are removed. Final actions can therefore still ask for a
    // location, and the subclasses compare the ended touches with the full list to see whether
    // fingers remain.
    if (m_enabled && isActive())
        touchesEnded(touches, event);
    for (const auto& t : touches)
        m_touches.erase(std::remove(m_touches.begin(), m_touches.end(), t), m_touches.end());
}

void GestureRecognizer::handleTouchesCancelled(const TouchSet& touches, const Event& event) {
    if (m_enabled && isActive())
        touchesCancelled(touches, event);
    for (const auto& t : touches)
        m_touches.erase(std::remove(m_touches.begin(), m_touches.end(), t), m_touches.end());
}

void GestureRecognizer::touchesCancelled(const TouchSet&, const Event&) {
    // Only a gesture that had begun reports its cancellation to the actions; one that was still
    // possible fails silently.
    if (m_state == GestureRecognizerState::Began || m_state == GestureRecognizerState::Changed)
        setState(GestureRecognizerState::Cancelled);
    else if (m_state == GestureRecognizerState::Possible)
        setState(GestureRecognizerState::Failed);
}

void GestureRecognizer::reset() {
    // Written directly and not through setState(), so no permission is asked and no actions run.
    m_state = GestureRecognizerState::Possible;
    m_touches.clear();
}

// ---------------------------------------------------------------- tap

void TapGestureRecognizer::reset() {
    GestureRecognizer::reset();
    m_taps = 0;
    m_maxTouches = 0;
    m_starts.clear();
    if (m_timer)
        foundation::RunLoop::main().cancelTimer(m_timer);
    m_timer = 0;
}

void TapGestureRecognizer::failAfterDelay(double seconds) {
    // Zero means no timer is pending.
    if (m_timer)
        foundation::RunLoop::main().cancelTimer(m_timer);
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    m_timer = foundation::RunLoop::main().addTimer(seconds, [weak, this] {
        // The timer can outlive the recogniser, so the weak pointer is checked before any member
        // is used through the captured this.
        if (!weak.lock())
            return;
        m_timer = 0;
        if (state() == GestureRecognizerState::Possible) {
            setState(GestureRecognizerState::Failed);
            // Clears the tap count as well, so the next touch starts a new series instead of
            // continuing the late one.
            reset();
        }
    });
}

void TapGestureRecognizer::touchesBegan(const TouchSet& touches, const Event&) {
    // A finger came down in time, so the deadline for the next tap no longer applies.
    if (m_timer) {
        foundation::RunLoop::main().cancelTimer(m_timer);
        m_timer = 0;
    }
    // Remembers the peak finger count of this tap, because fingers may land and lift one at a
    // time.
    m_maxTouches = std::max(m_maxTouches, this->touches().size());
    for (const auto& t : touches)
        m_starts.push_back(t->windowLocation());
    if (m_maxTouches > size_t(m_touchesRequired))
        setState(GestureRecognizerState::Failed);
}

void TapGestureRecognizer::touchesMoved(const TouchSet&, const Event&) {
    for (const auto& t : this->touches()) {
        bool near = false;
        // A finger passes if it is near any recorded start, not necessarily its own. From (100,
        // 100), moving to (106, 108) is exactly 10 points and passes; (107, 108) fails.
        for (const auto& s : m_starts)
            near = near || distance(s, t->windowLocation()) <= 10;
        if (!near) {
            setState(GestureRecognizerState::Failed);
            return;
        }
    }
}

void TapGestureRecognizer::touchesEnded(const TouchSet& ended, const Event&) {
    if (ended.size() < this->touches().size())
        return; // fingers still down
    if (m_maxTouches != size_t(m_touchesRequired)) {
        setState(GestureRecognizerState::Failed);
        return;
    }
    // The state stays Possible between taps. For a double tap, the first lift makes the count 1
    // and starts the 0.35 second wait; the second makes it 2 and ends the gesture.
    ++m_taps;
    m_maxTouches = 0;
    m_starts.clear();
    if (m_taps >= m_tapsRequired)
        setState(GestureRecognizerState::Ended);
    else
        failAfterDelay(0.35); // the next tap must follow soon
}

// ---------------------------------------------------------------- long press

LongPressGestureRecognizer::~LongPressGestureRecognizer() { cancelTimer(); }

void LongPressGestureRecognizer::cancelTimer() {
    if (m_timer)
        foundation::RunLoop::main().cancelTimer(m_timer);
    m_timer = 0;
}

void LongPressGestureRecognizer::reset() {
    GestureRecognizer::reset();
    cancelTimer();
}

void LongPressGestureRecognizer::touchesBegan(const TouchSet&, const Event&) {
    // Fingers added after the press has begun are ignored.
    if (state() != GestureRecognizerState::Possible)
        return;
    if (touches().size() > size_t(m_touchesRequired)) {
        cancelTimer();
        setState(GestureRecognizerState::Failed);
        return;
    }
    // The timer starts only when the last required finger is down.
    if (touches().size() < size_t(m_touchesRequired))
        return;
    m_start = locationInView(static_cast<const View*>(nullptr));
    cancelTimer();
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    m_timer = foundation::RunLoop::main().addTimer(m_minimumPressDuration, [weak, this] {
        if (!weak.lock())
            return;
        // Cleared before the state changes, so actions that lead to cancelTimer() do not cancel a
        // timer that has already fired.
        m_timer = 0;
        if (state() == GestureRecognizerState::Possible && touches().size() == size_t(m_touchesRequired))
            setState(GestureRecognizerState::Began);
    });
}

void LongPressGestureRecognizer::touchesMoved(const TouchSet&, const Event&) {
    if (state() == GestureRecognizerState::Possible) {
        // Movement counts against the press only while the timer runs, that is, once all required
        // fingers are down. After the press has begun, a move of any distance reports Changed.
        if (m_timer && distance(locationInView(static_cast<const View*>(nullptr)), m_start) > m_allowableMovement) {
            cancelTimer();
            setState(GestureRecognizerState::Failed);
        }
        return;
    }
    setState(GestureRecognizerState::Changed);
}

void LongPressGestureRecognizer::touchesEnded(const TouchSet&, const Event&) {
    // The first finger to lift finishes the press, even if others stay down: as a failure before
    // the timer has fired, as Ended afterwards.
    cancelTimer();
    if (state() == GestureRecognizerState::Possible)
        setState(GestureRecognizerState::Failed);
    else
        setState(GestureRecognizerState::Ended);
}

// ---------------------------------------------------------------- pan

Point PanGestureRecognizer::centroid() const { return locationInView(static_cast<const View*>(nullptr)); }

void PanGestureRecognizer::reset() {
    GestureRecognizer::reset();
    m_velocity = {};
    m_origin = m_lastCentroid = {};
}

void PanGestureRecognizer::rebase() {
    // Fingers added or lifted move the centroid; the translation must not jump.
    Point now = centroid();
    // Shifts the origin by the same jump as the centroid. With origin 0 and centroid 30, a new
    // finger that moves the centroid to 80 makes the origin 50, and the translation stays 30.
    m_origin = m_origin + (now - m_lastCentroid);
    m_lastCentroid = now;
}

Point PanGestureRecognizer::translationInView(const View* view) const {
    if (!view)
        return m_lastCentroid - m_origin;
    // Both end points are converted before subtracting, so the view's position cancels out and
    // only its scale affects the result.
    return view->convertPointFrom(m_lastCentroid, nullptr) - view->convertPointFrom(m_origin, nullptr);
}

void PanGestureRecognizer::setTranslation(Point translation, const View* view) {
    Point inWindow = translation;
    if (view) {
        // A translation is a difference, not a position, so the converted zero point is subtracted
        // to remove the view's offset.
        Point zero = view->convertPoint(Point{}, nullptr);
        inWindow = view->convertPoint(translation, nullptr) - zero;
    }
    // Passing zero moves the origin to the current centroid, so an action that does this after
    // each change reads only the movement since the last one.
    m_origin = m_lastCentroid - inWindow;
}

Point PanGestureRecognizer::velocityInView(const View* view) const {
    if (!view)
        return m_velocity;
    Point zero = view->convertPointFrom(Point{}, nullptr);
    return view->convertPointFrom(m_velocity, nullptr) - zero;
}

void PanGestureRecognizer::touchesBegan(const TouchSet& added, const Event& event) {
    if (state() == GestureRecognizerState::Possible) {
        // Too many fingers fail the pan only before it begins; later ones just rebase it.
        if (touches().size() > m_maxTouches) {
            setState(GestureRecognizerState::Failed);
            return;
        }
        // All current touches are new, so this is the start of the sequence and the baseline is
        // set. Otherwise a finger joined others and the translation has to be preserved.
        if (touches().size() == added.size()) {
            m_origin = m_lastCentroid = centroid();
            m_lastTime = event.timestamp();
            return;
        }
    }
    rebase();
}

void PanGestureRecognizer::touchesMoved(const TouchSet&, const Event& event) {
    Point now = centroid();
    double dt = event.timestamp() - m_lastTime;
    // Events with the same timestamp would divide by zero; they leave the velocity alone but still
    // move the centroid.
    if (dt > 0) {
        Point v{(now.x - m_lastCentroid.x) / dt, (now.y - m_lastCentroid.y) / dt};
        // Smooths the velocity in favour of the newest sample: with 100 before and a sample of
        // 200, the result is 170. The old centroid must still be in place here, so it is updated
        // afterwards.
        m_velocity = {0.7 * v.x + 0.3 * m_velocity.x, 0.7 * v.y + 0.3 * m_velocity.y};
        m_lastTime = event.timestamp();
    }
    m_lastCentroid = now;
    if (state() == GestureRecognizerState::Possible) {
        size_t n = touches().size();
        // The origin is not moved when the pan begins, so the first action already sees the 10 or
        // more points travelled.
        if (n >= m_minTouches && n <= m_maxTouches && distance(now, m_origin) >= Hysteresis)
            setState(GestureRecognizerState::Began);
        return;
    }
    setState(GestureRecognizerState::Changed);
}

void PanGestureRecognizer::touchesEnded(const TouchSet& ended, const Event&) {
    if (ended.size() >= touches().size()) {
        if (state() == GestureRecognizerState::Possible)
            setState(GestureRecognizerState::Failed);
        else
            setState(GestureRecognizerState::Ended);
        return;
    }
    // Some fingers stay: continue from the remaining ones' centroid.
    TouchSet remaining;
    // The lifted touches are still in touches() during this hook, so rebase() would include them.
    // The centroid is taken from the others instead, with the same origin shift; the state does
    // not change and no action runs.
    for (const auto& t : touches())
        if (std::find(ended.begin(), ended.end(), t) == ended.end())
            remaining.push_back(t);
    Point now = centroidOf(remaining, nullptr);
    m_origin = m_origin + (now - m_lastCentroid);
    m_lastCentroid = now;
}

} // namespace ui
