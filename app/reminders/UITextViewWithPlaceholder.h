#pragma once

#include "platform/ui/Label.h"
#include "platform/ui/controls/TextView.h"

#include <memory>
#include <string>

// Told when the notes view is about to take the keyboard.
class UITextViewWithPlaceholderDelegate {
public:
    virtual ~UITextViewWithPlaceholderDelegate() = default;
    virtual void textViewBecomesFirstResponder() = 0;
};

// A multi-line text view with a grey placeholder over the empty text that
// fades out and moves up while the view is edited. Make it with create().
class UITextViewWithPlaceholder : public ui::TextView {
public:
    static std::shared_ptr<UITextViewWithPlaceholder> create();
    UITextViewWithPlaceholder();

    std::shared_ptr<UITextViewWithPlaceholderDelegate> delegateCustom() const {
        return m_delegateCustom.lock();
    }
    void setDelegateCustom(std::weak_ptr<UITextViewWithPlaceholderDelegate> delegate) {
        m_delegateCustom = std::move(delegate);
    }
    const std::shared_ptr<ui::Label>& placeHolderLabel() const { return m_placeHolderLabel; }

    void setPlaceHolder(const std::string& text);
    // Sets the text, then shows the placeholder exactly when it is empty (no animation).
    void setText(const std::string& text);
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void setPlaceHolderLabelVisible(bool visible);
    bool isPlaceHolderLabelVisible() const;
    void animatePlaceHolderLabelUpwards(bool show);
    // A thin rounded grey border.
    void addBorder();
    bool hasBorder() const { return m_border; }

    static constexpr double PlaceholderAnimationDuration = 0.3;

    // A view made without create() adds its placeholder once it has an owner.
    void didMoveToSuperview() override;

protected:
    void drawBackground(ui::GraphicsContext& ctx) override;

private:
    void addPlaceHolderLabel();
    void setupView();

    std::weak_ptr<UITextViewWithPlaceholderDelegate> m_delegateCustom;
    std::shared_ptr<ui::Label> m_placeHolderLabel;
    bool m_border = false;
};
