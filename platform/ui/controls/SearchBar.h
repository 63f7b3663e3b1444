#pragma once

#include "platform/ui/controls/TextField.h"

namespace ui {

class SearchBar;

// Hears a search bar; every callback is optional.
class SearchBarDelegate {
public:
    virtual ~SearchBarDelegate() = default;
    // After every change of the text by the user (typing, deleting, pasting, clearing).
    virtual void textDidChange(SearchBar&, const std::string& searchText) { (void)searchText; }
    virtual bool searchBarShouldBeginEditing(SearchBar&) { return true; }
    virtual void searchBarTextDidBeginEditing(SearchBar&) {}
    virtual void searchBarTextDidEndEditing(SearchBar&) {}
    // The Return key.
    virtual void searchBarSearchButtonClicked(SearchBar&) {}
};

// A rounded search field with a magnifier on a grey band, 56 points high.
class SearchBar : public View {
public:
    SearchBar();
    explicit SearchBar(const Rect& frame);

    const std::string& text() const;
    // From code: no textDidChange.
    void setText(const std::string& text);
    const std::string& placeholder() const;
    void setPlaceholder(const std::string& placeholder);
    std::shared_ptr<SearchBarDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<SearchBarDelegate> delegate) { m_delegate = std::move(delegate); }
    const std::shared_ptr<TextField>& searchTextField() const { return m_field; }

    bool becomeFirstResponder();
    bool resignFirstResponder();
    bool isFirstResponder() const;

    static constexpr double DefaultHeight = 56;
    Size intrinsicContentSize() const override { return {NoIntrinsicMetric, DefaultHeight}; }
    void layoutSubviews() override;
    void didMoveToSuperview() override { installField(); }
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;

private:
    class FieldDelegate;
    void setUp();
    // Subviews join after construction: a view has no owner to point back to before that.
    void installField();
    std::shared_ptr<TextField> m_field;
    std::shared_ptr<FieldDelegate> m_fieldDelegate;
    std::weak_ptr<SearchBarDelegate> m_delegate;
};

} // namespace ui
