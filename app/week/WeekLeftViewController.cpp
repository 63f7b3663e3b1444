/*
 * Builds the left page of the week and keeps a red count of due, uncompleted reminders in its
 * header. Loading creates the label, fills the headings and days through the base class, then
 * wires the tap and counts for the first time. Later store changes reach eventStoreChanged, which
 * counts again, while a tap hands the label to the base class as the anchor for the overdue list.
 */
#include "app/week/WeekLeftViewController.h"

#include "core/EventStoreSingleton.h"
#include "core/ThemeManagerSingleton.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/Platform.h"

#include <cmath>
#include <cstdio>

namespace {
// Ink red: readable on every paper, light or dark.
const foundation::Color kOverdueRed = foundation::Color::fromRGBA(205, 45, 40, 1);
} // namespace

void WeekLeftViewController::loadView() {
    WeekViewController::loadView();
    // Created after the base call because view() must exist by then. Added last, it lies above the
    // week number label, whose frame spans the same line, so taps reach it.
    m_overdueLabel = std::make_shared<ui::Label>();
    m_overdueLabel->setBackgroundColor(foundation::Color::clear());
    m_overdueLabel->setHidden(true);
    m_overdueLabel->setFont(ui::Font::boldSystemFontOfSize(foundation::Platform::isTablet() ? 12 : 9));
    view()->addSubview(m_overdueLabel);
}

void WeekLeftViewController::viewDidLoad() {
    WeekViewController::viewDidLoad();
    setMonthWeekYearForSize(view()->bounds().size);
    buildDays();
    finishLoadingPage();
    setupOverdueLabel();
    // Counted at load too: without a store change after launch the label would stay empty.
    if (EventStoreSingleton::isAuthorized())
        updateOverdueLabel();
}

void WeekLeftViewController::layoutPage() {
    // The base call comes first: it places the week number label, whose y is read below.
    WeekViewController::layoutPage();
    const bool pad = foundation::Platform::isTablet();
    const auto& font = m_overdueLabel->font();
    const double space = pad ? 30 : 20;
    const auto& week = *weekNumberLabel();
    const double height = std::ceil(font.lineHeight());
    // Under the month name, towards the outer edge.
    m_overdueLabel->setFrame({space, week.frame().y(), view()->bounds().width() / 2, height});
}

void WeekLeftViewController::setMonthWeekYearForSize(ui::Size size) { writeMonthWeekYear(size, 0, 0); }

void WeekLeftViewController::setBackgroundImage() {
    showPageImage(ThemeManagerSingleton::sharedInstance().getCurrentTheme()->leftPageImageName);
}

void WeekLeftViewController::eventStoreChanged() { updateOverdueLabel(); }

void WeekLeftViewController::updateOverdueLabel() {
    // A missing count is treated as zero and hides the label.
    const size_t count = EventStoreSingleton::sharedInstance()->countDueAndNotCompletedReminders().value_or(0);
    if (count == 0) {
        m_overdueLabel->setHidden(true);
        return;
    }
    char number[32];
    std::snprintf(number, sizeof number, "%lu ", static_cast<unsigned long>(count));
    m_overdueLabel->setText(number + foundation::DateFormatter::uppercase(foundation::localizedString("OVERDUE_LABEL"),
                                                                          foundation::Locale::current()));
    m_overdueLabel->setTextColor(kOverdueRed);
    m_overdueLabel->setHidden(false);
}

void WeekLeftViewController::setupOverdueLabel() {
    m_overdueLabel->setUserInteractionEnabled(true);
    // The controller owns the label, which holds the recogniser and its closure; a strong pointer
    // here would keep the page alive for ever.
    std::weak_ptr<WeekLeftViewController> weakSelf =
        std::static_pointer_cast<WeekLeftViewController>(shared_from_this());
    m_overdueLabel->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weakSelf](ui::GestureRecognizer&) {
        if (auto self = weakSelf.lock())
            self->overdueLabelTap();
    }));
}

void WeekLeftViewController::overdueLabelTap() { displayOverdueViewPointingTo(m_overdueLabel); }
