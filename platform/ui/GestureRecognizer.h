#pragma once

#include "platform/ui/Geometry.h"
#include "platform/ui/Touch.h"

#include <functional>
#include <memory>
#include <vector>

namespace ui {

enum class GestureRecognizerState { Possible, Began, Changed, Ended, Cancelled, Failed };

// Asked by a recogniser before it acts (all optional; the defaults allow everything
// except recognising together with another recogniser).
class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }
    virtual bool shouldRecognizeSimultaneouslyWithGestureRecognizer(GestureRecognizer&, GestureRecognizer&) {
        return false;
    }
    virtual bool shouldReceiveTouch(GestureRecognizer&, Touch&) { return true; }
};

// Turns touches into a gesture. Discrete recognisers go from possible to ended
// (recognised); continuous ones through began, changed... ended. The window feeds
// it the touches of its view and the view's subviews.
class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    using Action = std::function<void(GestureRecognizer&)>;

    explicit GestureRecognizer(Action action = {});
    virtual ~GestureRecognizer() = default;
    GestureRecognizer(const GestureRecognizer&) = delete;
    GestureRecognizer& operator=(const GestureRecognizer&) = delete;

    // Target-action: every action runs on each state change to began, changed, ended and cancelled.
    void addTarget(Action action);
    void removeAllTargets() { m_actions.clear(); }

    GestureRecognizerState state() const { return m_state; }
    std::shared_ptr<View> view() const { return m_view.lock(); }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool cancelsTouchesInView() const { return m_cancelsTouchesInView; }
    void setCancelsTouchesInView(bool cancels) { m_cancelsTouchesInView = cancels; }
    std::shared_ptr<GestureRecognizerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::weak_ptr<GestureRecognizerDelegate>& delegate) { m_delegate = delegate; }

    // The centroid of the current touches in `view`'s space (null = window).
    virtual Point locationInView(const View* view) const;
    Point locationInView(const std::shared_ptr<View>& view) const { return locationInView(view.get()); }
    Point locationOfTouch(size_t index, const View* view) const;
    size_t numberOfTouches() const { return m_touches.size(); }

    // --- Called by the window ---
    void setView(std::weak_ptr<View> view) { m_view = std::move(view); }
    void handleTouchesBegan(const TouchSet& touches, const Event& event);
    void handleTouchesMoved(const TouchSet& touches, const Event& event);
    void handleTouchesEnded(const TouchSet& touches, const Event& event);
    void handleTouchesCancelled(const TouchSet& touches, const Event& event);
    // Back to possible once the touch sequence is over.
    virtual void reset();
    // Whether the recogniser still takes part (possible, began or changed).
    bool isActive() const;
    // A multi-tap between its taps: the next touch sequence continues it.
    virtual bool isWaitingForNextSequence() const { return false; }
    // Another recogniser won the touches: fail without running the actions.
    void failWithoutActions() { m_state = GestureRecognizerState::Failed; }
    // Arbitration between recognisers of one touch sequence; the window installs it.
    using Arbiter = std::function<bool(GestureRecognizer&, GestureRecognizerState)>;
    void setArbiter(Arbiter arbiter) { m_arbiter = std::move(arbiter); }

protected:
    // Subclass hooks; touches are those of this recogniser.
    virtual void touchesBegan(const TouchSet&, const Event&) {}
    virtual void touchesMoved(const TouchSet&, const Event&) {}
    virtual void touchesEnded(const TouchSet&, const Event&) {}
    virtual void touchesCancelled(const TouchSet&, const Event&);
    // Moves to a new state: asks the arbiter (delegate, other recognisers) and runs the actions.
    void setState(GestureRecognizerState state);
    const TouchSet& touches() const { return m_touches; }

private:
    std::vector<Action> m_actions;
    GestureRecognizerState m_state = GestureRecognizerState::Possible;
    std::weak_ptr<View> m_view;
    std::weak_ptr<GestureRecognizerDelegate> m_delegate;
    bool m_enabled = true;
    bool m_cancelsTouchesInView = true;
    TouchSet m_touches;
    Arbiter m_arbiter;
};

// Recognises taps: numberOfTapsRequired taps of numberOfTouchesRequired fingers,
// each finger staying within 10 points of where it went down.
class TapGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    int numberOfTapsRequired() const { return m_tapsRequired; }
    void setNumberOfTapsRequired(int n) { m_tapsRequired = std::max(1, n); }
    int numberOfTouchesRequired() const { return m_touchesRequired; }
    void setNumberOfTouchesRequired(int n) { m_touchesRequired = std::max(1, n); }
    void reset() override;
    bool isWaitingForNextSequence() const override { return m_taps > 0; }

protected:
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;

private:
    void failAfterDelay(double seconds);
    int m_tapsRequired = 1;
    int m_touchesRequired = 1;
    int m_taps = 0;
    size_t m_maxTouches = 0;
    std::vector<Point> m_starts;
    uint64_t m_timer = 0;
};

// Recognises a press held still for minimumPressDuration seconds; continuous.
class LongPressGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    ~LongPressGestureRecognizer() override;
    double minimumPressDuration() const { return m_minimumPressDuration; }
    void setMinimumPressDuration(double seconds) { m_minimumPressDuration = std::max(0.0, seconds); }
    double allowableMovement() const { return m_allowableMovement; }
    void setAllowableMovement(double points) { m_allowableMovement = std::max(0.0, points); }
    int numberOfTouchesRequired() const { return m_touchesRequired; }
    void setNumberOfTouchesRequired(int n) { m_touchesRequired = std::max(1, n); }
    void reset() override;

protected:
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;

private:
    void cancelTimer();
    double m_minimumPressDuration = 0.5;
    double m_allowableMovement = 10;
    int m_touchesRequired = 1;
    Point m_start;
    uint64_t m_timer = 0;
};

// Recognises a drag of minimumNumberOfTouches...maximumNumberOfTouches fingers; continuous.
class PanGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    size_t minimumNumberOfTouches() const { return m_minTouches; }
    void setMinimumNumberOfTouches(size_t n) { m_minTouches = std::max<size_t>(1, n); }
    size_t maximumNumberOfTouches() const { return m_maxTouches; }
    void setMaximumNumberOfTouches(size_t n) { m_maxTouches = std::max<size_t>(1, n); }

    // Movement of the touches' centroid since the pan began, in `view`'s space.
    Point translationInView(const View* view) const;
    Point translationInView(const std::shared_ptr<View>& view) const { return translationInView(view.get()); }
    void setTranslation(Point translation, const View* view);
    // Points per second, from the latest movements.
    Point velocityInView(const View* view) const;
    Point velocityInView(const std::shared_ptr<View>& view) const { return velocityInView(view.get()); }
    void reset() override;

    // Movement (points) before a pan begins.
    static constexpr double Hysteresis = 10;

protected:
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;

private:
    Point centroid() const; // window space
    void rebase();
    size_t m_minTouches = 1;
    size_t m_maxTouches = SIZE_MAX;
    Point m_origin;      // window-space centroid that counts as translation zero
    Point m_lastCentroid;
    Point m_velocity;
    double m_lastTime = 0;
};

} // namespace ui
