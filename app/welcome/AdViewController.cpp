/*
 * Builds a promotion screen whose title, message, carousel and two buttons are created in
 * viewDidLoad and positioned in viewDidLayoutSubviews, so loading decides what exists and layout
 * decides where it goes. The page view controller uses this object as its data source: it hands
 * back a page it holds, the callbacks read that page's index, and viewControllerAtIndex builds the
 * neighbour. The list of base names must be filled before a page is requested, since an empty list
 * yields none. Image names are then completed from device type, notch and first preferred
 * language. Closing goes through the weakly held delegate.
 */
#include "app/welcome/AdViewController.h"

#include "platform/foundation/Locale.h"
#include "platform/foundation/Platform.h"
#include "platform/ui/controllers/AppWindow.h"
#include "platform/ui/controllers/Application.h"
#include "platform/ui/controllers/BarButtonItem.h"
#include "platform/ui/controllers/NavigationController.h"
#include "platform/ui/controllers/NavigationItem.h"
#include "platform/ui/controllers/Storyboard.h"

#include <unicode/unistr.h>

#include <algorithm>

// QM_PROMOTED_APP_URL comes from the build (one setting, in the top CMakeLists.txt).

namespace {

// Space kept at the sides, and also the gap between the two buttons when they share a row.
constexpr double Margin = 20;
// Upper limit for a button; narrower windows shrink it.
constexpr double ButtonWidth = 360;
// Views lower than this put both buttons on one row.
constexpr double CompactHeight = 500;

} // namespace

std::string AdViewController::promotedAppURL() {
    return QM_PROMOTED_APP_URL;
}

const std::vector<std::string>& AdViewController::pageImageBaseNames() {
    // Built once and kept for the life of the program, so the returned reference stays valid. Each
    // entry is only the start of a resource name; getDeviceSpecificName adds the rest, so a
    // changed entry needs images under the matching full names.
    static const std::vector<std::string> names{"first ad",    "tasks", "themes light",
                                                "themes dark", "month", "widgets"};
    return names;
}

void AdViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    auto root = view();
    root->setBackgroundColor(foundation::Color::systemBackground());
    // The button and bar item callbacks capture this weak pointer. A strong one would let controls
    // that the screen holds keep the screen itself alive in a cycle. shared_from_this also
    // requires the controller to be owned by a shared_ptr already.
    std::weak_ptr<AdViewController> weakSelf = std::static_pointer_cast<AdViewController>(shared_from_this());

    // The screen's own parts, as its description lays them out.
    auto title = LocalizedLabel::labelWithKey("AD_TITLE");
    title->setFont(ui::Font::boldSystemFontOfSize(foundation::Platform::isPhone() ? 24 : 28));
    title->setTextAlignment(ui::TextAlignment::Center);
    title->setNumberOfLines(0);
    title->setLineBreakMode(ui::LineBreakMode::ByWordWrapping);
    root->addSubview(title);
    auto message = LocalizedLabel::labelWithKey("AD_MESSAGE");
    message->setFont(ui::Font::systemFontOfSize(foundation::Platform::isPhone() ? 15 : 17));
    message->setTextColor(foundation::Color::secondaryLabel());
    message->setTextAlignment(ui::TextAlignment::Center);
    message->setNumberOfLines(0);
    message->setLineBreakMode(ui::LineBreakMode::ByWordWrapping);
    root->addSubview(message);
    auto carousel =
        std::make_shared<ui::View>(ui::Rect{0, 0, root->bounds().width(), root->bounds().height()});
    carousel->setClipsToBounds(true);
    root->addSubview(carousel);
    auto ok = LocalizedButton::buttonWithKey("AD_BUTTON_OK");
    ok->setTitleFont(ui::Font::boldSystemFontOfSize(19));
    ok->addTarget(
        [weakSelf](ui::Control& sender) {
            if (auto self = weakSelf.lock())
                self->buttonPressedOk(sender);
        },
        ui::ControlEventTouchUpInside);
    root->addSubview(ok);
    auto cancel = LocalizedButton::buttonWithKey("AD_BUTTON_CANCEL");
    cancel->addTarget(
        [weakSelf](ui::Control& sender) {
            if (auto self = weakSelf.lock())
                self->buttonPressedCancel(sender);
        },
        ui::ControlEventTouchUpInside);
    root->addSubview(cancel);
    // These members are weak: the view tree holds the controls, and the accessors return null when
    // a control no longer exists.
    m_titleLabel = title;
    m_messageLabel = message;
    m_carouselView = carousel;
    m_okButton = ok;
    m_cancelButton = cancel;

    // 1. Done on the right of the navigation bar.
    navigationItem()->setRightBarButtonItem(ui::BarButtonItem::initWithBarButtonSystemItem(
        ui::BarButtonSystemItem::Done, [weakSelf](ui::BarButtonItem&) {
            if (auto self = weakSelf.lock())
                self->doneAction();
        }));

    // 2. Dutch titles get the larger bold font on a phone.
    if (foundation::Platform::isPhone() && prefersDutch())
        title->setFont(ui::Font::boldSystemFontOfSize(31));

    // 3. The pages.
    m_arrPageImages = pageImageBaseNames();

    // 4. The carousel, starting on the first page.
    std::shared_ptr<ui::PageViewController> pages;
    // The cast gives null when the storyboard supplies another type, so a missing board and an
    // unsuitable controller both end in the fallback below.
    if (auto board = storyboard())
        pages = std::dynamic_pointer_cast<ui::PageViewController>(
            board->instantiateViewControllerWithIdentifier("CarouselPageController"));
    if (!pages)
        pages = ui::PageViewController::initWithTransitionStyle(
            ui::PageViewControllerTransitionStyle::Scroll,
            ui::PageViewControllerNavigationOrientation::Horizontal);
    m_pageViewController = pages;
    pages->setDataSource(std::static_pointer_cast<AdViewController>(shared_from_this()));
    // Asked for only now because it needs m_arrPageImages and the data source in place. The final
    // false shows the page without animation.
    if (auto first = viewControllerAtIndex(0))
        pages->setViewControllers({first}, ui::PageViewControllerNavigationDirection::Forward, false);

    // 5. The carousel fills its area and follows its size.
    ui::Rect area = carousel->frame();
    // Only the size of the area is used: the child view lies inside the carousel view, so its
    // origin is 0,0 in that view's coordinates, wherever the carousel sits on the screen.
    pages->view()->setFrame({0, 0, area.width(), area.height()});
    pages->view()->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    // Containment has a fixed order: add the child controller, add its view, then tell the child
    // that the move is complete.
    addChildViewController(pages);
    carousel->addSubview(pages->view());
    pages->didMoveToParentViewController(shared_from_this());
}

void AdViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    auto title = titleLabel();
    auto message = messageLabel();
    auto carousel = carouselView();
    auto ok = okButton();
    auto cancel = cancelButton();
    // The accessors give null until viewDidLoad has stored the controls, so a layout pass without
    // the full set changes nothing.
    if (!title || !message || !carousel || !ok || !cancel)
        return;
    auto root = view();
    ui::Rect b = root->bounds();
    ui::EdgeInsets safe = ui::safeAreaInsetsOfView(*root);
    const bool phone = foundation::Platform::isPhone();
    // Text is capped at 640 and centred. A view 390 wide gives 350 at x 20; one 1000 wide gives
    // 640 at x 180. The lower limit of 1 keeps the width positive in a tiny window.
    const double textWidth = std::max(1.0, std::min(b.width() - 2 * Margin, 640.0));
    const double textX = b.x() + (b.width() - textWidth) / 2;

    double y = b.y() + topObstruction() + (phone ? 12 : 28);
    // The wrapped height depends on the width, so the text is measured at textWidth before its
    // frame is set. From here y moves down past each item.
    double titleHeight = title->sizeThatFits({textWidth, 0}).height;
    title->setFrame({textX, y, textWidth, titleHeight});
    y += titleHeight + 6;
    double messageHeight = message->sizeThatFits({textWidth, 0}).height;
    message->setFrame({textX, y, textWidth, messageHeight});
    y += messageHeight + (phone ? 4 : 12);

    // The buttons are placed upwards from this edge, while the texts were placed downwards from
    // the top; the carousel gets what is left between.
    double bottom = b.maxY() - safe.bottom - (phone ? 4 : 16);
    double carouselBottom = 0;
    if (b.height() < CompactHeight) {
        // A low window (a phone on its side): both buttons on one row leave room for the pictures.
        const double buttonWidth = std::max(1.0, std::min((b.width() - 3 * Margin) / 2, ButtonWidth));
        // Centres the pair with its gap. At width 844 each button is capped at 360, rowX is (844 -
        // 720 - 20) / 2 = 52, and the second button starts at 432.
        const double rowX = b.x() + (b.width() - 2 * buttonWidth - Margin) / 2;
        ok->setFrame({rowX, bottom - 44, buttonWidth, 44});
        cancel->setFrame({rowX + buttonWidth + Margin, bottom - 44, buttonWidth, 44});
        carouselBottom = bottom - 44;
    } else {
        const double buttonWidth = std::max(1.0, std::min(b.width() - 2 * Margin, ButtonWidth));
        const double buttonX = b.x() + (b.width() - buttonWidth) / 2;
        // Stacked from the bottom up: with bottom at 800, cancel starts at 756, ok at 706, and the
        // carousel ends at 702.
        cancel->setFrame({buttonX, bottom - 44, buttonWidth, 44});
        ok->setFrame({buttonX, bottom - 44 - 50, buttonWidth, 50});
        carouselBottom = bottom - 44 - 50 - 4;
    }
    // When the texts and buttons use up the height, the carousel shrinks to zero instead of
    // getting a negative height.
    carousel->setFrame({b.x(), y, b.width(), std::max(0.0, carouselBottom - y)});
}

// Returns how far down the view is covered: the larger of the safe-area inset and the lower edge
// of a visible navigation bar, never below zero.
double AdViewController::topObstruction() {
    auto root = view();
    double top = ui::safeAreaInsetsOfView(*root).top;
    if (auto nav = navigationController(); nav && !nav->isNavigationBarHidden()) {
        auto bar = nav->navigationBar();
        // The bar's rectangle is converted into this view's coordinates, which is done only when
        // both are in a window.
        if (bar && bar->window() && root->window())
            top = std::max(top, bar->convertRect(bar->bounds(), root.get()).maxY());
    }
    return std::max(0.0, top);
}

void AdViewController::doneAction() {
    // Keeps this controller alive during the call, because the delegate may release the last other
    // reference to it.
    auto self = shared_from_this();
    if (auto d = delegate())
        d->infoViewDidFinish(*this);
}

void AdViewController::buttonPressedOk(ui::Control&) {
    auto& app = ui::Application::sharedApplication();
    const std::string url = promotedAppURL();
    if (app.canOpenURL(url))
        app.openURL(url, {}, {});
}

// Ends in the same delegate call as doneAction, so the delegate cannot tell from that call which
// control closed the screen.
void AdViewController::buttonPressedCancel(ui::Control&) {
    auto self = shared_from_this();
    if (auto d = delegate())
        d->infoViewDidFinish(*this);
}

// Makes a new page on each call and keeps none, so pages are told apart by their index, not by
// their pointer.
std::shared_ptr<CarouselPageContentController> AdViewController::viewControllerAtIndex(uint64_t index) {
    if (m_arrPageImages.empty() || index >= m_arrPageImages.size())
        return nullptr;
    std::shared_ptr<CarouselPageContentController> page;
    if (auto board = storyboard())
        page = std::dynamic_pointer_cast<CarouselPageContentController>(
            board->instantiateViewControllerWithIdentifier("CarouselPageContentController"));
    if (!page)
        page = std::make_shared<CarouselPageContentController>();
    // The name is stored even if the page's view is not loaded yet; the page then shows it on
    // loading. The index set next is what the before and after callbacks rely on.
    page->setImgFile(getDeviceSpecificName(m_arrPageImages[index]));
    page->setPageIndex(index);
    return page;
}

std::shared_ptr<ui::ViewController>
AdViewController::viewControllerBeforeViewController(ui::PageViewController&, ui::ViewController& vc) {
    auto* page = dynamic_cast<CarouselPageContentController*>(&vc);
    // The index is unsigned, so the test for 0 must come before the subtraction below, which would
    // otherwise wrap to a huge number.
    if (!page || page->pageIndex() == 0)
        return nullptr;
    return viewControllerAtIndex(page->pageIndex() - 1);
}

std::shared_ptr<ui::ViewController>
AdViewController::viewControllerAfterViewController(ui::PageViewController&, ui::ViewController& vc) {
    // The empty test precedes size() - 1 for the same reason: an unsigned 0 - 1 would wrap. With
    // six names, index 4 leads to page 5 and index 5 leads to null.
    auto* page = dynamic_cast<CarouselPageContentController*>(&vc);
    // No wrapping around: the last page has no next one.
    if (!page || m_arrPageImages.empty() || page->pageIndex() >= m_arrPageImages.size() - 1)
        return nullptr;
    return viewControllerAtIndex(page->pageIndex() + 1);
}

int AdViewController::presentationCountForPageViewController(ui::PageViewController&) {
    return static_cast<int>(m_arrPageImages.size());
}

int AdViewController::presentationIndexForPageViewController(ui::PageViewController& pvc) {
    // Our page view controller asks again after every turn (the phone platform's only
    // asked when pages are set), so answer the page shown: 0 when the carousel starts.
    const auto& shown = pvc.viewControllers();
    if (shown.empty())
        return 0;
    auto* page = dynamic_cast<CarouselPageContentController*>(shown.front().get());
    // A controller of another type, or an index outside the list, counts as the first page.
    return page && page->pageIndex() < m_arrPageImages.size() ? static_cast<int>(page->pageIndex()) : 0;
}

// On a notched phone set to Dutch, "month" becomes "month iphone 6.5 inch NL rounded"; on a tablet
// in another language it becomes "month iPadPro rounded". The language part carries its own
// leading space, so leaving it out gives no double space.
std::string AdViewController::getDeviceSpecificName(const std::string& baseName) const {
    std::string device;
    if (foundation::Platform::isTablet())
        device = "iPadPro";
    else
        device = phoneHasNotch() ? "iphone 6.5 inch" : "iphone 5.5 inch";
    std::string language = prefersDutch() ? " NL" : "";
    return baseName + " " + device + language + " rounded";
}

bool AdViewController::phoneHasNotch() const {
    if (foundation::Platform::systemVersion() < 11)
        return false;
    auto& app = ui::Application::sharedApplication();
    std::shared_ptr<ui::AppWindow> window = app.keyWindow();
    // With no key window, the application delegate's window is measured instead. With neither, the
    // answer is false and the 5.5 inch images are used.
    if (!window)
        if (auto d = app.delegate())
            window = d->window();
    return window && window->safeAreaInsets().bottom > 0;
}

bool AdViewController::text_Contains(std::optional<std::string_view> text,
                                     std::optional<std::string_view> part) {
    // Like the platform's containment test, an empty part is never found.
    if (!text || !part || part->empty())
        return false;
    // Case folding works on Unicode text rather than bytes, so both sides are converted from UTF-8
    // first.
    auto fold = [](std::string_view s) {
        auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
        u.foldCase();
        return u;
    };
    // indexOf gives -1 for no match, while 0 is a match at the very start.
    return fold(*text).indexOf(fold(*part)) >= 0;
}

std::optional<std::string> AdViewController::firstPreferredLanguage() {
    auto languages = foundation::Locale::preferredLanguages();
    if (languages.empty())
        return std::nullopt;
    return languages.front();
}

// Looks at the first preferred language only: "nl-BE" first gives true, but "en" followed by "nl"
// gives false. No languages at all also gives false.
bool AdViewController::prefersDutch() {
    auto language = firstPreferredLanguage();
    if (!language)
        return false;
    return text_Contains(std::string_view(*language), std::string_view("nl"));
}
