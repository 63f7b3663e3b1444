/*
 * Turns touches into a highlight and into control events for registered targets. A touch that
 * begins while the control is enabled sets m_tracking, moves then update the highlight, and an end
 * or a cancel clears the flag and sends the closing event. Later phases of a touch that was not
 * accepted are ignored because the flag is unset.
 */
#include "platform/ui/controls/Control.h"

#include "platform/ui/Touch.h"

#include <algorithm>

namespace ui {

Control::Control() = default;
Control::Control(const Rect& frame) : View(frame) {}

uint64_t Control::addTarget(Action action, uint32_t events) {
    // Ids come from a counter and are not handed out again after a removal, so an old id cannot
    // remove a newer target.
    uint64_t id = m_nextId++;
    m_targets.push_back({id, std::move(action), events});
    return id;
}

void Control::removeTarget(uint64_t id) {
    std::erase_if(m_targets, [id](const Target& t) { return t.id == id; });
}

void Control::sendActionsForControlEvents(uint32_t events) {
    // A copy: an action may add or remove targets, or release this control's last owner.
    auto keep = shared_from_this();
    // Because the loop runs over the copy, a target removed by an earlier action is still called
    // this time, and one added is first called by the next send.
    auto targets = m_targets;
    for (auto& t : targets)
        if ((t.events & events) && t.action)
            t.action(*this);
}

void Control::setEnabled(bool enabled) {
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    setNeedsDisplay();
}

void Control::setSelected(bool selected) {
    if (m_selected == selected)
        return;
    m_selected = selected;
    setNeedsDisplay();
}

void Control::setHighlighted(bool highlighted) {
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    setNeedsDisplay();
}

uint32_t Control::state() const {
    uint32_t s = ControlStateNormal;
    if (m_highlighted)
        s |= ControlStateHighlighted;
    if (!m_enabled)
        s |= ControlStateDisabled;
    if (m_selected)
        s |= ControlStateSelected;
    return s;
}

bool Control::touchInside(const TouchSet& touches) const {
    if (touches.empty())
        return false;
    Point p = touches.front()->locationInView(this);
    // The negative inset widens the bounds by TouchSlop on each side, so a finger slightly outside
    // still counts. Only the first touch is looked at.
    return bounds().insetBy(-TouchSlop, -TouchSlop).contains(p);
}

void Control::touchesBegan(const TouchSet& touches, const Event&) {
    if (!m_enabled || touches.empty())
        return;
    m_tracking = true;
    setHighlighted(true);
    touchDown(touches.front()->locationInView(this));
    sendActionsForControlEvents(ControlEventTouchDown);
}

void Control::touchesMoved(const TouchSet& touches, const Event&) {
    if (m_tracking)
        setHighlighted(touchInside(touches));
}

void Control::touchesEnded(const TouchSet& touches, const Event&) {
    if (!m_tracking)
        return;
    // Cleared before any action runs, so the actions find the control no longer tracking or
    // highlighted.
    m_tracking = false;
    setHighlighted(false);
    if (touchInside(touches)) {
        // Read before the actions run, since they may move the control. The touchUpInside hook
        // comes after them, whereas touchDown comes before its event.
        Point p = touches.front()->locationInView(this);
        sendActionsForControlEvents(ControlEventTouchUpInside);
        touchUpInside(p);
    } else {
        sendActionsForControlEvents(ControlEventTouchUpOutside);
    }
}

void Control::touchesCancelled(const TouchSet&, const Event&) {
    if (!m_tracking)
        return;
    m_tracking = false;
    setHighlighted(false);
    sendActionsForControlEvents(ControlEventTouchCancel);
}

} // namespace ui
