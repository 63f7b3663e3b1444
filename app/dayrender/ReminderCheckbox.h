#pragma once

#include "platform/foundation/Color.h"
#include "platform/store/Reminder.h"
#include "platform/ui/View.h"

#include <memory>
#include <string>

// A round check box bound to one reminder of the store: a tap completes or
// reopens it and saves it. The circle sits in the view's top-right corner.
class ReminderCheckbox : public ui::View {
public:
    ReminderCheckbox();
    explicit ReminderCheckbox(const ui::Rect& frame);

    const std::string& reminderIdentifier() const { return m_reminderIdentifier; }
    void setReminderIdentifier(std::string identifier);
    // The reminder from the shared store; null when unknown.
    std::shared_ptr<store::Reminder> getReminder() const;
    // Flips the completed state at once; saves on a later turn of the main queue.
    void tapAction();

    foundation::Color colorStroke;
    foundation::Color colorFill;
    float spaceBetweenFill = 3.0f;

    void drawRect(ui::GraphicsContext& ctx, const ui::Rect& rect) override;

    // The circle's centre and outer radius for a view of this size.
    static ui::Point circleCentre(ui::Size size);
    static double outerRadius(ui::Size size);

protected:
    void initializationCodeMethod();
    void drawCheckbox(ui::GraphicsContext& ctx, const foundation::Color& stroke, const foundation::Color& fill,
                      double innerGap);
    // Writes a tick; when it does not land, the screen the box is on says why.
    static void saveTick(const std::shared_ptr<store::Reminder>& reminder, const std::shared_ptr<View>& box);

private:
    std::string m_reminderIdentifier;
};

// The variant with one fixed colour that saves inside the tap itself.
class TaskCheckbox : public ReminderCheckbox {
public:
    TaskCheckbox();
    explicit TaskCheckbox(const ui::Rect& frame);

    foundation::Color color;

    // Flips the completed state and saves it at once.
    void tapAction();
    void drawRect(ui::GraphicsContext& ctx, const ui::Rect& rect) override;

private:
    void initializationCodeMethod();
};
