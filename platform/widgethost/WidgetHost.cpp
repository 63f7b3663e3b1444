/*
 * Drives one widget: it sets up the frame around it, asks its provider for content and fits the
 * window to what the widget wants. An update request goes to the provider, whose completion leads
 * to announcing the display mode and then to applying the preferred size, which may call the
 * window size handler. Timers, the settings watcher and user toggles feed into the same path.
 * Callbacks hold the host weakly, so a late one finds nothing to do once the host is gone.
 */
#include "platform/widgethost/WidgetHost.h"

#include "platform/foundation/Calendar.h"
#include "platform/foundation/Clock.h"
#include "platform/store/Authorization.h"
#include "platform/widgethost/SharedSettingsWatcher.h"
#include "platform/widgethost/UpdateTimes.h"
#include "platform/widgethost/WidgetHostViewController.h"

#include <algorithm>
#include <cmath>

namespace widgethost {

// The constructor is private, so make_shared cannot be used. The host has to be owned by a
// shared_ptr, because start and requestUpdate call shared_from_this.
std::shared_ptr<WidgetHost> WidgetHost::create(WidgetInstance widget, Options options, URLOpener opener) {
    return std::shared_ptr<WidgetHost>(new WidgetHost(std::move(widget), options, std::move(opener)));
}

// Sizes are clamped before the first widget size is taken from them. The expanded limit is raised
// to the compact height if it is lower: 110 and 50 become 110 and 110. The controller's dark look
// is chosen when display modes are off.
WidgetHost::WidgetHost(WidgetInstance widget, Options options, URLOpener opener)
    : m_widget(std::move(widget)), m_options(options), m_opener(std::move(opener)) {
    m_options.width = std::max(1.0, m_options.width);
    m_options.compactHeight = std::max(1.0, m_options.compactHeight);
    m_options.expandedMaxHeight = std::max(m_options.compactHeight, m_options.expandedMaxHeight);
    m_widgetSize = {m_options.width, m_options.compactHeight};
    m_root = std::make_shared<WidgetHostViewController>(m_widget.controller, !m_options.displayModes);
}

// stop takes no shared_from_this, which would throw here because the last owner is already gone.
WidgetHost::~WidgetHost() {
    stop();
}

std::shared_ptr<ui::ViewController> WidgetHost::rootViewController() const {
    return m_root;
}

ui::Size WidgetHost::windowSize() const {
    return {m_widgetSize.width, m_widgetSize.height + WidgetHostViewController::HeaderHeight};
}

void WidgetHost::start() {
    if (m_started || !m_widget.controller || !m_widget.provider)
        return;
    m_started = true;
    std::weak_ptr<WidgetHost> weak = shared_from_this();
    // The provider gets its context before the view loads, so it can already use the host while
    // loading.
    m_widget.provider->setExtensionContext(std::weak_ptr<ExtensionContext>(shared_from_this()));
    // The host owns the root controller, so a strong capture in its handlers would be a cycle that
    // keeps both alive.
    m_root->setToggleHandler([weak] {
        if (auto me = weak.lock())
            me->toggleDisplayMode();
    });
    m_root->setPreferredSizeHandler([weak] {
        if (auto me = weak.lock(); me && me->m_started)
            me->applyPreferredSize();
    });
    m_root->loadViewIfNeeded();
    m_root->view()->setFrame({0, 0, windowSize().width, windowSize().height});
    m_root->view()->layoutIfNeeded();
    // The largest mode starts as Compact, so an expanded start takes effect only if the widget has
    // raised it by this point. That is why this comes after loading and layout.
    if (m_options.displayModes && m_options.initialMode == WidgetDisplayMode::Expanded &&
        m_largest == WidgetDisplayMode::Expanded)
        m_active = WidgetDisplayMode::Expanded;
    m_root->setDisplayModeSwitch(m_largest == WidgetDisplayMode::Expanded, m_active == WidgetDisplayMode::Expanded);

    requestUpdate();

    auto& loop = foundation::RunLoop::main();
    // The floor of one second keeps a zero or negative setting from flooding the run loop with
    // updates.
    double interval = std::max(1.0, m_options.updateIntervalSeconds);
    m_periodicTimer = loop.addTimer(
        interval,
        [weak] {
            if (auto me = weak.lock())
                me->requestUpdate();
        },
        interval);
    scheduleMidnight();
    if (m_options.followSharedSettings)
        m_settingsWatcher = std::make_unique<SharedSettingsWatcher>([weak] {
            auto me = weak.lock();
            if (!me)
                return;
            // The decision is cached per process; another program may have changed it.
            store::Authorization::reload();
            me->requestUpdate();
        });
}

// Timer ids are zeroed after cancelling, as zero means "none pending"; a second call, such as the
// one from the destructor, then cancels nothing.
void WidgetHost::stop() {
    m_settingsWatcher.reset();
    auto& loop = foundation::RunLoop::main();
    if (m_periodicTimer)
        loop.cancelTimer(m_periodicTimer);
    if (m_midnightTimer)
        loop.cancelTimer(m_midnightTimer);
    m_periodicTimer = m_midnightTimer = 0;
}

double WidgetHost::secondsUntilAfterMidnight(foundation::Date now) {
    return widgethost::secondsUntilAfterMidnight(now);
}

// Cancelling the pending timer first keeps at most one midnight timer, however many updates call
// this.
void WidgetHost::scheduleMidnight() {
    auto& loop = foundation::RunLoop::main();
    if (m_midnightTimer)
        loop.cancelTimer(m_midnightTimer);
    std::weak_ptr<WidgetHost> weak = shared_from_this();
    // At 23:59:50 the delay is 11 seconds: ten to midnight and one more.
    m_midnightTimer = loop.addTimer(secondsUntilAfterMidnight(foundation::Clock::now()), [weak] {
        if (auto me = weak.lock()) {
            // The timer has fired, so its id is dropped before requestUpdate, which would
            // otherwise cancel a spent id while arming the next midnight.
            me->m_midnightTimer = 0;
            me->requestUpdate();
        }
    });
}

void WidgetHost::requestUpdate() {
    if (!m_widget.provider)
        return;
    ++m_updates;
    // The provider may answer long after this call returns, so the completion must not assume that
    // the host still exists.
    std::weak_ptr<WidgetHost> weak = shared_from_this();
    m_widget.provider->widgetPerformUpdateWithCompletionHandler([weak](WidgetUpdateResult) {
        // Whatever the answer, the size follows the content.
        if (auto me = weak.lock())
            me->announceDisplayMode();
    });
    // The run-loop clock and the wall clock drift apart (suspend, a changed
    // zone): aim at midnight again from the wall clock at every update.
    if (m_started)
        scheduleMidnight();
}

// Lowering the limit to Compact collapses an expanded widget at once, while raising it just offers
// the switch and leaves the active mode alone. Before start the mode is stored without an
// announcement.
void WidgetHost::setWidgetLargestAvailableDisplayMode(WidgetDisplayMode mode) {
    if (!m_options.displayModes)
        return;
    m_largest = mode;
    if (m_largest == WidgetDisplayMode::Compact && m_active == WidgetDisplayMode::Expanded) {
        m_active = WidgetDisplayMode::Compact;
        if (m_started)
            announceDisplayMode();
    }
    m_root->setDisplayModeSwitch(m_largest == WidgetDisplayMode::Expanded, m_active == WidgetDisplayMode::Expanded);
}

ui::Size WidgetHost::widgetMaximumSizeForDisplayMode(WidgetDisplayMode mode) const {
    return {m_options.width,
            mode == WidgetDisplayMode::Expanded ? m_options.expandedMaxHeight : m_options.compactHeight};
}

// Expanded is refused unless the widget has allowed it, and asking for the current mode does
// nothing, so the provider hears only of real changes from here.
void WidgetHost::setActiveDisplayMode(WidgetDisplayMode mode) {
    if (!m_options.displayModes)
        return;
    if (mode == WidgetDisplayMode::Expanded && m_largest != WidgetDisplayMode::Expanded)
        return;
    if (mode == m_active)
        return;
    m_active = mode;
    m_root->setDisplayModeSwitch(m_largest == WidgetDisplayMode::Expanded, m_active == WidgetDisplayMode::Expanded);
    announceDisplayMode();
}

void WidgetHost::toggleDisplayMode() {
    setActiveDisplayMode(m_active == WidgetDisplayMode::Expanded ? WidgetDisplayMode::Compact
                                                                 : WidgetDisplayMode::Expanded);
}

void WidgetHost::announceDisplayMode() {
    if (!m_widget.provider)
        return;
    if (m_options.displayModes) {
        // The widget measures its rows at its current width.
        m_root->view()->layoutIfNeeded();
        m_widget.provider->widgetActiveDisplayModeDidChange(m_active, widgetMaximumSizeForDisplayMode(m_active));
    }
    // The size is read after the provider's callback, so a preferred size set in that callback
    // counts.
    applyPreferredSize();
}

// A preferred height of zero or less means no wish and gives the mode's maximum. With the default
// options, an expanded wish of 300.2 gives 301, 900 gives 640 and 60 gives 110; a compact wish of
// 300 gives 110.
void WidgetHost::applyPreferredSize() {
    ui::Size maxSize = widgetMaximumSizeForDisplayMode(m_active);
    ui::Size wanted = m_widget.controller->preferredContentSize();
    ui::Size size;
    if (!m_options.displayModes) {
        // One size on older hosts: the height the widget asks, within the expanded limit.
        size.width = maxSize.width;
        // Without display modes the active mode stays Compact, so the fallback height here is the
        // compact one.
        size.height = wanted.height > 0 ? std::min(wanted.height, m_options.expandedMaxHeight) : maxSize.height;
    } else {
        size.width = wanted.width > 0 ? std::min(wanted.width, maxSize.width) : maxSize.width;
        size.height = wanted.height > 0 ? std::min(std::ceil(wanted.height), maxSize.height) : maxSize.height;
        // Showing more never shows less than the compact widget did.
        if (m_active == WidgetDisplayMode::Expanded)
            size.height = std::max(size.height, m_options.compactHeight);
    }
    // The comparison needs the old size, and the new one is stored before the handler runs, so a
    // handler that asks for windowSize gets the value it was passed.
    bool changed = size.width != m_widgetSize.width || size.height != m_widgetSize.height;
    m_widgetSize = size;
    ui::Size window = windowSize();
    auto root = m_root->view();
    // In a window the root follows the window's size (it resizes with it, by
    // the difference); setting it here too would count every change twice.
    if (!root->superview())
        root->setFrame({0, 0, window.width, window.height});
    root->setNeedsLayout();
    if (changed && m_sizeHandler)
        m_sizeHandler(window);
}

// The URL is recorded even when no opener exists or the opener refuses it. The completion handler
// is posted to the run loop, so it does not run inside the widget's own call.
void WidgetHost::openURL(const std::string& url, std::function<void(bool success)> completionHandler) {
    m_openedURLs.push_back(url);
    bool ok = m_opener ? m_opener(url) : false;
    if (completionHandler)
        foundation::RunLoop::main().post([completionHandler = std::move(completionHandler), ok] { completionHandler(ok); });
}

std::vector<std::string> WidgetHost::textLines() const {
    return m_widget.provider ? m_widget.provider->widgetTextLines() : std::vector<std::string>{};
}

} // namespace widgethost
