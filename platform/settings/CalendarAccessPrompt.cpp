/*
 * Asks the user for calendar access with a two-button alert, on behalf of the store. install
 * registers a function that moves each question to the main queue, builds the alert and presents
 * it on the topmost controller. The choice goes back through the store's callback, or a refusal
 * does if nothing can present the alert. A weak reference to the last alert presented lets
 * current() find it.
 */
#include "platform/settings/CalendarAccessPrompt.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/store/Authorization.h"
#include "platform/ui/controllers/AppWindow.h"
#include "platform/ui/controllers/Application.h"

#include <atomic>
#include <cstdio>

namespace settings {

namespace {

// The reference is weak, so remembering the alert does not prolong its life, and no clearing is
// needed when it goes away.
std::weak_ptr<ui::AlertController>& shown() {
    static std::weak_ptr<ui::AlertController> alert;
    return alert;
}

// The controller on top of everything in the key window.
std::shared_ptr<ui::ViewController> topController() {
    auto window = ui::Application::sharedApplication().keyWindow();
    auto top = window ? window->rootViewController() : nullptr;
    // Follows the chain of presented controllers but stops below one that is being dismissed,
    // since an alert placed on that would go with it.
    while (top && top->presentedViewController() && !top->presentedViewController()->isBeingDismissed())
        top = top->presentedViewController();
    return top;
}

} // namespace

std::shared_ptr<ui::AlertController> CalendarAccessPrompt::makeAlert(std::function<void(bool)> answer) {
    // Either button answers, and only the first answer counts.
    auto once = std::make_shared<std::atomic<bool>>(false);
    // Both actions hold their own copy of this closure, so the flag is shared through a pointer; a
    // plain bool would be copied and each button could answer once. exchange returns the old
    // value: the first call sees false and answers, a later one sees true and does nothing. An
    // empty callback is skipped.
    auto reply = [answer = std::move(answer), once](bool granted) {
        if (!once->exchange(true) && answer)
            answer(granted);
    };
    auto alert = ui::AlertController::alertControllerWithTitle(foundation::localizedString("ACCESS_PROMPT_TITLE"),
                                                               foundation::localizedString("ACCESS_PROMPT_MESSAGE"),
                                                               ui::AlertControllerStyle::Alert);
    alert->addAction(ui::AlertAction::actionWithTitle(foundation::localizedString("ACCESS_PROMPT_DONT_ALLOW"),
                                                      ui::AlertActionStyle::Cancel,
                                                      [reply](ui::AlertAction&) { reply(false); }));
    auto allow = ui::AlertAction::actionWithTitle(foundation::localizedString("ACCESS_PROMPT_ALLOW"),
                                                  ui::AlertActionStyle::Default, [reply](ui::AlertAction&) { reply(true); });
    alert->addAction(allow);
    alert->setPreferredAction(allow);
    return alert;
}

void CalendarAccessPrompt::install() {
    store::Authorization::setPrompt([](std::function<void(bool)> answer) {
        // The question may come from any thread; the alert lives on the main one.
        foundation::dispatch::main().async([answer] {
            auto alert = makeAlert(answer);
            auto top = topController();
            if (!top || !top->presentViewController(alert, true)) {
                // Nothing to show it on: the safe answer is no, asked again next time.
                std::fprintf(stderr, "quillmark: cannot show the calendar-access question now\n");
                // Called directly because the buttons of an alert that never appeared cannot
                // answer, and the store would be left without a reply.
                answer(false);
                return;
            }
            // Stored only after presenting succeeded, so current() does not report an alert that
            // was turned down.
            shown() = alert;
        });
    });
}

void CalendarAccessPrompt::uninstall() { store::Authorization::setPrompt({}); }

// Gives a null pointer before the first question and after the alert has been destroyed, so
// callers must check it.
std::shared_ptr<ui::AlertController> CalendarAccessPrompt::current() { return shown().lock(); }

} // namespace settings
