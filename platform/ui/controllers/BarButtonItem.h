#pragma once

#include "platform/foundation/Color.h"
#include "platform/ui/View.h"
#include "platform/ui/controllers/Forward.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ui {

enum class BarButtonSystemItem { Done, Cancel, Add };
enum class BarButtonItemStyle { Plain, Done };

// A button of a navigation bar or toolbar: a system item, a text or an image,
// with a target-action. The bar that shows it makes its view.
class BarButtonItem : public std::enable_shared_from_this<BarButtonItem> {
public:
    using Action = std::function<void(BarButtonItem&)>;

    static std::shared_ptr<BarButtonItem> initWithBarButtonSystemItem(BarButtonSystemItem item, Action action = {});
    static std::shared_ptr<BarButtonItem> initWithTitle(const std::string& title, BarButtonItemStyle style,
                                                        Action action = {});
    static std::shared_ptr<BarButtonItem> initWithImage(std::shared_ptr<const Image> image, BarButtonItemStyle style,
                                                        Action action = {});
    BarButtonItem() = default;
    BarButtonItem(const BarButtonItem&) = delete;
    BarButtonItem& operator=(const BarButtonItem&) = delete;

    std::optional<BarButtonSystemItem> systemItem() const { return m_systemItem; }
    // The text shown: the own title, or a system item's localised text ("" for Add).
    std::string displayTitle() const;
    const std::string& title() const { return m_title; }
    void setTitle(const std::string& title);
    const std::shared_ptr<const Image>& image() const { return m_image; }
    void setImage(std::shared_ptr<const Image> image);
    BarButtonItemStyle style() const { return m_style; }
    void setStyle(BarButtonItemStyle style);
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    const std::optional<foundation::Color>& tintColor() const { return m_tint; }
    void setTintColor(std::optional<foundation::Color> color);
    int64_t tag() const { return m_tag; }
    void setTag(int64_t tag) { m_tag = tag; }

    void setAction(Action action) { m_action = std::move(action); }
    // What a tap does: runs the action when the item is enabled.
    void perform();

    // The button view while a bar shows this item, else null.
    std::shared_ptr<View> view() const { return m_view.lock(); }
    void setView(const std::shared_ptr<View>& view) { m_view = view; }
    // Called when the title, image or style changes (the bar redraws).
    void setChangeHandler(std::function<void()> handler) { m_changed = std::move(handler); }

private:
    void changed();

    std::optional<BarButtonSystemItem> m_systemItem;
    std::string m_title;
    std::shared_ptr<const Image> m_image;
    BarButtonItemStyle m_style = BarButtonItemStyle::Plain;
    bool m_enabled = true;
    std::optional<foundation::Color> m_tint;
    int64_t m_tag = 0;
    Action m_action;
    std::weak_ptr<View> m_view;
    std::function<void()> m_changed;
};

// Texts the platform itself shows (system buttons, the back button), in the user's language.
std::string platformText(const std::string& key);

} // namespace ui
