#pragma once

#include "platform/ui/controls/TextInputView.h"

namespace ui {

class TextField;

enum class TextBorderStyle { None, Line, RoundedRect };

// Hears a text field; every callback is optional.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    virtual bool textFieldShouldEndEditing(TextField&) { return true; }
    virtual void textFieldDidEndEditing(TextField&) {}
    // `start` and `length` are byte offsets of the text being replaced.
    virtual bool shouldChangeCharactersInRange(TextField&, size_t start, size_t length, const std::string& replacement) {
        (void)start, (void)length, (void)replacement;
        return true;
    }
    // The Return key; the field keeps focus unless the delegate resigns it.
    virtual bool textFieldShouldReturn(TextField&) { return true; }
};

// A single line of editable text with a placeholder.
class TextField : public TextInputView {
public:
    TextField();
    explicit TextField(const Rect& frame);

    const std::string& placeholder() const { return m_placeholder; }
    void setPlaceholder(const std::string& placeholder);
    std::shared_ptr<TextFieldDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<TextFieldDelegate> delegate) { m_delegate = std::move(delegate); }
    TextBorderStyle borderStyle() const { return m_border; }
    void setBorderStyle(TextBorderStyle style);
    // Room kept free at the left (the search bar's glyph).
    void setLeftInset(double inset);

    Size intrinsicContentSize() const override;

protected:
    bool isMultiLine() const override { return false; }
    Rect textRect() const override;
    bool shouldBeginEditing() override;
    bool shouldEndEditing() override;
    bool shouldChangeText(size_t start, size_t length, const std::string& replacement) override;
    void didBeginEditing() override;
    void didEndEditing() override;
    void returnPressed() override;
    std::string placeholderText() const override { return m_placeholder; }
    void drawBackground(GraphicsContext& ctx) override;

private:
    std::string m_placeholder;
    std::weak_ptr<TextFieldDelegate> m_delegate;
    TextBorderStyle m_border = TextBorderStyle::None;
    double m_leftInset = 0;
};

} // namespace ui
