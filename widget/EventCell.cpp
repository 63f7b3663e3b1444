#include "widget/EventCell.h"

EventCell::EventCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, ReuseIdentifier) {
    auto label = std::make_shared<ui::Label>();
    contentView()->addSubview(label);
    m_titleLabel = label;
    awakeFromNib();
}

void EventCell::awakeFromNib() {
    auto label = titleLabel();
    label->setNumberOfLines(0);
    label->setLineBreakMode(ui::LineBreakMode::ByWordWrapping);
    // The row's tap recogniser sits on the label.
    label->setUserInteractionEnabled(true);
    setBackgroundColor(foundation::Color::clear());
    setSeparatorVisible(false);
}

void EventCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    if (auto label = titleLabel()) {
        // Sized to fit: the row's height is measured on this text at the table's
        // full width, so the label takes the whole row.
        label->setFrame(contentView()->bounds());
    }
}
