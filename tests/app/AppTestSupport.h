#pragma once

// A planner world for screen tests: a temporary calendar store, fresh user
// defaults, a fixed clock, US English in Berlin, and a device idiom.

#include "../platform/foundation/TestSupport.h"
#include "core/EventStoreSingleton.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Platform.h"
#include "platform/foundation/ScopedEnvironment.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/Authorization.h"
#include "platform/store/EventStore.h"
#include "platform/eventui/EventEditViewController.h"
#include "platform/ui/controllers/BarButtonItem.h"
#include "platform/ui/controllers/NavigationController.h"
#include "platform/ui/controllers/NavigationItem.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace qmtest {

class PlannerWorld {
public:
    explicit PlannerWorld(foundation::Date now, foundation::DeviceIdiom idiom = foundation::DeviceIdiom::Tablet)
        : m_env("en_US", "Europe/Berlin", {"en"}), m_platform(idiom), m_clock(now) {
        std::filesystem::create_directories(m_root);
        addCalendar("home", "Home", "#3A7BD5");
        store::Authorization::reload();
    }
    ~PlannerWorld() {
        EventStoreSingleton::setSharedInstanceForTesting(nullptr);
        store::Authorization::reload();
    }

    const std::filesystem::path& root() const { return m_root; }
    void grantAccess(bool granted = true) { store::Authorization::record(granted); }

    void addCalendar(const std::string& id, const std::string& title, const std::string& color) {
        std::filesystem::create_directories(m_root / id);
        std::ofstream(m_root / id / "displayname") << title;
        std::ofstream(m_root / id / "color") << color;
    }
    // A timed event in UTC, or an all-day event over [start day, end day).
    void addEvent(const std::string& uid, const std::string& title, foundation::Date start, foundation::Date end,
                  bool allDay = false, const std::string& calendar = "home") {
        std::ofstream(m_root / calendar / (uid + ".ics"))
            << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:" << uid
            << "\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:" << title << "\r\n"
            << (allDay ? "DTSTART;VALUE=DATE:" + dateText(start) : "DTSTART:" + utcText(start)) << "\r\n"
            << (allDay ? "DTEND;VALUE=DATE:" + dateText(end) : "DTEND:" + utcText(end)) << "\r\n"
            << "END:VEVENT\r\nEND:VCALENDAR\r\n";
    }
    // A reminder due on the local day of `due`, not completed.
    void addReminder(const std::string& uid, const std::string& title, foundation::Date due,
                     const std::string& calendar = "home") {
        std::ofstream(m_root / calendar / (uid + ".ics"))
            << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VTODO\r\nUID:" << uid
            << "\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:" << title << "\r\nDUE;VALUE=DATE:" << dateText(due)
            << "\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
    }
    // Opens the store (after the files are written) as the shared instance.
    std::shared_ptr<store::EventStore> openStore() {
        auto opened = store::EventStore::create(m_root.string(), false);
        EventStoreSingleton::setSharedInstanceForTesting(opened);
        return opened;
    }
    foundation::UserDefaults& defaults() { return foundation::UserDefaults::standardUserDefaults(); }

    static std::string utcText(foundation::Date date) { return format(date, "%Y%m%dT%H%M%SZ", true); }
    // The local (TZ) calendar day of the instant.
    static std::string dateText(foundation::Date date) { return format(date, "%Y%m%d", false); }

private:
    static std::string format(foundation::Date date, const char* pattern, bool utc) {
        std::time_t t = static_cast<std::time_t>(date.timeIntervalSince1970());
        std::tm tm{};
        if (utc) {
            gmtime_r(&t, &tm);
        } else {
            ::tzset();
            localtime_r(&t, &tm);
        }
        char buffer[32];
        std::strftime(buffer, sizeof buffer, pattern, &tm);
        return buffer;
    }

    ScopedConfigHome m_config;
    TempDir m_dir;
    std::filesystem::path m_root = m_dir.path() / "calendars";
    foundation::ScopedEnvironment m_env;
    foundation::ScopedPlatform m_platform;
    foundation::ScopedFixedClock m_clock;
};

// The new-event editor `presenter` shows, as a user meets it: at the root of a
// navigation controller whose bar offers Cancel and a confirming button. Null otherwise.
inline std::shared_ptr<eventui::EventEditViewController> presentedEventEditor(const std::shared_ptr<ui::ViewController>& presenter) {
    auto nav = presenter ? std::dynamic_pointer_cast<ui::NavigationController>(presenter->presentedViewController()) : nullptr;
    if (!nav)
        return nullptr;
    auto editor = std::dynamic_pointer_cast<eventui::EventEditViewController>(nav->topViewController());
    if (!editor || nav->isNavigationBarHidden())
        return nullptr;
    auto item = editor->navigationItem();
    if (!item->leftBarButtonItem() || !item->rightBarButtonItem())
        return nullptr;
    return editor;
}

} // namespace qmtest
