#pragma once

#include "platform/ui/Label.h"
#include "platform/ui/View.h"

#include <memory>
#include <string>

namespace ui {

enum class TableViewCellStyle { Default, Value1, Subtitle };
enum class TableViewCellSelectionStyle { None, Default };
enum class TableViewCellAccessoryType { None, DisclosureIndicator, Checkmark };

// A row of a table: a content view holding the row's subviews (made by the cell's
// prototype) or the standard text label, detail label and image, an accessory at
// the right and a separator line at the bottom.
class TableViewCell : public View {
public:
    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default, std::string reuseIdentifier = {});

    const std::string& reuseIdentifier() const { return m_reuseIdentifier; }
    TableViewCellStyle style() const { return m_style; }
    const std::shared_ptr<View>& contentView() const { return m_contentView; }
    // The standard labels, made on first use.
    std::shared_ptr<Label> textLabel();
    std::shared_ptr<Label> detailTextLabel();
    // A small coloured dot or image shown before the text (calendar colours).
    void setImageColor(std::optional<foundation::Color> color);

    TableViewCellAccessoryType accessoryType() const { return m_accessory; }
    void setAccessoryType(TableViewCellAccessoryType type);
    // A view shown at the right (a switch); replaces the accessory type.
    const std::shared_ptr<View>& accessoryView() const { return m_accessoryView; }
    void setAccessoryView(std::shared_ptr<View> view);
    TableViewCellSelectionStyle selectionStyle() const { return m_selectionStyle; }
    void setSelectionStyle(TableViewCellSelectionStyle style) { m_selectionStyle = style; }
    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool highlighted, bool animated = false);
    // Called before a dequeued cell is handed out again.
    virtual void prepareForReuse();

    // Set by the table.
    void setSeparatorVisible(bool visible);
    bool separatorVisible() const { return m_separator; }
    void setSeparatorInsetLeft(double inset);

    // The height the content view's constraints need at `width` (0 when they say nothing).
    double fittingHeight(double width);

    void layoutSubviews() override;
    void didMoveToSuperview() override { installContentView(); }
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;

private:
    // Subviews join after construction: a view has no owner to point back to before that.
    void installContentView();
    TableViewCellStyle m_style;
    std::string m_reuseIdentifier;
    std::shared_ptr<View> m_contentView;
    std::shared_ptr<Label> m_textLabel, m_detailLabel;
    std::optional<foundation::Color> m_imageColor;
    TableViewCellAccessoryType m_accessory = TableViewCellAccessoryType::None;
    std::shared_ptr<View> m_accessoryView;
    TableViewCellSelectionStyle m_selectionStyle = TableViewCellSelectionStyle::Default;
    bool m_selected = false;
    bool m_highlighted = false;
    bool m_separator = true;
    double m_separatorInset = 15;
};

} // namespace ui
