/*
 * Puts the state of SyncController into words for the sync rows of the settings, and asks the user
 * about conflicts. The source keeps no state of its own: each call locks its weak controller
 * pointer and reads the setup, status and problem afresh, and perform() passes button presses
 * back. The conflict functions work the other way round: the alert is built with an answer
 * callback, shown on the front controller or held back while an editor is open, and the callback
 * carries the choice, or none for "later".
 */
#include "app/sync/SyncSettings.h"

#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/NumberFormatter.h"
#include "platform/ui/controllers/AppWindow.h"
#include "platform/ui/controllers/Application.h"
#include "platform/ui/controllers/UnsavedChanges.h"

#include <atomic>
#include <initializer_list>

namespace {

// A localised text with its %@ filled in order.
std::string filled(const char* key, std::initializer_list<std::string> values) {
    std::string text = foundation::localizedString(key);
    // The search goes on behind each inserted value, so a "%@" inside a value is not filled. "%@
    // on %@" with "a%@" and "b" becomes "a%@ on b". Values without a place left are dropped.
    size_t from = 0;
    for (const auto& value : values) {
        const size_t at = text.find("%@", from);
        if (at == std::string::npos)
            break;
        text.replace(at, 2, value);
        from = at + value.size();
    }
    return text;
}

std::string timeText(foundation::Date date) {
    foundation::DateFormatter formatter;
    formatter.setDateStyle(foundation::DateFormatterStyle::Medium);
    formatter.setTimeStyle(foundation::DateFormatterStyle::Short);
    return formatter.stringFromDate(date);
}

// The server's name in an address: "https://alice@cal.example.com:8443/dav/" -> "cal.example.com:8443".
std::string hostOf(const std::string& url) {
    size_t start = url.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    size_t end = url.find_first_of("/?#", start);
    std::string host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // The last '@' counts, so "a@b@host" gives "host". The path was cut off first, so an '@' in
    // the path cannot be taken for this one.
    if (auto at = host.rfind('@'); at != std::string::npos)
        host = host.substr(at + 1); // never a password in sight
    return host.empty() ? url : host;
}

// Why the last run failed, in words.
std::string failureText(const SyncController& controller) {
    // The controller's own problem goes first, because the status may then be from an earlier run.
    // Next come the status's message and its first error. The result is empty unless something
    // failed.
    if (!controller.problem().empty())
        return controller.problem();
    const auto& status = controller.status();
    if (!status || status->result != SyncRunStatus::Result::Failed)
        return {};
    if (!status->message.empty())
        return status->message;
    return status->errors.empty() ? std::string() : status->errors.front();
}

// The controller on top of everything in the key window.
std::shared_ptr<ui::ViewController> frontController() {
    auto window = ui::Application::sharedApplication().keyWindow();
    auto top = window ? window->rootViewController() : nullptr;
    // Stops below a controller that is being dismissed, since an alert presented on that one would
    // go away with it. The result is null without a key window or root controller.
    while (top && top->presentedViewController() && !top->presentedViewController()->isBeingDismissed())
        top = top->presentedViewController();
    return top;
}

} // namespace

std::string SyncSettingsSource::accountText(const SyncAccount& account) {
    const std::string host = hostOf(account.url);
    return account.user.empty() ? host : filled("SYNC_ACCOUNT_TEXT", {account.user, host});
}

std::string SyncSettingsSource::stateText(const SyncController& controller) {
    const auto& status = controller.status();
    // A run of our own outranks what is stored, as the problem and the status still describe the
    // run before it.
    if (controller.isRunning())
        return foundation::localizedString("SYNC_STATE_RUNNING");
    if (!controller.problem().empty()) {
        // The time is that of the last status that recorded an end. Without one, the text without
        // a time is used.
        const auto when = status && status->finished ? status->finished : std::nullopt;
        return when ? filled("SYNC_STATE_FAILED", {timeText(*when)}) : foundation::localizedString("SYNC_STATE_FAILED_NOW");
    }
    if (!status)
        return foundation::localizedString("SYNC_STATE_NEVER");
    if (status->result == SyncRunStatus::Result::Running)
        return foundation::localizedString("SYNC_STATE_RUNNING"); // a run started elsewhere
    // The end is preferred and the start is the fallback. With neither, the text stays empty, and
    // the failed case below then picks its wording without a time.
    const std::string when = status->finished ? timeText(*status->finished) : status->started ? timeText(*status->started) : "";
    switch (status->result) {
    case SyncRunStatus::Result::Failed:
        return when.empty() ? foundation::localizedString("SYNC_STATE_FAILED_NOW") : filled("SYNC_STATE_FAILED", {when});
    case SyncRunStatus::Result::Conflicts:
    case SyncRunStatus::Result::Ok:
        // The list decides here, not the result: two listed conflicts are counted even under Ok,
        // and Conflicts with an empty list reads as a finished sync.
        if (!status->conflicts.empty())
            return filled("SYNC_STATE_CONFLICTS",
                          {foundation::NumberFormatter::localizedStringFromInteger(int64_t(status->conflicts.size()))});
        return filled("SYNC_STATE_OK", {when});
    // Already answered before the switch, and named here so that each result has its case.
    case SyncRunStatus::Result::Running:
        break;
    }
    return foundation::localizedString("SYNC_STATE_RUNNING");
}

// The setup row and the others exclude each other: until sync is ready for this store only the
// setup row shows, and afterwards it is hidden. A controller that is gone counts as not ready.
bool SyncSettingsSource::showsItem(const std::string& key) const {
    auto controller = m_controller.lock();
    const bool ready = controller && controller->setup() == SyncController::Setup::Ready;
    if (key == SetupKey)
        return !ready; // how to set it up, in one line
    if (!ready)
        return false;
    if (key == ConflictsKey)
        return !controller->conflicts().empty();
    return true;
}

std::string SyncSettingsSource::statusText(const std::string& key) const {
    auto controller = m_controller.lock();
    if (!controller)
        return {};
    if (key == SetupKey)
        return controller->setup() == SyncController::Setup::OtherStore
                   ? filled("SYNC_OTHER_STORE", {controller->account() ? controller->account()->store : std::string()})
                   : foundation::localizedString("SYNC_SETUP_COMMAND");
    if (key == AccountKey)
        return controller->account() ? accountText(*controller->account()) : std::string();
    if (key == StateKey)
        return stateText(*controller);
    return {};
}

std::string SyncSettingsSource::buttonTitle(const std::string& key) const {
    auto controller = m_controller.lock();
    // Only this button changes its title, and only during a run of our own. One started elsewhere
    // shows in the state row.
    if (controller && key == SyncNowKey && controller->isRunning())
        return foundation::localizedString("SYNC_STATE_RUNNING");
    return {};
}

bool SyncSettingsSource::isEnabled(const std::string& key) const {
    auto controller = m_controller.lock();
    if (!controller || controller->setup() != SyncController::Setup::Ready)
        return false;
    // Sync Now is off during a run, so repeated presses do not queue another sync. The other rows
    // stay usable.
    return key != SyncNowKey || !controller->isRunning();
}

void SyncSettingsSource::perform(const std::string& key) {
    auto controller = m_controller.lock();
    if (!controller)
        return;
    if (key == SyncNowKey)
        controller->syncNow();
    else if (key == ConflictsKey)
        controller->askAboutConflicts();
}

std::string SyncSettingsSource::footer() const {
    auto controller = m_controller.lock();
    if (!controller || controller->setup() == SyncController::Setup::NotSetUp)
        return foundation::localizedString("SYNC_SETUP_HINT");
    if (controller->setup() == SyncController::Setup::OtherStore)
        return {}; // its row says so
    // During a run the failure shown would be that of the run before, so the general text is used
    // until the new outcome is known.
    if (!controller->isRunning()) {
        const std::string failure = failureText(*controller);
        if (!failure.empty())
            return failure;
    }
    return foundation::localizedString("SYNC_FOOTER");
}

std::shared_ptr<ui::AlertController> makeSyncConflictAlert(const SyncConflict& conflict,
                                                           std::function<void(std::optional<SyncController::Keep>)> answer,
                                                           const std::string& failure) {
    // Only the first answer counts.
    auto once = std::make_shared<std::atomic<bool>>(false);
    auto reply = [answer = std::move(answer), once](std::optional<SyncController::Keep> keep) {
        // exchange returns the old value: false for the first answer, which goes through, and true
        // for later ones.
        if (!once->exchange(true) && answer)
            answer(keep);
    };
    const std::string title = conflict.title.empty() ? foundation::localizedString("SYNC_UNTITLED") : conflict.title;
    auto alert = ui::AlertController::alertControllerWithTitle(foundation::localizedString("SYNC_CONFLICT_TITLE"),
                                                               failure.empty() ? filled("SYNC_CONFLICT_MESSAGE", {title})
                                                                               : filled("SYNC_CHOICE_FAILED", {title, failure}),
                                                               ui::AlertControllerStyle::Alert);
    using Keep = SyncController::Keep;
    for (auto [key, keep] : {std::pair{"SYNC_KEEP_LOCAL", Keep::Local}, std::pair{"SYNC_KEEP_SERVER", Keep::Server},
                             std::pair{"SYNC_KEEP_BOTH", Keep::Both}})
        alert->addAction(ui::AlertAction::actionWithTitle(foundation::localizedString(key), ui::AlertActionStyle::Default,
                                                          [reply, keep](ui::AlertAction&) { reply(keep); }));
    alert->addAction(ui::AlertAction::actionWithTitle(foundation::localizedString("SYNC_DECIDE_LATER"),
                                                      ui::AlertActionStyle::Cancel,
                                                      [reply](ui::AlertAction&) { reply(std::nullopt); }));
    return alert;
}

bool presentSyncConflictAlert(const SyncConflict& conflict,
                              std::function<void(std::optional<SyncController::Keep>)> answer) {
    auto top = frontController();
    // Returning false tells the controller that nothing was shown. It then leaves the conflict
    // unmarked and tries again at a later occasion.
    if (!top)
        return false;
    auto window = ui::Application::sharedApplication().keyWindow();
    auto root = window ? window->rootViewController() : nullptr;
    auto sync = SyncController::shared();
    // Looked up once for both ways below. When the alert waits for an editor, it shows the reason
    // as known now.
    const std::string failure = sync ? sync->choiceFailure(conflict.id) : std::string();
    if (root && ui::UnsavedChanges::openEditor(root)) {
        // Not over an open editor: the question waits until it is closed.
        ui::UnsavedChanges::whenNoEditorOpen(root, [conflict, answer, failure] {
            // The front controller is looked up again, because the one found before may be gone by
            // the time the editor closes.
            auto front = frontController();
            // True was already returned, so a failure can only be reported through the answer.
            // Without it the controller would go on waiting and ask about no other conflict.
            if (!front || !front->presentViewController(makeSyncConflictAlert(conflict, answer, failure), true))
                answer(std::nullopt); // asked again on the user's request
        });
        // The question counts as taken, so the controller asks nothing else until the answer
        // arrives.
        return true;
    }
    // Here a failed presentation is passed on as false, and answer is not called.
    return top->presentViewController(makeSyncConflictAlert(conflict, std::move(answer), failure), true);
}
