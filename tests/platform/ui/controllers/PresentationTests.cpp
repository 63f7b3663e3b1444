/*
 * Exercises modal presentation from request to teardown: which style a device idiom yields, where
 * the presented view lands, who stays on screen, and when completions and handlers run. Tests
 * build spy controllers, show one in a window and present another on it. Animated transitions need
 * settle() before their end state can be checked, while unanimated ones are checked right away.
 * The later tests apply the same machinery to popovers and to alerts, including a presentation
 * requested during a dismissal and a process exit in the middle of one.
 */
#include "ControllerTestSupport.h"

#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/NavigationController.h"
#include "platform/ui/controllers/PresentationController.h"

using namespace ui;
using namespace qmtest;
using foundation::DeviceIdiom;
using foundation::ScopedPlatform;
using Strings = std::vector<std::string>;

namespace {

// Answers the popover's questions from plain fields and counts each call, so a test can change an
// answer between taps and tell "not asked" from "asked and refused".
class SpyPopoverDelegate : public PopoverPresentationControllerDelegate {
public:
    ModalPresentationStyle adaptivePresentationStyleForPresentationController(PresentationController&) override {
        ++adaptations;
        return adaptive;
    }
    bool popoverPresentationControllerShouldDismissPopover(PopoverPresentationController&) override {
        ++asked;
        return allow;
    }
    void popoverPresentationControllerDidDismissPopover(PopoverPresentationController&) override { ++dismissed; }
    // With Automatic the delegate expresses no wish and the phone test ends in full screen; None
    // keeps the popover.
    ModalPresentationStyle adaptive = ModalPresentationStyle::Automatic;
    bool allow = true;
    int asked = 0, dismissed = 0, adaptations = 0;
};

} // namespace

// Runs the same present and dismiss cycle on both idioms. The tablet frame is the preferred 400 by
// 600 centred in 1024 by 768: x = (1024 - 400) / 2 = 312 and y = (768 - 600) / 2 = 84. The phone
// ignores the preferred size and fills the window, which is why its presenter disappears and no
// dimming view is needed.
TEST_F(ControllerTest, ModalDefaultIsFullScreenOnAPhoneAndACentredSheetElsewhere) {
    struct Case {
        DeviceIdiom idiom;
        Size window;
        Rect expected;
        bool dimmed;
        bool presenterDisappears;
    } cases[] = {
        {DeviceIdiom::Phone, {390, 844}, {0, 0, 390, 844}, false, true},
        {DeviceIdiom::Tablet, {1024, 768}, {312, 84, 400, 600}, true, false},
    };
    for (const auto& c : cases) {
        // Declared first in the round, so it is destroyed last, after the window and controllers
        // that were built under this idiom.
        ScopedPlatform platform(c.idiom);
        log->clear();
        auto root = spy("R");
        auto w = shownWindow(root, c.window);
        auto sheet = spy("S");
        sheet->setPreferredContentSize({400, 600});
        bool done = false;
        ASSERT_TRUE(root->presentViewController(sheet, true, [&] { done = true; }));
        EXPECT_FALSE(done) << "not before the animation";
        settle();
        EXPECT_TRUE(done);
        auto pc = sheet->presentationController();
        EXPECT_EQ(pc->frameOfPresentedViewInContainerView(), c.expected);
        // The first check reads the frame the presentation controller computed, this one where the
        // view really ended up in the window. Both must agree once the animation is over.
        EXPECT_EQ(sheet->view()->convertRect(sheet->view()->bounds(), nullptr), c.expected);
        EXPECT_EQ(pc->dimmingView() != nullptr, c.dimmed);
        EXPECT_EQ(root->presentedViewController(), sheet);
        EXPECT_EQ(sheet->presentingViewController(), root);
        EXPECT_EQ(!root->isAppeared(), c.presenterDisappears);
        EXPECT_TRUE(sheet->isAppeared());

        bool gone = false;
        // The sheet dismisses itself here: with nothing presented on top of it, the request takes
        // away the sheet and leaves root presenting nothing.
        sheet->dismissViewControllerAnimated(true, [&] { gone = true; });
        EXPECT_EQ(root->presentedViewController(), sheet) << "still there while it slides away";
        settle();
        EXPECT_TRUE(gone);
        EXPECT_EQ(root->presentedViewController(), nullptr);
        EXPECT_EQ(sheet->view()->window(), nullptr);
        EXPECT_TRUE(root->isAppeared());
        EXPECT_FALSE(sheet->isAppeared());
    }
}

// Separates the area a style covers from what happens to the presenter. FullScreen and
// OverFullScreen give the same frame, but only FullScreen takes the presenter off screen. No
// transition is animated, so each check can follow its call directly.
TEST_F(ControllerTest, ExplicitStylesCoverWhatTheySay) {
    ScopedPlatform platform(DeviceIdiom::Tablet);
    struct Case {
        ModalPresentationStyle style;
        Rect frame;
        bool presenterStaysShown;
    } cases[] = {
        {ModalPresentationStyle::FullScreen, {0, 0, 1024, 768}, false},
        {ModalPresentationStyle::OverFullScreen, {0, 0, 1024, 768}, true},
        {ModalPresentationStyle::FormSheet, {312, 84, 400, 600}, true},
        {ModalPresentationStyle::OverCurrentContext, {0, 0, 1024, 768}, true},
    };
    for (const auto& c : cases) {
        auto root = spy("R");
        auto w = shownWindow(root);
        auto shown = spy("S");
        shown->setPreferredContentSize({400, 600});
        shown->setModalPresentationStyle(c.style);
        root->presentViewController(shown, false);
        EXPECT_EQ(shown->view()->convertRect(shown->view()->bounds(), nullptr), c.frame) << int(c.style);
        EXPECT_EQ(root->isAppeared(), c.presenterStaysShown) << int(c.style);
        // The presenter's view is hidden exactly when it counts as disappeared, and the dismissal
        // below must undo both, or root would stay invisible.
        EXPECT_EQ(root->view()->isHidden(), !c.presenterStaysShown);
        root->dismissViewControllerAnimated(false);
        EXPECT_TRUE(root->isAppeared());
        EXPECT_FALSE(root->view()->isHidden());
    }
}

// Covers the refusals, which are reported by a false return value: a presenter that is already
// presenting, a controller presenting itself, and a controller that is already presented
// elsewhere. Stacking is allowed only from the top, so second goes onto first and not onto root.
TEST_F(ControllerTest, PresentingTwiceIsRefusedAndPresentationsStack) {
    auto root = spy("R");
    auto nav = NavigationController::initWithRootViewController(root);
    auto w = shownWindow(nav);
    auto first = spy("F"), second = spy("S"), third = spy("T");
    // A controller inside a navigation controller presents through it.
    ASSERT_TRUE(root->presentViewController(first, false));
    // Both the navigation controller and the child that asked report the same presented
    // controller, so callers may query either one.
    EXPECT_EQ(nav->presentedViewController(), first);
    EXPECT_EQ(root->presentedViewController(), first);
    EXPECT_FALSE(root->presentViewController(second, false)) << "already presenting";
    EXPECT_FALSE(first->presentViewController(first, false));
    ASSERT_TRUE(first->presentViewController(second, false));
    // third presents nothing itself, so the refusal comes from second already having a presenter.
    EXPECT_FALSE(third->presentViewController(second, false)) << "already shown";
    EXPECT_EQ(second->presentingViewController(), first);

    // Dismissing from the bottom takes the whole stack away; the completion runs once.
    int completions = 0;
    // Two levels are up, root to first to second. One call at the bottom removes both, and the
    // completion must count 1, not one per level.
    root->dismissViewControllerAnimated(true, [&] { ++completions; });
    settle();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(first->presentedViewController(), nullptr);
    EXPECT_FALSE(second->isAppeared());
    EXPECT_TRUE(root->isAppeared());
    // Nothing presented: the completion still runs.
    root->dismissViewControllerAnimated(false, [&] { ++completions; });
    EXPECT_EQ(completions, 2);
    // And presenting works again.
    EXPECT_TRUE(root->presentViewController(second, false));
}

// Checks the placement arithmetic alone, without a window or controllers. The expected frames
// leave 13 between anchor and content for the arrow, and 10 to the bounds. An arrow pointing up
// means the content lies below the anchor, and an arrow pointing left means it lies to the right.
TEST_F(ControllerTest, PopoverPlacementPicksAPermittedSideBesideTheAnchor) {
    const Rect bounds{0, 0, 1024, 768};
    // First case: the anchor ends at y = 64, so the content starts at 64 + 13 = 77. Centred on x =
    // 922 it would span 722 to 1122, so it moves left until its right edge is 1024 - 10 = 1014,
    // giving x = 614. In the too tall case the content starts at 30 + 13 = 43 and its height is
    // cut to 758 - 43 = 715.
    struct Case {
        Rect anchor;
        Size size;
        uint32_t permitted;
        PopoverArrowDirection arrow;
        Rect frame;
    } cases[] = {
        // A bar button at the top right, arrow up only: below it, kept inside the margin.
        {{900, 20, 44, 44}, {400, 600}, PopoverArrowDirectionUp, PopoverArrowDirectionUp, {614, 77, 400, 600}},
        // No room below: above it.
        {{500, 700, 40, 40}, {300, 300}, PopoverArrowDirectionAny, PopoverArrowDirectionDown, {370, 387, 300, 300}},
        // Only sideways allowed: to the right of it.
        {{100, 300, 40, 40}, {200, 100}, PopoverArrowDirectionLeft | PopoverArrowDirectionRight,
         PopoverArrowDirectionLeft, {153, 270, 200, 100}},
        // Too tall for any side: the roomiest permitted side, shrunk to fit.
        {{500, 10, 20, 20}, {300, 2000}, PopoverArrowDirectionUp | PopoverArrowDirectionDown,
         PopoverArrowDirectionUp, {360, 43, 300, 715}},
        // No directions given counts as any.
        {{10, 10, 20, 20}, {100, 100}, 0, PopoverArrowDirectionUp, {10, 43, 100, 100}},
    };
    // The last case centres on x = 20 and would start at 20 - 50 = -30, so the left margin pushes
    // it to 10.
    for (const auto& c : cases) {
        auto p = PopoverPresentationController::place(c.anchor, c.size, bounds, c.permitted);
        EXPECT_EQ(p.arrow, c.arrow);
        EXPECT_EQ(p.contentFrame, c.frame) << c.anchor.x() << "," << c.anchor.y();
        // The tip touches the anchor's edge on the arrow's side and lies along it.
        if (p.arrow == PopoverArrowDirectionUp) {
            EXPECT_EQ(p.arrowTip.y, c.anchor.maxY());
        } else if (p.arrow == PopoverArrowDirectionDown) {
            EXPECT_EQ(p.arrowTip.y, c.anchor.minY());
        } else if (p.arrow == PopoverArrowDirectionLeft) {
            EXPECT_EQ(p.arrowTip.x, c.anchor.maxX());
        }
        // Only the horizontal margin is checked for every case; the vertical limits are covered by
        // the exact frames.
        EXPECT_GE(p.contentFrame.minX(), bounds.minX() + PopoverPresentationController::Margin);
        EXPECT_LE(p.contentFrame.maxX(), bounds.maxX() - PopoverPresentationController::Margin);
    }
}

// Uses the anchor, size and direction of the first placement case, so the frame on screen must be
// the same {614, 77, 400, 600}. That ties the real presentation to the pure calculation.
TEST_F(ControllerTest, PopoverAnchorsAtItsSourceAndATapOutsideAsksTheDelegate) {
    ScopedPlatform platform(DeviceIdiom::Tablet);
    auto root = spy("R");
    auto w = shownWindow(root);
    auto button = std::make_shared<View>(Rect{900, 20, 44, 44});
    root->view()->addSubview(button);
    auto content = spy("P");
    content->setPreferredContentSize({400, 600});
    content->setModalPresentationStyle(ModalPresentationStyle::Popover);
    auto popover = content->popoverPresentationController();
    ASSERT_TRUE(popover);
    popover->setSourceView(root->view());
    // The rectangle is given in the coordinates of the source view. The button is a direct subview
    // of root's view, so its frame can be used as it is.
    popover->setSourceRect(button->frame());
    popover->setPermittedArrowDirections(PopoverArrowDirectionUp);
    // The test keeps its own pointer to the delegate because the counters are read after the
    // popover has gone.
    auto d = std::make_shared<SpyPopoverDelegate>();
    popover->setDelegate(d);
    ASSERT_TRUE(root->presentViewController(content, true));
    settle();
    EXPECT_EQ(popover->presentationStyle(), ModalPresentationStyle::Popover);
    EXPECT_EQ(popover->arrowDirection(), PopoverArrowDirectionUp);
    EXPECT_EQ(content->view()->convertRect(content->view()->bounds(), nullptr), (Rect{614, 77, 400, 600}));
    EXPECT_TRUE(root->isAppeared()) << "a popover leaves its presenter on screen";

    // Inside: nothing happens. Outside, refused: stays. Outside, allowed: goes.
    tap(*w, {800, 300});
    // The point (800, 300) lies within x 614 to 1014 and y 77 to 677, while (100, 600) lies left
    // of it. The count of 1 after the refused tap therefore also proves that the inside tap never
    // asked.
    d->allow = false;
    tap(*w, {100, 600});
    settle();
    EXPECT_EQ(d->asked, 1);
    EXPECT_EQ(root->presentedViewController(), content);
    d->allow = true;
    tap(*w, {100, 600});
    settle();
    EXPECT_EQ(d->asked, 2);
    EXPECT_EQ(d->dismissed, 1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(d->adaptations, 0) << "no adaptation on a tablet";
}

// The delegate must be asked once per presentation, and its answer decides the outcome: Automatic
// turns the popover into a full screen presentation that ignores the preferred size, None keeps it
// a popover of 300 by 300.
TEST_F(ControllerTest, OnAPhoneAPopoverAdaptsUnlessTheDelegateSaysNone) {
    ScopedPlatform platform(DeviceIdiom::Phone);
    for (auto answer : {ModalPresentationStyle::Automatic, ModalPresentationStyle::None}) {
        auto root = spy("R");
        auto w = shownWindow(root, {390, 844});
        auto content = spy("P");
        content->setPreferredContentSize({300, 300});
        content->setModalPresentationStyle(ModalPresentationStyle::Popover);
        auto popover = content->popoverPresentationController();
        popover->setSourceView(root->view());
        popover->setSourceRect({10, 10, 30, 30});
        auto d = std::make_shared<SpyPopoverDelegate>();
        d->adaptive = answer;
        // The delegate is set before presenting, since the style is already settled when the
        // unanimated call returns.
        popover->setDelegate(d);
        root->presentViewController(content, false);
        EXPECT_EQ(d->adaptations, 1);
        if (answer == ModalPresentationStyle::None) {
            EXPECT_EQ(popover->presentationStyle(), ModalPresentationStyle::Popover);
            EXPECT_EQ(content->view()->frame().size, (Size{300, 300}));
        } else {
            EXPECT_EQ(popover->presentationStyle(), ModalPresentationStyle::FullScreen);
            EXPECT_EQ(content->view()->frame(), (Rect{0, 0, 390, 844}));
        }
        root->dismissViewControllerAnimated(false);
    }
}

// An alert's button that asks for the next screen (the welcome after the access
// question, the settings page after "no access") presents while the alert leaves.
TEST_F(ControllerTest, APresentationDuringADismissalFollowsItInsteadOfBeingRefused) {
    // The order matters: chooseAction starts the alert's dismissal and runs the handler, which
    // asks root to present while the alert is still its presented controller. The call must return
    // true, and the presentation is carried out once the alert has left. Were it refused as
    // "already presenting", the next screen would be lost.
    auto root = spy("R");
    auto w = shownWindow(root);
    auto alert = AlertController::alertControllerWithTitle("Access", "", AlertControllerStyle::Alert);
    auto next = spy("N");
    bool presented = false;
    alert->addAction(AlertAction::actionWithTitle("Allow", AlertActionStyle::Default, [&](AlertAction&) {
        presented = root->presentViewController(next, true);
    }));
    ASSERT_TRUE(root->presentViewController(alert, true));
    settle();
    alert->chooseAction(alert->actions().front());
    EXPECT_TRUE(presented);
    // Lets the alert's dismissal and the animated presentation that waits for it both run out.
    settle();
    EXPECT_EQ(root->presentedViewController(), next);
    EXPECT_TRUE(next->isAppeared());
    // The waiting mark must be cleared once the controller is shown.
    EXPECT_FALSE(next->isBeingPresentedLater());
    // With something shown and staying, a second presentation is still refused.
    EXPECT_FALSE(root->presentViewController(spy("X"), false));
    root->dismissViewControllerAnimated(false);
}

// Follows an alert from its rules for adding buttons, through layout, to a real tap. The handler
// has to run during the tap itself, not after the closing animation, which is what allows it to
// present something next.
TEST_F(ControllerTest, AlertButtonsDismissAndRunTheirHandlerAtOnce) {
    auto root = spy("R");
    auto w = shownWindow(root);
    Strings chosen;
    auto alert = AlertController::alertControllerWithTitle("No access", "Grant it in the settings.",
                                                           AlertControllerStyle::Alert);
    auto ok = AlertAction::actionWithTitle("OK", AlertActionStyle::Default, [&](AlertAction& a) {
        // The alert is already on its way out when the handler runs.
        chosen.push_back(a.title() + (root->presentedViewController() &&
                                              root->presentedViewController()->isBeingDismissed()
                                          ? " while closing"
                                          : ""));
    });
    auto cancel = AlertAction::actionWithTitle("Cancel", AlertActionStyle::Cancel, [&](AlertAction& a) {
        chosen.push_back(a.title());
    });
    EXPECT_TRUE(alert->addAction(ok));
    EXPECT_TRUE(alert->addAction(cancel));
    // An alert takes one Cancel action, and addAction reports a second one by returning false.
    EXPECT_FALSE(alert->addAction(AlertAction::actionWithTitle("Again", AlertActionStyle::Cancel)));
    EXPECT_TRUE(alert->buttonsSideBySide());
    // Side by side, Cancel comes first although it was added second. The tap on the right half
    // further down relies on this order.
    EXPECT_EQ(alert->actionsInDisplayOrder(), (std::vector<std::shared_ptr<AlertAction>>{cancel, ok}));
    // Titles too long for half the width are stacked rather than cut.
    auto longer = AlertController::alertControllerWithTitle("Discard Changes?", "", AlertControllerStyle::Alert);
    longer->addAction(AlertAction::actionWithTitle("Änderungen verwerfen", AlertActionStyle::Destructive));
    longer->addAction(AlertAction::actionWithTitle("Weiter bearbeiten", AlertActionStyle::Cancel));
    EXPECT_FALSE(longer->buttonsSideBySide());

    ASSERT_TRUE(root->presentViewController(alert, true));
    settle();
    Rect box = alert->view()->convertRect(alert->view()->bounds(), nullptr);
    EXPECT_EQ(box.width(), AlertController::AlertWidth);
    // The window is 1024 by 768, so its centre is (512, 384); the tolerance of 1 allows for
    // rounding of the box.
    EXPECT_NEAR(box.midX(), 512, 1);
    EXPECT_NEAR(box.midY(), 384, 1);
    // A tap outside an alert does nothing.
    tap(*w, {10, 10});
    settle();
    EXPECT_EQ(root->presentedViewController(), alert);
    // The right half of the button row is OK.
    tap(*w, {box.maxX() - 30, box.maxY() - 20});
    // Checked before settle() on purpose: the choice must be recorded while the alert is still
    // closing.
    EXPECT_EQ(chosen, (Strings{"OK while closing"}));
    settle();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // The alert has already taken OK, so the Cancel handler must not run and the list keeps one
    // entry.
    alert->chooseAction(cancel); // a shown-once alert takes one choice
    EXPECT_EQ(chosen.size(), 1u);
}

// The same action sheet takes two forms. On a tablet it has a popover controller and needs an
// anchor before it is presented; on a phone that controller is null, so the anchor is set only in
// the tablet branch.
TEST_F(ControllerTest, ActionSheetIsAPopoverOnATabletAndAStackedSheetOnAPhone) {
    for (auto idiom : {DeviceIdiom::Tablet, DeviceIdiom::Phone}) {
        ScopedPlatform platform(idiom);
        auto root = spy("R");
        auto w = shownWindow(root, idiom == DeviceIdiom::Phone ? Size{390, 844} : Size{1024, 768});
        auto sheet = AlertController::alertControllerWithTitle("", "Delete?", AlertControllerStyle::ActionSheet);
        sheet->addAction(AlertAction::actionWithTitle("Cancel", AlertActionStyle::Cancel));
        sheet->addAction(AlertAction::actionWithTitle("Delete", AlertActionStyle::Destructive));
        sheet->addAction(AlertAction::actionWithTitle("Keep", AlertActionStyle::Default));
        EXPECT_FALSE(sheet->buttonsSideBySide());
        // Cancel is added first but must be shown last, the opposite of its place in a side by
        // side alert.
        EXPECT_EQ(sheet->actionsInDisplayOrder().back()->title(), "Cancel");
        if (idiom == DeviceIdiom::Tablet) {
            auto popover = sheet->popoverPresentationController();
            ASSERT_TRUE(popover);
            popover->setSourceView(root->view());
            popover->setSourceRect({100, 100, 40, 40});
        } else {
            EXPECT_EQ(sheet->popoverPresentationController(), nullptr);
        }
        root->presentViewController(sheet, false);
        Rect box = sheet->view()->convertRect(sheet->view()->bounds(), nullptr);
        if (idiom == DeviceIdiom::Tablet) {
            // The anchor spans y 100 to 140, so the sheet opens below it, one arrow height under
            // its bottom edge.
            EXPECT_EQ(box.y(), 140 + PopoverPresentationController::ArrowHeight);
        } else {
            // On the phone the sheet ends 8 above the bottom of the 844 high window, at 836.
            EXPECT_EQ(box.maxY(), 844 - 8);
        }
        root->dismissViewControllerAnimated(false);
    }
    // Buttons alone: the first one starts at the top, with no empty band above it.
    auto root = spy("R");
    auto w = shownWindow(root);
    auto bare = AlertController::alertControllerWithTitle("", "", AlertControllerStyle::Alert);
    bare->addAction(AlertAction::actionWithTitle("Delete This Event Only", AlertActionStyle::Destructive));
    bare->addAction(AlertAction::actionWithTitle("Cancel", AlertActionStyle::Cancel));
    bare->addAction(AlertAction::actionWithTitle("Keep", AlertActionStyle::Default));
    root->presentViewController(bare, false);
    settle();
    // Three buttons are stacked, and with title and message both empty the height is exactly three
    // button heights. Padding kept for the missing text would show up here.
    EXPECT_EQ(bare->preferredContentSize().height, 3 * AlertController::ButtonHeight);
    root->dismissViewControllerAnimated(false);
}

// The only owner of a closing alert's views can be the animation closing it. Closing the
// window and quitting in the middle of that must tear everything down once (a double free
// here shows under the address sanitizer, QM_SANITIZE=ON, or with libasan preloaded).
TEST_F(ControllerTest, QuittingWhileAnAlertAnimatesClosedTearsDownCleanly) {
    // With this style the child process runs the test binary afresh instead of continuing from a
    // bare fork, so it does not inherit a half-copied state of other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child advances a third of the transition, lets the local handles go and then calls
    // std::exit, which runs static destructors and so tears down what the run loop still holds.
    // Code 0 means that all of it finished. The early way out uses std::_Exit(3), which skips
    // those destructors and fails the expected code, so a dismissal that had already ended cannot
    // pass as success.
    EXPECT_EXIT(
        {
            {
                auto root = spy("R");
                auto w = shownWindow(root);
                auto alert = AlertController::alertControllerWithTitle("Gone", "", AlertControllerStyle::Alert);
                alert->addAction(AlertAction::actionWithTitle("OK", AlertActionStyle::Default));
                root->presentViewController(alert, false);
                root->dismissViewControllerAnimated(true);
                foundation::RunLoop::main().advance(ViewController::TransitionDuration / 3);
                if (!root->presentedViewController() || !root->presentedViewController()->isBeingDismissed())
                    std::_Exit(3); // not mid-animation: the test would prove nothing
            } // the window, its root and the alert handle go
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
