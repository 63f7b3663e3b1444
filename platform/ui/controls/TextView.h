#pragma once

#include "platform/ui/controls/TextInputView.h"

namespace ui {

class TextView;

// Hears a text view; every callback is optional.
class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    virtual bool textViewShouldBeginEditing(TextView&) { return true; }
    virtual void textViewDidBeginEditing(TextView&) {}
    virtual bool textViewShouldEndEditing(TextView&) { return true; }
    virtual void textViewDidEndEditing(TextView&) {}
    virtual bool shouldChangeTextInRange(TextView&, size_t start, size_t length, const std::string& replacement) {
        (void)start, (void)length, (void)replacement;
        return true;
    }
    virtual void textViewDidChange(TextView&) {}
};

// Several lines of editable text, wrapped at words; Return starts a new line.
// Scrolls by itself to keep the caret in view.
class TextView : public TextInputView {
public:
    TextView();
    explicit TextView(const Rect& frame);

    std::shared_ptr<TextViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<TextViewDelegate> delegate) { m_delegate = std::move(delegate); }
    const EdgeInsets& textContainerInset() const { return m_inset; }
    void setTextContainerInset(const EdgeInsets& inset);
    // The height the whole text needs at the current width.
    double contentHeight() const;

protected:
    bool isMultiLine() const override { return true; }
    Rect textRect() const override;
    bool shouldBeginEditing() override;
    bool shouldEndEditing() override;
    bool shouldChangeText(size_t start, size_t length, const std::string& replacement) override;
    void didBeginEditing() override;
    void didEndEditing() override;
    void textDidChange() override;

private:
    std::weak_ptr<TextViewDelegate> m_delegate;
    EdgeInsets m_inset{8, 4, 8, 4};
};

} // namespace ui
