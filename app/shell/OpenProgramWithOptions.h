#pragma once

#include <memory>

// Carries "create a new item for today" across a cold start, until the week
// spread exists to act on it.
class OpenProgramWithOptions {
public:
    static OpenProgramWithOptions& sharedInstance();

    bool addEventWindow() const { return m_addEventWindow; }
    void setAddEventWindow(bool value) { m_addEventWindow = value; }

private:
    OpenProgramWithOptions() = default;
    bool m_addEventWindow = false;
};
