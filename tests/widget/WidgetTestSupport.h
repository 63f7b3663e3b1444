#pragma once

// A calendar folder with a few events, a fixed clock and locale, and a stand-in
// for the widget host's extension context.

#include "../platform/foundation/TestSupport.h"
#include "core/EventStoreSingleton.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/ScopedEnvironment.h"
#include "platform/store/Authorization.h"
#include "platform/store/EventStore.h"
#include "platform/widgethost/WidgetProviding.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace widgettest {

// Writes a vdir: one folder per calendar, one .ics per event.
class CalendarFolder {
public:
    explicit CalendarFolder(std::filesystem::path root) : m_root(std::move(root)) {}
    const std::filesystem::path& root() const { return m_root; }

    void addCalendar(const std::string& id, const std::string& title, const std::string& color) {
        std::filesystem::create_directories(m_root / id);
        std::ofstream(m_root / id / "displayname") << title;
        std::ofstream(m_root / id / "color") << color;
    }
    // `when` holds the DTSTART/DTEND lines; `summary` is written as iCalendar text (escapes kept).
    void addEvent(const std::string& calendar, const std::string& uid, const std::string& when,
                  const std::string& summary) {
        std::ofstream(m_root / calendar / (uid + ".ics"))
            << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:" << uid
            << "\r\nDTSTAMP:20250101T000000Z\r\n"
            << when << "SUMMARY:" << summary << "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    }
    static std::string timed(const std::string& start, const std::string& end) {
        return "DTSTART;TZID=Europe/Berlin:" + start + "\r\nDTEND;TZID=Europe/Berlin:" + end + "\r\n";
    }
    static std::string allDay(const std::string& day, const std::string& nextDay) {
        return "DTSTART;VALUE=DATE:" + day + "\r\nDTEND;VALUE=DATE:" + nextDay + "\r\n";
    }

private:
    std::filesystem::path m_root;
};

// The host as the widget sees it: records the URLs it is asked to open.
class FakeExtensionContext : public widgethost::ExtensionContext {
public:
    explicit FakeExtensionContext(bool displayModes) : m_displayModes(displayModes) {}
    bool supportsDisplayModes() const override { return m_displayModes; }
    widgethost::WidgetDisplayMode widgetLargestAvailableDisplayMode() const override { return largest; }
    void setWidgetLargestAvailableDisplayMode(widgethost::WidgetDisplayMode mode) override { largest = mode; }
    widgethost::WidgetDisplayMode widgetActiveDisplayMode() const override { return active; }
    ui::Size widgetMaximumSizeForDisplayMode(widgethost::WidgetDisplayMode mode) const override {
        return mode == widgethost::WidgetDisplayMode::Compact ? ui::Size{360, 110} : ui::Size{360, 640};
    }
    void openURL(const std::string& url, std::function<void(bool)> completionHandler) override {
        opened.push_back(url);
        if (completionHandler)
            completionHandler(false); // the widget must not care
    }

    widgethost::WidgetDisplayMode largest = widgethost::WidgetDisplayMode::Compact;
    widgethost::WidgetDisplayMode active = widgethost::WidgetDisplayMode::Compact;
    std::vector<std::string> opened;

private:
    bool m_displayModes;
};

} // namespace widgettest
