#pragma once

#include "platform/foundation/Color.h"
#include "platform/ui/View.h"

#include <functional>
#include <optional>

namespace ui {

// A row of dots, one per page, the current one highlighted (carousels).
class PageControl : public View {
public:
    PageControl();

    int numberOfPages() const { return m_pages; }
    void setNumberOfPages(int pages);
    int currentPage() const { return m_current; }
    void setCurrentPage(int page);
    bool hidesForSinglePage() const { return m_hidesForSinglePage; }
    void setHidesForSinglePage(bool hides);

    // Own colours; unset ones come from the shared appearance.
    foundation::Color pageIndicatorTintColor() const;
    void setPageIndicatorTintColor(std::optional<foundation::Color> color);
    foundation::Color currentPageIndicatorTintColor() const;
    void setCurrentPageIndicatorTintColor(std::optional<foundation::Color> color);

    // The look every page control takes where it has no colour of its own.
    struct Appearance {
        foundation::Color pageIndicatorTintColor = foundation::Color::lightGrey();
        foundation::Color currentPageIndicatorTintColor = foundation::Color::black();
        std::optional<foundation::Color> backgroundColor;
    };
    static Appearance& appearance();

    // Runs after a tap moved the current page (value changed).
    void setValueChangedAction(std::function<void(PageControl&)> action) { m_action = std::move(action); }

    // Where dot `index` is drawn (its circle's box).
    Rect dotRect(int index) const;
    Size sizeForNumberOfPages(int pages) const;
    Size intrinsicContentSize() const override;
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;
    void touchesBegan(const TouchSet&, const Event&) override {}
    void touchesEnded(const TouchSet& touches, const Event& event) override;

    static constexpr double DotSize = 7;
    static constexpr double DotSpacing = 9;
    static constexpr double Height = 37;

private:
    int m_pages = 0;
    int m_current = 0;
    bool m_hidesForSinglePage = false;
    std::optional<foundation::Color> m_dot, m_currentDot;
    std::function<void(PageControl&)> m_action;
};

} // namespace ui
