#pragma once

#include "platform/ui/View.h"

#include <functional>
#include <vector>

namespace ui {

// Control events, numbered as on the phone platform.
enum ControlEvents : uint32_t {
    ControlEventTouchDown = 1 << 0,
    ControlEventTouchUpInside = 1 << 6,
    ControlEventTouchUpOutside = 1 << 7,
    ControlEventTouchCancel = 1 << 8,
    ControlEventValueChanged = 1 << 12,
    ControlEventPrimaryActionTriggered = 1 << 13,
    ControlEventEditingDidBegin = 1 << 16,
    ControlEventEditingChanged = 1 << 17,
    ControlEventEditingDidEnd = 1 << 18,
    ControlEventEditingDidEndOnExit = 1 << 19,
    ControlEventAllEvents = 0xFFFFFFFF,
};

// Control states for titles and images; Normal is the fallback of every other state.
enum ControlState : uint32_t {
    ControlStateNormal = 0,
    ControlStateHighlighted = 1 << 0,
    ControlStateDisabled = 1 << 1,
    ControlStateSelected = 1 << 2,
};

// A view that turns touches into control events and sends them to its targets.
// Subclasses decide what a finished tap means (touchUpInside).
class Control : public View {
public:
    using Action = std::function<void(Control&)>;

    Control();
    explicit Control(const Rect& frame);

    // Registers an action for the events (bits); returns an id for removeTarget.
    uint64_t addTarget(Action action, uint32_t events);
    void removeTarget(uint64_t id);
    // Runs every action registered for one of `events`, in the order they were added.
    void sendActionsForControlEvents(uint32_t events);
    size_t targetCount() const { return m_targets.size(); }

    bool isEnabled() const { return m_enabled; }
    virtual void setEnabled(bool enabled);
    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool highlighted);
    uint32_t state() const;
    // Whether the last touch sequence is being tracked.
    bool isTracking() const { return m_tracking; }

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

protected:
    // A tap ended inside the control (after TouchUpInside was sent).
    virtual void touchUpInside(Point location) { (void)location; }
    virtual void touchDown(Point location) { (void)location; }
    // How far outside its bounds a finger may go and still count as inside.
    static constexpr double TouchSlop = 30;

private:
    struct Target {
        uint64_t id;
        Action action;
        uint32_t events;
    };
    bool touchInside(const TouchSet& touches) const;

    std::vector<Target> m_targets;
    uint64_t m_nextId = 1;
    bool m_enabled = true;
    bool m_selected = false;
    bool m_highlighted = false;
    bool m_tracking = false;
};

} // namespace ui
