/*
 * Builds and fills one row of the overdue list: a date band, open on rows that start a day, and
 * under it a check box beside the wrapped title. create() makes the subviews and constraints once;
 * showReminder then fills the cell for each reminder it serves and opens or closes the band.
 * heightFor works out the row's height without a cell, from the same font and text, so its insets
 * and the spacing in buildElements have to change together.
 */
#include "app/reminders/OverdueTaskCell.h"

#include "app/reminders/OverdueTableViewController.h"
#include "core/CalendarUtil.h"
#include "platform/foundation/Platform.h"

#include <algorithm>

using ui::LayoutConstraint;
using A = ui::layout::Attribute;

// The constructor adds no subviews, so a cell has to come through here before showReminder can
// fill it.
std::shared_ptr<OverdueTaskCell> OverdueTaskCell::create(const std::string& reuseIdentifier) {
    auto cell = std::make_shared<OverdueTaskCell>(reuseIdentifier);
    cell->buildElements();
    return cell;
}

OverdueTaskCell::OverdueTaskCell(std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {
}

// Shared by the title label and heightFor; with different sizes, wrapped titles would be cut off
// or leave a gap.
ui::Font OverdueTaskCell::titleFont() {
    return ui::Font::systemFontOfSize(foundation::Platform::isTablet() ? 17 : 16);
}

void OverdueTaskCell::buildElements() {
    const bool pad = foundation::Platform::isTablet();
    auto content = contentView();

    auto heading = std::make_shared<ui::View>();
    heading->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The band's label keeps its own height, so without clipping it would stick out of a band
    // closed to 0.
    heading->setClipsToBounds(true);
    auto headingText = std::make_shared<ui::Label>();
    headingText->setFont(ui::Font::boldSystemFontOfSize(pad ? 14 : 13));
    headingText->setTranslatesAutoresizingMaskIntoConstraints(false);
    heading->addSubview(headingText);

    auto checkbox = std::make_shared<ReminderCheckbox>();
    checkbox->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto title = std::make_shared<ui::Label>();
    title->setFont(titleFont());
    title->setNumberOfLines(0);
    title->setTranslatesAutoresizingMaskIntoConstraints(false);

    content->addSubview(heading);
    content->addSubview(checkbox);
    content->addSubview(title);

    const ui::ViewsDictionary views{
        {"heading", heading}, {"text", headingText}, {"box", checkbox}, {"title", title}};
    auto add = [&](ui::View& to, const std::string& format) {
        to.addConstraints(LayoutConstraint::constraintsWithVisualFormat(format, 0, {}, views));
    };
    // Only the band's own label here: the edges bind to the superview of the views named.
    heading->addConstraints(
        LayoutConstraint::constraintsWithVisualFormat("H:|-16-[text]-16-|", 0, {}, {{"text", headingText}}));
    // Centred rather than pinned to top and bottom, so the band can close to 0 without conflicting
    // with the label's height.
    heading->addConstraint(LayoutConstraint::constraintWithItem(
        headingText, A::CenterY, ui::layout::Relation::Equal, heading, A::CenterY, 1, 0));
    add(*content, "H:|-0-[heading]-0-|");
    add(*content, "H:|-14-[box(26)]-10-[title]-16-|");
    // The >= gaps let the taller column decide the row: below the band the check box needs 8 + 26
    // + 8 = 42 points, the title its own height plus 20.
    add(*content, "V:|-0-[heading]-8-[box(26)]-(>=8)-|");
    add(*content, "V:[heading]-10-[title]-(>=10)-|");
    auto bandHeight = LayoutConstraint::constraintWithItem(heading, A::Height, ui::layout::Relation::Equal,
                                                           nullptr, A::NotAnAttribute, 1, HeadingHeight);
    content->addConstraint(bandHeight);

    setSelectionStyle(ui::TableViewCellSelectionStyle::Default);
    m_headingView = heading;
    m_headingLabel = headingText;
    m_heightConstraint = bandHeight;
    m_titleLabel = title;
    m_taskCheckbox = checkbox;
}

std::optional<foundation::Date> OverdueTaskCell::dueDateOf(const store::Reminder& reminder) {
    if (!reminder.dueDateComponents())
        return std::nullopt;
    return CalendarUtil::dateFromComponents(*reminder.dueDateComponents());
}

// Cells are reused, so the band is set whether it is open or closed, and a reminder without a due
// date clears the text left by the one before.
void OverdueTaskCell::showReminder(const store::Reminder& reminder, bool heading) {
    auto box = taskCheckbox();
    box->setReminderIdentifier(reminder.calendarItemIdentifier());
    box->setNeedsDisplay();
    box->spaceBetweenFill = 5;
    box->colorFill = foundation::Color::fromRGBA(53, 170, 242, 1);
    box->colorStroke = box->colorFill;
    auto title = titleLabel();
    title->setAttributedText(OverdueTableViewController::makeAttributedTextForReminder(reminder, title->font()));
    auto due = dueDateOf(reminder);
    headingLabel()->setText(due ? CalendarUtil::getDateFullStyle(*due) : std::string());
    headingView()->setBackgroundColor(foundation::Platform::systemVersion() >= 13
                                          ? foundation::Color::secondarySystemBackground()
                                          : foundation::Color::fromRGBA(239, 239, 244, 1));
    headingView()->setHidden(!heading);
    // Hiding alone would keep the band's space in the layout; the zero height moves the check box
    // and title up.
    heightConstraint()->setConstant(heading ? HeadingHeight : 0);
}

double OverdueTaskCell::heightFor(const store::Reminder& reminder, double tableWidth, bool heading) {
    const ui::Font font = titleFont();
    // In buildElements the title starts 14 + 26 + 10 = 50 points in and ends 16 before the edge,
    // so a table 400 wide leaves it 334. The floor of 1 keeps the width positive in a very narrow
    // table.
    const double width = std::max(1.0, tableWidth - TitleInsetLeft - TitleInsetRight);
    const double title =
        OverdueTableViewController::makeAttributedTextForReminder(reminder, font).boundingHeightForWidth(width, font);
    // With the gaps in buildElements, a title 20 points high gives max(40, 42) = 42 and one 40
    // high gives 60, plus the band when the row starts a day.
    return (heading ? HeadingHeight : 0) +
           std::max(title + 2 * TitleInsetVertical, CheckboxSize + 2 * CheckboxInsetTop);
}
