/*
 * Classifies a touch sequence step by step: touchesBegan stores the start and clears the verdict,
 * then touchesMoved compares each position with it until the swipe has succeeded or failed. A
 * verdict holds until the next touchesBegan or a setter changes it.
 */
#include "app/navigation/SwipeDownGesture.h"

#include <cmath>

namespace {
constexpr double DegreesPerRadian = 57.29577951308232;
}

void SwipeDownGesture::touchesBegan(const ui::TouchSet& touches, const ui::Event&, const ui::View* andView) {
    if (!touches.empty() && touches.front())
        m_firstTap = touches.front()->locationInView(andView);
    m_succeeded = false;
    m_failed = false;
    if (touches.size() > 1)
        m_failed = true;
}

void SwipeDownGesture::touchesMoved(const ui::TouchSet& touches, const ui::Event&, const ui::View* andView) {
    if (m_failed || m_succeeded || touches.empty() || !touches.front())
        return;
    const auto& touch = touches.front();
    ui::Point location = touch->locationInView(andView);
    double previousY = touch->previousLocationInView(andView).y;
    if (location.y < previousY || touches.size() >= 2) {
        m_failed = true;
        return;
    }
    double dy = std::abs(location.y - m_firstTap.y);
    if (dy <= MinimumDistance)
        return; // too short to tell
    double dx = std::abs(location.x - m_firstTap.x);
    // dy is above 10 here, so the division is sound. 3 across and 12 down give about 14 degrees
    // and succeed; 5 across and 12 down give about 23 and fail.
    double angle = std::atan(dx / dy) * DegreesPerRadian;
    if (angle < MaximumAngle)
        m_succeeded = true;
    else
        m_failed = true;
}
