/*
 * Draws a round check box for one reminder and writes a tap back to the shared event store. The
 * box keeps just the reminder's identifier, and both drawing and tapping look the reminder up
 * again, so the picture follows what the store returns. A tap flips the completed flag and then
 * reaches saveTick, on a later turn of the main queue in the base class and within the tap itself
 * in TaskCheckbox. TaskCheckbox hides the base's tapAction instead of overriding it, so it has to
 * swap the tap recogniser as well.
 */
#include "app/dayrender/ReminderCheckbox.h"

#include "core/EventStoreSingleton.h"
#include "core/ThemeManagerSingleton.h"
#include "platform/eventui/WriteOutcome.h"
#include "platform/foundation/Dispatch.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/GraphicsContext.h"

#include <algorithm>
#include <numbers>

namespace {

std::shared_ptr<store::Reminder> reminderWithIdentifier(const std::string& identifier) {
    if (identifier.empty())
        return nullptr;
    auto item = EventStoreSingleton::sharedInstance()->sharedEventStore()->calendarItemWithIdentifier(identifier);
    // An identifier that belongs to another kind of calendar item ends as null here, so callers
    // need one check for both cases.
    return std::dynamic_pointer_cast<store::Reminder>(item);
}

} // namespace

ReminderCheckbox::ReminderCheckbox() : ReminderCheckbox(ui::Rect{}) {}

ReminderCheckbox::ReminderCheckbox(const ui::Rect& frame) : ui::View(frame) { initializationCodeMethod(); }

void ReminderCheckbox::initializationCodeMethod() {
    setBackgroundColor(foundation::Color::clear());
    addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer& recognizer) {
        if (recognizer.state() == ui::GestureRecognizerState::Ended)
            tapAction();
    }));
    auto theme = ThemeManagerSingleton::sharedInstance().getCurrentTheme();
    // The colours are copied from the theme at construction; a later change of theme shows only
    // after these fields are set again and the box is redrawn.
    colorStroke = theme->checkBoxBorderColor;
    colorFill = theme->checkBoxFillColor;
    spaceBetweenFill = 3.0f;
}

void ReminderCheckbox::setReminderIdentifier(std::string identifier) {
    m_reminderIdentifier = std::move(identifier);
    setNeedsDisplay();
}

std::shared_ptr<store::Reminder> ReminderCheckbox::getReminder() const {
    return reminderWithIdentifier(m_reminderIdentifier);
}

void ReminderCheckbox::tapAction() {
    auto reminder = getReminder();
    if (!reminder)
        return;
    reminder->setCompleted(!reminder->isCompleted());
    // The box may be gone by the time the save runs: hold it weakly.
    std::weak_ptr<View> weakSelf = weak_from_this();
    foundation::dispatch::main().async([reminder, weakSelf] {
        saveTick(reminder, weakSelf.lock());
    });
}

// A null box means the view went away before the deferred save ran: the write still goes ahead,
// with no presenter and nothing to redraw.
void ReminderCheckbox::saveTick(const std::shared_ptr<store::Reminder>& reminder, const std::shared_ptr<View>& box) {
    auto eventStore = EventStoreSingleton::sharedInstance()->sharedEventStore();
    if (!eventStore)
        return;
    std::weak_ptr<View> weakBox = box;
    // The box draws what the store holds, so a redraw shows the tick only once it is on disk.
    auto redraw = [weakBox] {
        if (auto self = weakBox.lock())
            self->setNeedsDisplay();
    };
    auto steps = eventui::WriteOutcome::reminderSave(eventStore, reminder);
    steps.landed = redraw;
    steps.discarded = redraw;
    eventui::WriteOutcome::perform(box ? eventui::WriteOutcome::presenterOf(box) : nullptr,
                                   eventui::WriteOutcome::Operation::TickReminder, std::move(steps));
}

ui::Point ReminderCheckbox::circleCentre(ui::Size size) {
    double r = outerRadius(size);
    // In a view 40 wide and 20 high the radius is 10 and the centre (28, 10), which leaves 2
    // points free on the right.
    return {size.width - r - 2, r};
}

double ReminderCheckbox::outerRadius(ui::Size size) {
    return static_cast<float>(std::min(size.width, size.height) * 0.5f);
}

void ReminderCheckbox::drawCheckbox(ui::GraphicsContext& ctx, const foundation::Color& stroke,
                                    const foundation::Color& fill, double innerGap) {
    auto reminder = getReminder();
    bool completed = reminder && reminder->isCompleted();
    ui::Size size = bounds().size;
    double r = outerRadius(size);
    ui::Point centre = circleCentre(size);
    // With r at 10 the outline has radius 8.5, so its 0.5 wide stroke stays inside the bounds.
    auto outer = ui::BezierPath::bezierPathWithArcCenter(centre, r - 1 - 0.5, 0, 2 * std::numbers::pi, true);
    outer.setLineWidth(0.5);
    ctx.setStrokeColor(stroke);
    ctx.strokePath(outer);
    if (!completed)
        return;
    // For r at 10 a gap of 3 gives a disc of radius 6.5, and TaskCheckbox's gap of 5 gives 4.5.
    auto inner = ui::BezierPath::bezierPathWithArcCenter(centre, r - innerGap - 0.5, 0, 2 * std::numbers::pi, true);
    ctx.setFillColor(fill);
    ctx.fillPath(inner);
}

void ReminderCheckbox::drawRect(ui::GraphicsContext& ctx, const ui::Rect&) {
    drawCheckbox(ctx, colorStroke, colorFill, spaceBetweenFill);
}

TaskCheckbox::TaskCheckbox() : TaskCheckbox(ui::Rect{}) {}

TaskCheckbox::TaskCheckbox(const ui::Rect& frame) : ReminderCheckbox(frame) { initializationCodeMethod(); }

void TaskCheckbox::initializationCodeMethod() {
    // Replace the base's recogniser: this variant saves inside the tap.
    auto existing = gestureRecognizers();
    // The loop walks a copy of the list, as each removal changes the view's own. If the base's
    // recogniser stayed, one tap would flip the reminder twice and leave it as it was.
    for (const auto& recognizer : existing)
        removeGestureRecognizer(recognizer);
    addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer& recognizer) {
        if (recognizer.state() == ui::GestureRecognizerState::Ended)
            tapAction();
    }));
    color = foundation::Color::fromRGBA(53, 170, 242, 1);
}

void TaskCheckbox::tapAction() {
    auto reminder = getReminder();
    if (!reminder)
        return;
    reminder->setCompleted(!reminder->isCompleted());
    // shared_from_this needs the view to be owned by a shared_ptr already.
    saveTick(reminder, shared_from_this());
}

void TaskCheckbox::drawRect(ui::GraphicsContext& ctx, const ui::Rect&) { drawCheckbox(ctx, color, color, 5); }
