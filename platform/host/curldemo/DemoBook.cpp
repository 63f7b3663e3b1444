/*
 * Draws diary pages in code and hands them to a page view controller that turns them with a curl.
 * A page is known by its number: the book makes a new DemoPage when a neighbour is asked for, and
 * the parity of the number says on which side of the spine it lies. pages() is null until
 * viewDidLoad has run, which picks one page or two by the shape of the view. Later, the spine
 * callback chooses the pages again for the orientation it is given.
 */
#include "platform/host/curldemo/DemoBook.h"

#include "platform/ui/Font.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Label.h"

#include <string>

namespace demo {

using namespace ui;

namespace {

// Paper with ruled lines; the spine side gets a faint gutter shadow.
class PaperView : public View {
public:
    explicit PaperView(bool leftPage) : m_left(leftPage) {}
    void drawRect(GraphicsContext& ctx, const Rect&) override {
        Rect b = bounds();
        ctx.setFillColor(foundation::Color::fromRGBA(252, 248, 236, 1));
        ctx.fillRect(b);
        ctx.setStrokeColor(foundation::Color::fromRGBA(150, 180, 215, 1));
        ctx.setLineWidth(1);
        // Rules lie at 96, 128, 160 and so on, and the entries in loadView sit on every second
        // one: the first label spans 104 to 126, just above the rule at 128, the next 168 to 190,
        // above 192. The spacing here and the 104 and 64 there have to change together.
        for (double y = 96; y < b.height() - 20; y += 32)
            ctx.strokeLine({24, y}, {b.width() - 24, y});
        ctx.setStrokeColor(foundation::Color::fromRGBA(215, 120, 120, 1));
        // The margin line stands 60 points from the spine, which is the right edge of a left page
        // and the left edge of a right one: on a page 496 points wide, x = 436 or x = 60.
        double margin = m_left ? b.width() - 60 : 60;
        ctx.strokeLine({margin, 0}, {margin, b.height()});
        for (int i = 0; i < 12; ++i) {
            double x = m_left ? b.width() - 12 + i : 11 - i;
            ctx.setFillColor(foundation::Color::white(0, 0.012 * (12 - i)));
            ctx.fillRect({x, 0, 1, b.height()});
        }
    }

private:
    bool m_left;
};

} // namespace

void DemoPage::loadView() {
    ViewController::loadView();
    // Even numbers are left pages, the rule by which the spine callback pairs them too. The paper
    // is opaque and covers the whole view, so it goes in before the labels.
    auto paper = std::make_shared<PaperView>(number % 2 == 0);
    paper->setFrame(view()->bounds());
    paper->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    view()->addSubview(paper);
    static const char* days[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
    auto heading = std::make_shared<Label>();
    heading->setText(std::string("Week ") + std::to_string(number / 2 + 1) + " \u2014 " + days[(number * 3) % 7]);
    heading->setFont(Font::boldSystemFontOfSize(30));
    heading->setTextColor(foundation::Color::fromRGBA(40, 40, 60, 1));
    heading->setFrame({72, 28, 420, 44});
    view()->addSubview(heading);
    static const char* entries[] = {"09:00  Stand-up with the team", "11:30  Dentist",
                                    "13:00  Lunch with Anna at the corner caf\u00e9", "15:00  Review the quarterly plan",
                                    "18:30  Choir rehearsal", "20:00  Call home"};
    for (int i = 0; i < 6; ++i) {
        auto line = std::make_shared<Label>();
        line->setText(entries[(i + number) % 6]);
        line->setFont(Font::systemFontOfSize(17));
        line->setTextColor(foundation::Color::fromRGBA(30, 50, 120, 1));
        line->setFrame({72, 104.0 + 64 * i, 420, 22});
        view()->addSubview(line);
    }
    auto folio = std::make_shared<Label>();
    folio->setText(std::to_string(number));
    folio->setFont(Font::systemFontOfSize(13));
    folio->setTextColor(foundation::Color::grey());
    folio->setFrame({view()->bounds().width() / 2 - 20, view()->bounds().height() - 30, 40, 18});
    folio->setTextAlignment(TextAlignment::Center);
    // With both side margins flexible the folio stays centred when the page is resized, and the
    // flexible top margin keeps it 12 points above the bottom edge.
    folio->setAutoresizingMask(FlexibleTopMargin | FlexibleLeftMargin | FlexibleRightMargin);
    view()->addSubview(folio);
}

void DemoBook::viewDidLoad() {
    ViewController::viewDidLoad();
    view()->setBackgroundColor(foundation::Color::fromRGBA(60, 45, 35, 1));
    Rect b = view()->bounds();
    // A square view counts as portrait.
    bool landscape = b.width() > b.height();
    PageViewControllerOptions options;
    options.spineLocation = landscape ? PageViewControllerSpineLocation::Mid : PageViewControllerSpineLocation::Min;
    m_pages = PageViewController::initWithTransitionStyle(PageViewControllerTransitionStyle::PageCurl,
                                                          PageViewControllerNavigationOrientation::Horizontal, options);
    // shared_from_this() needs a book already owned by a shared_ptr; one on the stack would throw
    // std::bad_weak_ptr here.
    auto self = std::static_pointer_cast<DemoBook>(shared_from_this());
    m_pages->setDataSource(std::static_pointer_cast<PageViewControllerDataSource>(self));
    m_pages->setDelegate(std::static_pointer_cast<PageViewControllerDelegate>(self));
    // The number of pages has to agree with the spine option above: two for Mid, one for Min.
    ViewControllers first{std::make_shared<DemoPage>(0)};
    if (landscape)
        first.push_back(std::make_shared<DemoPage>(1));
    m_pages->setViewControllers(first, PageViewControllerNavigationDirection::Forward, false);
    addChildViewController(m_pages);
    m_pages->view()->setFrame(b.insetBy(16, 16));
    m_pages->view()->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    view()->addSubview(m_pages->view());
    m_pages->didMoveToParentViewController(self);
    // Remembered so that the first layout pass does not take the starting size for a change of
    // orientation.
    m_lastSize = b.size;
}

void DemoBook::viewWillLayoutSubviews() {
    Size now = view()->bounds().size;
    // Only a flip between wide and tall counts: from 1024x768, a resize to 900x700 passes by,
    // while 700x900 starts a transition, which is begun and finished within this call.
    if (m_followSize && now != m_lastSize && (now.width > now.height) != (m_lastSize.width > m_lastSize.height)) {
        TransitionCoordinator c;
        m_pages->viewWillTransitionToSize(now, c);
        c.finish();
    }
    m_lastSize = now;
}

void DemoBook::viewWillTransitionToSize(Size size, TransitionCoordinator& coordinator) {
    // Noted before the new size is laid out, so that viewWillLayoutSubviews finds nothing changed
    // and does not send the same transition a second time.
    m_lastSize = size;
    ViewController::viewWillTransitionToSize(size, coordinator);
}

std::shared_ptr<ViewController> DemoBook::viewControllerBeforeViewController(PageViewController&, ViewController& vc) {
    // The cast is unchecked, so the page controller may hold nothing but DemoPages.
    return std::make_shared<DemoPage>(static_cast<DemoPage&>(vc).number - 1);
}

std::shared_ptr<ViewController> DemoBook::viewControllerAfterViewController(PageViewController&, ViewController& vc) {
    return std::make_shared<DemoPage>(static_cast<DemoPage&>(vc).number + 1);
}

// Sets the pages that fit the new spine before returning its place. Needs at least one page on
// show, which viewDidLoad provides.
PageViewControllerSpineLocation DemoBook::spineLocationForInterfaceOrientation(PageViewController& pvc,
                                                                               InterfaceOrientation o) {
    auto first = std::static_pointer_cast<DemoPage>(pvc.viewControllers().front());
    if (Application::isLandscape(o)) {
        // Rounds an odd number down to the left page of its spread: page 5 gives 4 and 5, and so
        // does page 4. Back in portrait the front page is kept, so a reader who began on page 5
        // then sees page 4.
        int left = first->number - (first->number % 2 != 0 ? 1 : 0);
        pvc.setViewControllers({std::make_shared<DemoPage>(left), std::make_shared<DemoPage>(left + 1)},
                               PageViewControllerNavigationDirection::Forward, true);
        return PageViewControllerSpineLocation::Mid;
    }
    pvc.setViewControllers({first}, PageViewControllerNavigationDirection::Forward, true);
    return PageViewControllerSpineLocation::Min;
}

std::shared_ptr<NavigationController> makeControlsScene(std::shared_ptr<DemoBook> book) {
    book->setTitle("Week 12");
    auto nav = NavigationController::initWithRootViewController(book);
    auto item = book->navigationItem();
    item->setLeftBarButtonItem(BarButtonItem::initWithTitle("Hide", BarButtonItemStyle::Plain));
    // The order matters to the demo's main(), which hangs its popover on the item at index 1, the
    // one with the date.
    item->setRightBarButtonItems({BarButtonItem::initWithBarButtonSystemItem(BarButtonSystemItem::Add),
                                  BarButtonItem::initWithTitle("13.03.26", BarButtonItemStyle::Plain),
                                  BarButtonItem::initWithBarButtonSystemItem(BarButtonSystemItem::Done)});
    return nav;
}

} // namespace demo
