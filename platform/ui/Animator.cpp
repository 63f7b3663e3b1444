/*
 * Moves view properties from their shown values to their new ones over time. animate() runs the
 * block with capturing on, and each property reported to capture() meanwhile becomes a Running
 * entry that tick() advances on a timer. The entries of one call share a Group that counts them
 * down, so the completion goes out once, after the last one ends or is cut off. Completions are
 * posted to the run loop instead of called, which keeps them from changing m_running during a loop
 * over it. Running holds plain View pointers, so viewDestroyed() has to come before a view's
 * memory goes.
 */
#include "platform/ui/Animator.h"

#include "platform/ui/View.h"

#include <algorithm>

namespace ui {

namespace {

constexpr double FrameInterval = 1.0 / 60;

// Bits 16 and 17 of the options choose the curve. At t = 0.25 ease-in gives 0.0625, ease-out
// 0.4375 and the default 0.15625. The clamp makes negative t, which occurs during a delay, hold
// the start value.
double curveValue(uint32_t options, double t) {
    t = std::clamp(t, 0.0, 1.0);
    switch (options & (3u << 16)) {
    case AnimationOptionCurveLinear:
        return t;
    case AnimationOptionCurveEaseIn:
        return t * t;
    case AnimationOptionCurveEaseOut:
        return 1 - (1 - t) * (1 - t);
    default:
        return t * t * (3 - 2 * t);
    }
}

double lerp(double a, double b, double t) { return a + (b - a) * t; }

} // namespace

Animator& Animator::shared() {
    // Never destroyed. A running animation's completion may own the views it moves
    // (a closing alert's presentation does); destroying the animator at exit would
    // destroy them from inside its own list, and each would report back to it while
    // that list is being torn down. Views that outlive other statics report here too.
    static Animator* animator = new Animator;
    return *animator;
}

bool Animator::capture(View& view, Property property) {
    if (!m_capturing)
        return false;
    for (const auto& c : m_captured)
        if (c.view == &view && c.property == property)
            return false; // already captured: keep the first start value
    m_captured.push_back({&view, property});
    return true;
}

void Animator::animate(double duration, double delay, uint32_t options, const std::function<void()>& animations,
                       std::function<void(bool)> completion) {
    auto group = std::make_shared<Group>();
    group->completion = std::move(completion);
    // Written as !(duration > 0) so that NaN also counts as no animation. A nested call's captures
    // land in the outer list and take the outer duration; its own completion is posted without
    // waiting for them.
    if (m_capturing || !(duration > 0)) {
        // Nested blocks join the outer one; duration 0 applies everything at once.
        if (animations)
            animations();
        group->remaining = 0;
        finishGroupMember(group, true);
        return;
    }
    m_capturing = true;
    m_captured.clear();
    if (animations)
        animations();
    m_capturing = false;
    const double start = foundation::RunLoop::main().time() + std::max(0.0, delay);
    auto captured = std::move(m_captured);
    m_captured.clear();
    for (const auto& c : captured) {
        // A newer animation of the same property takes over from where the old one is.
        for (auto it = m_running.begin(); it != m_running.end();) {
            if (it->view == c.view && it->property == c.property) {
                // A copy of the pointer is kept since erase destroys the entry that holds it. The
                // displaced group still loses one member, and its completion will report false.
                auto old = it->group;
                it = m_running.erase(it);
                finishGroupMember(old, false);
            } else {
                ++it;
            }
        }
        Running r;
        r.view = c.view;
        r.weak = c.view->weak_from_this();
        r.property = c.property;
        r.start = start;
        r.duration = duration;
        r.curve = options;
        r.group = group;
        auto& a = c.view->m_animated;
        r.fromFrame = a.frameValue;
        r.fromAlpha = a.alphaValue;
        r.fromTransform = a.transformValue;
        r.fromColor = a.colorValue.resolved();
        ++group->remaining;
        m_running.push_back(std::move(r));
    }
    // The block captured nothing, so no tick would finish the group; the completion is posted at
    // once, without the delay.
    if (group->remaining == 0) {
        finishGroupMember(group, true);
        return;
    }
    ensureTimer();
    tick();
}

// Counts one member off and posts the completion at zero. With 2 remaining, the first call returns
// at 1 and the second posts; a group with 0 remaining posts directly. A single false member makes
// the whole group report false, and clearing the stored completion keeps it from being posted
// twice.
void Animator::finishGroupMember(const std::shared_ptr<Group>& group, bool finished) {
    group->finished = group->finished && finished;
    if (group->remaining > 0 && --group->remaining > 0)
        return;
    if (group->completion) {
        auto completion = std::move(group->completion);
        group->completion = nullptr;
        bool done = group->finished;
        foundation::RunLoop::main().post([completion, done] { completion(done); });
    }
}

void Animator::ensureTimer() {
    if (m_timer)
        return;
    m_timer = foundation::RunLoop::main().addTimer(FrameInterval, [this] { tick(); }, FrameInterval);
}

void Animator::tick() {
    const double now = foundation::RunLoop::main().time();
    std::vector<std::shared_ptr<Group>> done;
    for (auto it = m_running.begin(); it != m_running.end();) {
        View& view = *it->view;
        // Start 10, duration 0.5 and now 10.25 give t = 0.5; before a delayed start t is negative.
        const double t = it->duration > 0 ? (now - it->start) / it->duration : 1;
        auto& a = view.m_animated;
        if (t >= 1) {
            switch (it->property) {
            case Property::Frame:
                a.frame = false;
                break;
            case Property::Alpha:
                a.alpha = false;
                break;
            case Property::Transform:
                a.transform = false;
                break;
            case Property::BackgroundColor:
                a.color = false;
                break;
            }
            view.setNeedsComposite();
            done.push_back(it->group);
            it = m_running.erase(it);
            continue;
        }
        const double k = curveValue(it->curve, t);
        switch (it->property) {
        case Property::Frame: {
            // The target is read from the view on each tick, so a change of m_frame during the
            // animation is followed.
            const Rect to = view.m_frame, &from = it->fromFrame;
            a.frameValue = {lerp(from.x(), to.x(), k), lerp(from.y(), to.y(), k), lerp(from.width(), to.width(), k),
                            lerp(from.height(), to.height(), k)};
            break;
        }
        case Property::Alpha:
            a.alphaValue = lerp(it->fromAlpha, view.m_alpha, k);
            break;
        case Property::Transform:
            a.transformValue = AffineTransform::lerp(it->fromTransform, view.m_transform, k);
            break;
        case Property::BackgroundColor: {
            foundation::RGBA to = view.m_backgroundColor.resolved(), from = it->fromColor;
            a.colorValue = foundation::Color(lerp(from.r, to.r, k), lerp(from.g, to.g, k), lerp(from.b, to.b, k),
                                             lerp(from.a, to.a, k));
            break;
        }
        }
        view.setNeedsComposite();
        ++it;
    }
    for (auto& group : done)
        finishGroupMember(group, true);
    // The id goes back to 0 because ensureTimer() takes any other value for a live timer.
    if (m_running.empty() && m_timer) {
        foundation::RunLoop::main().cancelTimer(m_timer);
        m_timer = 0;
    }
}

// Compares the pointer without following it, so a view already being destroyed may be passed. One
// entry goes into cut for each running property, which keeps the group's count right when a view
// has several.
void Animator::viewDestroyed(const View* view) {
    std::vector<std::shared_ptr<Group>> cut;
    for (auto it = m_running.begin(); it != m_running.end();) {
        if (it->view == view) {
            cut.push_back(it->group);
            it = m_running.erase(it);
        } else {
            ++it;
        }
    }
    // Covers a view destroyed inside the animation block, before animate() turns the captures into
    // entries.
    m_captured.erase(std::remove_if(m_captured.begin(), m_captured.end(), [&](const Capture& c) { return c.view == view; }),
                     m_captured.end());
    for (auto& group : cut)
        finishGroupMember(group, false);
}

void Animator::finishAll() {
    // Takes the list away first, so isAnimating() is already false while the views are reset.
    // Completions are only posted here and run later.
    auto running = std::move(m_running);
    m_running.clear();
    for (auto& r : running) {
        r.view->clearAnimatedState();
        r.view->setNeedsComposite();
        finishGroupMember(r.group, true);
    }
    if (m_timer) {
        foundation::RunLoop::main().cancelTimer(m_timer);
        m_timer = 0;
    }
}

} // namespace ui
