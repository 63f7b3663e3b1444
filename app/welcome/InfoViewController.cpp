/*
 * Shows a heading and a long text in a scroll view, with a title and a Done button in the
 * navigation bar. The setters keep each string in a member and also update what is on screen, so
 * texts may be set before or after loading. Each layout pass first sets the wrapping width of both
 * labels and then, in viewDidLayoutSubviews, measures and stacks them. Done is passed to the
 * weakly held delegate.
 */
#include "app/welcome/InfoViewController.h"

#include "platform/foundation/Platform.h"
#include "platform/ui/controllers/AppWindow.h"
#include "platform/ui/controllers/Application.h"
#include "platform/ui/controllers/BarButtonItem.h"
#include "platform/ui/controllers/NavigationController.h"
#include "platform/ui/controllers/NavigationItem.h"

#include <algorithm>

void InfoViewController::setTitleToDisplay(std::string text) {
    m_titleToDisplay = std::move(text);
    if (isViewLoaded())
        navigationItem()->setTitle(m_titleToDisplay);
}

void InfoViewController::setHeadingToDisplay(std::string text) {
    m_headingToDisplay = std::move(text);
    // The label exists only after loading; before that the stored string waits for viewDidLoad.
    // New text can change the height, so a layout pass is requested to move the text below.
    if (auto label = headingLabel()) {
        label->setText(m_headingToDisplay);
        view()->setNeedsLayout();
    }
}

void InfoViewController::setTextToDisplay(std::string text) {
    m_textToDisplay = std::move(text);
    if (auto label = textLabel()) {
        label->setText(m_textToDisplay);
        view()->setNeedsLayout();
    }
}

void InfoViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    auto root = view();
    root->setBackgroundColor(foundation::Color::systemBackground());

    // The screen: a scroll view over the whole page holding the two labels.
    auto scroll = std::make_shared<ui::ScrollView>(root->bounds());
    scroll->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    scroll->setAlwaysBounceVertical(true);
    // Leaves a margin below the end of the text when scrolled to the bottom.
    scroll->setContentInset({0, 0, Margin, 0});
    root->addSubview(scroll);
    auto heading = std::make_shared<ui::Label>();
    heading->setFont(ui::Font::boldSystemFontOfSize(foundation::Platform::isPhone() ? 22 : 24));
    heading->setNumberOfLines(0);
    heading->setLineBreakMode(ui::LineBreakMode::ByWordWrapping);
    scroll->addSubview(heading);
    auto text = std::make_shared<ui::Label>();
    text->setFont(ui::Font::systemFontOfSize(17));
    text->setNumberOfLines(0);
    text->setLineBreakMode(ui::LineBreakMode::ByWordWrapping);
    scroll->addSubview(text);
    m_scrollview = scroll;
    m_headingLabel = heading;
    m_textLabel = text;

    // The Done callback holds the screen weakly, so the bar item does not keep it alive.
    std::weak_ptr<InfoViewController> weakSelf =
        std::static_pointer_cast<InfoViewController>(shared_from_this());
    navigationItem()->setRightBarButtonItem(ui::BarButtonItem::initWithBarButtonSystemItem(
        ui::BarButtonSystemItem::Done, [weakSelf](ui::BarButtonItem&) {
            if (auto self = weakSelf.lock())
                self->doneAction();
        }));
    text->setText(m_textToDisplay);
    setPreferredMaxLayoutWidthOfLabel();
    navigationItem()->setTitle(m_titleToDisplay);
    heading->setText(m_headingToDisplay);
}

void InfoViewController::viewWillLayoutSubviews() {
    ViewController::viewWillLayoutSubviews();
    // Must run before viewDidLayoutSubviews, whose measurements depend on the wrapping width set
    // here, for example after the window changed size.
    setPreferredMaxLayoutWidthOfLabel();
}

void InfoViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    auto heading = headingLabel();
    auto text = textLabel();
    if (!heading || !text)
        return;
    // Each label is as wide as its wrapped text, at most the preferred width.
    double y = topObstruction() + Margin;
    ui::Size headingSize = heading->intrinsicContentSize();
    heading->setFrame({Margin, y, headingSize.width, headingSize.height});
    // An empty heading adds no gap. With 64 covered at the top and a heading 30 high, the heading
    // is at 84 and the text at 84 + 30 + 12 = 126.
    if (headingSize.height > 0)
        y += headingSize.height + HeadingGap;
    ui::Size textSize = text->intrinsicContentSize();
    text->setFrame({Margin, y, textSize.width, textSize.height});
    if (auto scroll = scrollview())
        scroll->setContentOffset(scroll->contentOffset()); // clamps to the new content height
}

void InfoViewController::doneAction() {
    // The delegate usually dismisses this screen; stay alive until it returns.
    auto self = shared_from_this();
    if (auto d = delegate())
        d->infoViewDidFinish(*this);
}

void InfoViewController::setPreferredMaxLayoutWidthOfLabel() {
    double available = mainScreenWidth();
    // A tablet with a preferred width of 540 in a view 400 wide uses 400, so lines wrap at 360.
    // Without a preferred width, a tablet uses the window width as a phone does.
    if (foundation::Platform::isTablet() && preferredContentSize().width > 0) {
        available = preferredContentSize().width;
        // A sheet squeezed by a small window is narrower than it asked to be.
        if (isViewLoaded() && view()->bounds().width() > 0)
            available = std::min(available, view()->bounds().width());
    }
    // Never zero or less: zero would mean "as wide as laid out".
    double width = std::max(1.0, available - 2 * Margin);
    if (auto text = textLabel())
        text->setPreferredMaxLayoutWidth(width);
    if (auto heading = headingLabel())
        heading->setPreferredMaxLayoutWidth(width);
}

// Tries the key window, then the window holding this view, then the view itself.
double InfoViewController::mainScreenWidth() const {
    if (auto window = ui::Application::sharedApplication().keyWindow())
        return window->bounds().width();
    auto self = const_cast<InfoViewController*>(this);
    // Answers before view() is touched, so asking for a width does not depend on a loaded view.
    // The caller raises the resulting negative width to 1.
    if (!isViewLoaded())
        return 0;
    if (auto window = self->view()->window())
        return window->bounds().width();
    return self->view()->bounds().width();
}

// Returns the larger of the safe-area inset and the bar's lower edge, so whichever reaches further
// down decides where the heading starts.
double InfoViewController::topObstruction() const {
    auto self = const_cast<InfoViewController*>(this);
    auto root = self->view();
    double top = ui::safeAreaInsetsOfView(*root).top;
    // A translucent navigation bar lies over the top of the page.
    if (auto nav = navigationController(); nav && !nav->isNavigationBarHidden()) {
        auto bar = nav->navigationBar();
        // Both views must be in a window before the bar's rectangle is converted into page
        // coordinates.
        if (bar && bar->window() && root->window()) {
            ui::Rect barInView = bar->convertRect(bar->bounds(), root.get());
            top = std::max(top, barInView.maxY());
        }
    }
    return std::max(0.0, top);
}
