#pragma once

#include "platform/ui/Geometry.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {
class ViewController;
}

// What a Today widget and its host say to each other. The host (a program of
// the platform) loads a widget plug-in, shows its root controller's view and
// drives it through these calls; the widget reaches the host only through its
// extension context. Both sides are built from the same platform code: the host
// exports the platform's symbols and the plug-in binds to them when loaded.
namespace widgethost {

enum class WidgetDisplayMode { Compact, Expanded };
enum class WidgetUpdateResult { NewData, NoData, Failed };

// The host as a widget sees it.
class ExtensionContext {
public:
    virtual ~ExtensionContext() = default;
    // Hosts of older systems show one fixed size on a dark background and have no modes.
    virtual bool supportsDisplayModes() const = 0;
    virtual WidgetDisplayMode widgetLargestAvailableDisplayMode() const = 0;
    virtual void setWidgetLargestAvailableDisplayMode(WidgetDisplayMode mode) = 0;
    virtual WidgetDisplayMode widgetActiveDisplayMode() const = 0;
    virtual ui::Size widgetMaximumSizeForDisplayMode(WidgetDisplayMode mode) const = 0;
    // Opens `url` in the application that answers its scheme; `completionHandler(success)`
    // may run later, on the main thread.
    virtual void openURL(const std::string& url, std::function<void(bool success)> completionHandler) = 0;
};

// What a widget's root controller answers to its host.
class WidgetProviding {
public:
    virtual ~WidgetProviding() = default;

    // The host asks for fresh content; the widget reports once through the handler.
    virtual void widgetPerformUpdateWithCompletionHandler(std::function<void(WidgetUpdateResult)> completionHandler) = 0;
    // The active mode changed (also sent once after loading); the widget answers by
    // setting its controller's preferred content size (width 0: the host's width).
    virtual void widgetActiveDisplayModeDidChange(WidgetDisplayMode activeDisplayMode, ui::Size maxSize) {
        (void)activeDisplayMode;
        (void)maxSize;
    }
    // The content as plain lines, for text hosts (status bars): empty when the widget has none.
    virtual std::vector<std::string> widgetTextLines() const { return {}; }

    // Set by the host before the controller's view is loaded.
    void setExtensionContext(std::weak_ptr<ExtensionContext> context) { m_extensionContext = std::move(context); }
    std::shared_ptr<ExtensionContext> extensionContext() const { return m_extensionContext.lock(); }

private:
    std::weak_ptr<ExtensionContext> m_extensionContext;
};

// What a plug-in's entry point hands the host: the root controller and its
// widget role (one object seen through both types).
struct WidgetInstance {
    std::shared_ptr<ui::ViewController> controller;
    std::shared_ptr<WidgetProviding> provider;
};

// One of the day's events as fields, for text hosts that lay out their own
// lines (status-bar templates). Times are in the locale's words; an all-day
// event has none.
struct WidgetTextEvent {
    std::string startTime, endTime, title, calendar, location;
};

// The widget's day in a few words, for status bars.
struct WidgetTextSummary {
    // The event under way, else the next one today, else the date line.
    std::string text;
    // "busy" while a timed event is under way, "free" otherwise, "overdue" while
    // reminders are overdue, "no-access" without calendar access.
    std::string state;
    // When the clock alone changes the text or the state (an event starts or
    // ends), in seconds since 1970; 0 when nothing does before midnight.
    double changesAt = 0;
};

// A widget's content as text alone, made without any drawing code: what a
// text host (--print) loads, so that it needs no graphics libraries.
class WidgetTextProviding {
public:
    virtual ~WidgetTextProviding() = default;
    // Fresh content (the host's periodic and midnight updates): asks for
    // calendar access when undecided and reads today again.
    virtual void update() = 0;
    // The content as plain lines, the same as the widget's `widgetTextLines`.
    virtual std::vector<std::string> lines() const = 0;
    // `days` days from today as text: each day's date, then its events. With a
    // search text instead the events a year either side of today whose title
    // contains it, on the days that have one.
    virtual std::vector<std::string> dayLines(int days, const std::string& search) = 0;
    // Today's events, in the order the rows show them.
    virtual std::vector<WidgetTextEvent> events() const = 0;
    // The day as a status bar shows it, at the clock's time now.
    virtual WidgetTextSummary summary() const = 0;
    // Runs on the main thread whenever the widget saw a change of what it shows.
    virtual void setChangeHandler(std::function<void()> handler) = 0;
    // The host is about to end: the widget lets its store go, so that no work of
    // its own still runs while the program's statics go.
    virtual void close() = 0;
};

// Raised when the two sides' understanding of the types above changes.
inline constexpr int WidgetInterfaceVersion = 2;
// The plug-in's C entry points:
//   int qm_widget_interface_version(void);
//   bool qm_widget_create(int hostInterfaceVersion, widgethost::WidgetInstance* out);
inline constexpr const char* WidgetVersionSymbol = "qm_widget_interface_version";
inline constexpr const char* WidgetCreateSymbol = "qm_widget_create";
using WidgetVersionFunction = int (*)();
using WidgetCreateFunction = bool (*)(int hostInterfaceVersion, WidgetInstance* out);
//   bool qm_widget_text_create(int hostInterfaceVersion, std::shared_ptr<WidgetTextProviding>* out);
inline constexpr const char* WidgetTextCreateSymbol = "qm_widget_text_create";
using WidgetTextCreateFunction = bool (*)(int hostInterfaceVersion, std::shared_ptr<WidgetTextProviding>* out);

} // namespace widgethost
