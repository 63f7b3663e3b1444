#pragma once

#include "app/dayrender/ReminderCheckbox.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/controls/TableViewCell.h"

#include "platform/foundation/Date.h"
#include "platform/store/Reminder.h"

#include <memory>
#include <optional>

// A row of the overdue list: a date band on top (collapsed for all but the
// first reminder of a day), then the check box and the styled title.
class OverdueTaskCell : public ui::TableViewCell {
public:
    static constexpr const char* ReuseIdentifier = "DueTaskCell";
    static constexpr double HeadingHeight = 28;
    static constexpr double CheckboxSize = 26, CheckboxInsetTop = 8;
    static constexpr double TitleInsetLeft = 14 + 26 + 10, TitleInsetRight = 16, TitleInsetVertical = 10;
    static ui::Font titleFont();
    // The due day of a reminder (none without a due date).
    static std::optional<foundation::Date> dueDateOf(const store::Reminder& reminder);

    // Fills the row for a reminder: its check box, styled title and, with `heading`, its due day's band.
    void showReminder(const store::Reminder& reminder, bool heading);
    // The row's height for a reminder at a table width.
    static double heightFor(const store::Reminder& reminder, double tableWidth, bool heading);

    // Builds the cell with its elements.
    static std::shared_ptr<OverdueTaskCell> create(const std::string& reuseIdentifier = ReuseIdentifier);
    explicit OverdueTaskCell(std::string reuseIdentifier);

    std::shared_ptr<ui::View> headingView() const { return m_headingView.lock(); }
    std::shared_ptr<ui::Label> headingLabel() const { return m_headingLabel.lock(); }
    std::shared_ptr<ui::LayoutConstraint> heightConstraint() const { return m_heightConstraint.lock(); }
    std::shared_ptr<ui::Label> titleLabel() const { return m_titleLabel.lock(); }
    std::shared_ptr<ReminderCheckbox> taskCheckbox() const { return m_taskCheckbox.lock(); }

private:
    void buildElements();

    std::weak_ptr<ui::View> m_headingView;
    std::weak_ptr<ui::Label> m_headingLabel;
    std::weak_ptr<ui::LayoutConstraint> m_heightConstraint;
    std::weak_ptr<ui::Label> m_titleLabel;
    std::weak_ptr<ReminderCheckbox> m_taskCheckbox;
};
