/*
 * Builds a table cell with a shaded heading band above a wrapping detail text. The constructor
 * makes both once, places them with constraints and keeps handles to them and to the band's
 * height. Joining a superview then asks for a new layout pass, so that the constraints made
 * earlier take effect.
 */
#include "app/search/SearchResultCell.h"

#include "platform/foundation/Platform.h"
#include "platform/ui/Font.h"

namespace {

foundation::Color headingBackground() {
    if (foundation::Platform::systemVersion() >= 13)
        return foundation::Color::secondarySystemBackground();
    // The channels here run from 0 to 1, so 239 becomes about 0.937 and 244 about 0.957.
    return foundation::Color::fromRGBA(239 / 255.0, 239 / 255.0, 244 / 255.0, 1);
}

} // namespace

SearchResultCell::SearchResultCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, ReuseIdentifier) {
    setSelectionStyle(ui::TableViewCellSelectionStyle::Default);
    const auto& content = contentView();

    auto heading = std::make_shared<ui::View>();
    heading->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The band's height comes from a constraint and not from its text, so clipping keeps a taller
    // label from drawing over the detail.
    heading->setClipsToBounds(true);
    heading->setBackgroundColor(headingBackground());
    content->addSubview(heading);

    auto headingLabel = std::make_shared<ui::Label>();
    headingLabel->setTranslatesAutoresizingMaskIntoConstraints(false);
    headingLabel->setFont(ui::Font::boldSystemFontOfSize(13));
    headingLabel->setTextColor(foundation::Color::secondaryLabel());
    heading->addSubview(headingLabel);

    auto detail = std::make_shared<ui::Label>();
    detail->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Zero means no line limit, so a long detail wraps onto as many lines as it needs.
    detail->setNumberOfLines(0);
    detail->setLineBreakMode(ui::LineBreakMode::ByWordWrapping);
    detail->setFont(ui::Font::systemFontOfSize(13));
    content->addSubview(detail);

    // `|` is the superview of the format's views, so each format names only siblings.
    ui::MetricsDictionary metrics{{"side", SideInset}, {"gap", LineInset}};
    ui::ViewsDictionary rows{{"heading", heading}, {"detail", detail}};
    ui::ViewsDictionary band{{"headingLabel", headingLabel}};
    // The holder must be the superview of the views in the format: the content view for the two
    // rows, the band for its label.
    auto add = [&](const std::shared_ptr<ui::View>& holder, const char* format, const ui::ViewsDictionary& views) {
        holder->addConstraints(ui::LayoutConstraint::constraintsWithVisualFormat(format, 0, metrics, views));
    };
    add(content, "H:|[heading]|", rows);
    add(content, "H:|-side-[detail]-side-|", rows);
    // The detail has no tie to the bottom edge, so these constraints do not derive the content
    // view's height from the text.
    add(content, "V:|[heading]-gap-[detail]", rows);
    add(heading, "H:|-side-[headingLabel]-side-|", band);
    add(heading, "V:|[headingLabel]|", band);
    // With no second item the height is simply the constant; the multiplier of 1 has nothing to
    // scale.
    auto height = ui::LayoutConstraint::constraintWithItem(heading, ui::layout::Attribute::Height,
                                                           ui::layout::Relation::Equal, nullptr,
                                                           ui::layout::Attribute::NotAnAttribute, 1, HeadingHeight);
    heading->addConstraint(height);

    m_headingView = heading;
    m_headingLabel = headingLabel;
    m_detailLabel = detail;
    m_heightConstraint = height;
}

// This also runs when the cell leaves its superview; there is then no tree to solve, so the
// request is skipped.
void SearchResultCell::didMoveToSuperview() {
    ui::TableViewCell::didMoveToSuperview();
    // A tree that had no constraints yet does not take over the ones this cell
    // brings along; asking for a solve makes its root collect them.
    if (superview())
        contentView()->invalidateIntrinsicContentSize();
}
