#pragma once

#include "platform/ui/Geometry.h"
#include "platform/ui/Touch.h"
#include "platform/ui/View.h"

#include <memory>

// Decides whether one touch sequence is a single-finger swipe down: more than
// MinimumDistance points downwards, never upwards on the way, within
// MaximumAngle degrees of the vertical. The week root feeds it the touches
// that reach its view and shows the menu bar once it has succeeded.
class SwipeDownGesture {
public:
    void touchesBegan(const ui::TouchSet& touches, const ui::Event& withEvent, const ui::View* andView);
    void touchesMoved(const ui::TouchSet& touches, const ui::Event& withEvent, const ui::View* andView);
    void touchesBegan(const ui::TouchSet& touches, const ui::Event& withEvent,
                      const std::shared_ptr<ui::View>& andView) {
        touchesBegan(touches, withEvent, andView.get());
    }
    void touchesMoved(const ui::TouchSet& touches, const ui::Event& withEvent,
                      const std::shared_ptr<ui::View>& andView) {
        touchesMoved(touches, withEvent, andView.get());
    }

    // Where the sequence began, in the view's coordinates.
    ui::Point firstTap() const { return m_firstTap; }
    void setFirstTap(ui::Point point) { m_firstTap = point; }
    bool failed() const { return m_failed; }
    void setFailed(bool failed) { m_failed = failed; }
    bool succeeded() const { return m_succeeded; }
    void setSucceeded(bool succeeded) { m_succeeded = succeeded; }

    static constexpr double MinimumDistance = 10;
    static constexpr double MaximumAngle = 20;

private:
    ui::Point m_firstTap;
    bool m_failed = false;
    bool m_succeeded = false;
};
