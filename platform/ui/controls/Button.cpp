/*
 * Draws an image and a title side by side, chosen by the control's current state. Titles, colours
 * and images sit in maps keyed by the state bits, and the lookups share one fallback rule. Setters
 * that can change the natural size also invalidate it, while the others only ask for a redraw.
 */
#include "platform/ui/controls/Button.h"

#include "platform/ui/Image.h"
#include "platform/ui/controls/TextDrawing.h"

namespace ui {

std::shared_ptr<Button> Button::buttonWithType(ButtonType type) { return std::make_shared<Button>(type); }

Button::Button(ButtonType type) : m_type(type) {}

// Tries the exact combination of bits first, then single bits, then Normal. With titles for
// Selected and Normal only, a button that is both highlighted and selected gets the Selected one.
// The result is empty only if Normal has no entry either.
template <class T>
std::optional<T> Button::lookup(const std::map<uint32_t, T>& table, uint32_t state) {
    if (auto it = table.find(state); it != table.end())
        return it->second;
    // Disabled wins over highlighted, highlighted over selected, as on the phone platform.
    for (uint32_t single : {uint32_t(ControlStateDisabled), uint32_t(ControlStateHighlighted), uint32_t(ControlStateSelected)})
        if (state & single)
            if (auto it = table.find(single); it != table.end())
                return it->second;
    if (auto it = table.find(ControlStateNormal); it != table.end())
        return it->second;
    return std::nullopt;
}

void Button::setTitle(const std::string& title, uint32_t state) {
    m_titles[state] = title;
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

std::string Button::titleForState(uint32_t state) const { return lookup(m_titles, state).value_or(""); }

void Button::setTitleColor(const foundation::Color& color, uint32_t state) {
    m_titleColors[state] = color;
    setNeedsDisplay();
}

// A colour set for Normal also serves the disabled state through the lookup, so the grey and the
// tint apply only when the table offers nothing.
foundation::Color Button::titleColorForState(uint32_t state) const {
    if (auto c = lookup(m_titleColors, state))
        return *c;
    if (m_type == ButtonType::System)
        return (state & ControlStateDisabled) ? foundation::Color::systemGrey() : m_tint;
    return foundation::Color::white();
}

void Button::setImage(std::shared_ptr<const Image> image, uint32_t state) {
    m_images[state] = std::move(image);
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

// A null image stored for a state counts as an entry, so it hides the Normal image in that state
// instead of falling back to it.
std::shared_ptr<const Image> Button::imageForState(uint32_t state) const { return lookup(m_images, state).value_or(nullptr); }

void Button::setTitleFont(const Font& font) {
    m_font = font;
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void Button::setTintColor(const foundation::Color& color) {
    m_tint = color;
    setNeedsDisplay();
}

void Button::setContentAlignment(TextAlignment alignment) {
    m_alignment = alignment;
    setNeedsDisplay();
}

void Button::setHighlighted(bool highlighted) {
    Control::setHighlighted(highlighted);
    setNeedsDisplay();
}

Size Button::intrinsicContentSize() const {
    // Measures the Normal content whatever the state, so pressing or disabling the button does not
    // change its natural size. A title 40 wide with an image 20 wide gives 40 + 20 + 6 + 12 = 78.
    Size text = textdrawing::measureLine(titleForState(ControlStateNormal), m_font);
    Size image;
    if (auto img = imageForState(ControlStateNormal))
        image = img->size();
    double gap = text.width > 0 && image.width > 0 ? 6 : 0;
    return {text.width + image.width + gap + 12, std::max({text.height, image.height, 30.0})};
}

void Button::drawRect(GraphicsContext& ctx, const Rect&) {
    const uint32_t s = state();
    const std::string title = titleForState(s);
    auto image = imageForState(s);
    Rect b{0, 0, frame().width(), frame().height()};
    double alpha = (m_type == ButtonType::System && isHighlighted()) ? 0.3 : 1.0;
    Size text = textdrawing::measureLine(title, m_font);
    Size imageSize = image ? image->size() : Size{};
    // An image that is too high shrinks in proportion, so 60x60 in a button 30 high becomes 30x30.
    // Smaller images are not enlarged.
    if (imageSize.height > b.height() && imageSize.height > 0) {
        double f = b.height() / imageSize.height;
        imageSize = {imageSize.width * f, imageSize.height * f};
    }
    double gap = text.width > 0 && imageSize.width > 0 ? 6 : 0;
    // Capped at the button's width so that x cannot become negative when the content is centred or
    // aligned right.
    double total = std::min(b.width(), text.width + imageSize.width + gap);
    double x = m_alignment == TextAlignment::Left    ? 0
               : m_alignment == TextAlignment::Right ? b.width() - total
                                                     : (b.width() - total) / 2;
    // The layer makes image and title fade together as one picture.
    if (alpha < 1)
        ctx.beginTransparencyLayer();
    if (image) {
        ctx.drawImage(*image, {x, (b.height() - imageSize.height) / 2, imageSize.width, imageSize.height});
        x += imageSize.width + gap;
    }
    if (!title.empty())
        textdrawing::drawLine(ctx, title, m_font, titleColorForState(s), {x, 0, b.width() - x, b.height()});
    if (alpha < 1)
        ctx.endTransparencyLayer(alpha);
}

} // namespace ui
