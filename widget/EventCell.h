#pragma once

#include "platform/ui/Label.h"
#include "platform/ui/controls/TableViewCell.h"

#include <memory>

// One row of the Today widget: a label with the event's text, as many lines as
// it needs, word-wrapped.
class EventCell : public ui::TableViewCell {
public:
    static constexpr const char* ReuseIdentifier = "EventTodayCell";
    EventCell();

    std::shared_ptr<ui::Label> titleLabel() const { return m_titleLabel.lock(); }

    void layoutSubviews() override;

private:
    void awakeFromNib();

    std::weak_ptr<ui::Label> m_titleLabel;
};
