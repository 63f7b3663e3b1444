/*
 * Maps Escape, Return, Ctrl+Return and optionally Ctrl+Q to what the front screen's own buttons
 * would do. The handler set by attach deals with Ctrl+Q itself and passes other keys to handle,
 * which follows the chain of presented controllers from the root to the front one. An alert there
 * answers both keys; otherwise Escape cancels, goes back or closes, and Ctrl+Return performs the
 * right bar button. A false result means the key was not used here, so it can go on to the focused
 * input.
 */
#include "platform/ui/controls/ModalKeys.h"

#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/BarButtonItem.h"
#include "platform/ui/controllers/NavigationController.h"
#include "platform/ui/controllers/NavigationItem.h"
#include "platform/ui/controllers/PresentationController.h"
#include "platform/ui/controllers/UnsavedChanges.h"
#include "platform/ui/controllers/ViewController.h"
#include "platform/ui/controls/KeyboardFocus.h"

namespace ui {

namespace {

bool perform(const std::shared_ptr<BarButtonItem>& item) {
    if (!item || !item->isEnabled())
        return false;
    // A copy of the pointer keeps the item alive while it runs, since the action may replace the
    // bar's items and the caller's reference may point into them.
    auto keep = item;
    keep->perform();
    return true;
}

// With several Cancel actions the last one wins, as the loop does not stop at the first. A
// disabled choice is not performed.
bool answerAlert(AlertController& alert, bool escape) {
    std::shared_ptr<AlertAction> chosen;
    if (escape) {
        for (const auto& action : alert.actions())
            if (action->style() == AlertActionStyle::Cancel)
                chosen = action;
    } else {
        chosen = alert.preferredAction();
        if (!chosen) {
            // The only harmless button may be confirmed; a destructive one never by a key alone.
            std::shared_ptr<AlertAction> only;
            int count = 0;
            for (const auto& action : alert.actions())
                if (action->style() == AlertActionStyle::Default)
                    only = action, ++count;
            // Two Default buttons give a count of 2, so Return picks neither and the key is
            // reported as unused.
            if (count == 1)
                chosen = only;
        }
    }
    if (chosen && chosen->isEnabled()) {
        alert.chooseAction(chosen);
        return true;
    }
    // Reached when no enabled Cancel was found: an action sheet still closes on Escape, while
    // other alerts stay up.
    if (escape && alert.preferredStyle() == AlertControllerStyle::ActionSheet) {
        alert.dismissViewControllerAnimated(true);
        return true;
    }
    return false;
}

// Escape on a screen: its Cancel, else back one step, else close it.
bool escapeFrom(const std::shared_ptr<ViewController>& front, bool presented) {
    auto nav = std::dynamic_pointer_cast<NavigationController>(front);
    auto top = nav ? nav->topViewController() : front;
    if (!top)
        return false;
    auto item = top->navigationItem();
    // A Cancel item decides the outcome even when disabled: the result is then false and the
    // screen is neither popped nor closed.
    for (const auto& left : item->leftBarButtonItems())
        if (left->systemItem() == BarButtonSystemItem::Cancel)
            return perform(left);
    if (nav && nav->viewControllers().size() > 1 && !item->hidesBackButton()) {
        nav->popViewControllerAnimated(true);
        return true;
    }
    if (!presented)
        return false;
    if (auto pc = front->presentationController()) {
        if (std::dynamic_pointer_cast<PopoverPresentationController>(pc)) {
            pc->tappedOutside(); // asks the popover's delegate, as a click outside does
            return true;
        }
    }
    // A screen whose bar offers Done and nothing else is closed by it, so its owner hears of it.
    if (item->leftBarButtonItems().empty() && item->rightBarButtonItems().size() == 1) {
        auto right = item->rightBarButtonItem();
        if (right->systemItem() == BarButtonSystemItem::Done)
            return perform(right);
    }
    // The callback holds the screen weakly, so a pending answer does not keep it alive, and it
    // does nothing if the screen is gone by then.
    std::weak_ptr<ViewController> weakFront = front;
    UnsavedChanges::closeScreen(front, [weakFront] {
        if (auto screen = weakFront.lock())
            screen->dismissViewControllerAnimated(true);
    });
    return true;
}

} // namespace

bool ModalKeys::handle(const std::shared_ptr<ViewController>& root, const KeyEvent& key) {
    if (!root || !key.down)
        return false;
    const bool escape = key.key == "Escape";
    const bool confirm = key.key == "Return" || key.key == "Keypad Enter";
    if (!escape && !confirm)
        return false;
    auto front = root;
    while (auto next = front->presentedViewController()) {
        // Guards against an endless loop should a controller report itself as presented.
        if (next == front)
            break;
        front = next;
    }
    const bool presented = front != root;
    // Alerts come before the Ctrl check below, so a plain Return can answer them.
    if (auto alert = std::dynamic_pointer_cast<AlertController>(front))
        return answerAlert(*alert, escape);
    if (escape)
        return escapeFrom(front, presented);
    if (!key.control)
        return false; // a plain Return belongs to the text being typed
    auto nav = std::dynamic_pointer_cast<NavigationController>(front);
    auto top = nav ? nav->topViewController() : front;
    if (!top)
        return false;
    auto right = top->navigationItem()->rightBarButtonItem();
    if (!right)
        return false;
    // The text being typed is kept by its field before the screen acts on it.
    KeyboardFocus::endEditing(nullptr, true);
    // Whether the button is enabled is read only now, after editing has ended, so a change made by
    // the field's last callbacks counts.
    return perform(right);
}

void ModalKeys::attach(Window& window, std::weak_ptr<ViewController> root, std::function<void()> quit) {
    KeyboardFocus::setShortcutHandler(window, [root = std::move(root), quit = std::move(quit)](const KeyEvent& key) {
        // Ctrl+Q is taken as soon as it is pressed, whatever the user then answers. The weak root
        // may have expired, in which case handle gets null and returns false.
        if (quit && key.down && key.control && !key.alt && (key.key == "Q" || key.key == "q")) {
            UnsavedChanges::confirmQuit(root.lock(), quit);
            return true;
        }
        return handle(root.lock(), key);
    });
}

} // namespace ui
