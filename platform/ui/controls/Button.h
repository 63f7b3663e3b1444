#pragma once

#include "platform/ui/Font.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/controls/Control.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace ui {

enum class ButtonType { Custom, System };

// A tappable title and/or image. Titles, title colours and images are kept per
// control state; a state without its own falls back to Normal. A system button
// draws its title in the tint colour and dims it while highlighted.
class Button : public Control {
public:
    static std::shared_ptr<Button> buttonWithType(ButtonType type);
    explicit Button(ButtonType type = ButtonType::Custom);

    ButtonType buttonType() const { return m_type; }
    void setTitle(const std::string& title, uint32_t state = ControlStateNormal);
    std::string titleForState(uint32_t state) const;
    std::string currentTitle() const { return titleForState(state()); }
    void setTitleColor(const foundation::Color& color, uint32_t state = ControlStateNormal);
    foundation::Color titleColorForState(uint32_t state) const;
    void setImage(std::shared_ptr<const Image> image, uint32_t state = ControlStateNormal);
    std::shared_ptr<const Image> imageForState(uint32_t state) const;
    const Font& titleFont() const { return m_font; }
    void setTitleFont(const Font& font);
    const foundation::Color& tintColor() const { return m_tint; }
    void setTintColor(const foundation::Color& color);
    TextAlignment contentAlignment() const { return m_alignment; }
    void setContentAlignment(TextAlignment alignment);

    Size intrinsicContentSize() const override;
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;
    void setHighlighted(bool highlighted) override;

private:
    template <class T>
    static std::optional<T> lookup(const std::map<uint32_t, T>& table, uint32_t state);

    ButtonType m_type;
    std::map<uint32_t, std::string> m_titles;
    std::map<uint32_t, foundation::Color> m_titleColors;
    std::map<uint32_t, std::shared_ptr<const Image>> m_images;
    Font m_font = Font::systemFontOfSize(17);
    foundation::Color m_tint = foundation::Color::systemBlue();
    TextAlignment m_alignment = TextAlignment::Center;
};

} // namespace ui
