#pragma once

// A reminder editor shown the way its presenters show it: inside a navigation
// controller in a headless window, with a presenter that records the outcome.

#include "app/reminders/ReminderEditViewController.h"
#include "app/reminders/ReminderScreens.h"

#include "../AppTestSupport.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/HeadlessHost.h"
#include "platform/store/EventStore.h"
#include "platform/ui/controllers/AppWindow.h"
#include "platform/ui/controllers/NavigationController.h"
#include "platform/ui/controllers/Storyboard.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace qmtest {

class RecordingPresenter : public ReminderEditViewDelegate {
public:
    void didCompleteWithAction(ReminderEditViewController&, int64_t action) override {
        actions.push_back(action);
    }
    std::vector<int64_t> actions;
};

inline std::shared_ptr<ui::Storyboard> reminderStoryboard() {
    auto board = std::make_shared<ui::Storyboard>("Reminders");
    registerReminderScreens(*board);
    return board;
}

// Writes a PNG of the window when QM_RENDER_DIR names a folder.
inline void renderIfAsked(host::HeadlessHost& host, const std::string& name) {
    if (const char* dir = std::getenv("QM_RENDER_DIR"))
        host.writePNG(std::string(dir) + "/" + name + ".png");
}

inline foundation::DateComponents dueComponents(int64_t year, int64_t month, int64_t day) {
    foundation::DateComponents c;
    c.year = year;
    c.month = month;
    c.day = day;
    return c;
}

} // namespace qmtest
