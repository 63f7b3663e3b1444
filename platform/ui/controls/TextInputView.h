#pragma once

#include "platform/ui/Font.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/Window.h"
#include "platform/ui/controls/Control.h"
#include "platform/ui/controls/TextBuffer.h"

#include <memory>
#include <string>

namespace ui {

enum class TextAutocapitalizationType { None, Words, Sentences, AllCharacters };
enum class ReturnKeyType { Default, Go, Next, Search, Send, Done };

// What text fields and text views share: keyboard focus, typing through the
// window's text input (committed text of an input method included, its
// uncommitted text shown marked), a caret, a selection by keys or taps, copy,
// cut and paste through the general pasteboard.
class TextInputView : public Control {
public:
    TextInputView();
    ~TextInputView() override;

    const std::string& text() const { return m_buffer.text(); }
    // Sets the text from code (no change callbacks); the caret goes to the end.
    void setText(const std::string& text);
    const Font& font() const { return m_font; }
    void setFont(const Font& font);
    const foundation::Color& textColor() const { return m_textColor; }
    void setTextColor(const foundation::Color& color);
    TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(TextAlignment alignment);
    TextAutocapitalizationType autocapitalizationType() const { return m_capitalization; }
    void setAutocapitalizationType(TextAutocapitalizationType type) { m_capitalization = type; }
    ReturnKeyType returnKeyType() const { return m_returnKey; }
    void setReturnKeyType(ReturnKeyType type) { m_returnKey = type; }
    bool isEditable() const { return m_editable; }
    void setEditable(bool editable) { m_editable = editable; }

    // --- Focus ---
    virtual bool canBecomeFirstResponder() const { return isEnabled() && m_editable && !isHidden(); }
    // Takes the keyboard (the previous holder gives it up first); false when refused.
    virtual bool becomeFirstResponder();
    // Gives the keyboard up; false when a delegate keeps it.
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    bool isEditing() const { return isFirstResponder(); }

    // --- Input (from the window while focused, or from tests) ---
    // Committed text at the caret, replacing the selection and any marked text.
    void insertText(const std::string& utf8);
    // An input method's text still being composed (shown marked, not yet part of the text).
    void setMarkedText(const std::string& utf8);
    const std::string& markedText() const { return m_marked; }
    // Editing keys: arrows, Home/End, Backspace/Delete, Return, Ctrl+A/C/X/V. True when taken.
    virtual bool handleKey(const KeyEvent& event);
    void copy();
    void cut();
    void paste();

    // --- Caret and selection (byte offsets into text) ---
    size_t caretOffset() const { return m_buffer.caret(); }
    size_t selectionStart() const { return m_buffer.selectionStart(); }
    size_t selectionEnd() const { return m_buffer.selectionEnd(); }
    void setSelectedRange(size_t start, size_t end);
    std::string selectedText() const { return m_buffer.selectedText(); }
    // The caret rectangle in this view's coordinates.
    Rect caretRect() const;
    // The text offset nearest to a point of this view.
    size_t offsetForPoint(Point point) const;

    void drawRect(GraphicsContext& ctx, const Rect& rect) override;
    void didMoveToWindow() override;

protected:
    friend class KeyboardFocus;
    virtual bool isMultiLine() const = 0;
    // Where the text is laid out, in this view's coordinates.
    virtual Rect textRect() const = 0;
    // Delegate hooks.
    virtual bool shouldBeginEditing() { return true; }
    virtual bool shouldEndEditing() { return true; }
    virtual bool shouldChangeText(size_t start, size_t length, const std::string& replacement) {
        (void)start, (void)length, (void)replacement;
        return true;
    }
    virtual void didBeginEditing() {}
    virtual void didEndEditing() {}
    virtual void textDidChange() {}
    // Return in a single-line input.
    virtual void returnPressed() {}
    // Text shown while the text is empty and nothing is marked.
    virtual std::string placeholderText() const { return {}; }
    virtual foundation::Color placeholderColor() const { return foundation::Color::systemGrey(); }
    // Extra drawing below the text (backgrounds, borders).
    virtual void drawBackground(GraphicsContext& ctx) { (void)ctx; }

    void touchUpInside(Point location) override;
    void touchDown(Point location) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;

    std::unique_ptr<TextLayout> makeLayout() const;
    // Horizontal scroll of a single-line input and vertical scroll of a multi-line one.
    Point m_scroll;

private:
    void forceResign();
    // Replaces the selection with `text` when the delegate agrees; reports the change.
    bool replaceSelection(const std::string& text);
    void changed();
    void keepCaretVisible();
    std::string displayText() const;
    std::string capitalized(const std::string& typed) const;
    void moveVertically(int lines, bool extend);

    TextBuffer m_buffer;
    std::string m_marked;
    Font m_font = Font::systemFontOfSize(17);
    foundation::Color m_textColor = foundation::Color::label();
    TextAlignment m_alignment = TextAlignment::Natural;
    TextAutocapitalizationType m_capitalization = TextAutocapitalizationType::None;
    ReturnKeyType m_returnKey = ReturnKeyType::Default;
    bool m_editable = true;
    bool m_focused = false;
    bool m_selectingByDrag = false;
};

} // namespace ui
