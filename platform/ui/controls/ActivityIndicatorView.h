#pragma once

#include "platform/ui/View.h"

namespace ui {

enum class ActivityIndicatorViewStyle { Gray, White, WhiteLarge };

// A ring of fading spokes shown while work runs. With hidesWhenStopped (the
// default) it is hidden while not animating. The ring does not turn: a
// repeating timer would keep the run loop from ever being idle.
class ActivityIndicatorView : public View {
public:
    explicit ActivityIndicatorView(ActivityIndicatorViewStyle style = ActivityIndicatorViewStyle::Gray);

    ActivityIndicatorViewStyle activityIndicatorViewStyle() const { return m_style; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_animating; }
    bool hidesWhenStopped() const { return m_hidesWhenStopped; }
    void setHidesWhenStopped(bool hides);
    const foundation::Color& color() const { return m_color; }

    Size intrinsicContentSize() const override;
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;

private:
    ActivityIndicatorViewStyle m_style;
    foundation::Color m_color;
    bool m_animating = false;
    bool m_hidesWhenStopped = true;
};

} // namespace ui
