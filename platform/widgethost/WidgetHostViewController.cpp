/*
 * Builds and lays out the frame around a widget: a header with a title and a mode button, and the
 * widget's view below it. Button taps and changes of the widget's preferred size are passed to
 * handlers set from outside, and the button's state is pushed back in through
 * setDisplayModeSwitch. The controller itself decides neither mode nor size.
 */
#include "platform/widgethost/WidgetHostViewController.h"

#include "platform/foundation/LocalizedStrings.h"

#include <algorithm>

namespace widgethost {

WidgetHostViewController::WidgetHostViewController(std::shared_ptr<ui::ViewController> widget, bool dark)
    : m_widget(std::move(widget)), m_dark(dark) {}

void WidgetHostViewController::loadView() {
    ui::ViewController::loadView();
    auto root = view();
    // Older hosts show widgets on a dark sheet; newer ones on a sheet of the
    // appearance, so the widget's own text colours (which follow it) stay readable.
    const foundation::RGBA darkSheet{40 / 255.0, 40 / 255.0, 46 / 255.0, 1};
    root->setBackgroundColor(m_dark ? foundation::Color(darkSheet)
                                    : foundation::Color::dynamic({242 / 255.0, 242 / 255.0, 245 / 255.0, 1},
                                                                 {28 / 255.0, 28 / 255.0, 30 / 255.0, 1}));

    auto title = std::make_shared<ui::Label>();
    title->setFont(ui::Font::systemFontOfSize(13));
    title->setTextColor(m_dark ? foundation::Color::lightGrey() : foundation::Color::secondaryLabel());
    title->setText(foundation::LocalizedStrings::toolkitString("Today"));
    root->addSubview(title);
    m_title = title;

    auto button = ui::Button::buttonWithType(ui::ButtonType::System);
    button->setTitleFont(ui::Font::systemFontOfSize(13));
    button->setContentAlignment(ui::TextAlignment::Right);
    // Hidden until setDisplayModeSwitch says that there is a larger mode to switch to.
    button->setHidden(true);
    // The button belongs to this controller's own view, so a strong capture would be a cycle. The
    // handler is looked up at the tap, so it may be set after the view has loaded.
    std::weak_ptr<WidgetHostViewController> weak =
        std::static_pointer_cast<WidgetHostViewController>(shared_from_this());
    button->addTarget(
        [weak](ui::Control&) {
            auto me = weak.lock();
            if (me && me->m_toggle)
                me->m_toggle();
        },
        ui::ControlEventTouchUpInside);
    root->addSubview(button);
    m_modeButton = button;

    if (m_widget) {
        addChildViewController(m_widget);
        root->addSubview(m_widget->view());
        m_widget->didMoveToParentViewController(shared_from_this());
    }
}

void WidgetHostViewController::viewDidLayoutSubviews() {
    ui::ViewController::viewDidLayoutSubviews();
    ui::Rect bounds = view()->bounds();
    double width = bounds.width();
    auto button = modeButton();
    // At a width of 360 with a 70-wide button, the button starts at 282 and the title runs from 16
    // to 274, leaving a gap of 8. The cap at half the width leaves room for the title when the
    // button's text is long.
    double buttonWidth = std::min(button->intrinsicContentSize().width, width / 2);
    button->setFrame({width - 8 - buttonWidth, 4, buttonWidth, HeaderHeight - 8});
    if (auto title = m_title.lock())
        title->setFrame({16, 4, std::max(0.0, width - 32 - buttonWidth), HeaderHeight - 8});
    // Takes off the header that WidgetHost::windowSize adds, so the widget's view gets the height
    // the host settled on.
    if (m_widget)
        m_widget->view()->setFrame({0, HeaderHeight, width, std::max(0.0, bounds.height() - HeaderHeight)});
}

void WidgetHostViewController::preferredContentSizeDidChangeForChildContentContainer(ui::ViewController& child) {
    if (&child == m_widget.get() && m_preferredSize)
        m_preferredSize();
}

void WidgetHostViewController::setDisplayModeSwitch(bool visible, bool expanded) {
    // The button is created in loadView, and the host may call this before start, so the view has
    // to be loaded first.
    loadViewIfNeeded();
    auto button = modeButton();
    button->setHidden(!visible);
    button->setTitle(foundation::LocalizedStrings::toolkitString(expanded ? "Show Less" : "Show More"));
    // The two titles can differ in width, and the header's frames are computed from the button's
    // width.
    view()->setNeedsLayout();
}

} // namespace widgethost
