#pragma once

#include "platform/ui/Geometry.h"
#include "platform/ui/Responder.h"

#include <memory>
#include <vector>

namespace ui {

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

// One finger on the screen, the same object from began to ended. Locations are
// kept in window coordinates and converted on request.
class Touch {
public:
    Touch(const std::shared_ptr<Window>& window, Point location, double timestamp);
    Touch(const Touch&) = delete;
    Touch& operator=(const Touch&) = delete;

    TouchPhase phase() const { return m_phase; }
    double timestamp() const { return m_timestamp; }
    int tapCount() const { return m_tapCount; }
    std::shared_ptr<View> view() const { return m_view.lock(); }
    std::shared_ptr<Window> window() const { return m_window.lock(); }
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return m_recognizers; }

    // In `view`'s coordinates; null view = window coordinates.
    Point locationInView(const View* view) const;
    Point previousLocationInView(const View* view) const;
    Point locationInView(const std::shared_ptr<View>& view) const { return locationInView(view.get()); }
    Point previousLocationInView(const std::shared_ptr<View>& view) const { return previousLocationInView(view.get()); }
    Point windowLocation() const { return m_location; }

    // The window (or a test) moves the touch on.
    void update(TouchPhase phase, Point location, double timestamp);
    void setView(const std::shared_ptr<View>& view) { m_view = view; }
    void setTapCount(int count) { m_tapCount = count; }
    void setGestureRecognizers(std::vector<std::shared_ptr<GestureRecognizer>> recognizers) {
        m_recognizers = std::move(recognizers);
    }
    // Once a recogniser that cancels touches in the view has recognised, the view gets no more of this touch.
    bool isDeliveredToView() const { return m_deliverToView; }
    void stopDeliveryToView() { m_deliverToView = false; }

private:
    std::weak_ptr<Window> m_window;
    std::weak_ptr<View> m_view;
    Point m_location, m_previous;
    double m_timestamp;
    TouchPhase m_phase = TouchPhase::Began;
    int m_tapCount = 1;
    bool m_deliverToView = true;
    std::vector<std::shared_ptr<GestureRecognizer>> m_recognizers;
};

// The touches of one dispatch.
class Event {
public:
    Event(TouchSet allTouches, double timestamp) : m_all(std::move(allTouches)), m_timestamp(timestamp) {}
    const TouchSet& allTouches() const { return m_all; }
    TouchSet touchesForView(const View* view) const;
    double timestamp() const { return m_timestamp; }

private:
    TouchSet m_all;
    double m_timestamp;
};

} // namespace ui
