/*
 * Turns a stack of navigation items into a drawn bar with a title, an optional back button and
 * tappable buttons, and draws a plain toolbar as well. A change of items, tint or bar style goes
 * through rebuild(), which throws the button views away and makes new ones; layoutSubviews() then
 * places them and fits the title in between. Background and title colours are worked out at draw
 * or layout time, from the bar's own settings first and the shared defaults after. Handlers set on
 * the items lead back to rebuild() and hold the bar weakly, since the bar itself holds the items.
 */
#include "platform/ui/controllers/NavigationBar.h"

#include "platform/ui/Font.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Touch.h"

#include <algorithm>

namespace ui {

namespace {

constexpr double kEdgeInset = 8;
constexpr double kButtonPadding = 8;
constexpr double kMinButtonWidth = 44;
constexpr double kImageSide = 24;

foundation::RGBA resolve(const foundation::Color& c, foundation::Appearance a) { return c.resolved(a); }

// One button of the bar: a bar-button item's title, image or system glyph in the tint colour.
constexpr double kTitleFontSize = 17;
// The title shrinks to no less than 17 * 0.75 = 12.75 points.
constexpr double kMinimumTitleScale = 0.75;

// The item is held weakly: once it is gone, refresh() and drawRect() return early and leave the
// view as it was.
class BarButtonView : public View {
public:
    BarButtonView(std::shared_ptr<BarButtonItem> item, std::function<void()> backAction, bool back)
        : m_item(item), m_backAction(std::move(backAction)), m_back(back) {
        m_label = std::make_shared<Label>();
        m_label->setTextAlignment(TextAlignment::Center);
        addSubview(m_label);
        refresh(foundation::Color::systemBlue());
    }

    // Takes a snapshot of the item's title, style, tint and enabled state and sizes the view to
    // match. A later change to the item shows only after another refresh() or in a new view.
    void refresh(const foundation::Color& barTint) {
        auto item = m_item.lock();
        if (!item)
            return;
        m_barTint = barTint;
        m_tint = item->tintColor().value_or(barTint);
        if (!item->isEnabled())
            m_tint = m_tint.withAlpha(0.35);
        std::string text = item->displayTitle();
        if (m_back)
            text = text.empty() ? platformText("Back") : text;
        m_label->setText(text);
        m_label->setFont(item->style() == BarButtonItemStyle::Done ? Font::boldSystemFontOfSize(17)
                                                                   : Font::systemFontOfSize(17));
        m_label->setTextColor(m_tint);
        m_label->setHidden(text.empty() || m_compact);
        double width = kMinButtonWidth;
        if (m_compact) {
            width = kButtonPadding * 2 + 14; // the chevron alone
        } else if (!text.empty()) {
            Size s = m_label->intrinsicContentSize();
            m_textWidth = std::ceil(s.width);
            // A title 40 wide gives 40 + 16 = 56, or 70 on a back button, which adds 14 for the
            // chevron. Short titles stay at the 44 minimum.
            width = std::max(width, m_textWidth + 2 * kButtonPadding + (m_back ? 14 : 0));
        }
        // Only the size changes here; the position is left to NavigationBar::layoutSubviews().
        setFrame({frame().x(), frame().y(), width, NavigationBar::Height});
        setNeedsLayout();
        setNeedsDisplay();
    }

    // A back button short of room shows its chevron without its title.
    void setCompact(bool compact) {
        if (compact == m_compact)
            return;
        m_compact = compact;
        // refresh() works out the new width at once, and the bar's layout reads it right after
        // this call.
        refresh(m_barTint);
    }
    bool isBack() const { return m_back; }

    void layoutSubviews() override {
        // The back title starts at 14 + 4 = 18, level with the right end of the chevron (8 + 10).
        double x = m_back ? 14 + kButtonPadding / 2 : 0;
        double w = bounds().width() - x;
        Size s = m_label->intrinsicContentSize();
        m_label->setFrame({x, std::round((bounds().height() - s.height) / 2), w, std::ceil(s.height)});
    }

    void drawRect(GraphicsContext& ctx, const Rect&) override {
        auto item = m_item.lock();
        if (!item)
            return;
        ctx.setStrokeColor(m_tint);
        ctx.setFillColor(m_tint);
        const double midY = bounds().height() / 2;
        if (m_back) {
            // The back chevron.
            BezierPath chevron;
            chevron.moveToPoint({kButtonPadding + 10, midY - 10});
            chevron.addLineToPoint({kButtonPadding, midY});
            chevron.addLineToPoint({kButtonPadding + 10, midY + 10});
            chevron.setLineWidth(3);
            ctx.strokePath(chevron);
        } else if (item->systemItem() == BarButtonSystemItem::Add && item->title().empty()) {
            // An Add item without a title gets a plus sign 18 points across, made of two crossing
            // lines.
            double cx = bounds().width() / 2;
            ctx.setLineWidth(2);
            ctx.strokeLine({cx - 9, midY}, {cx + 9, midY});
            ctx.strokeLine({cx, midY - 9}, {cx, midY + 9});
        } else if (item->image() && item->displayTitle().empty()) {
            Size s = item->image()->size();
            // Scales by the tighter side and never enlarges: 48 x 24 gives k = 0.5 and draws at 24
            // x 12, while 16 x 16 keeps its size. The inner max() avoids dividing by zero for an
            // empty image.
            double k = std::min({1.0, kImageSide / std::max(1.0, s.width), kImageSide / std::max(1.0, s.height)});
            Size d{s.width * k, s.height * k};
            // Icons take the bar's tint, so white artwork shows on a light bar too.
            ctx.drawTemplateImage(*item->image(), {std::round((bounds().width() - d.width) / 2),
                                                   std::round(midY - d.height / 2), d.width, d.height});
        }
    }

    // These empty overrides keep View's own handling of the touches from running; the button acts
    // on release alone.
    void touchesBegan(const TouchSet&, const Event&) override {}
    void touchesMoved(const TouchSet&, const Event&) override {}
    void touchesCancelled(const TouchSet&, const Event&) override {}
    void touchesEnded(const TouchSet& touches, const Event&) override {
        // Lifting the finger outside the button drops the tap. Only the first touch of the set is
        // looked at.
        if (touches.empty() || !bounds().contains(touches.front()->locationInView(this)))
            return;
        if (m_back) {
            if (m_backAction)
                m_backAction();
        } else if (auto item = m_item.lock()) {
            item->perform();
        }
    }

private:
    std::weak_ptr<BarButtonItem> m_item;
    std::function<void()> m_backAction;
    bool m_back;
    bool m_compact = false;
    std::shared_ptr<Label> m_label;
    foundation::Color m_tint;
    foundation::Color m_barTint = foundation::Color::systemBlue();
    double m_textWidth = 0;
};

} // namespace

NavigationBar::Defaults& NavigationBar::appearance() {
    // One instance for the whole program, made on first use. Writing to it redraws nothing by
    // itself: bars read the tint when they make buttons and the appearance when they lay out or
    // draw.
    static Defaults defaults;
    return defaults;
}

NavigationBar::NavigationBar() {
    m_titleLabel = std::make_shared<Label>();
    m_titleLabel->setFont(Font::boldSystemFontOfSize(kTitleFontSize));
    m_titleLabel->setTextAlignment(TextAlignment::Center);
    m_titleLabel->setNumberOfLines(1);
    addSubview(m_titleLabel);
    setFrame({0, 0, 320, Height});
    setAutoresizingMask(FlexibleWidth);
}

void NavigationBar::setItems(std::vector<std::shared_ptr<NavigationItem>> items) {
    // Old handlers are cleared before the new one is set. In the other order, an item that stays
    // on top would lose the handler it had just been given.
    for (auto& old : m_items)
        old->setChangeHandler({});
    // With nulls gone, topItem() is null only when the list is empty.
    std::erase(items, nullptr);
    m_items = std::move(items);
    if (auto top = topItem()) {
        std::weak_ptr<View> weakSelf = weak_from_this();
        // Only the top item is watched. A strong pointer here would form a cycle, because the bar
        // owns the item and the item keeps the handler.
        top->setChangeHandler([weakSelf] {
            if (auto self = std::static_pointer_cast<NavigationBar>(weakSelf.lock()))
                self->rebuild();
        });
    }
    rebuild();
}

std::string NavigationBar::backButtonTitle() const {
    auto top = topItem();
    auto below = backItem();
    // No back button shows for a lone item, when the top item hides it, or when the top item has
    // left buttons that replace it rather than sit beside it.
    if (!top || !below || top->hidesBackButton() || (!top->leftBarButtonItems().empty() && !top->leftItemsSupplementBackButton()))
        return {};
    // A titled back item on the controller below wins, then that controller's own title, then the
    // platform's word. With "Inbox" below and no back item, the button reads "Inbox"; an untitled
    // back item is passed over.
    if (auto b = below->backBarButtonItem(); b && !b->title().empty())
        return b->title();
    return below->title().empty() ? platformText("Back") : below->title();
}

// Starts from nothing each time, so it can be called after any change without tracking what
// differs. The new views have no final position until the layout requested at the end has run.
void NavigationBar::rebuild() {
    for (auto& v : m_leftViews)
        v->removeFromSuperview();
    for (auto& v : m_rightViews)
        v->removeFromSuperview();
    m_leftViews.clear();
    m_rightViews.clear();
    m_backButton.reset();
    auto top = topItem();
    m_titleLabel->setText(top ? top->title() : std::string{});
    if (top) {
        std::string back = backButtonTitle();
        if (!back.empty()) {
            // The member keeps this item alive. The button view holds it weakly, and a local
            // variable would leave the view with nothing to draw.
            m_backButton = BarButtonItem::initWithTitle(back, BarButtonItemStyle::Plain);
            m_leftViews.push_back(makeButton(m_backButton, true));
        }
        for (auto& item : top->leftBarButtonItems())
            m_leftViews.push_back(makeButton(item, false));
        for (auto& item : top->rightBarButtonItems())
            m_rightViews.push_back(makeButton(item, false));
        std::weak_ptr<View> weakSelf = weak_from_this();
        // A change to any single button rebuilds the whole bar, since a new width can move its
        // neighbours and the title.
        for (auto* list : {&top->leftBarButtonItems(), &top->rightBarButtonItems()})
            for (auto& item : *list)
                item->setChangeHandler([weakSelf] {
                    if (auto self = std::static_pointer_cast<NavigationBar>(weakSelf.lock()))
                        self->rebuild();
                });
    }
    for (auto& v : m_leftViews)
        addSubview(v);
    for (auto& v : m_rightViews)
        addSubview(v);
    setNeedsLayout();
    setNeedsDisplay();
}

std::shared_ptr<View> NavigationBar::makeButton(const std::shared_ptr<BarButtonItem>& item, bool back) {
    std::weak_ptr<View> weakSelf = weak_from_this();
    // The bar's action is looked up at the time of the tap, so setBackAction() takes effect on a
    // button that already exists.
    auto backAction = [weakSelf] {
        if (auto self = std::static_pointer_cast<NavigationBar>(weakSelf.lock()))
            if (self->m_backAction)
                self->m_backAction();
    };
    auto view = std::make_shared<BarButtonView>(item, backAction, back);
    // Replaces the system blue that the view's constructor starts with.
    view->refresh(tintColor());
    item->setView(view);
    return view;
}

// Works in a fixed order: settle the back button's width, place both groups of buttons, then fit
// the title into what remains between left and right.
void NavigationBar::layoutSubviews() {
    const double h = bounds().height();
    if (!m_leftViews.empty()) {
        // When the buttons do not fit side by side, the back button gives up its title first.
        auto back = std::dynamic_pointer_cast<BarButtonView>(m_leftViews.front());
        if (back && back->isBack()) {
            // The full title must be back before measuring. Otherwise a bar that has grown wider
            // would measure the chevron alone.
            back->setCompact(false);
            double needed = 2 * kEdgeInset;
            for (auto& v : m_leftViews)
                needed += v->frame().width();
            for (auto& v : m_rightViews)
                needed += v->frame().width();
            // In a bar 320 wide, a back button of 120 and four buttons of 44 need 16 + 120 + 176 =
            // 312 and fit. A fifth makes 356, so the back button shrinks to 30. The bar's title is
            // not counted.
            back->setCompact(needed > bounds().width());
        }
    }
    double left = kEdgeInset;
    for (auto& v : m_leftViews) {
        Rect f = v->frame();
        // Buttons take the bottom 44 points, so any extra height of the bar stays empty above
        // them.
        v->setFrame({left, h - Height, f.width(), Height});
        left += f.width();
    }
    double right = bounds().width() - kEdgeInset;
    for (auto& v : m_rightViews) {
        Rect f = v->frame();
        // Right buttons are laid from the edge inwards: the first item in the list ends up
        // furthest right.
        right -= f.width();
        v->setFrame({right, h - Height, f.width(), Height});
    }
    // The title is centred in the bar, and kept clear of the buttons. A title too long for
    // the room between them (a long word in another language) is set smaller before it is cut.
    const double room = std::max(0.0, right - left - 2 * kButtonPadding);
    // A separate label measures the title at full size. The real one may still carry a smaller
    // font from an earlier pass, which would give too small a width.
    Label probe;
    probe.setFont(Font::boldSystemFontOfSize(kTitleFontSize));
    probe.setText(m_titleLabel->text());
    const double natural = probe.intrinsicContentSize().width;
    double size = kTitleFontSize;
    // With room for 288 and a title 320 wide, 17 * 288 / 320 = 15.3 is rounded down to 15. A title
    // of 384 would come to 12 and is held at 12.75.
    if (natural > room && natural > 0)
        size = std::max(kTitleFontSize * kMinimumTitleScale, std::floor(kTitleFontSize * room / natural));
    m_titleLabel->setFont(Font::boldSystemFontOfSize(size)); // unchanged: no new layout
    Size s = m_titleLabel->intrinsicContentSize();
    double w = std::min(std::ceil(s.width), room);
    double x = std::round((bounds().width() - w) / 2);
    // With left at 108, right at 312 and a title 150 wide in a 320 bar, the centred x of 85 is
    // pushed to 116. The inner max() keeps the upper limit from falling below the lower one, which
    // std::clamp does not allow.
    x = std::clamp(x, left + kButtonPadding, std::max(left + kButtonPadding, right - kButtonPadding - w));
    m_titleLabel->setFrame({x, std::round(h - Height + (Height - s.height) / 2), w, std::ceil(s.height)});
    // The title's colour is set here and not in drawRect(), so a setting that affects it has to
    // ask for layout as well as drawing.
    m_titleLabel->setTextColor(foundation::Color(resolvedTitleColor()));
}

// An explicit interface style decides first; without one, a black bar counts as dark, and any
// other bar follows the platform.
foundation::Appearance NavigationBar::drawingAppearance() const {
    switch (m_interfaceStyle) {
    case UserInterfaceStyle::Dark: return foundation::Appearance::Dark;
    case UserInterfaceStyle::Light: return foundation::Appearance::Light;
    case UserInterfaceStyle::Unspecified: break;
    }
    return m_barStyle == BarStyle::Black ? foundation::Appearance::Dark : foundation::Platform::appearance();
}

// One appearance is taken whole, never merged field by field: the bar's own, else the shared one,
// else none.
std::optional<NavigationBarAppearance> NavigationBar::effectiveAppearance() const {
    if (m_standard)
        return m_standard;
    return appearance().standardAppearance;
}

foundation::RGBA NavigationBar::resolvedBackground() const {
    auto a = drawingAppearance();
    // An appearance overrules the bar tint, the bar style and the translucent flag together.
    if (auto app = effectiveAppearance()) {
        auto c = resolve(app->backgroundColor, a);
        if (app->opaque)
            c.a = 1;
        return c;
    }
    foundation::RGBA c = m_barTint ? resolve(*m_barTint, a)
                         : m_barStyle == BarStyle::Black ? foundation::RGBA{0, 0, 0, 1}
                                                         : resolve(foundation::Color::systemBackground(), a);
    // Translucency caps alpha and never raises it: 1 becomes 0.9 and 0.5 stays 0.5. Without it,
    // even a see-through tint is drawn solid.
    c.a = m_translucent ? std::min(c.a, 0.9) : 1.0;
    return c;
}

foundation::RGBA NavigationBar::resolvedTitleColor() const {
    auto a = drawingAppearance();
    if (auto app = effectiveAppearance(); app && app->titleColor)
        return resolve(*app->titleColor, a);
    return resolve(foundation::Color::label(), a);
}

foundation::Color NavigationBar::tintColor() const {
    if (m_tint)
        return *m_tint;
    if (appearance().tintColor)
        return *appearance().tintColor;
    return foundation::Color::systemBlue();
}

void NavigationBar::setBarStyle(BarStyle style) {
    m_barStyle = style;
    rebuild();
}

void NavigationBar::setTranslucent(bool translucent) {
    if (translucent == m_translucent)
        return;
    m_translucent = translucent;
    setNeedsDisplay();
    if (auto sv = superview())
        sv->setNeedsLayout(); // an opaque bar moves the content below it
}

void NavigationBar::setTintColor(std::optional<foundation::Color> color) {
    m_tint = std::move(color);
    // Button views store their tint when they are made, so a redraw alone would keep the old
    // colour.
    rebuild();
}

void NavigationBar::setBarTintColor(std::optional<foundation::Color> color) {
    m_barTint = std::move(color);
    // Drawing is enough, because neither the title's colour nor the buttons depend on the bar
    // tint.
    setNeedsDisplay();
}

void NavigationBar::setStandardAppearance(std::optional<NavigationBarAppearance> appearance) {
    m_standard = std::move(appearance);
    setNeedsDisplay();
    setNeedsLayout();
}

void NavigationBar::setScrollEdgeAppearance(std::optional<NavigationBarAppearance> appearance) {
    m_scrollEdge = std::move(appearance);
}

void NavigationBar::setCompactAppearance(std::optional<NavigationBarAppearance> appearance) {
    m_compact = std::move(appearance);
}

void NavigationBar::setOverrideUserInterfaceStyle(UserInterfaceStyle style) {
    m_interfaceStyle = style;
    setNeedsDisplay();
    setNeedsLayout();
}

void NavigationBar::drawRect(GraphicsContext& ctx, const Rect&) {
    ctx.setFillColor(foundation::Color(resolvedBackground()));
    ctx.fillRect(bounds());
    // The hairline under the bar.
    bool dark = drawingAppearance() == foundation::Appearance::Dark;
    ctx.setFillColor(dark ? foundation::Color::white(1, 0.15) : foundation::Color::white(0, 0.3));
    // Drawn after the background, which would otherwise cover it.
    ctx.fillRect({0, bounds().height() - 0.5, bounds().width(), 0.5});
}

// The width follows the superview and the top margin takes up changes in height, which keeps the
// bar at the bottom edge.
Toolbar::Toolbar() { setAutoresizingMask(FlexibleWidth | FlexibleTopMargin); }

void Toolbar::drawRect(GraphicsContext& ctx, const Rect&) {
    ctx.setFillColor(foundation::Color::systemBackground().withAlpha(0.94));
    ctx.fillRect(bounds());
    ctx.setFillColor(foundation::Color::white(0, 0.3));
    ctx.fillRect({0, 0, bounds().width(), 0.5});
}

} // namespace ui
