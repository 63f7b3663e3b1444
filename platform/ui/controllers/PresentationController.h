#pragma once

#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"
#include "platform/ui/controllers/ViewController.h"

#include <functional>
#include <memory>
#include <vector>

namespace ui {

// Sides a popover's arrow may point from (bits as on the phone platform).
enum PopoverArrowDirection : uint32_t {
    PopoverArrowDirectionUp = 1 << 0,    // the popover lies below its anchor
    PopoverArrowDirectionDown = 1 << 1,  // above
    PopoverArrowDirectionLeft = 1 << 2,  // to the right
    PopoverArrowDirectionRight = 1 << 3, // to the left
    PopoverArrowDirectionAny = 0xF,
    PopoverArrowDirectionUnknown = 0,
};

class AdaptivePresentationControllerDelegate {
public:
    virtual ~AdaptivePresentationControllerDelegate() = default;
    // The style to use where the screen is compact (a phone). Automatic: the platform's
    // adaptation (full screen); None: keep the style asked for.
    virtual ModalPresentationStyle adaptivePresentationStyleForPresentationController(PresentationController&) {
        return ModalPresentationStyle::Automatic;
    }
    // After a dismissal the user made (a tap outside a popover).
    virtual void presentationControllerDidDismiss(PresentationController&) {}
};

class PopoverPresentationControllerDelegate : public AdaptivePresentationControllerDelegate {
public:
    // Asked before a tap outside closes the popover.
    virtual bool popoverPresentationControllerShouldDismissPopover(PopoverPresentationController&) { return true; }
    virtual void popoverPresentationControllerDidDismissPopover(PopoverPresentationController&) {}
};

// Runs one presentation: where the presented view goes, the dimming behind a
// sheet, the popover's frame and arrow, the animations in and out. The
// presenting controller owns it while it lasts; it owns the presented controller.
class PresentationController : public std::enable_shared_from_this<PresentationController> {
public:
    PresentationController() = default;
    virtual ~PresentationController();
    PresentationController(const PresentationController&) = delete;
    PresentationController& operator=(const PresentationController&) = delete;

    std::shared_ptr<ViewController> presentedViewController() const { return m_presented; }
    std::shared_ptr<ViewController> presentingViewController() const { return m_presenting.lock(); }
    // The style in force (after adaptation); the asked-for style before presenting.
    ModalPresentationStyle presentationStyle() const { return m_style; }
    // The view laid over the window (or the presenting context) that holds the presented view.
    std::shared_ptr<View> containerView() const { return m_container; }
    std::shared_ptr<View> dimmingView() const { return m_dimming; }
    // Where the presented view lies in the container.
    virtual Rect frameOfPresentedViewInContainerView() const;

    std::shared_ptr<AdaptivePresentationControllerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<AdaptivePresentationControllerDelegate> delegate) { m_delegate = std::move(delegate); }

    // The size a presented controller asks for: its own preferred size, or, for a
    // navigation controller without one, its top controller's plus the bar.
    static Size preferredSizeOf(const ViewController& controller);
    // A sheet's size when nothing is asked for.
    static constexpr Size DefaultSheetSize{540, 620};

    // --- Run by ViewController ---
    void present(const std::shared_ptr<ViewController>& presenting, const std::shared_ptr<ViewController>& presented,
                 ModalPresentationStyle requested, bool animated, std::function<void()> completion);
    void dismiss(bool animated, std::function<void()> completion);
    bool isDismissing() const { return m_dismissing; }
    // A touch on the container outside the presented view (a tap outside a popover).
    virtual void tappedOutside();
    // The window was resized: place the views again.
    void containerSizeChanged();

protected:
    virtual void layoutPresentedView();
    // Whether the presenting controller disappears under this presentation.
    bool coversPresenter() const;
    Rect containerBounds() const;

    std::shared_ptr<ViewController> m_presented;
    std::weak_ptr<ViewController> m_presenting;
    ModalPresentationStyle m_style = ModalPresentationStyle::Automatic;
    std::shared_ptr<View> m_container;
    std::shared_ptr<View> m_dimming;
    std::shared_ptr<View> m_chrome; // the sheet or popover background holding the presented view
    std::weak_ptr<AdaptivePresentationControllerDelegate> m_delegate;
    bool m_dismissing = false;
    std::vector<std::function<void()>> m_dismissCompletions;
};

// A presentation as a popover beside an anchor rectangle, with an arrow on a permitted side.
class PopoverPresentationController : public PresentationController {
public:
    std::shared_ptr<View> sourceView() const { return m_sourceView.lock(); }
    void setSourceView(const std::shared_ptr<View>& view) { m_sourceView = view; }
    // In the source view's coordinates; empty: the source view's bounds.
    Rect sourceRect() const { return m_sourceRect; }
    void setSourceRect(const Rect& rect) { m_sourceRect = rect; }
    uint32_t permittedArrowDirections() const { return m_permitted; }
    void setPermittedArrowDirections(uint32_t directions) { m_permitted = directions; }
    // The side chosen when shown.
    PopoverArrowDirection arrowDirection() const { return m_arrow; }
    std::shared_ptr<PopoverPresentationControllerDelegate> popoverDelegate() const;
    void setDelegate(std::weak_ptr<PopoverPresentationControllerDelegate> delegate);

    struct Placement {
        Rect contentFrame;          // the presented view
        PopoverArrowDirection arrow = PopoverArrowDirectionUnknown;
        Point arrowTip;             // touching the anchor
    };
    // Places content of `size` beside `anchor` inside `bounds` (all in one space), on the
    // first permitted side where it fits (up, down, left, right), else on the roomiest one.
    static Placement place(const Rect& anchor, Size size, const Rect& bounds, uint32_t permitted);
    static constexpr double ArrowHeight = 13;
    static constexpr double ArrowBase = 26;
    static constexpr double Margin = 10;
    static constexpr Size DefaultSize{320, 480};

    Rect frameOfPresentedViewInContainerView() const override;
    const Placement& placement() const { return m_placement; }
    // The anchor in the container's coordinates.
    Rect anchorInContainer() const;
    void tappedOutside() override;

protected:
    void layoutPresentedView() override;

private:
    std::weak_ptr<View> m_sourceView;
    Rect m_sourceRect;
    uint32_t m_permitted = PopoverArrowDirectionAny;
    PopoverArrowDirection m_arrow = PopoverArrowDirectionUnknown;
    std::weak_ptr<PopoverPresentationControllerDelegate> m_popoverDelegate;
    Placement m_placement;
};

} // namespace ui
