/*
 * Lays out, measures and paints one table row. Setters only store state and mark the cell for
 * layout or display; layoutSubviews then places the content view, labels and accessory view, while
 * drawRect paints the highlight, image dot, built-in accessory and separator straight onto the
 * cell. The content view is attached lazily through installContentView, which the label getters,
 * setAccessoryView, layoutSubviews and fittingHeight call first. Layout and drawing share the same
 * margins, so a number changed in one usually has to change in the other.
 */
#include "platform/ui/controls/TableViewCell.h"

#include "platform/ui/LayoutConstraint.h"

namespace ui {

namespace {
// Strip kept free at the right for a drawn accessory. layoutSubviews and fittingHeight both
// subtract it, so text is measured at the width it is later shown in.
constexpr double AccessoryWidth = 36;
}

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect{0, 0, 320, 44}), m_style(style), m_reuseIdentifier(std::move(reuseIdentifier)) {
    m_contentView = std::make_shared<View>(Rect{0, 0, 320, 44});
    setBackgroundColor(foundation::Color::systemBackground());
}

// Safe to repeat: does nothing once the cell is the superview. Index 0 keeps the content view
// beneath an accessory view added to the cell.
void TableViewCell::installContentView() {
    if (m_contentView->superview().get() == this)
        return;
    insertSubview(m_contentView, 0);
    setNeedsLayout();
}

std::shared_ptr<Label> TableViewCell::textLabel() {
    installContentView();
    if (!m_textLabel) {
        m_textLabel = std::make_shared<Label>();
        m_textLabel->setFont(Font::systemFontOfSize(17));
        m_contentView->addSubview(m_textLabel);
        setNeedsLayout();
    }
    return m_textLabel;
}

std::shared_ptr<Label> TableViewCell::detailTextLabel() {
    installContentView();
    if (!m_detailLabel) {
        m_detailLabel = std::make_shared<Label>();
        // The font and alignment are picked once, when the label is made; the style has no setter,
        // so they can't go stale.
        bool value1 = m_style == TableViewCellStyle::Value1;
        m_detailLabel->setFont(Font::systemFontOfSize(value1 ? 17 : 13));
        m_detailLabel->setTextColor(foundation::Color::secondaryLabel());
        if (value1)
            m_detailLabel->setTextAlignment(TextAlignment::Right);
        m_contentView->addSubview(m_detailLabel);
        setNeedsLayout();
    }
    return m_detailLabel;
}

void TableViewCell::setImageColor(std::optional<foundation::Color> color) {
    m_imageColor = color;
    // Layout as well as display: the dot is painted by drawRect, but its presence also moves the
    // text start from 16 to 38.
    setNeedsLayout();
    setNeedsDisplay();
}

void TableViewCell::setAccessoryType(TableViewCellAccessoryType type) {
    m_accessory = type;
    setNeedsLayout();
    setNeedsDisplay();
}

// Null removes the current view, after which the accessory type takes effect again in layout and
// drawing.
void TableViewCell::setAccessoryView(std::shared_ptr<View> view) {
    installContentView();
    if (m_accessoryView)
        m_accessoryView->removeFromSuperview();
    m_accessoryView = std::move(view);
    if (m_accessoryView)
        addSubview(m_accessoryView);
    setNeedsLayout();
}

void TableViewCell::setSelected(bool selected, bool) {
    if (m_selected == selected)
        return;
    m_selected = selected;
    setNeedsDisplay();
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    setNeedsDisplay();
}

// Clears only selection and highlight, through the virtual setters so overrides run too. Texts,
// image colour and accessory stay from the previous row, so whoever fills the cell must set them
// again.
void TableViewCell::prepareForReuse() {
    setSelected(false);
    setHighlighted(false);
}

void TableViewCell::setSeparatorVisible(bool visible) {
    if (m_separator == visible)
        return;
    m_separator = visible;
    setNeedsDisplay();
}

void TableViewCell::setSeparatorInsetLeft(double inset) {
    m_separatorInset = inset;
    setNeedsDisplay();
}

void TableViewCell::layoutSubviews() {
    installContentView();
    const double w = frame().width(), h = frame().height();
    double right = w;
    if (m_accessoryView) {
        Size s = m_accessoryView->frame().size;
        // The view keeps its own size, 16 from the right edge and centred vertically; content ends
        // 8 before it. With a width of 320 and a view 50 wide, the view starts at 254 and content
        // ends at 246.
        m_accessoryView->setFrame({w - 16 - s.width, (h - s.height) / 2, s.width, s.height});
        right = w - 24 - s.width;
    } else if (m_accessory != TableViewCellAccessoryType::None) {
        right = w - AccessoryWidth;
    }
    // When the flag is off, constraints own this frame, as during fittingHeight, and setting it
    // here would overwrite the solved result.
    if (m_contentView->translatesAutoresizingMaskIntoConstraints())
        m_contentView->setFrame({0, 0, std::max(0.0, right), h});
    double x = 16 + (m_imageColor ? 22 : 0);
    double cw = std::max(0.0, right - x - 8);
    // An empty detail text falls through to the last branch, so a lone title is centred over the
    // full height. Otherwise the two lines meet just around the middle: at height 44 the title
    // spans 1 to 23 and the detail 23 to 41.
    if (m_style == TableViewCellStyle::Subtitle && m_detailLabel && !m_detailLabel->text().empty()) {
        if (m_textLabel)
            m_textLabel->setFrame({x, h / 2 - 21, cw, 22});
        m_detailLabel->setFrame({x, h / 2 + 1, cw, 18});
    } else if (m_style == TableViewCellStyle::Value1 && m_detailLabel) {
        // The title takes its natural width up to 60% of the room, and the detail gets the rest
        // after a gap of 8. With 296 available, a long title stops at 177.6 and leaves 110.4.
        double tw = m_textLabel ? std::min(cw * 0.6, m_textLabel->intrinsicContentSize().width) : 0;
        if (m_textLabel)
            m_textLabel->setFrame({x, 0, tw, h});
        m_detailLabel->setFrame({x + tw + 8, 0, std::max(0.0, cw - tw - 8), h});
    } else if (m_textLabel) {
        m_textLabel->setFrame({x, 0, cw, h});
    }
}

double TableViewCell::fittingHeight(double width) {
    // Solve the content view's own constraints for the smallest height they allow,
    // with the cell as the root of the solve.
    installContentView();
    auto content = m_contentView;
    bool usesConstraints = false;
    for (auto& sub : content->subviews())
        usesConstraints = usesConstraints || !sub->translatesAutoresizingMaskIntoConstraints();
    if (!usesConstraints)
        return 0;
    // Sets the cell to the asked width and leaves it there; the caller's later layout decides the
    // final frame.
    setFrame({frame().x(), frame().y(), width, frame().height()});
    content->setTranslatesAutoresizingMaskIntoConstraints(false);
    std::vector<std::shared_ptr<LayoutConstraint>> pins = {
        LayoutConstraint::constraintWithItem(content, Attribute::Left, Relation::Equal, shared_from_this(), Attribute::Left, 1, 0),
        LayoutConstraint::constraintWithItem(content, Attribute::Top, Relation::Equal, shared_from_this(), Attribute::Top, 1, 0),
        LayoutConstraint::constraintWithItem(content, Attribute::Width, Relation::Equal, nullptr, Attribute::NotAnAttribute,
                                             1, width - (m_accessory != TableViewCellAccessoryType::None ? AccessoryWidth : 0)),
        LayoutConstraint::constraintWithItem(content, Attribute::Height, Relation::Equal, nullptr,
                                             Attribute::NotAnAttribute, 1, 0),
    };
    // One step below the fitting level, the zero height yields to stronger constraints inside the
    // content view yet still pulls the height down to the least they permit.
    pins.back()->setPriority(layout::Priority::FittingSizeLevel - 1);
    addConstraints(pins);
    layoutIfNeeded();
    // Read before the pins go and the flag is restored, since the next layout pass sets this frame
    // from the cell's own height again.
    double h = content->frame().height();
    removeConstraints(pins);
    content->setTranslatesAutoresizingMaskIntoConstraints(true);
    setNeedsLayout();
    return h;
}

void TableViewCell::drawRect(GraphicsContext& ctx, const Rect&) {
    const double w = frame().width(), h = frame().height();
    // Painted first so that the dot, accessory and separator land on top of it.
    if (m_selectionStyle != TableViewCellSelectionStyle::None && (m_selected || m_highlighted)) {
        // Dark under the light text of a dark appearance, light under the dark text of a light one.
        ctx.setFillColor(foundation::Color::dynamic({0.82, 0.82, 0.84, 1}, {0.23, 0.23, 0.25, 1}));
        ctx.fillRect({0, 0, w, h});
    }
    if (m_imageColor) {
        ctx.setFillColor(*m_imageColor);
        ctx.fillPath(BezierPath::bezierPathWithOvalInRect({16, h / 2 - 6, 12, 12}));
    }
    // A custom accessory view suppresses the drawn mark, matching the precedence in
    // layoutSubviews.
    if (!m_accessoryView) {
        if (m_accessory == TableViewCellAccessoryType::Checkmark) {
            BezierPath tick;
            tick.moveToPoint({w - 28, h / 2});
            tick.addLineToPoint({w - 23, h / 2 + 5});
            tick.addLineToPoint({w - 14, h / 2 - 6});
            tick.setLineWidth(2.2);
            ctx.setStrokeColor(foundation::Color::systemBlue());
            ctx.strokePath(tick);
        } else if (m_accessory == TableViewCellAccessoryType::DisclosureIndicator) {
            BezierPath chevron;
            chevron.moveToPoint({w - 22, h / 2 - 6});
            chevron.addLineToPoint({w - 16, h / 2});
            chevron.addLineToPoint({w - 22, h / 2 + 6});
            chevron.setLineWidth(2);
            ctx.setStrokeColor(foundation::Color(0.78, 0.78, 0.8));
            ctx.strokePath(chevron);
        }
    }
    if (m_separator) {
        ctx.setStrokeColor(foundation::Color::separator());
        ctx.setLineWidth(0.5);
        // Centred a quarter point above the bottom, the half-point line fills exactly the last
        // half point of the cell.
        ctx.strokeLine({m_separatorInset, h - 0.25}, {w, h - 0.25});
    }
}

} // namespace ui
