#pragma once

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Color.h"
#include "platform/ui/Forward.h"
#include "platform/ui/Geometry.h"

#include <functional>
#include <memory>
#include <vector>

namespace ui {

// Runs view animations on the main run loop: a ~60 Hz timer runs only while
// something animates, and each tick writes presentation values into the views.
class Animator {
public:
    enum class Property { Frame, Alpha, Transform, BackgroundColor };

    static Animator& shared();

    void animate(double duration, double delay, uint32_t options, const std::function<void()>& animations,
                 std::function<void(bool)> completion);
    // Inside an animation block: remembers that `view`'s property moves; returns true then.
    bool capture(View& view, Property property);
    void viewDestroyed(const View* view);

    bool isAnimating() const { return !m_running.empty(); }
    size_t runningCount() const { return m_running.size(); }
    // Ends every animation at its target (tests, shutdown).
    void finishAll();

private:
    struct Group {
        std::function<void(bool)> completion;
        int remaining = 0;
        bool finished = true;
    };
    struct Running {
        View* view = nullptr;
        std::weak_ptr<View> weak;
        Property property = Property::Frame;
        double start = 0, duration = 0;
        uint32_t curve = 0;
        std::shared_ptr<Group> group;
        // Start values: the presentation values when captured.
        Rect fromFrame;
        double fromAlpha = 1;
        AffineTransform fromTransform;
        foundation::RGBA fromColor;
    };
    void tick();
    void ensureTimer();
    void finishGroupMember(const std::shared_ptr<Group>& group, bool finished);

    struct Capture {
        View* view;
        Property property;
    };
    bool m_capturing = false;
    std::vector<Capture> m_captured;
    std::vector<Running> m_running;
    foundation::RunLoop::Id m_timer = 0;
};

} // namespace ui
