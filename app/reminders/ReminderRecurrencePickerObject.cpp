/*
 * Builds the rows of the repeat picker: the repeating factory starts from the no-repeat one and
 * adds its rule, so the title lookup sits in one place.
 */
#include "app/reminders/ReminderRecurrencePickerObject.h"

#include "platform/foundation/LocalizedStrings.h"

std::shared_ptr<ReminderRecurrencePickerObject>
ReminderRecurrencePickerObject::initWithTitleTag(const std::string& titleTag, int64_t frequency,
                                                 int64_t interval) {
    auto object = initNoRecurrenceWithTitleTag(titleTag);
    object->m_frequency = frequency;
    object->m_interval = interval;
    // Frequency 0 also means daily, so this flag, not a zero frequency, tells a daily choice from
    // no repeat.
    object->m_recurrence = true;
    return object;
}

std::shared_ptr<ReminderRecurrencePickerObject>
ReminderRecurrencePickerObject::initNoRecurrenceWithTitleTag(const std::string& titleTag) {
    auto object = std::make_shared<ReminderRecurrencePickerObject>();
    object->m_title = foundation::localizedString(titleTag);
    return object;
}
