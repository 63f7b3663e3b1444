/*
 * Passes unhandled touches up the responder chain and tracks where each finger is. The default
 * handlers hand the touches and the event on unchanged, so a call climbs until an override keeps
 * it or nextResponder() returns null. update() moves a Touch on, and an Event picks out one view's
 * touches by comparing pointers.
 */
#include "platform/ui/Touch.h"

#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace ui {

void Responder::touchesBegan(const TouchSet& touches, const Event& event) {
    if (auto next = nextResponder())
        next->touchesBegan(touches, event);
}
void Responder::touchesMoved(const TouchSet& touches, const Event& event) {
    if (auto next = nextResponder())
        next->touchesMoved(touches, event);
}
void Responder::touchesEnded(const TouchSet& touches, const Event& event) {
    if (auto next = nextResponder())
        next->touchesEnded(touches, event);
}
void Responder::touchesCancelled(const TouchSet& touches, const Event& event) {
    if (auto next = nextResponder())
        next->touchesCancelled(touches, event);
}

Touch::Touch(const std::shared_ptr<Window>& window, Point location, double timestamp)
    : m_window(window), m_location(location), m_previous(location), m_timestamp(timestamp) {}

Point Touch::locationInView(const View* view) const {
    return view ? view->convertPointFrom(m_location, nullptr) : m_location;
}

Point Touch::previousLocationInView(const View* view) const {
    return view ? view->convertPointFrom(m_previous, nullptr) : m_previous;
}

void Touch::update(TouchPhase phase, Point location, double timestamp) {
    // Saved before it is overwritten: updates to x = 10 and then x = 30 leave the previous
    // location at 10.
    m_previous = m_location;
    m_location = location;
    m_phase = phase;
    m_timestamp = timestamp;
}

TouchSet Event::touchesForView(const View* view) const {
    TouchSet out;
    // A touch whose view is gone matches a null `view`.
    for (const auto& t : m_all)
        if (t->view().get() == view)
            out.push_back(t);
    return out;
}

} // namespace ui
