#pragma once

#include "platform/foundation/Color.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "platform/ui/controllers/NavigationItem.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ui {

enum class BarStyle { Default, Black };
enum class UserInterfaceStyle { Unspecified, Light, Dark };

// The look of a bar: background and title colour, opaque or see-through.
struct NavigationBarAppearance {
    foundation::Color backgroundColor;
    std::optional<foundation::Color> titleColor;
    bool opaque = false;
    // An opaque background in the system background colour.
    void configureWithOpaqueBackground() {
        opaque = true;
        backgroundColor = foundation::Color::systemBackground();
    }
    void configureWithDefaultBackground() {
        opaque = false;
        backgroundColor = foundation::Color::systemBackground().withAlpha(0.94);
    }
    bool operator==(const NavigationBarAppearance&) const = default;
};

// The bar at the top of a navigation controller: the top item's title in the
// middle, its buttons on the left and right, a back button when there is an
// item below. Drawn like the phone platform's bar.
class NavigationBar : public View {
public:
    static constexpr double Height = 44;

    NavigationBar();

    // --- Items (the navigation controller keeps them in step with its stack) ---
    const std::vector<std::shared_ptr<NavigationItem>>& items() const { return m_items; }
    void setItems(std::vector<std::shared_ptr<NavigationItem>> items);
    std::shared_ptr<NavigationItem> topItem() const { return m_items.empty() ? nullptr : m_items.back(); }
    std::shared_ptr<NavigationItem> backItem() const {
        return m_items.size() < 2 ? nullptr : m_items[m_items.size() - 2];
    }
    // Runs when the back button is tapped.
    void setBackAction(std::function<void()> action) { m_backAction = std::move(action); }
    // The back button while one shows, else null.
    std::shared_ptr<BarButtonItem> backButtonItem() const { return m_backButton; }
    // The title text shown on the back button for the current items ("" when none shows).
    std::string backButtonTitle() const;

    // --- Look ---
    BarStyle barStyle() const { return m_barStyle; }
    void setBarStyle(BarStyle style);
    bool isTranslucent() const { return m_translucent; }
    void setTranslucent(bool translucent);
    // Colour of the buttons.
    foundation::Color tintColor() const;
    void setTintColor(std::optional<foundation::Color> color);
    // Colour of the background, where no appearance gives one.
    void setBarTintColor(std::optional<foundation::Color> color);
    const std::optional<NavigationBarAppearance>& standardAppearance() const { return m_standard; }
    void setStandardAppearance(std::optional<NavigationBarAppearance> appearance);
    const std::optional<NavigationBarAppearance>& scrollEdgeAppearance() const { return m_scrollEdge; }
    void setScrollEdgeAppearance(std::optional<NavigationBarAppearance> appearance);
    const std::optional<NavigationBarAppearance>& compactAppearance() const { return m_compact; }
    void setCompactAppearance(std::optional<NavigationBarAppearance> appearance);
    UserInterfaceStyle overrideUserInterfaceStyle() const { return m_interfaceStyle; }
    void setOverrideUserInterfaceStyle(UserInterfaceStyle style);

    // What every bar uses where it has no setting of its own (the shared appearance).
    struct Defaults {
        std::optional<foundation::Color> tintColor;
        std::optional<NavigationBarAppearance> standardAppearance, scrollEdgeAppearance, compactAppearance;
    };
    static Defaults& appearance();

    // The resolved colours the bar draws with.
    foundation::RGBA resolvedBackground() const;
    foundation::RGBA resolvedTitleColor() const;
    const std::shared_ptr<Label>& titleLabel() const { return m_titleLabel; }

    void layoutSubviews() override;
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;

private:
    void rebuild();
    foundation::Appearance drawingAppearance() const;
    std::optional<NavigationBarAppearance> effectiveAppearance() const;
    std::shared_ptr<View> makeButton(const std::shared_ptr<BarButtonItem>& item, bool back);

    std::vector<std::shared_ptr<NavigationItem>> m_items;
    std::function<void()> m_backAction;
    std::shared_ptr<BarButtonItem> m_backButton;
    std::vector<std::shared_ptr<View>> m_leftViews, m_rightViews;
    std::shared_ptr<Label> m_titleLabel;
    BarStyle m_barStyle = BarStyle::Default;
    bool m_translucent = true;
    std::optional<foundation::Color> m_tint, m_barTint;
    std::optional<NavigationBarAppearance> m_standard, m_scrollEdge, m_compact;
    UserInterfaceStyle m_interfaceStyle = UserInterfaceStyle::Unspecified;
};

// The bar at the bottom of a navigation controller; the controller keeps only its hidden state.
class Toolbar : public View {
public:
    static constexpr double Height = 44;
    Toolbar();
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;
};

} // namespace ui
