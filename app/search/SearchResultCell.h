#pragma once

#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/controls/TableViewCell.h"

#include <memory>

// A row of the search results: a date band at the top (shown only above the
// first event of a day) and the event line below it.
class SearchResultCell : public ui::TableViewCell {
public:
    static constexpr const char* ReuseIdentifier = "SearchResultCell";
    static constexpr double HeadingHeight = 21;
    // Space around the event line and at the sides of both texts.
    static constexpr double LineInset = 4;
    static constexpr double SideInset = 15;

    SearchResultCell();

    std::shared_ptr<ui::View> headingView() const { return m_headingView.lock(); }
    std::shared_ptr<ui::Label> headingLabel() const { return m_headingLabel.lock(); }
    std::shared_ptr<ui::LayoutConstraint> heightConstraint() const { return m_heightConstraint.lock(); }
    std::shared_ptr<ui::Label> detailLabel() const { return m_detailLabel.lock(); }

    void didMoveToSuperview() override;

private:
    std::weak_ptr<ui::View> m_headingView;
    std::weak_ptr<ui::Label> m_headingLabel;
    std::weak_ptr<ui::LayoutConstraint> m_heightConstraint;
    std::weak_ptr<ui::Label> m_detailLabel;
};
