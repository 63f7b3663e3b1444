#pragma once

namespace ui {

// A screen where the user types something to keep (an event or a reminder
// form). It knows whether its form differs from what it was opened with; the
// toolkit asks before anything closes it with changes (UnsavedChanges) and,
// once the user has answered, closes it through these.
class EditingController {
public:
    virtual ~EditingController() = default;
    // The form holds something the user changed and did not keep yet.
    virtual bool isModified() const = 0;
    // Closes without keeping anything, as the screen's Cancel does once nothing needs asking.
    virtual void discardChanges() = 0;
    // Keeps the changes as the screen's confirming button does. False when the
    // form cannot be kept as it is (the screen says why and stays).
    virtual bool saveChanges() = 0;
};

} // namespace ui
