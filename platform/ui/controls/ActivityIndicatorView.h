#pragma once

#include "platform/foundation/RunLoop.h"
#include "platform/ui/View.h"

namespace ui {

enum class ActivityIndicatorViewStyle { Gray, White, WhiteLarge };

// A ring of fading spokes shown while work runs; the brightest spoke steps round
// twelve times a second. With hidesWhenStopped (the default) it is hidden while not
// animating. The stepping timer runs only while the ring is started, shown and in a
// window: a stopped, hidden or detached indicator costs nothing.
class ActivityIndicatorView : public View {
public:
    static constexpr double StepInterval = 1.0 / 12;

    explicit ActivityIndicatorView(ActivityIndicatorViewStyle style = ActivityIndicatorViewStyle::Gray);
    ~ActivityIndicatorView() override;

    ActivityIndicatorViewStyle activityIndicatorViewStyle() const { return m_style; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_animating; }
    bool hidesWhenStopped() const { return m_hidesWhenStopped; }
    void setHidesWhenStopped(bool hides);
    const foundation::Color& color() const { return m_color; }
    // The spoke drawn brightest, 0 (top) to 11 clockwise.
    int phase() const { return m_phase; }
    bool isSpinning() const { return m_timer != 0; }
    // Call after hiding or showing the indicator or a view above it: the timer follows.
    void updateSpinning();

    Size intrinsicContentSize() const override;
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;
    void didMoveToWindow() override;

private:
    void step();

    ActivityIndicatorViewStyle m_style;
    foundation::Color m_color;
    bool m_animating = false;
    bool m_hidesWhenStopped = true;
    int m_phase = 0;
    foundation::RunLoop::Id m_timer = 0;
};

} // namespace ui
